/*
 * Turns reply packets from the device into DeviceReply messages for the user-interface side.
 * packet_process sorts a body by packet type, and each per-type function hands it to dispatch with
 * a table of rows keyed by sub-command. The matching row's member decoder gets the operation byte
 * and a ByteReader over the values, drops short replies with a log line, and posts a plain value
 * or a record to one notify target. Decoders also keep link state (model id, normal mode,
 * bootloader version), which ResetLinkState clears. Targets and model parameters are replaced
 * under their own locks, and post holds the notify lock while the sink runs.
 */
#include "device/ReplyDecoder.h"

#include "app/DebugLog.h"

#include <algorithm>
#include <iterator>

namespace nevrix::device {

namespace {
// Running number for the DSP log lines, shared by every decoder instance; atomic because replies
// are read on more than one thread.
std::atomic<int> gDspAckCounter{0};
// Body layout: byte 0 is the sub-command, byte 1 the operation type, and the values start at byte
// 2.
constexpr std::size_t kSubIndex = 0;
constexpr std::size_t kOpIndex = 1;
constexpr std::size_t kPayloadIndex = 2;
// flashSceneName drops names numbered 0 or above this limit.
constexpr int kSceneCountLimit = 10; // stored scenes 1..10
} // namespace

// Several sub-commands share one decoder, such as dspValue or dspChValues, so the table decides
// what is decoded and the decoder gets the sub-command to tell them apart. Rows written with
// nullptr are known but not decoded.
#define DSP_ROW(SUB, FN)                                                                                     \
    { raw(DspSub::SUB), &ReplyDecoder::FN }

// DSP sub-commands whose replies are decoded; every other DSP reply is logged as not supported.
const ReplyDecoder::Row ReplyDecoder::kDspRows[] = {
    DSP_ROW(SourceConfig, dspSourceConfig),
    DSP_ROW(SourceSwitch, dspValue),
    DSP_ROW(Volume, dspSignedValue),
    DSP_ROW(SubwooferVolume, dspSignedValue),
    DSP_ROW(Mute, dspValue),
    DSP_ROW(FilterSet, dspFilter),
    DSP_ROW(EqCh, dspEq),
    DSP_ROW(DelayCh, dspDelay),
    DSP_ROW(TrimCh, dspTrim),
    DSP_ROW(MuteCh, dspChValues),
    DSP_ROW(PhaseCh, dspChValues),
    DSP_ROW(MixCh, dspMixCh),
    {raw(DspSub::RemapCh), nullptr},
    DSP_ROW(ChType, dspChValues),
    DSP_ROW(ChLink, dspLink),
    DSP_ROW(ChLock, dspLock),
    {raw(DspSub::Bypass), nullptr},
    DSP_ROW(EqReset, dspEqReset),
    DSP_ROW(EqBypass, dspChValues),
    DSP_ROW(IrcCtrl, dspIrcCtrl),
    DSP_ROW(IrcDistance, dspIrcDistance),
    DSP_ROW(IrcTrim, dspIrcValues),
    DSP_ROW(IrcEq, dspIrcEq),
    DSP_ROW(IrcSpkSize, dspIrcValues),
    DSP_ROW(IrcSpkPhase, dspIrcValues),
    DSP_ROW(IrcSpkLevel, dspIrcValues),
    DSP_ROW(IrcSpectrum, dspIrcSpectrum),
    DSP_ROW(IrcNoiseLevel, dspIrcValues),
    {raw(DspSub::IrcRta), nullptr},
    DSP_ROW(InputTrimCh, dspInputCh),
    DSP_ROW(InputChMute, dspInputCh),
    DSP_ROW(InputChPhase, dspInputCh),
    DSP_ROW(InputEqCh, dspInputEq),
    DSP_ROW(InputMixChTrim, dspInputMixTrim),
    DSP_ROW(InputThreshold, dspSignedValue),
    DSP_ROW(InputNoise, dspInputNoise),
    DSP_ROW(ChTrimLink, dspLink),
    DSP_ROW(ChDelayLink, dspLink),
    DSP_ROW(SelRemoteCh, dspWordValue),
    DSP_ROW(ChSolo, dspChValues),
    DSP_ROW(SpkChConfig, dspSpkConfig),
    DSP_ROW(MixType, dspMixType),
    DSP_ROW(HpfQFactMode, dspByteRange),
    DSP_ROW(LpfQFactMode, dspByteRange),
    DSP_ROW(FactoryPreset, dspValue),
    DSP_ROW(SetupMode, dspValue),
    DSP_ROW(AutoEffectOnOff, dspValue),
    DSP_ROW(CompressorSetting, dspCompressor),
    DSP_ROW(AmpMute, dspValue),
    DSP_ROW(InputChDistort, dspInDistort),
    DSP_ROW(OutputChDistort, dspOutDistort),
    DSP_ROW(MemData, dspMemData),
    DSP_ROW(SpkDist, dspSpkDist),
    DSP_ROW(MixSourceSwitch, dspValue),
    DSP_ROW(RemOut, dspBytePair),
    DSP_ROW(DspStatus, dspValue),
    DSP_ROW(CrossSourceMix, dspCrossMix),
    DSP_ROW(CompressorOnCh, dspChValues),
    DSP_ROW(CompressorSetting2, dspCompressor2),
    DSP_ROW(SpkOhm, dspValue),
    DSP_ROW(OuputBridge, dspBridge),
    DSP_ROW(CrossSourceMixCs47048, dspCrossMixCs47048),
    DSP_ROW(NoiseGate, dspValue),
    DSP_ROW(NoiseGateDrcGain, dspSecondValue),
    DSP_ROW(NoiseGateThreshold, dspSecondValue),
    DSP_ROW(SpkOhm13_21, dspBytePair),
    DSP_ROW(MixType2, dspMixType),
};

#undef DSP_ROW

// A row with a nullptr decoder makes dispatch return quietly, so these sub-commands are accepted
// without a "not supported" line.
const ReplyDecoder::Row ReplyDecoder::kMcuRows[] = {
    {raw(McuSub::Handshake), &ReplyDecoder::mcuHandshake},
    {raw(McuSub::DspFlashVer), &ReplyDecoder::mcuFlashVersion},
    {raw(McuSub::BootloaderVer), &ReplyDecoder::mcuBootloaderVersion},
    {raw(McuSub::Password), &ReplyDecoder::mcuPassword},
    {raw(McuSub::McuText), &ReplyDecoder::mcuText},
    {raw(McuSub::McuInit), &ReplyDecoder::mcuInit},
    {raw(McuSub::PowerOffDelay), &ReplyDecoder::mcuWord},
    {raw(McuSub::Acc), &ReplyDecoder::mcuSignedByte},
    {raw(McuSub::Ping), &ReplyDecoder::mcuPing},
    {raw(McuSub::UsbPowerPin), &ReplyDecoder::mcuSignedByte},
    {raw(McuSub::RemOutDelay), &ReplyDecoder::mcuSignedByte},
    // Upgrade acknowledgements belong to the firmware upgrade; accepted here without effect.
    {raw(McuSub::UpgEnter), nullptr},
    {raw(McuSub::UpgStart), nullptr},
    {raw(McuSub::UpgData), nullptr},
    {raw(McuSub::UpgFinish), nullptr},
    {raw(McuSub::BlUpgEnter), nullptr},
    {raw(McuSub::BlUpgStart), nullptr},
    {raw(McuSub::BlUpgData), nullptr},
    {raw(McuSub::BlUpgFinish), nullptr},
    {0x05, nullptr},
    {0x06, nullptr},
    {0x07, nullptr},
    {0x0A, nullptr},
    {raw(McuSub::PcConnect), nullptr},
    {raw(McuSub::Reboot), nullptr},
    {raw(McuSub::FactoryDefault), nullptr},
};

// Save, read and delete replies are acknowledgements checked for OpType::Ack; name, id and valid
// replies must be OpType::Update. Each decoder checks its own operation.
const ReplyDecoder::Row ReplyDecoder::kFlashRows[] = {
    {raw(FlashSub::SaveScene), &ReplyDecoder::flashSaveAck},
    {raw(FlashSub::ReadScene), &ReplyDecoder::flashReadAck},
    {raw(FlashSub::DeleteScene), &ReplyDecoder::flashDeleteAck},
    {raw(FlashSub::SceneName), &ReplyDecoder::flashSceneName},
    {raw(FlashSub::SceneId), &ReplyDecoder::flashSceneId},
    {raw(FlashSub::SceneValid), &ReplyDecoder::flashSceneValid},
    {raw(FlashSub::ChipErase), nullptr},
    {raw(FlashSub::UpgStart), nullptr},
    {raw(FlashSub::UpgData), nullptr},
    {raw(FlashSub::UpgFinish), nullptr},
};

// Every KTV sub-command goes to ktvItem, which picks the width of the value from the sub-command.
const ReplyDecoder::Row ReplyDecoder::kKtvRows[] = {
    {raw(KtvSub::MicVol), &ReplyDecoder::ktvItem},     {raw(KtvSub::MusicVol), &ReplyDecoder::ktvItem},
    {raw(KtvSub::Howling), &ReplyDecoder::ktvItem},    {raw(KtvSub::EchoLevel), &ReplyDecoder::ktvItem},
    {raw(KtvSub::EchoDelay), &ReplyDecoder::ktvItem},  {raw(KtvSub::ReverbLevel), &ReplyDecoder::ktvItem},
    {raw(KtvSub::ReverbTime), &ReplyDecoder::ktvItem}, {raw(KtvSub::VoiceChanger), &ReplyDecoder::ktvItem},
    {raw(KtvSub::BassGain), &ReplyDecoder::ktvItem},   {raw(KtvSub::TrebleGain), &ReplyDecoder::ktvItem},
};

// The whole set is replaced under mParamsLock, so any reader that takes the same lock never sees a
// half-copied set.
void ReplyDecoder::SetModelParams(const ModelParams& params) {
    std::lock_guard lock(mParamsLock);
    mParams = params;
}

// Puts the link state back to "nothing known": model id -1, normal mode off, bootloader version 0.
// A later handshake or bootloader reply sets them again.
void ReplyDecoder::ResetLinkState() {
    mModelId.store(-1);
    mNormalMode.store(0);
    mBootloaderVersion.store(0);
}

// Passing nullptr empties the target, and later replies to it are dropped. Because post holds the
// same lock while it calls the sink, an old sink is no longer being called once this returns.
void ReplyDecoder::SetNotifyTarget(NotifyTarget target, ReplySink* sink) {
    std::lock_guard lock(mNotifyLock);
    mTargets[static_cast<std::size_t>(target)] = sink;
}

// The sink runs with mNotifyLock held, which is why ReplySink::post must not block. The reply is
// moved in, and it is destroyed with its record when the target is empty.
void ReplyDecoder::post(NotifyTarget target, DeviceReply reply) {
    std::lock_guard lock(mNotifyLock);
    if (ReplySink* sink = mTargets[static_cast<std::size_t>(target)]) {
        sink->post(std::move(reply));
    }
}

// length is ignored; the span carries its own size. Bodies shorter than two bytes are dropped
// here, so the per-type functions read bytes 0 and 1 without a check. DSP direct-write replies are
// only logged, and unknown types are ignored without a log.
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

// Finds the first row whose sub matches byte 0. A decoder gets a reader that starts after the two
// header bytes, so its first read is the first value. For example, an MCU body {Ping, Update}
// gives mcuPing an empty reader. Only a sub-command missing from the table is logged.
void ReplyDecoder::dispatch(std::span<const Row> rows, std::span<const std::uint8_t> body) {
    const std::uint8_t sub = body[kSubIndex];
    for (const Row& row : rows) {
        if (row.sub == sub) {
            if (row.decode != nullptr) {
                ByteReader d(body.subspan(kPayloadIndex));
                (this->*row.decode)(sub, body[kOpIndex], d);
            }
            return;
        }
    }
    DebugLog("!!! NOT SUPPORT MSG\n");
}

void ReplyDecoder::dsp_ack_process(std::span<const std::uint8_t> body) {
    const int n = ++gDspAckCounter;
    const unsigned sub = body[kSubIndex];
    const std::uint8_t op = body[kOpIndex];
    // When DspLogName has no name for the sub-command, the number is logged instead.
    if (const char* name = DspLogName(sub)) {
        DebugLog("dsp_ack_process %d, cmd(0x%08x), OP(%02x), %s\n", n, sub, op, name);
    } else {
        DebugLog("dsp_ack_process %d, cmd(0x%08x), OP(%02x), %u\n", n, sub, op, sub);
    }
    // Only updates carry values; two acknowledgements are worth a log line.
    if (op != raw(OpType::Update)) {
        if (op == raw(OpType::Ack) && sub == raw(DspSub::Volume)) {
            DebugLog("DSP_VOLUME OP_ACK\n");
        } else if (op == raw(OpType::Ack) && sub == raw(DspSub::ChType)) {
            DebugLog("DSP_CH_TYPE OP_ACK\n");
        }
        // dispatch is never reached for non-update replies, so the table is searched here to still
        // flag acknowledgements of sub-commands it does not list.
        const bool known = std::any_of(std::begin(kDspRows), std::end(kDspRows),
                                       [sub](const Row& r) { return r.sub == sub; });
        if (!known) {
            DebugLog("!!! NOT SUPPORT MSG\n");
        }
        return;
    }
    dispatch(kDspRows, body);
}

// MCU replies reach their decoder whatever the operation. Each decoder except mcuInit returns
// early unless op is Update.
void ReplyDecoder::mcu_ack_process(std::span<const std::uint8_t> body) {
    dispatch(kMcuRows, body);
}

void ReplyDecoder::flash_ack_process(std::span<const std::uint8_t> body) {
    dispatch(kFlashRows, body);
}

void ReplyDecoder::ktv_ack_process(std::span<const std::uint8_t> body) {
    // Non-update KTV replies are dropped before the table, so ktvItem does not check op and only
    // logs it.
    if (body[kOpIndex] != raw(OpType::Update)) {
        return;
    }
    dispatch(kKtvRows, body);
}

void ReplyDecoder::mcuHandshake(std::uint8_t, std::uint8_t op, ByteReader& d) {
    DebugLog("MCU_HANDSHAKE\n");
    if (op != raw(OpType::Update)) {
        return;
    }
    // The first value byte is the mode. An abnormal mode clears normal mode and posts
    // ReadMcuUnnormal with no record and no further reads.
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
    // The three reads are checked together by d.ok() before any of them is dereferenced.
    if (!d.ok()) {
        // Half a reply must not set a model id of 0 and leave the versions to chance.
        DebugLog("MCU_HANDSHAKE reply too short, dropped\n");
        return;
    }
    // Link state is only updated by a complete normal handshake, and before the post. The record
    // leaves reserved and flashVersion at zero.
    mNormalMode.store(1);
    mModelId.store(*model);
    DebugLog("model = %d, master verion = %d, slave verion = %d\n", *model, *master, *slave);
    McuVersionRecord record;
    record.modelId = *model;
    record.masterVersion = *master;
    record.slaveVersion = *slave;
    // wParam holds the Handshake sub-command, which tells this McuVersionRecord apart from the
    // flash-version record posted under DspFlashVer.
    post(NotifyTarget::Main, {ReplyMessage::ReadMcuValue, raw(McuSub::Handshake), record});
}

void ReplyDecoder::mcuInit(std::uint8_t, std::uint8_t, ByteReader&) {
    DebugLog("MCU INIT\n");
}

void ReplyDecoder::mcuPing(std::uint8_t, std::uint8_t op, ByteReader&) {
    DebugLog("\nMCU_PING\n");
    if (op != raw(OpType::Update)) {
        return;
    }
    DebugLog("\n post WM_READ_MCU_VALUE + MCU_PING\n");
    // An update ping clears normal mode and then notifies the main window with the value 0.
    mNormalMode.store(0);
    post(NotifyTarget::Main, {ReplyMessage::ReadMcuValue, raw(McuSub::Ping), 0});
}

void ReplyDecoder::mcuFlashVersion(std::uint8_t sub, std::uint8_t op, ByteReader& d) {
    DebugLog("MCU_GET_DSPFLASH_VER\n");
    if (op != raw(OpType::Update)) {
        return;
    }
    // Four bytes fill flashVersion in order, and the other fields stay zero. For example, bytes
    // 1,2,3,4 are logged as 01020304.
    const auto v = d.bytes(4);
    if (!d.ok()) {
        DebugLog("MCU_GET_DSPFLASH_VER reply too short, dropped\n");
        return;
    }
    DebugLog("flashver = %02d%02d%02d%02d\n", v[0], v[1], v[2], v[3]);
    McuVersionRecord r;
    for (std::size_t i = 0; i < 4; ++i) {
        r.flashVersion[i] = v[i];
    }
    post(NotifyTarget::Main, {ReplyMessage::ReadMcuValue, sub, r});
}

void ReplyDecoder::mcuBootloaderVersion(std::uint8_t, std::uint8_t op, ByteReader& d) {
    if (op != raw(OpType::Update)) {
        return;
    }
    // The bootloader version is only stored, never posted.
    if (const auto v = d.u8()) {
        mBootloaderVersion.store(*v);
    } else {
        DebugLog("bootloader version reply too short, dropped\n");
    }
}

void ReplyDecoder::mcuPassword(std::uint8_t sub, std::uint8_t op, ByteReader& d) {
    if (op != raw(OpType::Update)) {
        return;
    }
    PasswordRecord r;
    // Layout: password length byte, the password bytes, remark length byte, then the remark bytes.
    const auto length = d.u8();
    if (!length) {
        DebugLog("password reply too short, dropped\n");
        return;
    }
    // Lengths beyond the record are cut to it; the bytes past them are still skipped in the reply.
    const auto pwd = d.bytes(*length);
    const auto remarkLength = d.u8();
    if (!d.ok()) {
        DebugLog("password reply too short, dropped\n");
        return;
    }
    // The remark length is cut to what the reply still holds, so that read cannot run past the
    // end. For example, a remark length of 30 with 25 bytes left reads 25 and keeps 20.
    const std::size_t remarkWanted = std::min<std::size_t>(*remarkLength, d.remaining());
    const auto remark = d.bytes(remarkWanted);
    const std::size_t pwdKept = std::min(pwd.size(), r.password.size());
    const std::size_t remarkKept = std::min(remark.size(), r.remark.size());
    std::copy_n(pwd.begin(), pwdKept, r.password.begin());
    std::copy_n(remark.begin(), remarkKept, r.remark.begin());
    // Both lengths record the kept counts. A password length of 14 reads 14 bytes but records 12.
    r.passwordLength = static_cast<std::int32_t>(pwdKept);
    r.remarkLength = static_cast<std::int32_t>(remarkKept);
    // The password stays out of the log; its length is enough to follow the exchange.
    DebugLog("password->len(%d),  pwd-->> (not logged)\n", r.passwordLength);
    // The remark is bounded by %.* because all 20 bytes may be kept, and then it has no
    // terminator.
    DebugLog("password->remark_len(%d),  -->> %.*s\n", r.remarkLength, r.remarkLength,
             reinterpret_cast<const char*>(r.remark.data()));
    post(NotifyTarget::Main, {ReplyMessage::ReadMcuValue, sub, r});
}

void ReplyDecoder::mcuText(std::uint8_t sub, std::uint8_t op, ByteReader& d) {
    if (op != raw(OpType::Update)) {
        return;
    }
    const auto length = d.u8();
    if (!length) {
        DebugLog("MCU text reply too short, dropped\n");
        return;
    }
    McuTextRecord r;
    // The text is cut to the smallest of its length byte, the 16-byte record and the bytes left.
    // For example, a length of 20 with 18 bytes left keeps 16. A short text is kept, not dropped.
    const std::size_t n = std::min({static_cast<std::size_t>(*length), r.text.size(), d.remaining()});
    const auto text = d.bytes(n);
    std::copy(text.begin(), text.end(), r.text.begin());
    r.length = static_cast<std::uint8_t>(n);
    post(NotifyTarget::Main, {ReplyMessage::ReadMcuValue, sub, r});
}

void ReplyDecoder::mcuWord(std::uint8_t sub, std::uint8_t op, ByteReader& d) {
    if (op != raw(OpType::Update)) {
        return;
    }
    // Two bytes, big-endian, posted as an int under the sub-command. Only PowerOffDelay points
    // here, hence the log text.
    const auto v = d.u16be();
    if (!v) {
        DebugLog("power-off delay reply too short, dropped\n");
        return;
    }
    post(NotifyTarget::Main, {ReplyMessage::ReadMcuValue, sub, std::int32_t{*v}});
}

void ReplyDecoder::mcuSignedByte(std::uint8_t sub, std::uint8_t op, ByteReader& d) {
    if (op != raw(OpType::Update)) {
        return;
    }
    // A signed byte, so 0xFF posts -1. Acc, UsbPowerPin and RemOutDelay share this decoder, which
    // is why the last branch logs RemOutDelay.
    const auto v = d.i8();
    if (!v) {
        DebugLog("MCU reply 0x%02x too short, dropped\n", sub);
        return;
    }
    if (sub == raw(McuSub::Acc)) {
        DebugLog("MCU_ACC OP=0x%x, delay = %d\n", op, *v);
    } else if (sub == raw(McuSub::UsbPowerPin)) {
        DebugLog("MCU_USB_POWER_PIN OP=0x%x, usb option = %d\n", op, *v);
    } else {
        DebugLog("MCU_REM_OUT_DELAY OP=0x%x, delay = %d\n", op, *v);
    }
    post(NotifyTarget::Main, {ReplyMessage::ReadMcuValue, sub, std::int32_t{*v}});
}

// The scene acknowledgements: status, then the scene. "Ready" posts the system's message; any other
// status is the device's no, and goes to the same target as a refusal, so that the window that
// asked can say so instead of waiting for a success that never comes.
bool ReplyDecoder::sceneAck(std::uint8_t sub, std::uint8_t op, ByteReader& d, const char* what,
                            std::uint8_t& scene) {
    // Both bytes are read before the op check. A reply that is not an acknowledgement returns
    // false without a log, and no refusal is posted for it.
    const auto status = d.u8();
    const auto n = d.u8();
    if (op != raw(OpType::Ack)) {
        return false;
    }
    if (!d.ok()) {
        DebugLog("%s acknowledgement too short, dropped\n", what);
        return false;
    }
    scene = *n;
    if (*status == raw(AckStatus::Ready)) {
        return true;
    }
    DebugLog("%s scene(%d) refused: status 0x%02x\n", what, *n, *status);
    post(NotifyTarget::Scene,
         {ReplyMessage::Refused, sub, RefusalRecord{raw(PacketType::Flash), sub, *status, *n}});
    return false;
}

void ReplyDecoder::flashSaveAck(std::uint8_t sub, std::uint8_t op, ByteReader& d) {
    std::uint8_t scene = 0;
    if (sceneAck(sub, op, d, "SaveScene", scene)) {
        // A confirmed save posts SaveSence with the scene number in wParam and an int 0 as
        // payload. The scene names and the valid mask also use SaveSence, but they go to the main
        // target with a sub-command in wParam.
        post(NotifyTarget::Scene, {ReplyMessage::SaveSence, scene, 0});
    }
}

void ReplyDecoder::flashReadAck(std::uint8_t sub, std::uint8_t op, ByteReader& d) {
    // A read that the device carried out is reported by the reads that follow it.
    std::uint8_t scene = 0;
    // A refusal is still posted by sceneAck.
    sceneAck(sub, op, d, "ReadScene", scene);
}

void ReplyDecoder::flashDeleteAck(std::uint8_t sub, std::uint8_t op, ByteReader& d) {
    std::uint8_t scene = 0;
    if (sceneAck(sub, op, d, "DeleteScene", scene)) {
        post(NotifyTarget::Scene, {ReplyMessage::SceneAck, scene, 0});
    }
}

void ReplyDecoder::flashSceneName(std::uint8_t sub, std::uint8_t op, ByteReader& d) {
    if (op != raw(OpType::Update)) {
        return;
    }
    // A number byte, then 16 name bytes. For example, number 3 gives index 2.
    const auto number = d.u8();
    const auto name = d.bytes(16);
    if (!d.ok()) {
        DebugLog("scene name reply too short, dropped\n");
        return;
    }
    if (*number < 1 || *number > kSceneCountLimit) {
        DebugLog("scene name for scene %d out of range, dropped\n", *number);
        return;
    }
    SceneNameRecord r;
    r.index = *number - 1;
    // Erased flash reads as bytes with bit 0 set throughout; the device checks bit 0 alone.
    const bool erased = std::all_of(name.begin(), name.end(), [](std::uint8_t b) { return (b & 1U) != 0; });
    // An erased name leaves the record's name all zeros, so the receiver sees an empty name.
    if (!erased) {
        std::copy(name.begin(), name.end(), r.name.begin());
    }
    // %.16s bounds the print because a full 16-byte name has no terminator.
    DebugLog("scene_name->index(%d), name -->> %.16s\n", r.index,
             reinterpret_cast<const char*>(r.name.data()));
    post(NotifyTarget::Main, {ReplyMessage::SaveSence, sub, r});
}

void ReplyDecoder::flashSceneId(std::uint8_t sub, std::uint8_t op, ByteReader& d) {
    if (op != raw(OpType::Update)) {
        return;
    }
    const auto id = d.u8();
    if (!id) {
        DebugLog("FLASH_SCENE_ID reply too short, dropped\n");
        return;
    }
    DebugLog("FLASH_SCENE_ID current scene id = %d\n", *id);
    // The current scene id goes to the scene window, unlike the names and the valid mask, which go
    // to the main window.
    post(NotifyTarget::Scene, {ReplyMessage::SceneId, sub, std::int32_t{*id}});
}

void ReplyDecoder::flashSceneValid(std::uint8_t sub, std::uint8_t op, ByteReader& d) {
    if (op != raw(OpType::Update)) {
        return;
    }
    // A 16-bit big-endian mask, posted as an int with SceneValid in wParam.
    const auto valid = d.u16be();
    if (!valid) {
        DebugLog("FLASH_SCENE_VALID reply too short, dropped\n");
        return;
    }
    DebugLog("FLASH_SCENE_VALID valid scene = %d\n", *valid);
    post(NotifyTarget::Main, {ReplyMessage::SaveSence, sub, std::int32_t{*valid}});
}

void ReplyDecoder::ktvItem(std::uint8_t sub, std::uint8_t op, ByteReader& d) {
    std::int32_t value = 0;
    // EchoDelay is two big-endian bytes, and bass and treble gains are signed bytes, so 0xF6 posts
    // -10. Every other item is one unsigned byte.
    if (sub == raw(KtvSub::EchoDelay)) {
        const auto v = d.u16be();
        if (!v) {
            DebugLog("KTV reply too short, dropped\n");
            return;
        }
        value = *v;
        DebugLog("KTV ECHO_DELAY OP=0x%x, delay=%d\n", op, value);
    } else if (sub == raw(KtvSub::BassGain) || sub == raw(KtvSub::TrebleGain)) {
        const auto v = d.i8();
        if (!v) {
            DebugLog("KTV reply too short, dropped\n");
            return;
        }
        value = *v;
        DebugLog(sub == raw(KtvSub::BassGain) ? "KTV_BASS_GAIN  low freq gain=%d\n"
                                              : "KTV_TREBLE_GAIN treble gain=%d\n",
                 value);
    } else {
        const auto v = d.u8();
        if (!v) {
            DebugLog("KTV reply too short, dropped\n");
            return;
        }
        value = *v;
        DebugLog("KTV item 0x%02x OP=0x%x, value=%d\n", sub, op, value);
    }
    // wParam carries the KTV sub-command so the main window can tell the items apart.
    post(NotifyTarget::Main, {ReplyMessage::ReadKtvValue, sub, value});
}

} // namespace nevrix::device
