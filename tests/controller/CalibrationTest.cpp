// The calibration conversation without a window: what each status shows, what the data replies
// fill, and whole runs against the virtual device's cabin (apply, discard, failures, stop, silence).

#include "controller/Calibration.h"
#include "controller/Connection.h"
#include "controller/StateSink.h"
#include "model/Profile.h"
#include "sim/VirtualDevice.h"

#include "../model/ModelScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace nevrix {
namespace {

using device::DeviceReply;
using device::ReplyMessage;

// Copies the built-in record with auto calibration switched on. The data tables, the run fixture's
// model scope and the channel checks all start from it.
ModelCfg calibratingRecord() {
    ModelCfg cfg = test::builtInRecord();
    cfg.mENABLE_AUTO_CALIBRATION = true;
    return cfg;
}

// Builds a ReadIrcValue reply whose subcommand field carries the calibration status and whose
// value carries that status's argument: progress, a channel or a failure reason, as the rows below
// show.
DeviceReply status(int s, int value) {
    return {ReplyMessage::ReadIrcValue, static_cast<std::uint32_t>(s), std::int32_t{value}};
}

// After started(), each status must be accepted and set tips, progress, flags and button text as
// its row says. Statuses 0 to 6 and 9 take their value as progress. 7, 8 and 14 carry a channel,
// so progress stays at 0. 10 and 12 succeed. 11 fails, with a text chosen by value.
TEST(CalibrationViewTest, EachStatusShowsItsTextAndSetsTheButtons) {
    struct Row {
        int status;
        int value;
        const char* tips; // after the status
        int progress;
        bool running;
        bool completedOk;
        bool closeEnabled;
        const char* startText;
    };
    const Row rows[] = {
        {0, 3, "${start_irc_tips}", 3, true, false, false, "${stop}"},
        {1, 10, "${detect_speaker}", 10, true, false, false, "${stop}"},
        {2, 20, "${detect_level}", 20, true, false, false, "${stop}"},
        {3, 30, "${detect_location}", 30, true, false, false, "${stop}"},
        {4, 40, "${adjust_ch_volume}", 40, true, false, false, "${stop}"},
        {5, 50, "${compensate_eq}", 50, true, false, false, "${stop}"},
        {6, 60, "${test_freq_response}", 60, true, false, false, "${stop}"},
        {7, 4, "${start_irc_tips}", 0, true, false, false, "${stop}"},  // a channel, not progress
        {8, 4, "${start_irc_tips}", 0, true, false, false, "${stop}"},  // the same
        {14, 4, "${start_irc_tips}", 0, true, false, false, "${stop}"}, // the same
        {9, 90, "${test_freq_response}", 90, true, false, false, "${stop}"},
        {10, 100, "${irc_completed}", 100, false, true, true, "${start_irc}"},
        {12, 0, "${irc_completed}", 0, false, true, true, "${start_irc}"},
        {11, 0, "${irc_failed_level}", 0, false, false, true, "${start_irc}"},
        {11, 1, "${irc_failed_mic}", 0, false, false, true, "${start_irc}"},
        {11, 2, "${irc_failed_speaker}", 0, false, false, true, "${start_irc}"},
        {11, 3, "${irc_failed_delay}", 0, false, false, true, "${start_irc}"},
        {11, 4, "${irc_failed_ch_volume}", 0, false, false, true, "${start_irc}"},
        {11, 5, "${irc_failed_eq}", 0, false, false, true, "${start_irc}"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "status " << r.status << " value " << r.value);
        CalibrationView v;
        v.started();
        EXPECT_TRUE(v.onStatus(r.status, r.value));
        EXPECT_EQ(v.tips, r.tips);
        EXPECT_EQ(v.progress, r.progress);
        EXPECT_EQ(v.running, r.running);
        EXPECT_EQ(v.completedOk, r.completedOk);
        EXPECT_EQ(v.closeEnabled, r.closeEnabled);
        EXPECT_TRUE(v.startEnabled);
        EXPECT_EQ(v.startText, r.startText);

        // While a stop is asked for, the same status changes nothing.
        CalibrationView stopping;
        stopping.started();
        stopping.stopping();
        EXPECT_FALSE(stopping.onStatus(r.status, r.value));
        EXPECT_EQ(stopping.tips, "${start_irc_tips}");
        EXPECT_TRUE(stopping.running);
    }
}

// mayDecide is true only between a completed run and its first decision. It is false before any
// run, while running, after a failure or stop, and a second time.
TEST(CalibrationViewTest, TheResultIsDecidedOnceAndOnlyAfterACompletedRun) {
    CalibrationView v;
    EXPECT_FALSE(v.mayDecide()) << "nothing run yet";
    EXPECT_EQ(v.tips, "${irc_start_tips}");
    v.started();
    EXPECT_FALSE(v.mayDecide()) << "still running";
    v.onStatus(kCalFailed, 1);
    EXPECT_FALSE(v.mayDecide()) << "failed";
    v.started();
    v.onStatus(kCalDone, 100);
    ASSERT_TRUE(v.mayDecide());
    v.decided(true);
    EXPECT_EQ(v.tips, "${irc_applyed}");
    EXPECT_FALSE(v.mayDecide()) << "a second save";
    // The refused second decision also puts the tips back to the start text.
    EXPECT_EQ(v.tips, "${irc_start_tips}");

    v.started();
    v.stopping();
    v.stopped();
    EXPECT_EQ(v.tips, "${irc_stoped}");
    EXPECT_TRUE(v.closeEnabled);
    EXPECT_FALSE(v.mayDecide()) << "stopped";
}

// CalibrationData starts from the record: each EQ band has a factor of 5.8, and the spectrum steps
// from mEQ_FREQ_MIN to 20 kHz in 121 intervals, so point 1 lies one interval above the minimum.
TEST(CalibrationDataTest, RepliesFillTheirTablesAndAskForCurvesAfterTheLastPiece) {
    const ModelCfg cfg = calibratingRecord();
    CalibrationData data(cfg);
    EXPECT_FLOAT_EQ(data.eq[3][0].eqFactor, 5.8f);
    EXPECT_FLOAT_EQ(data.spectrum[3][1].freq,
                    static_cast<float>(cfg.mEQ_FREQ_MIN + (20000.0 - cfg.mEQ_FREQ_MIN) / 121));

    // Bands 0 to 10 fill channel 3's table. Only band 10, the last piece, asks for the EQ curve of
    // channel 3; earlier pieces give -1. Band 10's frequency is 100 × 11 = 1100.
    for (int band = 0; band <= 10; ++band) {
        const auto e = data.apply({ReplyMessage::ReadIrcValue, device::raw(device::DspSub::IrcEq),
                                   device::IrcEqRecord{3, band, 100 * (band + 1), 2.5f, -1.5f}});
        EXPECT_EQ(e.eqCurveChannel, band > 9 ? 3 : -1) << band;
    }
    EXPECT_EQ(data.eq[3][10].freq, 1100);
    EXPECT_FLOAT_EQ(data.eq[3][10].eqGain, -1.5f);
    // Channel 2's table is untouched: its band 10 keeps 1000 Hz unless the record gives channel 2
    // more than ten bands.
    EXPECT_EQ(data.eq[2][10].freq, cfg.mOUT_CH_EQ_BANDS[2] > 10 ? data.eq[2][10].freq : 1000);
    EXPECT_FLOAT_EQ(data.eq[2][10].eqGain, 0.0f) << "another channel's table";

    // Only the last spectrum point, k = 120, asks for channel 5's speaker curve. Its level is -0.5
    // × 120 = -60.
    for (int k = 0; k < kCalSpectrumPoints; ++k) {
        const auto e = data.apply(
            {ReplyMessage::ReadIrcValue, device::raw(device::DspSub::IrcSpectrum),
             device::IrcSpectrumRecord{5, k, 20.0f + static_cast<float>(k), -0.5f * static_cast<float>(k)}});
        EXPECT_EQ(e.speakerCurveChannel, k == 120 ? 5 : -1) << k;
    }
    EXPECT_FLOAT_EQ(data.spectrum[5][120].level, -60.0f);

    // A distance comes in one record, so it is stored and reported for channel 7 at once.
    device::IrcValueRecord dist{7, 0, 1.25f, true};
    EXPECT_EQ(data.apply({ReplyMessage::ReadIrcValue, device::raw(device::DspSub::IrcDistance), dist})
                  .distanceChannel,
              7);
    EXPECT_FLOAT_EQ(data.distance[7].value_or(0), 1.25f);
    // Records of channels the window cannot show are dropped.
    EXPECT_EQ(data.apply({ReplyMessage::ReadIrcValue, device::raw(device::DspSub::IrcEq),
                          device::IrcEqRecord{16, 10, 100, 1, 1}})
                  .eqCurveChannel,
              -1);
    // A status reply fills no table. It comes back flagged isStatus, with its value.
    const auto s = data.apply(status(kCalDistanceReady, 4));
    EXPECT_TRUE(s.isStatus);
    EXPECT_EQ(s.value, 4);
}

// mAUTO_CAL_CHANNEL_NUM of 10 leaves channels 10 and up, and -1, NotOffered. Channel 4 with role 0
// has NoRole. Channel 6 with role 22 is Subwoofer until mENABLE_DETECT_SUBWOOFER is set. In the
// bridged pair 2/3, channel 3 is BridgedOdd while channel 2 stays Yes.
TEST(CalibrationDataTest, ChannelsTheRunMayCalibrate) {
    ModelCfg cfg = calibratingRecord();
    cfg.mAUTO_CAL_CHANNEL_NUM = 10;
    test::ModelScope scope(cfg);
    auto p = std::make_unique<Profile>();
    for (int c = 0; c < 12; ++c) {
        p->outputs[c] = c + 1;
    }
    p->outputs[4] = 0;
    p->outputs[6] = 22;
    p->bridgeOutputs[1] = 1; // channels 2 and 3
    const struct {
        int ch;
        CalChannel expected;
    } rows[] = {{0, CalChannel::Yes},         {2, CalChannel::Yes},        {3, CalChannel::BridgedOdd},
                {4, CalChannel::NoRole},      {6, CalChannel::Subwoofer},  {9, CalChannel::Yes},
                {10, CalChannel::NotOffered}, {-1, CalChannel::NotOffered}};
    for (const auto& r : rows) {
        EXPECT_EQ(calChannelState(cfg, *p, r.ch), r.expected) << r.ch;
    }
    cfg.mENABLE_DETECT_SUBWOOFER = true;
    EXPECT_EQ(calChannelState(cfg, *p, 6), CalChannel::Yes);
}

// A link to a virtual device on a manual clock that a ticker keeps moving, as real time would.
class CalibrationRunTest : public ::testing::Test {
protected:
    // The device and the link share the manual clock. AutoCal notifications go to tap, so the
    // recorder fills data. The link is connected before the ticker starts moving time.
    void SetUp() override {
        dev = std::make_shared<sim::VirtualDevice>(clock, 0);
        link = std::make_unique<device::DspDevice>(dev, clock);
        link->SetNotifyTarget(device::NotifyTarget::AutoCal, &tap);
        link->OpenHIDDevice("");
        ASSERT_EQ(mcuConnectDSP(*link, nullptr), kConnectOk);
        // The clock moves only while someone waits on it, in steps no pause of the run is shorter than.
        ticker = std::thread([this] {
            while (!done) {
                // Advancing only while a thread waits keeps the clock from running ahead of one
                // that has not begun waiting yet.
                if (clock->waiters() > 0) {
                    clock->advanceAndSettle(50);
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            }
        });
    }
    // The ticker is stopped and joined before the notify target is cleared.
    void TearDown() override {
        done = true;
        ticker.join();
        link->SetNotifyTarget(device::NotifyTarget::AutoCal, nullptr);
    }
    // Runs with the fixture's stop flag and records every progress report in the order it arrives.
    CalOutcome run(const CalRequest& request) {
        return runCalibration(*link, tap, request, stop, [this](int p) { progress.push_back(p); });
    }
    sim::SceneWire live() {
        sim::SceneWire s;
        // Copies scene 0 inside withState.
        dev->withState([&](sim::DeviceState& st) { s = st.scenes[0]; });
        return s;
    }
    // Counts the DSP packets the device received with this subcommand. When firstByte is not
    // negative, only packets whose payload starts with that byte count; each bool adds 0 or 1.
    int sent(device::DspSub sub, int firstByte = -1) {
        int n = 0;
        for (const auto& p : dev->received()) {
            n += p.subcmd == device::raw(sub) && p.type == device::raw(device::PacketType::Dsp) &&
                 (firstByte < 0 || (!p.payload.empty() && p.payload[0] == firstByte));
        }
        return n;
    }

    // Members are built in declaration order: the scope installs the calibrating record, then come
    // the clock, data, a recorder over data and a tap over the recorder. SetUp creates dev and
    // link later.
    test::ModelScope scope{calibratingRecord()};
    std::shared_ptr<device::ManualClock> clock = std::make_shared<device::ManualClock>();
    std::shared_ptr<sim::VirtualDevice> dev;
    std::unique_ptr<device::DspDevice> link;
    CalibrationData data{calibratingRecord()};
    CalibrationRecorder recorder{data};
    CalibrationTap tap{&recorder};
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::thread ticker;
    std::vector<int> progress;
    int stops = 0;
};

// Mask bits 0 to 5 select channels 0 to 5.
constexpr int kFrontChannels = 0x3F; // the front tweeters, midranges and woofers

TEST_F(CalibrationRunTest, ACompletedRunFetchesEveryChannelsDataAndApplyChangesTheLiveSetting) {
    const sim::SceneWire before = live();
    const CalOutcome o = run({kFrontChannels, 7, 0});
    // The request names the channel mask, then a module selection (7 here, only kCalModuleDelay in
    // a later test), then 0.
    ASSERT_EQ(o.end, CalEnd::Completed) << describeCalOutcome(o);
    EXPECT_EQ(o.status, kCalDone);
    for (int c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        ASSERT_TRUE(data.distance[static_cast<std::size_t>(c)].has_value());
        EXPECT_GT(*data.distance[static_cast<std::size_t>(c)], 0.5f);
        EXPECT_LT(*data.distance[static_cast<std::size_t>(c)], 2.0f);
        // The correction cuts or lifts somewhere, at most the device's eleven bands.
        float strongest = 0;
        for (int b = 0; b < kCalFetchedBands; ++b) {
            strongest =
                std::max(strongest,
                         std::abs(data.eq[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)].eqGain));
        }
        EXPECT_GT(strongest, 1.0f);
        EXPECT_NE(data.spectrum[static_cast<std::size_t>(c)][120].freq, 0.0f);
        EXPECT_NEAR(data.spectrum[static_cast<std::size_t>(c)][120].freq, 20000.0f, 1.0f);
    }
    EXPECT_FALSE(data.distance[6].has_value()) << "not selected";
    // For the six selected channels the run sent 14 spectrum requests, 2 EQ requests and 1
    // distance request each.
    EXPECT_EQ(sent(device::DspSub::IrcSpectrum), 6 * 14);
    EXPECT_EQ(sent(device::DspSub::IrcEq), 6 * 2);
    EXPECT_EQ(sent(device::DspSub::IrcDistance), 6);
    ASSERT_FALSE(progress.empty());
    // Progress reports never go backwards.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(live(), before) << "nothing changes before apply";

