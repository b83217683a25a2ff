/*
 * Drives ChannelLogic through a DspDevice whose request capture records each outgoing subcommand
 * and payload instead of sending it. Each test can then check both the Profile it edits and the
 * exact commands that leave. install() rebuilds the model scope, profile, link and logic from a
 * ModelCfg. A ManualClock drives time, so the slider throttle and the drain wait can be stepped by
 * hand. A View records timer starts, shown texts, link buttons and refused edits. Tests cover
 * sliders and their throttle, volume and delay texts, link and delay groups, spreading of mute,
 * phase and solo, left/right link pairs, and the output reset.
 */
#include "controller/ChannelLogic.h"
#include "controller/LinkPairs.h"
#include "model/ProfileDefaults.h"

#include "sim/VirtualDevice.h"
#include "tests/model/ModelScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace nevrix {
namespace {

using device::DspSub;

// One captured request: its subcommand byte and a copy of its payload.
struct Sent {
    std::uint8_t sub;
    std::vector<std::uint8_t> payload;
};

// A link that records every request instead of sending it, over a record of the test's making.
class ChannelLogicTest : public ::testing::Test {
protected:
    // logic is built over profile, link, clock and view, so it is destroyed before they are
    // replaced. The old scope goes before the new one is made, so two scopes never overlap.
    void install(const ModelCfg& cfg) {
        logic.reset();
        sent.clear();
        scope.reset();
        scope = std::make_unique<test::ModelScope>(cfg);
        profile = std::make_unique<Profile>();
        link = std::make_unique<device::DspDevice>();
        // Every captured request lands in sent; tests clear it to count only what one action
        // sends.
        link->SetRequestCapture([this](const device::RequestSpec& request, std::span<const std::uint8_t> p) {
            sent.push_back({request.subcmd, {p.begin(), p.end()}});
        });
        logic = std::make_unique<ChannelLogic>(*profile, *link, clock, view);
    }
    // Eight outputs, every volume link option off, no edit offset, and a delay range of 15 ms
    // equal to 519 cm or 204 in. Each test turns on only the option it is about.
    static ModelCfg record() {
        ModelCfg cfg = test::builtInRecord();
        cfg.mOUT_CHANNEL_NUMBER = 8;
        cfg.mOUT_LINK_NUMBER = 8;
        cfg.mHAS_LINK_SEL_CH_BUTTON = true;
        cfg.mSEND_TOGETHER = false;
        cfg.mLINK_LR_CH_VOL = false;
        cfg.mLINK_SUB_CH_VOL = false;
        cfg.mLINK_CH_VOL_WITH_DELTA = false;
        cfg.mChVolumeEditDiff = 0.0f;
        cfg.mMAX_DELAY_MS = 15.0f;
        cfg.mMAX_DELAY_CM = 519.0f;
        cfg.mMAX_DELAY_INCH = 204.0f;
        cfg.mFLOAT_DELAY = false;
        cfg.mENABLE_VERTICAL_SLIDER = false;
        return cfg;
    }
    // Counts captured requests that carry the given subcommand.
    int count(DspSub sub) const {
        int n = 0;
        for (const auto& s : sent) {
            n += s.sub == device::raw(sub) ? 1 : 0;
        }
        return n;
    }
    // Moves the slider one unit at a time from from toward to, leaving out to itself, and advances
    // the clock stepMs after each move. -100 to -300 is 200 moves.
    void drag(int ch, int from, int to, int stepMs) {
        for (int v = from; v != to; v += (to > from ? 1 : -1)) {
            logic->SetChVolumeSlider(ch, v, true, false, false);
            clock.advance(stepMs);
        }
    }

