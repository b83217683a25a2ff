#include "dsp/GroupResponse.h"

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

// The section terms and the grid's trigonometry. The response is ((b0 + b2) cos w + b1 + j (b0 - b2)
// sin w) over the same for the denominator (the common factor e^-jw cancels). In float, cos w is
// carried as 1 - cos w = 2 sin^2(w/2) up to a quarter of the rate, where a high-pass section's zero
// at DC needs it, and as 1 + cos w = 2 cos^2(w/2) above, where a low-pass section's zero at half the
// rate needs it: the real part is A + B c, with c the carried value and A, B the section's terms for
// that side. The sums are formed in double and rounded once, so a numerator sum that is zero up to
// rounding stays as small in float. The last grid point (the rate itself) is DC again.
//
// A section whose numerator differs from its denominator in the odd part only (b1 = a1 and
// b0 + b2 = 1 + a2: every peaking and all-pass band) has N = D + j k sin w with k = (b0 - b2) - (1 - a2),
// so that N conj(D) = |D|^2 + k sin w (di + j dr): three operations fewer than the general product.
// The odd parts are the same on both sides.
struct SectionTerms {
    float nA, nB, nOdd;
    float dA, dB, dOdd;
    float oddDifference;
};

SectionTerms lowSideTerms(const Biquad& q) {
    return {static_cast<float>(q.b0 + q.b1 + q.b2),
            static_cast<float>(-(q.b0 + q.b2)),
            static_cast<float>(q.b0 - q.b2),
            static_cast<float>(1.0 + q.a1 + q.a2),
            static_cast<float>(-(1.0 + q.a2)),
            static_cast<float>(1.0 - q.a2),
            static_cast<float>((q.b0 - q.b2) - (1.0 - q.a2))};
}

SectionTerms highSideTerms(const Biquad& q) {
    return {static_cast<float>(-(q.b0 - q.b1 + q.b2)),
            static_cast<float>(q.b0 + q.b2),
            static_cast<float>(q.b0 - q.b2),
            static_cast<float>(-(1.0 - q.a1 + q.a2)),
            static_cast<float>(1.0 + q.a2),
            static_cast<float>(1.0 - q.a2),
            static_cast<float>((q.b0 - q.b2) - (1.0 - q.a2))};
}

// Whether the section's numerator is its denominator plus an odd part, to far below what single
// precision resolves.
bool sharesEvenPart(const Biquad& q) {
    const double evenDifference = (q.b0 + q.b2) - (1.0 + q.a2);
    return q.b1 == q.a1 &&
           std::abs(evenDifference) <= 1e-13 * (std::abs(q.b0) + std::abs(q.b2) + 1.0 + std::abs(q.a2));
}

// How a group's sections are multiplied: with the floor test (for second-order crossover sections,
// whose numerator k (1 +- z^-1)^2 has no odd part, in a shorter form), without it, or all in the
// shared form.
enum class Form { Floored, FlooredNoOdd, Plain, SharedEven };

// The first point of the high side: the multiple of sixteen nearest to a quarter of the rate (point
// 475 of the standard grid), so that the vector loops split into whole vectors of up to sixteen
// lanes. The carried value is the smaller of the two up to the quarter, and at most 1.31 times the
// other one on the five points beyond it that the low side keeps.
constexpr int kHighSide = 480;
static_assert(kHighSide % 16 == 0 && kCurvePoints % 16 == 0);

struct GridTrig {
    std::array<float, kCurvePoints> carriedCos;
    std::array<float, kCurvePoints> sin;
};

const GridTrig& standardTrig() {
    static const GridTrig table = [] {
        GridTrig t{};
        const auto grid = StandardFreqGrid();
        assert(grid[kHighSide - 8] < kCurveSampleRate / 4.0 && grid[kHighSide] >= kCurveSampleRate / 4.0);
        for (int k = 0; k < kCurvePoints; ++k) {
            const double halfW = std::numbers::pi * (grid[k] / kCurveSampleRate);
            const bool high = k >= kHighSide && k < kCurvePoints - 1;
            const double h = high ? std::cos(halfW) : std::sin(halfW);
            t.carriedCos[k] = static_cast<float>(2.0 * h * h);
            t.sin[k] = static_cast<float>(std::sin(2.0 * halfW));
        }
        return t;
    }();
    return table;
}

