// The controller's device logic without widgets: the order of the full read, how a read ends when
// the device stops answering, the identifying text of an amplifier, the firmware verdict, and the
// checks that keep a reply that makes no sense from changing the mirrored state.

#include "controller/ChannelLogic.h"
#include "controller/Connection.h"
#include "controller/DeviceIdentity.h"
#include "controller/ReplyApply.h"

#include "../model/ModelScope.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace nevrix {
namespace {

using device::DeviceReply;
using device::DspSub;
using device::raw;
using device::ReplyMessage;

std::vector<std::string> names(const std::vector<ReadStep>& steps) {
    std::vector<std::string> out;
    for (const auto& s : steps) {
        out.emplace_back(readOpName(s.op));
    }
    return out;
}

TEST(ReadPlanTest, TheLiveReadAsksInTheDevicesOrder) {
    ModelCfg cfg = test::builtInRecord();
    cfg.mOUT_CHANNEL_NUMBER = 6;
    for (int c = 0; c < 6; ++c) {
        cfg.mOUT_CH_EQ_BANDS[c] = 10;
    }
    cfg.mENABLE_COMPRESSOR = false;
    cfg.mENABLE_COMPRESSOR_ON = false;
    cfg.mENABLE_COMPRESSOR2 = false;
    cfg.mENABLE_AUTO_ON = false;
    cfg.mENABLE_INPUT_MIXER = false;
    cfg.mENABLE_CROSS_SOURCE_MIX = false;
    cfg.mSPLIT_CROSS_SOURCE_MIX_CH = 0;
    cfg.mENABLE_NOISE_THRESHOLD = true;
    cfg.mENABLE_NOISE_SWITCH = false;
    cfg.mENABLE_POWEROFF_DELAY = false;
    cfg.mENABLE_KTV = false;
    cfg.mMAX_INPUT_CHANNEL_NUMBER = 8;
    cfg.mSwModelID = 1;
    const auto steps = currentSceneReadPlan(cfg);
    const auto n = names(steps);
    // The single values, then channel 0's delay, type and solo: the order the requests are declared in.
    std::vector<std::string> head;
    for (int op = 0; op <= static_cast<int>(ReadOp::GetChSolo); ++op) {
        head.emplace_back(readOpName(static_cast<ReadOp>(op)));
    }
    ASSERT_EQ(head.front(), "Get_Source");
    ASSERT_EQ(head.back(), "Get_Ch_Solo");
    ASSERT_GE(n.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(n.begin(), n.begin() + static_cast<long>(head.size())), head);

    // Filters in ranges of four, the last reaching past the channels; EQ in ranges of seven.
    std::vector<ReadStep> filters;
    std::vector<ReadStep> eqOfChannel2;
    for (const auto& s : steps) {
        if (s.op == ReadOp::GetFilter) {
            filters.push_back(s);
        }
        if (s.op == ReadOp::GetEq && s.ch == 2) {
            eqOfChannel2.push_back(s);
        }
    }
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[1].ch, 4);
    EXPECT_EQ(filters[1].a, 7);
    ASSERT_EQ(eqOfChannel2.size(), 2u);
    EXPECT_EQ(eqOfChannel2[0].a, 0);
    EXPECT_EQ(eqOfChannel2[0].b, 6);
    EXPECT_EQ(eqOfChannel2[1].a, 7);
    EXPECT_EQ(eqOfChannel2[1].b, 9);

