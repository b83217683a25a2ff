#pragma once

// How request operations go out. Each operation is one RequestSpec (packet type, sub-command,
// operation type, form, reply wait) plus a payload built with PayloadWriter; DspDevice::Send does
// the rest, so an operation is one line over its RequestSpec and its payload shape.

#include "device/Packet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace nevrix::device {

enum class RequestForm : std::uint8_t {
    Immediate, // always written and answered on the calling thread
    Either,    // immediate or queued, by the caller's `immediately`
    WriteOnly, // written, no reply read
};

struct RequestSpec {
    PacketType type;
    std::uint8_t subcmd;
    OpType op;
    RequestForm form;
    int waitMs; // reply wait of the immediate form
};

inline constexpr int kReplyWaitMs = 10000;

inline constexpr RequestSpec kHandConnect{PacketType::Mcu, raw(McuSub::Handshake), OpType::Set,
                                          RequestForm::Immediate, kReplyWaitMs};
inline constexpr RequestSpec kPcConnect{PacketType::Mcu, raw(McuSub::PcConnect), OpType::Set,
                                        RequestForm::WriteOnly, 0};
inline constexpr RequestSpec kPing{PacketType::Mcu, raw(McuSub::Ping), OpType::Set, RequestForm::WriteOnly,
                                   0};

// Builds a request payload. Multi-byte values say their byte order; a payload that would outgrow one
// report is marked failed rather than cut, and a failed payload is never sent.
class PayloadWriter {
public:
    PayloadWriter& u8(unsigned v) {
        put(static_cast<std::uint8_t>(v));
        return *this;
    }
    // The two's-complement low byte of v.
    PayloadWriter& i8(int v) {
        put(static_cast<std::uint8_t>(v & 0xFF));
        return *this;
    }
    PayloadWriter& u16be(unsigned v) {
        put(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        put(static_cast<std::uint8_t>(v & 0xFF));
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
