// The designs against independent references: the analogue prototypes taken through the bilinear
// transform with the corner pre-warped, evaluated here without any of the library's section code.

#include "dsp/BandFilter.h"
#include "dsp/ChannelCurve.h"
#include "dsp/PassFilterDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using namespace nevrix::dsp;
using cplx = std::complex<double>;

namespace {

constexpr double kPi = std::numbers::pi;
// The sample rate of every reference here. The standard grid ends at 24000 Hz and then 48000 Hz,
// so f/kFs reaches 0.5 and then 1.
constexpr double kFs = 48000.0;
// The channel curve is computed in single precision, hence its own bounds (phase in radians, under
// 1e-3 degrees); the double-precision functions keep theirs.
constexpr double kCurveDb = 1e-4;
constexpr double kCurvePhase = 1.5e-5;

// The same grid the channel curve uses, so grid[k] and curve.freq[k] name one point; the channel
// test below asserts they are equal.
std::vector<double> standardGrid() {
    const auto g = StandardFreqGrid();
    return {g.begin(), g.end()};
}

// The analogue frequency (corner at 1) at which the bilinear transform puts digital frequency f.
double warpedOmega(double f, double corner) {
    // Pre-warping maps the corner exactly to 1. For example, corner 1000 Hz and f 2000 Hz give
    // tan(0.1309)/tan(0.06545) = 0.13165/0.06554 ≈ 2.009, slightly above the unwarped ratio of 2.
    return std::tan(kPi * f / kFs) / std::tan(kPi * corner / kFs);
}

// Low-pass prototype with unity gain at DC from its poles; a high-pass is the same at 1/s.
cplx allPole(const std::vector<cplx>& poles, cplx s, double gain = 1.0) {
    // Each factor -p/(s-p) is 1 at s = 0, so the product starts at gain there. For a high-pass, s
    // = 1/(jω) tends to 0 as ω grows, which puts the same gain at high frequencies.
    cplx h = gain;
    for (const cplx& p : poles) {
        h *= -p / (s - p);
    }
    return h;
}

std::vector<cplx> butterworthPoles(int n) {
    std::vector<cplx> p;
    for (int k = 1; k <= n; ++k) {
        // The poles lie evenly on the unit circle in the left half-plane. For n = 2, k = 1 gives
        // 3π/4 and k = 2 gives 5π/4.
        p.push_back(std::polar(1.0, kPi * (2.0 * k + n - 1) / (2.0 * n)));
    }
    return p;
}

// The squared ripple factor for 0.5 dB of pass-band ripple: 10^0.05 - 1 ≈ 0.122.
const double kChebyshevEps2 = std::pow(10.0, 0.05) - 1.0;

std::vector<cplx> chebyshevPoles(int n) {
    // Sinh and cosh of mu scale the unit-circle angles onto an ellipse. This puts the band edge,
    // where the ripple last reads -0.5 dB, at ω = 1.
    const double mu = std::asinh(1.0 / std::sqrt(kChebyshevEps2)) / n;
    std::vector<cplx> p;
    for (int k = 1; k <= n; ++k) {
        const double theta = kPi * (2.0 * k - 1) / (2.0 * n);
        p.emplace_back(-std::sinh(mu) * std::sin(theta), std::cosh(mu) * std::cos(theta));
    }
    return p;
}

double chebyshevT(int n, double x) {
    // Uses the cosine form inside [-1, 1] and the cosh form outside it. The sign flip for negative
    // x with odd n follows because T_n is then an odd function.
    return std::abs(x) <= 1.0 ? std::cos(n * std::acos(x))
                              : std::cosh(n * std::acosh(std::abs(x))) * ((x < 0 && n % 2) ? -1.0 : 1.0);
}

double db(cplx h) {
    return 20.0 * std::log10(std::abs(h));
}

double phaseDistance(double a, double b) {
    // std::remainder folds the difference into [-π, π], so a wrap counts as no error. For example,
    // 3.1 and -3.1 are 2π - 6.2 ≈ 0.083 apart.
    return std::abs(std::remainder(a - b, 2.0 * kPi));
}

struct Reference {
    bool lowPass;
    int type;
    // The slope as CalcPassResponse and the crossover side take it; type holds a PASS_ code.
    int order;
    double corner;
};

// Reference response of the analogue design at digital frequency f.
cplx referenceAt(const Reference& r, double f) {
    const double omega = warpedOmega(f, r.corner);
    // Substituting 1/s turns the low-pass prototype into the high-pass. At the corner, ω = 1 and
    // both read the same magnitude.
    const cplx s = r.lowPass ? cplx(0.0, omega) : 1.0 / cplx(0.0, omega);
    switch (r.type) {
    case PASS_BUTTERWORTH:
        return allPole(butterworthPoles(r.order), s);
    case PASS_LINKWITZ_RILEY: {
        // Integer halving means only even orders are meaningful here, and the tests pass only 2,
        // 4, 6 and 8. Squaring makes the corner -6 dB, since each Butterworth copy is -3 dB there.
        const cplx h = allPole(butterworthPoles(r.order / 2), s);
        return h * h;
    }
    case PASS_CHEBYSHEV:
        // An even-order Chebyshev starts at the bottom of its ripple, so its DC gain is
        // 1/sqrt(1.122), which is -0.5 dB. An odd order starts at 0 dB.
        return allPole(chebyshevPoles(r.order), s, r.order % 2 ? 1.0 : 1.0 / std::sqrt(1.0 + kChebyshevEps2));
    default:
        // Bessel has no pole reference here; only its corner phase is checked, in its own test
        // below.
        return 0.0;
    }
}

void expectMatchesReference(const Reference& r) {
    SCOPED_TRACE(testing::Message() << (r.lowPass ? "low-pass" : "high-pass") << " type " << r.type
                                    << " order " << r.order << " at " << r.corner << " Hz");
    const std::vector<double> grid = standardGrid();
    std::vector<double> mag(grid.size()), phase(grid.size());
    CalcPassResponse(r.lowPass ? 1 : 0, kFs, r.corner, r.order, r.type, grid, mag, phase);

    ChannelSetting ch;
    (r.lowPass ? ch.lp : ch.hp) = {static_cast<int>(r.corner), r.type, r.order, false};
    ChannelCurve curve;
    CalcChannelCurve(ch, curve);

    int compared = 0;
    // Up to 24 kHz; element 511 is the DC point and has its own test.
    for (std::size_t k = 0; k + 1 < grid.size(); ++k) {
        const cplx h = referenceAt(r, grid[k]);
        // Deep in the stop band single sections reach the -80 dB floor, where no reference applies.
        if (db(h) < -70.0) {
            continue;
        }
        ++compared;
        ASSERT_NEAR(mag[k], db(h), 1e-6) << "at " << grid[k] << " Hz";
        ASSERT_NEAR(curve.magDb[k], db(h), kCurveDb) << "at " << grid[k] << " Hz";
        ASSERT_LT(phaseDistance(phase[k], std::arg(h)), 1e-7) << "at " << grid[k] << " Hz";
        // Curve phase is held in units of 12 per half turn, so multiplying by π/12 gives radians.
        ASSERT_LT(phaseDistance(curve.phase[k] * kPi / 12.0, std::arg(h)), kCurvePhase)
            << "at " << grid[k] << " Hz";
    }
    // Guards against a pass where almost every point fell below -70 dB and nothing was really
    // checked.
    EXPECT_GT(compared, 30);
}

} // namespace

