#pragma once

// A few sections multiplied over the standard grid and kept as dB and phase, so that a channel
// curve can be put together again from the groups that did not change. While a band is dragged only
// its own group is evaluated again; the other groups are reused as they are, and putting the curve
// together is a sum per grid point.
//
// A group is evaluated in single precision: its dB values and phase are within 1e-5 dB and 1e-6 rad
// of the double-precision cascade wherever the sections are designed from settings that an editor
// can reach. A group that single precision cannot carry (a product beyond its range, a pole so
// close to the unit circle that its denominator underflows) is evaluated in double precision.

#include "dsp/Biquad.h"
#include "dsp/FreqGrid.h"

#include <array>
#include <span>

namespace nevrix::dsp {

inline constexpr int kMaxGroupSections = 4;

struct GroupResponse {
    // 10 log10 |H|^2 of the product of the sections that stay above the floor at each grid point.
    std::array<float, kCurvePoints> magDb;
    // Its argument in radians, within [-pi, pi] up to rounding.
    std::array<float, kCurvePoints> phase;
    // How many sections read the floor at each point (they contribute kFloorDb each, phase 0).
    std::array<float, kCurvePoints> floors;
};

// At most kMaxGroupSections sections; identity sections are skipped. The result depends only on the
// sections' coefficients, bit for bit, whichever thread or history computed it.
void EvalGroupResponse(std::span<const Biquad> sections, GroupResponse& out);

// The channel's dB values and phase in radians wrapped into [-pi, pi], from its groups in order.
// No groups at all is the flat curve.
void CombineGroupResponses(std::span<const GroupResponse* const> groups,
                           std::span<double, kCurvePoints> outMagDb,
                           std::span<double, kCurvePoints> outPhase);

} // namespace nevrix::dsp