    // Apply goes out through IRC_Ctrl outside the run; only after it may the live scene differ.
    ASSERT_TRUE(link->IRC_Ctrl(static_cast<int>(CalCommand::Apply), kFrontChannels, 0, true));
    const sim::SceneWire after = live();
    const auto& was = before.sources[0].channels;
    const auto& now = after.sources[0].channels;
    int trims = 0;
    int delays = 0;
    for (int c = 0; c < 6; ++c) {
        trims += now[static_cast<std::size_t>(c)].trim != was[static_cast<std::size_t>(c)].trim;
        delays += now[static_cast<std::size_t>(c)].delay != was[static_cast<std::size_t>(c)].delay;
        // EQ changes on every selected channel, but band 11 stays as it was, because the
        // correction covers at most eleven bands.
        EXPECT_NE(now[static_cast<std::size_t>(c)].eq, was[static_cast<std::size_t>(c)].eq) << c;
        EXPECT_EQ(now[static_cast<std::size_t>(c)].eq[11], was[static_cast<std::size_t>(c)].eq[11]) << c;
    }
    int phases = 0;
    for (int c = 0; c < 6; ++c) {
        phases += now[static_cast<std::size_t>(c)].phase != was[static_cast<std::size_t>(c)].phase;
    }
    EXPECT_GE(phases, 1) << "the cabin has speakers wired the wrong way round";
    EXPECT_GE(trims, 4) << "the loudest speakers are brought down to the quietest";
    EXPECT_EQ(delays, 5) << "every speaker but the farthest waits for it";
    // Channels 6 to 11 were not in the mask and must keep every field.
    for (int c = 6; c < 12; ++c) {
        EXPECT_EQ(now[static_cast<std::size_t>(c)], was[static_cast<std::size_t>(c)]) << c;
    }

