/*
 * Builds the device link that the command-line commands use, with one clock shared by the link and
 * any virtual device, so simulated delays and link timing run on the same time. The backend is an
 * injected simulated device, a virtual device built from the --sim options, or hidapi. open must
 * succeed before requests are made, and it explains on ctx.err why it failed. The remaining
 * functions help the commands: they redo the handshake after a model switch, turn a handshake's
 * end into words, print the permission help, and read a byte argument.
 */
#include "cli/DeviceSession.h"

#include "app/ModelCfg.h"
#include "controller/Connection.h"

#include "device/HidapiBackend.h"

#include <cerrno>
#include <cstdlib>

namespace nevrix::cli {

// Uses ctx.clock when one is given, otherwise a SteadyClock. The backend is chosen in this order:
// ctx.simDevice, then --simulate, then hidapi.
DeviceSession::DeviceSession(const CliContext& ctx)
    : clock(ctx.clock ? ctx.clock : std::make_shared<device::SteadyClock>()) {
    if (ctx.simDevice) {
        backend = ctx.simDevice;
    } else if (ctx.simulate) {
        backend = makeVirtualDevice(ctx, clock);
    } else {
        backend = std::make_shared<device::HidapiBackend>();
    }
    link = std::make_unique<device::DspDevice>(backend, clock);
}

// Does nothing unless --sim-firmware was set. The casts keep only the low 8 bits, so 257 becomes
// 1.
void applySimFirmware(const CliContext& ctx, sim::VirtualDevice& device) {
    if (ctx.simFirmware.set()) {
        device.withState([&](sim::DeviceState& s) {
            s.handshake.masterVersion = static_cast<std::uint8_t>(ctx.simFirmware.main);
            s.handshake.slaveVersion = static_cast<std::uint8_t>(ctx.simFirmware.slave);
        });
    }
}

std::shared_ptr<sim::VirtualDevice> makeVirtualDevice(const CliContext& ctx,
                                                      std::shared_ptr<device::Clock> clock) {
    // A negative simDelayMs means the virtual device's default delay.
    auto device = std::make_shared<sim::VirtualDevice>(
        std::move(clock), ctx.simDelayMs >= 0 ? ctx.simDelayMs : sim::VirtualDevice::kDefaultDelayMs);
    if (ctx.simModelId >= 0) {
        device->withState(
            [&](sim::DeviceState& s) { s.becomeModel(static_cast<std::uint8_t>(ctx.simModelId)); });
    }
    // The firmware versions are applied last, after becomeModel, so the given versions take the
    // place of any that the model change set.
    device->scheduleFaults(ctx.simFaults);
    applySimFirmware(ctx, *device);
    return device;
}

// Connects once. On kConnectModelSwitch it clears gReloadPending, because there is no window to
// rebuild, resets the mirror and connects again. Only one retry is made: the second result is
// returned as it is, even if it is another switch.
int connectFollowingModel(device::DspDevice& link, DeviceMirror* mirror, bool* switched) {
    int connect = mcuConnectDSP(link, nullptr);
    if (switched != nullptr) {
        *switched = connect == kConnectModelSwitch;
    }
    if (connect == kConnectModelSwitch) {
        gReloadPending = false;
        if (mirror != nullptr) {
            *mirror = *std::make_unique<DeviceMirror>();
        }
        connect = mcuConnectDSP(link, nullptr);
    }
    return connect;
}

std::string handshakeFailure(device::RequestEnd end) {
    switch (end) {
    case device::RequestEnd::DeviceGone:
    case device::RequestEnd::NotOpen:
        return "the device was disconnected during the handshake";
    case device::RequestEnd::WriteFailed:
        return "the handshake could not be written to the device";
    case device::RequestEnd::LinkBusy:
        return "the link stayed busy, the handshake was not sent";
    case device::RequestEnd::NotSent:
        return "the handshake was not sent";
    case device::RequestEnd::Refused:
        return "the device refused the handshake";
    case device::RequestEnd::Ok:
    case device::RequestEnd::NoReply:
        break;
    }
    // Ok, NoReply and any value not listed in the switch all get this text.
    return "the device did not answer the handshake";
}

void printPermissionHelp(std::FILE* to, const std::string& path) {
    std::fprintf(
        to,
        "nevrix-cli: %s is a Nevrix device, but this user may not open it (permission denied).\n"
        "Install the udev rule that gives the logged-in user access, then unplug and replug the device:\n"
        "    sudo cp packaging/60-nevrix.rules /etc/udev/rules.d/\n"
        "    sudo udevadm control --reload-rules && sudo udevadm trigger\n"
        "Without a login at the seat (a remote session), the rule's group gives the access:\n"
        "    sudo usermod -aG plugdev $USER   (then log in again)\n",
        path.c_str());
}

bool DeviceSession::open(CliContext& ctx) {
    link->OpenHIDDevice(ctx.devicePath);
    if (link->IsOpen()) {
        return true;
    }
    // Permission gets the udev help. NoDevice is worded by whether --device named a path. Every
    // other error shows the link's path, or "the device" when that path is empty, with the error
    // text.
    switch (link->LastOpenError()) {
    case device::HidOpenError::Permission:
        printPermissionHelp(ctx.err, link->DevicePath());
        break;
    case device::HidOpenError::NoDevice:
        if (ctx.devicePath.empty()) {
            std::fprintf(ctx.err, "nevrix-cli: no device with USB id 0483:5750 is attached\n");
        } else {
            std::fprintf(ctx.err, "nevrix-cli: no device at %s\n", ctx.devicePath.c_str());
        }
        break;
    default:
        std::fprintf(ctx.err, "nevrix-cli: cannot open %s: %s\n",
                     link->DevicePath().empty() ? "the device" : link->DevicePath().c_str(),
                     link->LastOpenErrorText().c_str());
        break;
    }
    return false;
}

bool parseByte(const std::string& text, std::uint8_t& out) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    // Base 0 reads "0x1F" as 31 and "255" as 255. A leading 0 selects octal, so "010" gives 8.
    // errno is cleared beforehand, so an ERANGE set by this call can be seen.
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // "256" fails the 0xFF test. The leading '-' test refuses "-0", which strtoul would accept as
    // 0.
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > 0xFF || text[0] == '-') {
        return false;
    }
    out = static_cast<std::uint8_t>(v);
    return true;
}

} // namespace nevrix::cli
