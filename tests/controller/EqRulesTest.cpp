// The editing rules that need no window: arrow steps and default bands.

#include "controller/EqRules.h"
#include "app/ModelCfg.h"
#include "tests/model/ModelScope.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace nevrix {
namespace {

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

// A channel's monitor copies are the outputs right after the regular ones that the monitor map of
// the active source names, and only in the monitor slots the model has.
TEST(EqRules, MonitorMirrorsFollowTheMonitorMapOfTheActiveSource) {
    ModelCfg cfg = test::builtInRecord();
    cfg.mFIRST_IN_CH_RUN_ON_DSP2 = 4;
    cfg.mOUT_CHANNEL_MONITOR_NUMBER = 1;
    test::ModelScope scope(cfg);
    const int n = cfg.mOUT_CHANNEL_NUMBER;
    struct Case {
        int source;
        int slot;
        int mapped;
        std::vector<int> expect;
    };
    const Case cases[] = {
        {4, 0, n, {n}},    {4, 0, n + 1, {n + 1}}, // the two outputs after the regular ones
        {4, 0, n + 2, {}}, {4, 0, 5, {}},          // anything else is no monitor output
        {4, 1, n, {}},                             // a slot the model does not have
        {-1, 0, n, {}},    {kSourceCount, 0, n, {}},
    };
    for (const auto& c : cases) {
        Profile p;
        p.source = c.source;
        for (auto& perSource : p.monitorChIdx) {
            for (auto& row : perSource) {
                std::fill(std::begin(row), std::end(row), -1);
            }
        }
        const int src = std::clamp(c.source, 0, kSourceCount - 1);
        p.monitorChIdx[src][c.slot][3] = c.mapped;
        const ChannelList got = eqMonitorMirrors(p, 3);
        EXPECT_EQ(std::vector<int>(got.begin(), got.end()), c.expect)
            << "source " << c.source << " slot " << c.slot << " mapped " << c.mapped;
        EXPECT_EQ(eqMonitorMirrors(p, 2).count, 0);
    }
    cfg.mFIRST_IN_CH_RUN_ON_DSP2 = 0; // no second DSP: no monitor copies at all
    test::ModelScope none(cfg);
    Profile p;
    p.monitorChIdx[0][0][3] = n;
    EXPECT_EQ(eqMonitorMirrors(p, 3).count, 0);
}

} // namespace
} // namespace nevrix
