#include "dsp/Biquad.h"

#include "dsp/FreqGrid.h"
#include "dsp/VectorClones.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace nevrix::dsp {

namespace {

// B(e^-jw) = e^-jw ((b0 + b2) cos w + b1 + j (b0 - b2) sin w), and likewise A(e^-jw); the common
// factor e^-jw cancels in B/A. cos w is carried as 1 - cos w = 2 sin^2(w/2) so that the zeros of
// high-pass sections at DC keep full precision on the lowest grid points.
struct StageTerms {
    double nSum, nEven, nOdd;
    double dSum, dEven, dOdd;
};

StageTerms termsOf(const Biquad& q) {
    return {q.b0 + q.b1 + q.b2, q.b0 + q.b2, q.b0 - q.b2, 1.0 + q.a1 + q.a2, 1.0 + q.a2, 1.0 - q.a2};
}

struct GridTrig {
    double oneMinusCos;
    double sin;
};

GridTrig trigAt(double freqHz, double sampleRate) {
    const double halfW = std::numbers::pi * (freqHz / sampleRate);
    const double h = std::sin(halfW);
    return {2.0 * h * h, std::sin(2.0 * halfW)};
}

// Grid points per pass of the cascade: small enough that its running products stay in L1.
constexpr int kBlock = 64;
static_assert(kCurvePoints % kBlock == 0);

// 10 log10(x) = kDbPerLn ln(x); the natural logarithm is the faster one.
constexpr double kDbPerLn = 10.0 / std::numbers::ln10;

struct BlockTrig {
    std::array<double, kBlock> oneMinusCos;
    std::array<double, kBlock> sin;
};

// The trigonometry of the standard grid, shared by every channel curve of the process.
const std::array<BlockTrig, kCurvePoints / kBlock>& standardTrig() {
    static const auto table = [] {
        std::array<BlockTrig, kCurvePoints / kBlock> t{};
        const auto grid = StandardFreqGrid();
        for (int k = 0; k < kCurvePoints; ++k) {
            const GridTrig g = trigAt(grid[k], kCurveSampleRate);
            t[k / kBlock].oneMinusCos[k % kBlock] = g.oneMinusCos;
            t[k / kBlock].sin[k % kBlock] = g.sin;
        }
        return t;
    }();
    return table;
}

// Stages multiplied between two rescalings of the running product (see cascadeBlock).
constexpr int kStagesPerRescale = 4;

// atan(z) / z for |z| up to tan(pi/16), by the first twelve terms of its series (odd powers up to
// z^23), evaluated in z^2.
[[gnu::always_inline]] inline double atanSeries(double z2) {
    double series = -1.0 / 23.0;
    for (const double term : {1.0 / 21.0, -1.0 / 19.0, 1.0 / 17.0, -1.0 / 15.0, 1.0 / 13.0, -1.0 / 11.0,
                              1.0 / 9.0, -1.0 / 7.0, 1.0 / 5.0, -1.0 / 3.0, 1.0}) {
        series = series * z2 + term;
    }
    return series;
}

// atan2 in a form the compiler can vectorise, within a few ulp of the library's: the ratio of the
// smaller to the larger coordinate is halved twice in angle (atan t = 2 atan(t / (1 + sqrt(1 + t^2))))
// to at most tan(pi/16), where twelve terms of the series leave an error below 1e-18.
inline double atan2Poly(double y, double x) {
    const double ax = std::abs(x);
    const double ay = std::abs(y);
    const double hi = std::max(ax, ay);
    const double lo = std::min(ax, ay);
    double t = hi > 0.0 ? lo / hi : 0.0;
    t = t / (1.0 + std::sqrt(1.0 + t * t));
    t = t / (1.0 + std::sqrt(1.0 + t * t));
    const double t2 = t * t;
    const double series = atanSeries(t2);
    double a = 4.0 * t * series;
    a = ay > ax ? std::numbers::pi / 2.0 - a : a;
    a = x < 0.0 ? std::numbers::pi - a : a;
    return std::copysign(a, y);
}

// Multiplies the responses of all stages over one block of grid points and leaves the squared
// magnitude and the argument of the product. Each stage contributes N conj(D) to a complex product
// and |D|^2 to a real one, which saves a division per stage; the real product divides the complex
// one every few stages, before either can leave the range of a double. A stage at or below the
// floor contributes a count instead of its value, so that floored stages neither underflow the
// product nor lose their -400 dB each. The floor test is applied as an exact blend with 0 or 1
// rather than a condition, which keeps the loop free of masked stores.
//
// The stages between two rescalings are applied in one pass over the block, so that the running
// products stay in registers instead of going through memory once per stage.

struct BlockProducts {
    std::array<double, kBlock> re, im, den, floors;
};

template <int N, bool MayFloor>
[[gnu::always_inline]] inline void applyStages(const StageTerms* terms, bool rescale, const BlockTrig& trig,
                                               BlockProducts& acc) {
    for (int j = 0; j < kBlock; ++j) {
        const double omc = trig.oneMinusCos[j];
        const double sn = trig.sin[j];
        double re = acc.re[j];
        double im = acc.im[j];
        double den = acc.den[j];
        double floors = acc.floors[j];
#pragma GCC unroll 4
        for (int s = 0; s < N; ++s) {
            const StageTerms& t = terms[s];
            const double nr = t.nSum - t.nEven * omc;
            const double ni = t.nOdd * sn;
            const double dr = t.dSum - t.dEven * omc;
            const double di = t.dOdd * sn;
            const double dd = dr * dr + di * di;
            double hr = nr * dr + ni * di;
            double hi = ni * dr - nr * di;
            if constexpr (MayFloor) {
                const double nn = nr * nr + ni * ni;
                const double keep = nn > kFloorPower * dd ? 1.0 : 0.0;
                const double drop = 1.0 - keep;
                hr = keep * hr + drop;
                hi = keep * hi;
                den *= keep * dd + drop;
                floors += drop;
            } else {
                den *= dd;
            }
            const double r = re * hr - im * hi;
            im = re * hi + im * hr;
            re = r;
        }
        if (rescale) {
            const double inv = 1.0 / den;
            re *= inv;
            im *= inv;
            den = 1.0;
        }
        acc.re[j] = re;
        acc.im[j] = im;
        acc.den[j] = den;
        acc.floors[j] = floors;
    }
}

// Inlined into each vector clone of cascadeBlock, so that it is compiled for the same processor.
template <bool MayFloor>
[[gnu::always_inline]] inline void applyCascade(std::span<const Biquad> sections,
                                                std::span<const std::uint8_t> aboveFloor,
                                                const BlockTrig& trig, BlockProducts& acc) {
    std::array<StageTerms, kStagesPerRescale> group;
    int pending = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Biquad& section = sections[i];
        const bool above = i < aboveFloor.size() ? aboveFloor[i] != 0 : SectionStaysAboveFloor(section);
        if (section.isIdentity() || above == MayFloor) {
            continue;
        }
        group[pending++] = termsOf(section);
        if (pending == kStagesPerRescale) {
            applyStages<kStagesPerRescale, MayFloor>(group.data(), true, trig, acc);
            pending = 0;
        }
    }
    switch (pending) {
    case 3:
        applyStages<3, MayFloor>(group.data(), true, trig, acc);
        break;
    case 2:
        applyStages<2, MayFloor>(group.data(), true, trig, acc);
        break;
    case 1:
        applyStages<1, MayFloor>(group.data(), true, trig, acc);
        break;
    default:
        break;
    }
}

