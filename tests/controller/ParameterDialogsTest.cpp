// The parameter dialogs' decisions: what each control stores in the profile and what it sends,
// at both ends of every range, for typed values out of range or not numbers at all, and the
// parts a model record hides.

#include "controller/ParameterDialogs.h"

#include "device/Packet.h"
#include "sim/VirtualDevice.h"
#include "tests/model/ModelScope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace nevrix {
namespace {

using device::DspSub;
using device::McuSub;
using device::PacketType;
using Bytes = std::vector<std::uint8_t>;

// One request as the capture hook saw it: packet type, sub-command and a copy of the payload; the
// defaulted equality lets whole vectors of them be compared in EXPECT_EQ.
struct Sent {
    std::uint8_t type;
    std::uint8_t sub;
    Bytes payload;
    bool operator==(const Sent&) const = default;
};

// Lets gtest print a mismatching Sent; the hex flag set for the sub-command stays on for the
// payload bytes too, until the closing std::dec restores decimal for later output on the stream.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    os << "type " << int(s.type) << " sub 0x" << std::hex << int(s.sub) << " [";
    for (auto b : s.payload) {
        os << " " << int(b);
    }
    return os << " ]" << std::dec;
}

// Builds the expected DSP request from enum values, converted to bytes the same way the capture
// hook converts the sent request.
Sent dsp(DspSub sub, Bytes payload) {
    return {device::raw(PacketType::Dsp), device::raw(sub), std::move(payload)};
}
Sent mcu(McuSub sub, Bytes payload) {
    return {device::raw(PacketType::Mcu), device::raw(sub), std::move(payload)};
}
// The KTV item number becomes the sub-command byte; the tests only use items 1 to 10.
Sent ktv(int item, Bytes payload) {
    return {device::raw(PacketType::Ktv), static_cast<std::uint8_t>(item), std::move(payload)};
}

class ParameterDialogsTest : public ::testing::Test {
protected:
    // Every test starts from the built-in model record; tests that need other switches call
    // install again.
    void SetUp() override { install(test::builtInRecord()); }
    // The old link goes before the old scope, and the new scope is made before the new link, so
    // the new link is created while the wanted model record is in place.
    void install(const ModelCfg& cfg) {
        link.reset();
        scope.reset();
        scope = std::make_unique<test::ModelScope>(cfg);
        // The virtual device and the link share the fixture's clock.
        link = std::make_unique<device::DspDevice>(std::make_shared<sim::VirtualDevice>(clock, 0), clock);
        // Every request the link makes is appended to sent, so a test sees what an action sent
        // without reading the device.
        link->SetRequestCapture([this](const device::RequestSpec& r, std::span<const std::uint8_t> p) {
            sent.push_back({device::raw(r.type), r.subcmd, {p.begin(), p.end()}});
        });
        // A fresh profile and an empty capture list: nothing sent while building the link counts
        // against a test.
        profile = Profile{};
        sent.clear();
    }
    // What one action sent, alone.
    std::vector<Sent> take() { return std::exchange(sent, {}); }

    std::shared_ptr<device::ManualClock> clock = std::make_shared<device::ManualClock>();
    std::unique_ptr<test::ModelScope> scope;
    std::unique_ptr<device::DspDevice> link;
    Profile profile;
    // Requests in the order they were made; cleared by take, runRows or install.
    std::vector<Sent> sent;
};

// One user action on a row and what it must leave behind.
struct RowCase {
    // Label added to every failure message of the case.
    const char* what;
    // Control name looked up with rows.find.
    const char* control;
    // Slide uses pos, Type uses text, Up and Down step the row once.
    enum { Slide, Type, Up, Down } action;
    // Slider position; only read by Slide.
    int pos;
    // Typed text; only read by Type.
    const char* text;
    std::vector<Sent> expect; // empty: nothing sent
    const char* shown;        // what the edit shows afterwards
};

