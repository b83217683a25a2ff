// The virtual device's answers to the flash (scenes), MCU and KTV requests.

#include "app/DebugLog.h"
#include "device/ByteReader.h"
#include "sim/Handlers.h"
#include "sim/VirtualDevice.h"

#include <algorithm>

namespace nevrix::sim {

using namespace nevrix::device;

// Counts the request in state.malformed and logs it. Handlers return through it without pushing a
// reply, so a refused request gets no answer at all.
void refuse(DeviceState& state, const RecordedPacket& request, const char* why) {
    ++state.malformed;
    DebugLog("virtual device: request type %d sub 0x%02x op 0x%02x refused: %s\n", request.type,
             request.subcmd, request.optype, why);
}

namespace {

// True only for the set operation; a request with any other op type is answered as a get.
bool isSet(const RecordedPacket& p) {
    return p.optype == raw(OpType::Set);
}

// Keeps the low byte: b(0x1234) is 0x34. Callers pair it with a shift to send 16-bit values high
// byte first.
std::uint8_t b(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

Reply flash(FlashSub sub, OpType op, std::vector<std::uint8_t> payload) {
    return {PacketType::Flash, raw(sub), op, std::move(payload)};
}

// Replies default to Update; the acknowledgement answers pass OpType::Ack.
Reply mcu(McuSub sub, std::vector<std::uint8_t> payload, OpType op = OpType::Update) {
    return {PacketType::Mcu, raw(sub), op, std::move(payload)};
}

// A read target that only readies the source scene and copies nothing (see readScene).
constexpr int kReadSceneForReading = 255;

// Scene 0 is the live setting. Stored scenes run from 1 to kSimScenes - 1, and scene n owns bit n
// - 1 of validScenes.
bool storedScene(int n) {
    return n >= 1 && n < kSimScenes;
}

// While the upgrade holds the device in its loader, the reported mode is the abnormal one,
// whatever the configured mode.
void answerHandshake(DeviceState& s, const RecordedPacket&, std::vector<Reply>& out) {
    const HandshakeConfig& h = s.handshake;
    const std::uint8_t mode = s.upgrade.inLoader ? kHandshakeModeAbnormal : h.mode;
    out.push_back(mcu(McuSub::Handshake, {mode, h.modelId, h.masterVersion, h.slaveVersion}));
}

// The device notes the PC's presence and answers nothing.
void notePcConnect(DeviceState& s, const RecordedPacket& request, std::vector<Reply>&) {
    // An empty payload leaves the flag as it was; any nonzero first byte counts as connected.
    if (!request.payload.empty()) {
        s.pcConnected = request.payload[0] != 0;
    }
}

// Saving with flag 0 copies the live setting into a stored scene, which then counts as valid and
// current. Flag 1 stores the settings written to that scene itself (scene n in the set commands, as
// loading a whole configuration writes them): the scene becomes valid, the live setting is untouched.
void saveScene(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (p.payload.empty()) {
        return refuse(s, p, "scene missing");
    }
    const int n = p.payload[0];
    // An index outside the stored scenes gets a not-ready acknowledgement rather than a refusal.
    if (!storedScene(n)) {
        out.push_back(flash(FlashSub::SaveScene, OpType::Ack, {raw(AckStatus::NotReady), b(n)}));
        return;
    }
    // Only a second byte of exactly 1 selects the as-written save; a missing byte or any other
    // value copies the live scene.
    const bool asWritten = p.payload.size() > 1 && p.payload[1] == 1;
    if (!asWritten) {
        s.scenes[static_cast<std::size_t>(n)] = s.scenes[0];
        s.currentScene = b(n);
    }
    // Saving scene 3 sets bit 2 (0x0004) in either mode.
    s.validScenes = static_cast<std::uint16_t>(s.validScenes | (1U << (n - 1)));
    out.push_back(flash(FlashSub::SaveScene, OpType::Ack, {raw(AckStatus::Ready), b(n)}));
}

// Reading copies one scene onto another; reading a stored scene into the live one makes it current.
// Scene 255 as the target only readies a scene for the reads that name it (the whole-configuration
// read does this for every stored scene, saved or not), and copies nothing. A scene read onto itself
// (the whole-configuration read ends with the live scene onto itself) changes nothing and is done.
void readScene(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (p.payload.size() < 2) {
        return refuse(s, p, "scenes missing");
    }
    const int from = p.payload[0];
    const int to = p.payload[1];
    // Checked first, so 255 as a target never reaches the copy below.
    if (to == kReadSceneForReading) {
        const bool known = s.scene(from) != nullptr;
        out.push_back(flash(FlashSub::ReadScene, OpType::Ack,
                            {raw(known ? AckStatus::Ready : AckStatus::NotReady), b(from)}));
        return;
    }
    if (from == 0 && to == 0) {
        // Back to the live setting after reading stored scenes: nothing to copy.
        out.push_back(flash(FlashSub::ReadScene, OpType::Ack, {raw(AckStatus::Ready), b(from)}));
        return;
    }
    // Scene 0 is always a valid source, and a stored scene is valid only while its bit is set.
    // storedScene runs before the shift, so the shift only happens for 1 to kSimScenes - 1.
    const bool fromOk = from == 0 || (storedScene(from) && (s.validScenes & (1U << (from - 1))) != 0);
    if (fromOk && from == to) {
        out.push_back(flash(FlashSub::ReadScene, OpType::Ack, {raw(AckStatus::Ready), b(from)}));
        return;
    }
    // A stored source that was never saved, or a target for which s.scene gives null, is answered
    // not ready and nothing is copied.
    if (!fromOk || s.scene(to) == nullptr) {
        out.push_back(flash(FlashSub::ReadScene, OpType::Ack, {raw(AckStatus::NotReady), b(from)}));
        return;
    }
    s.scenes[static_cast<std::size_t>(to)] = s.scenes[static_cast<std::size_t>(from)];
    // Reading valid scene 2 into scene 0 copies it into the live setting and makes 2 current.
    // Reading into a stored scene marks that scene valid instead.
    if (to == 0) {
        s.currentScene = b(from);
    } else {
        s.validScenes = static_cast<std::uint16_t>(s.validScenes | (1U << (to - 1)));
    }
    out.push_back(flash(FlashSub::ReadScene, OpType::Ack, {raw(AckStatus::Ready), b(from)}));
}

void deleteScene(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (p.payload.empty()) {
        return refuse(s, p, "scene missing");
    }
    const int n = p.payload[0];
    if (!storedScene(n)) {
        out.push_back(flash(FlashSub::DeleteScene, OpType::Ack, {raw(AckStatus::NotReady), b(n)}));
        return;
    }
    // After eraseScene, a current scene that was the deleted one falls back to 0, the live
    // setting.
    s.eraseScene(n);
    if (s.currentScene == n) {
        s.currentScene = 0;
    }
    out.push_back(flash(FlashSub::DeleteScene, OpType::Ack, {raw(AckStatus::Ready), b(n)}));
}

void sceneName(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto n = r.u8();
    // Names exist only for stored scenes; sceneNames[0] belongs to scene 1.
    if (!n || !storedScene(*n)) {
        return refuse(s, p, "no such stored scene");
    }
    auto& name = s.sceneNames[static_cast<std::size_t>(*n - 1)];
    if (isSet(p)) {
        const auto length = r.u8();
        // The length must fit the name array, and that many bytes must follow it; a missing length
        // byte fails the first test.
        if (!length || *length > name.size() || r.remaining() < *length) {
            return refuse(s, p, "name length malformed");
        }
        // Short names are zero-filled: erased flash would read as "no name".
        name.fill(0);
        const auto bytes = r.bytes(*length);
        std::copy(bytes.begin(), bytes.end(), name.begin());
    }
    // Both get and set answer with the scene number and the whole fixed-size name, padding zeros
    // included.
    std::vector<std::uint8_t> payload{*n};
    payload.insert(payload.end(), name.begin(), name.end());
    out.push_back(flash(FlashSub::SceneName, OpType::Update, std::move(payload)));
}

// Blocks of a scene's profile image, addressed by offset.
void sceneProfile(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto n = r.u8();
    const auto start = r.u16be();
    const auto length = r.u8();
    // r.ok() covers all three reads at once, so n, start and length are dereferenced only after
    // it. A scene index for which s.scene gives null is refused.
    if (!r.ok() || s.scene(*n) == nullptr) {
        return refuse(s, p, "malformed scene block request");
    }
    auto& block = s.sceneBlocks[*n];
    // Clamps the length so the 4 header bytes and the data fit one report. With the 57-byte limit,
    // a request for 200 bytes gets 53.
    const std::size_t len = std::min<std::size_t>(*length, kMaxReplyPayload - 4);
    // Start plus the clamped length must stay inside the scene image, for a get as well as a set.
    if (*start + len > block.size()) {
        return refuse(s, p, "block beyond the scene image");
    }
    if (isSet(p)) {
        // A set writes only the clamped length, taken from the start of the request's data; any
        // bytes past it are ignored.
        if (r.remaining() < len) {
            return refuse(s, p, "fewer bytes than the length says");
        }
        const auto data = r.bytes(len);
        std::copy(data.begin(), data.end(), block.begin() + *start);
    }
    // The reply repeats the scene, the start high byte first, and the clamped length, then the
    // bytes now in the image.
    std::vector<std::uint8_t> payload{*n, b(*start >> 8), b(*start), b(static_cast<int>(len))};
    payload.insert(payload.end(), block.begin() + *start,
                   block.begin() + *start + static_cast<std::ptrdiff_t>(len));
    out.push_back(flash(FlashSub::SceneProfile, OpType::Update, std::move(payload)));
}

void sceneQuery(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    // An empty payload asks about scene 0, which is never a stored scene and so is answered
    // invalid.
    const int n = p.payload.empty() ? 0 : p.payload[0];
    // For n = 0 the storedScene test short-circuits, so the bit test with n - 1 is never made.
    const bool valid = storedScene(n) && (s.validScenes & (1U << (n - 1))) != 0;
    out.push_back(flash(FlashSub::SceneQuery, OpType::Update, {b(n), b(valid ? 1 : 0)}));
}

void sceneId(DeviceState& s, const RecordedPacket&, std::vector<Reply>& out) {
    out.push_back(flash(FlashSub::SceneId, OpType::Update, {s.currentScene}));
}

void sceneValid(DeviceState& s, const RecordedPacket&, std::vector<Reply>& out) {
    // The valid mask goes out high byte first: 0x0005 is sent as 00 05, meaning scenes 1 and 3.
    out.push_back(flash(FlashSub::SceneValid, OpType::Update, {b(s.validScenes >> 8), b(s.validScenes)}));
}

void flashVersion(DeviceState& s, const RecordedPacket&, std::vector<Reply>& out) {
    out.push_back(mcu(McuSub::DspFlashVer, {s.mcu.flashVersion.begin(), s.mcu.flashVersion.end()}));
}

void bootloaderVersion(DeviceState& s, const RecordedPacket&, std::vector<Reply>& out) {
    out.push_back(mcu(McuSub::BootloaderVer, {s.mcu.bootloaderVersion}));
}

void password(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (isSet(p)) {
        ByteReader r(p.payload);
        const auto length = r.u8();
        // A missing length byte gives an empty span here. The r.ok() check below decides whether
        // the reads found all their bytes.
        const auto pwd = length ? r.bytes(*length) : std::span<const std::uint8_t>{};
        const auto remarkLength = r.u8();
        const auto remark = remarkLength ? r.bytes(*remarkLength) : std::span<const std::uint8_t>{};
        // Up to 12 password bytes and 20 remark bytes are allowed; a refused set changes neither.
        if (!r.ok() || pwd.size() > 12 || remark.size() > 20) {
            return refuse(s, p, "password or remark malformed");
        }
        // Both values are replaced together, so a set with a zero remark length clears the remark.
        s.mcu.password.assign(pwd.begin(), pwd.end());
        s.mcu.remark.assign(remark.begin(), remark.end());
    }
    // Get and set answer alike: password length, password, remark length, remark.
    std::vector<std::uint8_t> payload{b(static_cast<int>(s.mcu.password.size()))};
    payload.insert(payload.end(), s.mcu.password.begin(), s.mcu.password.end());
    payload.push_back(b(static_cast<int>(s.mcu.remark.size())));
    payload.insert(payload.end(), s.mcu.remark.begin(), s.mcu.remark.end());
    out.push_back(mcu(McuSub::Password, std::move(payload)));
}

void mcuText(DeviceState& s, const RecordedPacket&, std::vector<Reply>& out) {
    std::vector<std::uint8_t> payload{b(static_cast<int>(s.mcu.text.size()))};
    payload.insert(payload.end(), s.mcu.text.begin(), s.mcu.text.end());
    out.push_back(mcu(McuSub::McuText, std::move(payload)));
}

void powerOff(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (isSet(p)) {
        ByteReader r(p.payload);
        const auto v = r.u16be();
        if (!v) {
            return refuse(s, p, "value missing");
        }
        // The 16-bit value arrives high byte first and is sent back the same way below.
        s.mcu.powerOffMs = *v;
    }
    out.push_back(mcu(McuSub::PowerOffDelay, {b(s.mcu.powerOffMs >> 8), b(s.mcu.powerOffMs)}));
}

// One instantiation per MCU byte setting. Sub picks the reply's sub-command and F the McuWire
// field read and written, so these table rows need no functions of their own.
template <McuSub Sub, std::uint8_t McuWire::*F>
void mcuByte(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (isSet(p)) {
        if (p.payload.empty()) {
            return refuse(s, p, "value missing");
        }
        // Only the first payload byte is kept; any extra bytes are ignored.
        s.mcu.*F = p.payload[0];
    }
    out.push_back(mcu(Sub, {s.mcu.*F}));
}

void reboot(DeviceState& s, const RecordedPacket&, std::vector<Reply>& out) {
    // Counted whether or not the device is in the loader; the answer is always a ready
    // acknowledgement.
    ++s.mcu.reboots;
    if (s.upgrade.inLoader) {
        // Out of the upgrade mode into the application, unless an MCU image was left half-written.
        s.upgrade.restartRequested = true;
        s.upgrade.inLoader = s.upgrade.kind == 2;
    }
    out.push_back(mcu(McuSub::Reboot, {raw(AckStatus::Ready)}, OpType::Ack));
}

// Factory default: every setting and stored scene back to its first state; identity is kept. A
// device set to refuse answers "not ready" and keeps everything.
void factoryDefault(DeviceState& s, const RecordedPacket&, std::vector<Reply>& out) {
    if (s.mcu.refuseFactoryDefault) {
        out.push_back(mcu(McuSub::FactoryDefault, {raw(AckStatus::NotReady)}, OpType::Ack));
        return;
    }
    // The values that survive a factory default are saved before the state is rebuilt: the
    // handshake, the PC flag, the factory-default count (plus this one) and the malformed count.
    // The reboot count and the upgrade state are not kept.
    const HandshakeConfig handshake = s.handshake;
    const bool pc = s.pcConnected;
    const int defaults = s.mcu.factoryDefaults + 1;
    const int malformed = s.malformed;
    s = DeviceState{};
    // The handshake is put back before adoptModel and resetToFactory run, so both see the kept
    // handshake.
    s.handshake = handshake;
    s.adoptModel();
    s.resetToFactory();
    s.pcConnected = pc;
    s.mcu.factoryDefaults = defaults;
    s.malformed = malformed;
    out.push_back(mcu(McuSub::FactoryDefault, {raw(AckStatus::Ready)}, OpType::Ack));
}

void ktv(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    const int item = p.subcmd;
    // Only the sub-commands from MicVol to TrebleGain are items, and s.ktv is indexed by the
    // sub-command itself.
    if (item < raw(KtvSub::MicVol) || item > raw(KtvSub::TrebleGain)) {
        return refuse(s, p, "no such KTV item");
    }
    // EchoDelay is the one 16-bit item; every other item is a single byte.
    const bool wide = item == raw(KtvSub::EchoDelay);
    auto& v = s.ktv[static_cast<std::size_t>(item)];
    if (isSet(p)) {
        ByteReader r(p.payload);
        // An empty optional from u8 stays empty when widened, so a missing value is refused for
        // both widths.
        const auto value = wide ? r.u16be() : std::optional<std::uint16_t>(r.u8());
        if (!value) {
            return refuse(s, p, "value missing");
        }
        v = *value;
    }
    std::vector<std::uint8_t> payload;
    if (wide) {
        payload = {b(v >> 8), b(v)};
    } else {
        payload = {b(v)};
    }
    // The reply echoes the request's sub-command with the stored value.
    out.push_back({PacketType::Ktv, p.subcmd, OpType::Update, std::move(payload)});
}

// Every KTV item goes to the same ktv handler, which tells the items apart by sub-command.
#define KTV_ROW(ITEM)                                                                                        \
    { PacketType::Ktv, raw(KtvSub::ITEM), ktv }

// Rows are keyed by packet type and sub-command, and each pair appears once.
const HandlerRow kServiceHandlers[] = {
    {PacketType::Mcu, raw(McuSub::Handshake), answerHandshake},
    {PacketType::Mcu, raw(McuSub::PcConnect), notePcConnect},
    {PacketType::Mcu, raw(McuSub::DspFlashVer), flashVersion},
    {PacketType::Mcu, raw(McuSub::BootloaderVer), bootloaderVersion},
    {PacketType::Mcu, raw(McuSub::Password), password},
    {PacketType::Mcu, raw(McuSub::McuText), mcuText},
    {PacketType::Mcu, raw(McuSub::PowerOffDelay), powerOff},
    {PacketType::Mcu, raw(McuSub::Acc), mcuByte<McuSub::Acc, &McuWire::acc>},
    {PacketType::Mcu, raw(McuSub::UsbPowerPin), mcuByte<McuSub::UsbPowerPin, &McuWire::usbPowerPin>},
    {PacketType::Mcu, raw(McuSub::RemOutDelay), mcuByte<McuSub::RemOutDelay, &McuWire::remOutDelay>},
    {PacketType::Mcu, raw(McuSub::Reboot), reboot},
    {PacketType::Mcu, raw(McuSub::FactoryDefault), factoryDefault},
    {PacketType::Flash, raw(FlashSub::SaveScene), saveScene},
    {PacketType::Flash, raw(FlashSub::ReadScene), readScene},
    {PacketType::Flash, raw(FlashSub::DeleteScene), deleteScene},
    {PacketType::Flash, raw(FlashSub::SceneName), sceneName},
    {PacketType::Flash, raw(FlashSub::SceneProfile), sceneProfile},
    {PacketType::Flash, raw(FlashSub::SceneQuery), sceneQuery},
    {PacketType::Flash, raw(FlashSub::SceneId), sceneId},
    {PacketType::Flash, raw(FlashSub::SceneValid), sceneValid},
    KTV_ROW(MicVol),
    KTV_ROW(MusicVol),
    KTV_ROW(Howling),
    KTV_ROW(EchoLevel),
    KTV_ROW(EchoDelay),
    KTV_ROW(ReverbLevel),
    KTV_ROW(ReverbTime),
    KTV_ROW(VoiceChanger),
    KTV_ROW(BassGain),
    KTV_ROW(TrebleGain),
};

#undef KTV_ROW

} // namespace

// A view over the static table, valid for the whole run.
std::span<const HandlerRow> serviceHandlers() {
    return kServiceHandlers;
}

} // namespace nevrix::sim
