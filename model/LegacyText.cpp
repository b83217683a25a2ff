/*
 * Converts narrow texts between UTF-8 and the configured legacy code page through iconv.
 * narrowToUtf8 lets text that is already valid UTF-8 pass unchanged and otherwise converts it,
 * marking bad bytes with U+FFFD. utf8ToNarrow converts one UTF-8 character at a time, so a cut at
 * maxBytes never splits a character. When iconv does not know the code page, both keep the ASCII
 * and mark the rest.
 */
#include "model/LegacyText.h"

#include "app/Settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iconv.h>

namespace nevrix {

std::string legacyCodePage() {
    std::string name = readSettingString("config", "codepage", kDefaultLegacyCodePage);
    // An empty stored value also falls back to the default, not only a missing one.
    return name.empty() ? kDefaultLegacyCodePage : name;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07u;
        } else {
            return false;
        }
        // The lead plus its continuation bytes must fit: at i = 5 with extra 2, the text needs at
        // least 8 bytes.
        if (i + static_cast<std::size_t>(extra) >= text.size()) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

std::string narrowToUtf8(std::string_view text, const std::string& codePage) {
    if (isValidUtf8(text)) {
        return std::string(text);
    }
    std::string out;
    iconv_t cd = iconv_open("UTF-8", codePage.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // An unknown code page: keep the ASCII and mark the rest, never pass invalid UTF-8 on.
        for (char c : text) {
            out += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : std::string("\xEF\xBF\xBD");
        }
        return out;
    }
    std::string input(text);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        // iconv advances in and inLeft itself; E2BIG only means the 256-byte buffer filled, so the
        // loop appends what was written and calls again.
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An invalid or cut sequence: mark one byte and go on after it.
            out += "\xEF\xBF\xBD";
            // Skipping exactly one byte lets conversion resync on the next byte instead of
            // dropping the rest of the text.
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

namespace {

// Bytes of the UTF-8 sequence that starts with lead (1 for anything that is no lead byte).
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

} // namespace

std::string utf8ToNarrow(std::string_view text, const std::string& codePage, std::size_t maxBytes) {
    std::string out;
    iconv_t cd = iconv_open(codePage.c_str(), "UTF-8");
    std::size_t i = 0;
    while (i < text.size()) {
        // Clamped to the bytes left, so a lead byte at the end of the text yields a short piece
        // that fails conversion and becomes '?'.
        const std::size_t n = std::min(utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
        std::string one(text.substr(i, n));
        i += n;
        std::string converted = "?";
        if (n == 1 && static_cast<unsigned char>(one[0]) < 0x80) {
            converted = one;
        } else if (cd != reinterpret_cast<iconv_t>(-1)) {
            char buffer[8];
            char* in = one.data();
            std::size_t inLeft = one.size();
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            // Resets the conversion state so nothing left over from the previous character affects
            // this one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Only a complete conversion of the whole character replaces the '?'.
            if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0) {
                converted.assign(buffer, sizeof buffer - outLeft);
            }
        }
        // Stops at the first character that would overflow, so the result never exceeds maxBytes
        // and holds no partial multi-byte character.
        if (out.size() + converted.size() > maxBytes) {
            break;
        }
        out += converted;
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(cd);
    }
    return out;
}

} // namespace nevrix
