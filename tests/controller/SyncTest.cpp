// The read without a window: a stored scene lands in its own profile only, and `nevrix-cli sync`
// writes the live state as a profile file that loads again.

#include "controller/Connection.h"
#include "controller/StateSink.h"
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
