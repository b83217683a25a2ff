/*
 * Builds JSON text from pieces: escaped strings, integer and shortest-form floating numbers,
 * arrays and objects. Values are joined as the text they already are, with no checking.
 */
#include "cli/Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace nevrix::cli {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x",
                              static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += esc;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string jsonNumber(long long value) {
    return std::to_string(value);
}

template <typename T>
static std::string shortest(T value) {
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(value)) {
        return "null";
    }
    char buffer[64];
    // to_chars with no format writes the shortest text that reads back to the same value.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string jsonNumber(float value) {
    return shortest(value);
}

std::string jsonNumber(double value) {
    return shortest(value);
}

JsonObject& JsonObject::add(std::string_view key, std::string value) {
    // mText is just "{" until the first member, so the comma goes in only from the second member
    // on.
    if (mText.size() > 1) {
        mText += ',';
    }
    mText += jsonString(key);
    mText += ':';
    mText += value;
    return *this;
}

std::string jsonArray(const std::vector<std::string>& values) {
    // An empty vector gives "[]".
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += i == 0 ? "" : ",";
        out += values[i];
    }
    return out + "]";
}

} // namespace nevrix::cli
