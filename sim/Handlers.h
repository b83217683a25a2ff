#pragma once

// The device side of every request: a table of handlers keyed by packet type and sub-command. A
// handler reads the request with bounded readers, changes the state (for a set) and answers with
// what the matching get reports. A malformed request is logged, counted and left unanswered.

#include "device/Packet.h"
#include "sim/DeviceState.h"

#include <cstdint>
#include <span>
#include <vector>

namespace nevrix::sim {

struct RecordedPacket;

struct Reply {
    device::PacketType type;
    std::uint8_t subcmd;
    device::OpType op;
    std::vector<std::uint8_t> payload;
};

using Handler = void (*)(DeviceState& state, const RecordedPacket& request, std::vector<Reply>& out);

struct HandlerRow {
    device::PacketType type;
    std::uint8_t subcmd;
    Handler handler;
};

// DSP requests (DspHandlers.cpp); flash, MCU and KTV requests (ServiceHandlers.cpp); the firmware
// upgrade (UpgradeHandlers.cpp).
std::span<const HandlerRow> dspHandlers();
std::span<const HandlerRow> serviceHandlers();
std::span<const HandlerRow> upgradeHandlers();
// The calibration run's requests (CalibrationHandlers.cpp).
std::span<const HandlerRow> calibrationHandlers();

// Shared by both files: logs and counts a request the device cannot use.
void refuse(DeviceState& state, const RecordedPacket& request, const char* why);

// Largest reply payload that fits one input report.
inline constexpr std::size_t kMaxReplyPayload =
    device::kInputReportSize - device::kHeaderSize - device::kChecksumSize; // 57

} // namespace nevrix::sim