// Within these bounds every value of the evaluation is a normal float: a section's |D|^2 at least
// kLeastDenominator over the whole circle (a pole no closer to DC than a corner of a few Hz), and a
// product of sections above the floor (|H| > 1e-4 each) within the power bounds. A group outside
// them is evaluated in double precision.
constexpr double kLeastDenominator = 1e-13;
constexpr float kLeastPower = 1e-36f;
constexpr float kMostPower = 1e36f;

// The least |1 + a1 e^-jw + a2 e^-2jw|^2 over all frequencies: a quadratic in c = cos w,
// (1 + a1^2 + a2^2 - 2 a2) + 2 (a1 + a1 a2) c + 4 a2 c^2, at both ends of [-1, 1] and its vertex.
double leastDenominatorPower(const Biquad& q) {
    const double k0 = 1.0 + q.a1 * q.a1 + q.a2 * q.a2 - 2.0 * q.a2;
    const double k1 = 2.0 * (q.a1 + q.a1 * q.a2);
    const double k2 = 4.0 * q.a2;
    const auto at = [&](double c) { return k0 + k1 * c + k2 * c * c; };
    double least = std::min(at(-1.0), at(1.0));
    if (k2 > 0.0) {
        const double vertex = -k1 / (2.0 * k2);
        if (vertex > -1.0 && vertex < 1.0) {
            least = std::min(least, at(vertex));
        }
    }
    return least;
}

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

// The argument of x + j y as a binary angle (2^32 units a turn, read as signed), within 3e-7 rad,
// with one division: the ratio z of the smaller to the larger coordinate is taken to at most
// tan(pi/8) by atan z = pi/4 + atan((z - 1) / (z + 1)) where it is larger, and atan there is the
// Cephes atanf polynomial (relative error below 2e-7). Only that reduced angle is converted from
// float; the octants are added in whole units, which wrap as the angle does, so that no bound is
// needed at +-pi and the angle keeps the float's resolution within pi/8.
[[gnu::always_inline]] inline std::uint32_t binaryAngle(float y, float x) {
    const float ax = std::abs(x);
    const float ay = std::abs(y);
    const float hi = std::max(ax, ay);
    const float lo = std::min(ax, ay);
    constexpr float kTanEighthPi = 0.414213562373f;
    const bool far = lo > kTanEighthPi * hi;
    const float num = far ? lo - hi : lo;
    // At the origin both are 0, and the angle reads 0.
    const float den = std::max(far ? lo + hi : hi, std::numeric_limits<float>::min());
    const float z = num / den;
    const float z2 = z * z;
    float p = 8.05374449538e-2f;
    p = p * z2 - 1.38776856032e-1f;
    p = p * z2 + 1.99777106478e-1f;
    p = p * z2 - 3.33329491539e-1f;
    // The reduced angle, within +-pi/8 (+-2^22 units of 2^6), to whole units of 2^6 through the float's
    // own rounding: added to 1.5 * 2^23 it is the low bits of that float's mantissa. Integer arithmetic
    // throughout, so that whatever the input (NaN included) the result is defined.
    constexpr float kPerRadian = static_cast<float>(33554432.0 / std::numbers::pi); // 2^25 a half turn
    constexpr float kMagic = 12582912.0f;
    const float rounded = (z + z * z2 * p) * kPerRadian + kMagic;
    constexpr std::uint32_t kEighthTurn = 1u << 29;
    constexpr std::uint32_t kQuarterTurn = 1u << 30;
    constexpr std::uint32_t kHalfTurn = 1u << 31;
    std::uint32_t a = (std::bit_cast<std::uint32_t>(rounded) - std::bit_cast<std::uint32_t>(kMagic)) << 6;
    a += far ? kEighthTurn : 0u;
    a = ay > ax ? kQuarterTurn - a : a;
    a = x < 0.0f ? kHalfTurn - a : a;
    return y < 0.0f ? 0u - a : a;
}

