// nevrix-cli mix: the routing and mix levels of one input source, read from the device and printed
// as a table (inputs as rows, outputs as columns), and one crossing changed through the same mixer
// logic the window uses.

#include "app/ModelCfg.h"
#include "cli/DeviceSession.h"
#include "cli/Json.h"
#include "controller/Connection.h"
#include "controller/InputRouting.h"
#include "controller/MixerLogic.h"
#include "controller/ReadPlan.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace nevrix::cli {

namespace {

constexpr const char* kUsage = "usage: nevrix-cli mix show [--source S] | mix set SOURCE INPUT OUTPUT LEVEL\n"
                               "  S, SOURCE: 0..9 or opt, coax, bt, aux, low, hi, dmp, udp, scp, a2b\n"
                               "  INPUT, OUTPUT: channel numbers from 1; LEVEL: 0..100 (percent)\n";

// A whole decimal number within [low, high].
std::optional<int> numberIn(const std::string& text, int low, int high) {
    // Texts longer than 9 characters are refused before stoi, so any digits accepted fit in an
    // int. stoi throws on text that does not start with a number.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    std::size_t used = 0;
    int v = 0;
    try {
        v = std::stoi(text, &used, 10);
    } catch (...) {
        return std::nullopt;
    }
    // Rejects text with anything after the number, so "12a" stops at used 2 of 3. It also enforces
    // the range: "-1" parses but is below low.
    if (used != text.size() || v < low || v > high) {
        return std::nullopt;
    }
    return v;
}

// A number takes precedence over a name. A name is matched against each source key with its
// 7-character "source_" prefix skipped.
std::optional<int> sourceArg(const std::string& text) {
    if (const auto n = numberIn(text, 0, kSourceCount - 1)) {
        return n;
    }
    for (int s = 0; s < kSourceCount; ++s) {
        // "source_hi" is named "hi".
        if (text == sourceKey(s) + std::strlen("source_")) {
            return s;
        }
    }
    return std::nullopt;
}

// Reads what the mixer of source shows: its routing masks, mix levels and input phases, with the
// connection's own read steps. Prints what went wrong and returns false.
bool readSource(CliContext& ctx, MirrorSession& session, int source) {
    // Walks the model's whole current-scene read plan but sends only the mix-channel, mix-trim and
    // phase steps for this source. Replies land in the session's profile, and the first step that
    // gets no reply stops the read.
    for (const ReadStep& step : currentSceneReadPlan(currentModel())) {
        const bool wanted = step.op == ReadOp::GetMixCh || step.op == ReadOp::GetInputMixTrim ||
                            step.op == ReadOp::GetInputPhase;
        if (wanted && step.source == source && !sendReadStep(*session.link, step)) {
            std::fprintf(ctx.err, "nevrix-cli: no reply to %s\n", describe(step).c_str());
            return false;
        }
    }
    return true;
}

// Uses the same filters as the table: hidden outputs and inactive inputs are left out. Inputs are
// named by rowBit, so the row with bit 2 is "IN3".
void printJson(CliContext& ctx, const MixerLogic& mixer) {
    std::vector<std::string> outputs;
    for (int out = 0; out < mixer.columns(); ++out) {
        if (mixer.columnShown(out)) {
            outputs.push_back(jsonString("CH" + std::to_string(out + 1)));
        }
    }
    std::vector<std::string> rows;
    for (int row = 0; row < mixer.rows(); ++row) {
        if (!mixer.rowActive(row)) {
            continue;
        }
        std::vector<std::string> levels;
        for (int out = 0; out < mixer.columns(); ++out) {
            if (mixer.columnShown(out)) {
                levels.push_back(jsonNumber(static_cast<long long>(mixer.effectiveLevel(row, out))));
            }
        }
        rows.push_back(JsonObject()
                           .add("input", std::string_view("IN" + std::to_string(mixer.rowBit(row) + 1)))
                           .add("levels", jsonArray(levels))
                           .text());
    }
    std::fprintf(ctx.out, "%s\n",
                 JsonObject()
                     .add("source", mixer.source())
                     .add("source_name", sourceKey(mixer.source()) + 7)
                     .add("inputs", mixer.inputs())
                     .add("outputs", jsonArray(outputs))
                     .add("rows", jsonArray(rows))
                     .text()
                     .c_str());
}

void printTable(CliContext& ctx, const MixerLogic& mixer) {
    // In JSON mode the object replaces the table entirely.
    if (ctx.json) {
        return printJson(ctx, mixer);
    }
    std::fprintf(ctx.out, "source: %d (%s), %d inputs\n", mixer.source(), sourceKey(mixer.source()) + 7,
                 mixer.inputs());
    std::fprintf(ctx.out, "%-6s", "");
    for (int out = 0; out < mixer.columns(); ++out) {
        if (mixer.columnShown(out)) {
            std::fprintf(ctx.out, " %5s", ("CH" + std::to_string(out + 1)).c_str());
        }
    }
    std::fprintf(ctx.out, "\n");
    for (int row = 0; row < mixer.rows(); ++row) {
        if (!mixer.rowActive(row)) {
            continue;
        }
        std::fprintf(ctx.out, "%-6s", ("IN" + std::to_string(mixer.rowBit(row) + 1)).c_str());
        for (int out = 0; out < mixer.columns(); ++out) {
            if (mixer.columnShown(out)) {
                // A crossing that is off shows as "-", one at level 0 would not be routed at all.
                const int level = mixer.effectiveLevel(row, out);
                std::fprintf(ctx.out, " %5s", level > 0 ? std::to_string(level).c_str() : "-");
            }
        }
        std::fprintf(ctx.out, "\n");
    }
}

// A view with nothing to update, since there is no window.
struct NoView : MixerView {};

} // namespace

