// nevrix-cli firmware: the technician's tool for the HID upgrade protocol. It speaks that protocol
// whatever upgrade path the model record names.

#include "app/ModelCfg.h"
#include "cli/DeviceSession.h"
#include "cli/Json.h"
#include "device/FirmwareUpgrade.h"

#include <unistd.h>

namespace nevrix::cli {

namespace {

int usage(CliContext& ctx) {
    std::fprintf(ctx.err, "usage: nevrix-cli firmware check FILE | firmware update FILE\n");
    return 2;
}

// The record of the model the device is: the one the virtual device is asked to be (--sim-model), or
// the one a device in its normal firmware reports; the current record when neither names a known one.
void followModel(int modelId) {
    if (const int index = findModel(modelId); index >= 0 && changeModel(index, nullptr)) {
        gReloadPending = false; // no window here to rebuild
    }
}

// The image as the current model record checks it (its firmware model id, its model check switch).
device::ImageCheck loadForRecord(const std::string& path, device::FirmwareImage& image) {
    const ModelCfg& cfg = currentModel();
    return device::loadImageFile(path, cfg.mCheckID, cfg.mFwModelID & 0xFF, image);
}

void printImage(std::FILE* to, const device::FirmwareImage& image) {
    std::fprintf(to, "kind: %s\nmodel id: %d\nimage part: %d\ndata size: %zu bytes\n",
                 device::imageKindName(image.kind), image.modelId, image.fwPart, image.data.size());
    std::fprintf(to, "checksum: 0x%08x %s\n", image.storedSum,
                 image.storedSum == image.computedSum ? "(holds)" : "(does not hold)");
}

int runCheck(CliContext& ctx, const std::string& path) {
    device::FirmwareImage image;
    const device::ImageCheck check = loadForRecord(path, image);
    if (check == device::ImageCheck::NotAnImage || check == device::ImageCheck::CannotOpen ||
        check == device::ImageCheck::TooLarge || check == device::ImageCheck::TooShort) {
        std::fprintf(ctx.err, "nevrix-cli: %s: %s\n", path.c_str(), device::describeImageCheck(check));
        return 2;
    }
    if (ctx.json) {
        char sum[16];
        std::snprintf(sum, sizeof sum, "0x%08x", image.storedSum);
        JsonObject json;
        json.add("kind", device::imageKindName(image.kind))
            .add("model_id", static_cast<int>(image.modelId))
            .add("image_part", static_cast<int>(image.fwPart))
            .add("data_size", jsonNumber(static_cast<long long>(image.data.size())))
            .add("checksum", std::string_view(sum))
            .add("checksum_holds", image.storedSum == image.computedSum);
        if (check == device::ImageCheck::Ok) {
            json.add("valid_for_model_id", currentModel().mFwModelID & 0xFF);
        }
        std::fprintf(ctx.out, "%s\n", json.text().c_str());
    } else {
        printImage(ctx.out, image);
    }
    if (check != device::ImageCheck::Ok) {
        std::fprintf(ctx.err, "nevrix-cli: %s: refused: %s\n", path.c_str(),
                     device::describeImageCheck(check));
        return 2;
    }
    if (!ctx.json) {
        std::fprintf(ctx.out, "valid for model id %d\n", currentModel().mFwModelID & 0xFF);
    }
    return 0;
}

// A bar of 40 cells redrawn in place; only for a terminal, so that a log of standard error stays
// readable.
void drawBar(std::FILE* to, int percent) {
    const int cells = percent * 40 / 100;
    std::fprintf(to, "\r[%.*s%*s] %3d%%", cells, "########################################", 40 - cells, "",
                 percent);
    std::fflush(to);
}

int runUpdate(CliContext& ctx, const std::string& path) {
    device::FirmwareImage image;
    const device::ImageCheck check = loadForRecord(path, image);
    // Whose model the image must be is known only after the handshake; every other fault is the
    // file's own and stops the update before a device is opened.
    if (check != device::ImageCheck::Ok && check != device::ImageCheck::OtherModel) {
        std::fprintf(ctx.err, "nevrix-cli: %s: refused: %s; nothing was sent\n", path.c_str(),
                     device::describeImageCheck(check));
        return 2;
    }
    DeviceSession session(ctx);
    if (!session.open(ctx)) {
        return 1;
    }
    device::DspDevice& link = *session.link;
    const ModelCfg& first = currentModel();
    link.SetModelParams(first.mFwModelID & 0xFF, first.mOUT_CHANNEL_NUMBER, first.mMAX_INPUT_CHANNEL_NUMBER,
                        false, false, false);
    link.PC_Connect(1);
    // The handshake tells whether the device runs its normal firmware (and must restart into its
    // upgrade mode) or waits in that mode already.
    if (!link.Hand_Connect()) {
        std::fprintf(ctx.err, "nevrix-cli: %s\n",
                     handshakeFailure(device::DspDevice::LastRequestEnd()).c_str());
        return 1;
    }
    std::fprintf(ctx.out, "device: %s (%s)\n", link.DevicePath().c_str(),
                 link.normal_mode() == 1 ? "normal firmware" : "in its upgrade mode");
    if (link.normal_mode() == 1) {
        // The image must suit the model the device reports, which may not be the first record's.
        followModel(link.ModelId());
    }
    if (const device::ImageCheck again = loadForRecord(path, image); again != device::ImageCheck::Ok) {
        std::fprintf(ctx.err, "nevrix-cli: %s: refused for model %d: %s; nothing was sent\n", path.c_str(),
                     currentModel().mFwModelID & 0xFF, device::describeImageCheck(again));
        link.CloseHIDDevice(true);
        return 2;
    }
    const ModelCfg& cfg = currentModel();
    std::fprintf(ctx.out, "image: %s, %zu bytes\n", device::imageKindName(image.kind), image.data.size());
    const device::Clock::Ms t0 = link.clock().now();
    device::FirmwareUpgrade upgrade(link);
    upgrade.setCheckModel(cfg.mCheckID);
    if (const int started = upgrade.UpgradeStart(std::move(image)); started != device::kUpgStarted) {
        std::fprintf(ctx.err, "nevrix-cli: the upgrade did not start: %s\n", upgrade.failure().c_str());
        return 1;
    }
    const bool bar = isatty(fileno(ctx.err)) == 1;
    int result = 0;
    int shown = -1;
    while ((result = upgrade.UpgradeStep()) <= 100) {
        if (bar && result != shown) {
            drawBar(ctx.err, result);
            shown = result;
        }
    }
    if (bar) {
        std::fprintf(ctx.err, "\n");
    }
    std::fprintf(ctx.out, "blocks sent: %d\nblock phase: %lld ms\ntime: %lld ms\n", upgrade.blocksSent(),
                 static_cast<long long>(upgrade.blockPhaseMs()),
                 static_cast<long long>(link.clock().now() - t0));
    if (result != device::kUpgDone) {
        std::fprintf(ctx.err, "nevrix-cli: the upgrade failed: %s\n", upgrade.failure().c_str());
        return 1;
    }
    std::fprintf(ctx.out, "upgrade: done\n");
    // The device restarts into what it was given; its handshake shows the outcome.
    if (device::reopenAfterRestart(link, {}) && link.Hand_Connect() && link.normal_mode() == 1) {
        std::fprintf(ctx.out, "after the restart: normal firmware\n");
    } else {
        std::fprintf(ctx.err, "nevrix-cli: the device did not answer as normal firmware after its restart\n");
    }
    link.CloseHIDDevice(true);
    return 0;
}

} // namespace

int runFirmware(CliContext& ctx, Args args) {
    if (args.size() != 2) {
        return usage(ctx);
    }
    if (ctx.simModelId >= 0) {
        followModel(ctx.simModelId);
    }
    if (args[0] == "check") {
        return runCheck(ctx, args[1]);
    }
    if (args[0] == "update") {
        return runUpdate(ctx, args[1]);
    }
    return usage(ctx);
}

} // namespace nevrix::cli
