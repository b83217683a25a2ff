#pragma once

// A small INI reader and writer with the semantics the settings rely on: section and key names
// compare case-insensitively, values are trimmed, integers are read from their leading number,
// lines that are not touched (comments, other sections, unknown keys) are kept as they were, and
// a write replaces the file atomically so that a failed write leaves the old file whole.
//
// A name or value that holds a line break could write lines of its own into the file (new
// sections, other keys), so such texts are refused rather than written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nevrix {

class IniFile {
public:
    // Loads the file; a missing or unreadable file gives an empty document. Only the first
    // `maxBytes` are read, up to the last whole line among them; the rest is ignored (and logged),
    // so that a huge file cannot stall whoever reads a setting.
    bool load(const std::string& path, std::size_t maxBytes = kMaxFileBytes);
    void parse(std::string_view text);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // False, with nothing changed, when a name or the value cannot be written (settingTextRefusal).
    bool setValue(std::string_view section, std::string_view key, std::string_view value);

    std::string text() const;
    // Writes to a temporary file of its own beside the target, syncs it, renames it over the target
    // and syncs the folder, so that the rename itself survives a power cut.
    bool save(const std::string& path) const;

    // Far beyond anything the program writes: a few sections of short keys.
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

private:
    struct Line {
        std::string raw;
        std::string section; // for a section header: its name
        std::string key;     // for a key line: its name
        bool isSection = false;
        bool isKey = false;
    };
    std::vector<Line> mLines;
};

// The leading integer of a text as the system's profile functions read it: optional sign, decimal
// digits, stopping at the first other character; no digits give the fallback. Values wrap to
// 32 bits, so an unsigned address written as decimal text reads back as the same 32-bit word.
std::int32_t leadingInt(std::string_view text, std::int32_t fallback);

bool equalsIgnoreCase(std::string_view a, std::string_view b);

enum class SettingPart { Section, Key, Value };
// Why a text cannot be a section name, key or value, or nullptr when it can: no control characters
// anywhere (a line break would start a line of its own), names not empty, not padded with spaces
// and free of the characters that end them ("]" for a section, "=" for a key, nor a key that reads as a
// section or comment).
const char* settingTextRefusal(SettingPart part, std::string_view text);

} // namespace nevrix
