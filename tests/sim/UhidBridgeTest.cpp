// The uhid bridge against a stand-in for the kernel: a datagram socket pair carries the same
// struct uhid_event messages that /dev/uhid does, one per read and write. The real kernel is met
// in the qemu rig (scripts/hid-rig.sh).

#include "sim/UhidBridge.h"

#include "device/Packet.h"
#include "device/ReplyParser.h"
#include "sim/VirtualDevice.h"

#include <linux/input.h>
#include <linux/uhid.h>

#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nevrix::sim {
namespace {

using namespace nevrix::device;

class UhidBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        bridge = std::make_unique<UhidBridge>(fds[0], device, kVendorId, kProductId);
    }
    void TearDown() override {
        bridge.reset();
        ::close(fds[0]);
        ::close(fds[1]);
    }

    // The next event the bridge sent the kernel; a bridge that sends nothing fails the test rather
    // than hanging it.
    uhid_event kernelReads() {
        uhid_event ev{};
        pollfd p{fds[1], POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) {
            ADD_FAILURE() << "the bridge sent the kernel nothing";
            return ev;
        }
        EXPECT_EQ(::read(fds[1], &ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
        return ev;
    }
    void kernelWrites(const uhid_event& ev) {
        ASSERT_EQ(::write(fds[1], &ev, sizeof ev), static_cast<ssize_t>(sizeof ev));
        ASSERT_TRUE(bridge->serviceKernel()) << bridge->lastError();
    }
    // An output report as hidraw passes it on: report id 0, then the 64 bytes hidapi wrote after it.
    void kernelOutputs(PacketType type, std::uint8_t sub, OpType op, std::vector<std::uint8_t> payload) {
        OutputReport report;
        ASSERT_TRUE(FramePacket(raw(type), sub, raw(op), payload, report));
        uhid_event ev{};
        ev.type = UHID_OUTPUT;
        ev.u.output.size = static_cast<std::uint16_t>(report.size());
        ev.u.output.rtype = UHID_OUTPUT_REPORT;
        std::memcpy(ev.u.output.data, report.data(), report.size());
        kernelWrites(ev);
    }
    // The packet bodies of the next input report the bridge injects.
    std::vector<std::vector<std::uint8_t>> injectedPackets() {
        const uhid_event ev = kernelReads();
        EXPECT_EQ(ev.type, UHID_INPUT2);
        EXPECT_EQ(ev.u.input2.size, kInputReportSize);
        ReplyParser parser;
        for (std::size_t i = 0; i < ev.u.input2.size && i < sizeof ev.u.input2.data; ++i) {
            parser.AppendReplyByte(ev.u.input2.data[i]);
        }
        std::vector<std::vector<std::uint8_t>> out;
        parser.ParseReplies([&](std::uint8_t, std::uint8_t, std::span<const std::uint8_t> body) {
            out.emplace_back(body.begin(), body.end());
        });
        return out;
    }
    static std::string text(const std::uint8_t* s) { return reinterpret_cast<const char*>(s); }

    int fds[2] = {-1, -1};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<VirtualDevice> device = std::make_shared<VirtualDevice>(clock, 0);
    std::unique_ptr<UhidBridge> bridge;
};

TEST_F(UhidBridgeTest, CreatesTheKernelDeviceWithTheAmplifiersIdentity) {
    bridge->start();
    const uhid_event ev = kernelReads();
    ASSERT_EQ(ev.type, UHID_CREATE2);
    EXPECT_EQ(ev.u.create2.bus, BUS_USB);
    EXPECT_EQ(ev.u.create2.vendor, 0x0483u);
    EXPECT_EQ(ev.u.create2.product, 0x5750u);
    // hidapi shows these two as the product string and the serial number.
    EXPECT_EQ(text(ev.u.create2.name), "Virtual DSP amplifier");
    EXPECT_EQ(text(ev.u.create2.uniq), "SIM-0001");
    const auto& rd = amplifierReportDescriptor();
    ASSERT_EQ(ev.u.create2.rd_size, rd.size());
    EXPECT_EQ(std::vector<std::uint8_t>(ev.u.create2.rd_data, ev.u.create2.rd_data + rd.size()), rd);
    // 64 one-byte fields each way, no report ids.
    const std::vector<std::uint8_t> count64 = {0x95, 0x40};
    EXPECT_EQ(std::search(rd.begin(), rd.end(), count64.begin(), count64.end()) - rd.begin(), 14);
    EXPECT_EQ(std::find(rd.begin(), rd.end(), 0x85), rd.end()) << "no report id item";
    EXPECT_TRUE(bridge->created());
}

TEST_F(UhidBridgeTest, OutputReportsReachTheDeviceAndItsRepliesComeBackAsInputReports) {
    bridge->start();
    ASSERT_EQ(kernelReads().type, UHID_CREATE2);
    device->setHandshake({0x00, 42, 2, 7});
    kernelOutputs(PacketType::Mcu, raw(McuSub::Handshake), OpType::Set, {});
    EXPECT_EQ(injectedPackets(), (std::vector<std::vector<std::uint8_t>>{{0x08, 0xDD, 0x00, 42, 2, 7}}));

    kernelOutputs(PacketType::Dsp, raw(DspSub::Volume), OpType::Set, {20});
    injectedPackets();
    kernelOutputs(PacketType::Dsp, raw(DspSub::Volume), OpType::Get, {});
    EXPECT_EQ(injectedPackets(), (std::vector<std::vector<std::uint8_t>>{{0x02, 0xDD, 20}}));
    ASSERT_EQ(device->received().size(), 3u);
    EXPECT_EQ(device->received()[1].payload, std::vector<std::uint8_t>{20});
}

TEST_F(UhidBridgeTest, AnUnplugDestroysTheKernelDeviceAndAPlugCreatesItAgain) {
    bridge->start();
    ASSERT_EQ(kernelReads().type, UHID_CREATE2);
    device->unplug();
    EXPECT_EQ(kernelReads().type, UHID_DESTROY);
    device->plug();
    EXPECT_EQ(kernelReads().type, UHID_CREATE2);
    EXPECT_EQ(bridge->creations(), 2);

    // An unplug the device does by itself (a fault, as on a loose cable) is the same to the kernel.
    device->scheduleFaults({{FaultKind::Unplug, 1, 0}});
    kernelOutputs(PacketType::Mcu, raw(McuSub::Handshake), OpType::Set, {});
    EXPECT_EQ(kernelReads().type, UHID_DESTROY);
    EXPECT_FALSE(bridge->created());
}

TEST_F(UhidBridgeTest, FeatureReportRequestsAreRefusedAtOnce) {
    bridge->start();
    ASSERT_EQ(kernelReads().type, UHID_CREATE2);
    uhid_event get{};
    get.type = UHID_GET_REPORT;
    get.u.get_report.id = 77;
    kernelWrites(get);
    uhid_event reply = kernelReads();
    EXPECT_EQ(reply.type, UHID_GET_REPORT_REPLY);
    EXPECT_EQ(reply.u.get_report_reply.id, 77u);
    EXPECT_NE(reply.u.get_report_reply.err, 0);

    uhid_event set{};
    set.type = UHID_SET_REPORT;
    set.u.set_report.id = 78;
    kernelWrites(set);
    reply = kernelReads();
    EXPECT_EQ(reply.type, UHID_SET_REPORT_REPLY);
    EXPECT_EQ(reply.u.set_report_reply.id, 78u);
    EXPECT_NE(reply.u.set_report_reply.err, 0);
}

TEST_F(UhidBridgeTest, StoppingDestroysTheKernelDeviceAndAClosedChannelIsAFailure) {
    bridge->start();
    ASSERT_EQ(kernelReads().type, UHID_CREATE2);
    bridge->stop();
    EXPECT_EQ(kernelReads().type, UHID_DESTROY);
    ::close(fds[1]);
    fds[1] = -1;
    EXPECT_FALSE(bridge->serviceKernel());
    EXPECT_FALSE(bridge->lastError().empty());
}

} // namespace
} // namespace nevrix::sim
