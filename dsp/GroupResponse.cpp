#include "dsp/GroupResponse.h"

#include "dsp/VectorClones.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace nevrix::dsp {

namespace {

// The section terms and the grid's trigonometry. The response is ((b0 + b2) cos w + b1 + j (b0 - b2)
// sin w) over the same for the denominator (the common factor e^-jw cancels). In float, cos w is
// carried as 1 - cos w = 2 sin^2(w/2) up to a quarter of the rate, where a high-pass section's zero
// at DC needs it, and as 1 + cos w = 2 cos^2(w/2) above, where a low-pass section's zero at half the
// rate needs it: the real part is A + B c, with c the carried value and A, B the section's terms for
// that side. The sums are formed in double and rounded once, so a numerator sum that is zero up to
// rounding stays as small in float. The last grid point (the rate itself) is DC again.
struct SectionTerms {
    float nA, nB, nOdd;
    float dA, dB, dOdd;
};

SectionTerms lowSideTerms(const Biquad& q) {
    return {static_cast<float>(q.b0 + q.b1 + q.b2), static_cast<float>(-(q.b0 + q.b2)),
            static_cast<float>(q.b0 - q.b2),        static_cast<float>(1.0 + q.a1 + q.a2),
            static_cast<float>(-(1.0 + q.a2)),      static_cast<float>(1.0 - q.a2)};
}

SectionTerms highSideTerms(const Biquad& q) {
    return {static_cast<float>(-(q.b0 - q.b1 + q.b2)),
            static_cast<float>(q.b0 + q.b2),
            static_cast<float>(q.b0 - q.b2),
            static_cast<float>(-(1.0 - q.a1 + q.a2)),
            static_cast<float>(1.0 + q.a2),
            static_cast<float>(1.0 - q.a2)};
}

struct GridTrig {
    std::array<float, kCurvePoints> carriedCos;
    std::array<float, kCurvePoints> sin;
    // The first point of the high side, a multiple of eight so that vector loops split evenly.
    int highSide = 0;
};

const GridTrig& standardTrig() {
    static const GridTrig table = [] {
        GridTrig t{};
        const auto grid = StandardFreqGrid();
        int firstHigh = kCurvePoints - 1;
        while (firstHigh > 0 && grid[firstHigh - 1] >= kCurveSampleRate / 4.0) {
            --firstHigh;
        }
        t.highSide = firstHigh / 8 * 8;
        for (int k = 0; k < kCurvePoints; ++k) {
            const double halfW = std::numbers::pi * (grid[k] / kCurveSampleRate);
            const bool high = k >= t.highSide && k < kCurvePoints - 1;
            const double h = high ? std::cos(halfW) : std::sin(halfW);
            t.carriedCos[k] = static_cast<float>(2.0 * h * h);
            t.sin[k] = static_cast<float>(std::sin(2.0 * halfW));
        }
        return t;
    }();
    return table;
}

// The product of at most four sections lies between 1e-16 (each above the floor, |H| > 1e-4) and
// the gain of four bands; within these bounds every intermediate value is a normal float. A
// denominator below kLeastDenominator or a product outside them sends the group to double precision.
constexpr float kLeastDenominator = 1e-30f;
constexpr float kLeastPower = 1e-36f;
constexpr float kMostPower = 1e36f;

constexpr float kFloorPowerF = static_cast<float>(kFloorPower);
constexpr float kDbPerLn = static_cast<float>(10.0 / std::numbers::ln10);

// ln x for a positive normal float, within 2e-7 absolute for the mantissa's part: x = 2^e m with m
// in [sqrt(1/2), sqrt(2)), ln m = f - f^2/2 + f^3 P(f) with f = m - 1, P the minimax polynomial of
// the Cephes library's logf (relative error below 1e-7 on that range). ln 1 is exactly 0.
[[gnu::always_inline]] inline float lnPositive(float x) {
    const auto bits = std::bit_cast<std::uint32_t>(x);
    // The biased exponent as a float through the 2^23 trick, which needs no integer conversion.
    constexpr float kTwo23 = 8388608.0f;
    float e = std::bit_cast<float>((bits >> 23) | std::bit_cast<std::uint32_t>(kTwo23)) - kTwo23 - 127.0f;
    float m = std::bit_cast<float>((bits & 0x007fffffu) | 0x3f800000u);
    const bool high = m > std::numbers::sqrt2_v<float>;
    m = high ? 0.5f * m : m;
    e = high ? e + 1.0f : e;
    const float f = m - 1.0f;
    const float f2 = f * f;
    float p = 7.0376836292e-2f;
    p = p * f - 1.1514610310e-1f;
    p = p * f + 1.1676998740e-1f;
    p = p * f - 1.2420140846e-1f;
    p = p * f + 1.4249322787e-1f;
    p = p * f - 1.6668057665e-1f;
    p = p * f + 2.0000714765e-1f;
    p = p * f - 2.4999993993e-1f;
    p = p * f + 3.3333331174e-1f;
    // ln 2 in two parts, so that e ln 2 is exact in its leading part.
    constexpr float kLn2Hi = 0.693359375f;
    constexpr float kLn2Lo = -2.12194440e-4f;
    return e * kLn2Hi + (f + (f * f2 * p - 0.5f * f2 + e * kLn2Lo));
}

// atan2 within 3e-7 rad, with one division: the ratio t of the smaller to the larger coordinate is
// taken to at most tan(pi/8) by atan t = pi/4 + atan((t - 1) / (t + 1)) where it is larger, and
// atan there is the Cephes atanf polynomial (relative error below 2e-7).
[[gnu::always_inline]] inline float atan2Float(float y, float x) {
    const float ax = std::abs(x);
    const float ay = std::abs(y);
    const float hi = std::max(ax, ay);
    const float lo = std::min(ax, ay);
    constexpr float kTanEighthPi = 0.414213562373f;
    const bool far = lo > kTanEighthPi * hi;
    const float num = far ? lo - hi : lo;
    const float den = far ? lo + hi : hi;
    const float z = den > 0.0f ? num / den : 0.0f;
    const float z2 = z * z;
    float p = 8.05374449538e-2f;
    p = p * z2 - 1.38776856032e-1f;
    p = p * z2 + 1.99777106478e-1f;
    p = p * z2 - 3.33329491539e-1f;
    float a = (far ? std::numbers::pi_v<float> / 4.0f : 0.0f) + (z + z * z2 * p);
    a = ay > ax ? std::numbers::pi_v<float> / 2.0f - a : a;
    a = x < 0.0f ? std::numbers::pi_v<float> - a : a;
    return std::copysign(a, y);
}

// The N sections at every grid point, each divided by its own |D|^2 so that the running product
// stays within the float range; a section at or below the floor contributes one count instead of
// its value. The floor test is a blend rather than a branch, which keeps the loop vectorised.
// Returns whether a value left the range that single precision carries.
template <int N>
[[gnu::always_inline]] inline bool evalSections(const SectionTerms* sections, const GridTrig& trig, int begin,
                                                int end, GroupResponse& out) {
    // Local terms and unaliased arrays, or the vectoriser gives up on the run-time alias checks.
    std::array<SectionTerms, N> terms;
    std::copy_n(sections, N, terms.begin());
    const float* __restrict carriedCos = trig.carriedCos.data();
    const float* __restrict sinW = trig.sin.data();
    float* __restrict magDb = out.magDb.data();
    float* __restrict phase = out.phase.data();
    float* __restrict floorCount = out.floors.data();
    // Marks per point rather than one running flag: a conditional reduction would keep the loop scalar.
    std::array<std::uint32_t, kCurvePoints> marks;
    for (int j = begin; j < end; ++j) {
        const float c = carriedCos[j];
        const float sn = sinW[j];
        float re = 1.0f;
        float im = 0.0f;
        float floors = 0.0f;
        float outOfRange = 0.0f;
#pragma GCC unroll 4
        for (int s = 0; s < N; ++s) {
            const SectionTerms& t = terms[s];
            const float nr = t.nA + t.nB * c;
            const float ni = t.nOdd * sn;
            const float dr = t.dA + t.dB * c;
            const float di = t.dOdd * sn;
            const float dd = dr * dr + di * di;
            const float nn = nr * nr + ni * ni;
            const bool keep = nn > kFloorPowerF * dd;
            const float inv = 1.0f / dd;
            const float hr = keep ? (nr * dr + ni * di) * inv : 1.0f;
            const float hi = keep ? (ni * dr - nr * di) * inv : 0.0f;
            floors += keep ? 0.0f : 1.0f;
            // Also true for NaN.
            outOfRange += dd >= kLeastDenominator ? 0.0f : 1.0f;
            const float r = re * hr - im * hi;
            im = re * hi + im * hr;
            re = r;
        }
        const float power = re * re + im * im;
        outOfRange += power >= kLeastPower && power <= kMostPower ? 0.0f : 1.0f;
        marks[j] = std::bit_cast<std::uint32_t>(outOfRange);
        magDb[j] = kDbPerLn * lnPositive(power);
        phase[j] = atan2Float(im, re);
        floorCount[j] = floors;
    }
    std::uint32_t any = 0;
    for (int j = begin; j < end; ++j) {
        any |= marks[j];
    }
    return any != 0;
}

template <int N>
[[gnu::always_inline]] inline bool evalGrid(const SectionTerms* low, const SectionTerms* high,
                                            GroupResponse& out) {
    const GridTrig& trig = standardTrig();
    bool outOfRange = evalSections<N>(low, trig, 0, trig.highSide, out);
    outOfRange |= evalSections<N>(high, trig, trig.highSide, kCurvePoints - 1, out);
    outOfRange |= evalSections<N>(low, trig, kCurvePoints - 1, kCurvePoints, out);
    return outOfRange;
}

NEVRIX_VECTOR_CLONES bool evalGroupFloat(const SectionTerms* low, const SectionTerms* high, int count,
                                         GroupResponse& out) {
    switch (count) {
    case 4:
        return evalGrid<4>(low, high, out);
    case 3:
        return evalGrid<3>(low, high, out);
    case 2:
        return evalGrid<2>(low, high, out);
    case 1:
        return evalGrid<1>(low, high, out);
    default:
        return evalGrid<0>(low, high, out);
    }
}

void evalGroupDouble(std::span<const Biquad> sections, GroupResponse& out) {
    std::array<double, kCurvePoints> mag;
    std::array<double, kCurvePoints> phase;
    EvalCascadeResponse(sections, kCurveSampleRate, StandardFreqGrid(), mag, phase);
    // The floors are inside the dB values here.
    for (int j = 0; j < kCurvePoints; ++j) {
        out.magDb[j] = static_cast<float>(mag[j]);
        out.phase[j] = static_cast<float>(phase[j]);
        out.floors[j] = 0.0f;
    }
}

// The sums are kept in double: a curve adds up to ten groups of up to some hundred dB each.
struct CurveSums {
    std::array<double, kCurvePoints> magDb;
    std::array<double, kCurvePoints> phase;
    std::array<float, kCurvePoints> floors;
};

NEVRIX_VECTOR_CLONES void addGroup(const GroupResponse& g, CurveSums& acc) {
    for (int j = 0; j < kCurvePoints; ++j) {
        acc.magDb[j] += static_cast<double>(g.magDb[j]);
        acc.phase[j] += static_cast<double>(g.phase[j]);
        acc.floors[j] += g.floors[j];
    }
}

NEVRIX_VECTOR_CLONES void finishCurve(const CurveSums& acc, double* outMagDb, double* outPhase) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    // Adding and taking away 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer.
    constexpr double kRound = 6755399441055744.0;
    for (int j = 0; j < kCurvePoints; ++j) {
        outMagDb[j] = acc.magDb[j] + kFloorDb * static_cast<double>(acc.floors[j]);
        const double x = acc.phase[j];
        const double turns = (x * (1.0 / kTwoPi) + kRound) - kRound;
        outPhase[j] = std::clamp(x - turns * kTwoPi, -std::numbers::pi, std::numbers::pi);
    }
}

} // namespace

