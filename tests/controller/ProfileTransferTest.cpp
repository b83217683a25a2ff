// Sending a profile to the virtual device and reading it back: what was sent is what the device
// holds, a lost acknowledgement is named, and nothing moves without a device.

#include "controller/ProfileTransfer.h"
#include "controller/Connection.h"
#include "controller/StateSink.h"
#include "sim/VirtualDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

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
                clock->advance(100);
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

} // namespace
} // namespace nevrix
