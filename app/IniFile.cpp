/*
 * Holds an INI document as a list of lines. Each line keeps its raw text plus the section and key
 * it was parsed as, so lines that are not changed are written back exactly. load reads a bounded
 * prefix of the file and hands it to parse. value and setValue search the lines with
 * case-insensitive names. text joins the lines, and save writes them atomically beside the target.
 */
#include "app/IniFile.h"

#include "app/DebugLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace nevrix {

namespace {

// Only space, tab, CR and LF count as white space, regardless of locale.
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

// Lowers ASCII letters only, so the bytes of UTF-8 sequences are compared as they are.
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

// Digits accumulate in unsigned arithmetic, which wraps modulo 2^32 and never overflows.
// "4294967295" reads as -1, and "-5" becomes 0u - 5 = 4294967291, which casts back to -5. "12ab"
// gives 12, while "abc" or a lone "-" gives the fallback.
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

// Control characters are refused in every part, values included; the name rules below apply only
// to sections and keys.
const char* settingTextRefusal(SettingPart part, std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return "it holds a line break or another control character";
        }
    }
    if (part == SettingPart::Value) {
        return nullptr;
    }
    const std::string_view t = trim(text);
    if (t.empty()) {
        return "a name cannot be empty";
    }
    // Tabs, CR and LF were already refused above, so a change in length here means a space at
    // either end.
    if (t.size() != text.size()) {
        return "a name cannot begin or end with a space"; // it would be read back without them
    }
    if (part == SettingPart::Section && t.find(']') != std::string_view::npos) {
        return "a section name cannot hold ']'";
    }
    if (part == SettingPart::Key &&
        (t.find('=') != std::string_view::npos || t.front() == '[' || t.front() == ';' || t.front() == '#')) {
        return "a key cannot hold '=' nor start with '[', ';' or '#'";
    }
    return nullptr;
}

// mLines is cleared first, so every false return leaves an empty document.
bool IniFile::load(const std::string& path, std::size_t maxBytes) {
    mLines.clear();
    // O_NONBLOCK: a FIFO put in the file's place must not hang start-up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        DebugLog("settings: %s is not a regular file, ignored\n", path.c_str());
        return false;
    }
    std::string text;
    // Asks for one byte more than the limit, so a longer file shows up as got > maxBytes. For
    // small files, the file's own size caps the buffer.
    text.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), maxBytes) + 1);
    std::size_t got = 0;
    // Stops at end of file or when the buffer is full, so bytes added after fstat are never read.
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > maxBytes) {
        // Only whole lines count: a line cut at the limit could read as another value.
        const auto lastEnd = std::string_view(text.data(), maxBytes).rfind('\n');
        got = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
        DebugLog("settings: %s is larger than %zu bytes, the rest is ignored\n", path.c_str(), maxBytes);
    }
    text.resize(got);
    parse(text);
    return true;
}

// Splits on LF. A last line without an LF still becomes a line, and a final LF adds no empty line,
// so text() reproduces any input that ends in LF. Blank lines, comments and stray text are kept
// with both flags false.
void IniFile::parse(std::string_view text) {
    mLines.clear();
    std::string current;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Every carriage return at the end goes: a write keeps the line as it reads, so the next
        // read sees the same line.
        while (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }
        Line line{std::string(raw), {}, {}, false, false};
        const std::string_view t = trim(raw);
        // A line that starts with '[' but has no ']' stays plain text and is never read as a key,
        // even if it holds '='. "[a] x" names section "a", and "[]" names an empty section.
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
                // Keys that come before the first header get the empty section name.
                line.section = current;
                line.key = std::string(trim(t.substr(0, eq)));
            }
        }
        mLines.push_back(std::move(line));
    }
}

// When a key appears more than once, the first matching line wins. Its value is everything after
// its first '=', trimmed.
std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    for (const Line& line : mLines) {
        if (line.isKey && equalsIgnoreCase(line.section, section) && equalsIgnoreCase(line.key, key)) {
            const auto eq = line.raw.find('=');
            return std::string(trim(std::string_view(line.raw).substr(eq + 1)));
        }
    }
    return std::nullopt;
}

bool IniFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
    if (settingTextRefusal(SettingPart::Section, section) != nullptr ||
        settingTextRefusal(SettingPart::Key, key) != nullptr ||
        settingTextRefusal(SettingPart::Value, value) != nullptr) {
        return false;
    }
    std::string raw = std::string(key) + "=" + std::string(value);
    // Tracks the last header or key line of the section, and a new key goes right after it.
    // Comments and blank lines that follow the section's keys therefore stay below the new key. If
    // the section is written twice, the later occurrence gets the key.
    std::size_t lastOfSection = mLines.size();
    bool sectionFound = false;
    for (std::size_t i = 0; i < mLines.size(); ++i) {
        Line& line = mLines[i];
        if (line.isSection && equalsIgnoreCase(line.section, section)) {
            sectionFound = true;
            lastOfSection = i;
        } else if (line.isKey && equalsIgnoreCase(line.section, section)) {
            if (equalsIgnoreCase(line.key, key)) {
                // The key keeps its stored spelling; any indentation and spaces around '=' in the
                // old line are dropped.
                line.raw = std::string(line.key) + "=" + std::string(value);
                return true;
            }
            lastOfSection = i;
        }
    }
    Line entry{raw, std::string(section), std::string(key), false, true};
    // A missing section is appended, with its header, at the end of the document.
    if (!sectionFound) {
        mLines.push_back(Line{"[" + std::string(section) + "]", std::string(section), {}, true, false});
        mLines.push_back(std::move(entry));
        return true;
    }
    mLines.insert(mLines.begin() + static_cast<std::ptrdiff_t>(lastOfSection) + 1, std::move(entry));
    return true;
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
    // A name of its own for every write: two writers never share (and clobber) one temporary file.
    std::string temp = path + ".XXXXXX";
    // The temporary file shares the target's folder, so the rename stays within one file system.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const std::string content = text();
    bool ok = true;
    // A write that returns 0 ends the loop as a failure. fsync and close still run, so the
    // descriptor is always released.
    for (std::size_t done = 0; ok && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // On any failure the temporary file is removed and the target is left as it was.
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failed folder sync is ignored, because the new file is already in place and the save still
    // counts as done.
    if (dirFd >= 0) {
        fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace nevrix