// Cases run in order on the same rows, so each starts from the value the one before left: an arrow
// at the top only does nothing because the case before set the top.
void runRows(ParamRows& rows, std::vector<Sent>& sent, const std::vector<RowCase>& cases) {
    for (const auto& c : cases) {
        sent.clear();
        const int i = rows.find(c.control);
        // A fatal assertion returns from runRows, so a missing control stops the remaining cases.
        ASSERT_GE(i, 0) << c.what;
        switch (c.action) {
        case RowCase::Slide:
            rows.Slide(i, c.pos);
            break;
        case RowCase::Type:
            rows.Type(i, c.text);
            break;
        case RowCase::Up:
        case RowCase::Down:
            // Up and Down share Step; the flag is true only for Up.
            rows.Step(i, c.action == RowCase::Up);
            break;
        }
        // The whole list is compared, so an action that sends nothing, or two requests, fails a
        // case that expects one.
        EXPECT_EQ(sent, c.expect) << c.what;
        EXPECT_EQ(rows.text(i), c.shown) << c.what;
    }
    // Leaves nothing behind for a later take().
    sent.clear();
}

// The threshold slider runs 0 to 31 while the device index runs the other way, 31 to 0, in 1.5 dB
// steps: position 0 is -30 - 31 × 1.5 = -76.5 dB. Typed -40 is 6.67 steps below -30, so index 7,
// shown as -40.5 dB. The gain index counts 1 dB steps up from -32 dB, so 16 dB is index 48.
TEST_F(ParameterDialogsTest, NoiseGateRowsMapPositionsToDeviceIndices) {
    ParamRows rows = noiseGateRows(profile, *link);
    runRows(rows, sent,
            {
                {"lowest threshold",
                 "slider_noise_threshold",
                 RowCase::Slide,
                 0,
                 "",
                 {dsp(DspSub::NoiseGateThreshold, {0, 31})},
                 "-76.5dB"},
                {"highest threshold",
                 "slider_noise_threshold",
                 RowCase::Slide,
                 31,
                 "",
                 {dsp(DspSub::NoiseGateThreshold, {0, 0})},
                 "-30.0dB"},
                {"typed -40 is the nearest step",
                 "edit_noise_threshold",
                 RowCase::Type,
                 0,
                 "-40",
                 {dsp(DspSub::NoiseGateThreshold, {0, 7})},
                 "-40.5dB"},
                {"typed above the range",
                 "edit_noise_threshold",
                 RowCase::Type,
                 0,
                 "12dB",
                 {dsp(DspSub::NoiseGateThreshold, {0, 0})},
                 "-30.0dB"},
                {"arrow at the top does nothing", "edit_noise_threshold", RowCase::Up, 0, "", {}, "-30.0dB"},
                {"letters are refused", "edit_noise_threshold", RowCase::Type, 0, "loud", {}, "-30.0dB"},
                {"arrow down one step",
                 "edit_noise_threshold",
                 RowCase::Down,
                 0,
                 "",
                 {dsp(DspSub::NoiseGateThreshold, {0, 1})},
                 "-31.5dB"},
                {"lowest gain",
                 "slider_drc_gain",
                 RowCase::Slide,
                 0,
                 "",
                 {dsp(DspSub::NoiseGateDrcGain, {0, 0})},
                 "-32.0dB"},
                {"typed gain below the range",
                 "edit_drc_gain",
                 RowCase::Type,
                 0,
                 "-99",
                 {dsp(DspSub::NoiseGateDrcGain, {0, 0})},
                 "-32.0dB"},
                {"highest gain",
                 "edit_drc_gain",
                 RowCase::Type,
                 0,
                 "16.0dB",
                 {dsp(DspSub::NoiseGateDrcGain, {0, 48})},
                 "16.0dB"},
            });
    // The profile stores decibels, not indices: -31.5 is what the last arrow-down case left.
    EXPECT_FLOAT_EQ(profile.noiseGateThreshold, -31.5f);
    EXPECT_FLOAT_EQ(profile.noiseGateDrcGain, 16.0f);

    // One toggle from the fresh profile turns the gate on and sends the single byte 1.
    toggleNoiseGate(profile, *link);
    EXPECT_TRUE(profile.noiseGateOn);
    EXPECT_EQ(take(), std::vector<Sent>{dsp(DspSub::NoiseGate, {1})});
}

