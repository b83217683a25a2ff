#include "model/ProfileRanges.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"

#include <algorithm>

namespace nevrix {

namespace {

class RangeGuard {
public:
    explicit RangeGuard(const char* where) : mWhere(where) {}

    template <typename T>
    void clamp(T& value, T low, T high, const char* what, int a = -1, int b = -1) {
        if (value >= low && value <= high) {
            return;
        }
        const T old = value;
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

private:
    void log(const char* what, int a, int b, double old, double now) const {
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
    g.replace(p.source, p.source >= 0 && p.source < kSourceCount, 0, "source");
    g.replace(p.currOutChannel, p.currOutChannel >= 0 && p.currOutChannel < n, 0, "currOutChannel");
    for (int c = 0; c < n; ++c) {
        g.replace(p.linkOutputs[c], p.linkOutputs[c] >= -1 && p.linkOutputs[c] < n, -1, "linkOutputs", c);
        g.replace(p.outputs[c], p.outputs[c] >= 0 && p.outputs[c] <= kMaxOutputType, 0, "outputs", c);
        g.replace(p.outputs_bk[c], p.outputs_bk[c] >= 0 && p.outputs_bk[c] <= kMaxOutputType, 0, "outputs_bk",
                  c);
    }
    for (int s = 0; s < kSourceCount; ++s) {
        for (int j = 0; j < rows; ++j) {
            for (int c = 0; c < n; ++c) {
                g.clamp(p.inputMixVolume[s][j][c], 0, 100, "inputMixVolume", s, j);
            }
            g.replace(p.csmViceSource[s][j],
                      p.csmViceSource[s][j] >= 0 && p.csmViceSource[s][j] <= kNoViceSource, kNoViceSource,
                      "csmViceSource", s, j);
            g.replace(p.csmViceCh[s][j], p.csmViceCh[s][j] >= 0 && p.csmViceCh[s][j] < kInputSlots, 0,
                      "csmViceCh", s, j);
        }
    }
    for (int c = 0; c < n; ++c) {
        ChannelConfig& ch = p.channels[c];
        // Channel levels are attenuations: the level control spans -60 .. 0 dB.
        g.clamp(ch.gain, -60.0f, 0.0f, "gain", c);
        g.clamp(ch.delay, 0.0f, std::max(cfg.mMAX_DELAY_MS, 0.0f), "delay", c);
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
        const int derived = (ch.crossover.hp.slope != 0 ? 1 : 0) | (ch.crossover.lp.slope != 0 ? 2 : 0);
        g.replace(ch.crossover.bpType, ch.crossover.bpType >= 0 && ch.crossover.bpType <= 3, derived,
                  "bpType", c);
        for (int b = 0; b < ch.eqSize; ++b) {
            EqBand& band = p.eqArray[c][b];
            g.clamp(band.freq, cfg.mEQ_FREQ_MIN, kMaxCornerHz, "band freq", c, b);
            g.clamp(band.eqFactor, cfg.mEQ_FACTOR_MIN, std::max(cfg.mEQ_FACTOR_MIN, cfg.mEQ_FACTOR_MAX),
                    "band Q", c, b);
            g.clamp(band.eqGain, -18.0f, 12.0f, "band gain", c, b);
        }
    }
}

} // namespace nevrix
