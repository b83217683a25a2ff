// Firmware images and the upgrade over the link, against the virtual device on a manual clock: the
// device restarts and answers at once unless a test moves the clock.

#include "device/FirmwareUpgrade.h"
#include "device/DspDevice.h"
#include "sim/VirtualDevice.h"

#include "FirmwareImages.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

namespace nevrix::device {
namespace {

using namespace std::chrono_literals;
using test::ImageShape;

// ---- image checks ---------------------------------------------------------------------------------

TEST(FirmwareImage, KindFromTheNameInAnyCase) {
    // The cases show that matching ignores case, accepts both '/' and '\\' as separators, and does
    // not need the marker at the very end of the name ("mcu_upg.bin.old" still counts as MCU).
    const std::pair<const char*, ImageKind> cases[] = {
        {"/tmp/fw/NX-1280_MCU_UPG.bin", ImageKind::Mcu},
        {"C:\\fw\\nx-1280_mcu_upg.BIN", ImageKind::Mcu},
        {"mcu_upg.bin.old", ImageKind::Mcu},
        {"/x/Flash_Upg.Bin", ImageKind::Flash},
        {"/x/NX_BL_UPG.BIN", ImageKind::Bootloader},
        {"/MCU_UPG.BIN/readme.txt", ImageKind::None}, // only the name after the last separator counts
        {"firmware.bin", ImageKind::None},
        {"download.bat", ImageKind::None},
    };
    for (const auto& [path, kind] : cases) {
        EXPECT_EQ(imageKindOfName(path), kind) << path;
    }
}

// Each case flips one property of an otherwise valid file so that exactly one check decides the
// result; the cases are checked in turn, and parseImage reports one ImageCheck per file.
TEST(FirmwareImage, ChecksOfTheFileBytes) {
    const auto good = test::imageFile({ImageKind::Mcu, 100});
    auto badSum = good;
    // Flipping one bit of a data byte must be enough to break the checksum.
    badSum[20] ^= 0x01;
    auto dspPart2 = test::imageFile({ImageKind::Flash, 120});
    const auto data = test::imageData(100);
    // The checksum holds: the part byte alone is wrong.
    const auto mcuPart2 = device::encodeImageFile(2, 96, test::simStartParams(1, 36, data), data);
    // The third shape field is the model id; 47 differs from the 96 that parseImage is asked to
    // expect.
    const auto otherModel = test::imageFile({ImageKind::Mcu, 100, 47});
    // 13 bytes is one short of the 14-byte header that the "14 bytes, no data" case shows to be
    // the minimum.
    const std::vector<std::uint8_t> shortFile(13, 0);
    const auto empty = device::encodeImageFile(1, 96, {}, {});
    struct Case {
        const char* what;
        // A reference member: it binds to the local vectors above, which live until the end of the
        // test, longer than the cases array.
        const std::vector<std::uint8_t>& file;
        ImageKind kind;
        // When false, a file naming another model passes, as the "other model, not checked" case
        // shows.
        bool checkModel;
        ImageCheck expected;
    };
    const Case cases[] = {
        {"valid", good, ImageKind::Mcu, true, ImageCheck::Ok},
        {"one byte changed", badSum, ImageKind::Mcu, true, ImageCheck::BadChecksum},
        {"DSP image with part 2", dspPart2, ImageKind::Flash, true, ImageCheck::Ok},
        {"MCU image with part 2", mcuPart2, ImageKind::Mcu, true, ImageCheck::BadPart},
        {"bootloader with part 2", mcuPart2, ImageKind::Bootloader, true, ImageCheck::BadPart},
        {"other model, checked", otherModel, ImageKind::Mcu, true, ImageCheck::OtherModel},
        {"other model, not checked", otherModel, ImageKind::Mcu, false, ImageCheck::Ok},
        {"13 bytes", shortFile, ImageKind::Mcu, true, ImageCheck::TooShort},
        {"14 bytes, no data", empty, ImageKind::Mcu, true, ImageCheck::Ok},
    };
    for (const Case& c : cases) {
        FirmwareImage image;
        // The arguments after the kind are the model check switch and the model id expected of the
        // file (96, the same id the fixture gives the link).
        EXPECT_EQ(parseImage(c.file, c.kind, c.checkModel, 96, image), c.expected) << c.what;
    }
    FirmwareImage image;
    // ASSERT rather than EXPECT, so the fields below are read only from an image that parsed.
    ASSERT_EQ(parseImage(good, ImageKind::Mcu, true, 96, image), ImageCheck::Ok);
    // The parsed data is the payload alone, with the header stripped, and the model id is taken
    // from the header.
    EXPECT_EQ(image.data, test::imageData(100));
    EXPECT_EQ(image.modelId, 96);
}

TEST(FirmwareImage, FilesOnDisk) {
    test::TempDir dir;
    // Exactly one byte over the limit, so it must be refused as TooLarge before any parsing.
    test::writeBytes(dir.file("big_MCU_UPG.BIN"), std::vector<std::uint8_t>(kMaxImageFileSize + 1, 0));
    // 14 header bytes plus kMaxImageFileSize - 14 data bytes make a file of exactly
    // kMaxImageFileSize, so the limit is inclusive.
    test::writeBytes(dir.file("limit_FLASH_UPG.BIN"),
                     test::imageFile({ImageKind::Flash, kMaxImageFileSize - 14}));
    // A valid MCU image under a name with no kind marker is refused as NotAnImage, so the name is
    // checked and not only the bytes.
    test::writeBytes(dir.file("notes.txt"), test::imageFile({ImageKind::Mcu, 100}));
    const std::pair<std::string, ImageCheck> cases[] = {
        {"big_MCU_UPG.BIN", ImageCheck::TooLarge},
        {"limit_FLASH_UPG.BIN", ImageCheck::Ok},
        {"missing_MCU_UPG.BIN", ImageCheck::CannotOpen},
        {"notes.txt", ImageCheck::NotAnImage},
    };
    for (const auto& [name, expected] : cases) {
        FirmwareImage image;
        EXPECT_EQ(loadImageFile(dir.file(name), true, 96, image), expected) << name;
    }
}

// ---- the upgrade against the virtual device -----------------------------------------------------

class UpgradeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before connect() so that the handshake and the test both meet a device whose restart
        // needs no clock movement.
        sim->withState([](sim::DeviceState& s) { s.upgrade.restartMs = 0; });
        connect();
    }
    void connect() {
        link->OpenHIDDevice("");
        ASSERT_TRUE(link->IsOpen());
        ASSERT_TRUE(link->Hand_Connect());
        // 96 is the model id the image helpers write by default, so the model check passes for the
        // files these tests build.
        link->SetModelParams(96, 12, 8, true, true, false);
    }
    std::string imagePath(const ImageShape& shape) {
        // The file takes the name that marks its kind, because loading decides the kind from the
        // name.
        const std::string path = dir.file(test::imageFileName(shape.kind));
        test::writeBytes(path, test::imageFile(shape));
        return path;
    }
    struct Block {
        std::uint32_t offset;
        std::size_t length; // DSP blocks say it; MCU blocks are always 32
    };
    // Decodes each block packet: the offset is the first four payload bytes, most significant byte
    // first (00 00 00 60 gives 96). A DSP block carries its length in byte 4; for an MCU block the
    // length is whatever follows the four offset bytes.
    std::vector<Block> blocksReceived() {
        std::vector<Block> out;
        for (const auto& p : sim->received()) {
            const bool mcuBlock = p.type == raw(PacketType::Mcu) &&
                                  (p.subcmd == raw(McuSub::UpgData) || p.subcmd == raw(McuSub::BlUpgData));
            const bool dspBlock = p.type == raw(PacketType::Flash) && p.subcmd == raw(FlashSub::UpgData);
            if (mcuBlock || dspBlock) {
                // The first byte is widened to 32 bits before the 24-bit shift, so a high byte
                // never lands in the sign bit of a plain int.
                const std::uint32_t offset = (std::uint32_t(p.payload[0]) << 24) | (p.payload[1] << 16) |
                                             (p.payload[2] << 8) | p.payload[3];
                out.push_back({offset, dspBlock ? p.payload[4] : p.payload.size() - 4});
            }
        }
        return out;
    }
    // Runs the steps to the end; the results of every step.
    std::vector<int> runSteps(FirmwareUpgrade& upgrade) {
        std::vector<int> results;
        // Results up to 100 are progress; anything above 100 is taken as a final code and ends the
        // run. The step cap stops a run that never ends.
        for (int i = 0; i < 100000; ++i) {
            results.push_back(upgrade.UpgradeStep());
            if (results.back() > 100) {
                break;
            }
        }
        return results;
    }
    sim::UpgradeWire deviceUpgrade() {
        sim::UpgradeWire u;
        // Copies the device's upgrade state out inside withState instead of keeping a reference to
        // it.
        sim->withState([&](sim::DeviceState& s) { u = s.upgrade; });
        return u;
    }
    int opens() {
        int n = 0;
        for (const auto& e : sim->events()) {
            // Adds the comparison result as 0 or 1, so this counts the device's "open" events.
            n += e == "open";
        }
        return n;
    }

