// Sending a scene profile to the live setting and reading the whole live state back, against the
// virtual device at USB speed (1 ms per report). Both are chains of request and reply, so their
// floor is the number of exchanges times that delay; "ratio" says how close the link comes to it.

#include "UsbSpeed.h"
#include "controller/Connection.h"
#include "controller/ProfileTransfer.h"
#include "controller/StateSink.h"

#include <memory>

namespace {

using namespace nevrix;
using bench::kDelayMs;
using bench::secondsSince;

void report(benchmark::State& state, int exchanges, double seconds) {
    bench::reportChain(state, exchanges, seconds);
}

void BM_ReadWholeLiveState(benchmark::State& state) {
    auto clock = std::make_shared<device::SteadyClock>();
    auto dev = std::make_shared<sim::VirtualDevice>(clock, kDelayMs);
    int exchanges = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto mirror = std::make_unique<DeviceMirror>();
        StateSink sink(*mirror);
        device::DspDevice link(dev, clock);
        link.SetNotifyWindow(&sink);
        link.OpenHIDDevice("");
        const auto t0 = std::chrono::steady_clock::now();
        const SyncResult r = SyncCurrentScene(link, nullptr, {});
        seconds = secondsSince(t0);
        state.SetIterationTime(seconds);
        link.SetNotifyWindow(nullptr);
        if (!r.read.completed) {
            state.SkipWithError("the read did not complete");
            break;
        }
        exchanges = r.read.exchanges + 1; // and the handshake
    }
    report(state, exchanges, seconds);
}
BENCHMARK(BM_ReadWholeLiveState)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SendSceneProfile(benchmark::State& state) {
    auto clock = std::make_shared<device::SteadyClock>();
    auto dev = std::make_shared<sim::VirtualDevice>(clock, kDelayMs);
    auto mirror = std::make_unique<DeviceMirror>();
    StateSink sink(*mirror);
    device::DspDevice link(dev, clock);
    link.SetNotifyWindow(&sink);
    link.OpenHIDDevice("");
    if (SyncCurrentScene(link, nullptr, {}).connect != kConnectOk) {
        state.SkipWithError("no handshake");
        return;
    }
    auto profile = std::make_unique<Profile>(mirror->current);
    for (int c = 0; c < 12; ++c) {
        profile->channels[c].gain = -1.5f;
        profile->eqArray[c][5].eqGain = 3.0f;
    }
    int exchanges = 0;
    int reports = 0;
    double seconds = 0;
    for (auto _ : state) {
        const int reportsBefore = dev->reportsRead();
        const auto t0 = std::chrono::steady_clock::now();
        const TransferOutcome out = SetReadCurProfileToMCU(link, *profile, {});
        seconds = secondsSince(t0);
        state.SetIterationTime(seconds);
        if (!out.complete()) {
            state.SkipWithError("the transfer did not complete");
            break;
        }
        exchanges = out.commands;
        reports = dev->reportsRead() - reportsBefore;
    }
    link.SetNotifyWindow(nullptr);
    report(state, exchanges, seconds);
    // Input reports read: more than the exchanges when replies span several reports.
    state.counters["reports"] = reports;
}
BENCHMARK(BM_SendSceneProfile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
