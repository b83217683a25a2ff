#include "dsp/BandFilter.h"

#include <cmath>
#include <numbers>

namespace nevrix::dsp {

namespace {

bool allFinite(const Biquad& b) {
    return std::isfinite(b.b0) && std::isfinite(b.b1) && std::isfinite(b.b2) && std::isfinite(b.a1) &&
           std::isfinite(b.a2);
}

Biquad allPassBiquad(double w0, double q) {
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a1 = -2.0 * std::cos(w0) / (1.0 + alpha);
    const double a2 = (1.0 - alpha) / (1.0 + alpha);
    return {a2, a1, 1.0, a1, a2};
}

} // namespace

BandShape MakeBandShape(double sampleRate, double freqHz, double q, int bandType) {
    BandShape shape;
    if (!(freqHz > 0.0) || !(q > 0.0)) {
        return shape;
    }
    const double w0 = 2.0 * std::numbers::pi * freqHz / sampleRate;
    if (bandType == EQ_BAND_ALLPASS) {
        shape.allPass = allPassBiquad(w0, q);
        shape.kind = allFinite(shape.allPass) ? BandShape::AllPass : BandShape::Flat;
        return shape;
    }
    // The bandwidth is set through the band's lower edge, and a cut uses the boost's bandwidth term
    // scaled by the gain, so that a cut is the exact inverse of the boost of the same size.
    shape.kind = BandShape::Peak;
    shape.sinW0 = std::sin(w0);
    shape.cosW0 = std::cos(w0);
    const double wl = w0 * (std::sqrt(4.0 * q * q + 1.0) - 1.0) / (2.0 * q);
    shape.width = std::sin(wl) * shape.sinW0 / (2.0 * (std::cos(wl) - shape.cosW0));
    return shape;
}

Biquad ShapeToBiquad(const BandShape& shape, double gainDb) {
    switch (shape.kind) {
    case BandShape::Flat:
        return {};
    case BandShape::AllPass:
        return shape.allPass;
    case BandShape::Peak:
        break;
    }
    // 10^(gain / 20), by the exponential, which costs less than the general power.
    const double a = std::exp(gainDb * (std::numbers::ln10 / 20.0));
    if (a == 1.0) {
        return {};
    }
    const double s = shape.sinW0;
    const double c = shape.cosW0;
    const double t = a < 1.0 ? shape.width * a : shape.width;
    const double v = 2.0 * t + s;
    const double a1 = -4.0 * t * c / v;
    const Biquad b{(2.0 * t + a * s) / v, a1, (2.0 * t - a * s) / v, a1, (2.0 * t - s) / v};
    return allFinite(b) ? b : Biquad{};
}

Biquad BandBiquad(double sampleRate, double freqHz, double gainDb, double q, int bandType) {
    return ShapeToBiquad(MakeBandShape(sampleRate, freqHz, q, bandType), gainDb);
}

void CalcBandResponse(double sampleRate, double freqHz, double gainDb, double q, std::span<const double> grid,
                      std::span<double> outMagDb, std::span<double> outPhase, int bandType) {
    EvalBiquadResponse(BandBiquad(sampleRate, freqHz, gainDb, q, bandType), sampleRate, grid, outMagDb,
                       outPhase);
}

} // namespace nevrix::dsp