TEST(PassReference, ButterworthAndLinkwitzRileyMatchTextbookDesigns) {
    for (bool lowPass : {true, false}) {
        for (double corner : {50.0, 1000.0, 8000.0}) {
            for (int order = 1; order <= 8; ++order) {
                expectMatchesReference({lowPass, PASS_BUTTERWORTH, order, corner});
            }
            for (int order : {2, 4, 6, 8}) {
                expectMatchesReference({lowPass, PASS_LINKWITZ_RILEY, order, corner});
            }
        }
    }
}

TEST(PassReference, ChebyshevIsTheTypeOneDesignAtItsCorner) {
    for (bool lowPass : {true, false}) {
        for (double corner : {80.0, 1000.0, 5000.0, 15000.0}) {
            for (int order = 1; order <= 8; ++order) {
                expectMatchesReference({lowPass, PASS_CHEBYSHEV, order, corner});

                // Magnitude from the Chebyshev polynomial, independent of any pole: the pass band
                // ripples between -0.5 dB and 0 dB and the corner is where it last reads -0.5 dB.
                SCOPED_TRACE(testing::Message() << "order " << order << " corner " << corner);
                // Points at the corner and on both sides of it. Index 0 lies in the low-pass pass
                // band and index 4 in the high-pass pass band.
                const std::vector<double> grid = {corner / 2.0, corner / 1.3, corner, corner * 1.3,
                                                  corner * 2.0};
                std::vector<double> mag(grid.size()), phase(grid.size());
                CalcPassResponse(lowPass ? 1 : 0, kFs, corner, order, PASS_CHEBYSHEV, grid, mag, phase);
                for (std::size_t k = 0; k < grid.size(); ++k) {
                    double omega = warpedOmega(grid[k], corner);
                    omega = lowPass ? omega : 1.0 / omega;
                    const double t = chebyshevT(order, omega);
                    const double expected = -10.0 * std::log10(1.0 + kChebyshevEps2 * t * t);
                    if (expected > -70.0) {
                        EXPECT_NEAR(mag[k], expected, 1e-6) << "at " << grid[k] << " Hz";
                    }
                }
                const std::size_t inBand = lowPass ? 0 : 4;
                EXPECT_GE(mag[inBand], -0.5 - 1e-9);
                EXPECT_LE(mag[inBand], 1e-9);
                EXPECT_NEAR(mag[2], -0.5, 1e-9);
            }
        }
    }
}

