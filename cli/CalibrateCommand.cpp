/*
 * Runs the calibrate command: it parses the channel and module options, connects, and reads the
 * live state to learn which channels may be measured. It then runs the device's automatic
 * calibration with one progress line per step. Notifications reach a CalibrationTap hooked on the
 * link, which feeds a CalibrationRecorder filling CalibrationData. Afterwards the distance, level
 * and nonzero EQ bands of each channel are printed as text or one JSON document, and an apply or
 * discard command is sent last. Usage errors and refused channels return 2; device and run
 * failures return 1.
 */
#include "cli/DeviceSession.h"
#include "cli/Json.h"
#include "controller/Calibration.h"
#include "controller/Connection.h"

#include <memory>
#include <sstream>

namespace nevrix::cli {

namespace {

constexpr const char* kUsage =
    "usage: nevrix-cli calibrate [--channels LIST] [--modules eq,delay,phase] [--apply|--discard]\n"
    "  LIST: channel numbers from 1 as the page shows them, comma-separated (default: every channel the\n"
    "  calibration may measure); without --apply the result is discarded\n";

// What each status says on the progress line (null: no line of its own).
const char* statusWords(int status) {
    // kCalResponse and kCalTestData share one line; any other status returns null, and the
    // progress callback then prints nothing for it.
    switch (status) {
    case kCalStart:
        return "starting";
    case kCalSpeakerCheck:
        return "checking the speakers";
    case kCalLevel:
        return "measuring the levels";
    case kCalLocation:
        return "locating the speakers";
    case kCalTrim:
        return "trimming the channel levels";
    case kCalEq:
        return "computing the correction EQ";
    case kCalResponse:
    case kCalTestData:
        return "testing the frequency response";
    default:
        return nullptr;
    }
}

// Reason text that completes "channel N ..." for a refused channel; Yes has no reason and gets an
// empty string.
const char* whyNot(CalChannel c) {
    switch (c) {
    case CalChannel::NotOffered:
        return "is not one the calibration measures on this model";
    case CalChannel::BridgedOdd:
        return "is the second half of a bridged pair";
    case CalChannel::NoRole:
        return "has no speaker role";
    case CalChannel::Subwoofer:
        return "drives a subwoofer, which this model does not measure";
    case CalChannel::Yes:
        break;
    }
    return "";
}

// Splits on commas and appends to out; an empty item, as in the middle of "eq,,delay", fails the
// whole list, and an empty text yields no item and fails too.
bool parseList(const std::string& text, std::vector<std::string>& out) {
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (item.empty()) {
            return false;
        }
        out.push_back(item);
    }
    return !out.empty();
}

} // namespace

