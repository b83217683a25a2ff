// The channel curve is recomputed on the user-interface thread for every drag step of a band or a
// crossover handle, so it has to stay far below one frame.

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

void BM_CalcChannelCurve(benchmark::State& state) {
    const ChannelSetting ch = busyChannel();
    ChannelCurve curve;
    for (auto _ : state) {
        CalcChannelCurve(ch, curve);
        benchmark::DoNotOptimize(curve);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CalcChannelCurve)->Unit(benchmark::kMicrosecond);

} // namespace
