/*
 * Reads the device's live state and prints it or saves it as a profile file. It parses the
 * arguments and checks that the output name's kind matches what will be written, before any device
 * is opened. It then connects and reads either the current scene or, with --all, the whole
 * configuration, and closes the link. Exchange counts are reported even when the run fails. Only a
 * complete read is printed or written. Exit codes: 2 for usage or name errors, 1 for device or
 * write failures, 0 on success.
 */
#include "cli/DeviceSession.h"
#include "controller/Connection.h"
#include "controller/ProfileTransfer.h"
#include "model/ProfileFile.h"

#include <chrono>
#include <memory>

namespace nevrix::cli {

// Reads the whole live state with the connection's own read and writes it as a scene profile; with
// --all, the ten stored scenes first, written as a whole configuration.
int runSync(CliContext& ctx, Args args) {
    std::string output;
    bool all = false;
    // Each argument must be -o/--output followed by a value, or --all. Anything else, including a
    // trailing -o with no name, prints the usage and returns 2.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "-o" || args[i] == "--output") && i + 1 < args.size()) {
            output = args[++i];
        } else if (args[i] == "--all") {
            all = true;
        } else {
            std::fprintf(ctx.err, "usage: nevrix-cli sync [--all] [-o FILE]\n");
            return 2;
        }
    }
    const ProfileFileKind wanted = all ? ProfileFileKind::WholeConfig : ProfileFileKind::Scene;
    // profileFileKind judges the name alone. For example, `sync --all -o x.spf` wants WholeConfig
    // but gets Scene, so it returns 2 without touching the device. With no name, the text goes to
    // standard output and this check is skipped.
    if (!output.empty() && profileFileKind(output) != wanted) {
        // A name that promises the other kind would hold a file that every reader of that kind refuses.
        std::fprintf(
            ctx.err,
            all ? "nevrix-cli: sync --all writes a whole configuration (.wpf), but %s names a scene "
                  "profile; nothing read or written\n"
                : "nevrix-cli: sync writes a scene profile (.spf), but %s names a whole configuration "
                  "(.wpf); nothing read or written\n",
            output.c_str());
        return 2;
    }
    MirrorSession session(ctx);
    // If the session cannot be opened, the command ends with 1 before any connection attempt.
    if (!session.open(ctx)) {
        return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    SyncResult r;
    // When the connect result is not kConnectOk, r.read keeps its default values; those are what
    // the report line below prints.
    r.connect = connectFollowingModel(*session.link, session.state.get());
    if (r.connect == kConnectOk) {
        if (all) {
            r.read = ReadWholeConfiguration(*session.link, {}, true);
        } else {
            // This assignment replaces the whole of r, including connect, with the scene sync's
            // own result.
            r = SyncCurrentScene(*session.link, nullptr, {});
        }
    }
    // Captured before the link is closed, so it describes the exchange's last request for the
    // handshake message below.
    const device::RequestEnd lastEnd = device::DspDevice::LastRequestEnd();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    session.link->CloseHIDDevice(true);

    // With no file, standard output carries the profile text itself, so the counts go to the error
    // stream to keep that text alone; with a file, they go to standard output.
    std::FILE* report = output.empty() ? ctx.err : ctx.out;
    std::fprintf(report, "exchanges: %d (answered %d), replies: %d, time: %lld ms\n", r.read.exchanges,
                 r.read.answered, session.sink.replies(), static_cast<long long>(ms.count()));
    // The failure checks come after the report, so the counts are printed whatever the outcome.
    if (r.connect == kConnectNoReply) {
        std::fprintf(ctx.err, "nevrix-cli: %s\n", handshakeFailure(lastEnd).c_str());
        return 1;
    }
    if (r.connect == kConnectUnknownModel) {
        std::fprintf(ctx.err, "nevrix-cli: the device reports model %d, which this program does not know\n",
                     session.link->ModelId());
        return 1;
    }
    if (!r.read.completed) {
        // A file with a default where the device holds another value would be taken for the device's
        // state: nothing is written.
        std::fprintf(ctx.err, "nevrix-cli: the read is incomplete, %d of %d requests unanswered: %s; %s\n",
                     static_cast<int>(r.read.missing.size()), r.read.exchanges,
                     describeIncomplete(r.read, 5).c_str(),
                     output.empty() ? "nothing printed" : ("nothing written to " + output).c_str());
        return 1;
    }
    const DeviceMirror& state = *session.state;
    // With no file named, the same text the file writers would produce is printed instead, and
    // nothing is written.
    if (output.empty()) {
        std::fputs(all ? wholeConfigFileText(state.current, state.scenes, sceneNamesOf(state)).c_str()
                       : profileFileText(state.current).c_str(),
                   ctx.out);
        return 0;
    }
    const ProfileFileResult written =
        all ? writeWholeConfigFile(output, state.current, state.scenes, sceneNamesOf(state))
            : writeProfileFile(state.current, output);
    // written.detail carries the writer's own reason, and the command ends with 1.
    if (!written.ok()) {
        std::fprintf(ctx.err, "nevrix-cli: cannot write %s: %s\n", output.c_str(), written.detail.c_str());
        return 1;
    }
    std::fprintf(ctx.out, "wrote %s\n", output.c_str());
    return 0;
}

} // namespace nevrix::cli