// The range is -60 to -40 dBu, and the value one below the minimum, -61, is shown as the given off
// text: typed text above the range clamps to -40, text below it becomes -61, and the off text
// itself is accepted as -61.
TEST_F(ParameterDialogsTest, NoiseThresholdShowsItsMinimumAsOff) {
    ParamRows rows = noiseThresholdRows(profile, *link, "Off");
    // The device takes the threshold as a two's-complement byte: -40 goes out as 216.
    const auto signedByte = [](int v) { return static_cast<std::uint8_t>(static_cast<std::int8_t>(v)); };
    runRows(rows, sent,
            {
                {"typed above the range",
                 "value_edt",
                 RowCase::Type,
                 0,
                 "-20",
                 {dsp(DspSub::InputThreshold, {signedByte(-40)})},
                 "-40dBu"},
                {"the off text is the minimum",
                 "value_edt",
                 RowCase::Type,
                 0,
                 "Off",
                 {dsp(DspSub::InputThreshold, {signedByte(-61)})},
                 "Off"},
                {"arrow up from off",
                 "value_edt",
                 RowCase::Up,
                 0,
                 "",
                 {dsp(DspSub::InputThreshold, {signedByte(-60)})},
                 "-60dBu"},
                {"typed below the range is off",
                 "value_edt",
                 RowCase::Type,
                 0,
                 "-90dBu",
                 {dsp(DspSub::InputThreshold, {signedByte(-61)})},
                 "Off"},
                {"arrow down at off does nothing", "value_edt", RowCase::Down, 0, "", {}, "Off"},
                {"letters are refused", "value_edt", RowCase::Type, 0, "quiet", {}, "Off"},
            });
    // Off is kept in the profile as the number -61, not as a flag.
    EXPECT_EQ(profile.inputThreshold, -61);
}

TEST_F(ParameterDialogsTest, NoiseMetersFollowTheSourceInputs) {
    profile.source = kSourceHighLevel;
    // The high-level source's meter count is capped at 12 even if the model has more inputs.
    EXPECT_EQ(noiseMeterCount(profile), std::min(currentModel().mHI_INPUT_CHANNEL_NUMBER, 12));
    profile.source = kSourceBluetooth;
    EXPECT_EQ(noiseMeterCount(profile), currentModel().mBT_INPUT_CHANNEL_NUMBER);
}

// ACC clamps typed values to 0..10, and the remote-out delay steps by one from a typed 7. The
// power-off delay has a range of 0 to 1000 ms and goes out as two bytes, high byte first: 1000 is
// 0x03, 0xE8.
TEST_F(ParameterDialogsTest, DelayRowsClampAndSend) {
    ParamRows on = powerOnDelayRows(profile, *link);
    runRows(
        on, sent,
        {
            {"acc top", "slider_acc", RowCase::Slide, 10, "", {mcu(McuSub::Acc, {10})}, "10"},
            {"acc typed above", "edit_acc", RowCase::Type, 0, "99", {mcu(McuSub::Acc, {10})}, "10"},
            {"acc typed below", "edit_acc", RowCase::Type, 0, "-3", {mcu(McuSub::Acc, {0})}, "0"},
            {"rem out typed",
             "edit_remout_delay",
             RowCase::Type,
             0,
             "7",
             {mcu(McuSub::RemOutDelay, {7})},
             "7"},
            {"rem out arrow", "edit_remout_delay", RowCase::Up, 0, "", {mcu(McuSub::RemOutDelay, {8})}, "8"},
        });
    // 0 is the clamped -3 from the last ACC case; 8 comes from the arrow after the typed 7.
    EXPECT_EQ(profile.acc, 0);
    EXPECT_EQ(profile.remOutDelay, 8);

    ParamRows off = powerOffDelayRows(profile, *link);
    runRows(off, sent,
            {
                {"typed above the fixed range",
                 "value_edt",
                 RowCase::Type,
                 0,
                 "1500 ms",
                 {mcu(McuSub::PowerOffDelay, {0x03, 0xE8})},
                 "1000 ms"},
                {"bottom",
                 "slider_poweroff_delay",
                 RowCase::Slide,
                 0,
                 "",
                 {mcu(McuSub::PowerOffDelay, {0, 0})},
                 "0 ms"},
                {"arrow at the bottom", "value_edt", RowCase::Down, 0, "", {}, "0 ms"},
                {"letters refused", "value_edt", RowCase::Type, 0, "soon", {}, "0 ms"},
            });
    EXPECT_EQ(profile.powerOffDelay, 0u);
}

