#include "cli/DeviceSession.h"
#include "controller/Connection.h"

#include <memory>

namespace nevrix::cli {

// The handshake and the main values of the live state, one per line.
int runStatus(CliContext& ctx, Args args) {
    if (!args.empty()) {
        std::fprintf(ctx.err, "usage: nevrix-cli status\n");
        return 2;
    }
    MirrorSession session(ctx);
    if (!session.open(ctx)) {
        return 1;
    }
    const int connect = mcuConnectDSP(*session.link, nullptr);
    bool ok = connect == kConnectOk;
    if (ok) {
        for (ReadOp op : {ReadOp::GetSource, ReadOp::GetMainVolume, ReadOp::GetMute, ReadOp::GetAmpMute,
                          ReadOp::GetNoiseGate}) {
            ok = sendReadStep(*session.link, ReadStep{op}) && ok;
        }
    }
    session.link->CloseHIDDevice(true);

    std::fprintf(ctx.out, "device: %s\n", session.link->DevicePath().c_str());
    if (connect == kConnectNoReply) {
        std::fprintf(ctx.err, "nevrix-cli: the device did not answer the handshake\n");
        return 1;
    }
    const Profile& p = session.state->current;
    std::fprintf(ctx.out, "mode: %s\nmodel id: %d (%s)\nfirmware: %d.%d (program carries %d.%d)\n",
                 session.link->normal_mode() == 1 ? "normal" : "abnormal", session.link->ModelId(),
                 connect == kConnectUnknownModel ? "unknown" : currentModel().mModelName, p.fwMainVer,
                 p.fwSlaveVer, currentModel().mINNER_FW_MAIN_VER, currentModel().mINNER_FW_SLAVE_VER);
    if (connect != kConnectOk) {
        return 1;
    }
    std::fprintf(ctx.out, "source: %d\nmain volume: %d\nmute: %s\namplifier: %s\nnoise gate: %s\n", p.source,
                 p.mainVolume, p.mainVolumeMute ? "on" : "off", p.ampOn ? "on" : "off",
                 p.noiseGateOn ? "on" : "off");
    if (!ok) {
        std::fprintf(ctx.err, "nevrix-cli: some values were not answered\n");
        return 1;
    }
    return 0;
}

} // namespace nevrix::cli
