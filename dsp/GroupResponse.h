#pragma once

// A few sections multiplied over the standard grid and kept as a complex response, so that a
// channel curve can be put together again from the groups that did not change. While a band is
// dragged only its own group is evaluated again; the other groups are reused as they are.

#include "dsp/Biquad.h"
#include "dsp/FreqGrid.h"

#include <array>
#include <span>

namespace nevrix::dsp {

inline constexpr int kMaxGroupSections = 4;

struct GroupResponse {
    // The product of the sections that stay above the floor, per grid point.
    std::array<double, kCurvePoints> re;
    std::array<double, kCurvePoints> im;
    // How many sections read the floor at each point (they contribute kFloorDb each, phase 0).
    std::array<double, kCurvePoints> floors;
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
