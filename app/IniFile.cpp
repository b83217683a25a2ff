#include "app/IniFile.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace nevrix {

namespace {

std::string_view trim(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::int32_t leadingInt(std::string_view text, std::int32_t fallback) {
    text = trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint32_t value = 0;
    bool any = false;
    while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
        value = value * 10u + static_cast<std::uint32_t>(text.front() - '0');
        text.remove_prefix(1);
        any = true;
    }
    if (!any) {
        return fallback;
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<std::int32_t>(value);
}

bool IniFile::load(const std::string& path) {
    mLines.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        return false;
    }
    parse(buffer.str());
    return true;
}

void IniFile::parse(std::string_view text) {
    mLines.clear();
    std::string current;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }
        Line line{std::string(raw), {}, {}, false, false};
        const std::string_view t = trim(raw);
        if (t.size() >= 2 && t.front() == '[') {
            const auto close = t.find(']');
            if (close != std::string_view::npos) {
                current = std::string(trim(t.substr(1, close - 1)));
                line.isSection = true;
                line.section = current;
            }
        } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
            const auto eq = t.find('=');
            if (eq != std::string_view::npos) {
                line.isKey = true;
                line.section = current;
                line.key = std::string(trim(t.substr(0, eq)));
            }
        }
        mLines.push_back(std::move(line));
    }
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    for (const Line& line : mLines) {
        if (line.isKey && equalsIgnoreCase(line.section, section) && equalsIgnoreCase(line.key, key)) {
            const auto eq = line.raw.find('=');
            return std::string(trim(std::string_view(line.raw).substr(eq + 1)));
        }
    }
    return std::nullopt;
}

void IniFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
    std::string raw = std::string(key) + "=" + std::string(value);
    std::size_t lastOfSection = mLines.size();
    bool sectionFound = false;
    for (std::size_t i = 0; i < mLines.size(); ++i) {
        Line& line = mLines[i];
        if (line.isSection && equalsIgnoreCase(line.section, section)) {
            sectionFound = true;
            lastOfSection = i;
        } else if (line.isKey && equalsIgnoreCase(line.section, section)) {
            if (equalsIgnoreCase(line.key, key)) {
                line.raw = std::string(line.key) + "=" + std::string(value);
                return;
            }
            lastOfSection = i;
        }
    }
    Line entry{raw, std::string(section), std::string(key), false, true};
    if (!sectionFound) {
        mLines.push_back(Line{"[" + std::string(section) + "]", std::string(section), {}, true, false});
        mLines.push_back(std::move(entry));
        return;
    }
    mLines.insert(mLines.begin() + static_cast<std::ptrdiff_t>(lastOfSection) + 1, std::move(entry));
}

std::string IniFile::text() const {
    std::string out;
    for (const Line& line : mLines) {
        out += line.raw;
        out += '\n';
    }
    return out;
}

bool IniFile::save(const std::string& path) const {
    const std::string temp = path + ".tmp";
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const std::string content = text();
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace nevrix
