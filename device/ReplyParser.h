#pragma once

// The device side of a report is a byte stream: packets may be split over reports or share one.
// Every byte read goes into a ring, and the parser walks the ring one byte at a time, keeping its
// position between reads so that a split packet is completed by the next report.

#include "device/Packet.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace nevrix::device {

class ReplyParser {
public:
    static constexpr std::size_t kRingSize = 1024;

    // Receives each packet whose checksum holds: its length byte, its type and its body (sub-command,
    // operation type, payload), cut to the L - 1 bytes the packet really has.
    using PacketHandler =
        std::function<void(std::uint8_t length, std::uint8_t type, std::span<const std::uint8_t> body)>;

    void AppendReplyByte(std::uint8_t byte) {
        mRing[mWrite] = byte;
        mWrite = (mWrite + 1) % kRingSize;
    }

    // Parses every unparsed byte of the ring while keepGoing() holds (the device is still open);
    // bytes left when it stops stay in the ring.
    template <typename KeepGoing>
    void ParseReplies(const PacketHandler& handler, KeepGoing keepGoing) {
        while (mRead != mWrite && keepGoing()) {
            const std::uint8_t b = mRing[mRead];
            mRead = (mRead + 1) % kRingSize;
            step(b, handler);
        }
    }
    void ParseReplies(const PacketHandler& handler) {
        ParseReplies(handler, [] { return true; });
    }

    // Back to an empty ring waiting for a start mark: done on open and on close, so that half a
    // packet from one session can never combine with bytes of the next.
    void reset();

    // The virtual device parses with this same code but keeps its steps out of the link's log.
    void setLogging(bool on) { mLogging = on; }

    // Index of the next byte within the current packet; 0 while waiting for the first start mark.
    unsigned position() const { return mPos; }
    std::size_t unparsed() const { return (mWrite + kRingSize - mRead) % kRingSize; }

private:
    void step(std::uint8_t b, const PacketHandler& handler);

    std::array<std::uint8_t, kRingSize> mRing{};
    std::size_t mWrite = 0;
    std::size_t mRead = 0;
    unsigned mPos = 0;
    bool mLogging = true;
    std::uint8_t mLength = 0;
    std::uint8_t mType = 0;
    std::array<std::uint8_t, kMaxBodySize> mBody{};
};

} // namespace nevrix::device
