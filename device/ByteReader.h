#pragma once

// Bounded reading of a reply payload. Every read says its width and byte order, and a read past the
// end fails instead of touching memory beyond what the device sent: a short or malformed reply can
// only ever make a decoder give up.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nevrix::device {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : mBytes(bytes) {}

    std::size_t remaining() const { return mBytes.size() - mPos; }
    bool ok() const { return !mFailed; }

    std::optional<std::uint8_t> u8() {
        if (!need(1)) {
            return std::nullopt;
        }
        return mBytes[mPos++];
    }
    std::optional<std::int8_t> i8() {
        auto v = u8();
        return v ? std::optional<std::int8_t>(static_cast<std::int8_t>(*v)) : std::nullopt;
    }
    std::optional<std::uint16_t> u16be() {
        if (!need(2)) {
            return std::nullopt;
        }
        const auto v = static_cast<std::uint16_t>((mBytes[mPos] << 8) | mBytes[mPos + 1]);
        mPos += 2;
        return v;
    }
    std::optional<std::uint32_t> u32be() {
        if (!need(4)) {
            return std::nullopt;
        }
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            v = (v << 8) | mBytes[mPos + i];
        }
        mPos += 4;
        return v;
    }
    std::optional<std::uint32_t> u32le() {
        if (!need(4)) {
            return std::nullopt;
        }
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) {
            v = (v << 8) | mBytes[mPos + static_cast<std::size_t>(i)];
        }
        mPos += 4;
        return v;
    }
    // The next n bytes, or an empty span (and a failed reader) when fewer are left.
    std::span<const std::uint8_t> bytes(std::size_t n) {
        if (!need(n)) {
            return {};
        }
        auto s = mBytes.subspan(mPos, n);
        mPos += n;
        return s;
    }

private:
    bool need(std::size_t n) {
        if (mFailed || remaining() < n) {
            mFailed = true;
            return false;
        }
        return true;
    }

    std::span<const std::uint8_t> mBytes;
    std::size_t mPos = 0;
    bool mFailed = false;
};

} // namespace nevrix::device
