#pragma once

// A small INI reader and writer with the semantics the settings rely on: section and key names
// compare case-insensitively, values are trimmed, integers are read from their leading number,
// lines that are not touched (comments, other sections, unknown keys) are kept as they were, and
// a write replaces the file atomically so that a failed write leaves the old file whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nevrix {

class IniFile {
public:
    // Loads the file; a missing or unreadable file gives an empty document.
    bool load(const std::string& path);
    void parse(std::string_view text);

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    std::string text() const;
    // Writes to a temporary file beside the target and renames it over the target.
    bool save(const std::string& path) const;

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

} // namespace nevrix
