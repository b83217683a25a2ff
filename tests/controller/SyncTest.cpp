// The read without a window: a stored scene lands in its own profile only, and `nevrix-cli sync`
// writes the live state as a profile file that loads again.

#include "controller/Connection.h"
#include "controller/StateSink.h"
#include "device/RequestShapes.h"
#include "model/ProfileFile.h"
#include "sim/VirtualDevice.h"

#include "CliRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace nevrix {
namespace {

TEST(SyncTest, AStoredSceneIsReadIntoItsOwnProfileOnly) {
    auto clock = std::make_shared<device::ManualClock>();
    auto dev = std::make_shared<sim::VirtualDevice>(clock, 0);
    auto mirror = std::make_unique<DeviceMirror>();
    StateSink sink(*mirror);
    device::DspDevice link(dev, clock);
    link.SetNotifyWindow(&sink);
    link.OpenHIDDevice("");
    ASSERT_EQ(mcuConnectDSP(link, nullptr), kConnectOk);
    const float trims[] = {7.5f}; // attenuation: a gain of -7.5 dB
    ASSERT_TRUE(link.Trim_Ctrl(4, 0, 1, 1, trims, true));

    const auto live = std::make_unique<Profile>(mirror->current);
    // The device's second to settle after switching scenes passes on the manual clock.
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        while (!done) {
            clock->advance(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const ReadOutcome r = SyncScene(link, 4, {});
    done = true;
    ticker.join();
    link.SetNotifyWindow(nullptr);
    EXPECT_TRUE(r.completed) << r.stopReason;
    EXPECT_EQ(mirror->scenes[3].channels[1].gain, -7.5f);
    EXPECT_EQ(mirror->scenes[2].channels[1].gain, 0.0f);
    EXPECT_EQ(std::memcmp(live.get(), &mirror->current, sizeof(Profile)), 0);
}

// Every channel's setting of the range reads, written through the link with values no channel
// shares, comes back from one read of the whole state: no channel of a range is left unread or read
// into its neighbour's place.
TEST(SyncTest, EveryChannelOfTheRangeReadsComesBack) {
    auto clock = std::make_shared<device::ManualClock>();
    auto dev = std::make_shared<sim::VirtualDevice>(clock, 0);
    device::DspDevice link(dev, clock);
    link.OpenHIDDevice("");
    ASSERT_EQ(mcuConnectDSP(link, nullptr), kConnectOk);
    const int n = currentModel().mOUT_CHANNEL_NUMBER;
    ASSERT_EQ(n, 12);
    constexpr int kRoutedSource = 4;
    std::vector<float> delays;
    std::vector<float> attenuations;
    std::vector<std::uint8_t> roles;
    std::vector<std::uint8_t> solos;
    std::vector<std::uint8_t> bypasses;
    std::vector<std::uint8_t> mutes;
    std::vector<std::uint8_t> phases;
    std::vector<std::uint32_t> masks;
    for (int c = 0; c < n; ++c) {
        delays.push_back(0.25f + static_cast<float>(c));
        attenuations.push_back(0.5f + static_cast<float>(c));
        roles.push_back(static_cast<std::uint8_t>(c + 1));
        solos.push_back(c % 2 == 0 ? 1 : 0);
        bypasses.push_back(c % 2 == 1 ? 1 : 0);
        mutes.push_back(c % 3 == 0 ? 1 : 0);
        phases.push_back(c % 3 == 1 ? 1 : 0);
        masks.push_back(static_cast<std::uint32_t>((c * 37 + 5) & 0xFF));
    }
    const int last = n - 1;
    ASSERT_TRUE(link.Delay_Ctrl(0, 0, 0, last, delays, true));
    ASSERT_TRUE(link.Trim_Ctrl(0, 0, 0, last, attenuations, true));
    ASSERT_TRUE(link.CH_Type_Ctrl(0, 0, 0, last, roles, true));
    ASSERT_TRUE(link.Solo_Ctrl(0, 0, 0, last, solos, true));
    ASSERT_TRUE(link.PEQ_Bypass_Ctrl(0, 0, 0, last, bypasses, true));
    ASSERT_TRUE(link.Mute_Ch_Ctrl(0, 0, 0, last, mutes, true));
    ASSERT_TRUE(link.Phase_Ctrl(0, 0, 0, last, phases, true));
    // One mask request carries nine outputs: outputs 9 to 11 go in a second one.
    for (const device::EntryRange& r : device::splitRange(0, last, device::kMaxMaskEntries)) {
        ASSERT_TRUE(link.Mix_Ch_Ctrl(0, kRoutedSource, r.first, r.last,
                                     std::span(masks).subspan(static_cast<std::size_t>(r.first)), true));
    }

    // Only the read reaches the mirror: the writes' own echoes must not stand in for it.
    auto mirror = std::make_unique<DeviceMirror>();
    StateSink sink(*mirror);
    link.SetNotifyWindow(&sink);
    const auto before = dev->received().size();
    const SyncResult r = SyncCurrentScene(link, nullptr, {});
    link.SetNotifyWindow(nullptr);
    ASSERT_TRUE(r.read.completed) << describeIncomplete(r.read);
    // The handshake and the PC note, then exactly the plan.
    EXPECT_EQ(dev->received().size() - before, currentSceneReadPlan(currentModel()).size() + 2);
    const Profile& p = mirror->current;
    for (int c = 0; c < n; ++c) {
        const auto i = static_cast<std::size_t>(c);
        EXPECT_NEAR(p.channels[i].delay, delays[i], 1e-3) << "channel " << c;
        EXPECT_NEAR(p.channels[i].gain, -attenuations[i], 1e-3) << "channel " << c;
        EXPECT_EQ(p.outputs[i], roles[i]) << "channel " << c;
        EXPECT_EQ(p.channels[i].solo, solos[i]) << "channel " << c;
        EXPECT_EQ(p.channels[i].bypass, bypasses[i] != 0) << "channel " << c;
        EXPECT_EQ(p.channels[i].mute, mutes[i] != 0) << "channel " << c;
        EXPECT_EQ(p.channels[i].phase, phases[i] != 0) << "channel " << c;
        EXPECT_EQ(static_cast<std::uint32_t>(p.inputs[kRoutedSource][i]), masks[i]) << "output " << c;
    }
}

TEST(SyncTest, SyncWritesTheLiveStateAsAProfileThatLoads) {
    test::TempDir dir;
    const std::string path = (dir.path() / "live.spf").string();
    const auto run = test::runCliCommand({"--simulate", "sync", "-o", path});
    ASSERT_EQ(run.rc, 0) << run.err;
    EXPECT_NE(run.out.find("exchanges: "), std::string::npos);
    auto profile = std::make_unique<Profile>();
    EXPECT_TRUE(readProfileFile(path, *profile).ok());
    const auto check = test::runCliCommand({"profile", "check", path});
    EXPECT_EQ(check.rc, 0) << check.err;
    EXPECT_NE(check.out.find("model: 96"), std::string::npos) << check.out;

    const auto status = test::runCliCommand({"--simulate", "status"});
    EXPECT_EQ(status.rc, 0) << status.err;
    EXPECT_NE(status.out.find("model id: 96"), std::string::npos) << status.out;
}

} // namespace
} // namespace nevrix
