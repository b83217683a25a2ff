/*
 * Brings a Profile's values into the ranges that the current model and the wire formats allow.
 * bringIntoRange reads its counts from currentModel(), then walks the header values, the
 * per-channel routing, the per-source input tables, the bridges and each channel's level, delay,
 * crossover and EQ bands. RangeGuard performs each fix-up and logs the old and new value, tagged
 * with the caller's where string and up to two indices. Values already in range are left as they
 * are and nothing is logged for them. Only entries inside the model's counts are checked; slots
 * past them keep whatever they hold.
 */
#include "model/ProfileRanges.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"

#include <algorithm>

namespace nevrix {

namespace {

// ACC delay: one byte the device reports signed.
constexpr std::int32_t kMaxAcc = 127;
// Subwoofer volume and input threshold: signed bytes on the wire.
constexpr std::int32_t kSignedByteMin = -128;
constexpr std::int32_t kSignedByteMax = 127;
// The power-off delay travels as 16 bits.
constexpr std::uint32_t kMaxPowerOffDelay = 0xFFFF;
// A cross-source partner gain travels as gain + 32 in one byte.
constexpr std::int32_t kMinViceGain = -32;

class RangeGuard {
public:
    explicit RangeGuard(const char* where) : mWhere(where) {}

    template <typename T>
    void clamp(T& value, T low, T high, const char* what, int a = -1, int b = -1) {
        if (value >= low && value <= high) {
            return;
        }
        const T old = value;
        // For example, a gain of 5.0 against -60 .. 0 becomes 0, and -70 becomes -60.
        value = value < low ? low : high;
        log(what, a, b, static_cast<double>(old), static_cast<double>(value));
    }

    template <typename T>
    void replace(T& value, bool valid, T with, const char* what, int a = -1, int b = -1) {
        if (valid) {
            return;
        }
        const T old = value;
        value = with;
        log(what, a, b, static_cast<double>(old), static_cast<double>(value));
    }

