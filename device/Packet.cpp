/*
 * Names packet fields for the log and the service console, builds outgoing packets and computes
 * checksums. DSP names come from an 82-entry array indexed by sub-command value, plus one
 * out-of-range value. Flash, MCU and KTV names come from small value/name tables searched in
 * order. EncodePacket lays out marks, length, type, sub-command, operation type, payload and
 * checksum; FramePacket puts that packet after a zero report id in a zero-filled output report.
 * checksumOf computes the same negated sum for received packets, and packet_checksum adds a log
 * line.
 */
#include "device/Packet.h"

#include "app/DebugLog.h"

#include <algorithm>

namespace nevrix::device {

namespace {

// Entry v names DSP sub-command v; unused values keep the plain numbers the table always had.
constexpr const char* kDspNames[] = {
    "DSP_SOURCE_CONFIG",                 // 0x00
    "DSP_SOURCE_SWITCH",                 // 0x01
    "DSP_VOLUME",                        // 0x02
    "DSP_SUBWOOFER_VOLUME",              // 0x03
    "DSP_MUTE",                          // 0x04
    "DSP_FILTER_SET",                    // 0x05
    "DSP_EQ_CH",                         // 0x06
    "DSP_DELAY_CH",                      // 0x07
    "DSP_TRIM_CH",                       // 0x08
    "DSP_MUTE_CH",                       // 0x09
    "DSP_PHASE_CH",                      // 0x0A
    "DSP_MIX_CH",                        // 0x0B
    "DSP_REMAP_CH",                      // 0x0C
    "DSP_CH_TYPE",                       // 0x0D
    "DSP_CH_LINK",                       // 0x0E
    "DSP_CH_LOCK",                       // 0x0F
    "DSP_BYPASS",                        // 0x10
    "DSP_EQ_RESET",                      // 0x11
    "DSP_EQ_BYPASS",                     // 0x12
    "DSP_IRC_CTRL",                      // 0x13
    "DSP_IRC_DISTANCE",                  // 0x14
    "DSP_IRC_TRIM",                      // 0x15
    "DSP_IRC_EQ",                        // 0x16
    "DSP_IRC_SPK_SIZE",                  // 0x17
    "DSP_IRC_SPK_PHASE",                 // 0x18
    "DSP_IRC_SPK_LEVEL",                 // 0x19
    "DSP_IRC_SPECTRUM",                  // 0x1A
    "DSP_IRC_NOISE_LEVEL",               // 0x1B
    "DSP_IRC_RTA",                       // 0x1C
    "DSP_IRC_TEST_MIC",                  // 0x1D
    "DSP_IRC_SEL_TEST_MODULE",           // 0x1E
    "31",                                // 0x1F
    "DSP_INPUT_TRIM_CH",                 // 0x20
    "DSP_INPUT_CH_MUTE",                 // 0x21
    "DSP_INPUT_CH_PHASE",                // 0x22
    "DSP_INPUT_EQ_CH",                   // 0x23
    "DSP_INPUT_MIX_CH_TRIM",             // 0x24
    "DSP_INPUT_MIX_CH_PHASE",            // 0x25
    "DSP_INPUT_THRESHOLD",               // 0x26
    "DSP_INPUT_NOISE",                   // 0x27
    "DSP_INPUT_MIX_CH_TRIM2",            // 0x28
    "41",                                // 0x29
    "42",                                // 0x2A
    "43",                                // 0x2B
    "44",                                // 0x2C
    "45",                                // 0x2D
    "46",                                // 0x2E
    "47",                                // 0x2F
    "DSP_CH_TRIM_LINK",                  // 0x30
    "DSP_CH_DELAY_LINK",                 // 0x31
    "DSP_SEL_REMOTE_CH",                 // 0x32
    "DSP_REMOTE_CH_VOLUME",              // 0x33
    "DSP_CH_SOLO",                       // 0x34
    "DSP_SPK_CH_CONFIG",                 // 0x35
    "DSP_MIX_TYPE",                      // 0x36
    "DSP_HPF_Q_FACT_MODE",               // 0x37
    "DSP_LPF_Q_FACT_MODE",               // 0x38
    "DSP_FACTORY_PRESET",                // 0x39
    "DSP_SETUP_MODE",                    // 0x3A
    "DSP_AUTO_EFFECTION_ON_OFF_CONTROL", // 0x3B
    "DSP_IRC_ACTIVE_BYPASS_CONTROL",     // 0x3C
    "DSP_CS_AUTO_SETTING",               // 0x3D
    "DSP_COMPRESSOR_SETTING",            // 0x3E
    "DSP_AMP_MUTE",                      // 0x3F
    "DSP_INPUT_CH_DISTORT",              // 0x40
    "DSP_OUTPUT_CH_DISTORT",             // 0x41
    "DSP_MEM_DATA",                      // 0x42
    "DSP_SPK_DIST",                      // 0x43
    "DSP_MIX_SOURCE_SWITCH",             // 0x44
    "DSP_REM_OUT",                       // 0x45
    "DSP_DSP_STATUS",                    // 0x46
    "DSP_CROSS_SOURCE_MIX",              // 0x47
    "0x48",                              // 0x48
    "DSP_COMPRESSOR_ON_CH",              // 0x49
    "DSP_COMPRESSOR_SETTING2",           // 0x4A
    "DSP_SPK_OHM",                       // 0x4B
    "DSP_OUPUT_BRIDGE",                  // 0x4C
    "DSP_CROSS_SOURCE_MIX_CS47048",      // 0x4D
    "DSP_NOISE_GATE",                    // 0x4E
    "DSP_NOISE_GATE_DRC_GAIN",           // 0x4F
    "DSP_NOISE_GATE_THRESHOLD",          // 0x50
    "DSP_SPK_OHM13_21",                  // 0x51
};
// Keeps the array covering exactly 0x00 to 0x51, so DspCommandName's bound check and its indexing
// by value stay in step; adding or removing an entry without filling the gap stops the build.
static_assert(std::size(kDspNames) == 82);

// The log lines name DSP sub-commands only up to this value; later ones are logged by number.
constexpr unsigned kLastLoggedDspName = 0x4D;

// Pairs a sub-command value with its name. The tables need no order, but lookup returns the first
// match, so a duplicate value would hide the later name.
struct SubName {
    std::uint8_t sub;
    const char* name;
};

// Values missing here (0x00, 0x01, 0x06, 0x07 and those above 0x0F) get no name.
constexpr SubName kFlashNames[] = {
    {0x02, "FLASH CHIP ERASE"}, {0x03, "FLASH UPG_START"}, {0x04, "UPG_WAITING_BIN_DATA_ACK"},
    {0x05, "UPG_FINISH"},       {0x08, "save scene"},      {0x09, "read scene"},
    {0x0A, "delete scene"},     {0x0B, "scene name"},      {0x0C, "scene profile"},
    {0x0D, "scene query"},      {0x0E, "FLASH_SCENE_ID"},  {0x0F, "FLASH_SCENE_VALID"},
};

constexpr SubName kMcuNames[] = {
    {0x01, "MCU upgrade enter"},
    {0x02, "MCU_UPG_START"},
    {0x03, "MCU UPG_WAITING_BIN_DATA_ACK"},
    {0x04, "MCU UPG_FINISH"},
    {0x08, "MCU_HANDSHAKE"},
    {0x0B, "MCU_GET_DSPFLASH_VER"},
    {0x0C, "bootloader version"},
    {0x0D, "device password"},
    {0x1F, "PC connection state"},
    {0x41, "device text"},
    {0x60, "MCU INIT"},
    {0x8F, "reboot"},
    {0x90, "factory default"},
    {0x91, "power-off delay"},
    {0x92, "MCU_ACC"},
    {0x93, "MCU_PING"},
    {0x95, "MCU_USB_POWER_PIN"},
    {0x97, "MCU_REM_OUT_DELAY"},
    {0xA0, "bootloader upgrade enter"},
    {0xA1, "bootloader UPG_START"},
    {0xA2, "bootloader UPG_WAITING_BIN_DATA_ACK"},
    {0xA3, "bootloader UPG_FINISH"},
};

constexpr SubName kKtvNames[] = {
    {0x01, "MIC VOL"},       {0x02, "MUSIC_VOL"},       {0x03, "HOWLING"},     {0x04, "ECHO LEVEL"},
    {0x05, "ECHO_DELAY"},    {0x06, "REVERB_LEVEL"},    {0x07, "REVERB_TIME"}, {0x08, "VOICE_CHANGER"},
    {0x09, "KTV_BASS_GAIN"}, {0x0A, "KTV_TREBLE_GAIN"},
};

template <std::size_t N>
const char* lookup(const SubName (&table)[N], unsigned sub) {
    for (const SubName& s : table) {
        if (s.sub == sub) {
            return s.name;
        }
    }
    return nullptr;
}

} // namespace

// Values 0 to 81 index the array directly: 0x1F gives "31", while 0x52 gives null. Only 0x83 is
// named beyond the array.
const char* DspCommandName(unsigned value) {
    if (value < std::size(kDspNames)) {
        return kDspNames[value];
    }
    if (value == raw(DspSub::MixType2)) {
        return "DSP_MIX_TYPE2";
    }
    return nullptr;
}

const char* DspLogName(unsigned value) {
    // 0x4E to 0x51 are in the array but give null here, so the logs print their numbers; 0x83
    // keeps its name.
    if (value <= kLastLoggedDspName || value == raw(DspSub::MixType2)) {
        return DspCommandName(value);
    }
    return nullptr;
}

// Only the five known types are named; 5, 6 and anything above 7 give null.
const char* PacketTypeName(unsigned type) {
    switch (type) {
    case raw(PacketType::Dsp):
        return "CMD_DSP";
    case raw(PacketType::Flash):
        return "CMD_FLASH";
    case raw(PacketType::Mcu):
        return "CMD_MCU";
    case raw(PacketType::DspDwrite):
        return "CMD_DSP_DWRITE";
    case raw(PacketType::Ktv):
        return "CMD_KTV";
    default:
        return nullptr;
    }
}

const char* OpTypeName(unsigned op) {
    switch (op) {
    case raw(OpType::Set):
        return "OP_SET";
    case raw(OpType::Get):
        return "OP_GET";
    case raw(OpType::Update):
        return "OP_UPDATE";
    case raw(OpType::Ack):
        return "OP_ACK";
    default:
        return nullptr;
    }
}

// DSP uses the full table, not the log-limited one. DspDwrite has no sub-command table, so every
// sub gives null.
const char* SubCommandName(unsigned type, unsigned sub) {
    switch (type) {
    case raw(PacketType::Dsp):
        return DspCommandName(sub);
    case raw(PacketType::Flash):
        return lookup(kFlashNames, sub);
    case raw(PacketType::Mcu):
        return lookup(kMcuNames, sub);
    case raw(PacketType::Ktv):
        return lookup(kKtvNames, sub);
    default:
        return nullptr;
    }
}

std::size_t EncodePacket(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype,
                         std::span<const std::uint8_t> payload, std::span<std::uint8_t> out) {
    // Whole packet: 6 header bytes, the payload and 1 checksum byte.
    const std::size_t size = kHeaderSize + payload.size() + kChecksumSize;
    // The length byte must hold payload + 3, so the payload is at most 252 bytes. On either
    // refusal nothing is written and 0 is returned.
    if (payload.size() + kLengthOverhead > 0xFF || out.size() < size) {
        return 0;
    }
    const auto length = static_cast<std::uint8_t>(payload.size() + kLengthOverhead);
    out[0] = kStartMark1;
    out[1] = kStartMark2;
    out[2] = length;
    out[3] = cmd;
    out[4] = subcmd;
    out[5] = optype;
    // The sum starts at the length byte; the two start marks are not part of it.
    unsigned sum = length + cmd + subcmd + optype;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        out[kHeaderSize + i] = payload[i];
        sum += payload[i];
    }
    // Empty payload, type 1, sub 2, op 0x66: length 3, sum 3+1+2+0x66 = 0x6C, checksum 0x94, and
    // 0x6C + 0x94 = 0x100, which is 0 modulo 256.
    out[kHeaderSize + payload.size()] = static_cast<std::uint8_t>(0u - sum);
    return size;
}