    // The main page's read finds what the calibration wrote.
    auto mirror = std::make_unique<DeviceMirror>();
    StateSink sink(*mirror);
    link->SetNotifyWindow(&sink);
    const SyncResult sync = SyncCurrentScene(*link, nullptr, {});
    link->SetNotifyWindow(nullptr);
    ASSERT_TRUE(sync.read.completed);
    for (int c = 0; c < 6; ++c) {
        SCOPED_TRACE(c);
        const EqBand* read = mirror->current.bands(c);
        ASSERT_NE(read, nullptr);
        for (int b = 0; b < kCalFetchedBands; ++b) {
            const auto& band = data.eq[static_cast<std::size_t>(c)][static_cast<std::size_t>(b)];
            // Only bands the run changed, those with a non-zero gain, are compared.
            if (band.eqGain != 0) {
                EXPECT_EQ(read[b].freq, band.freq) << b;
                EXPECT_NEAR(read[b].eqGain, band.eqGain, 0.051) << b;
                EXPECT_NEAR(read[b].eqFactor, band.eqFactor, 0.011) << b;
            }
        }
    }
}

// After a discard, an apply is still accepted but changes nothing.
TEST_F(CalibrationRunTest, DiscardLeavesTheLiveSettingAsItWas) {
    const sim::SceneWire before = live();
    ASSERT_EQ(run({kFrontChannels, 7, 0}).end, CalEnd::Completed);
    ASSERT_TRUE(link->IRC_Ctrl(static_cast<int>(CalCommand::Discard), kFrontChannels, 0, true));
    // An apply after the discard finds no result to keep.
    ASSERT_TRUE(link->IRC_Ctrl(static_cast<int>(CalCommand::Apply), kFrontChannels, 0, true));
    EXPECT_EQ(live(), before);
}

// With only kCalModuleDelay, no EQ requests go out. After apply, EQ and phase stay as they were
// and five delays change.
TEST_F(CalibrationRunTest, OnlyTheChosenModulesChangeTheLiveSetting) {
    const sim::SceneWire before = live();
    ASSERT_EQ(run({kFrontChannels, kCalModuleDelay, 0}).end, CalEnd::Completed);
    EXPECT_EQ(sent(device::DspSub::IrcEq), 0) << "no EQ module, no correction bands";
    ASSERT_TRUE(link->IRC_Ctrl(static_cast<int>(CalCommand::Apply), kFrontChannels, 0, true));
    const sim::SceneWire after = live();
    const auto& was = before.sources[0].channels;
    const auto& now = after.sources[0].channels;
    int delays = 0;
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(now[static_cast<std::size_t>(c)].eq, was[static_cast<std::size_t>(c)].eq) << c;
        EXPECT_EQ(now[static_cast<std::size_t>(c)].phase, was[static_cast<std::size_t>(c)].phase) << c;
        delays += now[static_cast<std::size_t>(c)].delay != was[static_cast<std::size_t>(c)].delay;
    }
    EXPECT_EQ(delays, 5);
}

