#include "cli/DeviceSession.h"
#include "controller/Connection.h"
#include "controller/ProfileTransfer.h"
#include "model/ProfileFile.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace nevrix::cli {

namespace {

long long msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
        .count();
}

} // namespace

// Sends a scene profile to the live setting, or a whole configuration to the ten scenes and the live
// setting, reads the device back and says whether it holds what was sent.
int runLoad(CliContext& ctx, Args args) {
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        std::fprintf(ctx.err, "usage: nevrix-cli load FILE\n");
        return 2;
    }
    const std::string& path = args[0];
    const bool whole = profileFileKind(path) == ProfileFileKind::WholeConfig;
    // Read with the current model record; again when the device turns out to be of another model.
    std::unique_ptr<DeviceMirror> file;
    const auto readFile = [&] {
        file = std::make_unique<DeviceMirror>();
        if (whole) {
            SceneNames names{};
            const ProfileFileResult r = readWholeConfigFile(path, file->current, file->scenes, names);
            setSceneNames(*file, names);
            return r;
        }
        return readProfileFile(path, file->current);
    };
    ProfileFileResult read = readFile();
    // A file of another model may be for the device's model: that is known after the handshake.
    if (!read.ok() && read.error != ProfileFileError::OtherModel) {
        std::fprintf(ctx.err, "nevrix-cli: %s: %s: %s; nothing sent\n", path.c_str(),
                     profileFileErrorName(read.error), read.detail.c_str());
        return 1;
    }

    MirrorSession session(ctx);
    if (!session.open(ctx)) {
        std::fprintf(ctx.err, "nevrix-cli: not connected; nothing sent\n");
        return 1;
    }
    device::DspDevice& link = *session.link;
    const auto t0 = std::chrono::steady_clock::now();
    bool switched = false;
    const int connect = connectFollowingModel(link, session.state.get(), &switched);
    if ((switched || !read.ok()) && connect == kConnectOk) {
        if (read = readFile(); !read.ok()) {
            std::fprintf(ctx.err, "nevrix-cli: %s: %s: %s; nothing sent\n", path.c_str(),
                         profileFileErrorName(read.error), read.detail.c_str());
            return 1;
        }
    }
    if (connect == kConnectNoReply) {
        std::fprintf(ctx.err, "nevrix-cli: %s; nothing sent\n",
                     handshakeFailure(device::DspDevice::LastRequestEnd()).c_str());
        return 1;
    }
    if (connect != kConnectOk) {
        std::fprintf(ctx.err,
                     "nevrix-cli: the device reports model %d, which this program does not know; "
                     "nothing sent\n",
                     link.ModelId());
        return 1;
    }
    const TransferOutcome sent =
        whole ? SetReadWholeProfileToMCU(link, *file, {}) : SetReadCurProfileToMCU(link, file->current, {});
    const long long sendMs = msSince(t0);
    if (whole && sent.stopReason.empty()) {
        // The device stores its scenes after acknowledging them; reading them before that fails.
        link.clock().sleepFor(sceneStoreWaitMs(link));
    }
    // The read-back starts from nothing, so that nothing the transfer's echoes left can pass for
    // a value the device reported.
    *session.state = *std::make_unique<DeviceMirror>();
    const ReadOutcome back =
        sent.stopReason.empty() ? ReadWholeConfiguration(link, {}, whole) : ReadOutcome{};
    session.link->CloseHIDDevice(true);
    const TransferCheck check = whole ? checkWholeTransfer(*file, *session.state)
                                      : checkTransfer(file->current, session.state->current, true);

    std::fprintf(ctx.out,
                 "exchanges: %d (transfer %d, acknowledged %d; read-back %d, answered %d), time: %lld ms "
                 "(transfer %lld ms)\n",
                 sent.commands + back.exchanges, sent.commands, sent.acknowledged, back.exchanges,
                 back.answered, msSince(t0), sendMs);
    const bool verified = sent.complete() && back.completed && check.confirmed();
    if (verified) {
        std::fprintf(ctx.out, "verified: %d values\n", check.compared);
    }
    std::fputs(describeTransfer(sent, back, check).c_str(), verified ? ctx.out : ctx.err);
    return verified ? 0 : 1;
}

} // namespace nevrix::cli
