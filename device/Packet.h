#pragma once

// The wire: one packet per HID report in each direction.
//
//   offset  size   field
//   0       1      start mark 1, 0xAA
//   1       1      start mark 2, 0x55
//   2       1      length L = payload bytes + 3 (type, sub-command and operation type count)
//   3       1      packet type (PacketType)
//   4       1      sub-command (DspSub, FlashSub, McuSub, KtvSub by packet type)
//   5       1      operation type (OpType)
//   6       L - 3  payload, multi-byte integers big-endian unless an operation says otherwise
//   L + 3   1      checksum: two's complement of the byte sum from the length to the last payload
//                  byte, so that the sum from length to checksum inclusive is 0 modulo 256
//
// The PC writes 65-byte output reports: report id 0, the packet, zero filler. The device answers
// in 64-byte input reports (report id already removed); a report normally starts with a packet but
// may hold several, or a part of one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace nevrix::device {

inline constexpr std::uint16_t kVendorId = 0x0483;
inline constexpr std::uint16_t kProductId = 0x5750;

inline constexpr std::uint8_t kStartMark1 = 0xAA;
inline constexpr std::uint8_t kStartMark2 = 0x55;

inline constexpr std::size_t kHeaderSize = 6; // marks, length, type, sub-command, operation type
inline constexpr std::size_t kChecksumSize = 1;
inline constexpr std::size_t kLengthOverhead = 3; // L counts type, sub-command and operation type
inline constexpr std::size_t kOutputReportSize = 65;
inline constexpr std::size_t kInputReportSize = 64;
inline constexpr std::size_t kReportIdSize = 1;
inline constexpr std::size_t kMaxRequestPayload =
    kOutputReportSize - kReportIdSize - kHeaderSize - kChecksumSize; // 57
static_assert(kMaxRequestPayload == 57);
static_assert(kReportIdSize + kHeaderSize + kMaxRequestPayload + kChecksumSize == kOutputReportSize);

// The parser keeps at most this many body bytes (sub-command, operation type, payload) of a reply.
inline constexpr std::size_t kMaxBodySize = 60;
// Smallest declared length of a real packet: type, sub-command and operation type, no payload.
inline constexpr std::uint8_t kMinPacketLength = 3;
// Largest declared length the parser completes: L - 1 body bytes must fit into the body buffer.
inline constexpr std::uint8_t kMaxPacketLength = kMaxBodySize + 1;

// Packet types (byte 3).
enum class PacketType : std::uint8_t {
    Dsp = 1,       // CMD_DSP: audio parameters of the DSP
    Flash = 2,     // CMD_FLASH: stored scenes and the DSP firmware upgrade
    Mcu = 3,       // CMD_MCU: handshake, versions, power options, reboot, MCU and bootloader upgrade
    DspDwrite = 4, // CMD_DSP_DWRITE: never requested; a reply of this type is only logged
    Ktv = 7,       // CMD_KTV: karaoke effects
};

// Operation types (byte 5).
enum class OpType : std::uint8_t {
    Set = 0xBB,    // OP_SET, PC to device: write the payload values (also actions: save, reboot)
    Get = 0x66,    // OP_GET, PC to device: ask for values, the payload selects which
    Update = 0xDD, // OP_UPDATE, device to PC: values, answering a get or reported unasked
    Ack = 0xEE,    // OP_ACK, device to PC: acknowledgement, first payload byte is an AckStatus
};

// First payload byte of an OP_ACK reply.
enum class AckStatus : std::uint8_t {
    Ready = 0x0A,    // ACK_READY: done / ready
    NotReady = 0x60, // ACK_NOT_READY: refused or busy
};

// First payload byte of the handshake reply that marks a device not running its normal firmware.
inline constexpr std::uint8_t kHandshakeModeAbnormal = 0xF0;

// DSP_SOURCE_SWITCH carries the input source (0 optical .. 9 A2B) as this code plus its index.
inline constexpr int kSourceCodeBase = 81;