    // Members are built in this order: the clock before the device that uses it, and the device
    // before the link that uses both.
    test::TempDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<sim::VirtualDevice> sim = std::make_shared<sim::VirtualDevice>(clock, 0);
    std::unique_ptr<DspDevice> link = std::make_unique<DspDevice>(sim, clock);
};

TEST_F(UpgradeTest, BlockOrderProgressAndTheImageReassembled) {
    struct Case {
        const char* what;
        ImageKind kind;
        std::size_t size;
        std::vector<Block> blocks;
        int firstProgress;
        bool restarts; // into the upgrade mode, closed and opened again by the link
    };
    // Progress is bytes sent times 100 over the size, truncated. MCU 100: blocks go downward from
    // the 4-byte tail at 96, giving 4. MCU 128: 32/128 = 25. DSP 120: 50-byte blocks go upward,
    // 50/120 = 41. Bootloader 40: an 8-byte tail at 32, 8/40 = 20.
    const Case cases[] = {
        {"MCU, 100 bytes: the 4-byte tail first",
         ImageKind::Mcu,
         100,
         {{96, 32}, {64, 32}, {32, 32}, {0, 32}},
         4,
         true},
        {"MCU, a multiple of 32", ImageKind::Mcu, 128, {{96, 32}, {64, 32}, {32, 32}, {0, 32}}, 25, true},
        {"DSP, 120 bytes upwards", ImageKind::Flash, 120, {{0, 50}, {50, 50}, {100, 20}}, 41, true},
        {"bootloader, no restart", ImageKind::Bootloader, 40, {{32, 32}, {0, 32}}, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is built once per TEST_F, so each case tears it down and rebuilds clock,
        // device and link by hand to start from a fresh device.
        TearDown();
        clock = std::make_shared<ManualClock>();
        sim = std::make_shared<sim::VirtualDevice>(clock, 0);
        link = std::make_unique<DspDevice>(sim, clock);
        SetUp();
        const int opensBefore = opens();
        FirmwareUpgrade upgrade(*link);
        ASSERT_EQ(upgrade.UpgradeStart(imagePath({c.kind, c.size})), kUpgStarted) << upgrade.failure();
        // A restarting kind makes UpgradeStart reopen the link exactly once; the bootloader case
        // reopens nothing.
        EXPECT_EQ(opens() - opensBefore, c.restarts ? 1 : 0);
        const auto results = runSteps(upgrade);
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.front(), c.firstProgress);
        EXPECT_EQ(results.back(), kUpgDone) << upgrade.failure();
        // One step per block, one for the finish.
        EXPECT_EQ(results.size(), c.blocks.size() + 1);
        const auto got = blocksReceived();
        ASSERT_EQ(got.size(), c.blocks.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].offset, c.blocks[i].offset) << "block " << i;
            EXPECT_EQ(got[i].length, c.blocks[i].length) << "block " << i;
        }
        const auto u = deviceUpgrade();
        EXPECT_TRUE(u.lastGood);
        auto expected = test::imageData(c.size);
        // The MCU tail block is zero-padded to 32 bytes, so 100 bytes arrive as 128; for DSP
        // images the resize does not change the size.
        expected.resize(u.lastImage.size(), 0); // the MCU tail block's padding
        EXPECT_EQ(u.lastImage, expected);
        // The link must be released once the upgrade is done.
        EXPECT_FALSE(link->Upgrading());
    }
}

