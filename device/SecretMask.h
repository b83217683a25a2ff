#pragma once

// Which wire bytes must never reach a dump. The password request (MCU 0x0D) carries the device
// password in the clear, and the device echoes it back; a hex dump of either (the diagnostic log,
// the CLI's raw output) would hand the password to whoever reads the log or the terminal.
//
// The mask hides the whole payload of every password packet it finds: the password, its length
// and the remark. A reply may be split over two input reports, so the mask carries the part of a
// packet that runs past one stretch of bytes into the next.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nevrix::device {

// True for the packets whose payload is secret.
bool IsSecretPacket(std::uint8_t type, std::uint8_t sub);

class SecretMask {
public:
    // Sets hidden[i] for every byte of `bytes` that belongs to a secret payload (hidden has the
    // size of bytes; other entries are cleared). Returns whether anything is hidden.
    bool scan(std::span<const std::uint8_t> bytes, std::span<bool> hidden);
    // Forgets a packet that was cut off: the next stretch starts afresh.
    void reset() {
        mCarry = 0;
        mTail.clear();
    }

private:
    std::size_t mCarry = 0;          // secret bytes still to come from the previous stretch
    std::vector<std::uint8_t> mTail; // last bytes of the previous stretch, too few for a header
};

// The bytes as "xx xx ..." with every hidden byte shown as "**".
void AppendMaskedHex(std::string& out, std::span<const std::uint8_t> bytes, std::span<const bool> hidden);

} // namespace nevrix::device
