#pragma once

#include <cstddef>

namespace nevrix {

// Fixed capacities of the parameter model; a model record uses a prefix of each.
inline constexpr int kOutputSlots = 34;  // channel records and the output-type array
inline constexpr int kChannelSlots = 32; // every other per-channel array
inline constexpr int kSourceCount = 10;  // input sources 0 optical .. 9 A2B
inline constexpr int kInputSlots = 34;   // input channels per source
inline constexpr int kEqBandSlots = 31;  // EQ bands per channel
inline constexpr int kSceneCount = 10;   // stored scenes 1..10 on the device

} // namespace nevrix