    // One routing read per source with fewer than 17 inputs; scene names 1..10; bridges last.
    EXPECT_EQ(std::count(n.begin(), n.end(), "Get_Mix_Ch"), 10);
    EXPECT_EQ(std::count(n.begin(), n.end(), "Get_Scene_Name"), 10);
    EXPECT_EQ(std::count(n.begin(), n.end(), "Get_Ch_Solo"), 2); // read twice, every channel at once
    // The channel-range reads ask for all six channels in one request each.
    for (ReadOp op : {ReadOp::GetDelay, ReadOp::GetChType, ReadOp::GetPeqBypass, ReadOp::GetTrim,
                      ReadOp::GetMuteCh, ReadOp::GetPhase}) {
        const auto it =
            std::find_if(steps.begin(), steps.end(), [op](const ReadStep& s) { return s.op == op; });
        ASSERT_NE(it, steps.end()) << readOpName(op);
        EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [op](const ReadStep& s) { return s.op == op; }),
                  1)
            << readOpName(op);
        EXPECT_EQ(it->ch, 0) << readOpName(op);
        EXPECT_EQ(it->a, 5) << readOpName(op);
    }
    EXPECT_EQ(n.back(), "Get_Ouput_Bridge");
    EXPECT_EQ(steps.back().a, 3);
    for (const auto& s : steps) {
        EXPECT_EQ(s.scene == 0 || s.op == ReadOp::GetSceneName, true) << describe(s);
    }

    // Twelve outputs: a routing mask request carries nine of them, so each source takes two; the
    // delays (sixteen to a request) still go in one.
    cfg.mOUT_CHANNEL_NUMBER = 12;
    std::vector<std::pair<int, int>> mixOfSource3;
    std::vector<std::pair<int, int>> delays;
    for (const auto& s : currentSceneReadPlan(cfg)) {
        if (s.op == ReadOp::GetMixCh && s.source == 3) {
            mixOfSource3.emplace_back(s.ch, s.a);
        }
        if (s.op == ReadOp::GetDelay) {
            delays.emplace_back(s.ch, s.a);
        }
    }
    EXPECT_EQ(mixOfSource3, (std::vector<std::pair<int, int>>{{0, 8}, {9, 11}}));
    EXPECT_EQ(delays, (std::vector<std::pair<int, int>>{{0, 11}}));

    // Many inputs: routing in ranges of eight; model 47 reads 20 more bands on channels 0..5.
    cfg.mMAX_INPUT_CHANNEL_NUMBER = 17;
    cfg.mSwModelID = 47;
    const auto wide = currentSceneReadPlan(cfg);
    EXPECT_EQ(
        std::count_if(wide.begin(), wide.end(), [](const ReadStep& s) { return s.op == ReadOp::GetMixCh; }),
        20);
    EXPECT_EQ(readableBandCount(cfg, 0), 30);
    EXPECT_EQ(readableBandCount(cfg, 6), cfg.mOUT_CH_EQ_BANDS[6]);

    // A record with the custom EQ window reads bands 11 to 30 too, whatever its channels use, so
    // that what the window stored comes back after a reconnect.
    cfg.mSwModelID = test::builtInRecord().mSwModelID;
    cfg.mOUT_CH_EQ_BANDS[6] = 11;
    EXPECT_EQ(readableBandCount(cfg, 6), 11);
    cfg.mENABLE_CUSTOM_EQ = true;
    EXPECT_EQ(readableBandCount(cfg, 6), kEqBandSlots);
}

TEST(ReadPlanTest, AStoredSceneIsReadForThatSceneAfterSwitchingToIt) {
    const ModelCfg cfg = test::builtInRecord();
    const auto steps = sceneReadPlan(cfg, 4);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().op, ReadOp::ReadScene);
    EXPECT_EQ(steps.front().scene, 4);
    for (const auto& s : steps) {
        const bool liveOnly = s.op == ReadOp::GetCrossMix || s.op == ReadOp::GetCrossMixCs47048;
        if (s.op != ReadOp::GetSceneName && !liveOnly) {
            EXPECT_EQ(s.scene, 4) << describe(s);
        }
    }
}

