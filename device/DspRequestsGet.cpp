// Reads, and the scene and service requests.

#include "app/DebugLog.h"
#include "device/DspDevice.h"
#include "device/MemRequests.h"
#include "device/RequestShapes.h"

namespace nevrix::device {

namespace {

// Caps handed to cut. Per the comment on cut, a 20-byte scene name sent with length 20 goes out as
// its first 16 bytes.
constexpr int kMaxSceneNameBytes = 16;
constexpr int kMaxSceneProfileBytes = 53;
constexpr int kMaxPasswordBytes = 12;
constexpr int kMaxRemarkBytes = 20;
// Scene save, read and delete are acknowledged with the status and then the (first) scene named.
constexpr ReplyEcho kSceneAckEcho = echoByte(0, 1, OpType::Ack);

// Same as the bytesOf of the setters, with one u8 per value. Each file keeps its own copy in an
// anonymous namespace.
PayloadWriter bytesOf(std::initializer_list<int> values) {
    PayloadWriter w;
    for (int v : values) {
        w.u8(v);
    }
    return w;
}

// A length-prefixed or plain piece of a caller's buffer: never more than it holds or than fits.
std::span<const std::uint8_t> cut(std::span<const std::uint8_t> bytes, int length, int maxBytes) {
    // The caller's length, the buffer size and the cap go to listCount. The resulting count is
    // then taken from the front of the buffer.
    return bytes.first(static_cast<std::size_t>(listCount(length, bytes.size(), maxBytes)));
}

} // namespace

bool DspDevice::Get_Source_Config() {
    // Each plain read sends an empty payload and lets op apply its default immediately flag. Only
    // the source-config read here asks for kShortReplyWaitMs.
    return op(dspGet(DspSub::SourceConfig, kShortReplyWaitMs), {});
}
bool DspDevice::Get_Source() {
    return op(dspGet(DspSub::SourceSwitch), {});
}
bool DspDevice::Get_Main_Volume() {
    return op(dspGet(DspSub::Volume), {});
}
bool DspDevice::Get_Subwoofer_Volume() {
    return op(dspGet(DspSub::SubwooferVolume), {});
}
bool DspDevice::Get_Mute() {
    return op(dspGet(DspSub::Mute), {});
}
bool DspDevice::Get_Amp_Mute() {
    return op(dspGet(DspSub::AmpMute), {});
}
bool DspDevice::Get_Mix_Source() {
    return op(dspGet(DspSub::MixSourceSwitch), {});
}
bool DspDevice::Get_Rem_Out() {
    return op(dspGet(DspSub::RemOut), {});
}
bool DspDevice::Get_Spk_Ohm() {
    return op(dspGet(DspSub::SpkOhm), {});
}
bool DspDevice::Get_Spk_Ohm13_21() {
    return op(dspGet(DspSub::SpkOhm13_21), {});
}
bool DspDevice::Get_Noise_Gate() {
    return op(dspGet(DspSub::NoiseGate), {});
}
bool DspDevice::Get_Noise_Gate_Gain() {
    return op(dspGet(DspSub::NoiseGateDrcGain), {});
}
bool DspDevice::Get_Noise_Gate_Threshold() {
    return op(dspGet(DspSub::NoiseGateThreshold), {});
}
bool DspDevice::Get_Speaker_Config() {
    return op(dspGet(DspSub::SpkChConfig), {});
}
bool DspDevice::Get_Factory_Preset() {
    return op(dspGet(DspSub::FactoryPreset), {});
}
bool DspDevice::Get_Setup_Mode() {
    return op(dspGet(DspSub::SetupMode), {});
}
bool DspDevice::Get_AUTO_ON() {
    return op(dspGet(DspSub::AutoEffectOnOff), {});
}
bool DspDevice::Get_Sel_Remote_CH() {
    return op(dspGet(DspSub::SelRemoteCh), {});
}
bool DspDevice::IRC_Get() {
    // Reads the same DspSub that IRC_Ctrl writes.
    return op(dspGet(DspSub::IrcCtrl), {});
}
bool DspDevice::IRC_Get_RTA() {
    return op(dspGet(DspSub::IrcRta), {});
}

// Range replies repeat scene, source, first and last (the last cut to what the device has); the
// distortion flags name no scene. Remap and bypass replies are not read, so nothing is compared.
constexpr ReplyEcho kRangeEcho = echoRange(4);
// Default-constructed, so no reply field is compared. The remap and all-bypass reads use it.
constexpr ReplyEcho kNoEcho{};
// Used for the distortion reads: three field checks built from index pairs, where the first two
// must match and the third is only held to NotAbove.
constexpr ReplyEcho kSourceRangeEcho = [] {
    ReplyEcho e;
    e.count = 3;
    e.fields = {{{1, 0, EchoRule::Same}, {2, 1, EchoRule::Same}, {3, 2, EchoRule::NotAbove}}};
    return e;
}();

// Each use defines one DspDevice member that sends scene, source, ch and chEnd as four bytes, with
// the given echo attached through echoing.
#define NEVRIX_RANGE_GET(NAME, SUB, ECHO)                                                                    \
    bool DspDevice::NAME(int scene, int source, int ch, int chEnd) {                                         \
        return op(echoing(dspGet(DspSub::SUB), ECHO), bytesOf({scene, source, ch, chEnd}));                  \
    }
NEVRIX_RANGE_GET(Get_Delay, DelayCh, kRangeEcho)
NEVRIX_RANGE_GET(Get_Trim, TrimCh, kRangeEcho)
NEVRIX_RANGE_GET(Get_Mute_Ch, MuteCh, kRangeEcho)
NEVRIX_RANGE_GET(Get_Phase, PhaseCh, kRangeEcho)
NEVRIX_RANGE_GET(Get_Mix_Ch, MixCh, kRangeEcho)
NEVRIX_RANGE_GET(Get_Remap_Ch, RemapCh, kNoEcho)
NEVRIX_RANGE_GET(Get_All_Bypass, Bypass, kNoEcho)
NEVRIX_RANGE_GET(Get_PEQ_Reset, EqReset, echoSame(1))
NEVRIX_RANGE_GET(Get_PEQ_Bypass, EqBypass, kRangeEcho)
NEVRIX_RANGE_GET(Get_InDistort, InputChDistort, kSourceRangeEcho)
NEVRIX_RANGE_GET(Get_OutDistort, OutputChDistort, kSourceRangeEcho)
NEVRIX_RANGE_GET(Get_Compressor_Ch_On, CompressorOnCh, kRangeEcho)
NEVRIX_RANGE_GET(Get_Mute_Input_Ch, InputChMute, kRangeEcho)
NEVRIX_RANGE_GET(Get_Phase_Input_Ch, InputChPhase, kRangeEcho)
NEVRIX_RANGE_GET(Get_Filter, FilterSet, kRangeEcho)
NEVRIX_RANGE_GET(Get_CH_Type, ChType, kRangeEcho)
NEVRIX_RANGE_GET(Get_Ch_Solo, ChSolo, kRangeEcho)
NEVRIX_RANGE_GET(Get_Input_Trim, InputTrimCh, kRangeEcho)
NEVRIX_RANGE_GET(Get_HPF_Q_Fact_Mode, HpfQFactMode, kRangeEcho)
NEVRIX_RANGE_GET(Get_LPF_Q_Fact_Mode, LpfQFactMode, kRangeEcho)
NEVRIX_RANGE_GET(Get_Spk_Dist, SpkDist, kRangeEcho)
NEVRIX_RANGE_GET(Get_Compressor, CompressorSetting, kRangeEcho)
NEVRIX_RANGE_GET(Get_Compressor2, CompressorSetting2, kRangeEcho)
#undef NEVRIX_RANGE_GET

// Band and mix-trim ranges of one channel: scene, source, channel, first and last.
bool DspDevice::Get_EQ(int scene, int source, int ch, int band, int bandEnd) {
    // Five header bytes are sent here, so echoRange(5) takes the place of the four-byte
    // kRangeEcho.
    return op(echoing(dspGet(DspSub::EqCh), echoRange(5)), bytesOf({scene, source, ch, band, bandEnd}));
}
bool DspDevice::Get_Input_EQ(int scene, int source, int ch, int band, int bandEnd) {
    return op(echoing(dspGet(DspSub::InputEqCh), echoRange(5)), bytesOf({scene, source, ch, band, bandEnd}));
}
bool DspDevice::Get_Input_Mix_CH_Trim(int scene, int source, int inCh, int outCh, int outChEnd) {
    return op(echoing(dspGet(DspSub::InputMixChTrim), echoRange(5)),
              bytesOf({scene, source, inCh, outCh, outChEnd}));
}
bool DspDevice::Get_CH_Link(int scene) {
    // The link reads send and echo only the scene byte.
    return op(echoing(dspGet(DspSub::ChLink), echoSame(1)), bytesOf({scene}));
}
bool DspDevice::Get_CH_Trim_Link(int scene) {
    return op(echoing(dspGet(DspSub::ChTrimLink), echoSame(1)), bytesOf({scene}));
}
bool DspDevice::Get_CH_Delay_Link(int scene) {
    return op(echoing(dspGet(DspSub::ChDelayLink), echoSame(1)), bytesOf({scene}));
}
bool DspDevice::Get_CH_Lock(int scene) {
    return op(echoing(dspGet(DspSub::ChLock), echoSame(1)), bytesOf({scene}));
}
bool DspDevice::Get_Mix_Type(int scene, int source) {
    return op(echoing(dspGet(DspSub::MixType), echoSame(2)), bytesOf({scene, source}));
}
bool DspDevice::Get_Mix_Type2(int scene, int source) {
    return op(echoing(dspGet(DspSub::MixType2), echoSame(2)), bytesOf({scene, source}));
}
bool DspDevice::Get_Input_Threshold(int scene, int source, bool immediately) {
    // The Either form lets the caller choose immediately. No echo is attached to this read.
    return op(dspGet(DspSub::InputThreshold, kReplyWaitMs, RequestForm::Either), bytesOf({scene, source}),
              immediately);
}
bool DspDevice::Get_Input_Noise(int ch, int chEnd, bool immediately) {
    // This read sends no scene or source, only the two-byte channel range.
    return op(echoing(dspGet(DspSub::InputNoise, kReplyWaitMs, RequestForm::Either), echoRange(2)),
              bytesOf({ch, chEnd}), immediately);
}
bool DspDevice::Get_Mix_Source2(int scene, int source, int ch) {
    // Three zero bytes pad the request to the six-byte length of the Cross_Source_Mix_Ctrl
    // payload. The echo checks only scene, source and ch.
    return op(echoing(dspGet(DspSub::CrossSourceMix), echoSame(3)), bytesOf({scene, source, ch, 0, 0, 0}));
}
bool DspDevice::Get_Mix_Source2_CS47048(int scene, int source, int ch) {
    // This form names the channel last, in the request and in the reply.
    constexpr ReplyEcho kEcho = [] {
        // Starts from echoSame(2) and adds a third check, {4, 4, Same}, on byte index 4, which is
        // where ch sits in both request and reply.
        ReplyEcho e = echoSame(2);
        e.count = 3;
        e.fields[2] = {4, 4, EchoRule::Same};
        return e;
    }();
    // Zero bytes fill the two positions where the set form carries vice_source and vice_ch.
    return op(echoing(dspGet(DspSub::CrossSourceMixCs47048), kEcho), bytesOf({scene, source, 0, 0, ch}));
}
bool DspDevice::Get_Ouput_Bridge(int scene, int source, int count) {
    // The count goes in the third byte, which echoRange(3) covers.
    return op(echoing(dspGet(DspSub::OuputBridge), echoRange(3)), bytesOf({scene, source, count}));
}
namespace {

// The memory read, in either form: the service window queues it and takes the answer as a posted
// reply, so that a silent device never holds the window.
RequestSpec memDataGet() {
    // echoSame(4) covers the four address bytes at the front of the request.
    return echoing(dspGet(DspSub::MemData, kReplyWaitMs, RequestForm::Either), echoSame(4));
}
PayloadWriter memDataPayload(std::uint32_t addr) {
    // The little-endian address is followed by four zero bytes, giving the same eight-byte length
    // as Set_MemData.
    return PayloadWriter().u32le(addr).u32le(0);
}

} // namespace

bool DspDevice::Get_MemData(std::uint32_t addr) {
    return op(memDataGet(), memDataPayload(addr));
}
bool queueGetMemData(DspDevice& link, std::uint32_t addr) {
    // Calls Send directly with immediately false. This skips op, so no capture sees the request
    // and the last request end is not reset.
    return link.Send(memDataGet(), memDataPayload(addr), false);
}
bool DspDevice::IRC_Get_Distance(int ch, int chEnd) {
    // The IRC range reads send no scene, only ch and chEnd.
    return op(echoing(dspGet(DspSub::IrcDistance), echoRange(2)), bytesOf({ch, chEnd}));
}
bool DspDevice::IRC_Get_Trim(int ch, int chEnd) {
    return op(echoing(dspGet(DspSub::IrcTrim), echoRange(2)), bytesOf({ch, chEnd}));
}
bool DspDevice::IRC_Get_Spk_Size(int ch, int chEnd) {
    return op(echoing(dspGet(DspSub::IrcSpkSize), echoRange(2)), bytesOf({ch, chEnd}));
}
bool DspDevice::IRC_Get_Spk_Phase(int ch, int chEnd) {
    return op(echoing(dspGet(DspSub::IrcSpkPhase), echoRange(2)), bytesOf({ch, chEnd}));
}
bool DspDevice::IRC_Get_Spk_Level(int ch, int chEnd) {
    return op(echoing(dspGet(DspSub::IrcSpkLevel), echoRange(2)), bytesOf({ch, chEnd}));
}
bool DspDevice::IRC_Get_Noise_Level(int ch, int chEnd) {
    return op(echoing(dspGet(DspSub::IrcNoiseLevel), echoRange(2)), bytesOf({ch, chEnd}));
}
bool DspDevice::IRC_Get_EQ(int ch, int band, int bandEnd) {
    // The channel comes first, then the band range, which together make the three bytes
    // echoRange(3) covers.
    return op(echoing(dspGet(DspSub::IrcEq), echoRange(3)), bytesOf({ch, band, bandEnd}));
}
bool DspDevice::IRC_Get_Spectrum(int ch, int band, int bandEnd) {
    return op(echoing(dspGet(DspSub::IrcSpectrum), echoRange(3)), bytesOf({ch, band, bandEnd}));
}
bool DspDevice::Get_Ktv_Item(int item) {
    // The same item range guard as Ktv_Item_Ctrl applies. Reads always use the Immediate form.
    if (item < raw(KtvSub::MicVol) || item > raw(KtvSub::TrebleGain)) {
        DebugLog("Get_Ktv_Item: no KTV item %d, not sent\n", item);
        return false;
    }
    return op(ktvSpec(item, OpType::Get, RequestForm::Immediate), {});
}
bool DspDevice::Get_Flash_Version() {
    // Both version reads and the power-off time read wait kShortReplyWaitMs.
    return op(mcuGet(McuSub::DspFlashVer, kShortReplyWaitMs), {});
}
bool DspDevice::Get_Bootloader_Version() {
    return op(mcuGet(McuSub::BootloaderVer, kShortReplyWaitMs), {});
}
bool DspDevice::Get_Delay_Power_Off_Time() {
    return op(mcuGet(McuSub::PowerOffDelay, kShortReplyWaitMs), {});
}
bool DspDevice::Get_Acc() {
    return op(mcuGet(McuSub::Acc), {});
}
bool DspDevice::Get_Usb_Power_Pin() {
    return op(mcuGet(McuSub::UsbPowerPin), {});
}
bool DspDevice::Get_RemOutDelay() {
    return op(mcuGet(McuSub::RemOutDelay), {});
}
bool DspDevice::Get_PWD() {
    return op(mcuGet(McuSub::Password), {});
}
bool DspDevice::Get_Mcu_Text(bool immediately) {
    // The Either form leaves immediately to the caller.
    return op(mcuGet(McuSub::McuText, kReplyWaitMs, RequestForm::Either), {}, immediately);
}
bool DspDevice::Get_Scene_Name(int scene) {
    return op(echoing(flashGet(FlashSub::SceneName), echoSame(1)), bytesOf({scene}));
}
bool DspDevice::Get_Scene_Id() {
    return op(flashGet(FlashSub::SceneId), {});
}
bool DspDevice::Get_Scene_Valid() {
    return op(flashGet(FlashSub::SceneValid), {});
}
bool DspDevice::Get_Scene_0D(int scene) {
    return op(echoing(flashGet(FlashSub::SceneQuery), echoSame(1)), bytesOf({scene}));
}
bool DspDevice::GetSceneProfile(int scene, int start, int length) {
    DebugLog("GetSceneProfile scene(%d), start = %d, data_len = %d\n", scene, start, length);
    // The payload is scene, then start as two big-endian bytes, then length as one byte. For
    // example, start 300 sends 0x01 0x2C, and echoSame(3) covers scene and start.
    return op(echoing(flashGet(FlashSub::SceneProfile, kSceneReplyWaitMs), echoSame(3)),
              bytesOf({scene}).u16be(start).u8(length));
}

bool DspDevice::SaveScene(int scene, bool immediately) {
    DebugLog("SaveScene scene(%d) immediately=%d\n", scene, immediately ? 1 : 0);
    // The immediately flag travels as a 0 or 1 byte inside the payload, not as op's argument, so
    // the request itself goes with op's default.
    return op(echoing(flashSet(FlashSub::SaveScene, kSceneReplyWaitMs), kSceneAckEcho),
              bytesOf({scene, immediately ? 1 : 0}));
}
bool DspDevice::ReadScene(int fromScene, int toScene) {
    DebugLog("ReadScene from scene(%d) to scene(%d)\n", fromScene, toScene);
    // The payload holds the from-scene and to-scene bytes. kSceneAckEcho checks the status and the
    // first scene named.
    return op(echoing(flashSet(FlashSub::ReadScene, kSceneReplyWaitMs), kSceneAckEcho),
              bytesOf({fromScene, toScene}));
}
bool DspDevice::DeleteScene(int scene) {
    DebugLog("DeleteScene scene(%d)\n", scene);
    return op(echoing(flashSet(FlashSub::DeleteScene, kSceneReplyWaitMs), kSceneAckEcho), bytesOf({scene}));
}
bool DspDevice::SetSceneName(int scene, std::span<const std::uint8_t> name, int length) {
    const auto bytes = cut(name, length, kMaxSceneNameBytes);
    DebugLog("SetSceneName scene(%d), len(%d), (name)%.*s\n", scene, static_cast<int>(bytes.size()),
             static_cast<int>(bytes.size()), reinterpret_cast<const char*>(bytes.data()));
    // The length byte is the size of the cut, not the caller's length, so it always matches the
    // name bytes that follow.
    return op(echoing(flashSet(FlashSub::SceneName, kReplyWaitMs), echoSame(1)),
              bytesOf({scene, static_cast<int>(bytes.size())}).bytes(bytes));
}
bool DspDevice::SetSceneProfile(int scene, int start, std::span<const std::uint8_t> data, int length) {
    const auto bytes = cut(data, length, kMaxSceneProfileBytes);
    DebugLog("SetSceneProfile scene(%d)\n", scene);
    // Writes at most 53 bytes after a length byte taken from the cut. As with the read,
    // echoSame(3) covers scene and the two start bytes.
    return op(echoing(flashSet(FlashSub::SceneProfile, kSceneReplyWaitMs), echoSame(3)),
              bytesOf({scene}).u16be(start).u8(static_cast<std::int64_t>(bytes.size())).bytes(bytes));
}
bool DspDevice::SetPWD(std::span<const std::uint8_t> password, int length,
                       std::span<const std::uint8_t> remark, int remarkLength) {
    // The password itself never reaches the log.
    const auto pwd = cut(password, length, kMaxPasswordBytes);
    const auto rem = cut(remark, remarkLength, kMaxRemarkBytes);
    DebugLog("SetPWD: password of %zu bytes, remark of %zu bytes\n", pwd.size(), rem.size());
    // The password and the remark are each written as a length byte followed by their bytes, in
    // the Immediate form.
    return op(mcuSet(McuSub::Password, RequestForm::Immediate), PayloadWriter()
                                                                    .u8(static_cast<std::int64_t>(pwd.size()))
                                                                    .bytes(pwd)
                                                                    .u8(static_cast<std::int64_t>(rem.size()))
                                                                    .bytes(rem));
}
bool DspDevice::MCU_Reboot_Ctrl() {
    return op(mcuSet(McuSub::Reboot, RequestForm::Immediate), {});
}
bool DspDevice::MCU_Factory_Default() {
    // Only this MCU request waits kFactoryDefaultWaitMs for its reply.
    return op(mcuSet(McuSub::FactoryDefault, RequestForm::Immediate, kFactoryDefaultWaitMs), {});
}

} // namespace nevrix::device
