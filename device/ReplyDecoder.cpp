#include "device/ReplyDecoder.h"

#include "app/DebugLog.h"

namespace nevrix::device {

namespace {
std::atomic<int> gDspAckCounter{0};
constexpr std::size_t kSubIndex = 0;
constexpr std::size_t kOpIndex = 1;
constexpr std::size_t kPayloadIndex = 2;
} // namespace

// Sub-commands whose replies are decoded here; every other DSP reply is logged as not supported.
const ReplyDecoder::Row ReplyDecoder::kDspRows[] = {
    {raw(DspSub::RemapCh), nullptr},
    {raw(DspSub::Bypass), nullptr},
    {raw(DspSub::IrcRta), nullptr},
};

const ReplyDecoder::Row ReplyDecoder::kMcuRows[] = {
    {raw(McuSub::Handshake), &ReplyDecoder::mcuHandshake},
    {raw(McuSub::McuInit), &ReplyDecoder::mcuInit},
    {raw(McuSub::Ping), &ReplyDecoder::mcuPing},
    {0x05, nullptr},
    {0x06, nullptr},
    {0x07, nullptr},
    {0x0A, nullptr},
    {raw(McuSub::PcConnect), nullptr},
    {raw(McuSub::Reboot), nullptr},
    {raw(McuSub::FactoryDefault), nullptr},
};

const ReplyDecoder::Row ReplyDecoder::kFlashRows[] = {
    {raw(FlashSub::ReadScene), nullptr},
};

void ReplyDecoder::SetModelParams(const ModelParams& params) {
    std::lock_guard lock(mParamsLock);
    mParams = params;
}

void ReplyDecoder::ResetLinkState() {
    mModelId.store(-1);
    mNormalMode.store(0);
    mBootloaderVersion.store(0);
}

void ReplyDecoder::SetNotifyTarget(NotifyTarget target, ReplySink* sink) {
    std::lock_guard lock(mNotifyLock);
    mTargets[static_cast<std::size_t>(target)] = sink;
}

void ReplyDecoder::post(NotifyTarget target, DeviceReply reply) {
    std::lock_guard lock(mNotifyLock);
    if (ReplySink* sink = mTargets[static_cast<std::size_t>(target)]) {
        sink->post(std::move(reply));
    }
}

void ReplyDecoder::packet_process(std::uint8_t length, std::uint8_t type,
                                  std::span<const std::uint8_t> body) {
    (void)length;
    // Every decoder reads the sub-command and the operation type; a body without them is no reply.
    if (body.size() < kPayloadIndex) {
        return;
    }
    switch (type) {
    case raw(PacketType::Dsp):
        DebugLog("packet_process: packet_type(CMD_DSP)\n");
        dsp_ack_process(body);
        break;
    case raw(PacketType::Flash):
        DebugLog("packet_process: packet_type(CMD_FLASH)\n");
        flash_ack_process(body);
        break;
    case raw(PacketType::Mcu):
        DebugLog("packet_process: packet_type(CMD_MCU)\n");
        mcu_ack_process(body);
        break;
    case raw(PacketType::DspDwrite):
        DebugLog("packet_process: packet_type(CMD_DSP_DWRITE)\n");
        break;
    case raw(PacketType::Ktv):
        DebugLog("packet_process: packet_type(CMD_KTV)\n");
        ktv_ack_process(body);
        break;
    default:
        break;
    }
}

void ReplyDecoder::dispatch(std::span<const Row> rows, std::span<const std::uint8_t> body) {
    const std::uint8_t sub = body[kSubIndex];
    for (const Row& row : rows) {
        if (row.sub == sub) {
            if (row.decode != nullptr) {
                ByteReader d(body.subspan(kPayloadIndex));
                (this->*row.decode)(body[kOpIndex], d);
            }
            return;
        }
    }
    DebugLog("!!! NOT SUPPORT MSG\n");
}

void ReplyDecoder::dsp_ack_process(std::span<const std::uint8_t> body) {
    const int n = ++gDspAckCounter;
    const unsigned sub = body[kSubIndex];
    if (const char* name = DspLogName(sub)) {
        DebugLog("dsp_ack_process %d, cmd(0x%08x), OP(%02x), %s\n", n, sub, body[kOpIndex], name);
    } else {
        DebugLog("dsp_ack_process %d, cmd(0x%08x), OP(%02x), %u\n", n, sub, body[kOpIndex], sub);
    }
    dispatch(kDspRows, body);
}

void ReplyDecoder::mcu_ack_process(std::span<const std::uint8_t> body) {
    dispatch(kMcuRows, body);
}

void ReplyDecoder::flash_ack_process(std::span<const std::uint8_t> body) {
    dispatch(kFlashRows, body);
}

void ReplyDecoder::ktv_ack_process(std::span<const std::uint8_t> body) {
    // No KTV item is decoded yet: every one is reported as not supported.
    dispatch({}, body);
}

void ReplyDecoder::mcuHandshake(std::uint8_t op, ByteReader& d) {
    DebugLog("MCU_HANDSHAKE\n");
    if (op != raw(OpType::Update)) {
        return;
    }
    const auto mode = d.u8();
    if (!mode) {
        DebugLog("MCU_HANDSHAKE reply too short, dropped\n");
        return;
    }
    if (*mode == kHandshakeModeAbnormal) {
        mNormalMode.store(0);
        post(NotifyTarget::Main, {ReplyMessage::ReadMcuUnnormal, 0, 0});
        return;
    }
    const auto model = d.u8();
    const auto master = d.u8();
    const auto slave = d.u8();
    if (!d.ok()) {
        // Half a reply must not set a model id of 0 and leave the versions to chance.
        DebugLog("MCU_HANDSHAKE reply too short, dropped\n");
        return;
    }
    mNormalMode.store(1);
    mModelId.store(*model);
    DebugLog("model = %d, master verion = %d, slave verion = %d\n", *model, *master, *slave);
    McuVersionRecord record;
    record.modelId = *model;
    record.masterVersion = *master;
    record.slaveVersion = *slave;
    post(NotifyTarget::Main, {ReplyMessage::ReadMcuValue, raw(McuSub::Handshake), record});
}

void ReplyDecoder::mcuInit(std::uint8_t, ByteReader&) {
    DebugLog("MCU INIT\n");
}

void ReplyDecoder::mcuPing(std::uint8_t op, ByteReader&) {
    DebugLog("\nMCU_PING\n");
    if (op != raw(OpType::Update)) {
        return;
    }
    DebugLog("\n post WM_READ_MCU_VALUE + MCU_PING\n");
    mNormalMode.store(0);
    post(NotifyTarget::Main, {ReplyMessage::ReadMcuValue, raw(McuSub::Ping), 0});
}

} // namespace nevrix::device
