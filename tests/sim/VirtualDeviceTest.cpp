#include "sim/VirtualDevice.h"

#include "device/ReplyParser.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace nevrix::sim
