#pragma once

// A few sections multiplied over the standard grid and kept as dB and phase, so that a channel
// curve can be put together again from the groups that did not change. While a band is dragged only
// its own group is evaluated again; the other groups are reused as they are, and putting the curve
// together is a sum per grid point.
//
// A group is evaluated in single precision: its dB values and phase stay within 5e-5 dB and 1e-5 rad
// of the double-precision cascade for sections designed from settings that an editor can reach (the
// worst near the resonance of a crossover section at a few tens of Hz). A group that single precision cannot
// carry (a product beyond its range, a pole so close to DC that its denominator underflows) is evaluated in
// double precision.
//
// Groups are kept in fixed point and summed as integers: the sums are exact, so a sum from which one
// group was taken away and another added is the same, bit for bit, as one formed afresh.

#include "dsp/Biquad.h"
#include "dsp/FreqGrid.h"

#include <array>
#include <cstdint>
#include <numbers>
#include <span>

namespace nevrix::dsp {

inline constexpr int kMaxGroupSections = 8;

// 2^-19 dB per unit: a group spans +-4096 dB, and ten groups lose less than 2e-5 dB to the units.
inline constexpr std::int32_t kGroupMagUnitsPerDb = 1 << 19;

struct GroupResponse {
    // 10 log10 |H|^2 of the product of the sections that stay above the floor at each grid point.
    std::array<std::int32_t, kCurvePoints> magDb;
    // Its argument as a binary angle (2^32 units a turn, read as signed), so that sums wrap as phase does.
    std::array<std::uint32_t, kCurvePoints> phase;
    // How many sections read the floor at each point (they contribute kFloorDb each, phase 0).
    std::array<std::int32_t, kCurvePoints> floors;
};

// At most kMaxGroupSections sections; identity sections are skipped. The result depends only on the
// sections' coefficients, bit for bit, whichever thread or history computed it.
void EvalGroupResponse(std::span<const Biquad> sections, GroupResponse& out);

// The sums of a channel's groups.
struct GroupSums {
    std::array<std::int64_t, kCurvePoints> magDb;
    std::array<std::uint32_t, kCurvePoints> phase;
    std::array<std::int32_t, kCurvePoints> floors;
};

void ClearGroupSums(GroupSums& sums);
void AddGroupResponses(std::span<const GroupResponse* const> groups, GroupSums& sums);
void SubtractGroupResponses(std::span<const GroupResponse* const> groups, GroupSums& sums);
// The sums of the given groups alone, as ClearGroupSums and AddGroupResponses leave them, without the
// pass that clears them.
void FormGroupSums(std::span<const GroupResponse* const> groups, GroupSums& sums);

// The channel's dB values and phase within [-halfTurn, halfTurn): in radians by default, in the
// curve's units with a half turn of 12. No groups at all is the flat curve.
void FinishGroupSums(const GroupSums& sums, std::span<double, kCurvePoints> outMagDb,
                     std::span<double, kCurvePoints> outPhase, double halfTurn = std::numbers::pi);

} // namespace nevrix::dsp