    // Records what ChannelLogic asks the page to do; every show call stores its text in lastText.
    struct View : ChannelView {
        int mainTimerStarts = 0;
        int chTimerStarts = 0;
        bool linkEnabled = true;
        int groupShown[kChannelSlots] = {};
        void startCacheTimer(bool main) override { ++(main ? mainTimerStarts : chTimerStarts); }
        void showLinkButton(bool, bool enabled) override { linkEnabled = enabled; }
        void showLinkGroup(int ch, int group) override { groupShown[ch] = group; }
        void showMainVolume(int, const std::string& text) override { lastText = text; }
        void showChVolume(int, int, const std::string& text) override { lastText = text; }
        void showChDelay(int, int, const std::string& text) override { lastText = text; }
        void showAcc(int, const std::string& text) override { lastText = text; }
        void showRefused(Edit edit, int ch) override { refused.push_back({edit, ch}); }
        std::string lastText;
        std::vector<std::pair<Edit, int>> refused;
    } view;
    device::ManualClock clock;
    std::unique_ptr<test::ModelScope> scope;
    std::unique_ptr<Profile> profile;
    std::unique_ptr<device::DspDevice> link;
    std::unique_ptr<ChannelLogic> logic;
    std::vector<Sent> sent;
};

TEST_F(ChannelLogicTest, SliderDragSendsAtMostOncePer200MsPlusTheFinalValue) {
    install(record());
    // Starting well past zero keeps the first move from falling inside a throttle window.
    clock.advance(10000);
    // 100 movements 10 ms apart: one second of dragging.
    for (int v = 1; v <= 100; ++v) {
        logic->SetMainVolumeSlider(v % 40);
        clock.advance(10);
    }
    const int during = count(DspSub::Volume);
    // One send per 200 ms over one second is about five, so 4 to 6 are accepted.
    EXPECT_LE(during, 6);
    EXPECT_GE(during, 4);
    // The cache timer sends the last cached value, 100 % 40 = 20; a second tick then sends
    // nothing.
    logic->OnMainVolumeCacheTimer();
    EXPECT_EQ(count(DspSub::Volume), during + 1);
    EXPECT_EQ(profile->mainVolume, 100 % 40);
    logic->OnMainVolumeCacheTimer(); // ticks with nothing cached do nothing
    EXPECT_EQ(count(DspSub::Volume), during + 1);

    sent.clear();
    // 200 moves 10 ms apart span two seconds, so at most eleven sends. The last value moved to is
    // -299, and slider units are tenths of a dB, so the gain ends at -29.9 dB.
    drag(0, -100, -300, 10);
    const int chDuring = count(DspSub::TrimCh);
    EXPECT_LE(chDuring, 11);
    logic->OnChVolumeCacheTimer();
    EXPECT_EQ(count(DspSub::TrimCh), chDuring + 1);
    EXPECT_FLOAT_EQ(profile->channels[0].gain, -29.9f);
}

// The first move in a window goes out at once. Moves of other channels in the same window are
// cached per channel and flushed by the timer, one command each, so neither overwrites the other.
TEST_F(ChannelLogicTest, TwoChannelsMovedInOneWindowBothReachTheDevice) {
    install(record());
    clock.advance(10000);
    logic->SetChVolumeSlider(0, -100, true, false, false); // sent at once
    logic->SetChVolumeSlider(1, -200, true, false, false); // cached
    logic->SetChVolumeSlider(2, -300, true, false, false); // cached
    ASSERT_EQ(count(DspSub::TrimCh), 1);
    logic->OnChVolumeCacheTimer();
    ASSERT_EQ(count(DspSub::TrimCh), 3);
    // The flushed commands name channels 1 and 2 (header: scene, source, ch, chEnd).
    EXPECT_EQ(sent[1].payload[2], 1);
    EXPECT_EQ(sent[2].payload[2], 2);
}

TEST_F(ChannelLogicTest, TextFormsParseBackToTheirValue) {
    struct Case {
        bool floatTrim;
        bool align5;
        float diff;
        int v;
        const char* text;
    };
    const Case cases[] = {
        {false, false, 0.0f, -125, "-12dB"}, {true, false, 0.0f, -125, "-12.5dB"},
        {true, true, 0.0f, -125, "-12.5dB"}, {true, false, 6.0f, -125, "-6.5dB"},
        {false, false, 6.0f, -120, "-6dB"},  {true, false, 0.0f, -600, "${off}"},
    };
    for (const auto& c : cases) {
        ModelCfg cfg = record();
        cfg.mSUPPORT_FLOAT_TRIM = c.floatTrim;
        cfg.mAlignTrimTo5 = c.align5;
        cfg.mChVolumeEditDiff = c.diff;
        install(cfg);
        const std::string text = ChannelLogic::ChVolumeText(c.v);
        EXPECT_EQ(text, c.text);
        const int back = ChannelLogic::ParseChVolume(text, "Off").value_or(1);
        // Whole-dB texts lose the tenths; parsing the text again must not move the value.
        EXPECT_EQ(ChannelLogic::ChVolumeText(back), text) << c.text;
        if (c.floatTrim) {
            EXPECT_EQ(back, c.v) << c.text;
        }
    }
    // Committing an unchanged edit leaves the gain where it is (with an edit offset too).
    ModelCfg cfg = record();
    cfg.mSUPPORT_FLOAT_TRIM = false;
    cfg.mChVolumeEditDiff = 6.0f;
    install(cfg);
    profile->channels[3].gain = -12.0f;
    // "-6dB" parses back to the stored -12 dB, so nothing moves; "Off" means -60 dB.
    logic->SetChVolumeEdit(3, ChannelLogic::ChVolumeText(-120), "Off", true);
    EXPECT_FLOAT_EQ(profile->channels[3].gain, -12.0f);
    logic->SetChVolumeEdit(3, "Off", "Off", true);
    EXPECT_FLOAT_EQ(profile->channels[3].gain, -60.0f);
}

// Text that is not a number changes nothing and sends nothing: the edit shows the stored value
// again and is marked. A number out of range is clamped as the edit's rule says.
TEST_F(ChannelLogicTest, TextThatIsNotANumberIsRefused) {
    using Edit = ChannelView::Edit;
    install(record());
    profile->channels[2].gain = -12.0f;
    profile->channels[2].delay = 2.5f;
    profile->acc = 3;
    profile->mainVolume = 17;
    // Only channel 2 keeps a role, 21, so SetSpeakerDelayEdit(21, ...) reaches channel 2.
    std::fill(std::begin(profile->outputs), std::end(profile->outputs), 0);
    profile->outputs[2] = 21; // the speaker of channel 2 in the car picture
    struct Case {
        Edit edit;
        const char* text;
        std::string shown;
    };
    const Case cases[] = {
        {Edit::MainVolume, "abc", ChannelLogic::MainVolumeText(17.0f)},
        {Edit::MainVolume, "nan", ChannelLogic::MainVolumeText(17.0f)},
        {Edit::ChVolume, "abc", ChannelLogic::ChVolumeText(-120)},
        {Edit::ChVolume, "nan", ChannelLogic::ChVolumeText(-120)},
        {Edit::ChVolume, "-3 ms", ChannelLogic::ChVolumeText(-120)},
        {Edit::ChDelay, "abc", "2.500 ms"},
        {Edit::ChDelay, "inf", "2.500 ms"},
        {Edit::ChDelay, "5 cm", "2.500 ms"}, // the edit counts milliseconds
        {Edit::Acc, "abc", "3"},
        {Edit::Acc, "", "3"},
        {Edit::SpeakerDelay, "abc", "2.500 ms"},
        {Edit::SpeakerDelay, "5 cm", "2.500 ms"},
    };
    // For each refused text: nothing is sent, the profile is byte-for-byte unchanged, the view
    // shows the stored value again, and one refusal is reported for that edit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        sent.clear();
        view.refused.clear();
        const auto before = std::make_unique<Profile>(*profile);
        switch (c.edit) {
        case Edit::MainVolume:
            logic->SetMainVolumeEdit(c.text, "Off");
            break;
        case Edit::ChVolume:
            logic->SetChVolumeEdit(2, c.text, "Off", true);
            break;
        case Edit::ChDelay:
            logic->SetChDelayEdit(2, c.text);
            break;
        case Edit::Acc:
            logic->SetAccEdit(c.text, "Off");
            break;
        case Edit::SpeakerDelay:
            logic->SetSpeakerDelayEdit(21, c.text);
            break;
        }
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(std::memcmp(before.get(), profile.get(), sizeof(Profile)), 0);
        EXPECT_EQ(view.lastText, c.shown);
        ASSERT_EQ(view.refused.size(), 1u);
        EXPECT_EQ(view.refused[0].first, c.edit);
    }
    // Numbers out of range are clamped, huge ones too; units of the edit are taken.
    view.refused.clear();
    // Delay clamps to 0 to mMAX_DELAY_MS (15), gain to -60 to 0 dB, and acc to accMax. None of
    // these counts as a refusal.
    logic->SetChDelayEdit(2, "1e300");
    EXPECT_FLOAT_EQ(profile->channels[2].delay, 15.0f);
    logic->SetChDelayEdit(2, "-1e300 ms");
    EXPECT_FLOAT_EQ(profile->channels[2].delay, 0.0f);
    logic->SetChVolumeEdit(2, "-1e300dB", "Off", true);
    EXPECT_FLOAT_EQ(profile->channels[2].gain, -60.0f);
    logic->SetChVolumeEdit(2, "1e300", "Off", true);
    EXPECT_FLOAT_EQ(profile->channels[2].gain, 0.0f);
    logic->SetAccEdit("1e300", "Off");
    EXPECT_EQ(profile->acc, logic->accMax);
    EXPECT_TRUE(view.refused.empty());
}

