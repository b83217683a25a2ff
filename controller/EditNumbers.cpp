/*
 * Reads typed edit texts by scanning them by hand. The text is trimmed, scanNumber finds a plain
 * decimal prefix, the rest must be empty or one allowed unit, and valueOf converts the prefix with
 * from_chars, bounded to ±kEditNumberLimit. parseFreqText builds on parseEditNumber for the "k"
 * notation. parseMemWord uses from_chars for an integer in base 10 or 16 and requires it to take
 * the whole text.
 */
#include "controller/EditNumbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace nevrix {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool sameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   // ASCII-only case folding that does not depend on the locale.
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

struct Scanned {
    // Covers the sign, the digits, the point and an accepted exponent.
    std::size_t length = 0; // 0: no number at the start
    bool negativeExponent = false;
};

// The decimal number at the start of s, written out by hand: the library readers also take "nan",
// "inf" and hexadecimal, none of which anybody types as a level or a frequency.
Scanned scanNumber(std::string_view s) {
    std::size_t i = 0;
    // A sign alone gives no digits and therefore no number: "-" and "+" return length 0.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && isDigit(s[i]); ++i) {
            ++digits;
        }
    }
    // Digits are counted on both sides of the point, so ".5" and "2." are numbers while "." is
    // not.
    if (digits == 0) {
        return {};
    }
    Scanned out;
    // An exponent counts only with its digits; otherwise the 'e' is left to what follows.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        const bool negative = j < s.size() && s[j] == '-';
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            ++j;
        }
        std::size_t k = j;
        while (k < s.size() && isDigit(s[k])) {
            ++k;
        }
        if (k > j) {
            i = k;
            out.negativeExponent = negative;
        }
    }
    out.length = i;
    return out;
}

// The value of a number scanNumber found; beyond what a double holds it is the limit (or 0).
double valueOf(std::string_view number, bool negativeExponent) {
    // The sign is taken from the first character. Overflow becomes the signed limit and underflow
    // becomes 0: "1e400" gives 1e9, "-1e400" gives -1e9 and "1e-400" gives 0.
    const bool negative = number.front() == '-';
    if (number.front() == '+') {
        number.remove_prefix(1); // from_chars takes a minus sign only
    }
    double v = 0.0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (ec == std::errc::result_out_of_range) {
        if (negativeExponent) {
            return 0.0;
        }
        return negative ? -kEditNumberLimit : kEditNumberLimit;
    }
    // A value that fits in a double but exceeds the limit is bounded too: "5e9" becomes 1e9.
    return std::clamp(v, -kEditNumberLimit, kEditNumberLimit);
}

} // namespace

std::optional<double> parseEditNumber(std::string_view text, std::initializer_list<std::string_view> units) {
    const std::string_view s = trimmed(text);
    const Scanned n = scanNumber(s);
    if (n.length == 0) {
        return std::nullopt;
    }
    // The unit may follow directly or after spaces, so "-6.5dB" and "-6.5 dB" both leave "dB".
    const std::string_view rest = trimmed(s.substr(n.length));
    // A bare number is accepted even when units are offered.
    const bool unitOk = rest.empty() || std::any_of(units.begin(), units.end(),
                                                    [&](std::string_view u) { return sameNoCase(rest, u); });
    if (!unitOk) {
        return std::nullopt;
    }
    return valueOf(s.substr(0, n.length), n.negativeExponent);
}

std::optional<int> parseFreqText(std::string_view text) {
    std::string_view s = trimmed(text);
    // A trailing "Hz" in any case is stripped before looking for k, so "1k2Hz" and "120 hz" both
    // work.
    if (s.size() >= 2 && sameNoCase(s.substr(s.size() - 2), "hz")) {
        s = trimmed(s.substr(0, s.size() - 2));
    }
    const auto k = s.find_first_of("Kk");
    if (k == std::string_view::npos) {
        // Whole hertz: the fraction of a typed decimal goes.
        const auto v = parseEditNumber(s);
        // trunc cuts toward zero: "950.7" gives 950 and "-0.5" gives 0.
        return v ? std::optional<int>(static_cast<int>(std::trunc(*v))) : std::nullopt;
    }
    // The part before the k must be a plain number without a unit: "1.5k" gives 1.5, and "k" alone
    // gives nothing.
    const auto thousands = parseEditNumber(s.substr(0, k));
    const std::string_view after = s.substr(k + 1);
    // At most one digit may follow the k: "1k25" and "1kx" are refused.
    if (!thousands || after.size() > 1 || (after.size() == 1 && !isDigit(after[0]))) {
        return std::nullopt;
    }
    const int hundreds = after.empty() ? 0 : after[0] - '0';
    const double hz = std::clamp(*thousands * 1000.0, -kEditNumberLimit, kEditNumberLimit);
    // The thousands are rounded first and the hundreds added after: "1k2" gives 1000 + 200 = 1200,
    // and "1.5k2" gives 1500 + 200 = 1700.
    return static_cast<int>(std::lround(hz)) + hundreds * 100;
}

std::optional<std::uint32_t> parseMemWord(std::string_view text) {
    text = trimmed(text);
    int base = 10;
    // Requiring more than two characters leaves "0x" alone in base 10, where the x then fails the
    // whole-text check.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // Signs are refused here, so only digits reach from_chars; "0x-5" and "-3" are no words.
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Both overflow and trailing characters refuse the text: "4294967296" and "12 3" give nothing.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace nevrix
