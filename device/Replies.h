#pragma once

// What the reply decoders hand upwards. A decoder never touches the parameter model: it turns a
// packet into a message with a plain value or an owned record and posts it to one of the link's
// notify targets. The user-interface side implements ReplySink and turns each reply into a posted
// event; nothing here knows about windows.

#include <array>
#include <cstdint>
#include <variant>

namespace nevrix::device {

// Message values shared with the user-interface side.
enum class ReplyMessage : std::uint16_t {
    ReadDspValue = 1234,    // WM_READ_DSP_VALUE: DSP sub-command / value or record
    ReadMcuValue = 1235,    // WM_READ_MCU_VALUE: MCU sub-command / value or record
    SaveSence = 1237,       // WM_SAVE_SENCE: scene names, stored-scene mask, save acknowledgement
    SceneAck = 1238,        // WM_SCENE_ACK: delete acknowledgement
    ReadMcuUnnormal = 1239, // WM_READ_MCU_UNNORMAL: the handshake found no normal firmware
    ReadIrcValue = 1241,    // WM_READ_IRC_VALUE: automatic calibration
    ReadKtvValue = 1246,    // WM_READ_KTV_VALUE: KTV item / value
    ReadMemValue = 1249,    // WM_READ_MEM_VALUE: one DSP memory word
    SceneId = 1250,         // WM_SCENE_ID: current scene id
    // The device acknowledged a request with a status other than "ready" and did not carry it out:
    // request sub-command / RefusalRecord. No window message of the system carried this; refusals
    // were dropped there.
    Refused = 1277,
};

// The five places replies go to. Each is empty until its window registers; a reply to an empty
// target is dropped together with its record.
enum class NotifyTarget : std::uint8_t {
    Main,    // mNotifyWnd: the main window
    Scene,   // mSceneNotifyWnd: the scene window while it is open
    AutoCal, // mAutoCalNotifyWnd: the automatic-calibration window while it is open
    Noise,   // mNoiseNotifyWnd: the input-noise window while it is open
    Mem,     // mMemNotifyWnd: the memory read/write window while it is open
};
inline constexpr std::size_t kNotifyTargetCount = 5;

// Records: owned values that go with their message. Ints are 32-bit and arrays have the fixed sizes
// the receivers expect; array entries that a reply does not set are zero.

struct ChValueRecord {
    std::int32_t scene = 0;
    std::int32_t channel = 0;
    std::int32_t value = 0;
    bool operator==(const ChValueRecord&) const = default;
};

struct ChFloatRecord {
    std::int32_t scene = 0;
    std::int32_t channel = 0;
    float value = 0; // delay ms or trim dB
    bool operator==(const ChFloatRecord&) const = default;
};

struct FilterRecord {
    std::int32_t scene = 0;
    std::int32_t channel = 0;
    std::int32_t hpType = 0;
    std::int32_t hpFreq = 0;
    std::int32_t hpSlope = 0;
    std::int32_t lpType = 0;
    std::int32_t lpFreq = 0;
    std::int32_t lpSlope = 0;
    bool operator==(const FilterRecord&) const = default;
};

struct EqBandRecord {
    std::int32_t scene = 0;
    std::int32_t channel = 0;
    std::int32_t band = 0;
    std::int32_t freq = 0; // Hz
    float q = 0;
    float gain = 0; // dB
    std::int32_t type = 0;
    bool operator==(const EqBandRecord&) const = default;
};

struct MixMaskRecord {
    std::int32_t scene = 0;
    std::int32_t source = 0;
    std::int32_t channel = 0;
    std::int32_t mask = 0; // bit i: input channel i feeds the channel
    bool operator==(const MixMaskRecord&) const = default;
};

struct LinkRecord {
    std::int32_t scene = 0;
    std::int32_t link = 0;
    std::array<std::uint8_t, 16> groups{};
    bool operator==(const LinkRecord&) const = default;
};

struct LockRecord {
    std::int32_t scene = 0;
    std::int32_t lock = 0;
    bool operator==(const LockRecord&) const = default;
};

// Values indexed by input channel number (not by position in the range).
struct InputChRecord {
    std::int32_t scene = 0;
    std::int32_t source = 0;
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::array<std::int8_t, 32> values{};
    bool operator==(const InputChRecord&) const = default;
};

// trims[0] belongs to outFirst.
struct InputMixTrimRecord {
    std::int32_t scene = 0;
    std::int32_t source = 0;
    std::int32_t inCh = 0;
    std::int32_t outFirst = 0;
    std::int32_t outLast = 0;
    std::array<std::int8_t, 32> trims{};
    bool operator==(const InputMixTrimRecord&) const = default;
};

struct InputNoiseRecord {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::array<float, 16> noise{}; // dB, by input channel number
    bool operator==(const InputNoiseRecord&) const = default;
};

struct ByteRangeRecord {
    std::uint8_t scene = 0;
    std::uint8_t source = 0;
    std::uint8_t first = 0;
    std::uint8_t last = 0;
    std::array<std::uint8_t, 32> values{}; // by channel number
    bool operator==(const ByteRangeRecord&) const = default;
};

struct SpkDistRecord {
    std::uint8_t scene = 0;
    std::uint8_t source = 0;
    std::uint8_t first = 0;
    std::uint8_t last = 0;
    std::array<std::uint16_t, 32> distances{}; // hundredths, by channel number
    bool operator==(const SpkDistRecord&) const = default;
};

struct DistortRecord {
    std::int32_t reserved = 0;
    std::int32_t source = 0;
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::array<std::int8_t, 32> flags{}; // by channel number
    bool operator==(const DistortRecord&) const = default;
};

struct InDistortRecord {
    std::int32_t source = 0;
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::array<std::int8_t, 32> flags{}; // by input channel number
    bool operator==(const InDistortRecord&) const = default;
};

struct CompressorRecord {
    std::int32_t scene = 0;
    std::int32_t channel = 0;
    std::int32_t bypass = 0;
    float threshold = 0; // dB
    float ratio = 0;
    std::int32_t attack = 0;
    std::int32_t release = 0;
    float knee = 0;
    bool operator==(const CompressorRecord&) const = default;
};

struct Compressor2Record {
    std::int32_t scene = 0;
    std::int32_t channel = 0;
    std::int32_t reserved1 = 0;
    float threshold = 0; // dB
    std::int32_t reserved2 = 0;
    std::int32_t attack = 0;
    std::int32_t release = 0; // ms
    std::int32_t reserved3 = 0;
    bool operator==(const Compressor2Record&) const = default;
};

struct MixTypeRecord {
    std::int32_t scene = 0;
    std::int32_t source = 0;
    std::int32_t type = 0;
    bool operator==(const MixTypeRecord&) const = default;
};

struct CrossMixRecord {
    std::uint8_t scene = 0;
    std::uint8_t source = 0;
    std::uint8_t channel = 0;
    std::uint8_t viceSource = 0;
    std::uint8_t viceChannel = 0;
    std::uint8_t viceGain = 0;
    bool operator==(const CrossMixRecord&) const = default;
};

struct BridgeRecord {
    std::uint8_t scene = 0;
    std::uint8_t source = 0;
    std::uint8_t count = 0;
    std::array<std::uint8_t, 32> bridges{};
    bool operator==(const BridgeRecord&) const = default;
};

struct BytePairRecord {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    bool operator==(const BytePairRecord&) const = default;
};

struct SpkConfigRecord {
    std::int32_t config = 0;
    bool operator==(const SpkConfigRecord&) const = default;
};

struct MemDataRecord {
    std::uint32_t address = 0;
    std::uint32_t data = 0;
    bool operator==(const MemDataRecord&) const = default;
};

// Distance replies carry a float (metres as the device reports them), the others an int.
struct IrcValueRecord {
    std::int32_t channel = 0;
    std::int32_t value = 0;
    float floatValue = 0;
    bool isFloat = false;
    bool operator==(const IrcValueRecord&) const = default;
};

struct IrcEqRecord {
    std::int32_t channel = 0;
    std::int32_t band = 0;
    std::int32_t freq = 0;
    float q = 0;
    float gain = 0;
    bool operator==(const IrcEqRecord&) const = default;
};

struct IrcSpectrumRecord {
    std::int32_t channel = 0;
    std::int32_t band = 0;
    float freq = 0;
    float gain = 0;
    bool operator==(const IrcSpectrumRecord&) const = default;
};

// Handshake and version replies.
struct McuVersionRecord {
    std::int32_t reserved = 0;
    std::int32_t modelId = 0;
    std::int32_t masterVersion = 0;
    std::int32_t slaveVersion = 0;
    std::array<std::int32_t, 4> flashVersion{};
    bool operator==(const McuVersionRecord&) const = default;
};

struct PasswordRecord {
    std::int32_t passwordLength = 0;
    std::array<std::uint8_t, 12> password{};
    std::int32_t remarkLength = 0;
    std::array<std::uint8_t, 20> remark{};
    bool operator==(const PasswordRecord&) const = default;
};

struct McuTextRecord {
    std::uint8_t length = 0;
    std::array<std::uint8_t, 16> text{};
    bool operator==(const McuTextRecord&) const = default;
};

struct SceneNameRecord {
    std::int32_t reserved = 0;
    std::int32_t index = 0; // 0 for stored scene 1
    std::array<std::uint8_t, 16> name{};
    bool operator==(const SceneNameRecord&) const = default;
};

struct RefusalRecord {
    std::int32_t packetType = 0; // of the request refused
    std::int32_t subcmd = 0;
    std::int32_t status = 0; // the acknowledgement's status byte (0x60: not ready)
    std::int32_t scene = 0;  // the scene the acknowledgement names
    bool operator==(const RefusalRecord&) const = default;
};

// A value (lParam as a number) or an owned record.
using ReplyPayload =
    std::variant<std::monostate, std::int32_t, ChValueRecord, ChFloatRecord, FilterRecord, EqBandRecord,
                 MixMaskRecord, LinkRecord, LockRecord, InputChRecord, InputMixTrimRecord, InputNoiseRecord,
                 ByteRangeRecord, SpkDistRecord, DistortRecord, InDistortRecord, CompressorRecord,
                 Compressor2Record, MixTypeRecord, CrossMixRecord, BridgeRecord, BytePairRecord,
                 SpkConfigRecord, MemDataRecord, IrcValueRecord, IrcEqRecord, IrcSpectrumRecord,
                 McuVersionRecord, PasswordRecord, McuTextRecord, SceneNameRecord, RefusalRecord>;

struct DeviceReply {
    ReplyMessage message;
    std::uint32_t wParam = 0;
    ReplyPayload payload;
};

class ReplySink {
public:
    virtual ~ReplySink() = default;
    // Runs on the thread that read the reply (a worker or the sender thread), under the link's
    // notify lock: it must hand the reply on (post it) and return, never block on another thread
    // that might be calling into the link.
    virtual void post(DeviceReply reply) = 0;
};

} // namespace nevrix::device
