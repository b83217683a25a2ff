#include "cli/DeviceSession.h"
#include "controller/Connection.h"
#include "model/ProfileFile.h"

#include <chrono>
#include <memory>

namespace nevrix::cli {

// Reads the whole live state with the connection's own read and writes it as a scene profile.
int runSync(CliContext& ctx, Args args) {
    std::string output;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "-o" || args[i] == "--output") && i + 1 < args.size()) {
            output = args[++i];
        } else {
            std::fprintf(ctx.err, "usage: nevrix-cli sync [-o FILE]\n");
            return 2;
        }
    }
    if (!output.empty() && profileFileKind(output) != ProfileFileKind::Scene) {
        // A name that promises a whole configuration would hold a scene profile that every reader
        // of whole configurations refuses.
        std::fprintf(ctx.err,
                     "nevrix-cli: sync writes a scene profile (.spf), but %s names a whole configuration "
                     "(.wpf); nothing read or written\n",
                     output.c_str());
        return 2;
    }
    MirrorSession session(ctx);
    if (!session.open(ctx)) {
        return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const SyncResult r = SyncCurrentScene(*session.link, nullptr, {});
    const device::RequestEnd lastEnd = device::DspDevice::LastRequestEnd();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    session.link->CloseHIDDevice(true);

    std::FILE* report = output.empty() ? ctx.err : ctx.out;
    std::fprintf(report, "exchanges: %d (answered %d), replies: %d, time: %lld ms\n", r.read.exchanges,
                 r.read.answered, session.sink.replies(), static_cast<long long>(ms.count()));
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
    if (output.empty()) {
        std::fputs(profileFileText(session.state->current).c_str(), ctx.out);
        return 0;
    }
    const ProfileFileResult written = writeProfileFile(session.state->current, output);
    if (!written.ok()) {
        std::fprintf(ctx.err, "nevrix-cli: cannot write %s: %s\n", output.c_str(), written.detail.c_str());
        return 1;
    }
    std::fprintf(ctx.out, "wrote %s\n", output.c_str());
    return 0;
}

} // namespace nevrix::cli