// A group's dB value in units from the power of its product. lnPositive reads the bits alone, so
// that for any input, NaN and infinities included, its value lies within +-267 and the units well
// within the int32 range; a power outside the range the float path carries sends the group to
// double precision anyway.
[[gnu::always_inline]] inline std::int32_t powerUnits(float power) {
    constexpr float kUnitsPerLn = kDbPerLn * static_cast<float>(kGroupMagUnitsPerDb);
    return static_cast<std::int32_t>(kUnitsPerLn * lnPositive(power));
}

// A group's dB value in the units of GroupResponse, clamped to its range; NaN reads the lower end.
[[gnu::always_inline]] inline std::int32_t magUnits(float db) {
    constexpr float kLimit = 2147483520.0f; // the largest float below 2^31
    const float units = db * static_cast<float>(kGroupMagUnitsPerDb);
    return static_cast<std::int32_t>(std::min(kLimit, std::max(-kLimit, units)));
}

// An angle in radians within [-pi, pi] as a binary angle (2^31 units to pi); the float nearest pi
// lies a little above it and is held just below.
[[gnu::always_inline]] inline std::uint32_t angleUnits(float radians) {
    constexpr float kPerRadian = static_cast<float>(2147483648.0 / std::numbers::pi);
    constexpr float kLimit = 2147483520.0f;
    const float units = std::min(kLimit, std::max(-2147483648.0f, radians * kPerRadian));
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(units));
}

// One section's N conj(D) and |D|^2 at one point. A section at or below the floor contributes exactly
// 1 and one count instead of its value; the test is a blend rather than a branch, which keeps the
// loop vectorised.
template <Form F>
[[gnu::always_inline]] inline void sectionAt(const SectionTerms& t, float c, float sn, float& hr, float& hi,
                                             float& dd, float& floors) {
    const float dr = t.dA + t.dB * c;
    const float di = t.dOdd * sn;
    dd = dr * dr + di * di;
    if constexpr (F == Form::SharedEven) {
        const float u = t.oddDifference * sn;
        hr = dd + u * di;
        hi = u * dr;
        return;
    }
    const float nr = t.nA + t.nB * c;
    if constexpr (F == Form::FlooredNoOdd) {
        hr = nr * dr;
        hi = -(nr * di);
    } else {
        const float ni = t.nOdd * sn;
        hr = nr * dr + ni * di;
        hi = ni * dr - nr * di;
    }
    if constexpr (F == Form::Floored || F == Form::FlooredNoOdd) {
        float numerator = nr * nr;
        if constexpr (F == Form::Floored) {
            const float ni = t.nOdd * sn;
            numerator += ni * ni;
        }
        const bool keep = numerator > kFloorPowerF * dd;
        hr = keep ? hr : 1.0f;
        hi = keep ? hi : 0.0f;
        dd = keep ? dd : 1.0f;
        floors += keep ? 0.0f : 1.0f;
    }
}

// The response of one or two sections at one point: a division per pair rather than per section.
template <int N, Form F>
[[gnu::always_inline]] inline void pairAt(const SectionTerms* t, float c, float sn, float& re, float& im,
                                          float& floors) {
    static_assert(N == 1 || N == 2);
    float hr, hi, dd;
    sectionAt<F>(t[0], c, sn, hr, hi, dd, floors);
    if constexpr (N == 2) {
        float gr, gi, ge;
        sectionAt<F>(t[1], c, sn, gr, gi, ge, floors);
        const float r = hr * gr - hi * gi;
        hi = hr * gi + hi * gr;
        hr = r;
        dd *= ge;
    }
    const float inv = 1.0f / dd;
    re = hr * inv;
    im = hi * inv;
}

// The product of N sections at one point, a pair at a time.
template <int N, Form F>
[[gnu::always_inline]] inline void productAt(const SectionTerms* t, float c, float sn, float& re, float& im,
                                             float& floors) {
    pairAt<std::min(N, 2), F>(t, c, sn, re, im, floors);
    if constexpr (N > 2) {
        float qr, qi;
        productAt<N - 2, F>(t + 2, c, sn, qr, qi, floors);
        const float r = re * qr - im * qi;
        im = re * qi + im * qr;
        re = r;
    }
}

// What the pass over the sections leaves at every point for the passes that follow.
struct PointProducts {
    std::array<float, kCurvePoints> power;
    std::array<float, kCurvePoints> real;
    std::array<float, kCurvePoints> imag;
    // Whether the product left the range that single precision carries: marks per point rather than
    // one running flag, as a conditional reduction would keep the loop scalar.
    std::array<std::uint32_t, kCurvePoints> outOfRange;
};

