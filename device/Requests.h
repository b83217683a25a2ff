#pragma once

// How request operations go out. Each operation is one RequestSpec (packet type, sub-command,
// operation type, form, reply wait) plus a payload built with PayloadWriter; DspDevice::Send does
// the rest, so an operation is one line over its RequestSpec and its payload shape.

#include "device/Packet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace nevrix::device {

enum class RequestForm : std::uint8_t {
    Immediate, // always written and answered on the calling thread
    Either,    // immediate or queued, by the caller's `immediately`
    WriteOnly, // written, no reply read
};

// What a reply repeats of its request. Requests of one kind that differ only in their scene, source,
// channels, bands or item all get replies of one packet type and sub-command: only these bytes tell
// whose answer a reply is. Without them a reply that came late, while a later request of the same
// kind waits, would be taken as that request's answer.
enum class EchoRule : std::uint8_t {
    Same,     // the reply carries the request's byte
    NotAbove, // the reply's byte is at most the request's: a range end that the device cut to its entries
};
struct EchoField {
    std::uint8_t request = 0; // offset in the request's payload
    std::uint8_t reply = 0;   // offset in the reply's payload
    EchoRule rule = EchoRule::Same;
};
struct ReplyEcho {
    static constexpr std::size_t kMaxFields = 5;
    // Only replies of this operation type carry the echo; another one (a refusal to a get) is told
    // apart by its packet type and sub-command alone.
    OpType replyOp = OpType::Update;
    std::uint8_t count = 0; // none: every reply of the kind answers
    std::array<EchoField, kMaxFields> fields{};

    // body: the reply's sub-command, operation type and payload. A reply too short to show a byte
    // it should repeat cannot be told to be this request's and is not taken.
    bool matches(std::span<const std::uint8_t> request, std::span<const std::uint8_t> body) const {
        if (count == 0 || body.size() < 2 || body[1] != static_cast<std::uint8_t>(replyOp)) {
            return true;
        }
        const auto reply = body.subspan(2);
        for (std::size_t i = 0; i < std::min<std::size_t>(count, kMaxFields); ++i) {
            const EchoField& f = fields[i];
            if (f.request >= request.size()) {
                continue; // the request named nothing there
            }
            if (f.reply >= reply.size()) {
                return false;
            }
            const std::uint8_t asked = request[f.request];
            const std::uint8_t got = reply[f.reply];
            if (f.rule == EchoRule::Same ? got != asked : got > asked) {
                return false;
            }
        }
        return true;
    }
};

// The first n payload bytes, repeated at the same places.
constexpr ReplyEcho echoSame(std::size_t n) {
    ReplyEcho e;
    e.count = static_cast<std::uint8_t>(std::min(n, ReplyEcho::kMaxFields));
    for (std::size_t i = 0; i < e.count; ++i) {
        e.fields[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), EchoRule::Same};
    }
    return e;
}
// A range request whose reply repeats its first n bytes, the last of them the range's end, which the
// device may have cut.
constexpr ReplyEcho echoRange(std::size_t n) {
    ReplyEcho e = echoSame(n);
    if (e.count > 0) {
        e.fields[e.count - 1U].rule = EchoRule::NotAbove;
    }
    return e;
}
// Request byte `request` repeated at `reply`, in replies of operation type op.
constexpr ReplyEcho echoByte(std::uint8_t request, std::uint8_t reply, OpType op = OpType::Update) {
    ReplyEcho e;
    e.replyOp = op;
    e.count = 1;
    e.fields[0] = {request, reply, EchoRule::Same};
    return e;
}

struct RequestSpec {
    PacketType type;
    std::uint8_t subcmd;
    OpType op;
    RequestForm form;
    int waitMs;       // reply wait of the immediate form
    ReplyEcho echo{}; // what its reply repeats of it
};

// A request description with what its reply repeats of it.
constexpr RequestSpec echoing(RequestSpec request, ReplyEcho echo) {
    request.echo = echo;
    return request;
}

inline constexpr int kReplyWaitMs = 10000;

inline constexpr RequestSpec kHandConnect{PacketType::Mcu, raw(McuSub::Handshake), OpType::Set,
                                          RequestForm::Immediate, kReplyWaitMs};
inline constexpr RequestSpec kPcConnect{PacketType::Mcu, raw(McuSub::PcConnect), OpType::Set,
                                        RequestForm::WriteOnly, 0};
inline constexpr RequestSpec kPing{PacketType::Mcu, raw(McuSub::Ping), OpType::Set, RequestForm::WriteOnly,
                                   0};

