// What the device reports after a transfer, compared with what was sent. Both sides are first put
// on the device's own value grid: a delay of 1.0004 ms travels as 1.000 ms, so the device can never
// report it back, and comparing the raw values would call every such value a loss.

#include "controller/ProfileTransfer.h"
#include "controller/SceneRules.h"
#include "model/LegacyText.h"

#include "app/ModelCfg.h"
#include "app/Settings.h"
#include "controller/ChannelLogic.h"
#include "controller/ReadPlan.h"
#include "controller/TransferSender.h"
#include "device/RequestShapes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nevrix {

namespace {

using device::milliPart;
using device::scaledTrunc;
using device::tenthsDigit;

// Puts a channel gain on the trim grid. The device carries the attenuation 0 - gain, not the gain.
// Without float trim only the whole part is kept, sign restored, so +2 dB stays 2 (att -2, whole
// -2). With float trim, a gain of -3.456 gives att 3.456; if scaledTrunc yields whole 3 and frac
// 45, the result is -3.45.
float trimOnGrid(float gain) {
    // Trim_Ctrl carries the attenuation, 0 - gain.
    const float att = std::clamp(0.0f - gain, -128.99f, 127.99f);
    // Whole is taken before the fraction so that att - whole leaves only the part below one unit
    // for the hundredths step.
    const auto whole = static_cast<int>(scaledTrunc(att));
    if (!currentModel().mSUPPORT_FLOAT_TRIM) {
        return std::clamp(static_cast<float>(-whole), -100.0f, 100.0f);
    }
    // The remainder is scaled by 100, so the grid is hundredths of a dB.
    const auto frac = static_cast<int>(scaledTrunc(att - static_cast<float>(whole), 100.0));
    // The device reports the attenuation unsigned: a gain above 0 dB comes back as 0 dB.
    if (whole < 0 || frac < 0) {
        // A negative whole or fraction can only come from a gain above 0 dB after the clamp, so
        // both sides compare as 0 dB.
        return 0.0f;
    }
    return std::clamp(-(static_cast<float>(whole) + static_cast<float>(frac) / 100.0f), -100.0f, 100.0f);
}

// Rebuilds a delay as its whole part plus its milliseconds part over 1000, after clamping to
// 0..255.999. The model's maximum then caps it, with 1000 used when the model gives none. Because
// of the first clamp, a maximum above 256 never lowers a value.
float delayOnGrid(float ms) {
    const float d = std::clamp(ms, 0.0f, 255.999f);
    const float v = static_cast<float>(scaledTrunc(d)) + static_cast<float>(milliPart(d)) / 1000.0f;
    const float maxMs =
        currentModel().mMAX_DELAY_MS > 0 ? static_cast<float>(currentModel().mMAX_DELAY_MS) : 1000.0f;
    return std::clamp(v, 0.0f, maxMs);
}

// Puts a band's quality factor on the grid of the model's precision: milliPart steps when the
// precision is 3, the tenthsDigit form otherwise. The result is then held in 0.01..100, so a Q of
// 0 compares as 0.01.
float qOnGrid(float q) {
    const bool milli = currentModel().mEQ_FACTOR_PRECISION == 3;
    const float f = std::clamp(q, 0.0f, milli ? 255.999f : 255.9f);
    const float v = milli ? static_cast<float>(scaledTrunc(f)) + static_cast<float>(milliPart(f)) / 1000.0f
                          : static_cast<float>(scaledTrunc(f)) + static_cast<float>(tenthsDigit(f)) / 100.0f;
    return std::clamp(v, 0.01f, 100.0f);
}

// The band gain travels offset by +18 dB in 0..31.9, and its whole part is masked to 5 bits. For
// -6.25 dB, g is 11.75 and whole is 11; with a tenths digit of 7 the result is 11.7 - 18 = -6.3.
float eqGainOnGrid(float gain, int type) {
    if (type != 0) {
        // An all-pass band has no gain the device reports.
        return 0.0f;
    }
    const float g = std::clamp(gain + 18.0f, 0.0f, 31.9f);
    const auto whole = static_cast<int>(scaledTrunc(g)) & 0x1F;
    return static_cast<float>(whole) + static_cast<float>(tenthsDigit(g)) / 10.0f - 18.0f;
}

// Rebuilds a crossover side through PassFilter's setters, so both sides get whatever those setters
// make of type, slope and fs. No other member is carried over, so every other member keeps its
// default in both copies.
PassFilter passOnGrid(const PassFilter& f) {
    PassFilter out;
    out.setType(f.type);
    out.setSlope(f.slope);
    out.setFs(f.fs);
    return out;
}

// Keeps only the low 8 * width bits of a routing mask, width being what maskWidth gives for the
// input plus split channel count. The shift is done in 64 bits so that a width of 4 (32 bits) does
// not overflow. A width of 2 keeps 0xFFFF.
std::uint32_t maskOnGrid(std::int32_t mask) {
    const auto& cfg = currentModel();
    const int width = device::maskWidth(cfg.mMAX_INPUT_CHANNEL_NUMBER + cfg.mSPLIT_CROSS_SOURCE_MIX_CH);
    const std::uint64_t keep = (std::uint64_t{1} << (8 * width)) - 1;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(mask)) & keep);
}

