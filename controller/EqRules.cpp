/*
 * Pure rules over a Profile and currentModel(): arrow stepping of frequency and Q, clamping a band
 * to the model's limits, default band layouts from three fixed frequency tables, and which outputs
 * an edit of one channel also reaches. The reach functions read the link, bridge and monitor
 * fields of the profile. They are bounded by the model's channel counts and kChannelSlots, so
 * every index they return lies inside the profile's arrays.
 */
#include "controller/EqRules.h"

#include "app/ModelCfg.h"

#include <algorithm>
#include <cmath>

namespace nevrix {

namespace {

int roundedHz(double v) {
    // Clamping before lround keeps the conversion to int in range.
    return static_cast<int>(std::lround(std::clamp(v, -1.0e9, 1.0e9)));
}

// The three tables have 11, 21 and 31 entries, each running from 20 to 20000 Hz.
constexpr int kTable11[] = {20, 40, 80, 160, 315, 630, 1250, 2500, 5000, 10000, 20000};
constexpr int kTable21[] = {20,  28,   40,   56,   80,   112,  160,  220,   315,   450,  630,
                            890, 1250, 1800, 2500, 3600, 5000, 7100, 10000, 14000, 20000};
constexpr int kTable31[] = {20,   25,   31,   40,   50,   63,    80,    100,   125,  160,  200,
                            250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                            3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

} // namespace

int stepFreq(int f, bool up, int fmin, bool small) {
    // With fmin at least 1, log10 below stays defined.
    fmin = std::max(fmin, 1);
    if ((up && f >= kEqFreqMax) || (!up && f <= fmin)) {
        return f;
    }
    if (small) {
        return std::clamp(f + (up ? 1 : -1), fmin, kEqFreqMax);
    }
    const double lo = std::log10(static_cast<double>(fmin));
    const double span = std::log10(static_cast<double>(kEqFreqMax)) - lo;
    // e is the nearest of the 200 logarithmic grid points to f. Example with fmin 20: span is 3; f
    // = 1000 gives (3 − 1.301) × 200 / 3 ≈ 113.3, so e = 113. A step up then gives 10^(114 × 0.015
    // + 1.301) ≈ 1026 Hz.
    const int e = static_cast<int>(
        std::lround((std::log10(static_cast<double>(std::max(f, 1))) - lo) * kFreqArrowSteps / span));
    const auto at = [&](int steps) {
        const int s = std::clamp(e + (up ? steps : -steps), 0, kFreqArrowSteps);
        return roundedHz(std::pow(10.0, s * span / kFreqArrowSteps + lo));
    };
    int next = at(1);
    // When rounding to whole hertz lands back on f, a second grid step is taken so that the value
    // moves.
    if (next == f) {
        next = at(2);
    }
    return std::clamp(next, fmin, kEqFreqMax);
}

float stepQ(float q, bool up, float step, float qmin, float qmax) {
    // Example with qmax 10 and step 0.1: at 9.96 a step up leaves the value; at 9.9 it goes to
    // 10.0.
    if (up ? q > qmax - step / 2 : q < qmin + step / 2) {
        return q;
    }
    return std::clamp(q + (up ? step : -step), qmin, qmax);
}

EqBand clampedBand(EqBand band) {
    const auto& cfg = currentModel();
    if (!(band.eqFactor >= cfg.mEQ_FACTOR_MIN)) { // NaN too
        band.eqFactor = cfg.mEQ_FACTOR_MIN;
    }
    // This comes after the NaN check, so the upper bound acts on a real number.
    band.eqFactor = std::min(band.eqFactor, cfg.mEQ_FACTOR_MAX);
    if (!(band.eqGain >= kEqGainMin)) {
        band.eqGain = kEqGainMin;
    }
    band.eqGain = std::min(band.eqGain, kEqGainMax);
    band.freq = std::clamp(band.freq, cfg.mEQ_FREQ_MIN, kEqFreqMax);
    // Any type other than 1 (all-pass) becomes 0 (peaking).
    band.type = band.type == 1 ? 1 : 0;
    return band;
}

int defaultBandFreq(int bandCount, int i) {
    // The band count picks the table and the index is clamped to its ends. Example: 15 bands use
    // the 21-entry table, so band 14 is 2500 Hz and band 25 gives 20000 Hz.
    if (bandCount <= 11) {
        return kTable11[std::clamp(i, 0, 10)];
    }
    if (bandCount <= 21) {
        return kTable21[std::clamp(i, 0, 20)];
    }
    return kTable31[std::clamp(i, 0, 30)];
}

EqBand defaultBand(int bandCount, int i) {
    EqBand b;
    b.eqGain = 0.0f;
    b.eqFactor = 5.8f;
    b.freq = defaultBandFreq(bandCount, i);
    b.enable = true;
    b.type = 0;
    return b;
}

int eqPartnerOf(const Profile& p, int c) {
    // n is bounded by kChannelSlots, so the profile arrays are never indexed past their size.
    const int n = std::min(currentModel().mOUT_CHANNEL_NUMBER, kChannelSlots);
    if (c < 0 || c >= n) {
        return -1;
    }
    // A link takes precedence over a bridge. A link to itself or to a channel out of range falls
    // through to the bridge rule.
    if (p.linkMode && p.linkOutputs[c] >= 0 && p.linkOutputs[c] < n && p.linkOutputs[c] != c) {
        return p.linkOutputs[c];
    }
    // Bridged outputs pair as c/2, and the neighbour is c^1: 4 pairs with 5, and c = 5 reads
    // bridgeOutputs[2] and gives 4.
    if (p.bridgeOutputs[c / 2] != 0 && (c ^ 1) < n) {
        return c ^ 1;
    }
    return -1;
}

ChannelList eqLinkMembers(const Profile& p, int c, bool linkableOnly) {
    ChannelList out;
    const auto& cfg = currentModel();
    const int n = std::min(cfg.mOUT_CHANNEL_NUMBER, kChannelSlots);
    // A linkGroup of 0 means the channel is in no group, so the result is empty.
    if (!cfg.mHAS_LINK_SEL_CH_BUTTON || c < 0 || c >= n || p.linkGroup[c] == 0) {
        return out;
    }
    // With linkableOnly, only channels below mOUT_LINK_NUMBER count, and each must also share c's
    // stage.
    const int limit = linkableOnly ? std::min(cfg.mOUT_LINK_NUMBER, n) : n;
    for (int j = 0; j < limit; ++j) {
        if (j != c && p.linkGroup[j] == p.linkGroup[c] && (!linkableOnly || sameLinkStage(c, j))) {
            out.add(j);
        }
    }
    return out;
}

ChannelList eqMonitorMirrors(const Profile& p, int c) {
    ChannelList out;
    const auto& cfg = currentModel();
    const int n = cfg.mOUT_CHANNEL_NUMBER;
    // The same mapping the channel commands use: only the monitor slots the model has, and only
    // the two outputs that follow the regular ones.
    if (cfg.mFIRST_IN_CH_RUN_ON_DSP2 < 1 || p.source < 0 || p.source >= kSourceCount || c < 0 ||
        c >= kChannelSlots) {
        return out;
    }
    const int slots = std::min(cfg.mOUT_CHANNEL_MONITOR_NUMBER, kDsp2Inputs);
    for (int k = 0; k < slots; ++k) {
        const int m = p.monitorChIdx[p.source][k][c];
        // Only the two indices right after the regular outputs count: with 8 outputs, 8 and 9.
        // Each must also be a valid output slot and not c itself.
        if ((m == n || m == n + 1) && m < kOutputSlots && m != c) {
            out.add(m);
        }
    }
    return out;
}

} // namespace nevrix