static_assert(kStagesPerRescale == 4);

// The product of all sections over one block, from one: stages that can reach the floor somewhere
// on the grid go first, then those that cannot, which skip the floor test.
[[gnu::always_inline]] inline void multiplyBlock(std::span<const Biquad> sections,
                                                 std::span<const std::uint8_t> aboveFloor,
                                                 const BlockTrig& trig, BlockProducts& acc) {
    acc.re.fill(1.0);
    acc.im.fill(0.0);
    acc.den.fill(1.0);
    acc.floors.fill(0.0);
    applyCascade<true>(sections, aboveFloor, trig, acc);
    applyCascade<false>(sections, aboveFloor, trig, acc);
}

NEVRIX_VECTOR_CLONES void cascadeBlock(std::span<const Biquad> sections,
                                       std::span<const std::uint8_t> aboveFloor, const BlockTrig& trig,
                                       std::array<double, kBlock>& outPower,
                                       std::array<double, kBlock>& outPhase,
                                       std::array<double, kBlock>& outFloors) {
    BlockProducts acc;
    multiplyBlock(sections, aboveFloor, trig, acc);
    // The argument does not depend on the positive real factor still in den.
    for (int j = 0; j < kBlock; ++j) {
        const double inv = 1.0 / acc.den[j];
        const double r = acc.re[j] * inv;
        const double i = acc.im[j] * inv;
        outPower[j] = r * r + i * i;
        outPhase[j] = atan2Poly(i, r);
        outFloors[j] = acc.floors[j];
    }
}

