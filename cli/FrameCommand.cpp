// nevrix-cli frame: the output report a request operation builds, printed instead of sent.

#include "app/Capacities.h"
#include "app/ModelCfg.h"
#include "cli/CliCommand.h"
#include "cli/OpArgs.h"
#include "cli/Operations.h"
#include "device/SecretMask.h"
#include "sim/VirtualDevice.h"

#include <array>
#include <cmath>
#include <optional>

namespace nevrix::cli {

// Options are read until the first word that is not one of them; that word names the operation and
// the rest are its arguments. The operation runs against a link that is never opened. A capture
// hook takes the report it would send, and the report is printed as hex instead. Returns 2 for
// usage or argument errors, 1 when no report was built, 0 after printing.
int commandFrame(CliContext& ctx, Args args) {
    // The current model record decides the Q, trim and mask encodings; these options override it.
    std::optional<bool> tenthsQ;
    std::optional<bool> wholeTrim;
    std::optional<int> inputs;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        if (args[i] == "--tenths-q") {
            tenthsQ = true;
        } else if (args[i] == "--whole-trim") {
            wholeTrim = true;
        } else if (args[i] == "--inputs") {
            double n = 0;
            // The value must follow the option and be whole and within 1..kInputSlots: "2.5" fails
            // the trunc test, "0" fails n < 1, and a missing value fails the size test.
            if (i + 1 == args.size() || !parseNumber(args[i + 1], n) || n != std::trunc(n) || n < 1 ||
                n > kInputSlots) {
                std::fprintf(ctx.err,
                             "nevrix-cli: --inputs takes a whole number of input channels from 1 to %d\n",
                             kInputSlots);
                return 2;
            }
            inputs = static_cast<int>(n);
            // Skips the value so it is not taken as the operation name.
            ++i;
        } else {
            // Options must come before the operation; anything after it, even "--tenths-q", goes
            // to the operation.
            break;
        }
    }
    // Reached when args is empty or holds only options.
    if (i == args.size()) {
        std::fprintf(ctx.err,
                     "usage: nevrix-cli frame [--tenths-q] [--whole-trim] [--inputs N] OPERATION ARGS...\n");
        printOperationUsage(ctx.err, nullptr);
        return 2;
    }
    const Operation* op = findOperation(args[i]);
    if (op == nullptr) {
        std::fprintf(ctx.err, "nevrix-cli: unknown operation '%s'\n", args[i].c_str());
        printOperationUsage(ctx.err, nullptr);
        return 2;
    }

    // A link that is never opened: the capture takes the request before anything is written.
    auto clock = std::make_shared<device::SteadyClock>();
    device::DspDevice link(std::make_shared<sim::VirtualDevice>(clock, 0), clock);
    applyModelParams(link);
    device::ModelParams p = link.GetModelParams();
    if (tenthsQ) {
        p.threeDecimalQ = false;
    }
    if (wholeTrim) {
        p.floatTrim = false;
    }
    // Arguments are checked against the model as these options change it.
    ModelCfg model = currentModel();
    if (inputs) {
        p.inChannels = *inputs;
        // Zeroing the cross-source mix channels makes the model's input total exactly N, matching
        // p.inChannels; the console adds the two when it sets the link's input count.
        model.mMAX_INPUT_CHANNEL_NUMBER = *inputs;
        model.mSPLIT_CROSS_SOURCE_MIX_CH = 0;
    }
    // The edits to p reach the link only through this call.
    link.SetModelParams(p.fwModelId, p.outChannels, p.inChannels, p.floatTrim, p.threeDecimalQ,
                        p.noiseToMain);

    std::optional<device::OutputReport> report;
    // If several requests are captured, the last one that frames successfully is kept; one that
    // fails to frame leaves the earlier report in place.
    link.SetRequestCapture([&](const device::RequestSpec& request, std::span<const std::uint8_t> payload) {
        device::OutputReport r;
        if (device::FramePacket(raw(request.type), request.subcmd, raw(request.op), payload, r)) {
            report = r;
        }
    });
    std::vector<std::string> opArgs(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    if (!resolveSecretArguments(*op, opArgs, ctx.in, ctx.err)) {
        return 2;
    }
    const CallResult result = callOperation(*op, link, opArgs, true, ctx.err, model);
    // Unhooked right after the call, so nothing the link does later can replace the report.
    link.SetRequestCapture(nullptr);
    if (!result.called) {
        return 2;
    }
    if (!report) {
        std::fprintf(ctx.err, "nevrix-cli: %s builds no request from these values\n", op->name);
        return 1;
    }
    // Trailing zero padding is not printed: a report starting 0A 01 followed only by zeros prints
    // "0A 01", and an all-zero report prints an empty line.
    std::size_t end = report->size();
    while (end > 0 && (*report)[end - 1] == 0) {
        --end;
    }
    // A password packet shows "**" for its payload, as every dump does.
    std::array<bool, device::kOutputReportSize> hidden{};
    // Bytes the mask marks are printed as "**" in place of their hex.
    device::SecretMask().scan(*report, hidden);
    for (std::size_t k = 0; k < end; ++k) {
        if (hidden[k]) {
            std::fprintf(ctx.out, k == 0 ? "**" : " **");
        } else {
            std::fprintf(ctx.out, k == 0 ? "%02X" : " %02X", (*report)[k]);
        }
    }
    std::fprintf(ctx.out, "\n");
    return 0;
}

} // namespace nevrix::cli

namespace nevrix::cli {

int runFrame(CliContext& ctx, Args args) {
    // The shell calls commandFrame directly, so frame also works there without an open device.
    return commandFrame(ctx, args);
}

} // namespace nevrix::cli