// With mVOLUME_SHOW_NO_OFF set, 0 shows the off text; cleared, it shows 0dB. mVOLUME_SHOW_NO_DB
// drops the dB suffix. Every text must parse back to its number.
TEST_F(ChannelLogicTest, MainVolumeTextsAndOff) {
    struct Case {
        bool noDb;
        bool noOff;
        int x;
        const char* text;
    };
    for (const auto& c :
         {Case{false, true, 0, "${off}"}, Case{true, true, 0, "${off}"}, Case{false, false, 0, "0dB"},
          Case{true, false, 17, "17"}, Case{false, true, 17, "17dB"}}) {
        ModelCfg cfg = record();
        cfg.mVOLUME_SHOW_NO_DB = c.noDb;
        cfg.mVOLUME_SHOW_NO_OFF = c.noOff;
        cfg.mMAIN_VOLUME_SLIDER_MIN = 0;
        cfg.mMAIN_VOLUME_SLIDER_MAX = 40;
        install(cfg);
        const auto text = ChannelLogic::MainVolumeText(static_cast<float>(c.x));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(ChannelLogic::ParseMainVolume(text, "Off"), c.x);
    }
    EXPECT_EQ(ChannelLogic::ParseMainVolume("99", "Off"), 40); // clamped by the slider
    EXPECT_EQ(ChannelLogic::ParseMainVolume("Off", "Off"), 0);
    // Unlike leadingInt, trailing text or nan refuses the whole input.
    for (const char* refused : {"abc", "", "nan", "12abc"}) {
        EXPECT_EQ(ChannelLogic::ParseMainVolume(refused, "Off"), std::nullopt) << refused;
    }
}

// Every slider position survives the device's answer to it, with the logarithmic map and with
// the linear one: the answer reads back as the position sent. The wire holds whole steps, so with
// the logarithmic map some neighbours share a byte; whatever the page shows then, the position read
// sends that same byte again, and with the linear map the position read is always the one sent.
TEST_F(ChannelLogicTest, MainVolumeAnswersReadBackAsThePositionSent) {
    struct Case {
        bool map;
        int diffToUi;
    };
    for (const Case c : {Case{true, 0}, Case{false, 0}, Case{false, -40}}) {
        SCOPED_TRACE(testing::Message() << "map " << c.map << " diff " << c.diffToUi);
        ModelCfg cfg = record();
        cfg.mVOLUME_MAP = c.map;
        cfg.mMAIN_VOLUME_VALUE_DIFF_TO_UI = c.diffToUi;
        install(cfg);
        const int lo = cfg.mMAIN_VOLUME_SLIDER_MIN;
        const int hi = cfg.mMAIN_VOLUME_SLIDER_MAX;
        for (int x = lo; x <= hi; ++x) {
            clock.advance(1000);
            logic->SetMainVolumeSlider(x);
            ASSERT_FALSE(sent.empty());
            ASSERT_EQ(sent.back().sub, device::raw(DspSub::Volume));
            // The first payload byte is read as a signed value.
            const int r = static_cast<std::int8_t>(sent.back().payload.at(0));
            EXPECT_EQ(r, ChannelLogic::MainVolumeWireValue(x)) << x;
            EXPECT_EQ(ChannelLogic::MainVolumeFromDevice(r, x), x) << x;
            // Shown positions one past each end of the slider are checked too.
            for (int shown = lo - 1; shown <= hi + 1; ++shown) {
                const int read = ChannelLogic::MainVolumeFromDevice(r, shown);
                EXPECT_EQ(ChannelLogic::MainVolumeWireValue(read), r) << x << " shown " << shown;
                if (!c.map) {
                    EXPECT_EQ(read, x) << "shown " << shown;
                }
            }
        }
        // Whatever is shown, no attenuation is the top of the slider and the full one its bottom,
        // and a byte beyond either end reads as that end.
        for (int shown : {lo, (lo + hi) / 2, hi}) {
            EXPECT_EQ(ChannelLogic::MainVolumeFromDevice(ChannelLogic::MainVolumeWireValue(hi), shown), hi);
            EXPECT_EQ(ChannelLogic::MainVolumeFromDevice(ChannelLogic::MainVolumeWireValue(lo), shown), lo);
        }
        const int top = ChannelLogic::MainVolumeWireValue(hi);
        const int bottom = ChannelLogic::MainVolumeWireValue(lo);
        // Depending on the map and the offset, the top may have the smaller or the larger byte;
        // -128 or 127 beyond that end reads as that end.
        EXPECT_EQ(ChannelLogic::MainVolumeFromDevice(top < bottom ? -128 : 127, lo), hi);
        EXPECT_EQ(ChannelLogic::MainVolumeFromDevice(top < bottom ? 127 : -128, hi), lo);
    }
}

