/*
 * Drives the automatic calibration and keeps what it shows and delivers. runCalibration selects
 * the modules and starts the run, then loops: poll, pause, act on the polled status, pause again.
 * The CalibrationTap in the reply path stores each status and value in atomics for that loop to
 * read, and forwards every reply. CalibrationView turns statuses into language keys, progress and
 * button states. CalibrationData stores distances, trims, correction bands and spectrum points
 * from replies, and tells the caller which curve to redraw. calEqCurve and calTargetCurve sum band
 * responses into dB curves.
 */
#include "controller/Calibration.h"

#include "app/DebugLog.h"
#include "controller/EqRules.h"
#include "dsp/BandFilter.h"
#include "model/Profile.h"

#include <algorithm>
#include <cstdio>

namespace nevrix {

using device::DeviceReply;
using device::DspSub;

namespace {

// What each status shows: its text (null: none) and whether it stores the progress.
struct StatusRow {
    // Null leaves the current tips text as it is.
    const char* text;
    // False for statuses 7 and 8, whose value is a channel index rather than a progress
    // percentage.
    bool storesProgress;
};
// Indexed by status 0..9. Statuses 10, 11, 12 and 14 lie outside it, so onStatus handles them
// before reading this table.
constexpr StatusRow kStatusRows[] = {
    {nullptr, true},                 // 0 start
    {"${detect_speaker}", true},     // 1
    {"${detect_level}", true},       // 2
    {"${detect_location}", true},    // 3
    {"${adjust_ch_volume}", true},   // 4
    {"${compensate_eq}", true},      // 5
    {"${test_freq_response}", true}, // 6
    {nullptr, false},                // 7 a spectrum to fetch
    {nullptr, false},                // 8 bands to fetch
    {"${test_freq_response}", true}, // 9
};

// Indexed by failure reason 0..5; describeCalOutcome keeps its own reason texts in the same order.
constexpr const char* kFailureTexts[] = {"${irc_failed_level}",     "${irc_failed_mic}",
                                         "${irc_failed_speaker}",   "${irc_failed_delay}",
                                         "${irc_failed_ch_volume}", "${irc_failed_eq}"};

// Target band tables: 31 peaking bands each.
constexpr int kTargetHz[2][31] = {
    {20,  25,   31,   40,   50,   63,   80,   100,  125,  160,  194,  250,   300,   400,   500,  630,
     800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000},
    {20,  25,   31,   40,   50,   63,   80,   100,  125,  160,  200,  250,   315,   400,   500,  630,
     800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000},
};
// Paired index by index with kTargetHz: kTargetDb[t][b] is the gain of band b at kTargetHz[t][b]
// Hz in table t.
constexpr float kTargetDb[2][31] = {
    {6.5f, 6.5f, 6.5f, 5.5f, 5,  4.5f, 4,  3,  2, 1, 1.5f, 0, 0.3f, 0, 0, 0,
     -3,   0,    -1,   -2,   -2, -2,   -2, -2, 0, 0, 0,    0, 0,    3, 0},
    {6.5f, 6.5f, 6.5f, 5.5f, 5,     4.5f,  4,     3,     2,     1,     0,     0,     0,     0,     0, 0,
     0,    0,    0,    0,    -0.5f, -1.0f, -1.5f, -2.1f, -2.3f, -2.5f, -2.7f, -2.9f, -3.1f, -3.3f, -5},
};
// Per-band Q values, used only by table 0.
constexpr float kTarget0Q[31] = {5.8f, 5.8f, 5.8f, 5.8f, 5.8f, 3,    1.7f, 5.8f, 5.8f, 5.8f, 1.3f,
                                 5.8f, 1,    5.8f, 5.8f, 5.8f, 3,    5.8f, 3,    5.8f, 5.8f, 5.8f,
                                 5.8f, 5.8f, 3,    5.8f, 5.8f, 5.8f, 3,    5.8f, 1.2f};
// Table 1 uses this one Q for all 31 bands.
constexpr float kTarget1Q = 4.0f;

// calChannelState holds these roles back only when the model record does not enable subwoofer
// detection.
bool isSubwooferRole(int role) {
    return role == 22 || role == 23 || role == 24;
}

} // namespace

// Negative reasons and reasons of 6 or more fall back to the generic key.
const char* calFailureText(int reason) {
    if (reason >= 0 && reason < static_cast<int>(std::size(kFailureTexts))) {
        return kFailureTexts[reason];
    }
    return "${irc_failed}";
}

// Clears completedOk and hasDecided, so a previous run's result cannot pass mayDecide. Status -1
// is not one the device reports.
void CalibrationView::started() {
    running = true;
    stopRequested = false;
    completedOk = false;
    hasDecided = false;
    status = -1;
    progress = 0;
    startText = "${stop}";
    tips = "${start_irc_tips}";
    closeEnabled = false;
    startEnabled = true;
}

// startEnabled stays false until stopped() or lost() turns it back on.
void CalibrationView::stopping() {
    stopRequested = true;
    startEnabled = false; // until the run has ended
}

void CalibrationView::stopped() {
    running = false;
    closeEnabled = true;
    startEnabled = true;
    startText = "${start_irc}";
    tips = "${irc_stoped}";
}

// completedOk is cleared, so mayDecide refuses a result from a run that was lost.
void CalibrationView::lost(const std::string& text) {
    running = false;
    completedOk = false;
    closeEnabled = true;
    startEnabled = true;
    startText = "${start_irc}";
    tips = text;
}

// The order matters: a pending stop drops every status, end statuses come next, and 14 comes
// before the range check because the table ends at 9. For example, onStatus(kCalDone, 130) stores
// progress 100, sets completedOk and shows "${irc_completed}".
bool CalibrationView::onStatus(int s, int value) {
    if (stopRequested) {
        return false;
    }
    if (s == kCalDone || s == kCalExit || s == kCalFailed) {
        status = s;
        running = false;
        completedOk = s != kCalFailed;
        if (s == kCalDone) {
            progress = std::clamp(value, 0, 100); // the bar ends full, not at the last step's value
        }
        startText = "${start_irc}";
        startEnabled = true;
        closeEnabled = true;
        // For status 11 the value is the failure reason, so it picks the text through
        // calFailureText.
        tips = s == kCalFailed ? calFailureText(value) : "${irc_completed}";
        return true;
    }
    // Only the status changes: the value is a channel index, so progress and tips stay as they
    // were.
    if (s == kCalDistanceReady) {
        status = s;
        return true;
    }
    // A negative status, or 13, leaves the view untouched and returns false.
    if (s < 0 || s >= static_cast<int>(std::size(kStatusRows))) {
        return false;
    }
    status = s;
    if (kStatusRows[s].storesProgress) {
        progress = std::clamp(value, 0, 100);
    }
    if (kStatusRows[s].text != nullptr) {
        tips = kStatusRows[s].text;
    }
    return true;
}

// A result can be decided only once, after a run that ended with status 10 or 12, and only while
// no run is going on.
bool CalibrationView::mayDecide() {
    if (running || !completedOk || hasDecided) {
        tips = "${irc_start_tips}";
        return false;
    }
    return true;
}

void CalibrationView::decided(bool applied) {
    hasDecided = true;
    tips = applied ? "${irc_applyed}" : "${irc_canceled}";
}

// Channels at or beyond the model's output count get a band count of 0, and their bands sit at a
// 1000 Hz placeholder. Spectrum point k starts at fmin + (20000 − fmin)·k/121. For fmin = 20,
// point 0 is at 20 Hz and point 120 at about 19835 Hz, so the grid stays below 20000.
CalibrationData::CalibrationData(const ModelCfg& cfg) {
    const double fmin = cfg.mEQ_FREQ_MIN;
    for (int c = 0; c < kCalMaxChannels; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        const int count =
            c < cfg.mOUT_CHANNEL_NUMBER ? std::clamp(cfg.mOUT_CH_EQ_BANDS[ci], 0, kCalBands) : 0;
        bandCount[ci] = count;
        for (int b = 0; b < kCalBands; ++b) {
            auto& band = eq[ci][static_cast<std::size_t>(b)];
            band = {};
            band.eqGain = 0;
            band.eqFactor = 5.8f;
            band.freq = count > 0 && b < count ? defaultBandFreq(count, b) : 1000;
            band.enable = true;
        }
        for (int k = 0; k < kCalSpectrumPoints; ++k) {
            spectrum[ci][static_cast<std::size_t>(k)] = {
                0, static_cast<float>(fmin + (20000.0 - fmin) * k / kCalSpectrumPoints)};
        }
    }
}

// The payload type decides what a ReadIrcValue reply means. An int32 is a status, with the status
// in wParam. A value record is a distance or a trim, chosen by wParam. An EQ record is one band,
// and a spectrum record is one point. Any other message, and any channel, band or point index out
// of range, returns an empty Effect and stores nothing.
CalibrationData::Effect CalibrationData::apply(const DeviceReply& reply) {
    Effect e;
    if (reply.message != device::ReplyMessage::ReadIrcValue) {
        return e;
    }
    if (const auto* v = std::get_if<std::int32_t>(&reply.payload)) {
        e.isStatus = true;
        e.status = static_cast<int>(reply.wParam);
        e.value = *v;
        return e;
    }
    if (const auto* r = std::get_if<device::IrcValueRecord>(&reply.payload)) {
        if (r->channel < 0 || r->channel >= kCalMaxChannels) {
            return e;
        }
        const auto ci = static_cast<std::size_t>(r->channel);
        // A value record under any other sub-request is dropped.
        if (reply.wParam == device::raw(DspSub::IrcDistance)) {
            distance[ci] = r->floatValue;
            e.distanceChannel = r->channel;
        } else if (reply.wParam == device::raw(DspSub::IrcTrim)) {
            trim[ci] = r->value;
        }
        return e;
    }
    if (const auto* r = std::get_if<device::IrcEqRecord>(&reply.payload)) {
        if (r->channel < 0 || r->channel >= kCalMaxChannels || r->band < 0 || r->band >= kCalBands) {
            return e;
        }
        DebugLog("ch(%d), band(%d), freq=%d, Q=%1.2f, Gain=%.2f\n", r->channel, r->band, r->freq,
                 static_cast<double>(r->q), static_cast<double>(r->gain));
        auto& band = eq[static_cast<std::size_t>(r->channel)][static_cast<std::size_t>(r->band)];
        band.freq = r->freq;
        band.eqFactor = r->q;
        band.eqGain = r->gain;
        // runCalibration fetches bands 0..5 and then 6..10. A band above 9 therefore marks the end
        // of the second fetch, and the curve is redrawn once rather than after each band.
        if (r->band > 9) {
            e.eqCurveChannel = r->channel;
        }
        return e;
    }
    if (const auto* r = std::get_if<device::IrcSpectrumRecord>(&reply.payload)) {
        if (r->channel < 0 || r->channel >= kCalMaxChannels || r->band < 0 || r->band >= kCalSpectrumPoints) {
            return e;
        }
        spectrum[static_cast<std::size_t>(r->channel)][static_cast<std::size_t>(r->band)] = {r->gain,
                                                                                             r->freq};
        // Index 120 is the last of the 121 points, so the speaker curve is redrawn once per full
        // spectrum.
        if (r->band == kCalSpectrumPoints - 1) {
            e.speakerCurveChannel = r->channel;
        }
    }
    return e;
}

// Adds each enabled band's magnitude response on the standard grid into outDb. mag and phase are
// reused for each band. With no enabled bands, the curve stays flat at 0 dB.
void calEqCurve(std::span<const dsp::BandSetting> bands, std::span<double, dsp::kCurvePoints> outDb) {
    const auto grid = dsp::StandardFreqGrid();
    std::fill(outDb.begin(), outDb.end(), 0.0);
    std::array<double, dsp::kCurvePoints> mag{};
    std::array<double, dsp::kCurvePoints> phase{};
    for (const auto& b : bands) {
        if (!b.enable) {
            continue;
        }
        dsp::CalcBandResponse(dsp::kCurveSampleRate, b.freq, b.eqGain, b.eqFactor, grid, mag, phase, b.type);
        for (std::size_t k = 0; k < outDb.size(); ++k) {
            outDb[k] += mag[k];
        }
    }
}

// Any table number other than 1 is treated as table 0.
void calTargetCurve(int table, std::span<double, dsp::kCurvePoints> outDb) {
    const int t = table == 1 ? 1 : 0;
    std::array<dsp::BandSetting, 31> bands{};
    for (std::size_t b = 0; b < bands.size(); ++b) {
        bands[b].freq = kTargetHz[t][b];
        bands[b].eqGain = kTargetDb[t][b];
        bands[b].eqFactor = t == 0 ? kTarget0Q[b] : kTarget1Q;
    }
    calEqCurve(bands, outDb);
}

// The checks run in this order: channel range, then the odd half of a bridged pair, then role,
// then subwoofer rule. The range is the smallest of the model's calibration channel count, 16 and
// kOutputSlots. For example, channel 3 with bridgeOutputs[1] set is BridgedOdd, whatever its role.
CalChannel calChannelState(const ModelCfg& cfg, const Profile& profile, int ch) {
    if (ch < 0 || ch >= std::min(cfg.mAUTO_CAL_CHANNEL_NUM, kCalMaxChannels) || ch >= kOutputSlots) {
        return CalChannel::NotOffered;
    }
    if (ch % 2 == 1 && profile.bridgeOutputs[ch / 2] != 0) {
        return CalChannel::BridgedOdd;
    }
    const int role = profile.outputs[ch];
    if (role <= 0) {
        return CalChannel::NoRole;
    }
    if (!cfg.mENABLE_DETECT_SUBWOOFER && isSubwooferRole(role)) {
        return CalChannel::Subwoofer;
    }
    return CalChannel::Yes;
}

// Only int32 ReadIrcValue replies update the stored value and status, with the value stored before
// the status. Each status 9 reply sets the skip flag again. Every reply, of any kind, is then
// passed to the next sink when there is one.
void CalibrationTap::post(DeviceReply reply) {
    if (reply.message == device::ReplyMessage::ReadIrcValue) {
        if (const auto* v = std::get_if<std::int32_t>(&reply.payload)) {
            mValue.store(*v);
            mStatus.store(static_cast<int>(reply.wParam));
            if (reply.wParam == kCalTestData) {
                mSkip.store(true);
            }
        }
    }
    if (mNext != nullptr) {
        mNext->post(std::move(reply));
    }
}

// Status -1 is not an end status, so the next run's loop does not stop at once on a previous run's
// 10, 11 or 12.
void CalibrationTap::reset() {
    mStatus.store(-1);
    mValue.store(0);
    mSkip.store(false);
}

namespace {

// Counts the run's requests that got no answer in a row.
class AnswerWatch {
public:
    // Any answer resets the count to 0. With a limit of 3, the sequence miss, miss, answer, miss
    // leaves a count of 1 and the run goes on. A DeviceGone or NotOpen end stops the run at the
    // first miss.
    explicit AnswerWatch(CalOutcome& out) : mOut(out) {}
    // false when the run must end: the device is gone, or too many requests in a row went unanswered.
    bool note(bool answered, const char* what) {
        if (answered) {
            mMissed = 0;
            return true;
        }
        const device::RequestEnd end = device::DspDevice::LastRequestEnd();
        ++mMissed;
        DebugLog("calibration: %s unanswered (%s), %d in a row\n", what, device::describeRequestEnd(end),
                 mMissed);
        if (end == device::RequestEnd::DeviceGone || end == device::RequestEnd::NotOpen ||
            mMissed >= kCalUnansweredLimit) {
            mOut.end = CalEnd::NoAnswer;
            mOut.detail = std::string(what) + ": " + device::describeRequestEnd(end);
            return false;
        }
        return true;
    }

private:
    CalOutcome& mOut;
    int mMissed = 0;
};

// The pause between polls, cut short by a stop: in slices, since the clock's pause cannot be woken.
void pause(device::Clock& clock, const std::atomic<bool>& stop) {
    // At most kCalPollMs / kSliceMs = 10 slices of 50 ms. The stop flag is checked before each
    // slice, so a stop waits at most one slice.
    constexpr int kSliceMs = 50;
    for (int waited = 0; waited < kCalPollMs && !stop.load(); waited += kSliceMs) {
        clock.sleepFor(kSliceMs);
    }
}

} // namespace

CalOutcome runCalibration(device::DspDevice& link, CalibrationTap& tap, const CalRequest& request,
                          const std::atomic<bool>& stop,
                          const std::function<void(int progress)>& onProgress) {
    DebugLog("AutoCalThread begin\n");
    CalOutcome out;
    // Clears any status, value and skip flag a previous run left in the tap.
    tap.reset();
    tap.takeSkip();
    // Every return path goes through finish, so the outcome always carries the tap's last status.
    const auto finish = [&](CalOutcome o) {
        DebugLog("AutoCalThread end, pwm->mIrcStatus=0x%x\n", static_cast<unsigned>(tap.status()));
        o.status = tap.status();
        return o;
    };
    // A refusal maps to Refused; any other way the start request ended maps to NoAnswer.
    const auto startEnd = [&](const char* what) {
        const device::RequestEnd end = device::DspDevice::LastRequestEnd();
        out.end = end == device::RequestEnd::Refused ? CalEnd::Refused : CalEnd::NoAnswer;
        out.detail = std::string(what) + ": " + device::describeRequestEnd(end);
        return finish(out);
    };
    if (!link.IRC_Sel_Test_Module(request.modules, true)) {
        return startEnd("module selection");
    }
    if (!link.IRC_Ctrl(static_cast<int>(CalCommand::Start), request.channelMask, request.audioEffect, true)) {
        return startEnd("start");
    }
    AnswerWatch watch(out);
    device::Clock& clock = link.clock();
    const auto isEnd = [](int s) { return s == kCalDone || s == kCalFailed || s == kCalExit; };
    while (!stop.load() && !isEnd(tap.status())) {
        // The answer reaches the tap through post, which updates status() and value() before they
        // are read below.
        if (!watch.note(link.IRC_Get(), "status poll")) {
            return finish(out);
        }
        pause(clock, stop);
        // A stop raised during the pause ends the loop before this round's status is acted on, so
        // no fetch starts after a stop.
        if (stop.load()) {
            break;
        }
        // For 7, 8 and 14 the value is the channel whose data is ready; for the other statuses it
        // is the progress.
        const int status = tap.status();
        const int ch = tap.value();
        bool ok = true;
        switch (status) {
        case kCalDistanceReady:
            // A range from ch to ch, so only that one channel's distance is fetched.
            ok = watch.note(link.IRC_Get_Distance(ch, ch), "distance");
            break;
        case kCalSpectrumReady:
            // Thirteen pieces of nine points, then the last four (117..120).
            for (int first = 0; ok && first <= 117 && !stop.load(); first += 9) {
                ok = watch.note(link.IRC_Get_Spectrum(ch, first, first == 117 ? 120 : first + 8), "spectrum");
            }
            break;
        case kCalEqReady:
            // 0..5 and 6..10 make the 11 bands of kCalFetchedBands. The second request is skipped
            // only if note returned false for the first.
            ok = watch.note(link.IRC_Get_EQ(ch, 0, 5), "correction bands") &&
                 watch.note(link.IRC_Get_EQ(ch, 6, 10), "correction bands");
            break;
        case kCalTestData:
            // The skip flag is consumed here, so the round that follows a status 9 reply reports
            // no progress.
            if (tap.takeSkip()) {
                break;
            }
            [[fallthrough]];
        default:
            // End statuses report nothing, because the loop ends on its next check.
            if (onProgress && !isEnd(status)) {
                onProgress(ch); // the progress, for these statuses
            }
            break;
        }
        if (!ok) {
            return finish(out);
        }
        // A second pause, after acting on the status, before the next poll.
        pause(clock, stop);
    }
    if (stop.load()) {
        // The device would go on measuring with nobody polling: tell it to stop.
        link.IRC_Ctrl(static_cast<int>(CalCommand::Stop), request.channelMask, request.audioEffect, true);
        out.end = CalEnd::Stopped;
        return finish(out);
    }
    // Reached only with an end status: 10 or 12 gives Completed, 11 gives Failed, with the tap's
    // value as the reason.
    out.end = tap.status() == kCalFailed ? CalEnd::Failed : CalEnd::Completed;
    out.reason = tap.status() == kCalFailed ? tap.value() : -1;
    return finish(out);
}

// For Failed, the switch breaks out to the reason texts below. These are indexed like
// kFailureTexts, and reasons outside 0..5 give "unknown reason".
std::string describeCalOutcome(const CalOutcome& o) {
    switch (o.end) {
    case CalEnd::Completed:
        return "calibration completed";
    case CalEnd::Stopped:
        return "calibration stopped";
    case CalEnd::Refused:
        return "the device refused the calibration (" + o.detail + ")";
    case CalEnd::NoAnswer:
        return "the device stopped answering during the calibration (" + o.detail + ")";
    case CalEnd::Failed:
        break;
    }
    static constexpr const char* kReasons[] = {"no usable level (is the volume up?)",
                                               "no microphone",
                                               "a speaker did not answer",
                                               "the speaker distances",
                                               "the channel levels",
                                               "the correction EQ"};
    const bool known = o.reason >= 0 && o.reason < static_cast<int>(std::size(kReasons));
    return std::string("calibration failed: ") + (known ? kReasons[o.reason] : "unknown reason");
}

} // namespace nevrix
