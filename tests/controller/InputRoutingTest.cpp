/*
 * Tests for input routing and the input mixer. The fixture builds a model-record scope, a profile
 * and a DspDevice over a simulated device. Its request capture records each outgoing packet's
 * type, subcommand and payload, so a test drives InputRouting or MixerLogic and then checks the
 * captured bytes and the profile. Other tests cover the sources offered, device-code mapping,
 * replies applied to a DeviceMirror, the read plan, mixer paging and second-DSP monitor channels.
 * install must run before anything else, and openMixer only after install, because both objects
 * hold references to the fixture's profile and link.
 */
#include "controller/InputRouting.h"
#include "controller/ChannelSlot.h"
#include "controller/MixerLogic.h"
#include "controller/ProfileTransfer.h"
#include "controller/ReplyApply.h"
#include "controller/SpeakerRoles.h"

#include "device/Packet.h"
#include "sim/VirtualDevice.h"
#include "tests/model/ModelScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace nevrix {
namespace {

using device::DspSub;
using Bytes = std::vector<std::uint8_t>;

// One captured request. type and sub hold the raw enum bytes, so filters compare them against
// device::raw values.
struct Sent {
    std::uint8_t type;
    std::uint8_t sub;
    Bytes payload;
};

// Three records the tests are about: one without an input mixer (routing on the main page), one
// with the CS47048 cross-source command, one with more than 16 inputs (four-byte routing masks).
ModelCfg noMixerRecord() {
    ModelCfg cfg = test::builtInRecord();
    // Turning off the input mixer and the USB device option is what makes this record offer both
    // UDP and SCP, plus the coaxial source, in the sources test.
    cfg.mENABLE_INPUT_MIXER = false;
    cfg.mENABLE_MIXER_BUTTON = false;
    cfg.mCOAX_INPUT_CHANNEL_NUMBER = 2;
    cfg.mSUPPORT_USB_DEVICE_OPTION = false;
    return cfg;
}

ModelCfg cs47048Record() {
    ModelCfg cfg = test::builtInRecord();
    cfg.mMXIER_CMD_FORMAT_CS47048 = true;
    return cfg;
}

ModelCfg wideRecord() {
    ModelCfg cfg = test::builtInRecord();
    // Input 18 in the routing test needs bit 17, so this record's mask needs more than the single
    // byte that eight inputs use.
    cfg.mMAX_INPUT_CHANNEL_NUMBER = 20;
    cfg.mHI_INPUT_CHANNEL_NUMBER = 20;
    cfg.mMIXER_MAX_INPUT_CH = 20;
    return cfg;
}

class InputRoutingTest : public ::testing::Test {
protected:
    // Mixer and routing are reset first because they refer to the profile and link that are
    // replaced below; destroying them later would leave them pointing at freed objects.
    void install(const ModelCfg& cfg) {
        mixer.reset();
        routing.reset();
        // The old scope ends before the new one is made, so two record scopes never overlap.
        scope.reset();
        scope = std::make_unique<test::ModelScope>(cfg);
        profile = std::make_unique<Profile>();
        link = std::make_unique<device::DspDevice>(std::make_shared<sim::VirtualDevice>(clock, 0), clock);
        // The device is told the input count plus the split cross-source mix channels, not the
        // input count alone.
        link->SetModelParams(cfg.mFwModelID, cfg.mOUT_CHANNEL_NUMBER,
                             cfg.mMAX_INPUT_CHANNEL_NUMBER + cfg.mSPLIT_CROSS_SOURCE_MIX_CH, false, false,
                             false);
        // Every request the link builds passes through here. The payload is copied, so later sends
        // cannot alter what a test already holds.
        link->SetRequestCapture([this](const device::RequestSpec& r, std::span<const std::uint8_t> p) {
            sent.push_back({device::raw(r.type), r.subcmd, {p.begin(), p.end()}});
        });
        // The routing writes usbOption back to the fixture, which the USB test checks. The
        // connected lambda reads the flag at each call, so clearing connected part-way through a
        // test changes what is sent.
        routing = std::make_unique<InputRouting>(*profile, *link, routingView, usbOption,
                                                 [this] { return connected; });
        // Setup traffic is dropped so that counts in a test cover only its own calls.
        sent.clear();
    }
    // Opens the mixer of source with no input routed, whatever the record's factory routing.
    void openMixer(int source) {
        for (int c = 0; c < kInputSlots; ++c) {
            profile->inputs[source][c] = 0;
            for (int r = 0; r < kInputSlots; ++r) {
                profile->inputMixVolume[source][r][c] = 0;
            }
        }
        // The bridge callback applies a pair change straight to the profile and link with the last
        // argument false.
        mixer = std::make_unique<MixerLogic>(*profile, *link, source, mixerView, [this](int pair, bool on) {
            setBridgeApplied(*profile, *link, pair, on, false);
        });
        sent.clear();
    }
    // Only DSP packets of the given subcommand are returned, in send order. MCU packets are
    // counted separately where needed.
    std::vector<Bytes> of(DspSub sub) const {
        std::vector<Bytes> out;
        for (const auto& s : sent) {
            if (s.type == device::raw(device::PacketType::Dsp) && s.sub == device::raw(sub)) {
                out.push_back(s.payload);
            }
        }
        return out;
    }