// Each row sends its own KTV item number. Echo delay clamps 5000 to 1000 and sends it as two
// bytes, high byte first. Bass clamps -40 to -12 and sends it as the signed byte 0xF4. Text after
// the number, as in "12dB", is accepted.
TEST_F(ParameterDialogsTest, KtvRowsSendTheirItems) {
    ParamRows rows = ktvRows(profile, *link);
    runRows(
        rows, sent,
        {
            {"a unit after the number", "edit_mic_volume", RowCase::Type, 0, "12dB", {ktv(1, {12})}, "12dB"},
            {"music volume top", "slider_bgmusic_volume", RowCase::Slide, 60, "", {ktv(2, {60})}, "60dB"},
            {"echo delay, two bytes",
             "edit_echo_delay",
             RowCase::Type,
             0,
             "5000ms",
             {ktv(5, {0x03, 0xE8})},
             "1000ms"},
            {"bass bottom, signed", "edit_bass", RowCase::Type, 0, "-40", {ktv(9, {0xF4})}, "-12"},
            {"treble arrow", "edit_treble", RowCase::Up, 0, "", {ktv(10, {1})}, "1"},
            {"reverb time", "slider_reverb_time", RowCase::Slide, 250, "", {ktv(7, {250})}, "250ms"},
            {"voice changer refused", "edit_voice_changer", RowCase::Type, 0, "robot", {}, "0"},
        });
    EXPECT_EQ(profile.ktvMicVol, 12);
    EXPECT_EQ(profile.ktvEchoDelay, 1000);
    EXPECT_EQ(profile.ktvBassGain, -12);
    // The howling switch is item 3 and is stored as 1.
    setKtvHowling(profile, *link, true);
    EXPECT_EQ(profile.ktvHowling, 1);
    EXPECT_EQ(take(), std::vector<Sent>{ktv(3, {1})});
}

