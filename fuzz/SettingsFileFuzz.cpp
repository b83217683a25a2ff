// Any settings file: once printed, parsing and printing agree (the first print may drop a carriage
// return that ends a line), and an entry that is accepted for writing reads back as itself without
// adding lines of its own. The input is the file, then (after a NUL) the
// section, key and value of one write, separated by NULs.

#include "app/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

std::size_t lineCount(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) {
        n += c == '\n' ? 1 : 0;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (parts.size() < 3) {
        const auto nul = input.find('\0', at);
        if (nul == std::string_view::npos) {
            break;
        }
        parts.push_back(input.substr(at, nul - at));
        at = nul + 1;
    }
    parts.push_back(input.substr(at));
    const std::string_view file = parts[0];

    nevrix::IniFile first;
    first.parse(file);
    nevrix::IniFile ini;
    ini.parse(first.text());
    const std::string printed = ini.text();
    nevrix::IniFile again;
    again.parse(printed);
    if (again.text() != printed) {
        std::abort();
    }
    if (parts.size() < 4) {
        return 0;
    }
    const std::string_view section = parts[1];
    const std::string_view key = parts[2];
    const std::string_view value = parts[3];
    const bool allowed = nevrix::settingTextRefusal(nevrix::SettingPart::Section, section) == nullptr &&
                         nevrix::settingTextRefusal(nevrix::SettingPart::Key, key) == nullptr &&
                         nevrix::settingTextRefusal(nevrix::SettingPart::Value, value) == nullptr;
    if (ini.setValue(section, key, value) != allowed) {
        std::abort();
    }
    if (!allowed) {
        if (ini.text() != printed) {
            std::abort(); // a refused write changed the document
        }
        return 0;
    }
    const std::string written = ini.text();
    // At most a section header and the key line are new.
    if (lineCount(written) > lineCount(printed) + 2) {
        std::abort();
    }
    nevrix::IniFile reread;
    reread.parse(written);
    const auto got = reread.value(section, key);
    if (!got || *got != trimmed(value)) {
        std::abort();
    }
    return 0;
}