TEST_F(ChannelLogicTest, DraggingAMutedChannelUnmutesItOnce) {
    install(record());
    clock.advance(10000);
    profile->channels[2].mute = true;
    // Fifty moves 30 ms apart. The mute clears with exactly one MuteCh, not one per move.
    drag(2, -50, -100, 30);
    logic->OnChVolumeCacheTimer();
    EXPECT_FALSE(profile->channels[2].mute);
    EXPECT_EQ(count(DspSub::MuteCh), 1);
}

TEST_F(ChannelLogicTest, LinkGroupsByDeltaAndAbsoluteClampAtBothEnds) {
    struct Case {
        bool delta;
        int move; // slider units on channel 0
        float expect1;
        float expect2;
    };
    // Channel 0 starts at -10 dB, channel 1 at -8 dB, channel 2 at -55 dB.
    const Case cases[] = {
        {true, -70, -5.0f, -52.0f},   // +3 dB each, from its own level
        {true, 0, 0.0f, -45.0f},      // +10: channel 1 stops at 0
        {true, -200, -18.0f, -60.0f}, // -10: channel 2 stops at -60
        {false, -70, -7.0f, -7.0f},   // every member takes the level
    };
    for (const auto& c : cases) {
        ModelCfg cfg = record();
        cfg.mLINK_CH_VOL_WITH_DELTA = c.delta;
        install(cfg);
        profile->channels[0].gain = -10.0f;
        profile->channels[1].gain = -8.0f;
        profile->channels[2].gain = -55.0f;
        for (int ch : {0, 1, 2}) {
            profile->linkGroup[ch] = 1;
        }
        // -70 slider units puts channel 0 at -7 dB, 3 dB above its -10. The move reaches every
        // member of group 1, each member getting its own TrimCh.
        logic->SetChVolumeSlider(0, c.move, true, false, true);
        EXPECT_FLOAT_EQ(profile->channels[1].gain, c.expect1) << c.delta << " " << c.move;
        EXPECT_FLOAT_EQ(profile->channels[2].gain, c.expect2) << c.delta << " " << c.move;
        EXPECT_EQ(count(DspSub::TrimCh), 3);
    }
}

// With delta linking off, the channel that joins takes the group's -12.3 dB; with delta on, each
// channel keeps its own gain. Leaving with group 0 clears the membership.
TEST_F(ChannelLogicTest, JoiningAGroupTakesGainsFromTheProfile) {
    for (bool delta : {false, true}) {
        ModelCfg cfg = record();
        cfg.mSUPPORT_FLOAT_TRIM = false; // whole-dB texts would round -12.3 away
        cfg.mLINK_CH_VOL_WITH_DELTA = delta;
        install(cfg);
        profile->channels[1].gain = -12.3f;
        profile->channels[4].gain = -3.0f;
        profile->linkGroup[1] = 1;
        logic->SetChSynchronize(4, 1);
        EXPECT_EQ(profile->linkGroup[4], 1);
        EXPECT_FLOAT_EQ(profile->channels[1].gain, -12.3f);
        EXPECT_FLOAT_EQ(profile->channels[4].gain, delta ? -3.0f : -12.3f);
        logic->SetChSynchronize(4, 0);
        EXPECT_EQ(profile->linkGroup[4], 0);
    }
}

