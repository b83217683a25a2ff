#include "device/SecretMask.h"

#include "device/Packet.h"

#include <algorithm>
#include <vector>

namespace nevrix::device {

bool IsSecretPacket(std::uint8_t type, std::uint8_t sub) {
    return type == static_cast<std::uint8_t>(PacketType::Mcu) &&
           sub == static_cast<std::uint8_t>(McuSub::Password);
}

bool SecretMask::scan(std::span<const std::uint8_t> bytes, std::span<bool> hidden) {
    std::fill(hidden.begin(), hidden.end(), false);
    // The unexamined end of the previous stretch goes first: a header cut between two reports is
    // recognised here, and its payload hidden in this stretch.
    std::vector<std::uint8_t> joined(mTail.begin(), mTail.end());
    const std::size_t offset = joined.size();
    joined.insert(joined.end(), bytes.begin(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), hidden.size())));
    const std::size_t size = joined.size();
    bool any = false;
    const auto hide = [&](std::size_t at) {
        if (at >= offset) {
            hidden[at - offset] = true;
            any = true;
        }
    };
    std::size_t i = 0;
    for (; i < size && mCarry > 0; ++i, --mCarry) {
        hide(i);
    }
    // Header: marks, length (payload + 3), type, sub-command, operation type; then the payload.
    while (i + kHeaderSize <= size) {
        if (joined[i] != kStartMark1 || joined[i + 1] != kStartMark2 ||
            !IsSecretPacket(joined[i + 3], joined[i + 4])) {
            ++i;
            continue;
        }
        // A length below 3 is refused by the parser; hiding the rest of the stretch cannot be wrong.
        const std::size_t length = joined[i + 2];
        std::size_t payload = length >= 3 ? length - 3 : size;
        i += kHeaderSize;
        for (; i < size && payload > 0; ++i, --payload) {
            hide(i);
        }
        mCarry = length >= 3 ? payload : 0;
    }
    mTail.assign(joined.begin() + static_cast<std::ptrdiff_t>(std::min(i, size)), joined.end());
    return any;
}

void AppendMaskedHex(std::string& out, std::span<const std::uint8_t> bytes, std::span<const bool> hidden) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            out.push_back(' ');
        }
        if (i < hidden.size() && hidden[i]) {
            out += "**";
        } else {
            out.push_back(kDigits[bytes[i] >> 4]);
            out.push_back(kDigits[bytes[i] & 0x0f]);
        }
    }
}

} // namespace nevrix::device
