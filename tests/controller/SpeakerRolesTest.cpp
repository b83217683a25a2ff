// Speaker roles and bridges against the virtual device: what a role change and a bridge send, what
// the device then holds, and the menu and link rules over a profile.

#include "controller/SpeakerRoles.h"
#include "controller/ReplyApply.h"
#include "sim/VirtualDevice.h"

#include "tests/model/ModelScope.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nevrix {
namespace {

using Filter = std::array<std::uint8_t, 8>;

// Filter bytes as the device keeps them: type, corner high, corner low, order, for each side.
constexpr Filter filterBytes(int type, int hp, int hpOrder, int lp, int lpOrder) {
    const auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
    // Each corner is split into a high and a low byte and truncated to eight bits. For example,
    // 3500 is 0x0DAC, giving 13 and 172.
    return {u8(type), u8(hp >> 8), u8(hp), u8(hpOrder), u8(type), u8(lp >> 8), u8(lp), u8(lpOrder)};
}

// Records what the roles code asks the page to show, so that tests can check it instead of a
// window.
struct RecordingView : SpeakerRoleView {
    std::vector<std::pair<int, int>> types;
    std::vector<int> selected;
    std::vector<std::pair<int, bool>> bridges;
    void showOutputType(int ch, int type) override { types.emplace_back(ch, type); }
    // The third flag is ignored; tests compare only the pair and its on state.
    void showBridge(int pair, bool on, bool) override { bridges.emplace_back(pair, on); }
    void selectChannel(int ch) override { selected.push_back(ch); }
};

class SpeakerRolesTest : public ::testing::Test {
protected:
    // Releases roles first, since it is built over link, profile and view. The new model scope is
    // installed before the device and roles read the model settings. The input count passed on
    // adds the split cross-source mix channels.
    void install(ModelCfg cfg) {
        roles.reset();
        link.reset();
        scope.reset();
        scope = std::make_unique<test::ModelScope>(cfg);
        clock = std::make_shared<device::ManualClock>();
        dev = std::make_shared<sim::VirtualDevice>(clock, 0);
        link = std::make_unique<device::DspDevice>(dev, clock);
        link->OpenHIDDevice("");
        link->SetModelParams(cfg.mFwModelID, cfg.mOUT_CHANNEL_NUMBER,
                             cfg.mMAX_INPUT_CHANNEL_NUMBER + cfg.mSPLIT_CROSS_SOURCE_MIX_CH,
                             cfg.mSUPPORT_FLOAT_TRIM, cfg.mEQ_FACTOR_PRECISION == 3, false);
        link->EnableCmdCtrl();
        profile = std::make_unique<Profile>();
        roles = std::make_unique<SpeakerRoles>(*profile, *link, view);
    }
    // Roles goes before the link closes, as in install.
    void TearDown() override {
        roles.reset();
        if (link) {
            link->CloseHIDDevice(false);
        }
    }
    // Lets the sender thread deliver what is queued.
    void drain() {
        // Waits at most about ten seconds, 1 ms at a time, for the sender thread; the assertion
        // below fails the test if the queue is still busy.
        for (int i = 0; i < 10000 && !link->QueueIdle(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(link->QueueIdle());
    }
    // Copies channel ch of scene 0, source 0 out of the simulated device state inside withState,
    // so the test reads it without racing the device.
    sim::ChannelWire wire(int ch) {
        sim::ChannelWire w;
        dev->withState(
            [&](sim::DeviceState& d) { w = d.scenes[0].sources[0].channels[static_cast<std::size_t>(ch)]; });
        return w;
    }
    std::uint8_t bridgeOnDevice(int pair) {
        std::uint8_t b = 0;
        dev->withState(
            [&](sim::DeviceState& d) { b = d.scenes[0].sources[0].bridges[static_cast<std::size_t>(pair)]; });
        return b;
    }

    std::unique_ptr<test::ModelScope> scope;
    std::shared_ptr<device::ManualClock> clock;
    std::shared_ptr<sim::VirtualDevice> dev;
    std::unique_ptr<device::DspDevice> link;
    std::unique_ptr<Profile> profile;
    RecordingView view;
    std::unique_ptr<SpeakerRoles> roles;
};

// Each case first sets a custom high-pass corner of 1234 and then expects the role's default
// filter on the device, so a role choice replaces the user's corner. With keepBackup set, the
// backed-up role stays as it was.
TEST_F(SpeakerRolesTest, ARoleChoiceSendsTheRoleAndItsDefaultCrossover) {
    struct Case {
        const char* key;
        bool keepBackup;
        int type;
        Filter filter;
    };
    // The built-in model's crossovers are Linkwitz-Riley (code 2).
    const Case cases[] = {
        {"output_menu_subwoof_left", false, 22, filterBytes(2, 20, 0, 80, 4)},
        {"output_menu_front_left_high_freq", false, 1, filterBytes(2, 3500, 2, 20000, 0)},
        {"output_menu_front_right_mid_freq", true, 8, filterBytes(2, 500, 2, 3500, 2)},
        {"output_item_empty", false, 0, filterBytes(2, 20, 0, 20000, 0)},
    };
    install(test::builtInRecord());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // outputs_bk is read before the call so that a kept backup can be told apart from one that
        // was overwritten.
        profile->channels[4].crossover.hp.setFs(1234); // the user's own corner gives way
        const int before = profile->outputs_bk[4];
        roles->SetOutputValue(4, c.key, c.keepBackup);
        drain();
        EXPECT_EQ(profile->outputs[4], c.type);
        EXPECT_EQ(profile->outputs_bk[4], c.keepBackup ? before : c.type);
        EXPECT_EQ(wire(4).type, c.type);
        EXPECT_EQ(wire(4).filter, c.filter);
        EXPECT_EQ(view.types.front(), std::make_pair(4, c.type));
        EXPECT_EQ(view.selected.back(), 4);
        // Clearing types between cases makes front() the first channel shown by the next choice.
        view.types.clear();
    }
    // A name that is no role leaves the channel without one and tells the device nothing.
    roles->SetOutputValue(4, "output_menu_front", false);
    drain();
    EXPECT_EQ(profile->outputs[4], -1);
    EXPECT_EQ(wire(4).type, 0);
    EXPECT_STREQ(outputTypeButtonText(-1), "");
}

// Bridging pair 0 copies channel 0's role, gain, delay, phase, mute, EQ, link group and input mask
// into channel 1, and keeps channel 1's own role 7 as its backup. Unbridging restores roles 1 and
// 7, or sets both to 0 when the model asks for that.
TEST_F(SpeakerRolesTest, BridgingCopiesTheFirstChannelAndUnbridgingRestoresTheRoles) {
    struct Case {
        bool nullWhenUnbridge;
        int aAfter;
        int bAfter;
    };
    for (const Case c : {Case{false, 1, 7}, Case{true, 0, 0}}) {
        SCOPED_TRACE(c.nullWhenUnbridge);
        ModelCfg cfg = test::builtInRecord();
        cfg.mSET_OUTPUT_TYPE_NULL_WHEN_UNBRIDGE = c.nullWhenUnbridge;
        install(cfg);
        Profile& p = *profile;
        ASSERT_EQ(p.outputs[0], 1);
        ASSERT_EQ(p.outputs[1], 7);
        p.channels[0].gain = -3.0f;
        p.channels[0].delay = 1.5f;
        p.channels[0].phase = true;
        p.channels[0].mute = true;
        p.eqArray[0][3].eqGain = 4.5f;
        p.linkGroup[0] = 2;
        p.inputs[p.source][0] = 0x5;

        setBridgeApplied(p, *link, 0, true, true);
        EXPECT_EQ(p.bridgeOutputs[0], 1);
        EXPECT_EQ(p.outputs[1], 1);
        EXPECT_EQ(p.outputs_bk[1], 7);
        EXPECT_FLOAT_EQ(p.channels[1].gain, -3.0f);
        EXPECT_FLOAT_EQ(p.channels[1].delay, 1.5f);
        EXPECT_TRUE(p.channels[1].phase);
        EXPECT_TRUE(p.channels[1].mute);
        EXPECT_FLOAT_EQ(p.eqArray[1][3].eqGain, 4.5f);
        EXPECT_EQ(p.linkGroup[1], 2);
        EXPECT_EQ(p.inputs[p.source][1], 0x5);
        const auto b = wire(1);
        EXPECT_EQ(bridgeOnDevice(0), 1);
        EXPECT_EQ(b.type, 1);
        EXPECT_EQ(b.filter, filterBytes(2, 3500, 2, 20000, 0));
        EXPECT_EQ(b.phase, 1);
        EXPECT_EQ(b.mute, 1);
        EXPECT_EQ(b.mask, 0x5u);
        // The expected delay bytes are the test's own encoding of 1.5 and are compared as they
        // stand.
        EXPECT_EQ(b.delay, (std::array<std::uint8_t, 3>{1, 0x01, 0xF4}));
        EXPECT_EQ(b.eq[3][5], 18 + 4); // whole dB above -18

        // Unbridging puts channel 1's role back from the backup saved at bridging time, or clears
        // both roles under the model flag.
        setBridgeApplied(p, *link, 0, false, true);
        EXPECT_EQ(p.bridgeOutputs[0], 0);
        EXPECT_EQ(p.outputs[0], c.aAfter);
        EXPECT_EQ(p.outputs[1], c.bAfter);
        EXPECT_EQ(bridgeOnDevice(0), 0);
        EXPECT_EQ(wire(0).type, c.aAfter);
        EXPECT_EQ(wire(1).type, c.bAfter);
    }
}

// ShowBridge marks pair 1 (channels 2 and 3) as bridged, tells the device and the view, but leaves
// channel 3 with its own role 8 and a gain of 0, and sends nothing for it.
TEST_F(SpeakerRolesTest, TheDisplayFormShowsAndSendsTheStateButCopiesNothing) {
    install(test::builtInRecord());
    profile->channels[2].gain = -6.0f;
    const auto before = wire(3);
    ASSERT_TRUE(roles->ShowBridge(1, true, true, true));
    drain();
    EXPECT_EQ(profile->bridgeOutputs[1], 1);
    EXPECT_EQ(bridgeOnDevice(1), 1);
    EXPECT_EQ(view.bridges.back(), std::make_pair(1, true));
    EXPECT_EQ(profile->outputs[3], 8);
    EXPECT_FLOAT_EQ(profile->channels[3].gain, 0.0f);
    // Nothing reached the second channel.
    EXPECT_EQ(wire(3).type, before.type);
    EXPECT_EQ(wire(3).trim, before.trim);
    EXPECT_EQ(wire(3).filter, before.filter);
    // A choice for one channel of a bridged pair gives the partner the same role.
    roles->ChooseOutputType(2, "output_menu_center_low_freq");
    drain();
    EXPECT_EQ(profile->outputs[3], 20);
    EXPECT_EQ(wire(3).type, 20);
}

// A view without bridge controls refuses the bridge, clears the flag the profile had, and is never
// asked to show a bridge.
TEST_F(SpeakerRolesTest, APageWithoutBridgeControlsCannotBridge) {
    struct NoBridges : RecordingView {
        bool hasBridgeControls(int) const override { return false; }
    } none;
    install(test::builtInRecord());
    SpeakerRoles page(*profile, *link, none);
    profile->bridgeOutputs[0] = 1;
    EXPECT_FALSE(page.ShowBridge(0, true, true, true));
    EXPECT_EQ(profile->bridgeOutputs[0], 0);
    EXPECT_TRUE(none.bridges.empty());
}

// Channels below six form one side and channels from six up the other. A pair is linkable only
// when a role's first mirror is on the same side. Roles 1 and 7 at 0 and 1 link; at 0 and 6 they
// do not. Role 19 has no mirror.
TEST_F(SpeakerRolesTest, LinkablePairsNeedMirrorRolesOnOneSideOfChannelSix) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> roles; // channel, role; the rest 0
        bool linkable;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, false},
        {"front pair left of six", {{0, 1}, {1, 7}}, true},
        {"pair across six", {{0, 1}, {6, 7}}, false},
        {"the first mirror decides", {{0, 1}, {1, 1}, {6, 7}}, false},
        {"subwoofers right of six", {{10, 22}, {11, 23}}, true},
        {"centres have no mirror", {{0, 19}, {1, 19}}, false},
    };
    install(test::builtInRecord());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(std::begin(profile->outputs), std::end(profile->outputs), 0);
        for (auto [ch, role] : c.roles) {
            profile->outputs[ch] = role;
        }
        EXPECT_EQ(HasLinkablePair(*profile), c.linkable);
    }
}