// Channel 4 joins the group of channel 1, the shown channel: what it takes, what reaches the device.
TEST_F(ChannelLogicTest, JoiningAGroupCopiesAndSendsByTheRecord) {
    struct Case {
        const char* what;
        bool onlyEq;
        bool delayButton;
        bool delayDelta;
        float band0Gain; // of channel 4 afterwards
        bool crossover;  // taken from the group
        float delay;
        int bypassSends;
    };
    const Case cases[] = {
        {"whole configuration", false, false, false, 6.0f, true, 3.0f, 2},
        {"delays have their own groups", false, true, false, 6.0f, true, 0.0f, 2},
        {"delays move by their differences", false, false, true, 6.0f, true, 0.0f, 2},
        {"EQ points only", true, false, false, 6.0f, false, 3.0f, 0},
        {"EQ points only, delay groups", true, true, false, 6.0f, false, 0.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelCfg cfg = record();
        cfg.mONLY_COPY_SELECTED_EQ_POINT_WHEN_LINK = c.onlyEq;
        cfg.mHAS_DELAY_LINK_BUTTON = c.delayButton;
        cfg.mLINK_CH_DELAY_WITH_DELTA = c.delayDelta;
        install(cfg);
        profile->bands(1)[0].eqGain = 6.0f;
        profile->channels[1].crossover.hp.setFs(200);
        profile->channels[1].delay = 3.0f;
        profile->channels[1].bypass = false;
        profile->channels[4].bypass = true;
        profile->channels[4].delay = 0.0f;
        // Channel 4's own high-pass differs from 200, so a copy of the crossover is visible.
        const int ownHp = profile->channels[4].crossover.hp.fs;
        ASSERT_NE(ownHp, 200);
        profile->linkGroup[1] = 1;
        // Channel 1 is shown, so it is the source of the copy.
        logic->SetCurChannelChange(1);
        sent.clear();
        logic->SetChSynchronize(4, 1);
        EXPECT_FLOAT_EQ(profile->bands(4)[0].eqGain, c.band0Gain);
        EXPECT_EQ(profile->channels[4].crossover.hp.fs, c.crossover ? 200 : ownHp);
        EXPECT_FLOAT_EQ(profile->channels[4].delay, c.delay);
        // One EqCh per shown band of channel 4 and two FilterSet go out in every row, even where
        // the crossover is not copied.
        EXPECT_EQ(count(DspSub::EqCh), profile->shownBandCount(4));
        EXPECT_EQ(count(DspSub::FilterSet), 2);
        EXPECT_EQ(count(DspSub::EqBypass), c.bypassSends);
        EXPECT_EQ(count(DspSub::DelayCh), c.delay != 0.0f ? 1 : 0);
        // Every channel's level goes out in one range.
        ASSERT_EQ(count(DspSub::TrimCh), 1);
        // Joining a group disables the left/right link button and moves the shown channel to the
        // one that joined.
        EXPECT_FALSE(view.linkEnabled);
        EXPECT_EQ(view.groupShown[4], 1);
        EXPECT_EQ(logic->shownChannel(), 4);
    }
    // Leaving the last group frees the left/right link again.
    logic->SetChSynchronize(4, 0);
    logic->SetChSynchronize(1, 0);
    EXPECT_TRUE(view.linkEnabled);
}

// A channel joining a delay-link group takes the group's delay unless delays move by differences;
// the delay taken is stored and sent, and the bridged twin joins too.
TEST_F(ChannelLogicTest, JoiningADelayGroupTakesItsDelay) {
    for (bool delta : {false, true}) {
        SCOPED_TRACE(delta);
        ModelCfg cfg = record();
        cfg.mHAS_DELAY_LINK_BUTTON = true;
        cfg.mLINK_CH_DELAY_WITH_DELTA = delta;
        install(cfg);
        // bridgeOutputs[2] pairs channels 4 and 5, so channel 5 joins with 4. With absolute delays
        // both take 2.5 ms and each gets a DelayCh.
        profile->bridgeOutputs[2] = 1; // channels 4 and 5
        profile->channels[0].delay = 2.5f;
        profile->delayLinkGroup[0] = 1;
        logic->SetChDelayLink(4, 1);
        EXPECT_EQ(profile->delayLinkGroup[5], 1);
        EXPECT_FLOAT_EQ(profile->channels[4].delay, delta ? 0.0f : 2.5f);
        EXPECT_FLOAT_EQ(profile->channels[5].delay, delta ? 0.0f : 2.5f);
        EXPECT_EQ(count(DspSub::DelayCh), delta ? 0 : 2);
        EXPECT_FALSE(view.linkEnabled);
    }
}

TEST_F(ChannelLogicTest, MuteAndPhaseSpreadToTwinAndGroupByTheOptions) {
    struct Case {
        bool linkOption;
        bool noBridgePhase;
        std::vector<int> muted;
        std::vector<int> inverted;
    };
    // Channels 2 and 3 are bridged; 2, 5 and 6 form group 1.
    const Case cases[] = {
        {true, false, {2, 3, 5, 6}, {2, 3, 5, 6}},
        {false, false, {2, 3}, {2, 3}},
        {true, true, {2, 3, 5, 6}, {2}},
    };
    for (const auto& c : cases) {
        ModelCfg cfg = record();
        cfg.mNO_BRIDGE_PHASE = c.noBridgePhase;
        install(cfg);
        // linkMute and linkPhase decide whether group 1 follows. The bridged twin 3 always follows
        // mute. With mNO_BRIDGE_PHASE, phase stays on channel 2 alone.
        logic->linkMute = c.linkOption;
        logic->linkPhase = c.linkOption;
        profile->bridgeOutputs[1] = 1;
        for (int ch : {2, 5, 6}) {
            profile->linkGroup[ch] = 1;
        }
        logic->SetChMute(2, true);
        logic->SetChPhase(2, true);
        std::vector<int> muted;
        std::vector<int> inverted;
        for (int i = 0; i < 8; ++i) {
            if (profile->channels[i].mute) {
                muted.push_back(i);
            }
            if (profile->channels[i].phase) {
                inverted.push_back(i);
            }
        }
        EXPECT_EQ(muted, c.muted);
        EXPECT_EQ(inverted, c.inverted);
        // One MuteCh is sent per muted channel.
        EXPECT_EQ(count(DspSub::MuteCh), static_cast<int>(c.muted.size()));
    }
}

TEST_F(ChannelLogicTest, LinkPairsOfferedInBothDirections) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> roles; // channel, role
        int stage1;
        std::vector<std::pair<int, int>> leftToRight;
        std::vector<std::pair<int, int>> rightToLeft;
    };
    const Case cases[] = {
        {"front high pair", {{0, 1}, {1, 7}}, 6, {{0, 1}}, {{1, 0}}},
        {"mirror on the other stage", {{0, 1}, {7, 7}}, 6, {}, {}},
        {"subwoofers and a lone role", {{2, 23}, {4, 22}, {5, 3}}, 6, {{4, 2}}, {{2, 4}}},
        {"first mirror wins", {{0, 7}, {1, 1}, {2, 1}}, 6, {{1, 0}, {2, 0}}, {{0, 1}}},
    };
    // Each row sets roles on channels and asks linkCandidates in both directions for (from, to)
    // channel pairs, with stage 1 holding six roles.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelCfg cfg = record();
        cfg.mOUT_LINK_STAGE1_NUM = c.stage1;
        install(cfg);
        std::fill(std::begin(profile->outputs), std::end(profile->outputs), 0);
        for (auto [ch, role] : c.roles) {
            profile->outputs[ch] = role;
        }
        for (bool rightToLeft : {false, true}) {
            std::vector<std::pair<int, int>> got;
            for (const auto& p : linkCandidates(*profile, rightToLeft)) {
                got.emplace_back(p.from, p.to);
            }
            EXPECT_EQ(got, rightToLeft ? c.rightToLeft : c.leftToRight);
        }
    }
    // What is linked now is read back once per pair, from the lower role.
    install(record());
    std::fill(std::begin(profile->outputs), std::end(profile->outputs), 0);
    profile->outputs[0] = 1;
    profile->outputs[1] = 7;
    profile->linkMode = true;
    profile->linkOutputs[0] = 1;
    profile->linkOutputs[1] = 0;
    // currentLinkPairs reads linkOutputs only while linkMode is on, and reports the 0/1 pair once,
    // from channel 0.
    const auto current = currentLinkPairs(*profile);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0].from, 0);
    profile->linkMode = false;
    EXPECT_TRUE(currentLinkPairs(*profile).empty());
}