// Clamps a mix level to 0..255. A level below 1 on a routed input compares as 100.
int mixLevelOnGrid(int level, bool routed) {
    const int v = std::clamp(level, 0, 255);
    // A routed input at 0 % is heard at full level: the device reports it so.
    return v < 1 && routed ? 100 : v;
}

// Collects differences between sent and read-back values under one name prefix. Every compare call
// counts toward the total, whether or not the values differ.
class Checker {
public:
    Checker(TransferCheck& out, std::string prefix) : mOut(out), mPrefix(std::move(prefix)) {}

    void compare(const std::string& member, float a, float b) {
        ++mOut.compared;
        // Written as !(a == b) so that a NaN on either side counts as a difference.
        if (!(a == b)) {
            mOut.differences.push_back({mPrefix + member, formatFloat(a), formatFloat(b)});
        }
    }
    void compare(const std::string& member, int a, int b) {
        compare(member, static_cast<long long>(a), static_cast<long long>(b));
    }
    void compare(const std::string& member, long long a, long long b) {
        ++mOut.compared;
        if (a != b) {
            mOut.differences.push_back({mPrefix + member, std::to_string(a), std::to_string(b)});
        }
    }

private:
    TransferCheck& mOut;
    std::string mPrefix;
};

// checkWholeTransfer reaches listNotTransferred once per scene and once for the current profile,
// so each item must enter the list only once.
void addOnce(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) {
        list.push_back(item);
    }
}

// Lists what is not sent at all, so that the report names it instead of comparing it. Source, acc
// and subVolume belong only to the current profile (scene 0). The other items depend on whether
// every source is routed and on the model's features.
void listNotTransferred(std::vector<std::string>& out, int scene, bool allSourcesRouted) {
    const auto& cfg = currentModel();
    if (scene == 0) {
        addOnce(out, "source (the device keeps the source it plays)");
        addOnce(out, "acc");
        addOnce(out, "subVolume");
    }
    addOnce(out, "bridgeOutputs");
    addOnce(out, "outputs_bk (the roles kept for un-bridging)");
    addOnce(out, "linkOutputs, linkMode and link groups");
    addOnce(out, "lockMode");
    addOnce(out, "crossover bpType");
    addOnce(out, "band enable (a disabled band is sent flat)");
    addOnce(out, "inMixPhase (input phases)");
    addOnce(out, "showOutChEqualizer, currOutChannel (window state)");
    if (!allSourcesRouted) {
        addOnce(out, "inputs of sources other than the active one");
    }
    if (cfg.mENABLE_INPUT_MIXER && sourceInputChannelCount(kSourceCoaxial) > 0) {
        addOnce(out, "inputMixVolume of source 1");
    }
    if (cfg.mENABLE_CROSS_SOURCE_MIX || cfg.mMXIER_CMD_FORMAT_CS47048) {
        addOnce(out, scene == 0 ? "csmVice rows other than the two sent per source"
                                : "csmVice of stored scenes (the device keeps one cross-source mix)");
    }
    if (cfg.mENABLE_NOISE_THRESHOLD) {
        addOnce(out, "inputThreshold");
    }
    if (cfg.mENABLE_POWEROFF_DELAY) {
        addOnce(out, "powerOffDelay");
    }
}