// A section whose numerator is its denominator plus an odd part (every peaking and all-pass band), up
// to a rounding e in b0 + b2. In the frame turned by e^jw, with r = (1 + a2) cos w + a1 and s = sin w,
// D = r + j (1 - a2) s and N = r + e cos w + j (b0 - b2) s, so that without e, |N|^2 / |D|^2 =
// (r^2 + (b0 - b2)^2 s^2) / (r^2 + (1 - a2)^2 s^2) lies between 1 and ((b0 - b2) / (1 - a2))^2 at every
// frequency, and e takes at most |e| from |N|. The quadratics of the general test cancel for a band
// at a few tens of Hz, whose numerator and denominator both nearly vanish at DC.
bool sharedSectionStaysAbove(const Biquad& q, double margin) {
    if (q.b1 != q.a1) {
        return false;
    }
    const double least = std::min(1.0, std::abs((q.b0 - q.b2) / (1.0 - q.a2))) - std::sqrt(margin);
    const double e = (q.b0 + q.b2) - (1.0 + q.a2);
    if (!(least > 0.0)) { // also NaN
        return false;
    }
    if (e == 0.0) {
        return true;
    }
    // The least |D|^2, a sum of two squares, at both ends of [-1, 1] and where its derivative in
    // cos w vanishes; its root less what the rounding of r may have added.
    const auto at = [&q](double c) {
        const double r = (1.0 + q.a2) * c + q.a1;
        return r * r + (1.0 - q.a2) * (1.0 - q.a2) * (1.0 - c * c);
    };
    double leastDenominator =
        std::min((1.0 + q.a1 + q.a2) * (1.0 + q.a1 + q.a2), (1.0 - q.a1 + q.a2) * (1.0 - q.a1 + q.a2));
    if (q.a2 > 0.0) {
        const double c = -(1.0 + q.a2) * q.a1 / (4.0 * q.a2);
        if (c > -1.0 && c < 1.0) {
            leastDenominator = std::min(leastDenominator, at(c));
        }
    }
    const double leastMagnitude = std::sqrt(leastDenominator) - 1e-15;
    return leastMagnitude > 0.0 && least * leastMagnitude > std::abs(e);
}

} // namespace

// |N|^2 and |D|^2 are quadratics in c = cos w; their weighted difference is checked at both ends of
// [-1, 1] and at its vertex.
bool SectionStaysAboveFloor(const Biquad& q) {
    constexpr double kMargin = 4.0 * kFloorPower;
    if (sharedSectionStaysAbove(q, kMargin)) {
        return true;
    }
    // |b0 + b1 e^-jw + b2 e^-2jw|^2 = (b0^2 + b1^2 + b2^2 - 2 b0 b2) + 2 (b0 b1 + b1 b2) c + 4 b0 b2 c^2
    const auto quad = [](double x0, double x1, double x2) {
        return std::array<double, 3>{x0 * x0 + x1 * x1 + x2 * x2 - 2.0 * x0 * x2, 2.0 * (x0 * x1 + x1 * x2),
                                     4.0 * x0 * x2};
    };
    const auto n = quad(q.b0, q.b1, q.b2);
    const auto d = quad(1.0, q.a1, q.a2);
    const double k0 = n[0] - kMargin * d[0];
    const double k1 = n[1] - kMargin * d[1];
    const double k2 = n[2] - kMargin * d[2];
    const auto at = [&](double c) { return k0 + k1 * c + k2 * c * c; };
    double lowest = std::min(at(-1.0), at(1.0));
    if (k2 > 0.0) {
        const double vertex = -k1 / (2.0 * k2);
        if (vertex > -1.0 && vertex < 1.0) {
            lowest = std::min(lowest, at(vertex));
        }
    }
    // The least |N|^2 relative to the largest term, so that rounding in the evaluation cannot matter.
    const double scale = std::abs(n[0]) + std::abs(n[1]) + std::abs(n[2]);
    return std::isfinite(lowest) && lowest > 1e-9 * scale;
}