bool FramePacket(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype,
                 std::span<const std::uint8_t> payload, OutputReport& report) {
    // Zeroed first, so the report id stays 0, the filler after the checksum is zero, and a refused
    // payload leaves an all-zero report.
    report.fill(0);
    // 57 bytes is what fits one 65-byte report, a tighter limit than EncodePacket's 252.
    if (payload.size() > kMaxRequestPayload) {
        return false;
    }
    // The packet starts after the report id byte.
    return EncodePacket(cmd, subcmd, optype, payload, std::span(report).subspan(kReportIdSize)) != 0;
}

int checksumOf(std::uint8_t length, std::uint8_t type, std::span<const std::uint8_t> body) {
    // L counts the type plus L - 1 body bytes (sub-command, operation type, payload); the type is
    // added separately. L = 0 sums no body, and a short body is summed only as far as it goes.
    const std::size_t count = std::min<std::size_t>(length > 0 ? length - 1u : 0u, body.size());
    std::uint32_t sum = length + type;
    for (std::size_t i = 0; i < count; ++i) {
        sum += body[i];
    }
    // The negation is done on 32 bits: for the packet traced in EncodePacket the result is
    // 0xFFFFFF94, whose low byte 0x94 matches the sent checksum.
    return static_cast<int>(0u - sum);
}

int packet_checksum(std::uint8_t length, std::uint8_t type, std::span<const std::uint8_t> body) {
    const int negated = checksumOf(length, type, body);
    // Logs the full 32-bit value, for example 0xffffff94, not only the compared low byte.
    DebugLog("packet_checksum: temp_sum(0x%08x)\n", static_cast<unsigned>(negated));
    return negated;
}

} // namespace nevrix::device
