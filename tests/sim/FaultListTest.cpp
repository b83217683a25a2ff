// The fault list of --sim-fault, as both programs take it.

#include "sim/FaultList.h"

#include <gtest/gtest.h>

namespace nevrix::sim {
namespace {

// Each item reads as KIND=COUNT, optionally @AFTER. With no @ the start is 0. Rules come back in
// the order written, as {kind, count, after}.
TEST(FaultList, ReadsEveryKindWithItsCountAndStart) {
    struct Case {
        const char* text;
        std::vector<FaultRule> rules;
    };
    const Case cases[] = {
        {"drop=1", {{FaultKind::Drop, 1, 0}}},
        {"drop=1@17,unplug=1@100", {{FaultKind::Drop, 1, 17}, {FaultKind::Unplug, 1, 100}}},
        {"late=2@0", {{FaultKind::Late, 2, 0}}},
        {"corrupt=3,split=1@5,merge=4@6",
         {{FaultKind::Corrupt, 3, 0}, {FaultKind::Split, 1, 5}, {FaultKind::Merge, 4, 6}}},
        {"read-error=2@9,silent=1000000@1000000",
         {{FaultKind::ReadError, 2, 9}, {FaultKind::Silent, 1000000, 1000000}}},
        {"drop=1,drop=1@3", {{FaultKind::Drop, 1, 0}, {FaultKind::Drop, 1, 3}}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto rules = parseFaultList(c.text, error);
        ASSERT_TRUE(rules.has_value()) << c.text << ": " << error;
        EXPECT_EQ(*rules, c.rules) << c.text;
    }
    // Every kind the list names is one the parser takes.
    for (FaultKind kind : allFaultKinds()) {
        std::string error;
        const auto rules = parseFaultList(std::string(faultKindName(kind)) + "=1", error);
        ASSERT_TRUE(rules.has_value()) << faultKindName(kind) << ": " << error;
        EXPECT_EQ(rules->front().kind, kind);
    }
}

TEST(FaultList, RefusesWhatItCannotReadAndSaysWhich) {
    struct Case {
        const char* text;
        const char* named; // what the reason must quote or say
    };
    // A count must be plain decimal digits from 1 to 1000000: no sign, space, fraction, suffix, or
    // overflow. AFTER takes no hex either. Kind names are case-sensitive and keep their hyphen.
    // Only "," separates items, so an empty item is quoted as '', and ";" ends up inside the
    // count. Unplug allows a count of 1 only.
    const Case cases[] = {
        {"", "empty"},
        {"drop", "'drop' is not KIND=COUNT[@AFTER]"},
        {"drop=", "'drop='"},
        {"drop=0", "count"},
        {"drop=-1", "count"},
        {"drop=+1", "count"},
        {"drop= 1", "count"},
        {"drop=1x", "count"},
        {"drop=1.5", "count"},
        {"drop=99999999999999999999", "count"},
        {"drop=1000001", "count"},
        {"drop=1@", "AFTER"},
        {"drop=1@-2", "AFTER"},
        {"drop=1@2@3", "AFTER"},
        {"drop=1@0x10", "AFTER"},
        {"Drop=1", "unknown fault kind"},
        {"readerror=1", "unknown fault kind"},
        {"drop=1,", "'' is not"},
        {",drop=1", "'' is not"},
        {"drop=1,,late=1", "'' is not"},
        {"drop=1;late=1", "count"},
        {"unplug=2", "unplugged once"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseFaultList(c.text, error).has_value()) << c.text;
        EXPECT_NE(error.find(c.named), std::string::npos) << c.text << ": " << error;
    }
}

// The delay takes plain decimal digits only, from 0 to 60000 milliseconds.
TEST(FaultList, DelayIsWholeMillisecondsWithinAMinute) {
    const std::pair<const char*, int> good[] = {{"0", 0}, {"1", 1}, {"60000", 60000}};
    for (const auto& [text, ms] : good) {
        int got = -1;
        std::string error;
        EXPECT_TRUE(parseSimDelay(text, got, error)) << text;
        EXPECT_EQ(got, ms) << text;
    }
    for (const char* bad : {"", "-1", "60001", "1.5", "5ms", " 5"}) {
        int got = -1;
        std::string error;
        EXPECT_FALSE(parseSimDelay(bad, got, error)) << bad;
        // When the text is refused, the output stays untouched at -1 and the error gets a reason.
        EXPECT_EQ(got, -1) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

} // namespace
} // namespace nevrix::sim
