// The channel curve is recomputed on the user-interface thread for every drag step of a band or a
// crossover handle, so it has to stay far below one frame. Both figures are printed: a drag, which
// reuses the groups of sections that did not change, and a curve whose every section is new.

#include "dsp/ChannelCurve.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace nevrix::dsp;

namespace {

ChannelSetting busyChannel() {
    ChannelSetting ch;
    ch.hp = {40, PASS_LINKWITZ_RILEY, 8, false};
    ch.lp = {12000, PASS_BUTTERWORTH, 8, false};
    ch.eqSize = kMaxCurveBands;
    ch.bypass = false;
    for (int b = 0; b < kMaxCurveBands; ++b) {
        BandSetting& band = ch.bands[b];
        band.freq = static_cast<int>(20.0 * std::pow(1000.0, b / 30.0));
        band.eqGain = static_cast<float>((b % 7) - 3) * 2.5f + 0.5f;
        band.eqFactor = 1.0f + static_cast<float>(b % 5);
        band.enable = true;
        band.type = EQ_BAND_PEAK;
    }
    return ch;
}

// A drag of one band: every call moves band 10 to a setting it has not had in a long while, so its
// group of sections is evaluated anew while the other groups are kept from the call before.
void BM_CalcChannelCurve_DragOneBand(benchmark::State& state) {
    ChannelSetting ch = busyChannel();
    ChannelCurve curve;
    int step = 0;
    for (auto _ : state) {
        ch.bands[10].freq = 200 + step % 1000;
        ch.bands[10].eqGain = -6.0f + static_cast<float>(step / 1000 % 24) * 0.5f;
        ++step;
        CalcChannelCurve(ch, curve);
        benchmark::DoNotOptimize(curve);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CalcChannelCurve_DragOneBand)->Unit(benchmark::kMicrosecond);

// Every section new on every call (a scene load, another channel's first curve): nothing is kept.
void BM_CalcChannelCurve_EverySectionNew(benchmark::State& state) {
    const ChannelSetting base = busyChannel();
    ChannelSetting ch = base;
    ChannelCurve curve;
    int step = 0;
    for (auto _ : state) {
        ch.hp.fs = base.hp.fs + step % 100;
        ch.lp.fs = base.lp.fs + step % 100;
        for (int b = 0; b < kMaxCurveBands; ++b) {
            ch.bands[b].eqGain = base.bands[b].eqGain + static_cast<float>(step % 1000) * 0.001f;
        }
        ++step;
        CalcChannelCurve(ch, curve);
        benchmark::DoNotOptimize(curve);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CalcChannelCurve_EverySectionNew)->Unit(benchmark::kMicrosecond);

} // namespace