TEST_F(ChannelLogicTest, ResetAllLinksUndoesGroupsAndPairs) {
    install(record());
    profile->linkGroup[1] = 2;
    profile->delayLinkGroup[3] = 1;
    profile->linkMode = true;
    profile->linkOutputs[0] = 1;
    profile->linkOutputs[1] = 0;
    // Groups and delay groups are cleared, link mode ends with -1 in linkOutputs, one ChLink goes
    // out and the link button is enabled again.
    logic->ResetAllLinks();
    EXPECT_EQ(profile->linkGroup[1], 0);
    EXPECT_EQ(profile->delayLinkGroup[3], 0);
    EXPECT_FALSE(profile->linkMode);
    EXPECT_EQ(profile->linkOutputs[1], -1);
    EXPECT_EQ(count(DspSub::ChLink), 1);
    EXPECT_TRUE(view.linkEnabled);
}

TEST_F(ChannelLogicTest, SendTogetherSendsOneCommandForTheGroup) {
    ModelCfg cfg = record();
    cfg.mSEND_TOGETHER = true;
    install(cfg);
    for (int ch : {0, 3, 5}) {
        profile->linkGroup[ch] = 2;
    }
    profile->channels[5].mute = true;
    // With mSEND_TOGETHER, the group's move goes as one TrimCh over the range 0 to 7 (payload
    // bytes 2 and 3). Muted member 5 takes -12 dB and is unmuted with one MuteCh.
    logic->SetChVolumeSlider(3, -120, true, false, true);
    ASSERT_EQ(count(DspSub::TrimCh), 1);
    EXPECT_EQ(sent[0].payload[2], 0); // channels 0 ..
    EXPECT_EQ(sent[0].payload[3], 7); // .. 7
    EXPECT_FLOAT_EQ(profile->channels[5].gain, -12.0f);
    EXPECT_EQ(count(DspSub::MuteCh), 1);
    EXPECT_FALSE(profile->channels[5].mute);
}

