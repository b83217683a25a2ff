/*
 * Builds and edits a Profile against the current model record. The constructor takes band counts
 * from the model and calls resetToDefaults, which fills the per-channel, per-source and mix arrays
 * for the model's channels. The column helpers copy or clear one output's mixer or channel
 * settings for bridging and linking, and the monitor functions map second-DSP inputs to the output
 * that carries them. Every count is read from currentModel() at call time, so the model must be in
 * place before a Profile is built or reset.
 */
#include "model/Profile.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "model/ProfileDefaults.h"

#include <algorithm>
#include <iterator>

namespace nevrix {

namespace {

bool inSlots(int index, int slots) {
    return index >= 0 && index < slots;
}

// Output and monitor channels of the model, bounded by the channel records.
int usedChannels(const ModelCfg& cfg) {
    // Clamped so a model record with larger counts cannot index past kChannelSlots; this is the
    // bound for bands() and for the EQ defaults.
    return std::clamp(cfg.mOUT_CHANNEL_NUMBER + cfg.mOUT_CHANNEL_MONITOR_NUMBER, 0, kChannelSlots);
}

int outputChannels(const ModelCfg& cfg) {
    return std::clamp(cfg.mOUT_CHANNEL_NUMBER, 0, kChannelSlots);
}

template <typename T, std::size_t N>
void fill(T (&array)[N], T value) {
    std::fill(std::begin(array), std::end(array), value);
}

} // namespace

void PassFilter::setFs(int hz) {
    // The floor is read on each call, so it follows the current model. With a floor of 20, 5
    // becomes 20, 30000 becomes 20000 and 1000 stays.
    const int low = currentModel().mEQ_FREQ_MIN;
    // A corner above the audio band is a broken value, not a request for the lowest corner: the
    // nearest valid corner keeps a low-pass from silencing the channel.
    fs = hz < low ? low : std::min(hz, kMaxCornerHz);
}

void PassFilter::setType(int code) {
    // Any code outside 0..4 falls back to Butterworth rather than being clamped to the nearest
    // characteristic.
    type = code >= kPassTypeQ1 && code <= kPassTypeChebyshev ? code : kPassTypeButterworth;
}

void PassFilter::setSlope(int order) {
    slope = std::clamp(order, 0, kMaxPassSlope);
    // Slope 0 means the side is off, so bypass is derived here and stays in step with the order.
    bypass = slope == 0;
}

Profile::Profile() {
    const ModelCfg& cfg = currentModel();
    for (ChannelConfig& ch : channels) {
        ch.phase = true; // slots beyond the model's channels keep this creation state
    }
    for (auto& row : monitorChIdx) {
        for (auto& entries : row) {
            fill(entries, -1);
        }
    }
    outChannelCount = cfg.mOUT_CHANNEL_NUMBER;
    for (int c = 0; c < kChannelSlots; ++c) {
        // Taken from the model before resetToDefaults, which copies these counts into each
        // channel's eqSize.
        eqBandCounts[c] = std::clamp(cfg.mOUT_CH_EQ_BANDS[c], 0, kEqBandSlots);
    }
    resetToDefaults();
}

void Profile::resetToDefaults() {
    const ModelCfg& cfg = currentModel();
    // Only the first n channel slots are reset; slots past the model's outputs keep what they
    // held.
    const int n = outputChannels(cfg);

    model = fwMainVer = fwSlaveVer = -1;
    powerOffDelay = 0;
    inputThreshold = -60;
    ktvHowling = 0;
    ktvMicVol = 60;
    ktvMusicVol = 60;
    ktvVoiceChanger = ktvEchoLevel = ktvEchoDelay = ktvReverbLevel = ktvReverbTime = 0;

    for (int c = 0; c < n; ++c) {
        compBypass[c] = 1;
        compThreshold[c] = 64.0f;
        compRatio[c] = 100.0f;
        compAttack[c] = 1000;
        compRelease[c] = 30000;
        compSoftKnee[c] = 24.0f;
    }

    // The defaults follow outChannelCount, so setOutChannelMode sets it before resetting; channels
    // past the returned table get type 0.
    const std::span<const int> types = defaultOutputTypes(outChannelCount);
    for (int c = 0; c < n; ++c) {
        outputs[c] = c < static_cast<int>(types.size()) ? types[c] : 0;
        outputs_bk[c] = outputs[c];
    }

    mainVolumeMute = false;
    currOutChannel = 0;
    lockMode = false;
    linkMode = false;
    fill(linkOutputs, -1);

    source = kSourceOptical;
    mainVolume = cfg.mDEFAULT_MAIN_VOLUME;
    acc = 0;
    ampOn = remOut1On = remOut2On = true;
    spkOhm = spkOhm13 = spkOhm21 = true;
    noiseGateOn = false;
    remOutDelay = 0;
    subVolume = 0;
    editScene = 0;

    // One bridge pair per two outputs: with 8 outputs, pairs 0..3 are cleared.
    for (int k = 0; k < n / 2; ++k) {
        bridgeOutputs[k] = 0;
    }

    for (int s = 0; s < kSourceCount; ++s) {
        for (int c = 0; c < kInputSlots; ++c) {
            // Routing masks come from the model id; the mix volumes below are derived from them,
            // so this must run first.
            inputs[s][c] = defaultRouting(cfg.mSwModelID, s, c);
        }
    }

    if (cfg.mFIRST_IN_CH_RUN_ON_DSP2 > 0) {
        for (auto& row : monitorChIdx) {
            for (auto& entries : row) {
                fill(entries, -1);
            }
        }
    }

    const int rows = mixRowCount();
    for (int s = 0; s < kSourceCount; ++s) {
        for (int j = 0; j < rows; ++j) {
            // Row j of the mix matches bit j of an output's input mask; j % 32 keeps the shift
            // inside the 32-bit mask.
            const std::uint32_t bit = 1u << (j % 32);
            for (int c = 0; c < n; ++c) {
                int volume = 0;
                if ((static_cast<std::uint32_t>(inputs[s][c]) & bit) != 0) {
                    // A routed input gets 100 percent, or mLESS_PERCENT on channels from
                    // mWOOFER_OFFSET up when the model asks for it; an unrouted one gets 0. A mask
                    // of 0b101 on output c gives rows 0 and 2 a volume.
                    volume =
                        cfg.mUSE_LESS_PERCENT_FOR_WOOFER && c >= cfg.mWOOFER_OFFSET ? cfg.mLESS_PERCENT : 100;
                }
                inputMixVolume[s][j][c] = volume;
                // outDistort is per output rather than per row, so it is cleared once, on the
                // first row.
                if (j == 0) {
                    outDistort[s][c] = 0;
                }
            }
            inMixPhase[s][j] = 0;
            inDistort[s][j] = 0;
            csmViceSource[s][j] = kNoViceSource;
            csmViceCh[s][j] = 0;
            csmViceGain[s][j] = 0;
        }
    }

    fill(showOutChEqualizer, false);

    const int bandsInUse = std::clamp(cfg.mOUTPUT_EQ_NUMBER, 0, kEqBandSlots);
    // Covers monitor channels too, so their bands and channel settings get defaults as well.
    for (int c = 0; c < usedChannels(cfg); ++c) {
        for (int b = 0; b < bandsInUse; ++b) {
            eqArray[c][b] = EqBand{0.0f, 5.8f, defaultBandFrequency(eqBandCounts[c], b), true, 0};
        }
        ChannelConfig& ch = channels[c];
        // The channel is rebuilt from its struct defaults, dropping gain, delay, mute and phase,
        // before eqSize and the crossover are set from the model and the output type chosen above.
        ch = ChannelConfig{};
        ch.eqSize = eqBandCounts[c];
        ch.crossover = defaultCrossover(cfg.mSwModelID, outputs[c]);
    }

    soloChannel = -1;
}

void Profile::setOutChannelMode(bool sixChannels) {
    outChannelCount = sixChannels ? 6 : 8;
    resetToDefaults();
}

void Profile::clearMixConfig(int ch) {
    DebugLog("clear mix config of %d\n", ch);
    // ch is an output column of the mix arrays, bounded by kInputSlots, the size of their last
    // index.
    if (!inSlots(ch, kInputSlots)) {
        return;
    }
    const int rows = mixRowCount();
    for (int s = 0; s < kSourceCount; ++s) {
        inputs[s][ch] = 0;
        for (int j = 0; j < rows; ++j) {
            inputMixVolume[s][j][ch] = 0;
        }
    }
}

void Profile::copyMixConfig(int from, int to) {
    DebugLog("copy mix config from %d to %d\n", from, to);
    if (!inSlots(from, kInputSlots) || !inSlots(to, kInputSlots)) {
        return;
    }
    const int rows = mixRowCount();
    for (int s = 0; s < kSourceCount; ++s) {
        // Copies the routing mask and each row's volume of that column for every source, so the
        // target hears the same inputs at the same levels.
        inputs[s][to] = inputs[s][from];
        for (int j = 0; j < rows; ++j) {
            inputMixVolume[s][j][to] = inputMixVolume[s][j][from];
        }
    }
}

void Profile::copyOutConfig(int from, int to, bool withDelay) {
    DebugLog("copy out config from %d to %d\n", from, to);
    if (!inSlots(from, kChannelSlots) || !inSlots(to, kChannelSlots)) {
        return;
    }
    const ModelCfg& cfg = currentModel();
    ChannelConfig& dst = channels[to];
    const ChannelConfig& src = channels[from];
    // Only the target's own band count is copied, so a source with more bands does not enlarge it;
    // band type is left unchanged.
    const int bandCount = std::clamp(dst.eqSize, 0, kEqBandSlots);
    for (int i = 0; i < bandCount; ++i) {
        EqBand& b = eqArray[to][i];
        const EqBand& a = eqArray[from][i];
        b.enable = a.enable;
        b.eqFactor = a.eqFactor;
        b.eqGain = a.eqGain;
        b.freq = a.freq;
    }
    Crossover& x = dst.crossover;
    const Crossover& y = src.crossover;
    // Going through the setters re-checks the source values and keeps each side's bypass derived
    // from its slope instead of copying it.
    x.hp.setType(y.hp.type);
    x.lp.setType(y.lp.type);
    x.hp.setFs(y.hp.fs);
    x.lp.setFs(y.lp.fs);
    x.hp.setSlope(y.hp.slope);
    x.lp.setSlope(y.lp.slope);
    dst.bypass = src.bypass;
    // Delay and gain are copied only when the model does not link them by difference; otherwise
    // the target keeps its own value.
    if (withDelay && !cfg.mLINK_CH_DELAY_WITH_DELTA) {
        dst.delay = src.delay;
    }
    if (!cfg.mLINK_CH_VOL_WITH_DELTA) {
        dst.gain = src.gain;
    }
}

void Profile::mix2monitorChIdx(int src, int inCh, int outCh) {
    DebugLog("%s %d\n", "Profile::mix2monitorChIdx", __LINE__);
    const ModelCfg& cfg = currentModel();
    const int first = cfg.mFIRST_IN_CH_RUN_ON_DSP2;
    // Only models with a second DSP, whose first such input is 1 or above, have rows, and only for
    // inputs from that one up.
    if (first < 1 || inCh < first || inCh >= cfg.mMAX_INPUT_CHANNEL_NUMBER) {
        return;
    }
    const int row = inCh - first;
    if (!inSlots(src, kSourceCount) || !inSlots(row, kDsp2Inputs) || !inSlots(outCh, kChannelSlots)) {
        return;
    }
    // The row is cleared first, so within one source an input maps to one output at a time.
    fill(monitorChIdx[src][row], -1);
    monitorChIdx[src][row][outCh] = monitorChannelOfInput(inCh);
    DebugLog("=======================> source:%d in_ch:%d out_ch:%d with %d\n", src, inCh, outCh,
             monitorChIdx[src][row][outCh]);
}

void Profile::mix2monitorChIdxs() {
    DebugLog("%s %d\n", "Profile::mix2monitorChIdxs", __LINE__);
    const ModelCfg& cfg = currentModel();
    const int first = cfg.mFIRST_IN_CH_RUN_ON_DSP2;
    if (first <= 0) {
        return;
    }
    for (auto& row : monitorChIdx) {
        for (auto& entries : row) {
            fill(entries, -1);
        }
    }
    const int n = outputChannels(cfg);
    // Only the analogue sources feed the second DSP; only two of its inputs have a row.
    const int last = std::min({cfg.mMAX_INPUT_CHANNEL_NUMBER, first + kDsp2Inputs, 32});
    for (int s : {kSourceLowLevel, kSourceHighLevel}) {
        for (int j = first; j < last; ++j) {
            const std::uint32_t bit = 1u << j;
            for (int c = 0; c < n; ++c) {
                if ((static_cast<std::uint32_t>(inputs[s][c]) & bit) != 0) {
                    monitorChIdx[s][j - first][c] = monitorChannelOfInput(j);
                    DebugLog("=======================> source:%d in_ch:%d out_ch:%d with %d\n", s, j, c,
                             monitorChIdx[s][j - first][c]);
                    // The lowest output whose mask includes input j takes the entry; later outputs
                    // routed from the same input get none.
                    break;
                }
            }
        }
    }
}

bool Profile::hasOutputType(int type) const {
    const int n = outputChannels(currentModel());
    return std::find(outputs, outputs + n, type) != outputs + n;
}

EqBand* Profile::bands(int c) {
    // Bounded by output plus monitor channels, so callers get nullptr for unused slots and must
    // check it.
    return inSlots(c, usedChannels(currentModel())) ? eqArray[c] : nullptr;
}

const EqBand* Profile::bands(int c) const {
    return inSlots(c, usedChannels(currentModel())) ? eqArray[c] : nullptr;
}

int Profile::shownBandCount(int c) const {
    const ModelCfg& cfg = currentModel();
    if (!inSlots(c, usedChannels(cfg))) {
        return 0;
    }
    // Model id 47 always shows 11 bands, whatever the channel's eqSize.
    return cfg.mSwModelID == 47 ? 11 : std::clamp(channels[c].eqSize, 0, kEqBandSlots);
}

int outputTypeMirror(int type) {
    static constexpr int kMirror[kMaxOutputType + 1] = {-1, 7,  8,  9,  10, 11, 12, 1,  2,  3,
                                                        4,  5,  6,  16, 17, 18, 13, 14, 15, -1,
                                                        -1, -1, 23, 22, -1, 26, 25, -1, -1};
    return inSlots(type, kMaxOutputType + 1) ? kMirror[type] : -1;
}

const char* outputTypeMenuKey(int type) {
    static constexpr const char* kKeys[kMaxOutputType + 1] = {
        "output_item_empty",
        "output_menu_front_left_high_freq",
        "output_menu_front_left_mid_freq",
        "output_menu_front_left_low_freq",
        "output_menu_front_left_mid_high_freq",
        "output_menu_front_left_mid_low_freq",
        "output_menu_front_left_all_freq",
        "output_menu_front_right_high_freq",
        "output_menu_front_right_mid_freq",
        "output_menu_front_right_low_freq",
        "output_menu_front_right_mid_high_freq",
        "output_menu_front_right_mid_low_freq",
        "output_menu_front_right_all_freq",
        "output_menu_rear_left_high_freq",
        "output_menu_rear_left_low_freq",
        "output_menu_rear_left_all_freq",
        "output_menu_rear_right_high_freq",
        "output_menu_rear_right_low_freq",
        "output_menu_rear_right_all_freq",
        "output_menu_center_high_freq",
        "output_menu_center_low_freq",
        "output_menu_center_all_freq",
        "output_menu_subwoof_left",
        "output_menu_subwoof_right",
        "output_menu_subwoof_low",
        "output_menu_rear_left_mid_freq",
        "output_menu_rear_right_mid_freq",
        "output_menu_front_center_all_freq",
        "output_menu_rear_center_all_freq",
    };
    // nullptr for codes outside 0..kMaxOutputType, so callers must check before using the key.
    return inSlots(type, kMaxOutputType + 1) ? kKeys[type] : nullptr;
}

int sourceInputChannelCount(int source) {
    const ModelCfg& c = currentModel();
    const int counts[kSourceCount] = {c.mOPT_INPUT_CHANNEL_NUMBER, c.mCOAX_INPUT_CHANNEL_NUMBER,
                                      c.mBT_INPUT_CHANNEL_NUMBER,  c.mAUX_INPUT_CHANNEL_NUMBER,
                                      c.mLOW_INPUT_CHANNEL_NUMBER, c.mHI_INPUT_CHANNEL_NUMBER,
                                      c.mDMP_INPUT_CHANNEL_NUMBER, c.mUDP_INPUT_CHANNEL_NUMBER,
                                      c.mSCP_INPUT_CHANNEL_NUMBER, c.mA2B_INPUT_CHANNEL_NUMBER};
    // Counts follow the InputSource order: index 4, the low-level source, reads
    // mLOW_INPUT_CHANNEL_NUMBER.
    return inSlots(source, kSourceCount) ? counts[source] : 0;
}

int monitorChannelOfInput(int inCh) {
    const ModelCfg& cfg = currentModel();
    const int first = cfg.mFIRST_IN_CH_RUN_ON_DSP2;
    if (first < 1 || inCh < first || inCh >= cfg.mMAX_INPUT_CHANNEL_NUMBER) {
        return -1;
    }
    // Second-DSP inputs follow the output channels: with 8 outputs and a first input of 6, input 7
    // maps to 7 + 8 - 6 = 9.
    return inCh + cfg.mOUT_CHANNEL_NUMBER - first;
}

bool sameLinkStage(int a, int b) {
    const int stage1 = currentModel().mOUT_LINK_STAGE1_NUM;
    // Compares which side of the boundary each channel is on: with a boundary of 4, channels 1 and
    // 3 match, 3 and 4 do not.
    return (a < stage1) == (b < stage1);
}

int mixRowCount() {
    const ModelCfg& cfg = currentModel();
    // The clamp keeps every mix loop within kInputSlots rows even if the model's two counts add up
    // to more.
    return std::clamp(cfg.mMIXER_MAX_INPUT_CH + cfg.mSPLIT_CROSS_SOURCE_MIX_CH, 0, kInputSlots);
}

} // namespace nevrix
