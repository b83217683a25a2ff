// One step of dragging a band on the curve: recompute the shown channel's response and repaint the
// control. It runs for every mouse move, so it has to fit well inside a 60 Hz frame. The curve
// computation alone is printed first, so that the two figures stand side by side.

#include "curve/UIEqualizer.h"
#include "dsp/ChannelCurve.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace nevrix::dsp;

namespace {

ChannelSetting busyChannel() {
    ChannelSetting ch;
    ch.hp = {40, PASS_LINKWITZ_RILEY, 8, false};
    ch.lp = {12000, PASS_BUTTERWORTH, 8, false};
    ch.eqSize = kMaxCurveBands;
    for (int b = 0; b < kMaxCurveBands; ++b) {
        BandSetting& band = ch.bands[b];
        band.freq = static_cast<int>(20.0 * std::pow(1000.0, b / 30.0));
        band.eqGain = static_cast<float>((b % 7) - 3) * 2.5f + 0.5f;
        band.eqFactor = 1.0f + static_cast<float>(b % 5);
    }
    return ch;
}

// The curve computation of a drag step alone, printed beside the whole step below.
void BM_CurveComputationAlone(benchmark::State& state) {
    ChannelSetting ch = busyChannel();
    ChannelCurve curve;
    int step = 0;
    for (auto _ : state) {
        ch.bands[10].eqGain = static_cast<float>(step % 24) * 0.5f - 6.0f;
        ch.bands[10].freq = 200 + (step % 50) * 10;
        ++step;
        CalcChannelCurve(ch, curve);
        benchmark::DoNotOptimize(curve);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CurveComputationAlone)->Unit(benchmark::kMillisecond);

// Control sizes: the whole of a 1280 x 720 window (the most it can get there) and its usual share
// of such a main window. Four channels are visible, the shown one filled, all with their phase.
void BM_CurveDragStep(benchmark::State& state) {
    ChannelSetting ch = busyChannel();
    std::vector<ChannelCurve> curves(4);
    for (ChannelCurve& c : curves) {
        CalcChannelCurve(ch, c);
    }
    const bool visible[] = {true, true, true, true};
    UIEqualizer eq;
    eq.resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    eq.SetDragAllDirection(true);
    eq.SetShowPhase(true);
    eq.setCurEqHpLp(ch.hp.fs, ch.lp.fs);
    QImage frame(eq.size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        ch.bands[10].eqGain = static_cast<float>(step % 24) * 0.5f - 6.0f;
        ch.bands[10].freq = 200 + (step % 50) * 10;
        ++step;
        CalcChannelCurve(ch, curves[0]);
        eq.SetEqBands(std::span(ch.bands.data(), ch.eqSize), 10);
        eq.SetChannelCurves(curves, 0, visible);
        eq.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_CurveDragStep)->Args({1280, 720})->Args({1240, 330})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
