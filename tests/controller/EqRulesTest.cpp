// The editing rules that need no window: typed frequencies, arrow steps and default bands.

#include "controller/EqRules.h"
#include "app/ModelCfg.h"

#include <gtest/gtest.h>

namespace nevrix {
namespace {

TEST(EqRules, TypedFrequencies) {
    struct Case {
        const char* text;
        int hz;
    };
    const Case cases[] = {
        {"1k2", 1200},  {"2k", 2000}, {"1K5", 1500},    {"1.5k", 1500}, {"0.5k", 500}, {"12k6", 12600},
        {"120Hz", 120}, {"950", 950}, {"25000", 25000}, {"abc", 0},     {"", 0},       {"k3", 300},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseFreqText(c.text), c.hz) << c.text;
    }
}

TEST(EqRules, FrequencyArrows) {
    struct Case {
        int f;
        bool up;
        bool small;
        int expect;
    };
    const Case cases[] = {
        {20000, true, false, 20000},                        // at the top the arrow does nothing
        {20, false, false, 20},                             // nor at the bottom
        {20, true, false, 21},       {21, true, false, 22}, // one step would round back to 21: two steps
        {1000, true, false, 1026},                          // 200 steps over three decades
        {1000, false, false, 957},   {19900, true, false, 20000}, // never past the top
        {1000, true, true, 1001},                                 // 1 Hz steps
        {20, false, true, 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stepFreq(c.f, c.up, 20, c.small), c.expect) << c.f << (c.up ? " up" : " down");
    }
}

TEST(EqRules, QArrowsStopWithinHalfAStepOfTheLimits) {
    EXPECT_FLOAT_EQ(stepQ(1.0f, true, 0.1f, 0.4f, 28.0f), 1.1f);
    EXPECT_FLOAT_EQ(stepQ(27.96f, true, 0.1f, 0.4f, 28.0f), 27.96f);
    EXPECT_FLOAT_EQ(stepQ(27.9f, true, 0.1f, 0.4f, 28.0f), 28.0f);
    EXPECT_FLOAT_EQ(stepQ(0.44f, false, 0.1f, 0.4f, 28.0f), 0.44f);
    EXPECT_FLOAT_EQ(stepQ(0.46f, false, 0.1f, 0.4f, 28.0f), 0.4f);
}

TEST(EqRules, DefaultBandsFollowTheBandCount) {
    EXPECT_EQ(defaultBandFreq(11, 10), 20000);
    EXPECT_EQ(defaultBandFreq(11, 4), 315);
    EXPECT_EQ(defaultBandFreq(21, 1), 28);
    EXPECT_EQ(defaultBandFreq(31, 17), 1000);
    const EqBand b = defaultBand(31, 0);
    EXPECT_EQ(b.freq, 20);
    EXPECT_FLOAT_EQ(b.eqFactor, 5.8f);
    EXPECT_TRUE(b.enable);
}

TEST(EqRules, BandLimits) {
    const auto& cfg = currentModel();
    EqBand b;
    b.eqGain = 20.0f;
    b.eqFactor = 100.0f;
    b.freq = 5;
    b.type = 7;
    const EqBand c = clampedBand(b);
    EXPECT_FLOAT_EQ(c.eqGain, 12.0f);
    EXPECT_FLOAT_EQ(c.eqFactor, cfg.mEQ_FACTOR_MAX);
    EXPECT_EQ(c.freq, cfg.mEQ_FREQ_MIN);
    EXPECT_EQ(c.type, 0);
}

} // namespace
} // namespace nevrix
