// nevrix-cli calibrate against the virtual device's cabin: a run with --apply changes what a later
// sync reads, a discarded one changes nothing, a model without calibration and channels the run may
// not measure are refused before anything is sent, and a device that falls silent ends the run.

#include "sim/StateFile.h"

#include "DrivenRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace nevrix {
namespace {

using test::runDriven;

// The demo record with calibration: 16 outputs, the last two subwoofers.
constexpr const char* kCalibratingModel = "201";

// Builds a fresh DeviceState, makes it the calibrating model, then fills it from the state file
// the simulated device saved, so a test sees what the device holds between runs. A failed load is
// recorded as a non-fatal expectation with its message, and scene 0 is still returned.
sim::SceneWire liveOf(const std::string& stateFile) {
    auto state = std::make_unique<sim::DeviceState>();
    state->becomeModel(static_cast<std::uint8_t>(std::stoi(kCalibratingModel)));
    sim::StateFile file(stateFile);
    std::string message;
    EXPECT_EQ(file.load(*state, message), sim::StateFile::Load::Loaded) << message;
    return state->scenes[0];
}

// With no --sim-model the simulator runs its default model, which has no calibration. The refusal
// must come before any "calibrating" progress line is printed.
TEST(CliCalibrateTest, AModelWithoutCalibrationIsRefused) {
    const test::DrivenRun r = runDriven({"--simulate", "--sim-delay", "0", "calibrate", "--apply"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("has no automatic calibration; nothing sent"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("calibrating"), std::string::npos);
}

// Every run in this test passes the same --sim-state file, so the device's memory carries over
// from one runDriven call to the next.
TEST(CliCalibrateTest, AnAppliedRunIsWhatTheNextSyncReadsAndADiscardedOneChangesNothing) {
    test::TempDir dir;
    const std::string state = dir.file("device.json");
    const std::vector<std::string> sim = {"--sim-state",     state,         "--sim-model",
                                          kCalibratingModel, "--sim-delay", "0"};
    // Puts the simulator options in front of each command, so every run uses the same state file,
    // model 201 and zero delay.
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), sim.begin(), sim.end());
        return args;
    };
    // The first sync leaves a state file behind; liveOf expects it to load. Its scene becomes the
    // baseline the later checks compare against.
    const test::DrivenRun before = runDriven(with({"sync"}));
    ASSERT_EQ(before.rc, 0) << before.err;
    const sim::SceneWire fresh = liveOf(state);

    // Without --apply the run ends "discarded", and the stored scene must equal the baseline
    // exactly.
    const test::DrivenRun discarded = runDriven(with({"calibrate", "--channels", "1,2,3,4"}));
    ASSERT_EQ(discarded.rc, 0) << discarded.err;
    EXPECT_NE(discarded.out.find("discarded"), std::string::npos) << discarded.out;
    EXPECT_EQ(liveOf(state), fresh);

    const test::DrivenRun applied = runDriven(with({"calibrate", "--apply"}));
    ASSERT_EQ(applied.rc, 0) << applied.err;
    // Each progress phase, the final percentage, the per-channel results from CH1 through CH14 and
    // an EQ band line must all be printed.
    for (const char* line : {"checking the speakers", "locating the speakers", "computing the correction EQ",
                             "testing the frequency response", "[100%] done", "CH1: distance 0.",
                             "CH14: distance", "  band  1:", "applied"}) {
        EXPECT_NE(applied.out.find(line), std::string::npos) << line << "\n" << applied.out;
    }
    // The subwoofers (channels 15 and 16) are not measured on this model.
    EXPECT_EQ(applied.out.find("CH15:"), std::string::npos) << applied.out;
    // Channel indices 0 to 13 are CH1 to CH14, the channels this model measures.
    const sim::SceneWire calibrated = liveOf(state);
    const auto& was = fresh.sources[0].channels;
    const auto& now = calibrated.sources[0].channels;
    int trims = 0;
    int delays = 0;
    int eqs = 0;
    // Each comparison adds 0 or 1, so each counter ends between 0 and 14.
    for (std::size_t c = 0; c < 14; ++c) {
        trims += now[c].trim != was[c].trim;
        delays += now[c].delay != was[c].delay;
        eqs += now[c].eq != was[c].eq;
    }
    // At least 5 trims change. 13 of 14 delays change, so exactly one measured channel keeps its
    // delay. Every one of the 14 EQs changes.
    EXPECT_GE(trims, 5);
    EXPECT_EQ(delays, 13);
    EXPECT_EQ(eqs, 14);
    // Index 14 is CH15, a subwoofer, which must be left exactly as it was.
    EXPECT_EQ(now[14], was[14]);

    const test::DrivenRun after = runDriven(with({"sync"}));
    ASSERT_EQ(after.rc, 0) << after.err;
    // A fresh read of the device must show the applied values, so its output differs from the
    // first sync.
    EXPECT_NE(after.out, before.out) << "the read shows the calibration";
}

// Argument refusals exit with 2 and a device failure with 1. In every case nothing may be reported
// as applied.
TEST(CliCalibrateTest, RefusalsAndFailuresEndWithTheirReason) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int rc;
        const char* message;
    };
    const std::vector<std::string> sim = {"--simulate", "--sim-model", kCalibratingModel, "--sim-delay", "0"};
    // The fault "silent=1000@220" starts after request 220. That is past the roughly 210 requests
    // of the handshake and the read, so the silence lands in the measurement itself.
    const Case cases[] = {
        {"a subwoofer channel", {"calibrate", "--channels", "15"}, 2, "channel 15 drives a subwoofer"},
        {"a channel beyond the mask", {"calibrate", "--channels", "17"}, 2, "'17' is no channel number"},
        {"an unknown module", {"calibrate", "--modules", "eq,bass"}, 2, "unknown module 'bass'"},
        {"both decisions", {"calibrate", "--apply", "--discard"}, 2, "exclude each other"},
        // The handshake and the read take about 210 requests; the device falls silent mid-run.
        {"silence mid-run",
         {"--sim-fault", "silent=1000@220", "calibrate", "--apply"},
         1,
         "stopped answering during the calibration"},
    };
    // Each case is appended to the shared simulator options. SCOPED_TRACE labels any failure with
    // the case's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = sim;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::DrivenRun r = runDriven(args);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("applied"), std::string::npos);
    }
}

} // namespace
} // namespace nevrix