// DSP sub-commands (packet type Dsp). Values without a name here are unused.
enum class DspSub : std::uint8_t {
    SourceConfig = 0x00,          // DSP_SOURCE_CONFIG: list of the device's input sources
    SourceSwitch = 0x01,          // DSP_SOURCE_SWITCH: active input source
    Volume = 0x02,                // DSP_VOLUME: master volume
    SubwooferVolume = 0x03,       // DSP_SUBWOOFER_VOLUME
    Mute = 0x04,                  // DSP_MUTE: master mute
    FilterSet = 0x05,             // DSP_FILTER_SET: high- and low-pass filters of output channels
    EqCh = 0x06,                  // DSP_EQ_CH: EQ bands of an output channel
    DelayCh = 0x07,               // DSP_DELAY_CH: delay of output channels
    TrimCh = 0x08,                // DSP_TRIM_CH: gain of output channels
    MuteCh = 0x09,                // DSP_MUTE_CH: mute of output channels
    PhaseCh = 0x0A,               // DSP_PHASE_CH: phase of output channels
    MixCh = 0x0B,                 // DSP_MIX_CH: input channels routed to an output channel
    RemapCh = 0x0C,               // DSP_REMAP_CH: input channel remapped to an output channel
    ChType = 0x0D,                // DSP_CH_TYPE: speaker role of output channels
    ChLink = 0x0E,                // DSP_CH_LINK: channel link groups
    ChLock = 0x0F,                // DSP_CH_LOCK: channel lock mode
    Bypass = 0x10,                // DSP_BYPASS: processing bypass of a channel
    EqReset = 0x11,               // DSP_EQ_RESET: EQ bands back to flat
    EqBypass = 0x12,              // DSP_EQ_BYPASS: EQ bypass of output channels
    IrcCtrl = 0x13,               // DSP_IRC_CTRL: automatic calibration start/stop and progress
    IrcDistance = 0x14,           // DSP_IRC_DISTANCE: measured speaker distances
    IrcTrim = 0x15,               // DSP_IRC_TRIM: calibrated channel gains
    IrcEq = 0x16,                 // DSP_IRC_EQ: calibrated EQ bands
    IrcSpkSize = 0x17,            // DSP_IRC_SPK_SIZE: detected speaker sizes
    IrcSpkPhase = 0x18,           // DSP_IRC_SPK_PHASE: detected speaker polarity
    IrcSpkLevel = 0x19,           // DSP_IRC_SPK_LEVEL: measured speaker levels
    IrcSpectrum = 0x1A,           // DSP_IRC_SPECTRUM: measured spectrum of a channel
    IrcNoiseLevel = 0x1B,         // DSP_IRC_NOISE_LEVEL: measured noise levels
    IrcRta = 0x1C,                // DSP_IRC_RTA: real-time analyser data
    IrcTestMic = 0x1D,            // DSP_IRC_TEST_MIC: test microphone on/off
    IrcSelTestModule = 0x1E,      // DSP_IRC_SEL_TEST_MODULE: calibration test module
    InputTrimCh = 0x20,           // DSP_INPUT_TRIM_CH: gain of input channels
    InputChMute = 0x21,           // DSP_INPUT_CH_MUTE: mute of input channels
    InputChPhase = 0x22,          // DSP_INPUT_CH_PHASE: phase of input channels
    InputEqCh = 0x23,             // DSP_INPUT_EQ_CH: EQ bands of an input channel
    InputMixChTrim = 0x24,        // DSP_INPUT_MIX_CH_TRIM: one input mixed into output channels
    InputMixChPhase = 0x25,       // DSP_INPUT_MIX_CH_PHASE: no request uses it
    InputThreshold = 0x26,        // DSP_INPUT_THRESHOLD: input sensitivity of a source
    InputNoise = 0x27,            // DSP_INPUT_NOISE: measured noise of input channels
    InputMixChTrim2 = 0x28,       // DSP_INPUT_MIX_CH_TRIM2: several inputs mixed into one output
    ChTrimLink = 0x30,            // DSP_CH_TRIM_LINK: gain link groups
    ChDelayLink = 0x31,           // DSP_CH_DELAY_LINK: delay link groups
    SelRemoteCh = 0x32,           // DSP_SEL_REMOTE_CH: channel driven by the wired remote
    RemoteChVolume = 0x33,        // DSP_REMOTE_CH_VOLUME: volume of the remote channel
    ChSolo = 0x34,                // DSP_CH_SOLO: solo of output channels
    SpkChConfig = 0x35,           // DSP_SPK_CH_CONFIG: speaker configuration byte
    MixType = 0x36,               // DSP_MIX_TYPE: mixing type of a source
    HpfQFactMode = 0x37,          // DSP_HPF_Q_FACT_MODE: high-pass Q-factor mode
    LpfQFactMode = 0x38,          // DSP_LPF_Q_FACT_MODE: low-pass Q-factor mode
    FactoryPreset = 0x39,         // DSP_FACTORY_PRESET: factory preset selection
    SetupMode = 0x3A,             // DSP_SETUP_MODE
    AutoEffectOnOff = 0x3B,       // DSP_AUTO_EFFECTION_ON_OFF_CONTROL: automatic effect on/off
    IrcActiveBypass = 0x3C,       // DSP_IRC_ACTIVE_BYPASS_CONTROL: bypass of the calibration result
    CsAutoSetting = 0x3D,         // DSP_CS_AUTO_SETTING: the 52-byte automatic settings block
    CompressorSetting = 0x3E,     // DSP_COMPRESSOR_SETTING: compressor, first form
    AmpMute = 0x3F,               // DSP_AMP_MUTE: amplifier output on/off
    InputChDistort = 0x40,        // DSP_INPUT_CH_DISTORT: clipping of input channels
    OutputChDistort = 0x41,       // DSP_OUTPUT_CH_DISTORT: clipping of output channels
    MemData = 0x42,               // DSP_MEM_DATA: one 32-bit word of DSP memory (service)
    SpkDist = 0x43,               // DSP_SPK_DIST: speaker distance of output channels
    MixSourceSwitch = 0x44,       // DSP_MIX_SOURCE_SWITCH: source used for mixing
    RemOut = 0x45,                // DSP_REM_OUT: remote outputs 1 and 2 on/off
    DspStatus = 0x46,             // DSP_DSP_STATUS: DSP on/off, reported by the device
    CrossSourceMix = 0x47,        // DSP_CROSS_SOURCE_MIX: second source mixed in, with gain
    CompressorOnCh = 0x49,        // DSP_COMPRESSOR_ON_CH: compressor on/off of output channels
    CompressorSetting2 = 0x4A,    // DSP_COMPRESSOR_SETTING2: compressor, second form
    SpkOhm = 0x4B,                // DSP_SPK_OHM: 2-ohm speaker switch
    OuputBridge = 0x4C,           // DSP_OUPUT_BRIDGE (spelled so): bridged output pairs
    CrossSourceMixCs47048 = 0x4D, // DSP_CROSS_SOURCE_MIX_CS47048: cross mix for the CS47048 chip
    NoiseGate = 0x4E,             // DSP_NOISE_GATE: noise gate on/off
    NoiseGateDrcGain = 0x4F,      // DSP_NOISE_GATE_DRC_GAIN: noise gate gain step
    NoiseGateThreshold = 0x50,    // DSP_NOISE_GATE_THRESHOLD: noise gate threshold step
    SpkOhm13_21 = 0x51,           // DSP_SPK_OHM13_21: 2-ohm switches of groups 13 and 21
    MixType2 = 0x83,              // DSP_MIX_TYPE2: second mixing type of a source
};