TEST(PassReference, BesselPhaseAtTheCornerIsMinus45DegreesPerOrder) {
    for (double corner : {30.0, 200.0, 1000.0}) {
        for (int order = 1; order <= 8; ++order) {
            const std::vector<double> grid = {corner};
            double mag = 0, lowPhase = 0, highPhase = 0;
            // One-element spans evaluate a single frequency. The magnitude slot is shared because
            // only the phase is checked.
            CalcPassResponse(1, kFs, corner, order, PASS_BESSEL, grid, std::span(&mag, 1),
                             std::span(&lowPhase, 1));
            CalcPassResponse(0, kFs, corner, order, PASS_BESSEL, grid, std::span(&mag, 1),
                             std::span(&highPhase, 1));
            // For example, order 3 expects -135 degrees for the low-pass and +135 degrees for the
            // high-pass.
            const double expected = order * 45.0;
            EXPECT_NEAR(lowPhase * 180.0 / kPi, -expected, 0.02) << "order " << order << " at " << corner;
            EXPECT_NEAR(highPhase * 180.0 / kPi, expected, 0.02) << "order " << order << " at " << corner;
        }
    }
}

TEST(BandReference, PeakingCentreGainIsExactAndCutInvertsBoost) {
    const std::vector<double> grid = standardGrid();
    std::vector<double> boostMag(grid.size()), boostPhase(grid.size()), cutMag(grid.size()),
        cutPhase(grid.size());
    for (double freq : {31.0, 1000.0, 12500.0}) {
        for (double q : {0.4, 1.0, 5.8, 20.0}) {
            for (double gain : {0.5, 6.0, 12.0}) {
                SCOPED_TRACE(testing::Message() << freq << " Hz, Q " << q << ", " << gain << " dB");
                const std::vector<double> centre = {freq};
                double m = 0, p = 0;
                CalcBandResponse(kFs, freq, gain, q, centre, std::span(&m, 1), std::span(&p, 1),
                                 EQ_BAND_PEAK);
                EXPECT_NEAR(m, gain, 1e-9);
                EXPECT_NEAR(p, 0.0, 1e-9);
                // m and p are reused. Only the magnitude of the cut is checked at the centre; the
                // whole-grid loop below compares the phases.
                CalcBandResponse(kFs, freq, -gain, q, centre, std::span(&m, 1), std::span(&p, 1),
                                 EQ_BAND_PEAK);
                EXPECT_NEAR(m, -gain, 1e-9);

                CalcBandResponse(kFs, freq, gain, q, grid, boostMag, boostPhase, EQ_BAND_PEAK);
                CalcBandResponse(kFs, freq, -gain, q, grid, cutMag, cutPhase, EQ_BAND_PEAK);
                for (std::size_t k = 0; k < grid.size(); ++k) {
                    // A cut mirrors the boost in both dB and phase at every point, so the cut
                    // section is the boost's inverse.
                    ASSERT_NEAR(cutMag[k], -boostMag[k], 1e-8) << "at " << grid[k] << " Hz";
                    ASSERT_NEAR(cutPhase[k], -boostPhase[k], 1e-9) << "at " << grid[k] << " Hz";
                }
            }
        }
    }
}

