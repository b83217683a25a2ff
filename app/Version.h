#pragma once

namespace nevrix {

// The program version, logged at start and shown in the About window.
inline constexpr const char* kProgramVersion = "v6.8.16";

} // namespace nevrix