// FLASH sub-commands (packet type Flash).
enum class FlashSub : std::uint8_t {
    ChipErase = 0x02,    // FLASH CHIP ERASE (firmware upgrade)
    UpgStart = 0x03,     // FLASH UPG_START
    UpgData = 0x04,      // UPG_WAITING_BIN_DATA_ACK: one image block
    UpgFinish = 0x05,    // UPG_FINISH: end of the DSP image
    SaveScene = 0x08,    // save scene
    ReadScene = 0x09,    // read scene
    DeleteScene = 0x0A,  // delete scene
    SceneName = 0x0B,    // scene name
    SceneProfile = 0x0C, // scene profile block
    SceneQuery = 0x0D,   // scene query, reply not handled
    SceneId = 0x0E,      // FLASH_SCENE_ID: current scene id
    SceneValid = 0x0F,   // FLASH_SCENE_VALID: mask of stored scenes
};

// MCU sub-commands (packet type Mcu).
enum class McuSub : std::uint8_t {
    UpgEnter = 0x01,       // MCU upgrade enter
    UpgStart = 0x02,       // MCU_UPG_START
    UpgData = 0x03,        // MCU UPG_WAITING_BIN_DATA_ACK: one image block
    UpgFinish = 0x04,      // MCU UPG_FINISH
    Handshake = 0x08,      // MCU_HANDSHAKE: mode, model id and firmware versions
    DspFlashVer = 0x0B,    // MCU_GET_DSPFLASH_VER: four version bytes
    BootloaderVer = 0x0C,  // bootloader version
    Password = 0x0D,       // device password and remark
    PcConnect = 0x1F,      // PC connection state, 1 connected, 0 leaving
    McuText = 0x41,        // device text, length-prefixed, up to 16 bytes
    McuInit = 0x60,        // MCU INIT, sent by the device on its own
    Reboot = 0x8F,         // reboot
    FactoryDefault = 0x90, // factory default
    PowerOffDelay = 0x91,  // power-off delay, 16 bits
    Acc = 0x92,            // MCU_ACC: ACC delay
    Ping = 0x93,           // MCU_PING
    UsbPowerPin = 0x95,    // MCU_USB_POWER_PIN: USB power option
    RemOutDelay = 0x97,    // MCU_REM_OUT_DELAY: remote-output delay
    BlUpgEnter = 0xA0,     // bootloader upgrade enter
    BlUpgStart = 0xA1,     // bootloader UPG_START
    BlUpgData = 0xA2,      // bootloader UPG_WAITING_BIN_DATA_ACK
    BlUpgFinish = 0xA3,    // bootloader UPG_FINISH
};

