/*
 * Turns the text arguments of one operation call into typed values. parseNumber and
 * parseNumberList check single numbers and comma lists, and the OpArgs getters build on them. A
 * getter that cannot parse its argument returns 0 or an empty array and records the first such
 * index in mFailed, so a caller can run every getter and check failed() once. Integer types are
 * cut from the parsed double by whole, and each array is moved into a deque owned by the OpArgs so
 * its span outlives the getter.
 */
#include "cli/OpArgs.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace nevrix::cli {

bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) {
        return false;
    }
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    const bool negative = s[0] == '-';
    const char* digits = negative ? s + 1 : s;
    // Hex is read by strtoull after the sign is split off, then negated as a double: "-0x10" gives
    // -16. A bare "0x" stops the parse at the x and fails the *end test.
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        const unsigned long long v = std::strtoull(digits, &end, 16);
        if (errno != 0 || end == digits + 2 || *end != '\0') {
            return false;
        }
        out = negative ? -static_cast<double>(v) : static_cast<double>(v);
        return true;
    }
    // Anything else goes to strtod, which also takes exponents ("1e3" is 1000) and skips leading
    // spaces; "inf" and "nan" parse but are refused by isfinite.
    out = std::strtod(s, &end);
    return errno == 0 && end != s && *end == '\0' && std::isfinite(out);
}

bool parseNumberList(const std::string& text, std::vector<double>& out) {
    out.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double v = 0;
        // An empty item, as in "1,,2" or ",1", fails parseNumber and so fails the whole list;
        // "1,0x2,3.5" gives 1, 2 and 3.5.
        if (!parseNumber(item, v)) {
            return false;
        }
        out.push_back(v);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
        if (start == text.size()) {
            return false; // a trailing comma names an empty item
        }
    }
    return true;
}

double OpArgs::number(std::size_t k) {
    double v = 0;
    if (k >= mTexts.size() || !parseNumber(mTexts[k], v)) {
        // Only the first failure is kept, so failed() names the earliest bad argument that was
        // read.
        if (mFailed < 0) {
            mFailed = static_cast<int>(k);
        }
        return 0;
    }
    return v;
}

std::vector<double> OpArgs::list(std::size_t k) {
    std::vector<double> v;
    if (k >= mTexts.size() || !parseNumberList(mTexts[k], v)) {
        if (mFailed < 0) {
            mFailed = static_cast<int>(k);
        }
        v.clear();
    }
    return v;
}

namespace {
template <typename T>
T whole(double v) {
    // Truncates toward zero through long long, then converts: 3.9 gives 3, -1.5 gives -1, and 300
    // as a byte wraps to 44.
    return static_cast<T>(static_cast<long long>(v));
}
} // namespace

int OpArgs::i(std::size_t k) {
    return whole<int>(number(k));
}
float OpArgs::f(std::size_t k) {
    return static_cast<float>(number(k));
}
std::uint32_t OpArgs::u32(std::size_t k) {
    return whole<std::uint32_t>(number(k));
}

std::span<const std::uint8_t> OpArgs::u8s(std::size_t k) {
    // An argument marked by markText yields its raw bytes; otherwise the text is a comma list of
    // byte values.
    if (k < mText.size() && mText[k]) {
        return text(k);
    }
    std::vector<std::uint8_t> out;
    for (double v : list(k)) {
        out.push_back(whole<std::uint8_t>(v));
    }
    // push_back on a deque leaves earlier elements in place, so spans returned by earlier getters
    // stay valid.
    return keep(std::move(out), mBytes);
}
std::span<const std::uint8_t> OpArgs::text(std::size_t k) {
    std::vector<std::uint8_t> out;
    if (k < mTexts.size()) {
        out.assign(mTexts[k].begin(), mTexts[k].end());
    }
    return keep(std::move(out), mBytes);
}
std::span<const std::uint16_t> OpArgs::u16s(std::size_t k) {
    std::vector<std::uint16_t> out;
    for (double v : list(k)) {
        out.push_back(whole<std::uint16_t>(v));
    }
    return keep(std::move(out), mU16);
}
std::span<const std::uint32_t> OpArgs::u32s(std::size_t k) {
    std::vector<std::uint32_t> out;
    for (double v : list(k)) {
        out.push_back(whole<std::uint32_t>(v));
    }
    return keep(std::move(out), mU32);
}
std::span<const int> OpArgs::ints(std::size_t k) {
    std::vector<int> out;
    for (double v : list(k)) {
        out.push_back(whole<int>(v));
    }
    return keep(std::move(out), mInts);
}
std::span<const float> OpArgs::floats(std::size_t k) {
    std::vector<float> out;
    for (double v : list(k)) {
        out.push_back(static_cast<float>(v));
    }
    return keep(std::move(out), mFloats);
}
// Pairs as a flat list: from,to,from,to...
std::span<const device::ChannelPair> OpArgs::pairs(std::size_t k) {
    const std::vector<double> v = list(k);
    std::vector<device::ChannelPair> out;
    // An odd trailing value has no partner and is dropped: "1,2,3" gives the single pair 1 to 2.
    for (std::size_t j = 0; j + 1 < v.size(); j += 2) {
        out.push_back({whole<int>(v[j]), whole<int>(v[j + 1])});
    }
    return keep(std::move(out), mPairs);
}
// Compressor channels as a flat list: threshold,attack,release per channel.
std::span<const device::Compressor2Setting> OpArgs::compressors(std::size_t k) {
    const std::vector<double> v = list(k);
    std::vector<device::Compressor2Setting> out;
    // Values are taken three at a time: threshold as float, attack as int, release as unsigned.
    // One or two values left over at the end are dropped.
    for (std::size_t j = 0; j + 2 < v.size(); j += 3) {
        out.push_back({static_cast<float>(v[j]), whole<int>(v[j + 1]), whole<unsigned>(v[j + 2])});
    }
    return keep(std::move(out), mCompressors);
}

} // namespace nevrix::cli
