#include "dsp/ChannelCurve.h"

#include <algorithm>
#include <numbers>

namespace nevrix::dsp {

namespace {

void addCrossoverSide(const CrossoverSide& side, bool isLowPass, ChannelStages& out) {
    if (side.bypass) {
        return;
    }
    std::array<Biquad, kMaxPassSections> biquads;
    const PassDesign design =
        DesignPassFilter(isLowPass, false, side.fs, side.slope, side.type, kCurveSampleRate);
    const int used = PassDesignToBiquads(design, isLowPass, biquads);
    for (int i = 0; i < used; ++i) {
        out.stage[out.count++] = {isLowPass ? StageSource::LowPass : StageSource::HighPass, i,
                                  biquads[i].b2 == 0.0 && biquads[i].a2 == 0.0 ? 1 : 2, biquads[i]};
    }
}

} // namespace

double PhaseToCurveUnits(double radians) {
    return WrapPhase(radians) * 12.0 / std::numbers::pi;
}

ChannelStages CalcChannelStages(const ChannelSetting& channel) {
    ChannelStages out;
    addCrossoverSide(channel.hp, false, out);
    addCrossoverSide(channel.lp, true, out);
    const int bands = std::clamp(channel.eqSize, 0, kMaxCurveBands);
    for (int b = 0; b < bands; ++b) {
        const BandSetting& band = channel.bands[b];
        // Bypass and disable take the gain away but keep the band: an all-pass band still turns
        // the phase.
        const double gain = !channel.bypass && band.enable ? band.eqGain : 0.0;
        out.stage[out.count++] = {StageSource::Band, b, 2,
                                  BandBiquad(kCurveSampleRate, band.freq, gain, band.eqFactor, band.type)};
    }
    return out;
}

void CalcChannelCurve(const ChannelSetting& channel, ChannelCurve& out) {
    const auto grid = StandardFreqGrid();
    std::copy(grid.begin(), grid.end(), out.freq.begin());
    const ChannelStages stages = CalcChannelStages(channel);
    std::array<Biquad, kMaxCurveStages> biquads;
    for (int i = 0; i < stages.count; ++i) {
        biquads[i] = stages.stage[i].coeffs;
    }
    EvalCascadeResponse(std::span(biquads).first(stages.count), kCurveSampleRate, grid, out.magDb, out.phase);
    for (double& p : out.phase) {
        p *= 12.0 / std::numbers::pi;
    }
}

} // namespace nevrix::dsp
