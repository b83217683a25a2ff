// Sending a profile to the virtual device and reading it back: what was sent is what the device
// holds, a lost acknowledgement is named, and nothing moves without a device.

#include "controller/ProfileTransfer.h"
#include "controller/Connection.h"
#include "controller/StateSink.h"
#include "model/ProfileFile.h"
#include "sim/VirtualDevice.h"

#include "CliRun.h"
#include "TempDir.h"

#include "app/ModelCfg.h"
#include "device/Packet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nevrix {
namespace {

// A link to a virtual device whose replies land in a mirror; a ticker moves the manual clock so
// that reply waits and the device's pauses pass in a moment.
class TransferFixture : public ::testing::Test {
protected:
    void SetUp() override {
        link.SetNotifyWindow(&sink);
        ticker = std::thread([this] {
            while (!done) {
                clock->advance(tickMs.load());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void TearDown() override {
        done = true;
        ticker.join();
        link.SetNotifyWindow(nullptr);
    }

    // Connects and reads the live state; the mirror then holds what the device holds.
    void connectAndRead() {
        link.OpenHIDDevice("");
        ASSERT_TRUE(link.IsOpen());
        const SyncResult r = SyncCurrentScene(link, nullptr, {});
        ASSERT_TRUE(r.read.completed) << describeIncomplete(r.read);
    }

    // Reads the device again into a fresh mirror.
    std::unique_ptr<DeviceMirror> readBack(bool withScenes = false) {
        auto fresh = std::make_unique<DeviceMirror>();
        StateSink freshSink(*fresh);
        link.SetNotifyWindow(&freshSink);
        lastRead = ReadWholeConfiguration(link, {}, withScenes);
        link.SetNotifyWindow(&sink);
        return fresh;
    }

    std::shared_ptr<device::ManualClock> clock = std::make_shared<device::ManualClock>();
    std::shared_ptr<sim::VirtualDevice> dev = std::make_shared<sim::VirtualDevice>(clock, 0);
    std::unique_ptr<DeviceMirror> mirror = std::make_unique<DeviceMirror>();
    StateSink sink{*mirror};
    device::DspDevice link{dev, clock};
    ReadOutcome lastRead;
    std::atomic<bool> done{false};
    std::thread ticker;
    std::atomic<int> tickMs{100}; // manual milliseconds per real one
};

// A tune that differs from the factory state in every family the transfer sends, all on the
// device's value grid, so that an exact comparison holds.
void tune(Profile& p) {
    p.mainVolume = 20;
    p.mainVolumeMute = true;
    p.source = kSourceHighLevel;
    for (int c = 0; c < 12; ++c) {
        ChannelConfig& ch = p.channels[c];
        ch.gain = -0.5f * static_cast<float>(c + 1);
        ch.delay = 0.25f * static_cast<float>(c);
        ch.phase = c % 2 == 1;
        ch.mute = c % 3 == 0;
        ch.bypass = c % 2 == 0;
        ch.crossover.hp.setSlope(2 + c % 3);
        ch.crossover.hp.setFs(60 + c * 10);
        ch.crossover.hp.setType(kPassTypeLinkwitzRiley);
        ch.crossover.lp.setSlope(4);
        ch.crossover.lp.setFs(8000 - c * 100);
        ch.crossover.lp.setType(kPassTypeBessel);
        p.eqArray[c][c].eqGain = 4.5f;
        p.eqArray[c][c].eqFactor = 2.125f;
        p.eqArray[c][c].freq = 400 + c;
        p.eqArray[c][30].eqGain = -6.0f;
        p.outputs[c] = (c + 3) % 25;
        p.outputs_bk[c] = p.outputs[c];
        // Routing of the active source, outputs 9..11 included.
        p.inputs[kSourceHighLevel][c] = 1 << (c % 8);
        p.inputMixVolume[kSourceHighLevel][c % 8][c] = 40 + c;
        p.inputMixVolume[kSourceBluetooth][1][c] = 55;
    }
    p.csmViceSource[kSourceHighLevel][0] = kSourceAux;
    p.csmViceCh[kSourceHighLevel][0] = 1;
    p.csmViceGain[kSourceHighLevel][0] = -6;
    p.csmViceSource[kSourceBluetooth][1] = kSourceOptical;
}

// Members that a scene transfer leaves alone: what the check lists as not transferred.
bool notTransferred(const std::string& member) {
    for (const char* prefix : {"source", "linkMode", "linkOutputs", "bridgeOutputs", "lockMode", "inMixPhase",
                               "currOutChannel", "showOutChEqualizer"}) {
        if (member.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    // The routing of the other sources.
    return member.rfind("inputs source ", 0) == 0 && member.rfind("inputs source 5 ", 0) != 0;
}

TEST_F(TransferFixture, ASceneTransferReadsBackAsSentInEveryFamily) {
    connectAndRead();
    auto sent = std::make_unique<Profile>(mirror->current);
    tune(*sent);
    sent->linkMode = true;             // not transferred: must be listed, not compared
    sent->inputs[kSourceAux][0] = 0x3; // another source's routing: likewise

    const TransferOutcome out = SetReadCurProfileToMCU(link, *sent, {});
    EXPECT_TRUE(out.complete()) << out.stopReason;
    EXPECT_EQ(out.acknowledged, out.commands);

    const auto back = readBack();
    ASSERT_TRUE(lastRead.completed) << describeIncomplete(lastRead);
    const TransferCheck check = checkTransfer(*sent, back->current, true);
    EXPECT_TRUE(check.confirmed()) << describeTransfer(out, lastRead, check);
    EXPECT_GT(check.compared, 12 * 31 * 3);
    for (const ProfileDifference& d : diffProfiles(*sent, back->current)) {
        EXPECT_TRUE(notTransferred(d.member)) << d.member << ": " << d.first << " / " << d.second;
    }
    // The active source's routing reached outputs 9..11, beyond what one routing command carries.
    EXPECT_EQ(back->current.inputs[kSourceHighLevel][11], 1 << 3);
    // No source switch: the device still plays what it played.
    EXPECT_EQ(back->current.source, mirror->current.source);
    EXPECT_EQ(describeTransfer(out, lastRead, check).rfind("all ", 0), 0u);
}

TEST_F(TransferFixture, WithoutADeviceNothingIsSentAndTheOutcomeSaysSo) {
    auto sent = std::make_unique<Profile>();
    tune(*sent);
    const TransferOutcome out = SetReadCurProfileToMCU(link, *sent, {});
    EXPECT_EQ(out.stopReason, "not connected");
    EXPECT_EQ(out.commands, 0);
    EXPECT_FALSE(out.complete());
    EXPECT_TRUE(dev->received().empty());
    const std::string text = describeTransfer(out, ReadOutcome{}, TransferCheck{});
    EXPECT_NE(text.find("not connected"), std::string::npos) << text;
    EXPECT_EQ(text.find("confirmed"), std::string::npos) << text;
}

TEST_F(TransferFixture, LostAcknowledgementsAreNamedAndTheCheckSeesWhatTheyCarried) {
    connectAndRead();
    auto sent = std::make_unique<Profile>(mirror->current);
    tune(*sent);
    const auto before = static_cast<int>(dev->received().size());
    // The transfer starts with main volume, main mute, then channel 0's two filter sides: the
    // device takes the low-pass side but its acknowledgement, and the first band's, are lost; it
    // never hears the volume at all.
    dev->scheduleFaults({{sim::FaultKind::Silent, 1, 0}, {sim::FaultKind::Drop, 2, 3}});
    const TransferOutcome out = SetReadCurProfileToMCU(link, *sent, {});
    EXPECT_GT(static_cast<int>(dev->received().size()), before);
    EXPECT_TRUE(out.stopReason.empty()) << out.stopReason;
    EXPECT_EQ(out.unanswered, (std::vector<std::string>{"Main_Volume_Ctrl", "Filter_Ctrl scene=0 ch=0 lp",
                                                        "EQ_Ctrl scene=0 ch=0 band=0"}));
    EXPECT_EQ(out.acknowledged, out.commands - 3);
    EXPECT_FALSE(out.complete());

    const auto back = readBack();
    ASSERT_TRUE(lastRead.completed);
    const TransferCheck check = checkTransfer(*sent, back->current, true);
    ASSERT_EQ(check.differences.size(), 1u) << describeTransfer(out, lastRead, check);
    EXPECT_EQ(check.differences[0].member, "mainVolume");
    const std::string text = describeTransfer(out, lastRead, check);
    EXPECT_EQ(text.find("confirmed"), std::string::npos) << text;
    EXPECT_NE(text.find("3 of "), std::string::npos) << text;
    EXPECT_NE(text.find("Filter_Ctrl scene=0 ch=0 lp"), std::string::npos) << text;
    EXPECT_NE(text.find("not transferred: "), std::string::npos) << text;
}

TEST_F(TransferFixture, ATransferEndsAtOnceWhenTheDeviceIsGoneOrSilentOrStopped) {
    connectAndRead();
    auto sent = std::make_unique<Profile>(mirror->current);
    tune(*sent);
    struct Case {
        const char* name;
        std::vector<sim::FaultRule> faults;
        bool stopAfter30;
        const char* reason;
        int commands;
        std::size_t unanswered;
    };
    const Case cases[] = {
        {"unplugged at the 21st command",
         {{sim::FaultKind::Unplug, 1, 20}},
         false,
         "the device is gone",
         21,
         1},
        // One reply wait each, then the transfer gives up rather than wait for hundreds more.
        {"silent from the 11th command",
         {{sim::FaultKind::Silent, 1000, 10}},
         false,
         "the device stopped answering",
         13,
         3},
        {"stopped by the caller", {}, true, "stopped", 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev->plug();
        link.OpenHIDDevice("");
        ASSERT_TRUE(link.IsOpen());
        dev->setFaults({});
        dev->scheduleFaults(c.faults);
        int asked = 0;
        const auto stop = [&] { return c.stopAfter30 && ++asked > 30; };
        const TransferOutcome out = SetReadCurProfileToMCU(link, *sent, stop);
        EXPECT_EQ(out.stopReason, c.reason);
        EXPECT_EQ(out.commands, c.commands);
        EXPECT_EQ(out.unanswered.size(), c.unanswered);
        EXPECT_FALSE(out.complete());
        const std::string text = describeTransfer(out, ReadOutcome{}, TransferCheck{});
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_EQ(text.find("confirmed"), std::string::npos) << text;
        link.CloseHIDDevice(false);
    }
}

TEST_F(TransferFixture, EditsQueuedBeforeATransferReachTheDeviceBeforeIt) {
    connectAndRead();
    dev->setDelayMs(1); // queued commands take their time, long enough to race the transfer
    // The transfer waits a bounded time for the queue; slower ticks keep that bound far beyond what
    // a busy machine (or a sanitizer) needs to let the sender thread run.
    tickMs = 10;
    // Taken before the edits: their replies are applied to the mirror by the sender thread.
    auto sent = std::make_unique<Profile>(mirror->current);
    tune(*sent);
    const auto start = dev->received().size();
    link.EnableCmdCtrl();
    const std::uint8_t on[] = {1};
    for (int c = 0; c < 5; ++c) {
        ASSERT_TRUE(link.Mute_Ch_Ctrl(0, 0, c, c, on, false));
    }
    const TransferOutcome out = SetReadCurProfileToMCU(link, *sent, {});
    link.DisableCmdCtrl();
    EXPECT_TRUE(out.complete()) << out.stopReason;
    const auto got = dev->received();
    std::size_t firstOfTransfer = got.size();
    std::vector<std::size_t> queued;
    for (std::size_t i = start; i < got.size(); ++i) {
        if (got[i].subcmd == device::raw(device::DspSub::Volume) && firstOfTransfer == got.size()) {
            firstOfTransfer = i;
        }
        const auto& p = got[i].payload;
        if (got[i].subcmd == device::raw(device::DspSub::MuteCh) && p.size() >= 4 && p[2] == p[3]) {
            queued.push_back(i);
        }
    }
    ASSERT_EQ(queued.size(), 5u);
    EXPECT_LT(queued.back(), firstOfTransfer);
}

TEST_F(TransferFixture, WithoutMainVolumeTheDeviceKeepsItsVolumeAndMute) {
    connectAndRead();
    const int volume = mirror->current.mainVolume;
    const bool mute = mirror->current.mainVolumeMute;
    auto sent = std::make_unique<Profile>(mirror->current);
    tune(*sent);
    ASSERT_NE(sent->mainVolume, volume);
    ASSERT_NE(sent->mainVolumeMute, mute);
    // The mixers are no part of SendProfileToDSP: they stay as the device has them.
    std::memcpy(sent->inputMixVolume, mirror->current.inputMixVolume, sizeof sent->inputMixVolume);
    std::memcpy(sent->csmViceSource, mirror->current.csmViceSource, sizeof sent->csmViceSource);
    std::memcpy(sent->csmViceCh, mirror->current.csmViceCh, sizeof sent->csmViceCh);
    std::memcpy(sent->csmViceGain, mirror->current.csmViceGain, sizeof sent->csmViceGain);
    TransferOutcome out;
    SendProfileToDSP(link, *sent, 0, false, true, out, {});
    EXPECT_TRUE(out.complete());
    const auto back = readBack();
    ASSERT_TRUE(lastRead.completed);
    EXPECT_EQ(back->current.mainVolume, volume);
    EXPECT_EQ(back->current.mainVolumeMute, mute);
    // The rest of the profile did arrive, and the check leaves the main volume out.
    const TransferCheck check = checkTransfer(*sent, back->current, false);
    EXPECT_TRUE(check.confirmed()) << describeTransfer(out, lastRead, check);
}

TEST_F(TransferFixture, AWholeConfigurationRoundTripsEveryScene) {
    connectAndRead();
    // Storing takes the device a while; reading scenes before it is done is refused. The ticker
    // moves the clock 100 ms every real millisecond, so the storing time is long enough that no
    // slow machine (or sanitizer) lets it pass during the transfer itself.
    constexpr int kStoreMs = 3'600'000;
    dev->withState([](sim::DeviceState& s) { s.sceneStoreMs = kStoreMs; });
    auto sent = std::make_unique<DeviceMirror>(*mirror);
    tune(sent->current);
    for (int n = 1; n <= kSceneCount; ++n) {
        Profile& scene = sent->scenes[static_cast<std::size_t>(n - 1)];
        scene = mirror->current;
        tune(scene);
        scene.source = n % 3 == 0 ? kSourceBluetooth : kSourceHighLevel;
        scene.channels[n].gain = -10.0f - static_cast<float>(n);
        scene.channels[11].delay = static_cast<float>(n);
        scene.inputs[scene.source][n] = 0x3;
        sent->sceneNames[static_cast<std::size_t>(n - 1)] =
            u"Scene " + std::u16string(1, static_cast<char16_t>(u'A' + n));
    }
    sent->sceneNames[9] = u"EightChr";

    const TransferOutcome out = SetReadWholeProfileToMCU(link, *sent, {});
    EXPECT_TRUE(out.complete()) << out.stopReason;
    EXPECT_EQ(sceneStoreWaitMs(link), kStoreMs);
    readBack(true);
    EXPECT_FALSE(lastRead.completed) << "read while the device was still storing";

    clock->advance(sceneStoreWaitMs(link));
    const auto back = readBack(true);
    ASSERT_TRUE(lastRead.completed) << describeIncomplete(lastRead);
    const TransferCheck check = checkWholeTransfer(*sent, *back);
    EXPECT_TRUE(check.confirmed()) << describeTransfer(out, lastRead, check);
    // Names keep to 7 characters: the eighth is not sent.
    auto kept = sent->sceneNames;
    kept[9] = u"EightCh";
    EXPECT_EQ(back->sceneNames, kept);
    EXPECT_EQ(back->scenes[6].channels[7].gain, -17.0f);
    EXPECT_EQ(back->scenes[2].inputs[kSourceBluetooth][3], 0x3);
    EXPECT_EQ(back->sceneValidMask, 0x3FFu);
    // The live setting got the routing of every source, the other sources' included.
    EXPECT_EQ(back->current.inputs[kSourceBluetooth][0], sent->current.inputs[kSourceBluetooth][0]);
    // A changed stored scene is found.
    sent->scenes[4].channels[2].delay = 3.5f;
    const TransferCheck changed = checkWholeTransfer(*sent, *back);
    ASSERT_EQ(changed.differences.size(), 1u);
    EXPECT_EQ(changed.differences[0].member, "scene 5 channel 2 delay");
}

TEST_F(TransferFixture, TheCommandsGoInTheirOrderEachRangeWithinOneRequest) {
    link.OpenHIDDevice("");
    using device::DspSub;
    std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> sent;
    link.SetRequestCapture([&](const device::RequestSpec& r, std::span<const std::uint8_t> payload) {
        sent.emplace_back(r.subcmd, std::vector<std::uint8_t>(payload.begin(), payload.end()));
    });
    auto profile = std::make_unique<Profile>();
    tune(*profile);
    const TransferOutcome out = SetReadCurProfileToMCU(link, *profile, {});
    link.SetRequestCapture(nullptr);
    EXPECT_TRUE(out.complete());
    EXPECT_EQ(out.commands, static_cast<int>(sent.size()));

    // Runs of one command: its sub-command and how many in a row.
    std::vector<std::pair<DspSub, int>> runs;
    for (const auto& [sub, payload] : sent) {
        const auto s = static_cast<DspSub>(sub);
        if (!runs.empty() && runs.back().first == s) {
            ++runs.back().second;
        } else {
            runs.emplace_back(s, 1);
        }
    }
    const auto& cfg = currentModel();
    ASSERT_EQ(cfg.mOUT_CHANNEL_NUMBER, 12);
    std::vector<std::pair<DspSub, int>> expected{{DspSub::Volume, 1}, {DspSub::Mute, 1}};
    for (int c = 0; c < 12; ++c) {
        expected.insert(expected.end(),
                        {{DspSub::FilterSet, 2}, {DspSub::EqCh, profile->channels[c].eqSize}});
    }
    expected.insert(expected.end(), {
                                        {DspSub::ChType, 1},
                                        {DspSub::TrimCh, 1},
                                        {DspSub::MuteCh, 1},
                                        {DspSub::PhaseCh, 1},
                                        {DspSub::ChSolo, 1},
                                        {DspSub::DelayCh, 1},
                                        {DspSub::EqBypass, 1},
                                        {DspSub::MixCh, 2}, // outputs 0..8 and 9..11, the active source only
                                    });
    // The mixers of every source with inputs but the coaxial one: one mix-level command per input,
    // then the two cross-source mix commands. No source switch anywhere.
    for (int s : {kSourceOptical, kSourceBluetooth, kSourceAux, kSourceHighLevel, kSourceUdp, kSourceScp}) {
        expected.insert(expected.end(),
                        {{DspSub::InputMixChTrim, sourceInputChannelCount(s)}, {DspSub::CrossSourceMix, 2}});
    }
    EXPECT_EQ(runs, expected);

    std::vector<std::vector<std::uint8_t>> mixHeads;
    for (const auto& [sub, payload] : sent) {
        if (sub == device::raw(DspSub::MixCh)) {
            mixHeads.emplace_back(payload.begin(), payload.begin() + 4);
        }
    }
    EXPECT_EQ(mixHeads, (std::vector<std::vector<std::uint8_t>>{{0, kSourceHighLevel, 0, 8},
                                                                {0, kSourceHighLevel, 9, 11}}));
}

// Undo, redo and the A/B switch bring the device from one setting to another with the commands of
// what differs, queued like edits; the device then holds the wanted setting.
TEST_F(TransferFixture, DifferencesAloneGoQueuedAndTheDeviceEndsAtTheWantedSetting) {
    connectAndRead();
    using device::DspSub;
    const auto holds = std::make_unique<Profile>(mirror->current);
    auto wanted = std::make_unique<Profile>(*holds);
    wanted->source = kSourceBluetooth;
    wanted->mainVolume = holds->mainVolume == 20 ? 21 : 20;
    wanted->eqArray[3][5].eqGain = 4.5f;
    wanted->channels[2].delay = 0.5f;
    wanted->channels[7].delay = 1.25f; // one delay range, channels 2..7
    wanted->inMixPhase[kSourceBluetooth][1] = 1;
    wanted->inputMixVolume[kSourceBluetooth][0][4] = 60;

    // What the device received of the sets since `from`.
    const auto setsSince = [this](std::size_t from) {
        std::vector<std::pair<DspSub, std::vector<std::uint8_t>>> out;
        const auto got = dev->received();
        for (std::size_t i = from; i < got.size(); ++i) {
            if (got[i].optype == static_cast<std::uint8_t>(device::OpType::Set)) {
                out.emplace_back(static_cast<DspSub>(got[i].subcmd), got[i].payload);
            }
        }
        return out;
    };
    std::size_t mark = dev->received().size();
    link.EnableCmdCtrl(); // as after a connection's read: edits go out
    const TransferOutcome out = SendProfileDifferences(link, *wanted, *holds);
    ASSERT_TRUE(link.WaitQueueIdle(5000));
    const auto sent = setsSince(mark);
    EXPECT_TRUE(out.complete()) << out.stopReason;
    std::vector<DspSub> subs;
    for (const auto& [sub, payload] : sent) {
        subs.push_back(sub);
    }
    EXPECT_EQ(subs, (std::vector<DspSub>{DspSub::SourceSwitch, DspSub::Volume, DspSub::EqCh, DspSub::DelayCh,
                                         DspSub::InputMixChTrim, DspSub::InputChPhase}));
    for (const auto& [sub, payload] : sent) {
        if (sub == DspSub::DelayCh) {
            ASSERT_GE(payload.size(), 4u);
            EXPECT_EQ(payload[2], 2);
            EXPECT_EQ(payload[3], 7);
        }
        if (sub == DspSub::InputMixChTrim) {
            ASSERT_GE(payload.size(), 5u);
            EXPECT_EQ(payload[3], 4); // output 4 alone
            EXPECT_EQ(payload[4], 4);
        }
    }

    const auto back = readBack();
    ASSERT_TRUE(lastRead.completed) << describeIncomplete(lastRead);
    const TransferCheck check = checkTransfer(*wanted, back->current, true);
    EXPECT_TRUE(check.confirmed()) << describeTransfer(out, lastRead, check);
    EXPECT_EQ(back->current.source, kSourceBluetooth);
    EXPECT_EQ(back->current.inMixPhase[kSourceBluetooth][1], 1);

    // The same setting on both sides sends nothing; without a device nothing is sent either.
    mark = dev->received().size();
    EXPECT_EQ(SendProfileDifferences(link, *wanted, *wanted).commands, 0);
    link.CloseHIDDevice(false);
    EXPECT_EQ(SendProfileDifferences(link, *holds, *wanted).stopReason, "not connected");
    EXPECT_TRUE(setsSince(mark).empty());
}

TEST_F(TransferFixture, TheCommandLineLoadsAndVerifiesFilesAndSyncsAWholeConfiguration) {
    test::TempDir dir;
    auto tuned = std::make_unique<Profile>();
    tune(*tuned);
    ASSERT_TRUE(writeProfileFile(*tuned, dir.file("tuned.spf")).ok());
    const auto load =
        test::runCliCommand({"--simulate", "--sim-delay", "0", "load", dir.file("tuned.spf")}, {}, clock);
    EXPECT_EQ(load.rc, 0) << load.err;
    EXPECT_NE(load.out.find("exchanges: "), std::string::npos) << load.out;
    EXPECT_NE(load.out.find("verified: "), std::string::npos) << load.out;

    std::FILE* damaged = std::fopen(dir.file("damaged.spf").c_str(), "wb");
    ASSERT_NE(damaged, nullptr);
    std::fputs("{\"model\": 96, \"mainVolume\": ", damaged);
    std::fclose(damaged);
    const auto refused =
        test::runCliCommand({"--simulate", "--sim-delay", "0", "load", dir.file("damaged.spf")}, {}, clock);
    EXPECT_NE(refused.rc, 0);
    EXPECT_NE(refused.err.find("nothing sent"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out.find("verified"), std::string::npos) << refused.out;

    const auto sync = test::runCliCommand(
        {"--simulate", "--sim-delay", "0", "sync", "--all", "-o", dir.file("x.wpf")}, {}, clock);
    ASSERT_EQ(sync.rc, 0) << sync.err;
    const auto check = test::runCliCommand({"profile", "check", dir.file("x.wpf")});
    EXPECT_EQ(check.rc, 0) << check.err;
    const auto loadWhole =
        test::runCliCommand({"--simulate", "--sim-delay", "0", "load", dir.file("x.wpf")}, {}, clock);
    EXPECT_EQ(loadWhole.rc, 0) << loadWhole.err;
    EXPECT_NE(loadWhole.out.find("verified: "), std::string::npos) << loadWhole.out;

    const auto help = test::runCliCommand({"--help"});
    EXPECT_NE(help.out.find("load FILE"), std::string::npos);
    EXPECT_NE(help.out.find("sync [--all]"), std::string::npos);
}

TEST_F(TransferFixture, TheCommandLineSaysWhenTheDeviceDidNotTakeEverything) {
    test::TempDir dir;
    auto tuned = std::make_unique<Profile>();
    tune(*tuned);
    ASSERT_TRUE(writeProfileFile(*tuned, dir.file("tuned.spf")).ok());
    // The handshake and 40 commands go through; then one acknowledgement is lost.
    const auto run = test::runCliCommand(
        {"--simulate", "--sim-delay", "0", "--sim-fault", "drop=1@42", "load", dir.file("tuned.spf")}, {},
        clock);
    EXPECT_EQ(run.rc, 1);
    EXPECT_EQ(run.out.find("verified"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("1 of "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("commands unanswered"), std::string::npos) << run.err;
}

} // namespace
} // namespace nevrix
