#include "sim/VirtualDevice.h"

#include "device/ReplyParser.h"
#include "device/RequestShapes.h"

#include <gtest/gtest.h>

#include <thread>

namespace nevrix::sim {
namespace {

using namespace nevrix::device;

struct Packet {
    std::uint8_t type;
    std::vector<std::uint8_t> body;
};

class VirtualDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = device.openPath(VirtualDevice::kPath);
        ASSERT_TRUE(opened.connection);
        conn = std::move(opened.connection);
    }
    void write(PacketType type, std::uint8_t sub, OpType op, std::vector<std::uint8_t> payload) {
        OutputReport report;
        ASSERT_TRUE(FramePacket(raw(type), sub, raw(op), payload, report));
        ASSERT_EQ(conn->write(report.data(), report.size()), 65);
    }
    // Reads one report (without waiting) and returns the packets in it.
    std::vector<Packet> readPackets(int* size = nullptr) {
        std::uint8_t buf[kInputReportSize];
        const int n = conn->read(buf, sizeof buf, 0);
        if (size != nullptr) {
            *size = n;
        }
        std::vector<Packet> out;
        ReplyParser parser;
        for (int i = 0; i < n; ++i) {
            parser.AppendReplyByte(buf[i]);
        }
        parser.ParseReplies([&](std::uint8_t, std::uint8_t type, std::span<const std::uint8_t> body) {
            out.push_back({type, {body.begin(), body.end()}});
        });
        return out;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    VirtualDevice device{clock, 3};
    std::unique_ptr<HidConnection> conn;
};

TEST_F(VirtualDeviceTest, AnswersTheHandshakeAfterItsDelay) {
    device.setHandshake({0x00, 42, 2, 7});
    write(PacketType::Mcu, raw(McuSub::Handshake), OpType::Set, {});
    int size = -1;
    EXPECT_TRUE(readPackets(&size).empty());
    EXPECT_EQ(size, kHidReadTimeout) << "not before the per-report delay";
    clock->advance(3);
    const auto packets = readPackets(&size);
    EXPECT_EQ(size, 64);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].type, 3);
    EXPECT_EQ(packets[0].body, (std::vector<std::uint8_t>{0x08, 0xDD, 0x00, 42, 2, 7}));
}

TEST_F(VirtualDeviceTest, RecordsEveryPacketAndAnswersFromItsState) {
    device.setDelayMs(0);
    write(PacketType::Mcu, raw(McuSub::PcConnect), OpType::Set, {1});
    EXPECT_TRUE(readPackets().empty()) << "PC_Connect has no reply";
    EXPECT_TRUE(device.pcConnected());
    write(PacketType::Dsp, raw(DspSub::Volume), OpType::Set, {20});
    readPackets();
    write(PacketType::Dsp, raw(DspSub::Volume), OpType::Get, {});
    const auto packets = readPackets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].body, (std::vector<std::uint8_t>{0x02, 0xDD, 20}));
    write(PacketType::Flash, 0x01, OpType::Get, {});
    EXPECT_TRUE(readPackets().empty()) << "a request it does not know goes unanswered";

    const auto got = device.received();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1].payload, std::vector<std::uint8_t>{20});
    EXPECT_EQ(got[3].type, 2);
    EXPECT_EQ(got[3].subcmd, 0x01);
    // Reports that are not 65 bytes with report id 0 are refused like a real HID layer would.
    std::uint8_t shortReport[10] = {};
    EXPECT_EQ(conn->write(shortReport, sizeof shortReport), -1);
}

// A range is answered with one reply holding every entry asked for, as far as the device's buffer
// for that kind of entry reaches; the reply's last says where it stopped.
TEST_F(VirtualDeviceTest, AnswersARangeInOneReplyAsFarAsItsBufferReaches) {
    device.setDelayMs(0);
    struct Row {
        DspSub sub;
        int asked;     // last channel asked for, from channel 0
        int last;      // last channel answered
        int entrySize; // bytes per channel (the built-in model: hundredths of trims, 8 inputs)
    };
    const Row rows[] = {
        {DspSub::DelayCh, 11, 11, 3},
        {DspSub::DelayCh, 35, kMaxDelayEntries - 1, 3},
        {DspSub::TrimCh, 35, kMaxTrimEntries - 1, 2},
        {DspSub::MuteCh, 35, 35, 1},
        {DspSub::PhaseCh, 11, 11, 1},
        {DspSub::ChSolo, 11, 11, 1},
        {DspSub::ChType, 11, 11, 1},
        {DspSub::EqBypass, 11, 11, 1},
        {DspSub::MixCh, 11, kMaxMaskEntries - 1, 1},
        {DspSub::FilterSet, 11, kMaxFilterEntries - 1, 8},
        {DspSub::CompressorSetting2, 11, kMaxCompressorEntries - 1, 6},
    };
    for (const Row& row : rows) {
        write(PacketType::Dsp, raw(row.sub), OpType::Get, {0, 0, 0, static_cast<std::uint8_t>(row.asked)});
        const auto packets = readPackets();
        ASSERT_EQ(packets.size(), 1u) << DspLogName(raw(row.sub));
        const auto& body = packets[0].body;
        ASSERT_GE(body.size(), 6u);
        EXPECT_EQ(body[5], row.last) << DspLogName(raw(row.sub));
        EXPECT_EQ(body.size(), 6u + static_cast<std::size_t>((row.last + 1) * row.entrySize))
            << DspLogName(raw(row.sub));
        EXPECT_TRUE(readPackets().empty()) << DspLogName(raw(row.sub)) << ": one reply only";
    }
}

