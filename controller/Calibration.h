#pragma once

// The automatic calibration without windows. The device measures the car with its microphone; the
// program starts the run, polls its status, fetches what each status announces (distances,
// correction EQ bands, measured spectra) and finally tells the device to keep or drop the result.
// The window's worker and `nevrix-cli calibrate` run the same conversation (runCalibration); what
// a status means to whoever shows the run is CalibrationView, and what the replies deliver is
// CalibrationData.

#include "app/ModelCfg.h"
#include "device/DspDevice.h"
#include "device/Replies.h"
#include "dsp/ChannelCurve.h"
#include "dsp/FreqGrid.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace nevrix {

struct Profile;

inline constexpr int kCalMaxChannels = 16;     // the channel mask's width
inline constexpr int kCalSpectrumPoints = 121; // points of a measured spectrum
inline constexpr int kCalBands = 31;           // correction bands a channel can show
inline constexpr int kCalFetchedBands = 11;    // bands 0..10: the device corrects with no more
inline constexpr int kCalPollMs = 500;         // pause after a poll and again after acting on it
inline constexpr int kCalUnansweredLimit = 3;  // requests in a row unanswered end the run

// Statuses the device reports (the first byte of its calibration reply).
enum CalStatus : int {
    kCalStart = 0,
    kCalSpeakerCheck = 1,
    kCalLevel = 2,
    kCalLocation = 3,
    kCalTrim = 4,
    kCalEq = 5,
    kCalResponse = 6,
    kCalSpectrumReady = 7, // value: the channel whose spectrum is ready
    kCalEqReady = 8,       // value: the channel whose correction bands are ready
    kCalTestData = 9,
    kCalDone = 10,
    kCalFailed = 11, // value: the reason
    kCalExit = 12,
    kCalDistanceReady = 14, // value: the channel whose distance is ready
};

// The calibration command's first byte.
enum class CalCommand : int { Stop = 0, Start = 1, Apply = 2, Discard = 3 };

// The module mask: what the run may change.
inline constexpr int kCalModuleEq = 1;
inline constexpr int kCalModuleDelay = 2;
inline constexpr int kCalModulePhase = 4;

// The failure text of a reason ("${irc_failed_mic}"); "${irc_failed}" for a reason it does not know.
const char* calFailureText(int reason);

// What the window (or the command line) shows of the run, as a small state machine: statuses,
// start, stop and the decision on the result. Texts are language keys.
class CalibrationView {
public:
    // The run starts: start button "${stop}", close disabled, "${start_irc_tips}".
    void started();
    // A stop was asked for: statuses are ignored from now on.
    void stopping();
    // The stopped worker has ended: close enabled, start button "${start_irc}", "${irc_stoped}".
    void stopped();
    // The run ended without an end status (the device stopped answering): text is the reason.
    void lost(const std::string& text);
    // A status reply; false when it was ignored (while stopping) or changed nothing.
    bool onStatus(int status, int value);
    // Whether saving or cancelling may send its command now; otherwise the text becomes
    // "${irc_start_tips}".
    bool mayDecide();
    // The device took the decision.
    void decided(bool applied);

    int status = -1;
    int progress = 0;
    bool running = false;
    bool stopRequested = false;
    bool completedOk = false;
    bool hasDecided = false;
    bool startEnabled = true;
    bool closeEnabled = true;
    std::string startText = "${start_irc}";
    std::string tips;
};

// What the replies of a run delivered, per channel below kCalMaxChannels. Used by one thread at a
// time: the window's user-interface thread, or the command line's own.
struct CalibrationData {
    // Bands at their defaults for each channel's band count, spectra flat at the initial frequencies.
    explicit CalibrationData(const ModelCfg& cfg);

    std::array<std::array<dsp::BandSetting, kCalBands>, kCalMaxChannels> eq{};
    std::array<int, kCalMaxChannels> bandCount{};
    struct Point {
        float level = 0;
        float freq = 0;
    };
    std::array<std::array<Point, kCalSpectrumPoints>, kCalMaxChannels> spectrum{};
    std::array<std::optional<float>, kCalMaxChannels> distance{};
    std::array<std::optional<int>, kCalMaxChannels> trim{};

    // What a reply changed: a status, a distance shown, or a curve to rebuild (-1: none).
    struct Effect {
        bool isStatus = false;
        int status = 0;
        int value = 0;
        int distanceChannel = -1;
        int eqCurveChannel = -1;      // after the last band fetched (band above 9)
        int speakerCurveChannel = -1; // after the last spectrum point (index 120)
    };
    Effect apply(const device::DeviceReply& reply);
};

// A sink that applies every reply to a CalibrationData, for callers without a window.
class CalibrationRecorder final : public device::ReplySink {
public:
    explicit CalibrationRecorder(CalibrationData& data) : mData(data) {}
    void post(device::DeviceReply reply) override {
        std::lock_guard lock(mLock);
        mData.apply(reply);
    }

private:
    std::mutex mLock; // protects mData while replies arrive
    CalibrationData& mData;
};

// The curves of a channel on the standard grid, in dB: the sum of its correction bands; the target
// of table 0 or 1.
void calEqCurve(std::span<const dsp::BandSetting> bands, std::span<double, dsp::kCurvePoints> outDb);
void calTargetCurve(int table, std::span<double, dsp::kCurvePoints> outDb);

// Which channels the run may calibrate, and why not.
enum class CalChannel { Yes, NotOffered, BridgedOdd, NoRole, Subwoofer };
CalChannel calChannelState(const ModelCfg& cfg, const Profile& profile, int ch);

// The link's calibration target while a run may be going on: notes each status as it is read (on
// the reading thread, which for the run's own requests is the worker itself) and hands every reply
// on to the sink behind it (the window's, or a CalibrationData applier; may be null).
class CalibrationTap final : public device::ReplySink {
public:
    explicit CalibrationTap(device::ReplySink* next) : mNext(next) {}
    void post(device::DeviceReply reply) override;

    void reset();
    int status() const { return mStatus.load(); }
    int value() const { return mValue.load(); }
    // Set when a status 9 arrives; the run skips one progress report for it.
    bool takeSkip() { return mSkip.exchange(false); }

private:
    device::ReplySink* mNext;
    std::atomic<int> mStatus{-1};
    std::atomic<int> mValue{0};
    std::atomic<bool> mSkip{false};
};

struct CalRequest {
    int channelMask = 0; // bit c: channel c
    int modules = kCalModuleEq | kCalModuleDelay | kCalModulePhase;
    int audioEffect = 0;
};

enum class CalEnd {
    Completed, // status 10 or 12
    Failed,    // status 11; reason in CalOutcome::reason
    Stopped,   // the stop flag: the device was told to stop
    NoAnswer,  // the device stopped answering, or is gone
    Refused,   // the device refused the start
};

struct CalOutcome {
    CalEnd end = CalEnd::NoAnswer;
    int status = -1;
    int reason = -1;
    std::string detail; // for NoAnswer and Refused: which request and how it ended
};

// The run: selects the modules, starts, then polls until an end status, a stop or silence. On each
// round: poll, pause kCalPollMs, act on the status (fetch a distance on 14, a spectrum on 7, bands
// 0..10 on 8, else report the progress, except once after a 9), pause again. Every pause goes
// through the link's clock. A raised stop sends the stop command before returning.
CalOutcome runCalibration(device::DspDevice& link, CalibrationTap& tap, const CalRequest& request,
                          const std::atomic<bool>& stop, const std::function<void(int progress)>& onProgress);

// The run's end in words for the command line.
std::string describeCalOutcome(const CalOutcome& outcome);

} // namespace nevrix
