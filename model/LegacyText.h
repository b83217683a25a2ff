#pragma once

// Narrow texts from other installations (model names in files, device and scene names) are in a
// legacy code page rather than UTF-8. The code page is a setting ("config" / "codepage" in
// nevrix.ini), "GBK" unless set.

#include <string>
#include <string_view>

namespace nevrix {

inline constexpr const char* kDefaultLegacyCodePage = "GBK";

std::string legacyCodePage();

bool isValidUtf8(std::string_view text);

// The text as UTF-8: kept when it already is valid UTF-8, otherwise converted from the code
// page; bytes that the code page cannot convert become U+FFFD.
std::string narrowToUtf8(std::string_view text, const std::string& codePage);

} // namespace nevrix
