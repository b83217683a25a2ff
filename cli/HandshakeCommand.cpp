/*
 * Runs the handshake on its own and reports the device path and then either abnormal mode or the
 * model id and firmware version, as text or as one JSON object. A HandshakeSink is installed as
 * the notify window before the session opens, and the reading thread fills it while Hand_Connect
 * runs. runHandshake reads it only after the device is closed and the sink detached. Exit codes
 * are 2 for extra arguments and 1 for a failed open, an unanswered or undecodable handshake, or
 * abnormal mode.
 */
#include "cli/DeviceSession.h"
#include "cli/Json.h"

#include <mutex>
#include <optional>

namespace nevrix::cli {

namespace {

// Collects what the handshake posts to the main target.
class HandshakeSink final : public device::ReplySink {
public:
    // Only two messages are kept: the abnormal-mode notice and a version record from a handshake
    // reply. A later version record replaces an earlier one.
    void post(device::DeviceReply reply) override {
        std::lock_guard lock(mLock);
        if (reply.message == device::ReplyMessage::ReadMcuUnnormal) {
            mAbnormal = true;
        } else if (reply.message == device::ReplyMessage::ReadMcuValue &&
                   reply.wParam == device::raw(device::McuSub::Handshake)) {
            if (const auto* v = std::get_if<device::McuVersionRecord>(&reply.payload)) {
                mVersion = *v;
            }
        }
    }
    bool abnormal() {
        std::lock_guard lock(mLock);
        return mAbnormal;
    }
    std::optional<device::McuVersionRecord> version() {
        std::lock_guard lock(mLock);
        return mVersion;
    }

private:
    // Protects both results: the reading thread writes them, the command reads them afterwards.
    std::mutex mLock;
    bool mAbnormal = false;
    std::optional<device::McuVersionRecord> mVersion;
};

} // namespace

int runHandshake(CliContext& ctx, Args args) {
    if (!args.empty()) {
        std::fprintf(ctx.err, "usage: nevrix-cli handshake\n");
        return 2;
    }
    DeviceSession session(ctx);
    HandshakeSink sink;
    session.link->SetNotifyWindow(&sink);
    if (!session.open(ctx)) {
        session.link->SetNotifyWindow(nullptr);
        return 1;
    }
    session.link->PC_Connect(1);
    const bool answered = session.link->Hand_Connect();
    // Taken right after the handshake and before the close, so a failure message describes the
    // handshake request.
    const device::RequestEnd end = device::DspDevice::LastRequestEnd();
    session.link->CloseHIDDevice(true);
    session.link->SetNotifyWindow(nullptr);
    JsonObject json;
    json.add("device", std::string_view(session.link->DevicePath()));
    // In text mode the device line is printed even when the handshake fails. In JSON mode the path
    // appears only in the object printed for the abnormal or normal outcome.
    if (!ctx.json) {
        std::fprintf(ctx.out, "device: %s\n", session.link->DevicePath().c_str());
    }
    if (!answered) {
        std::fprintf(ctx.err, "nevrix-cli: %s\n", handshakeFailure(end).c_str());
        return 1;
    }
    // Checked before the version: an answered handshake still exits 1 in abnormal mode.
    if (sink.abnormal()) {
        if (ctx.json) {
            std::fprintf(ctx.out, "%s\n", json.add("mode", "abnormal").text().c_str());
        } else {
            std::fprintf(ctx.out, "mode: abnormal (0xf0): the device is not running its normal firmware\n");
        }
        return 1;
    }
    const auto v = sink.version();
    if (!v) {
        std::fprintf(ctx.err, "nevrix-cli: the handshake reply could not be decoded\n");
        return 1;
    }
    // For example, master 2 and slave 13 give "2.13".
    const std::string firmware = std::to_string(v->masterVersion) + "." + std::to_string(v->slaveVersion);
    if (ctx.json) {
        json.add("mode", "normal")
            .add("model_id", static_cast<int>(v->modelId))
            .add("firmware", std::string_view(firmware));
        std::fprintf(ctx.out, "%s\n", json.text().c_str());
    } else {
        std::fprintf(ctx.out, "mode: normal\nmodel id: %d\nfirmware: %s\n", v->modelId, firmware.c_str());
    }
    return 0;
}

} // namespace nevrix::cli
