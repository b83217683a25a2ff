/*
 * Designs low- and high-pass filters as up to kMaxPassSections first- and second-order sections,
 * turns them into biquad coefficients and sums their responses over a frequency grid.
 * DesignPassFilter settles the type, order and corner, then fills every section slot and marks the
 * unused ones empty. PassDesignToBiquads packs the non-empty sections to the front of its output
 * and folds the design gain into the first of them. CalcPassResponse chains both and adds up each
 * section's dB and phase per grid point.
 */
#include "dsp/PassFilterDesign.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <complex>
#include <numbers>

namespace nevrix::dsp {

namespace {

constexpr double kPi = std::numbers::pi;

// Corner limits as fractions of the sample rate: 0.0025 Hz .. 22000 Hz at 48 kHz.
constexpr double kMinW = 2.0 * kPi * 5.208333333333333e-8;
constexpr double kMaxW = 2.0 * kPi * 0.4583333333333333;

// The result lies in [kMinW, kMaxW], so tan(w / 2) and sin(w) further on stay finite and positive.
double clampW(double w) {
    if (!(w > kMinW)) { // also catches NaN
        return kMinW;
    }
    return std::min(w, kMaxW);
}

// 1/Q of each second-order section, indexed by order / 2.
constexpr double kLrInvQ[5][4] = {
    {0, 0, 0, 0},
    {2, 0, 0, 0},
    {1.4142135624, 1.4142135624, 0, 0},
    {2, 1, 1, 0},
    {1.847759065, 0.7653668647, 1.847759065, 0.7653668647},
};

// Bessel, normalised so that the phase at the corner is -45 degrees per order; indexed by order.
constexpr double kBesselNorm[9] = {
    0, 1, 0.5773502692, 0.4030076571, 0.3086066999, 0.2496411504, 0.2093977333, 0.1802208568, 0.1581178777};
constexpr double kBesselInvQ[9][4] = {
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {1.7320508076, 0, 0, 0},
    {1.4470803599, 0, 0, 0},
    {1.9159489237, 1.2414059301, 0, 0},
    {1.7745107195, 1.0911344114, 0, 0},
    {1.9595631418, 1.6361402521, 0.9772172032, 0},
    {1.8784433114, 1.5132682086, 0.8878963849, 0},
    {1.9763194659, 1.7869614419, 1.4067624418, 0.8158806765},
};
constexpr double kBesselMag[9][4] = {
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {1.7320508076, 0, 0, 0},
    {2.5415414011, 0, 0, 0},
    {3.0232649388, 3.3893657927, 0, 0},
    {3.7778936609, 4.2610228013, 0, 0},
    {4.3360270513, 4.5664891522, 5.1491771521, 0},
    {5.0662061498, 5.3792700335, 6.0495276805, 0},
    {5.6548408694, 5.8253532155, 6.2104149036, 6.9593116508},
};
// Frequency of the real pole, indexed by the section number at which the first-order section falls.
constexpr double kBesselReal[4] = {1, 2.3221853546, 3.6467385953, 4.9717868586};

constexpr double kChebyshevRippleDb = 0.5;

// Analogue prototype poles (pass-band edge at 1 rad/s) mapped to the corner and through the
// bilinear transform z = (1 + s) / (1 - s), with the corner pre-warped to tan(wc / 2).
PassDesign designChebyshev(bool isLowPass, double wc, int order) {
    PassDesign d;
    // For 0.5 dB of ripple eps is about 0.349, so the even-order gain below is 1 / sqrt(1.122),
    // about 0.944, which is -0.5 dB.
    const double eps = std::sqrt(std::pow(10.0, kChebyshevRippleDb / 10.0) - 1.0);
    const double mu = std::asinh(1.0 / eps) / order;
    const double warped = std::tan(wc / 2.0);
    auto toZ = [&](std::complex<double> p) {
        // The high-pass divides instead of multiplying, the s -> wc / s substitution, and
        // pre-warping by tan(wc / 2) lands the corner exactly on wc after the bilinear map.
        const std::complex<double> s = isLowPass ? warped * p : warped / p;
        return (1.0 + s) / (1.0 - s);
    };
    const int pairs = order / 2;
    int i = 0;
    // The broadest pole pair first, as the other characteristics order their sections.
    for (int k = pairs - 1; k >= 0; --k, ++i) {
        // Only the pole with a non-negative imaginary part of each conjugate pair is formed. For
        // order 4, k = 1 gives theta = 3pi/8, which is nearer the real axis and lower in Q, and
        // then k = 0 gives pi/8.
        const double theta = kPi * (2 * k + 1) / (2.0 * order);
        const std::complex<double> z =
            toZ({-std::sinh(mu) * std::sin(theta), std::cosh(mu) * std::cos(theta)});
        // q = |z|^2 is the pair's a2, and r is chosen so that -(1 + q) * r in PassDesignToBiquads
        // gives back -2 Re z.
        const double q = std::norm(z);
        d.sections[i] = {q, 2.0 * z.real() / (1.0 + q), kSectionSecondOrder};
    }
    if (order % 2 != 0) {
        const double z = toZ({-std::sinh(mu), 0.0}).real();
        // A real pole z gives the denominator 1 - z z^-1, so its first-order coefficient is stored
        // as -z.
        d.sections[i++] = {-z, std::cos(wc), kSectionFirstOrder};
    }
    for (; i < kMaxPassSections; ++i) {
        d.sections[i] = {0.0, std::cos(wc), kSectionEmpty};
    }
    // Each section is later scaled to unity at DC (low-pass) or Nyquist (high-pass), where an
    // even-order Chebyshev sits at a ripple trough. This gain lowers the curve so that the ripple
    // peaks reach 0 dB.
    if (order % 2 == 0) {
        d.gain = 1.0 / std::sqrt(1.0 + eps * eps);
    }
    return d;
}

} // namespace

// Q1 always yields 2, whatever the order. For the other types a Linkwitz-Riley order is raised to
// even (3 -> 4, 9 -> 10), and the final clamp gives 0 -> 1 and 10 -> 8.
int EffectiveOrder(int order, int type) {
    if (type == PASS_Q1) {
        return 2;
    }
    // Bounded first so that raising an odd order cannot overflow.
    order = std::clamp(order, 0, 9);
    if (type == PASS_LINKWITZ_RILEY && order % 2 != 0) {
        ++order;
    }
    return std::clamp(order, 1, 8);
}

PassDesign DesignPassFilter(bool isLowPass, bool bypassAll, double cutoffHz, int order, int type,
                            double sampleRate) {
    if (type < PASS_Q1 || type > PASS_CHEBYSHEV) {
        type = PASS_BUTTERWORTH;
    }
    order = EffectiveOrder(order, type);
    const double wc = clampW(2.0 * kPi * cutoffHz / sampleRate);

    // With bypassAll set, the Chebyshev path is skipped and the loop below leaves every slot
    // empty.
    if (type == PASS_CHEBYSHEV && !bypassAll) {
        return designChebyshev(isLowPass, wc, order);
    }

    PassDesign d;
    // Each slot takes two poles while at least two remain, so an odd order ends with one
    // first-order section after the pairs.
    int remaining = bypassAll ? 0 : order;
    for (int i = 0; i < kMaxPassSections; ++i) {
        double w = wc;
        if (type == PASS_BESSEL) {
            // w restarts from wc on each slot, so the per-section Bessel factors never pile up.
            // The high-pass divides because the low-to-high-pass map inverts frequency.
            w = isLowPass ? wc * kBesselNorm[order] : wc / kBesselNorm[order];
        }
        PassSection& s = d.sections[i];
        if (remaining == 0) {
            s = {0.0, std::cos(w), kSectionEmpty};
        } else if (remaining == 1) {
            if (type == PASS_BESSEL) {
                // The first-order slot index equals order / 2, which is how kBesselReal is indexed
                // (order 3 -> slot 1 -> 2.3221853546).
                w = clampW(isLowPass ? w * kBesselReal[i] : w / kBesselReal[i]);
            }
            const double c = std::cos(w);
            const double sn = std::sin(w);
            // With t = tan(w / 2) this equals (t - 1) / (t + 1), the first-order denominator
            // coefficient of the bilinear transform.
            s = {(c + sn - 1.0) / (c - sn - 1.0), c, kSectionFirstOrder};
            remaining -= 1;
        } else {
            double invQ = 0.0;
            switch (type) {
            case PASS_Q1:
                invQ = 1.0;
                break;
            case PASS_BUTTERWORTH:
                // Order 4 gives 2 sin(3pi/8), about 1.848, and then 2 sin(pi/8), about 0.765, so
                // the lowest Q comes first. Order 3 gives 2 sin(pi/6) = 1 before its real pole.
                invQ = 2.0 * std::sin((2.0 * (order / 2) - 2.0 * i - 1.0) * kPi / (2.0 * order));
                break;
            case PASS_LINKWITZ_RILEY:
                invQ = kLrInvQ[order / 2][i];
                break;
            case PASS_BESSEL:
                invQ = kBesselInvQ[order][i];
                w = clampW(isLowPass ? w * kBesselMag[order][i] : w / kBesselMag[order][i]);
                break;
            default:
                break;
            }
            const double sn = std::sin(w);
            // With alpha = invQ * sin(w) / 2 this is (1 - alpha) / (1 + alpha), the a2 after
            // dividing by a0. r = cos(w) then yields a1 = -(1 + q) * cos(w).
            s = {(2.0 - invQ * sn) / (2.0 + invQ * sn), std::cos(w), kSectionSecondOrder};
            remaining -= 2;
        }
    }
    return d;
}

int PassDesignToBiquads(const PassDesign& design, bool isLowPass, std::span<Biquad, kMaxPassSections> out) {
    int used = 0;
    for (const PassSection& s : design.sections) {
        Biquad b;
        if (s.kind == kSectionFirstOrder) {
            // k makes the gain exactly 1 at DC for a low-pass, 2k / (1 + q), and at Nyquist for a
            // high-pass, 2k / (1 - q).
            const double k = isLowPass ? (1.0 + s.q) / 2.0 : (1.0 - s.q) / 2.0;
            b = {k, isLowPass ? k : -k, 0.0, s.q, 0.0};
        } else if (s.kind == kSectionSecondOrder) {
            // The second-order sections use the same scaling: 4k over (1 + q)(1 - r) at DC, or
            // over (1 + q)(1 + r) at Nyquist.
            const double k = isLowPass ? (1.0 + s.q) * (1.0 - s.r) / 4.0 : (1.0 + s.q) * (1.0 + s.r) / 4.0;
            b = {k, isLowPass ? 2.0 * k : -2.0 * k, k, -(1.0 + s.q) * s.r, s.q};
        } else {
            continue;
        }
        // Only the first non-empty section carries the design gain, and it is lost if no section
        // is used.
        if (used == 0 && design.gain != 1.0) {
            b.b0 *= design.gain;
            b.b1 *= design.gain;
            b.b2 *= design.gain;
        }
        out[used++] = b;
    }
    return used;
}

void CalcPassResponse(int which, double sampleRate, double cutoffHz, int order, int type,
                      std::span<const double> grid, std::span<double> outMagDb, std::span<double> outPhase) {
    assert(outMagDb.size() >= grid.size() && outPhase.size() >= grid.size());
    // Any value of which other than 1 designs a high-pass.
    const bool isLowPass = which == 1;
    std::array<Biquad, kMaxPassSections> biquads;
    const int used = PassDesignToBiquads(
        DesignPassFilter(isLowPass, false, cutoffHz, order, type, sampleRate), isLowPass, biquads);
    std::fill_n(outMagDb.begin(), grid.size(), 0.0);
    std::fill_n(outPhase.begin(), grid.size(), 0.0);
    // Blocks of the grid keep the per-section results on the stack.
    constexpr std::size_t kChunk = 64;
    std::array<double, kChunk> mag, phase;
    // Each section's response for the chunk is added into the outputs, and the phase is summed
    // without wrapping.
    for (std::size_t start = 0; start < grid.size(); start += kChunk) {
        const std::size_t n = std::min(kChunk, grid.size() - start);
        for (int i = 0; i < used; ++i) {
            EvalBiquadResponse(biquads[i], sampleRate, grid.subspan(start, n), mag, phase);
            for (std::size_t j = 0; j < n; ++j) {
                outMagDb[start + j] += mag[j];
                outPhase[start + j] += phase[j];
            }
        }
    }
}

} // namespace nevrix::dsp
