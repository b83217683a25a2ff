/*
 * Compares two profiles field by field and collects each difference as a member name with both
 * values as text. diffProfiles walks the header, the channels with their bands, the per-source
 * tables and the per-output tables in a fixed order. It hands each pair to a Differ, which appends
 * to the caller's vector only when the values differ. The current model decides how many channels,
 * inputs and mix rows are compared and which optional tables are included, so the same two
 * profiles can give different lists under different models. Floats are shown in their shortest
 * form that reads back to the same value.
 */
#include "model/ProfileDiff.h"

#include "app/ModelCfg.h"

#include <algorithm>
#include <charconv>

namespace nevrix {

namespace {

// One overload per stored field type, chosen by the argument type in compare; bools print as 1 or
// 0.
std::string text(std::int32_t v) {
    return std::to_string(v);
}
std::string text(std::uint32_t v) {
    return std::to_string(v);
}
std::string text(bool v) {
    return v ? "1" : "0";
}
std::string text(float v) {
    return formatFloat(v);
}

class Differ {
public:
    explicit Differ(std::vector<ProfileDifference>& out) : mOut(out) {}

    // Every field passed in must match one of the text overloads above.
    template <typename T>
    void compare(const std::string& member, const T& a, const T& b) {
        // Floats are compared by value, so that 0 and -0 count as the same.
        if (!(a == b)) {
            // The value from a goes into first and the value from b into second.
            mOut.push_back({member, text(a), text(b)});
        }
    }

private:
    // Held by reference, so a Differ must not outlive the vector it was given.
    std::vector<ProfileDifference>& mOut;
};

std::string channelName(int c) {
    return "channel " + std::to_string(c);
}

void diffPassFilter(Differ& d, const std::string& at, const PassFilter& a, const PassFilter& b) {
    d.compare(at + " fs", a.fs, b.fs);
    d.compare(at + " type", a.type, b.type);
    d.compare(at + " slope", a.slope, b.slope);
    d.compare(at + " bypass", a.bypass, b.bypass);
}

} // namespace

// to_chars with no format gives the shortest text that parses back to the same float, and 32 bytes
// is more than that text needs.
std::string formatFloat(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::vector<ProfileDifference> diffProfiles(const Profile& a, const Profile& b, bool withHeader) {
    const ModelCfg& cfg = currentModel();
    // Counts come from the current model, clamped to the profile's storage, so a model reporting
    // more channels than there are slots never reads past the arrays.
    const int n = std::clamp(cfg.mOUT_CHANNEL_NUMBER, 0, kChannelSlots);
    const int m = std::clamp(cfg.mMAX_INPUT_CHANNEL_NUMBER, 0, kInputSlots);
    const int rows = mixRowCount();
    std::vector<ProfileDifference> out;
    Differ d(out);

    if (withHeader) {
        d.compare("source", a.source, b.source);
        d.compare("mainVolume", a.mainVolume, b.mainVolume);
        d.compare("acc", a.acc, b.acc);
        d.compare("subVolume", a.subVolume, b.subVolume);
        d.compare("mainVolumeMute", a.mainVolumeMute, b.mainVolumeMute);
    }

    for (int c = 0; c < n; ++c) {
        const ChannelConfig& x = a.channels[c];
        const ChannelConfig& y = b.channels[c];
        const std::string at = channelName(c);
        d.compare(at + " eqSize", x.eqSize, y.eqSize);
        d.compare(at + " gain", x.gain, y.gain);
        d.compare(at + " mute", x.mute, y.mute);
        d.compare(at + " delay", x.delay, y.delay);
        d.compare(at + " solo", x.solo, y.solo);
        d.compare(at + " phase", x.phase, y.phase);
        d.compare(at + " bypass", x.bypass, y.bypass);
        d.compare(at + " crossover bpType", x.crossover.bpType, y.crossover.bpType);
        diffPassFilter(d, at + " crossover hp", x.crossover.hp, y.crossover.hp);
        diffPassFilter(d, at + " crossover lp", x.crossover.lp, y.crossover.lp);
        // Only bands present in both channels are compared: eqSize 5 against 8 gives one eqSize
        // difference and compares bands 0..4.
        const int bands = std::clamp(std::min(x.eqSize, y.eqSize), 0, kEqBandSlots);
        for (int i = 0; i < bands; ++i) {
            const EqBand& p = a.eqArray[c][i];
            const EqBand& q = b.eqArray[c][i];
            const std::string bat = at + " band " + std::to_string(i);
            d.compare(bat + " freq", p.freq, q.freq);
            d.compare(bat + " eqFactor", p.eqFactor, q.eqFactor);
            d.compare(bat + " eqGain", p.eqGain, q.eqGain);
            d.compare(bat + " enable", p.enable, q.enable);
        }
    }

    // Every source is compared, but each over the first n channels only.
    for (int s = 0; s < kSourceCount; ++s) {
        const std::string at = " source " + std::to_string(s);
        for (int c = 0; c < n; ++c) {
            d.compare("inputs" + at + " " + channelName(c), a.inputs[s][c], b.inputs[s][c]);
        }
        // Optional tables are compared only when the current model enables them, under the same
        // conditions the reader uses.
        if (cfg.mENABLE_INPUT_MIXER) {
            for (int j = 0; j < rows; ++j) {
                for (int c = 0; c < n; ++c) {
                    d.compare("inputMixVolume" + at + " row " + std::to_string(j) + " " + channelName(c),
                              a.inputMixVolume[s][j][c], b.inputMixVolume[s][j][c]);
                }
            }
        }
        for (int j = 0; j < m; ++j) {
            d.compare("inMixPhase" + at + " input " + std::to_string(j), a.inMixPhase[s][j],
                      b.inMixPhase[s][j]);
        }
        if (cfg.mENABLE_CROSS_SOURCE_MIX || cfg.mMXIER_CMD_FORMAT_CS47048) {
            for (int j = 0; j < rows; ++j) {
                const std::string row = at + " row " + std::to_string(j);
                d.compare("csmViceSource" + row, a.csmViceSource[s][j], b.csmViceSource[s][j]);
                d.compare("csmViceCh" + row, a.csmViceCh[s][j], b.csmViceCh[s][j]);
                d.compare("csmViceGain" + row, a.csmViceGain[s][j], b.csmViceGain[s][j]);
            }
        }
    }

    for (int c = 0; c < n; ++c) {
        d.compare("outputs " + channelName(c), a.outputs[c], b.outputs[c]);
        d.compare("outputs_bk " + channelName(c), a.outputs_bk[c], b.outputs_bk[c]);
        d.compare("linkOutputs " + channelName(c), a.linkOutputs[c], b.linkOutputs[c]);
        d.compare("showOutChEqualizer " + channelName(c), a.showOutChEqualizer[c], b.showOutChEqualizer[c]);
    }
    // One bridge entry per channel pair: n = 8 compares pairs 0..3, and an odd n leaves the last
    // channel unpaired.
    for (int k = 0; k < n / 2; ++k) {
        d.compare("bridgeOutputs pair " + std::to_string(k), a.bridgeOutputs[k], b.bridgeOutputs[k]);
    }
    d.compare("currOutChannel", a.currOutChannel, b.currOutChannel);
    d.compare("linkMode", a.linkMode, b.linkMode);
    d.compare("lockMode", a.lockMode, b.lockMode);
    if (cfg.mENABLE_NOISE_THRESHOLD) {
        d.compare("inputThreshold", a.inputThreshold, b.inputThreshold);
    }
    if (cfg.mENABLE_POWEROFF_DELAY) {
        d.compare("powerOffDelay", a.powerOffDelay, b.powerOffDelay);
    }
    return out;
}

} // namespace nevrix