TEST_F(UpgradeTest, McuImageBringsItsVersionAfterTheRestart) {
    FirmwareUpgrade upgrade(*link);
    // The last two shape fields, 2 and 7, are the versions the device must report after the
    // restart.
    ASSERT_EQ(upgrade.UpgradeStart(imagePath({ImageKind::Mcu, 300, 96, 2, 7})), kUpgStarted);
    EXPECT_EQ(runSteps(upgrade).back(), kUpgDone);
    // The new application restarts by itself: the link finds it gone and opens it again.
    connect();
    // 1 means normal mode, against the 0 seen with the device sitting in its loader.
    EXPECT_EQ(link->normal_mode(), 1);
    sim::HandshakeConfig h;
    sim->withState([&](sim::DeviceState& s) { h = s.handshake; });
    EXPECT_EQ(h.masterVersion, 2);
    EXPECT_EQ(h.slaveVersion, 7);
}

TEST_F(UpgradeTest, DeviceAlreadyInItsUpgradeModeIsNotRestarted) {
    // Set before Hand_Connect, so the link connects to a device that is already in its loader.
    sim->withState([](sim::DeviceState& s) { s.upgrade.inLoader = true; });
    ASSERT_TRUE(link->Hand_Connect());
    ASSERT_EQ(link->normal_mode(), 0);
    const int opensBefore = opens();
    FirmwareUpgrade upgrade(*link);
    upgrade.setCheckModel(false); // a device in its loader names no model
    ASSERT_EQ(upgrade.UpgradeStart(imagePath({ImageKind::Mcu, 64})), kUpgStarted);
    // No reopen, because the device is already in the mode the upgrade needs.
    EXPECT_EQ(opens(), opensBefore);
    EXPECT_EQ(runSteps(upgrade).back(), kUpgDone);
}

