#include "cli/DeviceSession.h"

#include "device/Packet.h"

namespace nevrix::cli {

namespace {
std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return out;
}
} // namespace

int runDevices(CliContext& ctx, Args args) {
    if (!args.empty()) {
        std::fprintf(ctx.err, "usage: nevrix-cli devices\n");
        return 2;
    }
    DeviceSession session(ctx);
    auto devices = session.backend->enumerate(device::kVendorId, device::kProductId);
    if (devices.empty()) {
        std::fprintf(ctx.out, "no device with USB id 0483:5750 is attached\n");
        return 1;
    }
    bool denied = false;
    for (const auto& d : devices) {
        std::fprintf(ctx.out, "%s\n  manufacturer: %s\n  product: %s\n  serial: %s\n", d.path.c_str(),
                     narrow(d.manufacturer).c_str(), narrow(d.product).c_str(), narrow(d.serial).c_str());
        // Listing works without access rights; opening tells whether this user may use the device.
        const auto opened = session.backend->openPath(d.path);
        if (opened.connection) {
            opened.connection->close();
            std::fprintf(ctx.out, "  access: ok\n");
        } else if (opened.error == device::HidOpenError::Permission) {
            std::fprintf(ctx.out, "  access: permission denied\n");
            denied = true;
        } else {
            std::fprintf(ctx.out, "  access: cannot open (%s)\n", opened.errorText.c_str());
        }
    }
    if (denied) {
        printPermissionHelp(ctx.err, devices.front().path);
        return 1;
    }
    return 0;
}

} // namespace nevrix::cli