// Parses the arguments, connects and reads one source's mixer. For show it prints the table; for
// set it changes one crossing, reads the source back and checks the level. Returns 2 for argument
// errors, 1 for device failures or a mismatch, 0 otherwise.
int runMix(CliContext& ctx, Args args) {
    const bool show = !args.empty() && args[0] == "show";
    const bool set = !args.empty() && args[0] == "set";
    std::optional<int> source;
    std::optional<int> input;
    std::optional<int> output;
    std::optional<int> level;
    // show takes either no further words or exactly "--source S"; set takes exactly four further
    // words.
    if (show && args.size() == 3 && args[1] == "--source") {
        source = sourceArg(args[2]);
    } else if (set && args.size() == 5) {
        source = sourceArg(args[1]);
        input = numberIn(args[2], 1, kInputSlots);
        output = numberIn(args[3], 1, kChannelSlots);
        level = numberIn(args[4], 0, 100);
    } else if (!(show && args.size() == 1)) {
        std::fprintf(ctx.err, "%s", kUsage);
        return 2;
    }
    // More than one argument means a source was given, so a missing value means it did not parse
    // or was out of range.
    if ((args.size() > 1 && !source) || (set && (!input || !output || !level))) {
        std::fprintf(ctx.err, "nevrix-cli: mix: an argument is out of range\n%s", kUsage);
        return 2;
    }

    MirrorSession session(ctx);
    if (!session.open(ctx)) {
        return 1;
    }
    const int connect = mcuConnectDSP(*session.link, nullptr);
    if (connect == kConnectNoReply) {
        std::fprintf(ctx.err, "nevrix-cli: %s\n",
                     handshakeFailure(device::DspDevice::LastRequestEnd()).c_str());
        return 1;
    }
    if (connect != kConnectOk) {
        std::fprintf(ctx.err, "nevrix-cli: the device's model is not known to this program\n");
        return 1;
    }
    applyModelParams(*session.link);
    const auto& cfg = currentModel();
    // With no source given, the source is the one the device currently reports.
    if (!source) {
        if (!sendReadStep(*session.link, ReadStep{ReadOp::GetSource})) {
            std::fprintf(ctx.err, "nevrix-cli: no reply to Get_Source\n");
            return 1;
        }
        source = session.state->current.source;
    }
    if (!readSource(ctx, session, *source)) {
        return 1;
    }
    NoView view;
    // The mixer reads the session's current profile, so tables printed after a re-read show what
    // the device reported.
    MixerLogic mixer(session.state->current, *session.link, *source, view, {});
    if (mixer.inputs() <= 0) {
        std::fprintf(ctx.err, "nevrix-cli: source %d has no inputs on %s\n", *source, cfg.mModelName);
        return 1;
    }
    if (show) {
        printTable(ctx, mixer);
        return 0;
    }
    const int row = *input - 1;
    const int out = *output - 1;
    // An input must be active for this source and below its input count, and the output must be
    // shown; for example, IN5 on a source with 4 inputs is refused with code 2.
    if (!mixer.rowActive(row) || !mixer.columnShown(out) || row >= mixer.inputs()) {
        std::fprintf(ctx.err, "nevrix-cli: source %d has inputs 1..%d and outputs 1..%d\n", *source,
                     mixer.inputs(), cfg.mOUT_CHANNEL_NUMBER);
        return 2;
    }
    // The mixer queues its commands, as in the window.
    session.link->EnableCmdCtrl();
    {
        // The device's echoes of earlier commands land in the same profile on the reading thread.
        const auto held = session.sink.hold();
        // The hold keeps the reading thread's echoes from writing the profile while SetLevel
        // changes it.
        mixer.SetLevel(row, out, *level, MixerLogic::Origin::Edit);
    }
    // Any queued command still unsent after the 10000 limit ends the command with code 1.
    if (!session.link->WaitQueueIdle(10000)) {
        std::fprintf(ctx.err, "nevrix-cli: the device did not take the change in time\n");
        return 1;
    }
    // What the device reports now, not what was sent, is the result.
    {
        const auto held = session.sink.hold();
        // The profile is emptied under the hold, so a value the read-back does not report stays at
        // its default rather than at what was sent.
        session.state->current = *std::make_unique<Profile>();
    }
    if (!readSource(ctx, session, *source)) {
        return 1;
    }
    printTable(ctx, mixer);
    // The table is printed first, then a mismatch fails the command: setting 50 while the device
    // reports 48 exits 1.
    if (mixer.effectiveLevel(row, out) != *level) {
        std::fprintf(ctx.err, "nevrix-cli: the device reports %d for IN%d -> CH%d, not %d\n",
                     mixer.effectiveLevel(row, out), *input, *output, *level);
        return 1;
    }
    return 0;
}

} // namespace nevrix::cli