// Request descriptions by packet type. Setters use OP_SET and, unless said otherwise, either form; reads use
// OP_GET and are immediate.
constexpr RequestSpec dspSet(DspSub sub, RequestForm form = RequestForm::Either, int waitMs = kReplyWaitMs) {
    return {PacketType::Dsp, raw(sub), OpType::Set, form, waitMs};
}
constexpr RequestSpec dspGet(DspSub sub, int waitMs = kReplyWaitMs,
                             RequestForm form = RequestForm::Immediate) {
    return {PacketType::Dsp, raw(sub), OpType::Get, form, waitMs};
}
constexpr RequestSpec mcuSet(McuSub sub, RequestForm form = RequestForm::Either, int waitMs = kReplyWaitMs) {
    return {PacketType::Mcu, raw(sub), OpType::Set, form, waitMs};
}
constexpr RequestSpec mcuGet(McuSub sub, int waitMs = kReplyWaitMs,
                             RequestForm form = RequestForm::Immediate) {
    return {PacketType::Mcu, raw(sub), OpType::Get, form, waitMs};
}
constexpr RequestSpec flashSet(FlashSub sub, int waitMs) {
    return {PacketType::Flash, raw(sub), OpType::Set, RequestForm::Immediate, waitMs};
}
constexpr RequestSpec flashGet(FlashSub sub, int waitMs = kReplyWaitMs) {
    return {PacketType::Flash, raw(sub), OpType::Get, RequestForm::Immediate, waitMs};
}
constexpr RequestSpec ktvSpec(int item, OpType op, RequestForm form) {
    return {PacketType::Ktv, static_cast<std::uint8_t>(item), op, form, kReplyWaitMs};
}

inline constexpr int kShortReplyWaitMs = 500;   // source list and versions
inline constexpr int kPresetReplyWaitMs = 1000; // factory preset and setup mode
inline constexpr int kSceneReplyWaitMs = 20000; // scene save, read, delete, profile blocks
inline constexpr int kFactoryDefaultWaitMs = 30000;

// The model values that change how requests are encoded and replies decoded (SetModelParams).
struct ModelParams {
    int fwModelId = 0;          // low byte of the model record's firmware model id
    int outChannels = 12;       // output channels: width of link-group replies
    int inChannels = 8;         // input channels: width of routing masks
    bool floatTrim = false;     // trims carry hundredths
    bool threeDecimalQ = false; // EQ Q carries thousandths (else tenths out, hundredths back)
    bool noiseToMain = false;   // input-noise replies go to the main target instead of the noise one
};

// One channel of the second compressor form.
struct Compressor2Setting {
    float threshold = 0;  // dB
    int attack = 0;       // ms
    unsigned release = 0; // ms
};

// The filter byte of Filter_Ctrl: which side of a channel's crossover the request sets.
inline constexpr int kFilterHighPass = 1;
inline constexpr int kFilterLowPass = 2;

// A from/to pair of output channels of a link request.
struct ChannelPair {
    int from = 0;
    int to = 0;
};

// Builds a request payload. Multi-byte values say their byte order; a payload that would outgrow one
// report is marked failed rather than cut, and a failed payload is never sent.
class PayloadWriter {
public:
    // Integers beyond their field go out as the field's nearest end. Cut to their low bits they
    // would name another setting: -129 would become +127, a delay of -3 ms 253 ms.
    PayloadWriter& u8(std::int64_t v) {
        put(static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 0xFF)));
        return *this;
    }
    // A signed byte: two's complement of v within -128..127.
    PayloadWriter& i8(std::int64_t v) {
        put(static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, -0x80, 0x7F) & 0xFF));
        return *this;
    }
    PayloadWriter& u16be(std::int64_t v) {
        const auto w = static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 0xFFFF));
        put(static_cast<std::uint8_t>(w >> 8));
        put(static_cast<std::uint8_t>(w & 0xFF));
        return *this;
    }
    PayloadWriter& u32le(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            put(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
        }
        return *this;
    }
    PayloadWriter& bytes(std::span<const std::uint8_t> b) {
        for (std::uint8_t x : b) {
            put(x);
        }
        return *this;
    }

    // Marks the payload unusable: a request built from values that do not make sense is not sent.
    PayloadWriter& fail() {
        mOverflow = true;
        return *this;
    }
    // A NaN names no setting at all, not even a field's end: the payload goes nowhere.
    PayloadWriter& requireNumber(float x) {
        if (std::isnan(x)) {
            mOverflow = true;
        }
        return *this;
    }

    bool ok() const { return !mOverflow; }
    std::span<const std::uint8_t> view() const { return std::span(mBytes).first(mSize); }

private:
    void put(std::uint8_t b) {
        if (mSize == mBytes.size()) {
            mOverflow = true;
            return;
        }
        mBytes[mSize++] = b;
    }

    std::array<std::uint8_t, kMaxRequestPayload> mBytes{};
    std::size_t mSize = 0;
    bool mOverflow = false;
};

} // namespace nevrix::device