void EvalGroupResponse(std::span<const Biquad> sections, GroupResponse& out) {
    assert(sections.size() <= static_cast<std::size_t>(kMaxGroupSections));
    std::array<SectionTerms, kMaxGroupSections> low{};
    std::array<SectionTerms, kMaxGroupSections> high{};
    int count = 0;
    for (const Biquad& s : sections.first(std::min<std::size_t>(sections.size(), kMaxGroupSections))) {
        if (!s.isIdentity()) {
            low[count] = lowSideTerms(s);
            high[count] = highSideTerms(s);
            ++count;
        }
    }
    if (evalGroupFloat(low.data(), high.data(), count, out)) {
        evalGroupDouble(sections.first(std::min<std::size_t>(sections.size(), kMaxGroupSections)), out);
    }
}

void CombineGroupResponses(std::span<const GroupResponse* const> groups,
                           std::span<double, kCurvePoints> outMagDb,
                           std::span<double, kCurvePoints> outPhase) {
    CurveSums acc;
    acc.magDb.fill(0.0);
    acc.phase.fill(0.0);
    acc.floors.fill(0.0f);
    for (const GroupResponse* g : groups) {
        addGroup(*g, acc);
    }
    finishCurve(acc, outMagDb.data(), outPhase.data());
}

} // namespace nevrix::dsp
