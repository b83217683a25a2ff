#include "dsp/BandFilter.h"

#include <cmath>
#include <numbers>

namespace nevrix::dsp {

namespace {

bool allFinite(const Biquad& b) {
    return std::isfinite(b.b0) && std::isfinite(b.b1) && std::isfinite(b.b2) && std::isfinite(b.a1) &&
           std::isfinite(b.a2);
}

// The bandwidth is set through the band's lower edge, and a cut uses the boost's bandwidth term
// scaled by the gain, so that a cut is the exact inverse of the boost of the same size.
Biquad peakingBiquad(double w0, double gainDb, double q) {
    const double a = std::pow(10.0, gainDb / 20.0);
    if (a == 1.0) {
        return {};
    }
    const double s = std::sin(w0);
    const double c = std::cos(w0);
    const double wl = w0 * (std::sqrt(4.0 * q * q + 1.0) - 1.0) / (2.0 * q);
    double t = std::sin(wl) * s / (2.0 * (std::cos(wl) - c));
    if (a < 1.0) {
        t *= a;
    }
    const double v = 2.0 * t + s;
    const double a1 = -4.0 * t * c / v;
    return {(2.0 * t + a * s) / v, a1, (2.0 * t - a * s) / v, a1, (2.0 * t - s) / v};
}

Biquad allPassBiquad(double w0, double q) {
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a1 = -2.0 * std::cos(w0) / (1.0 + alpha);
    const double a2 = (1.0 - alpha) / (1.0 + alpha);
    return {a2, a1, 1.0, a1, a2};
}

} // namespace

Biquad BandBiquad(double sampleRate, double freqHz, double gainDb, double q, int bandType) {
    if (!(freqHz > 0.0) || !(q > 0.0)) {
        return {};
    }
    const double w0 = 2.0 * std::numbers::pi * freqHz / sampleRate;
    const Biquad b = bandType == EQ_BAND_ALLPASS ? allPassBiquad(w0, q) : peakingBiquad(w0, gainDb, q);
    return allFinite(b) ? b : Biquad{};
}

void CalcBandResponse(double sampleRate, double freqHz, double gainDb, double q, std::span<const double> grid,
                      std::span<double> outMagDb, std::span<double> outPhase, int bandType) {
    EvalBiquadResponse(BandBiquad(sampleRate, freqHz, gainDb, q, bandType), sampleRate, grid, outMagDb,
                       outPhase);
}

} // namespace nevrix::dsp