// The product of the N sections over the points [Begin, End) of the grid.
template <int N, Form F, int Begin, int End>
[[gnu::always_inline]] inline void
multiplySections(const SectionTerms* sections, const float* __restrict carriedCos,
                 const float* __restrict sinW, float* __restrict powers, float* __restrict reals,
                 float* __restrict imags, std::uint32_t* __restrict marks,
                 std::int32_t* __restrict floorCount) {
    // Local terms and unaliased arrays (restrict holds for parameters), or the vectoriser adds
    // run-time alias checks that send the loop to its scalar version.
    std::array<SectionTerms, kMaxGroupSections> terms{};
    std::copy_n(sections, N, terms.begin());
    for (int j = Begin; j < End; ++j) {
        const float c = carriedCos[j];
        const float sn = sinW[j];
        float re = 1.0f;
        float im = 0.0f;
        float floors = 0.0f;
        if constexpr (N > 0) {
            productAt<N, F>(terms.data(), c, sn, re, im, floors);
        }
        const float power = re * re + im * im;
        // Two selects rather than one test of both bounds, which GCC 12 leaves scalar; NaN is marked.
        const float belowRange = power >= kLeastPower ? 0.0f : 1.0f;
        const float aboveRange = power <= kMostPower ? 0.0f : 1.0f;
        marks[j] = std::bit_cast<std::uint32_t>(belowRange + aboveRange);
        powers[j] = power;
        reals[j] = re;
        imags[j] = im;
        floorCount[j] = static_cast<std::int32_t>(floors);
    }
}

// The N sections over the whole grid. Returns whether a product left the range that single precision
// carries. Every loop has a length known here and a multiple of sixteen, so that no clone has a
// remainder to take point by point; only the last point (DC) is a scalar pass of its own.
template <int N, Form F>
[[gnu::always_inline]] inline bool evalGrid(const SectionTerms* low, const SectionTerms* high,
                                            GroupResponse& out) {
    const GridTrig& trig = standardTrig();
    // Not a lambda: it would be compiled once for the baseline rather than inlined into each clone.
    std::int32_t* const magDb = out.magDb.data();
    std::uint32_t* const phase = out.phase.data();
    std::int32_t* const floors = out.floors.data();
    const float* const cosW = trig.carriedCos.data();
    const float* const sinW = trig.sin.data();
    PointProducts p;
    float* const powers = p.power.data();
    float* const reals = p.real.data();
    float* const imags = p.imag.data();
    std::uint32_t* const marks = p.outOfRange.data();
    multiplySections<N, F, 0, kHighSide>(low, cosW, sinW, powers, reals, imags, marks, floors);
    // The high side runs to the end of the grid in whole vectors; its last point, the rate itself,
    // is DC and is taken again with the low side's terms.
    multiplySections<N, F, kHighSide, kCurvePoints>(high, cosW, sinW, powers, reals, imags, marks, floors);
    multiplySections<N, F, kCurvePoints - 1, kCurvePoints>(low, cosW, sinW, powers, reals, imags, marks,
                                                           floors);
    // The logarithm and the argument in passes of their own: short loops whose iterations the
    // processor overlaps, where one long loop leaves it short of vector registers and waits on the
    // chain of each point.
    for (int j = 0; j < kCurvePoints; ++j) {
        magDb[j] = powerUnits(powers[j]);
    }
    for (int j = 0; j < kCurvePoints; ++j) {
        phase[j] = binaryAngle(imags[j], reals[j]);
    }
    std::uint32_t any = 0;
    for (int j = 0; j < kCurvePoints; ++j) {
        any |= marks[j];
    }
    return any != 0;
}

template <Form F>
[[gnu::always_inline]] inline bool evalGroupCount(const SectionTerms* low, const SectionTerms* high,
                                                  int count, GroupResponse& out) {
    static_assert(kMaxGroupSections == 8);
    switch (count) {
    case 8:
        return evalGrid<8, F>(low, high, out);
    case 7:
        return evalGrid<7, F>(low, high, out);
    case 6:
        return evalGrid<6, F>(low, high, out);
    case 5:
        return evalGrid<5, F>(low, high, out);
    case 4:
        return evalGrid<4, F>(low, high, out);
    case 3:
        return evalGrid<3, F>(low, high, out);
    case 2:
        return evalGrid<2, F>(low, high, out);
    case 1:
        return evalGrid<1, F>(low, high, out);
    default:
        return evalGrid<0, F>(low, high, out);
    }
}

