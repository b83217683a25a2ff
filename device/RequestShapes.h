#pragma once

// The few payload shapes that every request operation is built from, and the arithmetic that turns
// real numbers into bytes. Each operation in DspRequests*.cpp is one line over these.
//
//   shape          payload                                            used by
//   plain          fixed bytes in order (u8, i8, u16be, u32le)         single-value setters, most gets
//   range          header bytes naming a first and last number, then  channel-range setters, input
//                  one fixed-size entry per number of the range        EQ, input mix trims
//   counted list   header bytes with a count, then count entries       link pairs, EQ reset, bridges,
//                                                                     remap
//   block          bytes passed through, length-prefixed or not       CS auto settings, scene names,
//                                                                     scene profile blocks, password
//
// A range or list longer than its payload is cut to the entries that fit and its header says so;
// one with fewer values than it names is refused (nothing sent) rather than padded with guesses.

#include "device/Requests.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace nevrix::device {

// Truncation towards zero of value x scale, where a product that lies within float rounding of the
// next whole unit counts as that unit: 0.502 is stored as 0.50199997 and must still give 502
// thousandths, while 0.0005 ms (0.5 thousandths) still gives 0.
// Beyond +-2^62 the result saturates and a NaN gives 0, so that no value makes the conversion
// undefined; callers keep values within their fields with fieldRange first.
inline long long scaledTrunc(float x, double scale = 1.0) {
    constexpr double kLimit = 4611686018427387904.0; // 2^62
    const double v = static_cast<double>(x) * scale;
    if (std::isnan(v)) {
        return 0;
    }
    if (std::fabs(v) >= kLimit) {
        return v < 0 ? -static_cast<long long>(kLimit) : static_cast<long long>(kLimit);
    }
    const double nearest = std::round(v);
    // A float carries 24 bits; a few of its units in the last place are rounding, not value.
    const double slack = std::max(std::fabs(v), 1.0) * 4.0e-7;
    if (std::fabs(v - nearest) <= slack) {
        return static_cast<long long>(nearest);
    }
    return static_cast<long long>(std::trunc(v));
}

// x kept within the range its bytes can carry (lo..hi), so that a value beyond it goes out as the
// field's nearest end instead of wrapping into another setting. A NaN stays NaN for
// PayloadWriter::requireNumber to refuse.
inline float fieldRange(float x, float lo, float hi) {
    return std::isnan(x) ? x : std::clamp(x, lo, hi);
}

// Largest values of the usual real-number fields: whole units in one unsigned or signed byte,
// followed by tenths or thousandths.
inline constexpr float kByteTenthsMax = 255.9F;
inline constexpr float kByteMilliMax = 255.999F;
inline constexpr float kSignedTenthsMin = -128.9F;
inline constexpr float kSignedTenthsMax = 127.9F;

// The tenths digit of x: trunc(x x 10) mod 10 as a signed remainder (-9 to 9), always from the
// whole value.
inline int tenthsDigit(float x) {
    return static_cast<int>(scaledTrunc(x, 10.0) % 10);
}

// The thousandths of x below the whole units (0 to 999 for x >= 0), sent as 16 bits.
inline int milliPart(float x) {
    return static_cast<int>(scaledTrunc(x, 1000.0) % 1000);
}

// EQ gain as the device takes it: g = gain + 18 dB, whole decibels in the low 5 bits of the first
// byte under the band type (3 bits, a type beyond 0..7 goes out as the nearer end), tenths in the
// second. g is kept within 0 .. 31.9 so that a gain beyond the top can never carry into the type
// bits.
struct EqGainBytes {
    std::uint8_t typeAndWhole;
    std::uint8_t tenths;
};
inline EqGainBytes eqGainBytes(float gainDb, int type) {
    constexpr float kMaxG = 31.9F;
    const float g = std::clamp(gainDb + 18.0F, 0.0F, kMaxG);
    const auto whole = static_cast<unsigned>(scaledTrunc(g)) & 0x1FU;
    const auto typeBits = static_cast<unsigned>(std::clamp(type, 0, 7));
    return {static_cast<std::uint8_t>((typeBits << 5) | whole), static_cast<std::uint8_t>(tenthsDigit(g))};
}

// How many entries of a range first..last go out: none when last is below first, never more than
// the values given (fewer marks the payload failed) and never more than fit (the rest is cut).
struct RangeCount {
    int count = 0;
    bool enough = true; // false: the caller gave fewer values than the range names
};
inline RangeCount rangeCount(int first, int last, std::size_t values, int maxEntries) {
    if (last < first) {
        return {0, true};
    }
    const int wanted = std::min(last - first + 1, maxEntries);
    if (static_cast<std::size_t>(wanted) > values) {
        return {0, false};
    }
    return {wanted, true};
}

