#pragma once

// The device link as the command-line tool uses it: hidapi, or the virtual device with --simulate.

#include "cli/CliCommand.h"
#include "device/DspDevice.h"

#include <memory>

namespace nevrix::cli {

struct DeviceSession {
    explicit DeviceSession(const CliContext& ctx);

    // Opens --device PATH or the first device; on failure says why on ctx.err (a device that this
    // user may not open is reported as such, with the fix) and returns false.
    bool open(CliContext& ctx);

    std::shared_ptr<device::Clock> clock;
    std::shared_ptr<device::HidBackend> backend;
    std::unique_ptr<device::DspDevice> link;
};

// Printed where a device is present but the user lacks access to it.
void printPermissionHelp(std::FILE* to, const std::string& path);

// One byte from a decimal or 0x-prefixed hexadecimal number; false when it is neither or too big.
bool parseByte(const std::string& text, std::uint8_t& out);

} // namespace nevrix::cli