TEST(ReadPlanTest, AReadEndsAfterAFewUnansweredRequestsOrWhenTheDeviceIsGone) {
    const std::vector<ReadStep> steps(50, ReadStep{ReadOp::GetDelay});
    struct Case {
        const char* what;
        std::function<bool(int)> answers; // by request number
        bool gone;
        int exchanges;
        bool completed;
        std::size_t missing;
    };
    const Case cases[] = {
        {"all answered", [](int) { return true; }, false, 50, true, 0},
        // The read goes on past a lost reply, but is not complete: one value is unknown.
        {"one lost in the middle", [](int i) { return i != 17; }, false, 50, false, 1},
        {"some lost", [](int i) { return i % 3 != 0; }, false, 50, false, 17},
        {"silent from 10", [](int i) { return i < 10; }, false, 10 + kMaxConsecutiveTimeouts, false, 3},
        {"gone at 5", [](int i) { return i < 5; }, true, 6, false, 1},
    };
    for (const auto& c : cases) {
        int i = 0;
        const ReadOutcome r = runReadPlan(
            steps, [&](const ReadStep&) { return c.answers(i++); }, [&] { return c.gone; }, {});
        EXPECT_EQ(r.exchanges, c.exchanges) << c.what;
        EXPECT_EQ(r.completed, c.completed) << c.what;
        EXPECT_EQ(r.missing.size(), c.missing) << c.what;
        EXPECT_EQ(r.answered + static_cast<int>(r.missing.size()), r.exchanges) << c.what;
        EXPECT_EQ(r.notSent, 50 - r.exchanges) << c.what;
    }
    int sent = 0;
    const ReadOutcome stopped = runReadPlan(
        steps, [&](const ReadStep&) { return ++sent > 0; }, {}, [&] { return sent == 7; });
    EXPECT_EQ(stopped.exchanges, 7);
    EXPECT_FALSE(stopped.completed);
}

TEST(DeviceIdentityTest, TheIdentifyingTextOutlivesReplugging) {
    test::TempDir sys;
    const auto root = sys.path() / "sys";
    const auto iface = root / "devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4.2:1.0/0003:0483:5750.0007";
    std::filesystem::create_directories(iface);
    std::filesystem::create_directories(root / "class/hidraw/hidraw3");
    std::filesystem::create_directory_symlink(iface, root / "class/hidraw/hidraw3/device");

    struct Case {
        std::string path;
        std::wstring serial;
        std::u16string expected;
    };
    const Case cases[] = {
        {"/dev/hidraw3", L"  A1B2 \t", u"A1B2"},
        {R"(\\?\hid#vid_0483&pid_5750#7&2a4b6c8&0&0000#{4d1e55b2})", L"", u"2a4b6c8"},
        {"/dev/hidraw3", L"", u"usb-1-4.2:1.0"},
        {"/dev/hidraw9", L"", u"/dev/hidraw9"},
        {"/dev/../etc/hidraw3", L"", u"/dev/../etc/hidraw3"},
        // The device's own text may not break lines in the settings file or the list.
        {"/dev/hidraw3", L"SN\n[config]\r\nlan=3\x1b", u"SN?[config]??lan=3?"},
        {"/dev/hidraw9\n[x]", L"", u"/dev/hidraw9?[x]"},
    };
    for (const auto& c : cases) {
        device::HidDeviceInfo info;
        info.path = c.path;
        info.serial = c.serial;
        EXPECT_EQ(identifyingText(info, root.string()), c.expected) << c.path;
    }
    device::HidDeviceInfo longSerial;
    longSerial.serial = std::wstring(100, L'x');
    EXPECT_EQ(identifyingText(longSerial).size(), kIdentifyingTextMax);
}

