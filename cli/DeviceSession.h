#pragma once

// The device link as the command-line tool uses it: hidapi, or the virtual device with --simulate.

#include "cli/CliCommand.h"
#include "controller/StateSink.h"
#include "device/DspDevice.h"
#include "sim/VirtualDevice.h"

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

// A session whose replies are applied to a mirror of the device's state, as the connection's own
// read applies them. The link stops reporting to the mirror before either goes away.
struct MirrorSession : DeviceSession {
    explicit MirrorSession(const CliContext& ctx) : DeviceSession(ctx), sink(*state) {
        link->SetNotifyWindow(&sink);
    }
    ~MirrorSession() { link->SetNotifyWindow(nullptr); }
    MirrorSession(const MirrorSession&) = delete;
    MirrorSession& operator=(const MirrorSession&) = delete;

    std::unique_ptr<DeviceMirror> state = std::make_unique<DeviceMirror>();
    StateSink sink;
};

// The handshake of the connection (mcuConnectDSP). A device of another known model makes that
// model's record the current one, as the window's rebuild would; there is no window here, so the
// handshake is made again under the new record and `mirror`, when given, is made afresh for it.
// Returns mcuConnectDSP's result; `switched` tells whether the record changed.
int connectFollowingModel(device::DspDevice& link, DeviceMirror* mirror, bool* switched = nullptr);

// The virtual device of --simulate with the delay and faults of ctx, on clock.
std::shared_ptr<sim::VirtualDevice> makeVirtualDevice(const CliContext& ctx,
                                                      std::shared_ptr<device::Clock> clock);

// Why a handshake that ended with `end` got no answer, in words for the user.
std::string handshakeFailure(device::RequestEnd end);

// Printed where a device is present but the user lacks access to it.
void printPermissionHelp(std::FILE* to, const std::string& path);

// One byte from a decimal or 0x-prefixed hexadecimal number; false when it is neither or too big.
bool parseByte(const std::string& text, std::uint8_t& out);

} // namespace nevrix::cli