TEST_F(SpeakerRolesTest, AMenuOffersOnlyRolesWhoseBandsAreFree) {
    struct Case {
        int held; // role of channel 0
        int type;
        int ch;
        bool noLimit;
        bool selectable;
    };
    const Case cases[] = {
        {1, 4, 1, false, false}, // tweeter holds the high band of mid-tweeter
        {1, 3, 1, false, true},  // woofer is free
        {1, 4, 0, false, true},  // a channel's own role does not count
        {6, 2, 1, false, false}, // full range holds every band
        {6, 7, 1, false, true},  // the other side
        {22, 23, 1, false, true}, {22, 24, 1, false, false}, {6, 2, 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.held << " " << c.type << " " << c.ch);
        ModelCfg cfg = test::builtInRecord();
        cfg.mNO_LIMIT_OUTPUT_TYPE_SELECTABLE = c.noLimit;
        // The scope installs this case's model settings only for this iteration.
        test::ModelScope local(cfg);
        Profile p;
        std::fill(std::begin(p.outputs), std::end(p.outputs), 0);
        p.outputs[0] = c.held;
        EXPECT_EQ(IsOutputTypeSelectable(p, c.type, c.ch), c.selectable);
    }
}

// As the assertions read it, the reply sets channel 1 to role 3. The backup follows only when pair
// 0 is not bridged; a bridged channel keeps the backup 7 that it started with.
TEST(SpeakerRoleReplies, TheDeviceSetsTheBackedUpRoleOnlyOfChannelsNotBridged) {
    struct Case {
        int bridged;
        int backupAfter;
    };
    for (const Case c : {Case{0, 3}, Case{1, 7}}) {
        test::ModelScope scope(test::builtInRecord());
        auto mirror = std::make_unique<DeviceMirror>();
        mirror->current.bridgeOutputs[0] = c.bridged;
        const device::DeviceReply reply{device::ReplyMessage::ReadDspValue,
                                        device::raw(device::DspSub::ChType), device::ChValueRecord{0, 1, 3}};
        applyReply(*mirror, reply, true);
        EXPECT_EQ(mirror->current.outputs[1], 3);
        EXPECT_EQ(mirror->current.outputs_bk[1], c.backupAfter) << c.bridged;
    }
}

} // namespace
} // namespace nevrix
