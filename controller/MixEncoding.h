#pragma once

// How routing, mix levels and the cross-source mix go on the wire. The mixer window, the routing
// options of the main page and the profile transfer all send through these, so that an edit and a
// transferred profile can never disagree about a byte.

#include "model/Profile.h"

#include <algorithm>
#include <cstdint>

namespace nevrix {

// A mix level in percent as its byte.
inline std::uint8_t mixLevelByte(int percent) {
    return static_cast<std::uint8_t>(std::clamp(percent, 0, 255));
}

// A routing mask as Mix_Ch_Ctrl carries it.
inline std::uint32_t routingMaskWord(std::int32_t mask) {
    return static_cast<std::uint32_t>(mask);
}

// The device code of a cross-source partner: 81 + s, with 91 for "no partner" (what the device
// reports back for it).
int viceSourceDeviceCode(int viceSource);

// The gain byte of Cross_Source_Mix_Ctrl: the gain in dB plus 32 on records that mix across
// sources with a gain, else 0.
int crossMixGainByte(int gainDb);

} // namespace nevrix
