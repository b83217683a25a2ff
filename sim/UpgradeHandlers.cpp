// The virtual device's side of the firmware upgrade: it enters its upgrade mode (restarting into
// its loader, except for a bootloader image), takes the start parameters, acknowledges every block,
// reassembles the image and, at the finish, checks it against what the start announced.
//
// The start parameters of the images this device takes: the firmware version the image brings (main,
// slave) and the 16-bit sum of the image's data bytes, big-endian. A DSP image must fill its blocks
// without a gap; an MCU image must come from its end, 32 bytes at a time, down to offset 0.

#include "app/DebugLog.h"
#include "device/ByteReader.h"
#include "sim/Handlers.h"
#include "sim/VirtualDevice.h"

#include <algorithm>

namespace nevrix::sim {

using namespace nevrix::device;

namespace {

constexpr std::uint8_t kFlashImage = 1;
constexpr std::uint8_t kMcuImage = 2;
constexpr std::uint8_t kBootloaderImage = 3;
constexpr std::size_t kMcuBlockBytes = 32;
constexpr std::size_t kMaxImageBytes = 0x100000;

Reply ack(const RecordedPacket& p, bool ready) {
    return {static_cast<PacketType>(p.type),
            p.subcmd,
            OpType::Ack,
            {ready ? raw(AckStatus::Ready) : raw(AckStatus::NotReady)}};
}

bool isSet(const RecordedPacket& p) {
    return p.optype == raw(OpType::Set);
}

void enter(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (!isSet(p)) {
        return refuse(s, p, "not a set");
    }
    out.push_back(ack(p, true));
    if (p.subcmd == raw(McuSub::BlUpgEnter)) {
        s.upgrade.blMode = true; // the application itself writes the bootloader
        return;
    }
    if (!s.upgrade.inLoader) {
        s.upgrade.inLoader = true;
        s.upgrade.restartRequested = true;
    }
}

void start(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (!isSet(p)) {
        return refuse(s, p, "not a set");
    }
    if (p.payload.size() < 4) {
        return refuse(s, p, "start parameters missing");
    }
    const bool bootloader = p.subcmd == raw(McuSub::BlUpgStart) && p.type == raw(PacketType::Mcu);
    const bool ready = bootloader ? s.upgrade.blMode : s.upgrade.inLoader;
    if (!ready) {
        DebugLog("virtual device: upgrade start outside the upgrade mode\n");
        out.push_back(ack(p, false));
        return;
    }
    UpgradeWire& u = s.upgrade;
    u.kind = p.type == raw(PacketType::Flash) ? kFlashImage : (bootloader ? kBootloaderImage : kMcuImage);
    std::copy_n(p.payload.begin(), 4, u.startParams.begin());
    u.image.clear();
    u.nextOffset = u.kind == kFlashImage ? 0 : -1;
    u.outOfOrder = false;
    u.blocks = 0;
    out.push_back(ack(p, true));
}

void block(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    UpgradeWire& u = s.upgrade;
    const std::uint8_t expected = p.type == raw(PacketType::Flash)
                                      ? kFlashImage
                                      : (p.subcmd == raw(McuSub::BlUpgData) ? kBootloaderImage : kMcuImage);
    if (!isSet(p)) {
        return refuse(s, p, "not a set");
    }
    if (u.kind != expected) {
        DebugLog("virtual device: image block without a started upgrade\n");
        out.push_back(ack(p, false));
        return;
    }
    ByteReader r(p.payload);
    const auto offset = r.u32be();
    std::span<const std::uint8_t> data;
    if (u.kind == kFlashImage) {
        const auto n = r.u8();
        if (!offset || !n || *n > 50) {
            return refuse(s, p, "block header malformed");
        }
        data = r.bytes(*n);
    } else {
        data = r.bytes(kMcuBlockBytes);
    }
    if (!offset || !r.ok() || *offset + data.size() > kMaxImageBytes) {
        return refuse(s, p, "block malformed");
    }
    if (u.kind == kFlashImage) {
        u.outOfOrder |= static_cast<std::int64_t>(*offset) != u.nextOffset;
        u.nextOffset = *offset + data.size();
    } else {
        // From the end down: any first offset, then each block 32 below the one before.
        u.outOfOrder |= *offset % kMcuBlockBytes != 0 ||
                        (u.nextOffset >= 0 && static_cast<std::int64_t>(*offset) != u.nextOffset);
        u.nextOffset = static_cast<std::int64_t>(*offset) - static_cast<std::int64_t>(kMcuBlockBytes);
    }
    if (u.image.size() < *offset + data.size()) {
        u.image.resize(*offset + data.size(), 0);
    }
    std::copy(data.begin(), data.end(), u.image.begin() + *offset);
    ++u.blocks;
    out.push_back(ack(p, true));
}

void finish(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    UpgradeWire& u = s.upgrade;
    if (!isSet(p)) {
        return refuse(s, p, "not a set");
    }
    if (u.kind == 0) {
        out.push_back(ack(p, false));
        return;
    }
    std::uint16_t sum = 0;
    for (std::uint8_t b : u.image) {
        sum = static_cast<std::uint16_t>(sum + b);
    }
    const auto announced = static_cast<std::uint16_t>((u.startParams[2] << 8) | u.startParams[3]);
    const bool complete =
        u.kind == kFlashImage ? true : u.nextOffset == -static_cast<std::int64_t>(kMcuBlockBytes);
    const bool good = !u.outOfOrder && complete && sum == announced;
    DebugLog(
        "virtual device: image of kind %d finished, %zu bytes in %d blocks, sum 0x%04x, announced 0x%04x, "
        "%s\n",
        u.kind, u.image.size(), u.blocks, sum, announced, good ? "good" : "refused");
    u.lastKind = u.kind;
    u.lastImage = u.image;
    u.lastGood = good;
    ++u.finished;
    out.push_back(ack(p, good));
    if (!good) {
        return; // stays in the upgrade mode, waiting for a good image
    }
    const std::uint8_t kind = u.kind;
    u.kind = 0;
    u.image.clear();
    if (kind == kMcuImage) {
        const bool setVersion = u.versionAfter != std::array<std::uint8_t, 2>{};
        s.handshake.masterVersion = setVersion ? u.versionAfter[0] : u.startParams[0];
        s.handshake.slaveVersion = setVersion ? u.versionAfter[1] : u.startParams[1];
        // The new application starts by itself.
        u.inLoader = false;
        u.restartRequested = true;
    } else if (kind == kBootloaderImage) {
        u.blMode = false;
        s.mcu.bootloaderVersion = u.startParams[0];
    }
    // A DSP image takes effect at the reboot the PC asks for.
}

void chipErase(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (!isSet(p)) {
        return refuse(s, p, "not a set");
    }
    out.push_back(ack(p, true));
}

const HandlerRow kUpgradeHandlers[] = {
    {PacketType::Mcu, raw(McuSub::UpgEnter), enter},
    {PacketType::Mcu, raw(McuSub::BlUpgEnter), enter},
    {PacketType::Mcu, raw(McuSub::UpgStart), start},
    {PacketType::Mcu, raw(McuSub::BlUpgStart), start},
    {PacketType::Flash, raw(FlashSub::UpgStart), start},
    {PacketType::Mcu, raw(McuSub::UpgData), block},
    {PacketType::Mcu, raw(McuSub::BlUpgData), block},
    {PacketType::Flash, raw(FlashSub::UpgData), block},
    {PacketType::Mcu, raw(McuSub::UpgFinish), finish},
    {PacketType::Mcu, raw(McuSub::BlUpgFinish), finish},
    {PacketType::Flash, raw(FlashSub::UpgFinish), finish},
    {PacketType::Flash, raw(FlashSub::ChipErase), chipErase},
};

} // namespace

std::span<const HandlerRow> upgradeHandlers() {
    return kUpgradeHandlers;
}

} // namespace nevrix::sim
