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

// Handshake and version replies. Ints are 32-bit as the receivers expect them.
struct McuVersionRecord {
    std::int32_t reserved = 0;
    std::int32_t modelId = 0;
    std::int32_t masterVersion = 0;
    std::int32_t slaveVersion = 0;
    std::array<std::int32_t, 4> flashVersion{};
    bool operator==(const McuVersionRecord&) const = default;
};

// A value (lParam as a number) or an owned record; later records join this list.
using ReplyPayload = std::variant<std::monostate, std::int32_t, McuVersionRecord>;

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