TEST(FirmwareTest, OlderNewerAndEqualVersions) {
    ModelCfg cfg = test::builtInRecord();
    cfg.mINNER_FW_MAIN_VER = 2;
    cfg.mINNER_FW_SLAVE_VER = 10;
    cfg.mENABLE_FORCE_UPDATE = true;
    cfg.mNO_FW_NEWER_DIALOG = false;
    struct Case {
        int main;
        int slave;
        bool marker;
        FirmwareVerdict verdict;
    };
    const Case cases[] = {
        {2, 10, false, FirmwareVerdict::Match},     {1, 99, false, FirmwareVerdict::NeedUpdate},
        {2, 9, false, FirmwareVerdict::NeedUpdate}, {2, 9, true, FirmwareVerdict::Older},
        {3, 0, false, FirmwareVerdict::Newer},      {2, 11, false, FirmwareVerdict::Newer},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareFirmware(c.main, c.slave, cfg, c.marker), c.verdict) << c.main << "." << c.slave;
    }
    cfg.mENABLE_FORCE_UPDATE = false;
    EXPECT_EQ(compareFirmware(1, 0, cfg, false), FirmwareVerdict::Older);
    cfg.mNO_FW_NEWER_DIALOG = true;
    EXPECT_EQ(compareFirmware(3, 0, cfg, false), FirmwareVerdict::NewerQuiet);
}

TEST(ReplyApplyTest, ValuesAreCheckedAndNonsenseChangesNothing) {
    auto state = std::make_unique<DeviceMirror>();
    const auto dsp = [](DspSub sub, device::ReplyPayload payload) {
        return DeviceReply{ReplyMessage::ReadDspValue, raw(sub), std::move(payload)};
    };
    EXPECT_EQ(applyReply(*state, dsp(DspSub::SourceSwitch, 83), true).item, ViewItem::Source);
    EXPECT_EQ(state->current.source, 2);
    applyReply(*state, dsp(DspSub::SourceSwitch, 7), true);
    EXPECT_EQ(state->current.source, kSourceLowLevel);

    const auto before = std::make_unique<DeviceMirror>(*state);
    // A record where a value belongs, a value where a record belongs, unknown types and items.
    EXPECT_EQ(applyReply(*state, dsp(DspSub::Volume, device::McuVersionRecord{}), true).item, ViewItem::None);
    EXPECT_EQ(applyReply(*state, {ReplyMessage::ReadMcuValue, raw(device::McuSub::Handshake), 5}, true).item,
              ViewItem::None);
    EXPECT_EQ(applyReply(*state, dsp(static_cast<DspSub>(0x7F), 1), true).item, ViewItem::None);
    EXPECT_EQ(applyReply(*state, {ReplyMessage::ReadKtvValue, 11, 5}, true).item, ViewItem::None);
    EXPECT_EQ(applyReply(*state, {ReplyMessage::ReadKtvValue, 0, 5}, true).item, ViewItem::None);
    EXPECT_EQ(std::memcmp(&before->current, &state->current, sizeof(Profile)), 0);

    // A handshake of a model the table does not know stores nothing and asks for the box.
    device::McuVersionRecord unknown;
    unknown.modelId = 250;
    const ViewChange c =
        applyReply(*state, {ReplyMessage::ReadMcuValue, raw(device::McuSub::Handshake), unknown}, true);
    EXPECT_EQ(c.item, ViewItem::Handshake);
    EXPECT_EQ(c.band, 1);
    EXPECT_EQ(state->current.model, -1);

    // A scene name is the device's own text: a line break or an escape in it is shown as '?'.
    device::SceneNameRecord name;
    name.index = 2;
    const char raw8[] = "Ro\nck\x1b[";
    std::copy(raw8, raw8 + 7, name.name.begin());
    applyReply(*state, {ReplyMessage::SaveSence, raw(device::FlashSub::SceneName), name}, true);
    EXPECT_EQ(state->sceneNames[2], u"Ro?ck?[");

    // The main volume never leaves the slider's range, whatever the device says.
    const auto& cfg = currentModel();
    for (int r : {-128, 0, 127}) {
        const int x = ChannelLogic::MainVolumeFromDevice(r, cfg.mMAIN_VOLUME_SLIDER_DEFAULT);
        EXPECT_GE(x, std::min(cfg.mMAIN_VOLUME_SLIDER_MIN, cfg.mMAIN_VOLUME_SLIDER_MAX));
        EXPECT_LE(x, std::max(cfg.mMAIN_VOLUME_SLIDER_MIN, cfg.mMAIN_VOLUME_SLIDER_MAX));
    }
}

} // namespace
} // namespace nevrix