TEST_F(ParameterDialogsTest, CompressorSendsTheWholeChannelOnSourceZero) {
    ModelCfg cfg = test::builtInRecord();
    cfg.mENABLE_COMPRESSOR = true;
    cfg.mENABLE_COMPRESSOR2 = false;
    install(cfg);
    profile.source = 5; // the profile's source must not reach the command
    profile.compBypass[3] = 0;
    profile.compRatio[3] = 4.0f;
    profile.compAttack[3] = 20;
    profile.compRelease[3] = 500;
    profile.compSoftKnee[3] = 6.0f;
    ParamRows rows = compressorRows(profile, *link, 3);
    // This form shows five rows, the ratio and knee among them.
    ASSERT_EQ(rows.size(), 5);
    // scene, source, ch, bypass, threshold + 100 (whole, tenths), ratio, knee, attack, release.
    const auto block = [](std::uint8_t bypass, std::uint8_t thr, std::uint8_t thrTenths,
                          std::uint8_t attack) {
        return dsp(DspSub::CompressorSetting,
                   {0, 0, 3, bypass, thr, thrTenths, 4, 0, 6, 0, 0, attack, 0x01, 0xF4});
    };
    runRows(
        rows, sent,
        {
            {"threshold typed with a fraction",
             "edit_noise",
             RowCase::Type,
             0,
             "-19.46",
             {block(0, 80, 5, 20)},
             "-19.5dB"},
            {"threshold typed above the range",
             "edit_noise",
             RowCase::Type,
             0,
             "3dB",
             {block(0, 100, 0, 20)},
             "0.0dB"},
            {"arrow at the top does nothing", "edit_noise", RowCase::Up, 0, "", {}, "0.0dB"},
            {"threshold bottom", "slider_noise", RowCase::Slide, -900, "", {block(0, 10, 0, 20)}, "-90.0dB"},
            {"ratio refused", "edit_ratio", RowCase::Type, 0, "x", {}, "4.0"},
            {"attack arrow steps 10 ms",
             "edit_attack_time",
             RowCase::Up,
             0,
             "",
             {block(0, 10, 0, 30)},
             "30ms"},
        });
    // Switching bypass resends the same block with the threshold and attack the rows left.
    setCompressorBypass(profile, *link, 3, true);
    EXPECT_EQ(take(), std::vector<Sent>{block(1, 10, 0, 30)});
    EXPECT_EQ(profile.compBypass[3], 1);
}

TEST_F(ParameterDialogsTest, CompressorOfTheSecondFormHasNoRatioOrKnee) {
    ModelCfg cfg = test::builtInRecord();
    cfg.mENABLE_COMPRESSOR = false;
    cfg.mENABLE_COMPRESSOR2 = true;
    install(cfg);
    profile.source = 4;
    profile.compThreshold[1] = -10.0f;
    profile.compAttack[1] = 50;
    ParamRows rows = compressorRows(profile, *link, 1);
    // Rows the second form lacks are not found, and find reports that as -1.
    EXPECT_EQ(rows.find("edit_ratio"), -1);
    EXPECT_EQ(rows.find("edit_soft_knee"), -1);
    // Release travels in tenths of a second: a typed 1234 ms is stored as the 1200 the device keeps.
    rows.Type(rows.find("edit_release_time"), "1234");
    EXPECT_EQ(profile.compRelease[1], 1200);
    EXPECT_EQ(rows.text(rows.find("edit_release_time")), "1200ms");
    // scene, source, ch, chEnd, threshold (whole, tenths, signed), attack, release (s, tenths).
    EXPECT_EQ(take(), std::vector<Sent>{dsp(DspSub::CompressorSetting2, {0, 0, 1, 1, 0xF6, 0, 0, 50, 1, 2})});
}