    // Records each view call so tests can check what the routing showed and how often it polled
    // the main volume.
    struct RoutingViewSpy : RoutingView {
        std::vector<int> sources;
        int polls = 0;
        std::vector<std::pair<int, int>> routed; // (ch, inputs shown)
        void showSource(int s) override { sources.push_back(s); }
        // Only the channel and the number of inputs shown are kept; the mask argument is ignored.
        void showRouting(int ch, int inputs, std::uint32_t) override { routed.push_back({ch, inputs}); }
        void pollMainVolume() override { ++polls; }
    } routingView;
    // Counts refused edits and the flush timers a throttled slider starts.
    struct MixerViewSpy : MixerView {
        std::vector<std::pair<int, int>> refused;
        int flushTimers = 0;
        void showRefused(int row, int out) override { refused.push_back({row, out}); }
        void startFlushTimer() override { ++flushTimers; }
    } mixerView;

    // The clock is shared by the simulated device and the link. Tests advance it by hand to move
    // past send throttling.
    std::shared_ptr<device::ManualClock> clock = std::make_shared<device::ManualClock>();
    std::unique_ptr<test::ModelScope> scope;
    std::unique_ptr<Profile> profile;
    std::unique_ptr<device::DspDevice> link;
    std::unique_ptr<InputRouting> routing;
    std::unique_ptr<MixerLogic> mixer;
    std::vector<Sent> sent;
    bool usbOption = false;
    bool connected = true;
};

TEST_F(InputRoutingTest, SourcesOfferedFollowTheRecordAndTheUsbOption) {
    struct Case {
        const char* what;
        ModelCfg cfg;
        bool usb;
        std::vector<int> sources;
    };
    // Source 7 is UDP and 8 is SCP. With the record's USB option the flag picks one of them;
    // without the option both are offered, and the noMixer record also offers coaxial source 1.
    const Case cases[] = {
        {"USB option off: UDP, no SCP", test::builtInRecord(), false, {0, 2, 3, 5, 7}},
        {"USB option on: SCP, no UDP", test::builtInRecord(), true, {0, 2, 3, 5, 8}},
        {"no USB option: both, and coaxial inputs", noMixerRecord(), false, {0, 1, 2, 3, 5, 7, 8}},
        {"no USB option, flag set: both", noMixerRecord(), true, {0, 1, 2, 3, 5, 7, 8}},
        {"more than 16 inputs", wideRecord(), false, {0, 2, 3, 5, 7}},
    };
    for (const auto& c : cases) {
        // offeredSources takes no record, so each case installs its own scope for the length of
        // one loop pass.
        test::ModelScope record(c.cfg);
        EXPECT_EQ(offeredSources(c.usb), c.sources) << c.what;
    }
}

TEST_F(InputRoutingTest, DeviceCodesOutsideTheSourcesMeanLowLevel) {
    // Codes 81 to 90 map to sources 0 to 9 (86 gives 5). Any code outside that range, including
    // 80, 91, 0 and 255, gives source 4.
    const std::pair<int, int> cases[] = {{81, 0}, {86, 5}, {90, 9}, {80, 4}, {91, 4}, {0, 4}, {255, 4}};
    for (const auto& [code, source] : cases) {
        EXPECT_EQ(sourceOfDeviceCode(code), source) << code;
    }
    EXPECT_STREQ(sourceKey(12), "source_hi");
}

TEST_F(InputRoutingTest, RoutingClickSendsTheMaskAndStartsASilentInputAtFullLevel) {
    struct Case {
        const char* what;
        ModelCfg cfg;
        int source;
        int in; // from 1
        int ch;
        bool selected;
        std::int32_t maskBefore;
        int levelBefore;
        Bytes mixPayload; // scene, source, first, last, mask bytes
        int levelAfter;
        bool levelSent;
    };
    // Mix payload example: mask 0x01 plus input 2 (bit 1) gives 0x03. In the 20-input case, 0x1
    // plus input 18 (bit 17) gives 0x020001, sent high byte first as 02 00 01. A tick raises a
    // zero level to 100 and sends its trim; an existing level is kept and no trim is sent.
    const Case cases[] = {
        {"tick at level 0", noMixerRecord(), 5, 2, 3, true, 0x01, 0, {0, 5, 3, 3, 0x03}, 100, true},
        {"tick keeps a level", noMixerRecord(), 5, 2, 3, true, 0x01, 40, {0, 5, 3, 3, 0x03}, 40, false},
        {"untick", noMixerRecord(), 0, 1, 0, false, 0x03, 70, {0, 0, 0, 0, 0x02}, 70, false},
        {"CS47048 record", cs47048Record(), 3, 1, 11, true, 0, 0, {0, 3, 11, 11, 0x01}, 100, true},
        {"20 inputs: three mask bytes",
         wideRecord(),
         5,
         18,
         2,
         true,
         0x1,
         0,
         {0, 5, 2, 2, 0x02, 0x00, 0x01},
         100,
         true},
    };
    for (const auto& c : cases) {
        install(c.cfg);
        // SetInputIn acts on the profile's current source, so it is set before the click.
        profile->source = c.source;
        profile->inputs[c.source][c.ch] = c.maskBefore;
        profile->inputMixVolume[c.source][c.in - 1][c.ch] = c.levelBefore;
        routing->SetInputIn(c.in, c.ch, c.selected);
        ASSERT_EQ(of(DspSub::MixCh).size(), 1u) << c.what;
        EXPECT_EQ(of(DspSub::MixCh)[0], c.mixPayload) << c.what;
        EXPECT_EQ(profile->inputMixVolume[c.source][c.in - 1][c.ch], c.levelAfter) << c.what;
        const auto trims = of(DspSub::InputMixChTrim);
        ASSERT_EQ(trims.size(), c.levelSent ? 1u : 0u) << c.what;
        if (c.levelSent) {
            // Trim payload order: scene 0, source, input row from 0, first and last output (both
            // ch), level.
            EXPECT_EQ(trims[0],
                      (Bytes{0, static_cast<std::uint8_t>(c.source), static_cast<std::uint8_t>(c.in - 1),
                             static_cast<std::uint8_t>(c.ch), static_cast<std::uint8_t>(c.ch), 100}))
                << c.what;
        }
    }
}

TEST_F(InputRoutingTest, ASourceSwitchGoesToTheDeviceOnlyWhenConnected) {
    install(noMixerRecord());
    routing->SetInputSourceTo(3);
    EXPECT_EQ(profile->source, 3);
    ASSERT_EQ(of(DspSub::SourceSwitch).size(), 1u);
    // Switch payload is 81 plus the source: 81 + 3 = 84.
    EXPECT_EQ(of(DspSub::SourceSwitch)[0], Bytes{84});
    EXPECT_EQ(routingView.polls, 1);
    // Options 3..8 of every output are hidden for a source with two inputs.
    ASSERT_FALSE(routingView.routed.empty());
    EXPECT_EQ(routingView.routed.back().second, 2);

    sent.clear();
    connected = false;
    // While disconnected, the profile and the view still follow the switch, but no packet goes out
    // and the main volume is not polled again.
    routing->SetInputSourceTo(5);
    EXPECT_EQ(profile->source, 5);
    EXPECT_TRUE(of(DspSub::SourceSwitch).empty());
    EXPECT_EQ(routingView.polls, 1);
    EXPECT_EQ(routingView.sources.back(), 5);
}

TEST_F(InputRoutingTest, AUsbOptionFlipMovesBetweenUdpAndScp) {
    install(test::builtInRecord());
    // Switching the USB option moves a UDP source to SCP and back, sending codes 89 (81 + 8) and
    // then 88 (81 + 7).
    profile->source = kSourceUdp;
    routing->SetUsbOption(true);
    EXPECT_TRUE(usbOption);
    EXPECT_EQ(profile->source, kSourceScp);
    ASSERT_EQ(of(DspSub::SourceSwitch).size(), 1u);
    EXPECT_EQ(of(DspSub::SourceSwitch)[0], Bytes{89});
    routing->SetUsbOption(false);
    EXPECT_EQ(profile->source, kSourceUdp);
    EXPECT_EQ(of(DspSub::SourceSwitch).back(), Bytes{88});
    int pins = 0;
    for (const auto& s : sent) {
        pins += s.type == device::raw(device::PacketType::Mcu) &&
                s.sub == device::raw(device::McuSub::UsbPowerPin);
    }
    // Each flip also sends one USB power-pin MCU packet, so two flips make two.
    EXPECT_EQ(pins, 2);
}

TEST_F(InputRoutingTest, MixerLevelEditsWriteTheProfileAndSendOneCommandEach) {
    struct Case {
        const char* what;
        ModelCfg cfg;
        int source;
        std::function<void(MixerLogic&)> edit;
        int row, out;
        int level;     // stored afterwards
        bool bit;      // mask bit afterwards
        Bytes trim;    // the Input_Mix_Trim_Ctrl sent, empty for none
        bool maskSent; // a Mix_Ch_Ctrl went with it
    };
    // The first case shows a toggle at level 0 sending 100. The clamp case shows 250 stored and
    // sent as 100. The down key at 0 stays at 0, leaves the bit off and sends nothing. Stepping
    // down from an on crossing (100) gives 99 and leaves the bit set.
    const Case cases[] = {
        {"switching on a crossing at 0 sends 100",
         test::builtInRecord(),
         5,
         [](MixerLogic& m) { m.ToggleCrossing(1, 2, true); },
         1,
         2,
         100,
         true,
         {0, 5, 1, 2, 2, 100},
         true},
        {"a typed level",
         test::builtInRecord(),
         5,
         [](MixerLogic& m) { m.TypeLevel(0, 0, "37"); },
         0,
         0,
         37,
         true,
         {0, 5, 0, 0, 0, 37},
         true},
        {"a typed level beyond the range is clamped",
         cs47048Record(),
         3,
         [](MixerLogic& m) { m.TypeLevel(1, 4, "250"); },
         1,
         4,
         100,
         true,
         {0, 3, 1, 4, 4, 100},
         true},
        {"the down key",
         wideRecord(),
         5,
         [](MixerLogic& m) { m.StepLevel(19, 1, -1); },
         19,
         1,
         0,
         false,
         {},
         false},
        {"the key below an on crossing",
         wideRecord(),
         5,
         [](MixerLogic& m) {
             m.ToggleCrossing(19, 1, true);
             m.StepLevel(19, 1, -1);
         },
         19,
         1,
         99,
         true,
         {0, 5, 19, 1, 1, 99},
         false},
    };
    for (const auto& c : cases) {
        install(c.cfg);
        openMixer(c.source);
        c.edit(*mixer);
        EXPECT_EQ(profile->inputMixVolume[c.source][c.row][c.out], c.level) << c.what;
        EXPECT_EQ(((profile->inputs[c.source][c.out] >> c.row) & 1) != 0, c.bit) << c.what;
        const auto trims = of(DspSub::InputMixChTrim);
        if (c.trim.empty()) {
            EXPECT_TRUE(trims.empty()) << c.what;
        } else {
            ASSERT_FALSE(trims.empty()) << c.what;
            EXPECT_EQ(trims.back(), c.trim) << c.what;
        }
        // A false maskSent skips this check; it does not require that no mask was sent.
        if (c.maskSent) {
            ASSERT_FALSE(of(DspSub::MixCh).empty()) << c.what;
        }
    }
}

TEST_F(InputRoutingTest, ASliderAtZeroClearsTheCrossingAndLettersAreRefused) {
    install(test::builtInRecord());
    openMixer(5);
    mixer->ToggleCrossing(2, 3, true);
    // Moving the clock well past the toggle's send lets the slider's zero go out at once rather
    // than being held.
    clock->advance(1000);
    mixer->SetLevel(2, 3, 0, MixerLogic::Origin::Slider);
    EXPECT_FALSE(mixer->crossingOn(2, 3));
    EXPECT_EQ(profile->inputs[5][3] & (1 << 2), 0);
    // Level 0 from the slider clears bit 2 of output 3's mask, so the mask byte becomes 0x00.
    EXPECT_EQ(of(DspSub::MixCh).back(), (Bytes{0, 5, 3, 3, 0x00}));
    EXPECT_EQ(of(DspSub::InputMixChTrim).back(), (Bytes{0, 5, 2, 3, 3, 0}));

    sent.clear();
    // Non-numeric text returns false, sends nothing, reports one refusal and keeps the stored
    // level.
    EXPECT_FALSE(mixer->TypeLevel(2, 3, "loud"));
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(mixerView.refused.size(), 1u);
    EXPECT_EQ(profile->inputMixVolume[5][2][3], 0);
}

TEST_F(InputRoutingTest, LevelsShowInTheRecordsUnits) {
    ModelCfg cfg = test::builtInRecord();
    cfg.mMixerVol_Min = -30;
    cfg.mMixerVol_Max = 6;
    cfg.mMixerVol_ShowdB = true;
    test::ModelScope record(cfg);
    EXPECT_EQ(MixerLogic::levelText(0), "-30dB");
    EXPECT_EQ(MixerLogic::levelText(100), "6dB");
    // Percent maps linearly onto the record's dB range: -30 + 0.5 × 36 = -12.
    EXPECT_EQ(MixerLogic::levelText(50), "-12dB");
    EXPECT_EQ(MixerLogic::percentOfText("-12dB"), 50);
    // Parsed values are clamped: 20 dB is beyond +6 and gives 100, -99 is below -30 and gives 0,
    // and text with no number gives nullopt.
    EXPECT_EQ(MixerLogic::percentOfText("20"), 100);
    EXPECT_EQ(MixerLogic::percentOfText("-99"), 0);
    EXPECT_EQ(MixerLogic::percentOfText("abc"), std::nullopt);
    ModelCfg plain = test::builtInRecord();
    // The inner scope overrides the outer one while it lives. With no dB display, the text is just
    // the percent.
    test::ModelScope inner(plain);
    for (int p : {0, 1, 57, 100}) {
        EXPECT_EQ(MixerLogic::levelText(p), std::to_string(p));
    }
}

TEST_F(InputRoutingTest, ABridgedPairRepeatsEveryChangeOnItsPartner) {
    install(test::builtInRecord());
    openMixer(0);
    // Pair p covers outputs 2p and 2p+1, so pair 1 is outputs 2 and 3.
    mixer->SetBridge(1, true); // outputs 2 and 3
    EXPECT_EQ(profile->bridgeOutputs[1], 1);
    sent.clear();
    mixer->ToggleCrossing(0, 3, true);
    EXPECT_TRUE(mixer->crossingOn(0, 2));
    EXPECT_EQ(profile->inputMixVolume[0][0][2], 100);
    const auto trims = of(DspSub::InputMixChTrim);
    // The edited output's trim is sent first and its partner's second, each with the same level.
    ASSERT_EQ(trims.size(), 2u);
    EXPECT_EQ(trims[0], (Bytes{0, 0, 0, 3, 3, 100}));
    EXPECT_EQ(trims[1], (Bytes{0, 0, 0, 2, 2, 100}));
    mixer->TypeLevel(0, 2, "25");
    EXPECT_EQ(profile->inputMixVolume[0][0][3], 25);
}

TEST_F(InputRoutingTest, ASliderDragSendsAtMostOncePer200MsAndTheLastValueOnFlush) {
    install(test::builtInRecord());
    openMixer(2);
    clock->advance(10000);
    // 100 steps 10 ms apart span 1000 ms. At one send per 200 ms that is about five sends; the 4
    // to 6 bounds allow for where the window edges fall.
    for (int v = 1; v <= 100; ++v) {
        mixer->SetLevel(1, 0, v, MixerLogic::Origin::Slider);
        clock->advance(10);
    }
    const auto during = of(DspSub::InputMixChTrim).size();
    EXPECT_GE(during, 4u);
    EXPECT_LE(during, 6u);
    EXPECT_GT(mixerView.flushTimers, 0);
    // The profile holds the newest value at once, even when its send is held back.
    EXPECT_EQ(profile->inputMixVolume[2][1][0], 100);
    // The flush sends the held last value, and nothing is pending after it.
    mixer->FlushLevels();
    EXPECT_EQ(of(DspSub::InputMixChTrim).back(), (Bytes{0, 2, 1, 0, 0, 100}));
    EXPECT_FALSE(mixer->levelsPending());
}

TEST_F(InputRoutingTest, PhaseAndCrossSourcePartnersInBothCommandForms) {
    install(test::builtInRecord());
    openMixer(0);
    mixer->SetPhase(1, true);
    EXPECT_EQ(profile->inMixPhase[0][1], 1);
    // Phase is stored as 1 and sent as scene, source, row range 1..1 and value.
    EXPECT_EQ(of(DspSub::InputChPhase).back(), (Bytes{0, 0, 1, 1, 1}));
    mixer->SetVice(1, 201); // Bluetooth, channel 2
    EXPECT_EQ(profile->csmViceSource[0][1], 2);
    EXPECT_EQ(profile->csmViceCh[0][1], 1);
    // Cross-source payload: scene, source, row, partner source code 83 (81 + 2), partner channel
    // index 1, and a gain byte of 32.
    EXPECT_EQ(of(DspSub::CrossSourceMix).back(), (Bytes{0, 0, 1, 83, 1, 32}));
    mixer->SetViceGain(1, 40); // beyond the record's +6 dB
    EXPECT_EQ(mixer->viceGain(1), 6);
    // The gain byte is dB plus 32: +6 gives 38, and -32 (where -90 dB clamps) gives 0.
    EXPECT_EQ(of(DspSub::CrossSourceMix).back(), (Bytes{0, 0, 1, 83, 1, 38}));
    EXPECT_TRUE(mixer->TypeViceGain(1, "-90dB"));
    EXPECT_EQ(mixer->viceGain(1), -32);
    EXPECT_EQ(of(DspSub::CrossSourceMix).back(), (Bytes{0, 0, 1, 83, 1, 0}));
    mixer->SetVice(1, 1000);
    EXPECT_EQ(profile->csmViceSource[0][1], kNoViceSource);
    // With no partner the code byte is 91, outside the source range, and the list selection falls
    // on the last item.
    EXPECT_EQ(of(DspSub::CrossSourceMix).back()[3], 91);
    EXPECT_EQ(mixer->viceItemIndex(1), static_cast<int>(mixer->viceItems().size()) - 1);

    // The CS47048 form keeps the partner after the source's own inputs and sends no gain.
    install(cs47048Record());
    openMixer(3);
    mixer->SetVice(0, 1);
    // Source 3 has two inputs, so partner row 0 is kept at slot 2.
    EXPECT_EQ(profile->csmViceSource[3][2], 0);
    EXPECT_EQ(profile->csmViceCh[3][2], 1);
    EXPECT_TRUE(of(DspSub::CrossSourceMix).empty());
    // This form carries the partner code 81, its channel and the slot, with no gain byte.
    EXPECT_EQ(of(DspSub::CrossSourceMixCs47048).back(), (Bytes{0, 3, 81, 1, 2}));
    EXPECT_EQ(mixer->viceItemIndex(0), 1);
}

TEST_F(InputRoutingTest, AMixerOnASourceWithoutInputsOffersNothingAndSendsNothing) {
    install(test::builtInRecord());
    // The coaxial source has no inputs in the built-in record, so every row is inactive and each
    // edit, reset and clip request below must send nothing.
    openMixer(kSourceCoaxial);
    EXPECT_EQ(mixer->inputs(), 0);
    for (int row = 0; row < mixer->rows(); ++row) {
        EXPECT_FALSE(mixer->rowActive(row));
        mixer->ToggleCrossing(row, 0, true);
        mixer->SetPhase(row, true);
        mixer->SetVice(row, 0);
    }
    mixer->ResetInputs();
    mixer->RequestClipFlags();
    EXPECT_TRUE(sent.empty());
}

TEST_F(InputRoutingTest, TheMixerAndTheTransferSendTheSameBytes) {
    install(test::builtInRecord());
    openMixer(0);
    mixer->TypeLevel(1, 7, "64");
    mixer->SetViceGain(0, 2);
    ASSERT_FALSE(of(DspSub::InputMixChTrim).empty());
    ASSERT_FALSE(of(DspSub::CrossSourceMix).empty());
    const Bytes edit = of(DspSub::InputMixChTrim).back();
    const Bytes cross = of(DspSub::CrossSourceMix).back();
    sent.clear();
    link->OpenHIDDevice(""); // captured all the same: nothing reaches the device
    ASSERT_TRUE(link->IsOpen());
    TransferOutcome outcome;
    // The whole mixer transfer runs with the same profile the mixer just edited.
    SetMixerToMCU(*link, *profile, sourceInputChannelCount(0), 0, 0, outcome, {});
    bool levelFound = false;
    for (const auto& p : of(DspSub::InputMixChTrim)) {
        // The transfer sends a row over ranges of outputs: the edited output's byte must match.
        if (p[2] == 1 && p[3] <= 7 && p[4] >= 7) {
            levelFound = true;
            EXPECT_EQ(p[5 + 7 - p[3]], edit[5]);
        }
    }
    EXPECT_TRUE(levelFound);
    ASSERT_FALSE(of(DspSub::CrossSourceMix).empty());
    // The first cross-source packet of the transfer must match the mixer's edit byte for byte.
    EXPECT_EQ(of(DspSub::CrossSourceMix).front(), cross);
}

TEST_F(InputRoutingTest, RepliesFillTheProfileWhetherOrNotAMixerIsOpen) {
    install(test::builtInRecord());
    DeviceMirror mirror;
    // Record fields: scene, source, first and last row, then values. Scene 0 goes to the current
    // settings, and the change reports the mixer view with source 5.
    device::InputChRecord phases{0, 5, 0, 3, {}};
    phases.values[2] = 1;
    auto change = applyReply(
        mirror, {device::ReplyMessage::ReadDspValue, device::raw(DspSub::InputChPhase), phases}, true);
    EXPECT_EQ(change.item, ViewItem::Mixer);
    EXPECT_EQ(change.value, 5);
    EXPECT_EQ(mirror.current.inMixPhase[5][2], 1);
    EXPECT_EQ(mirror.current.inMixPhase[5][1], 0);

    device::InputChRecord stored{4, 5, 0, 1, {}};
    stored.values[0] = 1;
    // Scene 4 is written to scenes[3] and reported as stored, leaving the current settings
    // untouched.
    change = applyReply(
        mirror, {device::ReplyMessage::ReadDspValue, device::raw(DspSub::InputChPhase), stored}, true);
    EXPECT_EQ(change.item, ViewItem::Stored);
    EXPECT_EQ(mirror.scenes[3].inMixPhase[5][0], 1);
    EXPECT_EQ(mirror.current.inMixPhase[5][0], 0);

    // Clip flags for source 5, outputs 0..7: flag 6 lands in inDistort[5][6].
    device::InDistortRecord clip{5, 0, 7, {}};
    clip.flags[6] = 1;
    change = applyReply(
        mirror, {device::ReplyMessage::ReadDspValue, device::raw(DspSub::InputChDistort), clip}, true);
    EXPECT_EQ(change.item, ViewItem::Clip);
    EXPECT_EQ(mirror.current.inDistort[5][6], 1);

    // Trim record: scene 0, source 5, row 1, outputs 0..3. Trim index 2 is output 2.
    device::InputMixTrimRecord trim{0, 5, 1, 0, 3, {}};
    trim.trims[2] = 55;
    change = applyReply(
        mirror, {device::ReplyMessage::ReadDspValue, device::raw(DspSub::InputMixChTrim), trim}, true);
    EXPECT_EQ(change.item, ViewItem::Mixer);
    EXPECT_EQ(mirror.current.inputMixVolume[5][1][2], 55);
}

TEST_F(InputRoutingTest, TheReadAsksForEveryInputPhaseAndTheCrossSourceRowsTheMixerWrites) {
    ModelCfg cfg = cs47048Record();
    test::ModelScope record(cfg);
    int phases = 0;
    std::vector<int> crossRows;
    for (const auto& step : currentSceneReadPlan(cfg)) {
        if (step.op == ReadOp::GetInputPhase) {
            ++phases;
            // Each phase step asks up to the source's last input index.
            EXPECT_EQ(step.a, sourceInputChannelCount(step.source) - 1);
        }
        if (step.op == ReadOp::GetCrossMixCs47048 && step.source == 3) {
            crossRows.push_back(step.ch);
        }
    }
    EXPECT_EQ(phases, 6); // optical, Bluetooth, aux, high level, UDP and SCP: the sources with inputs
    // For source 3, which has two inputs, the rows read are slots 2 and 3, where the CS47048 form
    // stores partners.
    EXPECT_EQ(crossRows, (std::vector<int>{2, 3}));
}

// Two chunks of columns and two of rows must reach every crossing the record has, whatever it shows
// at once; a bridged pair stays on one page.
TEST_F(InputRoutingTest, MixerPagesReachEveryCrossing) {
    struct Case {
        const char* what;
        int outputs;       // mOUT_CHANNEL_NUMBER = mMIXER_MAX_OUTPUT_CH
        int showOutputs;   // mMIX_MAX_SHOW_OUTPUT_CHANNEL_NUMBER
        int inputs;        // the high-level source's inputs = mMIXER_MAX_INPUT_CH
        int showInputs;    // mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER
        int columnChunk;   // columns on a page
        int rowChunk;      // rows on a page
        bool secondColumn; // pages 1 and 3 exist
        bool secondRow;    // pages 2 and 3 exist
    };
    // Page index is column chunk plus twice the row chunk: page 1 is the second column chunk, 2
    // the second row chunk, 3 both. A show size of 5 is made 6 so pairs do not split. Thirty-two
    // outputs cannot fit two pages of six, so each chunk becomes 16. Sixteen inputs shown four at
    // a time become chunks of 8. A show size of 0 puts everything on one page.
    const Case cases[] = {
        {"all on one page", 12, 12, 8, 8, 12, 8, false, false},
        {"two output pages", 12, 6, 8, 8, 6, 8, true, false},
        {"odd page size made even", 12, 5, 8, 8, 6, 8, true, false},
        {"too many for two pages of six: widened", 32, 6, 8, 8, 16, 8, true, false},
        {"two input pages", 12, 12, 16, 8, 12, 8, false, true},
        {"too many inputs for two pages of four: widened", 12, 12, 16, 4, 12, 8, false, true},
        {"nothing said: one page", 12, 0, 8, 0, 12, 8, false, false},
    };
    for (const Case& c : cases) {
        ModelCfg cfg = test::builtInRecord();
        cfg.mOUT_CHANNEL_NUMBER = c.outputs;
        cfg.mMIXER_MAX_OUTPUT_CH = c.outputs;
        cfg.mMIX_MAX_SHOW_OUTPUT_CHANNEL_NUMBER = c.showOutputs;
        // The builtIn input maximum is kept when it is already the larger of the two.
        cfg.mMAX_INPUT_CHANNEL_NUMBER = std::max(c.inputs, cfg.mMAX_INPUT_CHANNEL_NUMBER);
        cfg.mHI_INPUT_CHANNEL_NUMBER = c.inputs;
        cfg.mMIXER_MAX_INPUT_CH = c.inputs;
        cfg.mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER = c.showInputs;
        install(cfg);
        openMixer(kSourceHighLevel);
        EXPECT_EQ(mixer->columnChunkSize(), c.columnChunk) << c.what;
        EXPECT_EQ(mixer->rowChunkSize(), c.rowChunk) << c.what;
        EXPECT_EQ(mixer->pageUsed(1), c.secondColumn) << c.what;
        EXPECT_EQ(mixer->pageUsed(2), c.secondRow) << c.what;
        EXPECT_EQ(mixer->pageUsed(3), c.secondColumn && c.secondRow) << c.what;
        // Every crossing lies on a page in use, and both outputs of a pair on the same one.
        for (int out = 0; out < c.outputs; ++out) {
            for (int row = 0; row < c.inputs; ++row) {
                const int page = mixer->columnChunkOf(out) | (mixer->rowChunkOf(row) << 1);
                EXPECT_TRUE(mixer->pageUsed(page)) << c.what << " out " << out << " row " << row;
            }
            // out ^ 1 is the other output of the pair (0 and 1, 2 and 3), which must sit in the
            // same column chunk.
            EXPECT_EQ(mixer->columnChunkOf(out), mixer->columnChunkOf(out ^ 1)) << c.what << " out " << out;
        }
        // A source with fewer inputs than a page needs no second row page.
        openMixer(kSourceBluetooth);
        EXPECT_FALSE(mixer->pageUsed(2)) << c.what;
    }
}

// Records whose inputs from mFIRST_IN_CH_RUN_ON_DSP2 on run on a second DSP: a routing click on such
// an input copies the output onto the input's monitor channel and sends that channel whole; any
// other click, and any click on a record without a second DSP, sends no monitor channel.
TEST_F(InputRoutingTest, ASecondDspInputRoutedToAnOutputSendsItsMonitorChannel) {
    struct Case {
        const char* what;
        int firstOnDsp2; // 0: no second DSP
        int in;          // from 1
        int ch;
        int monitor; // the channel sent, -1 for none
    };
    // With the second DSP starting at input index 6, input 7 (index 6) uses monitor channel 12 and
    // input 8 uses 13. Input 3 stays on the first DSP and sends no monitor channel.
    const Case cases[] = {
        {"no second DSP", 0, 7, 0, -1},
        {"first DSP input", 6, 3, 0, -1},
        {"first second-DSP input", 6, 7, 0, 12},
        {"second second-DSP input", 6, 8, 1, 13},
    };
    for (const auto& c : cases) {
        ModelCfg cfg = test::builtInRecord();
        cfg.mFIRST_IN_CH_RUN_ON_DSP2 = c.firstOnDsp2;
        // Monitor channels exist only when a second DSP is set.
        cfg.mOUT_CHANNEL_MONITOR_NUMBER = c.firstOnDsp2 > 0 ? 2 : 0;
        install(cfg);
        profile->source = kSourceHighLevel;
        ChannelConfig& out = profile->channels[c.ch];
        out.delay = 1.5f;
        out.gain = -4.0f;
        out.phase = true;
        out.mute = true;
        // A distinct output value that must be copied to the monitor channel.
        profile->outputs[c.ch] = 3;
        routing->SetInputIn(c.in, c.ch, true);

        std::vector<int> monitorChannels;
        for (const auto sub :
             {DspSub::ChType, DspSub::TrimCh, DspSub::DelayCh, DspSub::PhaseCh, DspSub::MuteCh}) {
            for (const Bytes& b : of(sub)) {
                ASSERT_GE(b.size(), 4u) << c.what;
                // Every channel-setting packet must carry kChannelSettingSource at byte 1 and the
                // monitor channel at byte 2.
                EXPECT_EQ(b[1], kChannelSettingSource) << c.what;
                monitorChannels.push_back(b[2]);
            }
        }
        if (c.monitor < 0) {
            EXPECT_TRUE(monitorChannels.empty()) << c.what;
            // Cases without a monitor channel have nothing copied to check.
            continue;
        }
        // Each of the five settings is sent once, all for the same monitor channel.
        EXPECT_EQ(monitorChannels, std::vector<int>(5, c.monitor)) << c.what;
        const ChannelConfig& m = profile->channels[c.monitor];
        EXPECT_FLOAT_EQ(m.delay, 1.5f) << c.what;
        EXPECT_FLOAT_EQ(m.gain, -4.0f) << c.what;
        EXPECT_TRUE(m.phase) << c.what;
        EXPECT_TRUE(m.mute) << c.what;
        EXPECT_EQ(profile->outputs[c.monitor], 3) << c.what;
        const auto eq = of(DspSub::EqCh);
        const auto bands =
            std::count_if(eq.begin(), eq.end(), [&](const Bytes& b) { return b[2] == c.monitor; });
        // One EQ packet per band of the monitor channel, plus exactly two filter packets.
        EXPECT_EQ(bands, m.eqSize) << c.what;
        EXPECT_EQ(of(DspSub::FilterSet).size(), 2u) << c.what;
    }
}

} // namespace
} // namespace nevrix
