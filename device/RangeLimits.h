#pragma once

// Longest range of each entry size that one request payload (57 bytes, the range header among
// them) carries, as the device's request buffers allow. An encoder cuts a longer range to this and
// says so in its header; a caller that must reach every channel splits the range by these first.

namespace nevrix::device {

inline constexpr int kMaxByteEntries = 36;      // mute, phase, solo, EQ bypass, compressor on, role
inline constexpr int kMaxDelayEntries = 16;     // Delay_Ctrl
inline constexpr int kMaxTrimEntries = 18;      // Trim_Ctrl
inline constexpr int kMaxDistEntries = 18;      // Spk_Dist_Ctrl
inline constexpr int kMaxMaskEntries = 9;       // Mix_Ch_Ctrl, whatever the mask width
inline constexpr int kMaxCompressorEntries = 8; // Compressor_Ctrl2
inline constexpr int kMaxMixTrims = 35;         // Input_Mix_Trim_Ctrl, Input_Mix_Trim_Ctrl2

} // namespace nevrix::device
