/*
 * Lists every attached device with the product's USB vendor and product ids and tries to open each
 * one, reporting whether this user has access. Output is a text block per device, or with --json a
 * single object holding one entry per device. The result is 1 when no device is attached or when
 * any device refused access, and the permission help then follows on the error stream.
 */
#include "cli/DeviceSession.h"

#include "cli/Json.h"
#include "device/Packet.h"

namespace nevrix::cli {

namespace {
// Keeps printable ASCII (0x20 to 0x7E) and replaces every other wide character with '?', so a name
// with "é" prints "?" in its place.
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
    // With --json an empty "devices" array still goes to standard output while the message goes to
    // standard error, so the JSON output stays parseable.
    if (devices.empty()) {
        if (ctx.json) {
            std::fprintf(ctx.out, "%s\n", JsonObject().add("devices", std::string("[]")).text().c_str());
        }
        std::fprintf(ctx.json ? ctx.err : ctx.out, "no device with USB id 0483:5750 is attached\n");
        return 1;
    }
    bool denied = false;
    std::vector<std::string> listed;
    for (const auto& d : devices) {
        JsonObject entry;
        entry.add("path", std::string_view(d.path))
            .add("manufacturer", std::string_view(narrow(d.manufacturer)))
            .add("product", std::string_view(narrow(d.product)))
            .add("serial", std::string_view(narrow(d.serial)));
        if (!ctx.json) {
            std::fprintf(ctx.out, "%s\n  manufacturer: %s\n  product: %s\n  serial: %s\n", d.path.c_str(),
                         narrow(d.manufacturer).c_str(), narrow(d.product).c_str(), narrow(d.serial).c_str());
        }
        // Listing works without access rights; opening tells whether this user may use the device.
        const auto opened = session.backend->openPath(d.path);
        std::string access;
        if (opened.connection) {
            // The connection is only a probe of access and is closed at once.
            opened.connection->close();
            access = "ok";
        } else if (opened.error == device::HidOpenError::Permission) {
            access = "permission denied";
            denied = true;
        } else {
            access = "cannot open (" + opened.errorText + ")";
        }
        entry.add("access", std::string_view(access));
        listed.push_back(entry.text());
        if (!ctx.json) {
            std::fprintf(ctx.out, "  access: %s\n", access.c_str());
        }
    }
    if (ctx.json) {
        std::fprintf(ctx.out, "%s\n", JsonObject().add("devices", jsonArray(listed)).text().c_str());
    }
    // The help is printed once, after all devices are listed, and the result is 1 even though the
    // listing itself succeeded.
    if (denied) {
        printPermissionHelp(ctx.err, devices.front().path);
        return 1;
    }
    return 0;
}

} // namespace nevrix::cli