// The whole-configuration read readies each stored scene for reading (n onto 255) and ends with the
// live scene onto itself: both are done, and neither copies anything.
TEST_F(VirtualDeviceTest, SceneReadsThatCopyNothing) {
    device.setDelayMs(0);
    device.withState([](DeviceState& d) {
        d.scenes[0].sources[0].channels[0].mute = 1;
        d.scenes[3].sources[0].channels[0].mute = 0;
        d.validScenes = 1U << 2; // scene 3
        d.currentScene = 3;
    });
    struct Row {
        const char* what;
        std::uint8_t from, to;
        AckStatus status;
    };
    const Row rows[] = {
        {"live scene onto itself", 0, 0, AckStatus::Ready},
        {"stored scene readied", 3, 255, AckStatus::Ready},
        {"unsaved scene readied", 5, 255, AckStatus::Ready},
        {"unsaved scene onto itself", 5, 5, AckStatus::NotReady},
    };
    for (const Row& row : rows) {
        write(PacketType::Flash, raw(FlashSub::ReadScene), OpType::Set, {row.from, row.to});
        const auto packets = readPackets();
        ASSERT_EQ(packets.size(), 1u) << row.what;
        EXPECT_EQ(packets[0].body, (std::vector<std::uint8_t>{raw(FlashSub::ReadScene), raw(OpType::Ack),
                                                              raw(row.status), row.from}))
            << row.what;
        device.withState([&row](DeviceState& d) {
            EXPECT_EQ(d.scenes[0].sources[0].channels[0].mute, 1) << row.what;
            EXPECT_EQ(d.scenes[3].sources[0].channels[0].mute, 0) << row.what;
            EXPECT_EQ(d.currentScene, 3) << row.what;
            EXPECT_EQ(d.validScenes, 1U << 2) << row.what;
        });
    }
}

TEST_F(VirtualDeviceTest, UnplugEndsConnectionsAndHidesTheDevice) {
    EXPECT_EQ(device.enumerate(kVendorId, kProductId).size(), 1u);
    EXPECT_TRUE(device.enumerate(kVendorId, 0x1234).empty());
    device.unplug();
    std::uint8_t buf[64];
    EXPECT_EQ(conn->read(buf, sizeof buf, 1000), kHidDeviceGone);
    EXPECT_TRUE(device.enumerate(kVendorId, kProductId).empty());
    EXPECT_EQ(device.openPath(VirtualDevice::kPath).error, HidOpenError::NoDevice);
    device.plug();
    EXPECT_EQ(conn->read(buf, sizeof buf, 0), kHidDeviceGone) << "an old connection stays dead";
    EXPECT_TRUE(device.openPath(VirtualDevice::kPath).connection);
}

TEST_F(VirtualDeviceTest, KeepsOnlyTheLatestConnectionEvents) {
    // A bridge to the kernel reads all day long; what the device remembers of it must not grow.
    std::uint8_t buf[kInputReportSize];
    for (int i = 0; i < 5000; ++i) {
        conn->read(buf, sizeof buf, 0);
    }
    const auto events = device.events();
    EXPECT_EQ(events.size(), 4096u);
    EXPECT_EQ(events.front(), "read-begin");
    EXPECT_EQ(events.back(), "read-end");
}

// A manual clock that records the deadline of every wait. A real clock looks at a waiter again only
// when it is notified or its deadline comes, so the deadlines asked for are what decides when a
// waiting read sees its report.
class RecordingClock final : public Clock {
public:
    Ms now() override { return mClock.now(); }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Ms deadline,
                   const std::function<bool()>& pred) override {
        {
            std::lock_guard guard(mLock);
            mDeadlines.push_back(deadline);
        }
        return mClock.waitUntil(lock, cv, deadline, pred);
    }
    void advance(Ms ms) { mClock.advance(ms); }
    std::vector<Ms> deadlines() const {
        std::lock_guard guard(mLock);
        return mDeadlines;
    }
    // Waits in real time until n waits have begun; false if they did not within a generous guard.
    bool waitForDeadlines(std::size_t n) const {
        for (int i = 0; i < 50000; ++i) {
            if (deadlines().size() >= n) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }

private:
    ManualClock mClock;
    mutable std::mutex mLock; // protects mDeadlines
    std::vector<Ms> mDeadlines;
};

TEST(VirtualDeviceWaits, AReadAlreadyWaitingIsWokenWhenItsReportIsDueNotAtItsOwnDeadline) {
    auto clock = std::make_shared<RecordingClock>();
    VirtualDevice device(clock, 3);
    auto conn = device.openPath(VirtualDevice::kPath).connection;
    ASSERT_TRUE(conn);
    const Clock::Ms start = clock->now();
    int n = 0;
    std::thread reader([&] {
        std::uint8_t buf[kInputReportSize];
        n = conn->read(buf, sizeof buf, 1000);
    });
    ASSERT_TRUE(clock->waitForDeadlines(1));
    OutputReport report;
    ASSERT_TRUE(FramePacket(raw(PacketType::Mcu), raw(McuSub::Handshake), raw(OpType::Set), {}, report));
    ASSERT_EQ(conn->write(report.data(), report.size()), 65);
    const bool rewaited = clock->waitForDeadlines(2);
    clock->advance(rewaited ? 3 : 1000);
    reader.join();
    EXPECT_EQ(n, 64);
    EXPECT_EQ(clock->deadlines(), (std::vector<Clock::Ms>{start + 1000, start + 3}))
        << "the read must ask to be woken when the report it waits for is due";
}

} // namespace
} // namespace nevrix::sim