double WrapPhase(double x) {
    constexpr double pi = std::numbers::pi;
    x = std::fmod(x + pi, 2.0 * pi) - pi;
    if (x < -pi) {
        x += 2.0 * pi;
    } else if (x > pi) {
        x -= 2.0 * pi;
    }
    return x;
}

void EvalBiquadResponse(const Biquad& section, double sampleRate, std::span<const double> grid,
                        std::span<double> outMagDb, std::span<double> outPhase) {
    assert(outMagDb.size() >= grid.size() && outPhase.size() >= grid.size());
    if (section.isIdentity()) {
        std::fill_n(outMagDb.begin(), grid.size(), 0.0);
        std::fill_n(outPhase.begin(), grid.size(), 0.0);
        return;
    }
    const StageTerms t = termsOf(section);
    for (std::size_t k = 0; k < grid.size(); ++k) {
        const GridTrig g = trigAt(grid[k], sampleRate);
        const double nr = t.nSum - t.nEven * g.oneMinusCos;
        const double ni = t.nOdd * g.sin;
        const double dr = t.dSum - t.dEven * g.oneMinusCos;
        const double di = t.dOdd * g.sin;
        const double dd = dr * dr + di * di;
        const double hr = (nr * dr + ni * di) / dd;
        const double hi = (ni * dr - nr * di) / dd;
        const double power = hr * hr + hi * hi;
        if (power > kFloorPower) {
            outMagDb[k] = 10.0 * std::log10(power);
            outPhase[k] = std::atan2(hi, hr);
        } else {
            outMagDb[k] = kFloorDb;
            outPhase[k] = 0.0;
        }
    }
}

void EvalCascadeResponse(std::span<const Biquad> sections, double sampleRate, std::span<const double> grid,
                         std::span<double> outMagDb, std::span<double> outPhaseWrapped) {
    assert(outMagDb.size() >= grid.size() && outPhaseWrapped.size() >= grid.size());
    const bool standard = grid.data() == StandardFreqGrid().data() && grid.size() == kCurvePoints &&
                          sampleRate == kCurveSampleRate;
    // Classified once for all blocks; a longer cascade than any channel has classifies the rest
    // block by block.
    std::array<std::uint8_t, 64> aboveBuf;
    const std::size_t classified = std::min(sections.size(), aboveBuf.size());
    for (std::size_t i = 0; i < classified; ++i) {
        aboveBuf[i] = SectionStaysAboveFloor(sections[i]) ? 1 : 0;
    }
    const std::span<const std::uint8_t> aboveFloor(aboveBuf.data(), classified);
    std::array<double, kBlock> power, phase, floors;
    BlockTrig local{};
    for (std::size_t start = 0; start < grid.size(); start += kBlock) {
        const std::size_t n = std::min<std::size_t>(kBlock, grid.size() - start);
        const BlockTrig* trig = &local;
        if (standard) {
            trig = &standardTrig()[start / kBlock];
        } else {
            local = BlockTrig{};
            for (std::size_t j = 0; j < n; ++j) {
                const GridTrig g = trigAt(grid[start + j], sampleRate);
                local.oneMinusCos[j] = g.oneMinusCos;
                local.sin[j] = g.sin;
            }
        }
        cascadeBlock(sections, aboveFloor, *trig, power, phase, floors);
        for (std::size_t j = 0; j < n; ++j) {
            // The smallest normal double keeps a product of many deep cuts finite on the dB axis.
            outMagDb[start + j] =
                kDbPerLn * std::log(std::max(power[j], std::numeric_limits<double>::min())) +
                kFloorDb * floors[j];
            // The argument already lies in [-pi, pi].
            outPhaseWrapped[start + j] = phase[j];
        }
    }
}

} // namespace nevrix::dsp