// Each row must end Failed with kCalFailed and its reason, and the view must show calFailureText
// for that reason.
TEST_F(CalibrationRunTest, TheDeviceFailsWithItsReason) {
    struct Row {
        const char* name;
        std::function<void(sim::DeviceState&)> fault;
        int mask;
        int reason;
    };
    const Row rows[] = {
        {"no microphone", [](sim::DeviceState& s) { s.irc.noMicrophone = true; }, kFrontChannels, 1},
        {"a silent speaker", [](sim::DeviceState& s) { s.irc.silentSpeakers = 1U << 2; }, kFrontChannels, 2},
        {"a channel without a speaker",
         [](sim::DeviceState& s) { s.scenes[0].sources[0].channels[1].type = 0; }, kFrontChannels, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        dev->withState([&](sim::DeviceState& s) {
            // The calibration state and scene 0 are reset before each fault, so no row's fault
            // carries into the next.
            s.irc = {};
            s.scenes[0] = s.factoryScene();
            r.fault(s);
        });
        const CalOutcome o = run({r.mask, 7, 0});
        EXPECT_EQ(o.end, CalEnd::Failed);
        EXPECT_EQ(o.reason, r.reason);
        EXPECT_EQ(o.status, kCalFailed);
        CalibrationView view;
        view.started();
        view.onStatus(o.status, o.reason);
        EXPECT_EQ(view.tips, calFailureText(r.reason));
        EXPECT_FALSE(view.completedOk);
    }
}

// The run must end Stopped, send exactly one IrcCtrl packet whose first byte is the Stop command,
// and never reach the spectrum requests.
TEST_F(CalibrationRunTest, AStopEndsTheRunAndTellsTheDevice) {
    const sim::SceneWire before = live();
    // The third progress report asks for the stop, as the window's stop button would.
    const CalOutcome o = runCalibration(*link, tap, {kFrontChannels, 7, 0}, stop, [this](int) {
        if (++stops == 3) {
            stop = true;
        }
    });
    EXPECT_EQ(o.end, CalEnd::Stopped);
    EXPECT_EQ(sent(device::DspSub::IrcCtrl, static_cast<int>(CalCommand::Stop)), 1);
    EXPECT_EQ(sent(device::DspSub::IrcSpectrum), 0) << "stopped long before the spectra";
    ASSERT_TRUE(link->IRC_Ctrl(static_cast<int>(CalCommand::Apply), kFrontChannels, 0, true));
    EXPECT_EQ(live(), before) << "a stopped run leaves nothing to apply";
}

TEST_F(CalibrationRunTest, ADeviceThatFallsSilentEndsTheRunInBoundedTime) {
    // The module selection, the start and nine polls are answered; then nothing is.
    constexpr int kAnsweredPolls = 9;
    // The device falls silent after 2 + kAnsweredPolls answered packets.
    dev->scheduleFaults({{sim::FaultKind::Silent, 1000, 2 + kAnsweredPolls}});
    const auto t0 = clock->now();
    const CalOutcome o = run({kFrontChannels, 7, 0});
    const auto elapsed = clock->now() - t0;
    EXPECT_EQ(o.end, CalEnd::NoAnswer);
    EXPECT_NE(o.detail.find("no reply"), std::string::npos) << o.detail;
    // The answered rounds, then three reply waits with their pauses: not a poll forever.
    EXPECT_LE(elapsed, (kAnsweredPolls + kCalUnansweredLimit) * 2 * kCalPollMs +
                           kCalUnansweredLimit * device::kReplyWaitMs + 1000);
    EXPECT_NE(describeCalOutcome(o).find("stopped answering"), std::string::npos);
}

} // namespace
} // namespace nevrix