// Runs the device's automatic calibration over the channels and modules asked for, with a progress
// line per step, prints what it measured per channel, and keeps or drops the result.
int runCalibrate(CliContext& ctx, Args args) {
    std::string channelsText;
    std::string modulesText = "eq,delay,phase";
    bool apply = false;
    bool discard = false;
    // --channels and --modules take the next argument only when one exists; a trailing --channels
    // with no value, or any other word, prints the usage text and exits 2.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--channels" && i + 1 < args.size()) {
            channelsText = args[++i];
        } else if (args[i] == "--modules" && i + 1 < args.size()) {
            modulesText = args[++i];
        } else if (args[i] == "--apply") {
            apply = true;
        } else if (args[i] == "--discard") {
            discard = true;
        } else {
            std::fputs(kUsage, ctx.err);
            return 2;
        }
    }
    if (apply && discard) {
        std::fprintf(ctx.err, "nevrix-cli: --apply and --discard exclude each other\n%s", kUsage);
        return 2;
    }
    // modules starts at 0 so that only the listed modules are set; the default text asks for all
    // three.
    CalRequest request;
    request.modules = 0;
    std::vector<std::string> items;
    if (!parseList(modulesText, items)) {
        std::fprintf(ctx.err, "nevrix-cli: --modules needs at least one of eq, delay, phase\n");
        return 2;
    }
    for (const auto& m : items) {
        // Maps each name to its module bit, with 0 marking an unknown name.
        const int bit = m == "eq"      ? kCalModuleEq
                        : m == "delay" ? kCalModuleDelay
                        : m == "phase" ? kCalModulePhase
                                       : 0;
        if (bit == 0) {
            std::fprintf(ctx.err, "nevrix-cli: unknown module '%s' (eq, delay, phase)\n", m.c_str());
            return 2;
        }
        request.modules |= bit;
    }
    std::vector<int> chosen;
    items.clear();
    // Numbers are given as the page shows them, from 1, and kept from 0: "1,3" becomes 0 and 2.
    // Each must be a whole decimal with nothing after it, within 1..kCalMaxChannels.
    if (!channelsText.empty()) {
        if (!parseList(channelsText, items)) {
            std::fprintf(ctx.err, "nevrix-cli: --channels needs channel numbers separated by commas\n");
            return 2;
        }
        for (const auto& c : items) {
            char* end = nullptr;
            const long n = std::strtol(c.c_str(), &end, 10);
            if (end == c.c_str() || *end != '\0' || n < 1 || n > kCalMaxChannels) {
                std::fprintf(ctx.err, "nevrix-cli: '%s' is no channel number (1..%d)\n", c.c_str(),
                             kCalMaxChannels);
                return 2;
            }
            chosen.push_back(static_cast<int>(n) - 1);
        }
    }

    MirrorSession session(ctx);
    if (!session.open(ctx)) {
        return 1;
    }
    device::DspDevice& link = *session.link;
    // kConnectNoReply means the handshake got no answer; any other negative result means a model
    // id this program has no record for.
    const int connect = connectFollowingModel(link, session.state.get());
    if (connect == kConnectNoReply) {
        std::fprintf(ctx.err, "nevrix-cli: %s\n",
                     handshakeFailure(device::DspDevice::LastRequestEnd()).c_str());
        return 1;
    }
    if (connect < 0) {
        std::fprintf(ctx.err, "nevrix-cli: the device reports model %d, which this program does not know\n",
                     link.ModelId());
        return 1;
    }
    const ModelCfg& cfg = currentModel();
    if (!cfg.mENABLE_AUTO_CALIBRATION) {
        std::fprintf(ctx.err, "nevrix-cli: model %s (id %d) has no automatic calibration; nothing sent\n",
                     cfg.mModelName, link.ModelId());
        return 1;
    }
    // The roles and bridges decide which channels may be measured: read the live state first.
    const ReadOutcome read = runReadPlan(
        currentSceneReadPlan(cfg), [&link](const ReadStep& step) { return sendReadStep(link, step); },
        [&link] { return link.DeviceGone() || !link.IsOpen(); }, {});
    if (!read.completed) {
        std::fprintf(ctx.err,
                     "nevrix-cli: the read of the live state is incomplete (%s); nothing calibrated\n",
                     describeIncomplete(read, 3).c_str());
        return 1;
    }
    const Profile& profile = session.state->current;
    // Without --channels, every channel that calChannelState allows is taken; with it, each listed
    // channel must be allowed.
    if (chosen.empty()) {
        for (int c = 0; c < kCalMaxChannels; ++c) {
            if (calChannelState(cfg, profile, c) == CalChannel::Yes) {
                chosen.push_back(c);
            }
        }
    }
    // One refused channel stops the command with exit 2 before the run starts. Channel index c
    // sets bit c, so channels 1 and 3 give mask 0x0005.
    for (int c : chosen) {
        const CalChannel state = calChannelState(cfg, profile, c);
        if (state != CalChannel::Yes) {
            std::fprintf(ctx.err, "nevrix-cli: channel %d %s; nothing calibrated\n", c + 1, whyNot(state));
            return 2;
        }
        request.channelMask |= 1 << c;
    }
    // Only reachable when no channel passed in the default case, since any channel listed
    // explicitly has already been checked.
    if (request.channelMask == 0) {
        std::fprintf(ctx.err, "nevrix-cli: no channel of this device can be calibrated\n");
        return 1;
    }

    // data is owned here; recorder writes into it, and tap passes the link's AutoCal notifications
    // to recorder, so all three must outlive the run.
    auto data = std::make_unique<CalibrationData>(cfg);
    CalibrationRecorder recorder(*data);
    CalibrationTap tap(&recorder);
    link.SetNotifyTarget(device::NotifyTarget::AutoCal, &tap);
    // Declared after tap, so it is destroyed first and clears the link's AutoCal target on every
    // return path before tap goes away.
    struct Unhook {
        device::DspDevice& link;
        ~Unhook() { link.SetNotifyTarget(device::NotifyTarget::AutoCal, nullptr); }
    } unhook{link};

    // The JSON form is one document at the end: the progress lines are for a person watching.
    std::FILE* progressTo = ctx.json ? nullptr : ctx.out;
    if (progressTo != nullptr) {
        std::fprintf(progressTo, "calibrating channels");
        for (int c : chosen) {
            std::fprintf(progressTo, " %d", c + 1);
        }
        std::fprintf(progressTo, " (mask 0x%04x, modules %s)\n", request.channelMask, modulesText.c_str());
        std::fflush(progressTo);
    }
    // lastStatus holds the previous status, so each step is printed once, on the first callback
    // after the status changes.
    int lastStatus = -1;
    // stop stays false because this command offers no way to cancel the run.
    const std::atomic<bool> stop{false};
    const CalOutcome outcome = runCalibration(link, tap, request, stop, [&](int progress) {
        const int s = tap.status();
        if (s != lastStatus && statusWords(s) != nullptr && progressTo != nullptr) {
            std::fprintf(progressTo, "[%3d%%] %s\n", progress, statusWords(s));
            std::fflush(progressTo);
        }
        lastStatus = s;
    });
    // A run that does not complete exits 1 without sending apply or discard.
    if (outcome.end != CalEnd::Completed) {
        std::fprintf(ctx.err, "nevrix-cli: %s\n", describeCalOutcome(outcome).c_str());
        return 1;
    }
    if (progressTo != nullptr) {
        std::fprintf(progressTo, "[100%%] done\n");
    }
    // The levels the run trimmed to.
    if (!link.IRC_Get_Trim(0, kCalMaxChannels - 1)) {
        // A failed trim read is only reported; the results and the apply or discard still follow.
        std::fprintf(ctx.err, "nevrix-cli: the calibrated levels did not arrive (%s)\n",
                     device::describeRequestEnd(device::DspDevice::LastRequestEnd()));
    }
    std::vector<std::string> results;
    for (int c : chosen) {
        const auto ci = static_cast<std::size_t>(c);
        // In JSON mode each channel becomes one object collected in results and printed at the
        // end.
        if (ctx.json) {
            std::vector<std::string> bands;
            if ((request.modules & kCalModuleEq) != 0) {
                for (int b = 0; b < kCalFetchedBands; ++b) {
                    const auto& band = data->eq[ci][static_cast<std::size_t>(b)];
                    // Only bands with nonzero gain are listed, numbered from 1.
                    if (band.eqGain != 0) {
                        bands.push_back(JsonObject()
                                            .add("band", b + 1)
                                            .add("freq", band.freq)
                                            .add("q", jsonNumber(band.eqFactor))
                                            .add("gain", jsonNumber(band.eqGain))
                                            .text());
                    }
                }
            }
            // A missing distance or trim becomes null, and the trim is negated for display: a trim
            // of 6 prints as level_db -6.
            results.push_back(JsonObject()
                                  .add("channel", c + 1)
                                  .add("distance_m", data->distance[ci] ? jsonNumber(*data->distance[ci])
                                                                        : std::string("null"))
                                  .add("level_db", data->trim[ci]
                                                       ? jsonNumber(static_cast<long long>(-*data->trim[ci]))
                                                       : std::string("null"))
                                  .add("bands", jsonArray(bands))
                                  .text());
            continue;
        }
        std::fprintf(ctx.out, "CH%d: distance ", c + 1);
        if (data->distance[ci]) {
            std::fprintf(ctx.out, "%.2f m", static_cast<double>(*data->distance[ci]));
        } else {
            std::fprintf(ctx.out, "-");
        }
        if (data->trim[ci]) {
            // Same negation as the JSON level: a trim of 6 prints "level -6 dB".
            std::fprintf(ctx.out, ", level %d dB", -*data->trim[ci]);
        }
        std::fprintf(ctx.out, "\n");
        if ((request.modules & kCalModuleEq) != 0) {
            for (int b = 0; b < kCalFetchedBands; ++b) {
                const auto& band = data->eq[ci][static_cast<std::size_t>(b)];
                if (band.eqGain != 0) {
                    std::fprintf(ctx.out, "  band %2d: %5d Hz  Q %5.2f  %+5.1f dB\n", b + 1, band.freq,
                                 static_cast<double>(band.eqFactor), static_cast<double>(band.eqGain));
                }
            }
        }
    }
    // Without --apply the result is discarded, and that includes the case where neither flag was
    // given.
    const CalCommand decision = apply ? CalCommand::Apply : CalCommand::Discard;
    // If this last command fails, the exit is 1 even though the results were already printed.
    if (!link.IRC_Ctrl(static_cast<int>(decision), request.channelMask, request.audioEffect, true)) {
        std::fprintf(ctx.err, "nevrix-cli: the device did not take the %s (%s)\n",
                     apply ? "apply" : "discard",
                     device::describeRequestEnd(device::DspDevice::LastRequestEnd()));
        return 1;
    }
    // The JSON document lists the channels from 1, the mask, the modules text, the results per
    // channel and the outcome.
    if (ctx.json) {
        std::vector<std::string> channelNumbers;
        for (int c : chosen) {
            channelNumbers.push_back(jsonNumber(static_cast<long long>(c + 1)));
        }
        std::fprintf(ctx.out, "%s\n",
                     JsonObject()
                         .add("channels", jsonArray(channelNumbers))
                         .add("mask", static_cast<int>(request.channelMask))
                         .add("modules", std::string_view(modulesText))
                         .add("results", jsonArray(results))
                         .add("outcome", apply ? "applied" : "discarded")
                         .text()
                         .c_str());
        return 0;
    }
    std::fprintf(ctx.out, apply ? "applied: the live setting now holds the calibration\n"
                                : "discarded: the live setting is unchanged\n");
    return 0;
}

} // namespace nevrix::cli
