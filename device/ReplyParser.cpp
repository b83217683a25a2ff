#include "device/ReplyParser.h"

#include "app/DebugLog.h"

namespace nevrix::device {

namespace {
// Body bytes start at this position within a packet: marks, length and type come first.
constexpr unsigned kBodyStart = 4;
// A packet still open at this position has overrun the body buffer and is abandoned.
constexpr unsigned kAbandonPosition = kBodyStart + kMaxBodySize;
static_assert(kAbandonPosition == 64);
} // namespace

void ReplyParser::reset() {
    mWrite = 0;
    mRead = 0;
    mPos = 0;
    mLength = 0;
    mType = 0;
    mBody.fill(0);
}

void ReplyParser::step(std::uint8_t b, const PacketHandler& handler) {
    switch (mPos) {
    case 0:
        if (b == kStartMark1) {
            mPos = 1;
        }
        return;
    case 1:
        // Anything, 0xAA included, may sit between the marks; only 0x55 starts the packet.
        if (b == kStartMark2) {
            mPos = 2;
        }
        return;
    case 2:
        // A length below 3 cannot hold type, sub-command and operation type; waiting for its
        // checksum would swallow the packets behind it, so it is refused here.
        if (b < kMinPacketLength) {
            if (mLogging) {
                DebugLog("packet_process: bad packet_length(0x%02x)\n", b);
            }
            mPos = 0;
            return;
        }
        mLength = b;
        // A fresh packet never sees the body of the previous one.
        mBody.fill(0);
        mPos = 3;
        return;
    case 3:
        mType = b;
        mPos = 4;
        return;
    default:
        break;
    }
    const unsigned checksumPosition = mLength + 3u;
    if (mLogging) {
        DebugLog("packet_process: temp_index(0x%02x), packet_length(0x%02x), packet_byte(0x%02x)\n", mPos,
                 checksumPosition, b);
    }
    if (mPos == checksumPosition) {
        const auto body = std::span<const std::uint8_t>(mBody).first(mLength - 1u);
        const int sum = mLogging ? packet_checksum(mLength, mType, body) : checksumOf(mLength, mType, body);
        if (static_cast<std::uint8_t>(sum) == b) {
            handler(mLength, mType, body);
        }
        mPos = 0;
    } else if (mPos >= kAbandonPosition) {
        mPos = 0;
    } else {
        mBody[mPos - kBodyStart] = b;
        ++mPos;
    }
}

} // namespace nevrix::device