// Compares two profiles value by value, each value first put on its grid. Scene 0 is the current
// profile. Only then are main volume and the cross-source mix rows compared, and only if
// withMainVolume is set.
void checkProfile(TransferCheck& out, const std::string& prefix, const Profile& a, const Profile& b,
                  bool withMainVolume, int scene, bool allSourcesRouted) {
    const auto& cfg = currentModel();
    // Clamped to kChannelSlots so that a model reporting more channels cannot index past the
    // channel arrays.
    const int n = std::clamp(cfg.mOUT_CHANNEL_NUMBER, 0, kChannelSlots);
    Checker d(out, prefix);
    if (scene == 0 && withMainVolume) {
        d.compare("mainVolume", ChannelLogic::MainVolumeWireValue(a.mainVolume),
                  ChannelLogic::MainVolumeWireValue(b.mainVolume));
        d.compare("mainVolumeMute", a.mainVolumeMute ? 1LL : 0LL, b.mainVolumeMute ? 1LL : 0LL);
    }
    for (int c = 0; c < n; ++c) {
        const ChannelConfig& x = a.channels[c];
        const ChannelConfig& y = b.channels[c];
        const std::string at = "channel " + std::to_string(c);
        d.compare(at + " gain", trimOnGrid(x.gain), trimOnGrid(y.gain));
        d.compare(at + " mute", x.mute ? 1LL : 0LL, y.mute ? 1LL : 0LL);
        d.compare(at + " delay", delayOnGrid(x.delay), delayOnGrid(y.delay));
        d.compare(at + " solo", x.solo != 0 ? 1LL : 0LL, y.solo != 0 ? 1LL : 0LL);
        d.compare(at + " phase", x.phase ? 1LL : 0LL, y.phase ? 1LL : 0LL);
        d.compare(at + " bypass", x.bypass ? 1LL : 0LL, y.bypass ? 1LL : 0LL);
        if (cfg.mENABLE_COMPRESSOR_ON) {
            d.compare(at + " compressorOn", x.compressorOn ? 1LL : 0LL, y.compressorOn ? 1LL : 0LL);
        }
        const PassFilter sides[2][2] = {{passOnGrid(x.crossover.hp), passOnGrid(y.crossover.hp)},
                                        {passOnGrid(x.crossover.lp), passOnGrid(y.crossover.lp)}};
        for (int k = 0; k < 2; ++k) {
            const std::string side = at + (k == 0 ? " crossover hp" : " crossover lp");
            d.compare(side + " fs", sides[k][0].fs, sides[k][1].fs);
            d.compare(side + " type", sides[k][0].type, sides[k][1].type);
            d.compare(side + " slope", sides[k][0].slope, sides[k][1].slope);
            d.compare(side + " bypass", sides[k][0].bypass ? 1LL : 0LL, sides[k][1].bypass ? 1LL : 0LL);
        }
        // Bands are limited by the sent channel's eqSize and by how many bands the reader can
        // fetch for the channel.
        const int bands = std::min(x.eqSize, readableBandCount(cfg, c));
        for (int i = 0; i < bands; ++i) {
            const EqBand& p = a.eqArray[c][i];
            const EqBand& q = b.eqArray[c][i];
            const std::string bat = at + " band " + std::to_string(i);
            d.compare(bat + " freq", std::clamp(p.freq, 1, kMaxCornerHz),
                      std::clamp(q.freq, 1, kMaxCornerHz));
            d.compare(bat + " eqFactor", qOnGrid(p.eqFactor), qOnGrid(q.eqFactor));
            // A disabled band is compared with 0 gain on both sides, matching the flat band that
            // is sent in its place.
            d.compare(bat + " eqGain", eqGainOnGrid(p.enable ? p.eqGain : 0.0f, p.type),
                      eqGainOnGrid(q.enable ? q.eqGain : 0.0f, q.type));
            d.compare(bat + " type", std::clamp<int>(p.type, 0, 7), std::clamp<int>(q.type, 0, 7));
        }
        d.compare("outputs " + at, a.outputs[c], b.outputs[c]);
        if (cfg.mENABLE_COMPRESSOR && c < kChannelSlots) {
            d.compare("compBypass " + at, a.compBypass[c], b.compBypass[c]);
            d.compare("compThreshold " + at, std::round(a.compThreshold[c] * 10.0f) / 10.0f,
                      std::round(b.compThreshold[c] * 10.0f) / 10.0f);
            d.compare("compRatio " + at, std::round(a.compRatio[c] * 10.0f) / 10.0f,
                      std::round(b.compRatio[c] * 10.0f) / 10.0f);
            d.compare("compAttack " + at, a.compAttack[c], b.compAttack[c]);
            d.compare("compRelease " + at, a.compRelease[c], b.compRelease[c]);
            d.compare("compSoftKnee " + at, std::round(a.compSoftKnee[c] * 10.0f) / 10.0f,
                      std::round(b.compSoftKnee[c] * 10.0f) / 10.0f);
        }
    }
    // Unless every source is routed, only the active source's routing is compared. The others are
    // listed as not transferred.
    const int active = std::clamp(a.source, 0, kSourceCount - 1);
    for (int s = 0; s < kSourceCount; ++s) {
        if (!allSourcesRouted && s != active) {
            continue;
        }
        for (int c = 0; c < n; ++c) {
            d.compare("inputs source " + std::to_string(s) + " channel " + std::to_string(c),
                      static_cast<long long>(maskOnGrid(a.inputs[s][c])),
                      static_cast<long long>(maskOnGrid(b.inputs[s][c])));
        }
    }
    const int split = std::max(cfg.mSPLIT_CROSS_SOURCE_MIX_CH, 0);
    for (int s = 0; s < kSourceCount && cfg.mENABLE_INPUT_MIXER; ++s) {
        const int count = sourceInputChannelCount(s);
        // Source kCoaxial's mix levels are skipped here; listNotTransferred names them instead.
        if (s == kSourceCoaxial || count < 1) {
            continue;
        }
        // Rows cover the source's inputs plus the split cross-source channels, capped at
        // kInputSlots.
        const int rows = std::min(count + split, kInputSlots);
        for (int j = 0; j < rows; ++j) {
            for (int c = 0; c < n; ++c) {
                // The reader lifts a routed 0 % by the routing it holds, which is the device's.
                const bool routed = j < 32 && ((b.inputs[s][c] >> j) & 1) != 0;
                d.compare("inputMixVolume source " + std::to_string(s) + " row " + std::to_string(j) +
                              " channel " + std::to_string(c),
                          mixLevelOnGrid(a.inputMixVolume[s][j][c], routed),
                          mixLevelOnGrid(b.inputMixVolume[s][j][c], routed));
            }
        }
        if (scene != 0) {
            continue;
        }
        const bool cs47048 = cfg.mMXIER_CMD_FORMAT_CS47048;
        if (!cs47048 && !cfg.mENABLE_CROSS_SOURCE_MIX && cfg.mSPLIT_CROSS_SOURCE_MIX_CH <= 0) {
            continue;
        }
        // With the CS47048 command format the two cross-source rows follow the source's own input
        // rows; otherwise they are rows 0 and 1.
        const int firstRow = cs47048 ? count : 0;
        for (int j = firstRow; j < firstRow + 2 && j < kInputSlots; ++j) {
            const std::string row = " source " + std::to_string(s) + " row " + std::to_string(j);
            d.compare("csmViceSource" + row, viceSourceDeviceCode(a.csmViceSource[s][j]),
                      viceSourceDeviceCode(b.csmViceSource[s][j]));
            d.compare("csmViceCh" + row, std::clamp(a.csmViceCh[s][j], 0, 255),
                      std::clamp(b.csmViceCh[s][j], 0, 255));
            if (!cs47048 && cfg.mENABLE_CROSS_SOURCE_MIX) {
                // Gains travel offset by +32 in one byte, so both sides are held in -32..223
                // before comparing.
                d.compare("csmViceGain" + row, std::clamp(a.csmViceGain[s][j] + 32, 0, 255) - 32,
                          std::clamp(b.csmViceGain[s][j] + 32, 0, 255) - 32);
            }
        }
    }
    listNotTransferred(out.notTransferred, scene, allSourcesRouted);
}