// KTV items (packet type Ktv): one setter and one getter each.
enum class KtvSub : std::uint8_t {
    MicVol = 0x01,       // MIC VOL, 1 byte
    MusicVol = 0x02,     // MUSIC_VOL, 1 byte
    Howling = 0x03,      // HOWLING: feedback suppression, 1 byte
    EchoLevel = 0x04,    // ECHO LEVEL, 1 byte
    EchoDelay = 0x05,    // ECHO_DELAY, 2 bytes big-endian
    ReverbLevel = 0x06,  // REVERB_LEVEL, 1 byte
    ReverbTime = 0x07,   // REVERB_TIME, 1 byte
    VoiceChanger = 0x08, // VOICE_CHANGER, 1 byte
    BassGain = 0x09,     // KTV_BASS_GAIN, 1 signed byte
    TrebleGain = 0x0A,   // KTV_TREBLE_GAIN, 1 signed byte
};

constexpr std::uint8_t raw(PacketType v) {
    return static_cast<std::uint8_t>(v);
}
constexpr std::uint8_t raw(OpType v) {
    return static_cast<std::uint8_t>(v);
}
constexpr std::uint8_t raw(AckStatus v) {
    return static_cast<std::uint8_t>(v);
}
constexpr std::uint8_t raw(DspSub v) {
    return static_cast<std::uint8_t>(v);
}
constexpr std::uint8_t raw(FlashSub v) {
    return static_cast<std::uint8_t>(v);
}
constexpr std::uint8_t raw(McuSub v) {
    return static_cast<std::uint8_t>(v);
}
constexpr std::uint8_t raw(KtvSub v) {
    return static_cast<std::uint8_t>(v);
}

// The DSP name table: the name of DSP sub-command 0x00 to 0x51, "DSP_MIX_TYPE2" for 0x83, null for
// any other value. Unused values carry a plain number ("31", "41" to "47", "0x48").
const char* DspCommandName(unsigned value);

// Names for the log lines that name commands: the DSP table limits the send and decode logs to
// 0x00 to 0x4D, and 0x83 has its own text. Null means "log the number".
const char* DspLogName(unsigned value);

// Readable names for the service console; null when the value has none.
const char* PacketTypeName(unsigned type);
const char* OpTypeName(unsigned op);
const char* SubCommandName(unsigned type, unsigned sub);

using OutputReport = std::array<std::uint8_t, kOutputReportSize>;

// Frames one request: report id 0, the packet, zero filler. A payload longer than 57 bytes does not
// fit one report; it is refused (false) rather than cut.
bool FramePacket(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype,
                 std::span<const std::uint8_t> payload, OutputReport& report);

// Writes a whole packet (marks to checksum) into out; returns its size, or 0 when out is too small
// or the payload too long for a length byte. Used by the virtual device for its replies.
std::size_t EncodePacket(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype,
                         std::span<const std::uint8_t> payload, std::span<std::uint8_t> out);

// The same checksum without the log line, for the device side of the virtual device.
int checksumOf(std::uint8_t length, std::uint8_t type, std::span<const std::uint8_t> body);

// The checksum of a received packet: minus the sum of L, the type and the L - 1 body bytes (the
// body is cut to what it holds). Only its low byte is compared with the received checksum.
int packet_checksum(std::uint8_t length, std::uint8_t type, std::span<const std::uint8_t> body);

} // namespace nevrix::device