TEST_F(UpgradeTest, NotReadyWaitsForOneMoreReportAndNeverResends) {
    // Requests before the blocks: handshake, enter, start.
    struct Case {
        const char* what;
        int block; // zero-based block that first hears "not ready"
    };
    // 160 bytes make five 32-byte MCU blocks; the fault's third field is the zero-based block at
    // which it strikes.
    for (const Case& c : {Case{"first block", 0}, Case{"a later block", 2}}) {
        SCOPED_TRACE(c.what);
        TearDown();
        clock = std::make_shared<ManualClock>();
        sim = std::make_shared<sim::VirtualDevice>(clock, 0);
        link = std::make_unique<DspDevice>(sim, clock);
        SetUp();
        FirmwareUpgrade upgrade(*link);
        ASSERT_EQ(upgrade.UpgradeStart(imagePath({ImageKind::Mcu, 160})), kUpgStarted);
        sim->scheduleFaults({{sim::FaultKind::NotReady, 1, c.block}});
        const auto results = runSteps(upgrade);
        EXPECT_EQ(results.back(), kUpgDone) << upgrade.failure();
        // Five blocks, one step more for the report after "not ready", one for the finish.
        EXPECT_EQ(results.size(), 7u);
        const auto got = blocksReceived();
        std::set<std::uint32_t> offsets;
        for (const auto& b : got) {
            // insert returns false for an offset already in the set, which flags a resent block.
            EXPECT_TRUE(offsets.insert(b.offset).second) << "offset " << b.offset << " sent twice";
        }
        EXPECT_EQ(got.size(), 5u);
        // The block after the refused one went out only once both of its answers had been read.
        const auto received = sim->received();
        // Only UpgData packets are counted, since an MCU image sends no bootloader blocks.
        int blockIndex = -1;
        int readBeforeNext = -1;
        int readBeforeRefused = -1;
        for (const auto& p : received) {
            if (p.type == raw(PacketType::Mcu) && p.subcmd == raw(McuSub::UpgData)) {
                ++blockIndex;
                if (blockIndex == c.block) {
                    readBeforeRefused = p.reportsReadBefore;
                } else if (blockIndex == c.block + 1) {
                    readBeforeNext = p.reportsReadBefore;
                }
            }
        }
        // Exactly two more reports were read: the "not ready" answer and the one that followed it.
        EXPECT_EQ(readBeforeNext, readBeforeRefused + 2);
        EXPECT_TRUE(deviceUpgrade().lastGood);
    }
}

