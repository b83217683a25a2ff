/*
 * Copies one stored output channel into the filter-response code's setting field by field: both
 * crossover sides, the EQ bypass flag and the channel's bands.
 */
#include "model/CurveInput.h"

#include <algorithm>

namespace nevrix {

namespace {

dsp::CrossoverSide sideOf(const PassFilter& side) {
    return dsp::CrossoverSide{side.fs, side.type, side.slope, side.bypass};
}

} // namespace

dsp::ChannelSetting channelSettingOf(const Profile& profile, int ch) {
    dsp::ChannelSetting out;
    const EqBand* bands = profile.bands(ch);
    // bands() already returns nullptr outside the model's output and monitor channels; the ch
    // bound also keeps channels[ch] inside its array, and eqSize 0 draws flat.
    if (bands == nullptr || ch < 0 || ch >= kOutputSlots) {
        out.eqSize = 0;
        return out;
    }
    const ChannelConfig& channel = profile.channels[ch];
    out.hp = sideOf(channel.crossover.hp);
    out.lp = sideOf(channel.crossover.lp);
    // The stored bypass defaults to true; it is copied, never left to the curve's own default.
    out.bypass = channel.bypass;
    out.eqSize = std::clamp(channel.eqSize, 0, dsp::kMaxCurveBands);
    for (int b = 0; b < out.eqSize; ++b) {
        out.bands[b] = dsp::BandSetting{bands[b].eqGain, bands[b].eqFactor, bands[b].freq, bands[b].enable,
                                        bands[b].type};
    }
    return out;
}

} // namespace nevrix