// A counted list: count entries, cut to what was given and what fits.
inline int listCount(int count, std::size_t values, int maxEntries) {
    return std::clamp(count, 0, static_cast<int>(std::min<std::size_t>(values, maxEntries)));
}

// Builds "header, then one entry per number of first..last" where the last number in the header
// becomes first + count - 1 once the range was cut. before/after are the header bytes around the
// first and last numbers. Fewer values than named fail the payload.
template <typename T, typename Entry>
PayloadWriter rangePayload(std::initializer_list<int> before, int first, int last,
                           std::initializer_list<int> after, std::span<const T> values, int maxEntries,
                           Entry entry) {
    PayloadWriter w;
    const RangeCount n = rangeCount(first, last, values.size(), maxEntries);
    if (!n.enough) {
        return w.fail();
    }
    for (int b : before) {
        w.u8(b);
    }
    w.u8(first);
    w.u8(n.count > 0 ? first + n.count - 1 : last);
    for (int b : after) {
        w.u8(b);
    }
    for (int i = 0; i < n.count; ++i) {
        entry(w, values[static_cast<std::size_t>(i)]);
    }
    return w;
}

// Longest range of each entry size that one request or reply carries, as the device's buffers
// allow. A get asks for no more than its set could carry: the device answers a range with one reply
// of every entry, and a longer one only as far as its buffer reaches.
inline constexpr int kMaxByteEntries = 36;      // one byte per channel: mute, phase, solo, role, ...
inline constexpr int kMaxDelayEntries = 16;     // whole ms, thousandths (16 bits)
inline constexpr int kMaxTrimEntries = 18;      // whole dB, hundredths
inline constexpr int kMaxDistEntries = 18;      // hundredths (16 bits)
inline constexpr int kMaxMaskEntries = 9;       // routing masks of up to 4 bytes
inline constexpr int kMaxCompressorEntries = 8; // second compressor form, 6 bytes
inline constexpr int kMaxInputMixTrimEntries = 35;
inline constexpr int kMaxEqBandEntries = 7; // EQ bands of one channel, 7 bytes with a three-decimal Q
inline constexpr int kMaxFilterEntries = 6; // both crossover sides, 8 bytes

// Every reply of a range that long fits one report: header bytes before the entries, then the entries.
static_assert(4 + kMaxByteEntries * 1 <= static_cast<int>(kMaxRequestPayload));
static_assert(4 + kMaxDelayEntries * 3 <= static_cast<int>(kMaxRequestPayload));
static_assert(4 + kMaxTrimEntries * 2 <= static_cast<int>(kMaxRequestPayload));
static_assert(4 + kMaxDistEntries * 2 <= static_cast<int>(kMaxRequestPayload));
static_assert(4 + kMaxMaskEntries * 4 <= static_cast<int>(kMaxRequestPayload));
static_assert(4 + kMaxCompressorEntries * 6 <= static_cast<int>(kMaxRequestPayload));
static_assert(5 + kMaxInputMixTrimEntries * 1 <= static_cast<int>(kMaxRequestPayload));
static_assert(5 + kMaxEqBandEntries * 7 <= static_cast<int>(kMaxRequestPayload));
static_assert(4 + kMaxFilterEntries * 8 <= static_cast<int>(kMaxRequestPayload));

// One piece first..last of a longer range, both inclusive.
struct EntryRange {
    int first = 0;
    int last = 0;
    bool operator==(const EntryRange&) const = default;
};

// first..last as consecutive pieces of at most maxEntries entries each, in order: the requests that
// carry the whole range when one request may carry maxEntries. None when last is below first.
inline std::vector<EntryRange> splitRange(int first, int last, int maxEntries) {
    std::vector<EntryRange> out;
    const int step = std::max(maxEntries, 1);
    for (int at = first; at <= last; at += step) {
        out.push_back({at, std::min(last, at + step - 1)});
        if (at > last - step) {
            break; // the next step would pass last (and could overflow near INT_MAX)
        }
    }
    return out;
}

// Bytes of a routing mask: 1 to 4, by the number of input channels, most significant first.
inline int maskWidth(int inputChannels) {
    return std::clamp((inputChannels + 7) / 8, 1, 4);
}

} // namespace nevrix::device
