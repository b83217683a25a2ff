#pragma once

// The settings file "nevrix.ini" and the marker files of the working directory. Every access opens
// the file by path: nothing is cached, so a value one part writes is what the next read sees.

#include <cstdint>
#include <string>
#include <string_view>

namespace nevrix {

// The settings file: in $XDG_CONFIG_HOME/nevrix (or ~/.config/nevrix), created on first write;
// the working directory when neither can be found.
std::string GetSettingsPath();

// True when the file exists in the working directory, or exists but may not be accessed.
bool MarkerFileExists(std::string_view name);

std::string readSettingString(std::string_view section, std::string_view key, std::string_view fallback);
std::int32_t readSettingInt(std::string_view section, std::string_view key, std::int32_t fallback);
// Why this entry cannot be written (a line break or other control character, or a name that would
// not read back as itself), or nullptr when it can.
const char* settingRefusal(std::string_view section, std::string_view key, std::string_view value);
// Returns false when the entry is refused or the file could not be written; the old file stays
// whole then. Writers take an exclusive lock on "nevrix.ini.lock" beside the file around the
// read-modify-write, so concurrent writers (other processes too) never lose each other's keys.
bool writeSetting(std::string_view section, std::string_view key, std::string_view value);

// Languages by their index in "lan".
enum class Language : int { En = 0, CnZh = 1, Ru = 2, De = 3 };
const char* languageName(int index);
// Whether the current model record offers this language index.
bool languageRegistered(int index);
// The language index to use: the stored one unless the record forces English; a stored value that
// is out of range or not offered by the record falls back to the default language (the stored
// value itself stays as it is).
int effectiveLanguageIndex();
bool storeLanguageIndex(int index);

// "dev_" and 8 lower-case hex digits of h = h * 31 + unit over the UTF-16 units of the text.
std::string deviceKey(std::u16string_view identifyingText);

// Nicknames are at most 63 UTF-16 units; longer ones are cut when read, never inside a pair.
inline constexpr std::size_t kNickNameMax = 63;
std::u16string cutNickName(std::u16string_view name);
std::u16string readDeviceNickName(std::u16string_view identifyingText, std::u16string_view fallback);
bool writeDeviceNickName(std::u16string_view identifyingText, std::u16string_view nickName);

// A text that came from a device (serial number, names) as it may be stored or shown: every control
// character, line break and line separator becomes '?', so a device can neither write lines into
// the settings file nor lay out a message its own way.
std::u16string printableText(std::u16string_view text);

std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

} // namespace nevrix
