#pragma once

// Narrow texts from other installations (model names in files, device and scene names) are in a
// legacy code page rather than UTF-8. The code page is a setting ("config" / "codepage" in
// nevrix.ini), "GBK" unless set.

#include <cstddef>
#include <string>
#include <string_view>

namespace nevrix {

inline constexpr const char* kDefaultLegacyCodePage = "GBK";

std::string legacyCodePage();

bool isValidUtf8(std::string_view text);

// The text as UTF-8: kept when it already is valid UTF-8, otherwise converted from the code
// page; bytes that the code page cannot convert become U+FFFD.
std::string narrowToUtf8(std::string_view text, const std::string& codePage);

// The other way, for texts the device keeps (scene names): UTF-8 into the code page, whole
// characters only and at most maxBytes of them; a character the code page lacks becomes '?'. An
// unknown code page keeps the ASCII characters and marks the rest the same way.
std::string utf8ToNarrow(std::string_view text, const std::string& codePage, std::size_t maxBytes);

} // namespace nevrix