    // A switch stored as a number: anything but 0 means on, and on is 1.
    void flag(std::int32_t& value, const char* what, int a = -1, int b = -1) {
        // For example, 2 or -1 both become 1.
        replace(value, value == 0 || value == 1, 1, what, a, b);
    }

private:
    void log(const char* what, int a, int b, double old, double now) const {
        // Indices that do not apply stay at their default of -1 and print as [-1].
        DebugLog("%s: %s [%d][%d] %g out of range, now %g\n", mWhere, what, a, b, old, now);
    }
    const char* mWhere;
};

} // namespace

void bringIntoRange(Profile& p, const char* where) {
    const ModelCfg& cfg = currentModel();
    const int n = std::clamp(cfg.mOUT_CHANNEL_NUMBER, 0, kChannelSlots);
    const int rows = mixRowCount();
    RangeGuard g(where);
    // Main volume in slider units; the default of a new profile (mDEFAULT_MAIN_VOLUME) lies in the
    // model's decibel span instead, so both spans are taken.
    g.clamp(p.mainVolume,
            std::min({cfg.mMAIN_VOLUME_SLIDER_MIN, cfg.mMAIN_VOLUME_MIN, cfg.mDEFAULT_MAIN_VOLUME}),
            std::max({cfg.mMAIN_VOLUME_SLIDER_MAX, cfg.mMAIN_VOLUME_MAX, cfg.mDEFAULT_MAIN_VOLUME}),
            "mainVolume");
    // Although the byte is signed on the device, negative ACC values are raised to 0.
    g.clamp(p.acc, 0, kMaxAcc, "acc");
    g.clamp(p.subVolume, kSignedByteMin, kSignedByteMax, "subVolume");
    g.clamp(p.inputThreshold, kSignedByteMin, kSignedByteMax, "inputThreshold");
    g.clamp(p.powerOffDelay, 0u, kMaxPowerOffDelay, "powerOffDelay");
    g.replace(p.source, p.source >= 0 && p.source < kSourceCount, 0, "source");
    // When the model has no output channels, no value passes this test, so currOutChannel becomes
    // 0.
    g.replace(p.currOutChannel, p.currOutChannel >= 0 && p.currOutChannel < n, 0, "currOutChannel");
    for (int c = 0; c < n; ++c) {
        // -1 is both an accepted value and the replacement.
        g.replace(p.linkOutputs[c], p.linkOutputs[c] >= -1 && p.linkOutputs[c] < n, -1, "linkOutputs", c);
        g.replace(p.outputs[c], p.outputs[c] >= 0 && p.outputs[c] <= kMaxOutputType, 0, "outputs", c);
        g.replace(p.outputs_bk[c], p.outputs_bk[c] >= 0 && p.outputs_bk[c] <= kMaxOutputType, 0, "outputs_bk",
                  c);
    }
    // Bit j of a routing mask is input j; bits past the model's inputs name nothing.
    const int inputs = std::clamp(cfg.mMAX_INPUT_CHANNEL_NUMBER + cfg.mSPLIT_CROSS_SOURCE_MIX_CH, 0, 32);
    // Shifting a 32-bit 1U by 32 is undefined, so a full mask is spelled ~0U. With 6 inputs the
    // mask is 0x3F.
    const auto inputBits = inputs >= 32 ? ~0U : (1U << inputs) - 1U;
    const int phases = std::clamp(cfg.mMAX_INPUT_CHANNEL_NUMBER, 0, kInputSlots);
    for (int s = 0; s < kSourceCount; ++s) {
        for (int c = 0; c < n; ++c) {
            auto& mask = p.inputs[s][c];
            // A mask with stray bits keeps only the bits the model knows, so with 6 inputs 0x7F
            // becomes 0x3F.
            g.replace(mask, (static_cast<std::uint32_t>(mask) & ~inputBits) == 0U,
                      static_cast<std::int32_t>(static_cast<std::uint32_t>(mask) & inputBits), "inputs", s,
                      c);
        }
        for (int j = 0; j < phases; ++j) {
            g.flag(p.inMixPhase[s][j], "inMixPhase", s, j);
        }
        for (int j = 0; j < rows; ++j) {
            for (int c = 0; c < n; ++c) {
                // The log carries only the source and row, not the channel.
                g.clamp(p.inputMixVolume[s][j][c], 0, 100, "inputMixVolume", s, j);
            }
            g.replace(p.csmViceSource[s][j],
                      p.csmViceSource[s][j] >= 0 && p.csmViceSource[s][j] <= kNoViceSource, kNoViceSource,
                      "csmViceSource", s, j);
            g.replace(p.csmViceCh[s][j], p.csmViceCh[s][j] >= 0 && p.csmViceCh[s][j] < kInputSlots, 0,
                      "csmViceCh", s, j);
            // The max keeps the range from inverting when the model's maximum gain lies below -32.
            g.clamp(p.csmViceGain[s][j], kMinViceGain, std::max(kMinViceGain, cfg.mCROSS_SOURCE_MIX_MAX_GAIN),
                    "csmViceGain", s, j);
        }
    }
    for (int k = 0; k < n / 2; ++k) {
        g.flag(p.bridgeOutputs[k], "bridgeOutputs", k);
    }
    for (int c = 0; c < n; ++c) {
        ChannelConfig& ch = p.channels[c];
        g.flag(ch.solo, "solo", c);
        // Channel levels are attenuations: the level control spans -60 .. 0 dB.
        g.clamp(ch.gain, -60.0f, 0.0f, "gain", c);
        g.clamp(ch.delay, 0.0f, std::max(cfg.mMAX_DELAY_MS, 0.0f), "delay", c);
        // Each filter's setters are re-run with its own old type, fs and slope, in that order; any
        // change they make to fs, type, slope or bypass is logged once for that filter.
        for (PassFilter* f : {&ch.crossover.hp, &ch.crossover.lp}) {
            const PassFilter old = *f;
            f->setType(old.type);
            f->setFs(old.fs);
            f->setSlope(old.slope);
            if (old.fs != f->fs || old.type != f->type || old.slope != f->slope || old.bypass != f->bypass) {
                DebugLog("%s: crossover of channel %d: fs %d type %d slope %d bypass %d, now %d %d %d %d\n",
                         where, c, old.fs, old.type, old.slope, old.bypass ? 1 : 0, f->fs, f->type, f->slope,
                         f->bypass ? 1 : 0);
            }
        }
        // Bit 0 means a high-pass slope is set and bit 1 a low-pass slope, so a high-pass filter
        // alone gives 1 and both give 3. This value is used only when the stored bpType is outside
        // 0 .. 3.
        const int derived = (ch.crossover.hp.slope != 0 ? 1 : 0) | (ch.crossover.lp.slope != 0 ? 2 : 0);
        g.replace(ch.crossover.bpType, ch.crossover.bpType >= 0 && ch.crossover.bpType <= 3, derived,
                  "bpType", c);
        for (int b = 0; b < ch.eqSize; ++b) {
            EqBand& band = p.eqArray[c][b];
            // The lower bound comes from the model and the upper bound from kMaxCornerHz.
            g.clamp(band.freq, cfg.mEQ_FREQ_MIN, kMaxCornerHz, "band freq", c, b);
            g.clamp(band.eqFactor, cfg.mEQ_FACTOR_MIN, std::max(cfg.mEQ_FACTOR_MIN, cfg.mEQ_FACTOR_MAX),
                    "band Q", c, b);
            g.clamp(band.eqGain, -18.0f, 12.0f, "band gain", c, b);
        }
    }
}

} // namespace nevrix