TEST_F(ChannelLogicTest, SoloOnAndOffWithAPartner) {
    install(record());
    profile->bridgeOutputs[1] = 1; // channels 2 and 3
    profile->channels[6].solo = 1;
    // Soloing channel 2 clears channel 6's solo and solos twin 3. Unsoloing 3 clears only the
    // pair, so a solo set meanwhile on 6 stays. Two ChSolo go out, and the shown channel becomes
    // 3.
    logic->SetChSolo(2, true);
    std::vector<int> solos;
    for (int i = 0; i < 8; ++i)
        solos.push_back(profile->channels[i].solo);
    EXPECT_EQ(solos, (std::vector<int>{0, 0, 1, 1, 0, 0, 0, 0}));
    profile->channels[6].solo = 1;
    logic->SetChSolo(3, false);
    solos.clear();
    for (int i = 0; i < 8; ++i)
        solos.push_back(profile->channels[i].solo);
    EXPECT_EQ(solos, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(count(DspSub::ChSolo), 2);
    EXPECT_EQ(logic->shownChannel(), 3);
}

TEST_F(ChannelLogicTest, DelayUnitsSnapStepAndEncode) {
    struct Case {
        int unit;
        bool floatDelay;
        const char* typed;
        float ms;
        const char* shown;
    };
    // Without mFLOAT_DELAY, cm and inch snap to whole units: 10.4 cm becomes 10 cm, which is 10 ×
    // 15 / 519 ms. 900 cm clamps to 15 ms and shows as 519 cm; -3 ms clamps to 0.
    const Case cases[] = {
        {ChannelLogic::kCm, false, "10.4", 10.0f * 15.0f / 519.0f, "10 cm"},
        {ChannelLogic::kInch, false, "7.6 in", 8.0f * 15.0f / 204.0f, "8 in"},
        {ChannelLogic::kCm, true, "10.4", 10.4f * 15.0f / 519.0f, "10.40 cm"},
        {ChannelLogic::kCm, false, "900", 15.0f, "519 cm"},
        {ChannelLogic::kMs, false, "-3", 0.0f, "0.000 ms"},
        {ChannelLogic::kMs, false, "2.5", 2.5f, "2.500 ms"},
    };
    for (const auto& c : cases) {
        ModelCfg cfg = record();
        cfg.mFLOAT_DELAY = c.floatDelay;
        install(cfg);
        logic->SetDelayUnit(c.unit);
        logic->SetChDelayEdit(1, c.typed);
        EXPECT_NEAR(profile->channels[1].delay, c.ms, 1e-5) << c.typed;
        EXPECT_EQ(ChannelLogic::DelayText(profile->channels[1].delay, c.unit), c.shown);
    }
    // 2.5 ms: whole milliseconds, then thousandths big-endian.
    install(record());
    logic->SetChDelayEdit(4, "2.5");
    ASSERT_EQ(count(DspSub::DelayCh), 1);
    // Scene 0, source 0, channels 4 to 4, then 2 whole ms and 0x01F4 = 500 thousandths.
    EXPECT_EQ(sent.back().payload, (std::vector<std::uint8_t>{0, 0, 4, 4, 2, 0x01, 0xF4}));
    // Each step is 21 µs: 2.5 rises to 2.521, and two steps down give 2.479.
    logic->SetChDelayUp(4, true);
    EXPECT_NEAR(profile->channels[4].delay, 2.521f, 1e-5);
    logic->SetChDelayUp(4, false);
    logic->SetChDelayUp(4, false);
    EXPECT_NEAR(profile->channels[4].delay, 2.479f, 1e-5);
}

TEST_F(ChannelLogicTest, PropagatedDelaysAreClamped) {
    ModelCfg cfg = record();
    cfg.mLINK_SEL_CH_DELAY = true;
    cfg.mHAS_DELAY_LINK_BUTTON = true;
    cfg.mLINK_CH_DELAY_WITH_DELTA = true;
    install(cfg);
    profile->channels[0].delay = 5.0f;
    profile->channels[1].delay = 1.0f;
    profile->channels[2].delay = 14.0f;
    for (int ch : {0, 1, 2})
        profile->delayLinkGroup[ch] = 1;
    // With delta delay linking, 5 to 3 on channel 0 is -2: channel 1 goes from 1 to -1, clamped to
    // 0, and channel 2 from 14 to 12. Then 3 to 8 is +5, so 12 + 5 = 17, clamped to 15.
    logic->SetChDelayEdit(0, "3");
    EXPECT_FLOAT_EQ(profile->channels[1].delay, 0.0f);
    EXPECT_FLOAT_EQ(profile->channels[2].delay, 12.0f);
    logic->SetChDelayEdit(0, "8");
    EXPECT_FLOAT_EQ(profile->channels[2].delay, 15.0f);
}

TEST_F(ChannelLogicTest, LockAndReset) {
    install(record());
    profile->linkMode = true;
    profile->linkOutputs[0] = 1;
    profile->linkOutputs[1] = 0;
    // Locking and unlocking each send a ChLock; unlocking also ends link mode and sets linkOutputs
    // back to -1.
    logic->SetOutputLock(true);
    EXPECT_TRUE(profile->lockMode);
    logic->SetOutputLock(false);
    EXPECT_FALSE(profile->lockMode);
    EXPECT_FALSE(profile->linkMode); // unlocking ends the left/right link
    EXPECT_EQ(profile->linkOutputs[0], -1);
    EXPECT_EQ(count(DspSub::ChLock), 2);

    struct Case {
        int answer;
        bool defaultIsEmptied;
        bool roles;
    };
    // ResetOutputs returns a new Profile. Answer 1 restores default roles unless
    // mDEFAULT_IS_EMPTIED is set; answer 2 empties them. Lock and link groups clear either way,
    // and one TrimCh of 4 header bytes plus 8 levels covers every channel.
    for (const auto& c : {Case{1, false, true}, Case{1, true, false}, Case{2, false, false}}) {
        ModelCfg cfg = record();
        cfg.mDEFAULT_IS_EMPTIED = c.defaultIsEmptied;
        install(cfg);
        profile->outChannelCount = 8;
        profile->lockMode = true;
        profile->linkGroup[3] = 2;
        profile->outputs[0] = 99;
        const Profile after = ChannelLogic::ResetOutputs(*profile, *link, c.answer);
        EXPECT_FALSE(after.lockMode);
        EXPECT_EQ(after.linkGroup[3], 0);
        bool anyRole = false;
        for (int i = 0; i < 8; ++i)
            anyRole = anyRole || after.outputs[i] != 0;
        EXPECT_EQ(anyRole, c.roles) << c.answer << c.defaultIsEmptied;
        // Each role brings its own level; the reset also sends every level in one range.
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                                [](const auto& x) {
                                    return x.sub == device::raw(DspSub::TrimCh) &&
                                           x.payload.size() == 4u + 8u;
                                }),
                  1);
        EXPECT_EQ(profile->outputs[0], 99); // the live profile is the caller's to replace
    }
}