// With 8 outputs there are 8 columns of 3 rows each; column indices run 0 to 7, so no row ends in
// _8.
TEST_F(ParameterDialogsTest, CompressorsOfAllChannelsStepAndSwitch) {
    ModelCfg cfg = test::builtInRecord();
    cfg.mENABLE_COMPRESSOR = true;
    cfg.mENABLE_COMPRESSOR_ON = true;
    cfg.mOUT_CHANNEL_NUMBER = 8;
    install(cfg);
    EXPECT_EQ(compressorColumns(), 8);
    ParamRows rows = compressorsOnRows(profile, *link);
    ASSERT_EQ(rows.size(), 24);
    EXPECT_EQ(rows.find("edit_threshold_8"), -1);
    struct Case {
        const char* edit;
        int from;
        bool up;
        int to;
    };
    // Each start value lies between steps; Up and Down from it land on the listed values, not on
    // the start plus or minus a fixed amount.
    const Case cases[] = {
        {"edit_attack_time_2", 25, true, 30},
        {"edit_attack_time_2", 25, false, 10},
        {"edit_release_time_7", 250, true, 300},
        {"edit_release_time_7", 250, false, 100},
    };
    for (const auto& c : cases) {
        const int i = rows.find(c.edit);
        ASSERT_GE(i, 0);
        const bool attack = std::string(c.edit).find("attack") != std::string::npos;
        const int ch = attack ? 2 : 7;
        (attack ? profile.compAttack : profile.compRelease)[ch] = c.from;
        EXPECT_TRUE(rows.Step(i, c.up));
        EXPECT_EQ((attack ? profile.compAttack : profile.compRelease)[ch], c.to) << c.edit << " " << c.up;
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].sub, device::raw(DspSub::CompressorSetting));
        // The channel byte of the block is the stepped column.
        EXPECT_EQ(sent[0].payload[2], ch);
        sent.clear();
    }
    profile.source = 3;
    // The on/off command carries scene 0, source 0 although the profile's source is 3, then the
    // channel as both range ends, then 0 for off.
    setCompressorOn(profile, *link, 6, false);
    EXPECT_FALSE(profile.channels[6].compressorOn);
    EXPECT_EQ(take(), std::vector<Sent>{dsp(DspSub::CompressorOnCh, {0, 0, 6, 6, 0})});
    setCompressorOn(profile, *link, 8, false); // a hidden column
    EXPECT_TRUE(take().empty());

    // The on/off switches can be shown without the values, and then there are no value rows at
    // all.
    cfg.mENABLE_COMPRESSOR = false;
    cfg.mENABLE_COMPRESSOR_ON = true;
    install(cfg);
    EXPECT_TRUE(compressorSwitchesShown());
    EXPECT_FALSE(compressorValuesShown());
    EXPECT_EQ(compressorsOnRows(profile, *link).size(), 0);
}

TEST_F(ParameterDialogsTest, CrossSourceBlockAndRestore) {
    CsAutoSettings s;
    ParamRows rows = csAutoRows(s, *link);
    ASSERT_EQ(rows.size(), 9);
    // The level slider counts hundredths: 150 is 1.5.
    rows.Slide(rows.find("slider_auto_3"), 150);
    EXPECT_FLOAT_EQ(s.levels[3], 1.5f);
    rows.Type(rows.find("edit_auto_0"), "7");
    // Typed 7 clamps to 2 and shows three decimals.
    EXPECT_EQ(rows.text(rows.find("edit_auto_0")), "2.000");
    EXPECT_FALSE(rows.Type(rows.find("edit_auto_1"), "abc"));
    setCsAutoSwitch(s, *link, 4, false);
    setCsAutoCombo(s, *link, 2, 1);
    s.scene = 3;
    // Four requests: slider, typed level, switch and combo; the refused text sends nothing, and
    // setting scene directly sends nothing either.
    ASSERT_EQ(take().size(), 4u);

    // Restoring sends one block with scene 3 in byte 0, while switches, levels and combos hold the
    // values the test expects below, not the ones set above. Byte 0 is the scene, bytes 1 to 11
    // are all 1, nine levels of 1.0 start at byte 12, and bytes 48 to 51 follow.
    restoreCsAuto(s, *link);
    const auto out = take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].sub, device::raw(DspSub::CsAutoSetting));
    const Bytes& b = out[0].payload;
    ASSERT_EQ(b.size(), CsAutoSettings::kBlockSize);
    EXPECT_EQ(b[0], 3);
    for (int k = 1; k <= 11; ++k) {
        EXPECT_EQ(b[static_cast<std::size_t>(k)], 1) << k;
    }
    for (int k = 0; k < 9; ++k) {
        float level = 0;
        // The levels are raw floats in host byte order, 4 bytes each, so 12 + 4 × 9 ends at byte
        // 48.
        std::memcpy(&level, &b[static_cast<std::size_t>(12 + 4 * k)], sizeof level);
        EXPECT_FLOAT_EQ(level, 1.0f) << k;
    }
    EXPECT_EQ((Bytes{b[48], b[49], b[50], b[51]}), (Bytes{0, 5, 5, 5}));
}

} // namespace
} // namespace nevrix