TEST(BandReference, AllPassIsFlatWithHalfATurnAtItsCentre) {
    const std::vector<double> grid = standardGrid();
    std::vector<double> mag(grid.size()), phase(grid.size());
    // The gain of 9 dB is passed on purpose; an all-pass must ignore it and stay at 0 dB.
    CalcBandResponse(kFs, 500.0, 9.0, 2.0, grid, mag, phase, EQ_BAND_ALLPASS);
    for (std::size_t k = 0; k < grid.size(); ++k) {
        ASSERT_NEAR(mag[k], 0.0, 1e-9) << "at " << grid[k] << " Hz";
    }
    const std::vector<double> centre = {500.0};
    double m = 0, p = 0;
    CalcBandResponse(kFs, 500.0, 9.0, 2.0, centre, std::span(&m, 1), std::span(&p, 1), EQ_BAND_ALLPASS);
    // At the centre the phase sits at ±π, and either sign may come out, so only its size is
    // compared.
    EXPECT_NEAR(std::abs(p), kPi, 1e-9);
}

// The channel curve multiplies all sections at once; it must equal the sum of every filter's and
// band's own response, as the crossover and band functions give them one by one.
TEST(ChannelCurveReference, EqualsTheSumOfItsFiltersAndBands) {
    ChannelSetting ch;
    ch.hp = {45, PASS_BESSEL, 7, false};
    ch.lp = {9000, PASS_CHEBYSHEV, 6, false};
    ch.eqSize = kMaxCurveBands;
    for (int b = 0; b < kMaxCurveBands; ++b) {
        // Gains step from -4.5 to 3.5 dB with b % 9. Frequencies are spaced logarithmically, 22 Hz
        // at b = 0 and 19800 Hz at b = 30. Bands with b % 6 == 0 are disabled, and bands with b %
        // 5 == 2 are all-pass.
        ch.bands[b] = {static_cast<float>(b % 9) - 4.5f, 0.5f + static_cast<float>(b % 4) * 3.0f,
                       static_cast<int>(22.0 * std::pow(900.0, b / 30.0)), b % 6 != 0,
                       static_cast<std::uint8_t>(b % 5 == 2 ? EQ_BAND_ALLPASS : EQ_BAND_PEAK)};
    }
    ChannelCurve curve;
    CalcChannelCurve(ch, curve);

    const std::vector<double> grid = standardGrid();
    std::vector<double> mag(grid.size()), phase(grid.size()), m(grid.size()), p(grid.size());
    // Adding dB and radians section by section is the same as multiplying their complex responses.
    // The phase sum is left unwrapped because phaseDistance folds it.
    CalcPassResponse(0, kFs, ch.hp.fs, ch.hp.slope, ch.hp.type, grid, mag, phase);
    CalcPassResponse(1, kFs, ch.lp.fs, ch.lp.slope, ch.lp.type, grid, m, p);
    for (std::size_t k = 0; k < grid.size(); ++k) {
        mag[k] += m[k];
        phase[k] += p[k];
    }
    for (const BandSetting& band : ch.bands) {
        // A disabled band is evaluated at 0 dB instead of being skipped, which leaves a peaking
        // band flat.
        CalcBandResponse(kFs, band.freq, band.enable ? band.eqGain : 0.0, band.eqFactor, grid, m, p,
                         band.type);
        for (std::size_t k = 0; k < grid.size(); ++k) {
            mag[k] += m[k];
            phase[k] += p[k];
        }
    }
    for (std::size_t k = 0; k < grid.size(); ++k) {
        // An exact match: the curve must carry the very grid values, not merely near ones.
        ASSERT_EQ(curve.freq[k], grid[k]);
        ASSERT_NEAR(curve.magDb[k], mag[k], kCurveDb) << "at " << grid[k] << " Hz";
        ASSERT_LT(phaseDistance(curve.phase[k] * kPi / 12.0, phase[k]), kCurvePhase)
            << "at " << grid[k] << " Hz";
    }
}
