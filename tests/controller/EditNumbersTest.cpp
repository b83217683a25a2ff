// What typed texts read as: numbers with their units, typed frequencies, and the texts that are
// not numbers at all and must be refused rather than read as 0.

#include "controller/EditNumbers.h"

#include <gtest/gtest.h>

#include <optional>

namespace nevrix {
namespace {

TEST(EditNumbers, TypedNumbers) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"12", 12.0},
        {" -6.5dB ", -6.5},
        {"-6.5 db", -6.5}, // units in any case, spaced or not
        {"+3", 3.0},
        {".5", 0.5},
        {"2.", 2.0},
        {"1e3", 1000.0},
        {"2.500 ms", 2.5},
        {"1e300", kEditNumberLimit}, // huge numbers are bounded, never converted out of range
        {"1e400", kEditNumberLimit},
        {"-1e400", -kEditNumberLimit},
        {"1e-400", 0.0},
        {"123456789012345678901234567890", kEditNumberLimit},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"nan", std::nullopt},
        {"-nan", std::nullopt},
        {"inf", std::nullopt},
        {"-Infinity", std::nullopt},
        {"0x10", std::nullopt},
        {"12abc", std::nullopt},
        {"5e", std::nullopt},
        {"1,5", std::nullopt},
        {"12 ms dB", std::nullopt},
        {"12 cm", std::nullopt}, // a unit the edit does not show
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseEditNumber(c.text, {"dB", "ms"}), c.value) << '"' << c.text << '"';
    }
    // Without units only the bare number is one.
    EXPECT_EQ(parseEditNumber("4", {}), 4.0);
    EXPECT_EQ(parseEditNumber("4dB", {}), std::nullopt);
}

TEST(EditNumbers, TypedFrequencies) {
    struct Case {
        const char* text;
        std::optional<int> hz;
    };
    const Case cases[] = {
        {"1k2", 1200},          {"2k", 2000},
        {"1K5", 1500},          {"1.5k", 1500}, // a decimal before the k counts
        {"0.5k", 500},          {"12k6", 12600},
        {"120Hz", 120},         {"120 hz", 120},
        {"1kHz", 1000},         {"1k2Hz", 1200},
        {"950", 950},           {"950.7", 950}, // whole hertz
        {"25000", 25000},                       // out of the limits, but a frequency: the edit decides
        {"-50", -50},           {"1e300k", static_cast<int>(kEditNumberLimit)},
        {"abc", std::nullopt},  {"", std::nullopt},
        {"Hz", std::nullopt},   {"k3", std::nullopt},
        {"1k23", std::nullopt}, {"1kx", std::nullopt},
        {"1k2k", std::nullopt}, {"nan", std::nullopt},
        {"infk", std::nullopt}, {"20 dB", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseFreqText(c.text), c.hz) << '"' << c.text << '"';
    }
}

TEST(EditNumbers, MemoryWords) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> word;
    };
    const Case cases[] = {
        {"0x1F", 31u},
        {"0X1f", 31u},
        {"31", 31u},
        {"017", 17u}, // a leading 0 is decimal, not octal
        {"0", 0u},
        {" 0x00401000 ", 0x00401000u},
        {"4294967295", 0xFFFFFFFFu},
        {"0xFFFFFFFF", 0xFFFFFFFFu},
        {"4294967296", std::nullopt},
        {"0x100000000", std::nullopt}, // beyond 32 bits
        {"12g4", std::nullopt},
        {"0x", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {"0x-1", std::nullopt},
        {"1 2", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseMemWord(c.text), c.word) << '"' << c.text << '"';
    }
}

} // namespace
} // namespace nevrix
