/*
 * Sends one hand-made request packet to the device and prints it, along with each packet received
 * while waiting, in hex with names for the type, sub-command and operation. Every argument is
 * parsed into bytes before the device is opened, so bad input never reaches it. The packet
 * observer is set before the request and removed after the device is closed. Exit code 0 means the
 * request was answered, 1 means no device or no reply, and 2 means bad usage.
 */
#include "cli/DeviceSession.h"

#include "device/Packet.h"
#include "device/SecretMask.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace nevrix::cli {

namespace {

// Password packets are shown with their payload as "**": the terminal and whatever records it
// never see the password.
std::string hex(std::span<const std::uint8_t> bytes) {
    // The mask is at most one output report long, and SecretMask marks within it which bytes are
    // secret before they are appended as hex.
    std::array<bool, device::kOutputReportSize> hidden{};
    const auto mask = std::span(hidden).first(std::min(bytes.size(), hidden.size()));
    device::SecretMask().scan(bytes, mask);
    std::string s;
    device::AppendMaskedHex(s, bytes, mask);
    return s;
}

// Falls back to the number in 0x form with at least two hex digits, so 10 gives "0x0a"; snprintf
// cuts anything longer than seven characters to fit buf.
std::string nameOr(const char* name, unsigned value) {
    if (name != nullptr) {
        return name;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", value);
    return buf;
}

// Unlike hex, this marks the whole payload hidden whenever IsSecretPacket holds for the type and
// sub-command, instead of scanning for secret bytes. An empty payload shows as "(none)".
void printNames(std::FILE* out, unsigned type, unsigned sub, unsigned op,
                std::span<const std::uint8_t> payload) {
    std::string shown = "(none)";
    if (!payload.empty()) {
        shown.clear();
        std::array<bool, device::kOutputReportSize> hidden{};
        hidden.fill(device::IsSecretPacket(static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(sub)));
        device::AppendMaskedHex(shown, payload,
                                std::span<const bool>(hidden).first(std::min(payload.size(), hidden.size())));
    }
    std::fprintf(out, "  %s %s %s, payload: %s\n", nameOr(device::PacketTypeName(type), type).c_str(),
                 nameOr(device::SubCommandName(type, sub), sub).c_str(),
                 nameOr(device::OpTypeName(op), op).c_str(), shown.c_str());
}

int usage(CliContext& ctx) {
    std::fprintf(ctx.err, "usage: nevrix-cli raw [--wait MS] TYPE SUB OP [PAYLOAD...]\n"
                          "  bytes are decimal or 0x-hexadecimal, at most 57 payload bytes\n");
    return 2;
}

} // namespace

int runRaw(CliContext& ctx, Args args) {
    // --wait MS is taken only as the first argument, in whole milliseconds from 0 to 600000;
    // strtol's end pointer rejects empty text and trailing characters such as "5s".
    int waitMs = device::DspDevice::kDefaultReplyWaitMs;
    if (args.size() >= 2 && args[0] == "--wait") {
        char* end = nullptr;
        const long v = std::strtol(args[1].c_str(), &end, 10);
        if (end == args[1].c_str() || *end != '\0' || v < 0 || v > 600000) {
            return usage(ctx);
        }
        waitMs = static_cast<int>(v);
        args = args.subspan(2);
    }
    // Three header bytes plus at most kMaxRequestPayload payload bytes; the unsigned subtraction
    // is only evaluated once size is known to be at least 3.
    if (args.size() < 3 || args.size() - 3 > device::kMaxRequestPayload) {
        return usage(ctx);
    }
    // bytes[0..2] become type, sub and op, and the rest is the payload, so "raw 1 0x10 2 7" gives
    // type 1, sub 0x10, op 2 and payload {7}.
    std::vector<std::uint8_t> bytes(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!parseByte(args[i], bytes[i])) {
            std::fprintf(ctx.err, "nevrix-cli: '%s' is not a byte\n", args[i].c_str());
            return usage(ctx);
        }
    }
    const std::uint8_t type = bytes[0];
    const std::uint8_t sub = bytes[1];
    const std::uint8_t op = bytes[2];
    const std::span<const std::uint8_t> payload(bytes.data() + 3, bytes.size() - 3);

    DeviceSession session(ctx);
    if (!session.open(ctx)) {
        return 1;
    }
    device::OutputReport report;
    // This report is only printed; Request below is given the separate fields and payload, not the
    // report.
    device::FramePacket(type, sub, op, payload, report);
    std::fprintf(ctx.out, "sent: %s\n", hex(report).c_str());
    printNames(ctx.out, type, sub, op, payload);
    // Flushed so the sent lines appear before any received line, even when out is buffered.
    std::fflush(ctx.out);

    session.link->SetPacketObserver([&ctx](std::uint8_t t, std::span<const std::uint8_t> body) {
        // Rebuilds a whole packet around the received body for printing. The body holds the
        // sub-command, the op and then the payload, so the size is the header size minus two, plus
        // the body, plus the checksum.
        std::vector<std::uint8_t> packet(device::kHeaderSize - 2 + body.size() + device::kChecksumSize);
        device::EncodePacket(t, body[0], body[1], body.subspan(2), packet);
        std::fprintf(ctx.out, "received: %s\n", hex(packet).c_str());
        printNames(ctx.out, t, body[0], body[1], body.subspan(2));
        std::fflush(ctx.out);
    });
    const bool answered = session.link->Request(static_cast<device::PacketType>(type), sub,
                                                static_cast<device::OpType>(op), payload, true, waitMs);
    // Read right after the request and before closing, so it describes how this request ended.
    const device::RequestEnd end = device::DspDevice::LastRequestEnd();
    session.link->CloseHIDDevice(false);
    // The observer captures ctx by reference, so it is cleared before runRaw returns.
    session.link->SetPacketObserver(nullptr);
    if (!answered) {
        if (end == device::RequestEnd::NoReply) {
            std::fprintf(ctx.out, "no reply of type %u and sub-command 0x%02x within %d ms\n", type, sub,
                         waitMs);
        } else {
            // The wait did not run its course: saying it did would send the user after a slow device.
            std::fprintf(ctx.out, "no reply of type %u and sub-command 0x%02x: %s\n", type, sub,
                         device::describeRequestEnd(end));
        }
        return 1;
    }
    return 0;
}

} // namespace nevrix::cli
