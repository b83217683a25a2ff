#pragma once

// Left/right pairs of output channels. Two channels can be linked when their speaker roles mirror
// each other (front-left tweeter and front-right tweeter, left and right subwoofer, ...) and both
// sit on the same amplifier stage: both below the record's first-stage channel count or both at or
// above it. Pure functions over a profile, shared by the channel logic and the pair-selection window.

#include "device/Requests.h"
#include "model/Profile.h"

#include <array>
#include <vector>

namespace nevrix {

// For every channel slot the first other slot (in ascending order) whose role mirrors its own on
// the same stage, or -1.
std::array<int, kOutputSlots> linkPartners(const Profile& p);

// The pairs offered for linking, in ascending channel order: left to right, each channel whose role
// number is below its partner's, as (channel, partner); right to left, each channel whose role
// number is above its partner's.
std::vector<device::ChannelPair> linkCandidates(const Profile& p, bool rightToLeft);

// The pairs linked now, each once, from the channel with the lower role number; none while the link
// mode is off.
std::vector<device::ChannelPair> currentLinkPairs(const Profile& p);

} // namespace nevrix