// Groups whose sections all stay above the floor (the bands) skip its test.
NEVRIX_VECTOR_CLONES bool evalGroupFloat(const SectionTerms* low, const SectionTerms* high, int count,
                                         Form form, GroupResponse& out) {
    switch (form) {
    case Form::Floored:
        return evalGroupCount<Form::Floored>(low, high, count, out);
    case Form::FlooredNoOdd:
        return evalGroupCount<Form::FlooredNoOdd>(low, high, count, out);
    case Form::SharedEven:
        return evalGroupCount<Form::SharedEven>(low, high, count, out);
    case Form::Plain:
        break;
    }
    return evalGroupCount<Form::Plain>(low, high, count, out);
}

void evalGroupDouble(std::span<const Biquad> sections, GroupResponse& out) {
    std::array<double, kCurvePoints> mag;
    std::array<double, kCurvePoints> phase;
    EvalCascadeResponse(sections, kCurveSampleRate, StandardFreqGrid(), mag, phase);
    // The floors are inside the dB values here.
    for (int j = 0; j < kCurvePoints; ++j) {
        out.magDb[j] = magUnits(static_cast<float>(mag[j]));
        out.phase[j] = angleUnits(static_cast<float>(phase[j]));
        out.floors[j] = 0;
    }
}

// What a pass does with the sums: adds groups to them, takes groups away from them, or forms them
// afresh from groups, in the pass that would otherwise clear them.
enum class SumPass { Add, Subtract, Form };

// Add, take away or form from K groups in one pass over the sums, so that the sums go through
// memory once per four groups.
template <int K, SumPass P>
[[gnu::always_inline]] inline void
addGroupsTo(const GroupResponse* const* groups, std::int64_t* __restrict magDb,
            std::uint32_t* __restrict phase, std::int32_t* __restrict floors) {
    for (int j = 0; j < kCurvePoints; ++j) {
        std::int64_t m = P == SumPass::Form ? 0 : magDb[j];
        std::uint32_t p = P == SumPass::Form ? 0 : phase[j];
        std::int32_t f = P == SumPass::Form ? 0 : floors[j];
        for (int k = 0; k < K; ++k) {
            if constexpr (P == SumPass::Subtract) {
                m -= groups[k]->magDb[j];
                p -= groups[k]->phase[j];
                f -= groups[k]->floors[j];
            } else {
                m += groups[k]->magDb[j];
                p += groups[k]->phase[j];
                f += groups[k]->floors[j];
            }
        }
        magDb[j] = m;
        phase[j] = p;
        floors[j] = f;
    }
}

// The first pass does what P asks; after a pass that formed the sums, the rest add to them.
template <SumPass P>
[[gnu::always_inline]] inline void addGroupsIn(std::span<const GroupResponse* const> groups,
                                               GroupSums& sums) {
    constexpr SumPass kLater = P == SumPass::Form ? SumPass::Add : P;
    std::int64_t* const magDb = sums.magDb.data();
    std::uint32_t* const phase = sums.phase.data();
    std::int32_t* const floors = sums.floors.data();
    std::size_t i = 0;
    if (groups.size() >= 4) {
        addGroupsTo<4, P>(groups.data(), magDb, phase, floors);
        for (i = 4; i + 4 <= groups.size(); i += 4) {
            addGroupsTo<4, kLater>(groups.data() + i, magDb, phase, floors);
        }
    }
    const bool first = i == 0;
    switch (groups.size() - i) {
    case 3:
        first ? addGroupsTo<3, P>(groups.data() + i, magDb, phase, floors)
              : addGroupsTo<3, kLater>(groups.data() + i, magDb, phase, floors);
        break;
    case 2:
        first ? addGroupsTo<2, P>(groups.data() + i, magDb, phase, floors)
              : addGroupsTo<2, kLater>(groups.data() + i, magDb, phase, floors);
        break;
    case 1:
        first ? addGroupsTo<1, P>(groups.data() + i, magDb, phase, floors)
              : addGroupsTo<1, kLater>(groups.data() + i, magDb, phase, floors);
        break;
    default:
        if (first && P == SumPass::Form) {
            addGroupsTo<0, P>(groups.data(), magDb, phase, floors);
        }
        break;
    }
}

