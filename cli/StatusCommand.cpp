/*
 * Connects to the device, runs the handshake and reads five live values, then prints the device
 * path, mode, model, firmware and those values, as text or as one JSON object. The device is
 * closed right after the reads, so everything printed comes from the session's mirror state. The
 * values are read only after a successful handshake. Exit code 1 marks a failed handshake, an
 * unknown model or any value left without a reply.
 */
#include "cli/DeviceSession.h"
#include "cli/Json.h"
#include "controller/Connection.h"

#include <iterator>
#include <memory>
#include <string>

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
    const int connect = connectFollowingModel(*session.link, session.state.get());
    // Saved before the reads, so the handshake failure message describes the handshake itself.
    const device::RequestEnd handshakeEnd = device::DspDevice::LastRequestEnd();
    constexpr ReadOp kOps[] = {ReadOp::GetSource, ReadOp::GetMainVolume, ReadOp::GetMute, ReadOp::GetAmpMute,
                               ReadOp::GetNoiseGate};
    // answered[k] belongs to kOps[k], and both output branches index it by position, so kOps must
    // keep the order source, volume, mute, amplifier, noise gate.
    bool answered[std::size(kOps)] = {};
    bool ok = connect == kConnectOk;
    if (ok) {
        for (std::size_t k = 0; k < std::size(kOps); ++k) {
            answered[k] = sendReadStep(*session.link, ReadStep{kOps[k]});
            // Every read runs even after one fails; ok only records whether all of them were
            // answered.
            ok = answered[k] && ok;
        }
    }
    session.link->CloseHIDDevice(true);

    if (!ctx.json) {
        std::fprintf(ctx.out, "device: %s\n", session.link->DevicePath().c_str());
    }
    // With no reply there is nothing more to print; in text mode the device line has already gone
    // out.
    if (connect == kConnectNoReply) {
        std::fprintf(ctx.err, "nevrix-cli: %s\n", handshakeFailure(handshakeEnd).c_str());
        return 1;
    }
    const Profile& p = session.state->current;
    const char* mode = session.link->normal_mode() == 1 ? "normal" : "abnormal";
    // An unknown model is shown as "unknown" instead of the current model record's name, while the
    // id from the link is still printed.
    const char* modelName = connect == kConnectUnknownModel ? "unknown" : currentModel().mModelName;
    const std::string firmware = std::to_string(p.fwMainVer) + "." + std::to_string(p.fwSlaveVer);
    const std::string carried = std::to_string(currentModel().mINNER_FW_MAIN_VER) + "." +
                                std::to_string(currentModel().mINNER_FW_SLAVE_VER);
    JsonObject json;
    json.add("device", std::string_view(session.link->DevicePath()))
        .add("mode", mode)
        .add("model_id", session.link->ModelId())
        .add("model_name", modelName)
        .add("firmware", std::string_view(firmware))
        .add("program_firmware", std::string_view(carried));
    if (!ctx.json) {
        std::fprintf(ctx.out, "mode: %s\nmodel id: %d (%s)\nfirmware: %s (program carries %s)\n", mode,
                     session.link->ModelId(), modelName, firmware.c_str(), carried.c_str());
    }
    // For an unknown model, the identity lines are printed but no values, and the exit code is 1.
    if (connect != kConnectOk) {
        if (ctx.json) {
            std::fprintf(ctx.out, "%s\n", json.text().c_str());
        }
        return 1;
    }
    if (ctx.json) {
        // A value without its reply is null: the default in its place is not the device's.
        const auto value = [&](std::size_t k, std::string v) {
            return answered[k] ? v : std::string("null");
        };
        json.add("source", value(0, jsonNumber(static_cast<long long>(p.source))))
            .add("main_volume", value(1, jsonNumber(static_cast<long long>(p.mainVolume))))
            .add("mute", value(2, p.mainVolumeMute ? "true" : "false"))
            .add("amplifier", value(3, p.ampOn ? "true" : "false"))
            .add("noise_gate", value(4, p.noiseGateOn ? "true" : "false"));
        std::fprintf(ctx.out, "%s\n", json.text().c_str());
    } else {
        // A value without its reply is not printed: the default in its place is not the device's.
        const auto shown = [&](std::size_t k, const std::string& text) {
            return answered[k] ? text : std::string("(no reply)");
        };
        std::fprintf(
            ctx.out, "source: %s\nmain volume: %s\nmute: %s\namplifier: %s\nnoise gate: %s\n",
            shown(0, std::to_string(p.source)).c_str(), shown(1, std::to_string(p.mainVolume)).c_str(),
            shown(2, p.mainVolumeMute ? "on" : "off").c_str(), shown(3, p.ampOn ? "on" : "off").c_str(),
            shown(4, p.noiseGateOn ? "on" : "off").c_str());
    }
    // Partial answers still print every line; the exit code and the note on err mark the gaps.
    if (!ok) {
        std::fprintf(ctx.err, "nevrix-cli: some values were not answered\n");
        return 1;
    }
    return 0;
}

} // namespace nevrix::cli