TEST_F(UpgradeTest, SilenceMidTransferFailsWithinTheLimit) {
    FirmwareUpgrade upgrade(*link);
    ASSERT_EQ(upgrade.UpgradeStart(imagePath({ImageKind::Flash, 500})), kUpgStarted);
    sim->scheduleFaults({{sim::FaultKind::Silent, 1000, 3}});
    // The steps run on another thread so this thread can drive the manual clock whenever the
    // upgrade blocks on it.
    auto run = std::async(std::launch::async, [&] { return runSteps(upgrade); });
    const Clock::Ms t0 = clock->now();
    // A short real-time poll; time for the upgrade only moves when a waiter exists, 1000 ms at a
    // time, with 120 s of clock time as an outer bound.
    while (run.wait_for(200us) != std::future_status::ready) {
        if (clock->waiters() > 0) {
            clock->advanceAndSettle(1000);
        }
        ASSERT_LT(clock->now() - t0, 120'000) << "the upgrade never ended";
    }
    const auto results = run.get();
    EXPECT_EQ(results.back(), kUpgFailed);
    EXPECT_EQ(upgrade.failure(), "the device stopped acknowledging blocks");
    EXPECT_GE(clock->now() - t0, UpgradeTiming{}.ackLimitMs);
    // Advancing in 1000 ms steps can overshoot the limit, hence the 2000 ms margin.
    EXPECT_LE(clock->now() - t0, UpgradeTiming{}.ackLimitMs + 2000);
    // 500 bytes make ten 50-byte blocks; blocks 0 to 3 arrive and block 3 gets no answer.
    EXPECT_EQ(blocksReceived().size(), 4u) << "the silent block is never sent again";
    EXPECT_FALSE(link->Upgrading());
}

TEST_F(UpgradeTest, UnplugMidTransferFailsAtOnce) {
    FirmwareUpgrade upgrade(*link);
    // 320 bytes make ten blocks; the unplug strikes block 4, the fifth.
    ASSERT_EQ(upgrade.UpgradeStart(imagePath({ImageKind::Mcu, 320})), kUpgStarted);
    sim->scheduleFaults({{sim::FaultKind::Unplug, 1, 4}});
    const Clock::Ms t0 = clock->now();
    const auto results = runSteps(upgrade);
    EXPECT_EQ(results.back(), kUpgFailed);
    EXPECT_EQ(upgrade.failure(), "the device was disconnected during the transfer");
    // The clock never moved, so the unplug was noticed without a timed wait.
    EXPECT_EQ(clock->now(), t0) << "no wait for a device that is gone";
    EXPECT_EQ(results.size(), 5u); // four blocks answered, the fifth met the unplug
}

TEST_F(UpgradeTest, StartRefusalsAndQueuedEditsKeptOut) {
    // A file refused before anything reaches the device.
    const auto before = sim->received().size();
    auto bad = test::imageFile({ImageKind::Mcu, 100});
    bad[30] ^= 0xFF;
    test::writeBytes(dir.file("BAD_MCU_UPG.BIN"), bad);
    FirmwareUpgrade refused(*link);
    EXPECT_EQ(refused.UpgradeStart(dir.file("BAD_MCU_UPG.BIN")), kUpgFileInvalid);
    EXPECT_EQ(refused.lastCheck(), ImageCheck::BadChecksum);
    // A refused start leaves the upgrade failed, so the first step ends at once.
    EXPECT_EQ(refused.UpgradeStep(), kUpgFailed);
    // Nothing reached the device, because the file was refused before any request went out.
    EXPECT_EQ(sim->received().size(), before);

    // While the upgrade holds the link, an edit is not queued, whatever the queue switch says.
    link->EnableCmdCtrl();
    FirmwareUpgrade upgrade(*link);
    ASSERT_EQ(upgrade.UpgradeStart(imagePath({ImageKind::Mcu, 100})), kUpgStarted);
    // Queueing is switched on both before and after the start, so the refusal does not depend on
    // the order of the two.
    link->EnableCmdCtrl();
    EXPECT_FALSE(link->Main_Volume_Ctrl(-3, false));
    EXPECT_EQ(runSteps(upgrade).back(), kUpgDone);
    for (const auto& p : sim->received()) {
        // No DSP edit packet may appear at any point of the run.
        EXPECT_FALSE(p.type == raw(PacketType::Dsp)) << "an edit reached the device during the upgrade";
    }
    EXPECT_FALSE(link->Upgrading());

    // A device that does not come back from its restart (unplugged meanwhile).
    connect();
    // A 5000 ms restart makes UpgradeStart wait on the clock, so it runs on its own thread.
    sim->withState([](sim::DeviceState& s) { s.upgrade.restartMs = 5000; });
    FirmwareUpgrade lost(*link);
    auto start = std::async(std::launch::async, [&] {
        return lost.UpgradeStart(imagePath({ImageKind::Mcu, 100}));
    });
    bool unplugged = false;
    while (start.wait_for(200us) != std::future_status::ready) {
        // The device is unplugged the first time the start waits, then time moves in 500 ms steps
        // until the start gives up.
        if (clock->waiters() > 0) {
            if (!unplugged) {
                sim->unplug();
                unplugged = true;
            }
            clock->advanceAndSettle(500);
        }
    }
    EXPECT_EQ(start.get(), kUpgConnectFail);
    EXPECT_EQ(lost.failure(), "the device was not found again after its restart");
}

} // namespace
} // namespace nevrix::device