NEVRIX_VECTOR_CLONES void addGroups(std::span<const GroupResponse* const> groups, GroupSums& sums) {
    addGroupsIn<SumPass::Add>(groups, sums);
}

NEVRIX_VECTOR_CLONES void subtractGroups(std::span<const GroupResponse* const> groups, GroupSums& sums) {
    addGroupsIn<SumPass::Subtract>(groups, sums);
}

NEVRIX_VECTOR_CLONES void formSums(std::span<const GroupResponse* const> groups, GroupSums& sums) {
    addGroupsIn<SumPass::Form>(groups, sums);
}

NEVRIX_VECTOR_CLONES void finishSums(const GroupSums& sums, double* __restrict outMagDb,
                                     double* __restrict outPhase, double halfTurn) {
    // An int64 below 2^51 in magnitude to double without a conversion instruction (AVX2 has none):
    // added to the bits of 1.5 * 2^52 it is the mantissa of that double.
    constexpr double kMagic = 6755399441055744.0;
    constexpr double kDbPerUnit = 1.0 / static_cast<double>(kGroupMagUnitsPerDb);
    const double phasePerUnit = halfTurn / 2147483648.0;
    for (int j = 0; j < kCurvePoints; ++j) {
        const double units =
            std::bit_cast<double>(sums.magDb[j] + std::bit_cast<std::int64_t>(kMagic)) - kMagic;
        outMagDb[j] = units * kDbPerUnit + kFloorDb * static_cast<double>(sums.floors[j]);
        outPhase[j] = static_cast<double>(static_cast<std::int32_t>(sums.phase[j])) * phasePerUnit;
    }
}

} // namespace

void EvalGroupResponse(std::span<const Biquad> sections, GroupResponse& out) {
    assert(sections.size() <= static_cast<std::size_t>(kMaxGroupSections));
    std::array<SectionTerms, kMaxGroupSections> low{};
    std::array<SectionTerms, kMaxGroupSections> high{};
    int count = 0;
    bool mayFloor = false;
    bool shared = true;
    bool noOdd = true;
    bool inRange = true;
    for (const Biquad& s : sections.first(std::min<std::size_t>(sections.size(), kMaxGroupSections))) {
        if (!s.isIdentity()) {
            low[count] = lowSideTerms(s);
            high[count] = highSideTerms(s);
            ++count;
            mayFloor = mayFloor || !SectionStaysAboveFloor(s);
            shared = shared && sharesEvenPart(s);
            noOdd = noOdd && s.b0 == s.b2;
            // The negated test is also true for NaN.
            inRange = inRange && leastDenominatorPower(s) >= kLeastDenominator;
        }
    }
    const Form form =
        mayFloor ? (noOdd ? Form::FlooredNoOdd : Form::Floored) : (shared ? Form::SharedEven : Form::Plain);
    if (!inRange || evalGroupFloat(low.data(), high.data(), count, form, out)) {
        evalGroupDouble(sections.first(std::min<std::size_t>(sections.size(), kMaxGroupSections)), out);
    }
}

void ClearGroupSums(GroupSums& sums) {
    sums.magDb.fill(0);
    sums.phase.fill(0);
    sums.floors.fill(0);
}

void AddGroupResponses(std::span<const GroupResponse* const> groups, GroupSums& sums) {
    addGroups(groups, sums);
}

void SubtractGroupResponses(std::span<const GroupResponse* const> groups, GroupSums& sums) {
    subtractGroups(groups, sums);
}

void FormGroupSums(std::span<const GroupResponse* const> groups, GroupSums& sums) {
    formSums(groups, sums);
}

void FinishGroupSums(const GroupSums& sums, std::span<double, kCurvePoints> outMagDb,
                     std::span<double, kCurvePoints> outPhase, double halfTurn) {
    finishSums(sums, outMagDb.data(), outPhase.data(), halfTurn);
}

} // namespace nevrix::dsp