std::string describeDifference(const ProfileDifference& d) {
    return d.member + ": sent " + d.first + ", device " + d.second;
}

} // namespace

// Checks one profile against its read-back. scene selects current-profile items (0) or
// stored-scene items, and allSourcesRouted widens the routing check to every source.
TransferCheck checkTransfer(const Profile& sent, const Profile& readBack, bool withMainVolume, int scene,
                            bool allSourcesRouted) {
    TransferCheck check;
    checkProfile(check, "", sent, readBack, withMainVolume, scene, allSourcesRouted);
    return check;
}

// Checks every stored scene, numbered from 1 and prefixed "scene n", then the current profile with
// main volume and all sources. Each scene name counts as one compared value.
TransferCheck checkWholeTransfer(const DeviceMirror& sent, const DeviceMirror& readBack) {
    TransferCheck check;
    for (int n = 1; n <= kSceneCount; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        const std::string prefix = "scene " + std::to_string(n) + " ";
        checkProfile(check, prefix, sent.scenes[i], readBack.scenes[i], false, n, false);
        ++check.compared;
        // A name is kept within 7 characters and 15 bytes: that is what the device is sent.
        const std::u16string sentName = storedSceneName(sent.sceneNames[i], legacyCodePage());
        if (sentName != readBack.sceneNames[i]) {
            check.differences.push_back({prefix + "name", toUtf8(sentName), toUtf8(readBack.sceneNames[i])});
        }
    }
    checkProfile(check, "", sent.current, readBack.current, true, 0, true);
    return check;
}

