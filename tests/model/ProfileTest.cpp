/*
 * Checks the Profile model against the built-in model record and against altered copies of it.
 * Each altered test copies builtInRecord(), changes one field and holds a ModelScope over it.
 * Profiles and free queries made or called while that scope lives follow the altered record. The
 * tests cover construction defaults, what resetToDefaults keeps, output channel modes, clamping in
 * the crossover setters, copies between channels and mix columns, the monitor-channel map, and the
 * default tables of other models.
 */
#include "model/Profile.h"

#include "model/ProfileDefaults.h"

#include "ModelScope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace nevrix {
namespace {

using test::builtInRecord;
using test::ModelScope;

// The 31 third-octave centre frequencies from 20 Hz to 20 kHz, which are the expected default
// frequencies of a 31-band channel.
constexpr int kThirdOctaves[] = {20,   25,   31,   40,   50,   63,    80,    100,   125,  160,  200,
                                 250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                                 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

TEST(Profile, BuiltInDefaults) {
    auto p = std::make_unique<Profile>();
    const std::vector<int> types(p->outputs, p->outputs + 12);
    EXPECT_EQ(types, (std::vector<int>{1, 7, 2, 8, 3, 9, 13, 16, 14, 17, 22, 23}));
    // The backup of the output types must match the live list after construction.
    EXPECT_EQ(std::vector<int>(p->outputs_bk, p->outputs_bk + 12), types);
    EXPECT_EQ(p->outChannelCount, 12);
    EXPECT_EQ(p->mainVolume, -5);
    EXPECT_EQ(p->model, -1);
    EXPECT_EQ(p->soloChannel, -1);
    EXPECT_EQ(p->linkOutputs[31], -1);

    // Channel 0 is type 1 and gets only a high-pass at 3500 Hz. Channel 10 is type 22 and gets
    // only a low-pass at 80 Hz, so its bpType is 2 rather than 1.
    const Crossover& front = p->channels[0].crossover;
    EXPECT_EQ(front.bpType, 1);
    EXPECT_EQ(front.hp.fs, 3500);
    EXPECT_EQ(front.hp.slope, 2);
    EXPECT_EQ(front.hp.type, 2);
    EXPECT_FALSE(front.hp.bypass);
    EXPECT_TRUE(front.lp.bypass);

    const Crossover& sub = p->channels[10].crossover;
    EXPECT_EQ(sub.bpType, 2);
    EXPECT_TRUE(sub.hp.bypass);
    EXPECT_EQ(sub.lp.fs, 80);
    EXPECT_EQ(sub.lp.slope, 4);

    // ASSERT rather than EXPECT inside the band loop, so one bad default stops at the first of the
    // 12 × 31 = 372 checks instead of reporting them all.
    for (int c = 0; c < 12; ++c) {
        EXPECT_EQ(p->channels[c].eqSize, 31);
        EXPECT_TRUE(p->channels[c].bypass);
        EXPECT_FALSE(p->channels[c].phase);
        for (int b = 0; b < 31; ++b) {
            ASSERT_EQ(p->eqArray[c][b].freq, kThirdOctaves[b]) << c << "/" << b;
            ASSERT_FLOAT_EQ(p->eqArray[c][b].eqFactor, 5.8f);
            ASSERT_TRUE(p->eqArray[c][b].enable);
        }
    }
    // Source 5 (high level): woofer channels from 4 on mix at 75 %.
    EXPECT_EQ(p->inputs[5][0], 1);
    // On source 5, channel 0 hears only mix row 0 at full level, and row 1 is silent there.
    EXPECT_EQ(p->inputMixVolume[5][0][0], 100);
    EXPECT_EQ(p->inputMixVolume[5][1][0], 0);
    for (int c : {4, 5}) {
        EXPECT_EQ(p->inputMixVolume[5][0][c], 75);
        EXPECT_EQ(p->inputMixVolume[5][1][c], 75);
        EXPECT_EQ(p->inputMixVolume[5][2][c], 0);
    }
    EXPECT_EQ(p->inputs[5][2], 4);
    EXPECT_EQ(p->inputs[9][11], 12);
    EXPECT_EQ(p->csmViceSource[3][7], kNoViceSource);
    EXPECT_EQ(p->compAttack[11], 1000);
    EXPECT_FLOAT_EQ(p->compSoftKnee[0], 24.0f);
    // Slots past the model's channels keep their creation state.
    EXPECT_TRUE(p->channels[20].phase);
    EXPECT_EQ(p->eqArray[20][0].freq, 12500);
}

// The mic volume returns to its default of 60, while the bass gain set to 5 survives the reset.
TEST(Profile, ResetRestoresDefaultsButKeepsBassAndTreble) {
    auto p = std::make_unique<Profile>();
    const auto fresh = std::make_unique<Profile>();
    p->model = 96;
    p->ktvBassGain = 5;
    p->ktvMicVol = 3;
    p->channels[2].gain = -12.0f;
    p->eqArray[2][4].eqGain = 6.0f;
    p->inputMixVolume[0][0][0] = 13;
    p->resetToDefaults();
    EXPECT_EQ(p->model, -1);
    EXPECT_EQ(p->ktvBassGain, 5);
    EXPECT_EQ(p->ktvMicVol, 60);
    EXPECT_EQ(p->channels[2].gain, 0.0f);
    EXPECT_EQ(p->eqArray[2][4].eqGain, 0.0f);
    EXPECT_EQ(p->inputMixVolume[0][0][0], 100);
}

// A count of 14 has no type table, so the reset leaves the first twelve outputs typeless, with
// both filters bypassed.
TEST(Profile, CountWithoutTypeTableGivesEmptyOutputsAndNoCrossovers) {
    auto p = std::make_unique<Profile>();
    p->outChannelCount = 14;
    p->resetToDefaults();
    for (int c = 0; c < 12; ++c) {
        EXPECT_EQ(p->outputs[c], 0);
        EXPECT_EQ(p->channels[c].crossover.bpType, 0);
        EXPECT_TRUE(p->channels[c].crossover.hp.bypass && p->channels[c].crossover.lp.bypass);
    }
}

// On a six-channel model, mode false gives eight outputs ending in two empty slots, and mode true
// gives six outputs whose last two types are 22 and 23.
TEST(Profile, SetOutChannelModeOnSixChannelModel) {
    ModelCfg cfg = builtInRecord();
    cfg.mOUT_CHANNEL_NUMBER = 6;
    ModelScope scope(cfg);
    auto p = std::make_unique<Profile>();
    p->setOutChannelMode(false);
    EXPECT_EQ(p->outChannelCount, 8);
    EXPECT_EQ(std::vector<int>(p->outputs, p->outputs + 8), (std::vector<int>{6, 12, 15, 18, 19, 20, 0, 0}));
    p->setOutChannelMode(true);
    EXPECT_EQ(p->outChannelCount, 6);
    EXPECT_EQ(std::vector<int>(p->outputs, p->outputs + 6), (std::vector<int>{6, 12, 15, 18, 22, 23}));

    // Eight channels on a twelve-channel model: the channels past the table stay empty.
    ModelScope twelve(builtInRecord());
    auto q = std::make_unique<Profile>();
    q->setOutChannelMode(false);
    // Slots 6 and 7 take types 22 and 23, and slots 8 to 11 get no type.
    EXPECT_EQ(std::vector<int>(q->outputs + 6, q->outputs + 12), (std::vector<int>{22, 23, 0, 0, 0, 0}));
}

// Each row gives inputs, then the values the setters must leave. In the second row, 25000 Hz
// becomes 20000, type 5 becomes 1, and slope −3 becomes 0, which also sets bypass.
TEST(Profile, CrossoverSettersKeepValuesValid) {
    struct Case {
        int fs, type, slope;
        int wantFs, wantType, wantSlope;
    };
    const Case cases[] = {
        {10, 0, 2, 20, 0, 2},        // code 0 is a valid Q-1 section
        {25000, 5, -3, 20000, 1, 0}, // above the audio band: the nearest corner, not the lowest
        {1000, -1, 9, 1000, 1, 8},
        {20, 4, 0, 20, 4, 0},
    };
    for (const Case& c : cases) {
        PassFilter f;
        f.setFs(c.fs);
        f.setType(c.type);
        f.setSlope(c.slope);
        EXPECT_EQ(f.fs, c.wantFs) << c.fs;
        EXPECT_EQ(f.type, c.wantType) << c.type;
        EXPECT_EQ(f.slope, c.wantSlope) << c.slope;
        // Bypass follows the slope: it is on exactly when the clamped slope is 0.
        EXPECT_EQ(f.bypass, c.wantSlope == 0);
    }
}

// Copies channel 0 onto a channel limited to 11 bands, on a model with mLINK_CH_DELAY_WITH_DELTA
// off.
TEST(Profile, CopyOutConfigOntoFewerBands) {
    ModelCfg cfg = builtInRecord();
    cfg.mOUT_CH_EQ_BANDS[1] = 11;
    cfg.mLINK_CH_DELAY_WITH_DELTA = false;
    ModelScope scope(cfg);
    auto p = std::make_unique<Profile>();
    ASSERT_EQ(p->channels[1].eqSize, 11);
    for (int b = 0; b < 31; ++b) {
        p->eqArray[0][b] = EqBand{-3.0f, 2.0f, 1000 + b, false, 1};
    }
    // These source filter values are out of range, so the copy lands clamped: hp 10 Hz becomes 20
    // Hz, lp 30000 Hz becomes 20000 Hz, and lp type 7 becomes 1.
    p->channels[0].crossover.hp = PassFilter{10, 0, 3, false};
    p->channels[0].crossover.lp = PassFilter{30000, 7, 2, false};
    p->channels[0].crossover.bpType = 3;
    p->channels[0].bypass = false;
    p->channels[0].delay = 2.5f;
    p->channels[0].gain = -7.0f;
    p->copyOutConfig(0, 1, true);

    const ChannelConfig& b = p->channels[1];
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(p->eqArray[1][i].freq, 1000 + i);
        EXPECT_FALSE(p->eqArray[1][i].enable);
        EXPECT_EQ(p->eqArray[1][i].type, 0) << "the band type is not copied";
    }
    EXPECT_EQ(p->eqArray[1][11].freq, 20000) << "bands past the target's count stay";
    EXPECT_EQ(b.crossover.hp.fs, 20);
    EXPECT_EQ(b.crossover.hp.type, 0);
    EXPECT_EQ(b.crossover.lp.fs, 20000);
    EXPECT_EQ(b.crossover.lp.type, 1);
    EXPECT_EQ(b.crossover.bpType, 1) << "bpType is not copied";
    EXPECT_FALSE(b.bypass);
    EXPECT_EQ(b.delay, 2.5f);
    EXPECT_EQ(b.gain, 0.0f) << "levels keep their difference on this model";

    // The call passes only if it returns without writing past the channel array.
    p->copyOutConfig(0, kChannelSlots, true); // out of range: nothing happens
}

TEST(Profile, MixColumnOperations) {
    auto p = std::make_unique<Profile>();
    // Copies mix column 4 into column 0, so the 75 % of row 1 now reaches channel 0 where it was 0
    // before.
    p->copyMixConfig(4, 0);
    EXPECT_EQ(p->inputs[5][0], p->inputs[5][4]);
    EXPECT_EQ(p->inputMixVolume[5][1][0], 75);
    // Clearing a column zeroes its input selection and mix level for every source.
    p->clearMixConfig(0);
    for (int s = 0; s < kSourceCount; ++s) {
        EXPECT_EQ(p->inputs[s][0], 0);
        EXPECT_EQ(p->inputMixVolume[s][0][0], 0);
    }
    // Out-of-range columns in both calls must be ignored.
    p->clearMixConfig(-1);
    p->copyMixConfig(0, kInputSlots);
}

TEST(Profile, MonitorMap) {
    {
        auto p = std::make_unique<Profile>();
        // On the built-in record, neither map call changes monitorChIdx; the copy taken beforehand
        // proves it byte for byte.
        const auto before = std::make_unique<Profile>(*p);
        p->mix2monitorChIdx(5, 6, 3);
        p->mix2monitorChIdxs();
        EXPECT_EQ(std::memcmp(p->monitorChIdx, before->monitorChIdx, sizeof p->monitorChIdx), 0);
    }
    ModelCfg cfg = builtInRecord();
    cfg.mFIRST_IN_CH_RUN_ON_DSP2 = 6;
    ModelScope scope(cfg);
    auto p = std::make_unique<Profile>();
    // With DSP2 starting at input 6, only inputs 6 and 7 have monitor channels, 12 and 13; inputs
    // on either side get −1.
    EXPECT_EQ(monitorChannelOfInput(6), 12);
    EXPECT_EQ(monitorChannelOfInput(7), 13);
    EXPECT_EQ(monitorChannelOfInput(8), -1);
    EXPECT_EQ(monitorChannelOfInput(5), -1);

    // The middle index is the input minus 6, so input 7 writes slot [5][1][3] = 13 and leaves its
    // neighbour at −1.
    p->mix2monitorChIdx(5, 7, 3);
    EXPECT_EQ(p->monitorChIdx[5][1][3], 13);
    EXPECT_EQ(p->monitorChIdx[5][1][2], -1);
    // Indices outside the arrays are refused rather than written.
    p->mix2monitorChIdx(kSourceCount, 6, 3);
    p->mix2monitorChIdx(5, 6, kChannelSlots);
    p->mix2monitorChIdx(5, 8, 3);
    EXPECT_EQ(p->monitorChIdx[5][0][3], -1);

    // inputs holds a bit per input: 1 << 6 selects input 6 and 1 << 7 selects input 7.
    p->inputs[4][2] = 1 << 6;
    p->inputs[4][7] = 1 << 6;
    p->inputs[4][9] = 1 << 7;
    // The bulk rebuild also clears the single entry written at [5][1][3] earlier.
    p->mix2monitorChIdxs();
    EXPECT_EQ(p->monitorChIdx[4][0][2], 12);
    EXPECT_EQ(p->monitorChIdx[4][0][7], -1) << "only the first channel with the input";
    EXPECT_EQ(p->monitorChIdx[4][1][9], 13);
    EXPECT_EQ(p->monitorChIdx[5][1][3], -1);
}

TEST(Profile, Queries) {
    // Types are mirrored in pairs, such as 1 with 7 and 22 with 23. Unpaired types and values
    // outside the table give −1.
    EXPECT_EQ(outputTypeMirror(1), 7);
    EXPECT_EQ(outputTypeMirror(23), 22);
    EXPECT_EQ(outputTypeMirror(19), -1);
    EXPECT_EQ(outputTypeMirror(29), -1);
    EXPECT_EQ(outputTypeMirror(-1), -1);
    EXPECT_STREQ(outputTypeMenuKey(28), "output_menu_rear_center_all_freq");
    EXPECT_EQ(outputTypeMenuKey(29), nullptr);
    EXPECT_EQ(defaultCrossover(131, 25).bpType, 0);
    EXPECT_EQ(defaultCrossover(131, -4).bpType, 0);
    EXPECT_EQ(sourceInputChannelCount(5), 8);
    EXPECT_EQ(sourceInputChannelCount(10), 0);
    // Channels 0–5 form one link stage and 6–11 another, so 5 and 6 cannot be linked.
    EXPECT_TRUE(sameLinkStage(0, 5));
    EXPECT_FALSE(sameLinkStage(5, 6));
    EXPECT_TRUE(sameLinkStage(6, 11));

    auto p = std::make_unique<Profile>();
    EXPECT_TRUE(p->hasOutputType(22));
    EXPECT_FALSE(p->hasOutputType(19));
    // bands gives an array only for channels 0–11.
    EXPECT_NE(p->bands(11), nullptr);
    EXPECT_EQ(p->bands(12), nullptr);
    EXPECT_EQ(p->bands(-1), nullptr);
    EXPECT_EQ(p->shownBandCount(3), 31);

    ModelCfg cfg = builtInRecord();
    cfg.mSwModelID = 47;
    ModelScope scope(cfg);
    // p was built before this scope, yet the count changes from 31 to 11, so shownBandCount reads
    // the active record at call time.
    EXPECT_EQ(p->shownBandCount(3), 11);
}

TEST(Profile, DefaultTablesOfOtherModels) {
    // A channel with fewer bands than the model's band count uses its table, then its last entry.
    EXPECT_EQ(defaultBandFrequency(11, 10), 20000);
    EXPECT_EQ(defaultBandFrequency(11, 11), 20000);
    // The second band of the 21-band table is 28 Hz, and that of the 31-band table is 25 Hz, as in
    // kThirdOctaves.
    EXPECT_EQ(defaultBandFrequency(21, 1), 28);
    EXPECT_EQ(defaultBandFrequency(31, 1), 25);

    EXPECT_EQ(defaultRouting(36, 4, 7), 42);
    EXPECT_EQ(defaultRouting(36, 4, 9), 2);
    EXPECT_EQ(defaultRouting(14, 5, 2), 4);
    EXPECT_EQ(defaultRouting(131, 4, 3), 8);
    EXPECT_EQ(defaultRouting(131, 0, 3), 2);
    EXPECT_EQ(defaultRouting(131, 0, 4), 3);
    EXPECT_EQ(defaultRouting(36, 9, 20), 21);

    // Model 50 gives type 22 a Butterworth high-pass at 30 Hz and a low-pass at 50 Hz, hence
    // bpType 3.
    const Crossover sub = defaultCrossover(50, 22);
    EXPECT_EQ(sub.hp.type, kPassTypeButterworth);
    EXPECT_EQ(sub.hp.fs, 30);
    EXPECT_EQ(sub.lp.fs, 50);
    EXPECT_EQ(sub.bpType, 3);
    EXPECT_EQ(defaultCrossover(50, 3).hp.type, kPassTypeBessel);
    // Model 38 has no default crossover for type 3.
    EXPECT_EQ(defaultCrossover(38, 3).bpType, 0);

    ModelCfg cfg = builtInRecord();
    cfg.mOUT_CH_EQ_BANDS[0] = 11;
    ModelScope scope(cfg);
    auto p = std::make_unique<Profile>();
    // The 11-band table puts 630 Hz at band 5, while bands past 11 repeat the table's last entry.
    EXPECT_EQ(p->eqArray[0][5].freq, 630);
    EXPECT_EQ(p->eqArray[0][30].freq, 20000);
    EXPECT_EQ(p->channels[0].eqSize, 11);
}

} // namespace
} // namespace nevrix