// Channels 0 and 1 are bridged; 6 and 7 get the subwoofer roles of the eight-channel defaults.
TEST_F(ChannelLogicTest, OutputResetStepsInOrder) {
    struct Case {
        const char* what;
        bool disableBridge;
        bool subLink;
        int answer;
        int bridged;     // pair 0 afterwards
        int ch7Atten;    // whole dB of attenuation sent for channel 7
        bool bridgeLast; // bridges re-applied after the trims, else undone before the roles
    };
    const Case cases[] = {
        {"bridges kept, subwoofers linked", false, true, 1, 1, 4, true},
        {"bridges undone first", true, true, 1, 0, 4, false},
        {"subwoofers not linked", false, false, 1, 1, 9, true},
        {"emptied: no subwoofer roles", false, true, 2, 1, 9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelCfg cfg = record();
        cfg.mRESET_OUTPUT_DISABLE_BRIDGE = c.disableBridge;
        cfg.mLINK_SUB_CH_VOL = c.subLink;
        cfg.mDEFAULT_IS_EMPTIED = false;
        install(cfg);
        profile->outChannelCount = 8;
        profile->bridgeOutputs[0] = 1;
        profile->channels[6].gain = -4.0f;
        profile->channels[7].gain = -9.0f;
        profile->soloChannel = 5;
        profile->channels[5].solo = 1;
        profile->delayLinkGroup[2] = 1;
        const Profile after = ChannelLogic::ResetOutputs(*profile, *link, c.answer);
        EXPECT_EQ(after.bridgeOutputs[0], c.bridged);
        EXPECT_EQ(after.channels[5].solo, 0);
        EXPECT_EQ(after.delayLinkGroup[2], 1); // only the link groups are reset
        std::vector<std::uint8_t> order;
        for (const auto& x : sent) {
            order.push_back(x.sub);
        }
        const auto at = [&order](DspSub sub) {
            return std::find(order.begin(), order.end(), device::raw(sub)) - order.begin();
        };
        // Roles and bridges send single levels of their own; the reset sends every level at once.
        const auto rangeTrim =
            std::find_if(sent.begin(), sent.end(),
                         [](const auto& x) {
                             return x.sub == device::raw(DspSub::TrimCh) && x.payload.size() == 4u + 8u;
                         }) -
            sent.begin();
        ASSERT_LT(rangeTrim, static_cast<std::ptrdiff_t>(sent.size()));
        // Roles are sent before the lock.
        EXPECT_LT(at(DspSub::ChType), at(DspSub::ChLock));
        // Bridging sends solos of its own; the reset's solo is the first one after the link.
        const auto linkAt = at(DspSub::ChLink);
        const auto solo =
            std::find(order.begin() + linkAt, order.end(), device::raw(DspSub::ChSolo)) - order.begin();
        EXPECT_LT(linkAt, solo);
        EXPECT_LT(solo, rangeTrim);
        EXPECT_EQ(count(DspSub::OuputBridge), 1);
        if (c.bridgeLast) {
            EXPECT_GT(at(DspSub::OuputBridge), rangeTrim);
        } else {
            EXPECT_LT(at(DspSub::OuputBridge), at(DspSub::ChType));
        }
        // Trims: scene, source, first, last, then one byte of whole attenuation per channel.
        const auto& trims = sent[static_cast<std::size_t>(rangeTrim)].payload;
        // With subwoofers linked and default roles, channel 7 takes channel 6's -4 dB and its byte
        // is 4; otherwise it keeps its own 9.
        EXPECT_EQ(trims[4 + 7], c.ch7Atten);
    }
}

// Re-applying the bridges at the end of a reset copies the bridged pairs again and leaves the
// single pairs with the roles the reset just gave them, even where un-bridging empties a pair.
TEST_F(ChannelLogicTest, OutputResetKeepsTheRolesOfSinglePairs) {
    ModelCfg cfg = record();
    cfg.mRESET_OUTPUT_DISABLE_BRIDGE = false;
    cfg.mSET_OUTPUT_TYPE_NULL_WHEN_UNBRIDGE = true;
    cfg.mDEFAULT_IS_EMPTIED = false;
    cfg.mUSE_KORVA_OUTPUT_TYPE = true;
    install(cfg);
    profile->outChannelCount = 8;
    profile->bridgeOutputs[1] = 1;
    const Profile after = ChannelLogic::ResetOutputs(*profile, *link, 1);
    const auto defaults = defaultOutputTypes(8);
    ASSERT_GE(defaults.size(), 8u);
    for (int c = 0; c < 8; ++c) {
        // Channel 3, the odd half of the bridged pair 2/3, takes channel 2's default role; every
        // other channel takes its own default.
        const int expected = c == 3 ? defaults[2] : defaults[static_cast<std::size_t>(c)];
        EXPECT_EQ(after.outputs[c], expected) << "channel " << c;
    }
    EXPECT_EQ(after.bridgeOutputs[1], 1);
}

// The reset waits for the queue, but never longer than a minute: a device that stopped answering
// leaves commands that take ten seconds each to give up on.
TEST_F(ChannelLogicTest, OutputResetWaitsForTheQueueAtMostAMinute) {
    install(record());
    struct Case {
        int queued;
        bool drained;
    };
    // Two queued mutes drain within a minute even on a silent device. Eight, at ten seconds each,
    // would need 80 s, so the wait gives up between 60 and 70 s and returns false.
    for (const auto& c : {Case{2, true}, Case{8, false}}) {
        auto time = std::make_shared<device::ManualClock>();
        auto dev = std::make_shared<sim::VirtualDevice>(time, 0);
        sim::Faults faults;
        faults.silent = true;
        dev->setFaults(faults);
        device::DspDevice silent(dev, time);
        silent.OpenHIDDevice("");
        silent.EnableCmdCtrl();
        for (int i = 0; i < c.queued; ++i) {
            silent.Mute_Ctrl(1, false);
        }
        const auto start = time->now();
        std::atomic<bool> finished{false};
        bool drained = false;
        std::thread waiter([&] {
            drained = ChannelLogic::WaitForDrain(silent, nullptr);
            finished = true;
        });
        // Time moves only while the sender waits for a reply (or has nothing left to send), so a
        // sender that a busy machine holds back is never overtaken by the clock.
        while (!finished) {
            if (time->waiters() >= 2 || silent.QueueIdle()) {
                time->advance(100);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        waiter.join();
        EXPECT_EQ(drained, c.drained) << c.queued;
        const auto waited = time->now() - start;
        if (c.drained) {
            EXPECT_LT(waited, 60000);
        } else {
            EXPECT_GE(waited, 60000);
            EXPECT_LT(waited, 70000);
        }
        // Each row's link is closed before the next row builds its own device and clock.
        silent.CloseHIDDevice(false);
    }
}

} // namespace
} // namespace nevrix