// Turns the send outcome, the read outcome and the comparison into report lines. The success line
// appears only when sending and reading both completed and the check is confirmed. Otherwise the
// report names the stop reason, unanswered commands, read problems and differences, as each
// applies.
std::string describeTransfer(const TransferOutcome& sent, const ReadOutcome& readBack,
                             const TransferCheck& check) {
    std::string text;
    const auto line = [&text](const std::string& s) { text += s + "\n"; };
    // With no connection nothing was sent or read, so no further line applies.
    if (sent.stopReason == "not connected") {
        line("not connected: nothing was sent");
        return text;
    }
    const bool readComplete = readBack.completed;
    if (sent.complete() && readComplete && check.confirmed()) {
        line("all " + std::to_string(check.compared) + " values confirmed");
    } else {
        if (!sent.stopReason.empty()) {
            line("the transfer ended early (" + sent.stopReason + ") after " + std::to_string(sent.commands) +
                 " commands");
        }
        if (!sent.unanswered.empty()) {
            line(std::to_string(sent.unanswered.size()) + " of " + std::to_string(sent.commands) +
                 " commands unanswered:");
            for (const std::string& u : sent.unanswered) {
                line("  " + u);
            }
        }
        const bool readNothing = readBack.exchanges == 0;
        if (readNothing) {
            // Compared with nothing, every value would differ: that says nothing about the device.
            line("the device was not read back: nothing is verified");
        } else if (!readComplete) {
            // The description of what was not read lists up to 5 items.
            line("the read-back is incomplete: " + describeIncomplete(readBack, 5));
        }
        if (!readNothing && !check.differences.empty()) {
            line(std::to_string(check.differences.size()) + " of " + std::to_string(check.compared) +
                 " values differ:");
            for (const ProfileDifference& d : check.differences) {
                line("  " + describeDifference(d));
            }
        } else if (!readNothing && readComplete) {
            line("the " + std::to_string(check.compared) + " values read back agree with what was sent");
        }
    }
    // Printed in every outcome except no connection, so the user knows what no check can cover.
    if (!check.notTransferred.empty()) {
        std::string list;
        for (const std::string& item : check.notTransferred) {
            list += (list.empty() ? "" : "; ") + item;
        }
        line("not transferred: " + list);
    }
    return text;
}

} // namespace nevrix
