/*
 * Builds the ordered lists of read steps for the device: one for the live state and one for a
 * single stored scene. Both are sized from the model configuration and split so that no request
 * names more entries than its reply carries. runReadPlan walks a list with a caller's send
 * function, counts the answers and ends early on a stop, a vanished device or a run of silent
 * steps. describe and describeIncomplete turn steps and outcomes into text for logs and the user.
 */
#include "controller/ReadPlan.h"

#include "app/Capacities.h"
#include "app/DebugLog.h"
#include "controller/ChannelSlot.h"
#include "device/RequestShapes.h"

#include <algorithm>
#include <cstdio>

namespace nevrix {

namespace {

// readOpName indexes this table by the op's value, so the entries must stay in the enum's order.
// The static_assert below checks only the count, not the order.
constexpr const char* kNames[] = {
    "Get_Source",
    "Get_Main_Volume",
    "Get_Acc",
    "Get_Usb_Power_Pin",
    "Get_Subwoofer_Volume",
    "Get_Mute",
    "Get_Amp_Mute",
    "Get_Rem_Out",
    "Get_Spk_Ohm",
    "Get_Spk_Ohm13_21",
    "Get_Noise_Gate",
    "Get_Noise_Gate_Gain",
    "Get_Noise_Gate_Threshold",
    "Get_Speaker_Config",
    "Get_Scene_Valid",
    "Get_Delay",
    "Get_CH_Type",
    "Get_Ch_Solo",
    "Get_CH_Link",
    "Get_CH_Lock",
    "Get_Filter",
    "Get_Compressor",
    "Get_Compressor_Ch_On",
    "Get_Compressor2",
    "Get_AUTO_ON",
    "Get_PEQ_Bypass",
    "Get_EQ",
    "Get_Trim",
    "Get_Mute_Ch",
    "Get_Phase",
    "Get_Mix_Ch",
    "Get_Input_Mix_CH_Trim",
    "Get_Mix_Source2",
    "Get_Mix_Source2_CS47048",
    "Get_Phase_Input_Ch",
    "Get_Input_Threshold",
    "Get_Delay_Power_Off_Time",
    "Get_Ktv_Item",
    "Get_Scene_Name",
    "Get_Ouput_Bridge",
    "Get_Mix_Type",
    "Get_RemOutDelay",
    "ReadScene",
};
static_assert(std::size(kNames) == static_cast<std::size_t>(ReadOp::ReadScene) + 1);

// Capped at the slot count, so no step ever names an input slot beyond what the profile holds.
int sourceInputs(const ModelCfg& cfg, int s) {
    return std::min(sourceInputCount(cfg, s), kInputSlots);
}

// A negative output count becomes 0 and a count above the slots becomes the slot count. Every
// per-channel builder below uses this value as n.
int outputs(const ModelCfg& cfg) {
    return std::clamp(cfg.mOUT_CHANNEL_NUMBER, 0, kOutputSlots);
}

using Steps = std::vector<ReadStep>;

// How many channels one request of a channel-range read may name: as many as its reply carries.
int maxEntries(ReadOp op) {
    // Every other op sent through channelRange, such as type, solo, mute, phase, PEQ bypass and
    // input phase, uses the byte-sized limit.
    switch (op) {
    case ReadOp::GetDelay:
        return device::kMaxDelayEntries;
    case ReadOp::GetTrim:
        return device::kMaxTrimEntries;
    case ReadOp::GetMixCh:
        return device::kMaxMaskEntries;
    case ReadOp::GetInputMixTrim:
        return device::kMaxInputMixTrimEntries;
    default:
        return device::kMaxByteEntries;
    }
}

// Channels first..last of one scene and source as few requests as the request's limit allows.
void channelRange(Steps& out, ReadOp op, int scene, int source, int first, int last) {
    // Each piece of the split becomes one step carrying the piece's first channel in ch and its
    // last in a, with b left at 0.
    for (const device::EntryRange& r : device::splitRange(first, last, maxEntries(op))) {
        out.push_back({op, scene, source, r.first, r.last, 0});
    }
}

// kChannelSettingSource is the source index the plan uses for per-channel output settings.
void allChannels(Steps& out, ReadOp op, int scene, int n) {
    channelRange(out, op, scene, kChannelSettingSource, 0, n - 1);
}

// One request per channel, with ch and a both set to c.
void perChannel(Steps& out, ReadOp op, int scene, int n) {
    for (int c = 0; c < n; ++c) {
        out.push_back({op, scene, kChannelSettingSource, c, c, 0});
    }
}

// The blocks are fixed at four and not clipped to n. With n = 10 the steps name 0..3, 4..7 and
// 8..11.
void fourChannelRanges(Steps& out, ReadOp op, int scene, int n) {
    for (int c = 0; c < n; c += 4) {
        out.push_back({op, scene, kChannelSettingSource, c, c + 3, 0});
    }
}

void compressors(Steps& out, const ModelCfg& cfg, int scene, int n) {
    if (cfg.mENABLE_COMPRESSOR) {
        // The device answers one compressor block, the first channel's, whatever range is asked
        // for: a channel at a time, or three of every four channels would never be read.
        perChannel(out, ReadOp::GetCompressor, scene, n);
    }
    // On/off flags fit one range read, unlike the compressor blocks.
    if (cfg.mENABLE_COMPRESSOR_ON) {
        allChannels(out, ReadOp::GetCompressorOn, scene, n);
    }
    if (cfg.mENABLE_COMPRESSOR2) {
        perChannel(out, ReadOp::GetCompressor2, scene, n);
    }
}

// Per channel, bands 0..readableBandCount-1 are split by the EQ band limit. Each step holds the
// channel in ch and the first and last band in a and b.
void eqRanges(Steps& out, const ModelCfg& cfg, int scene, int n) {
    for (int c = 0; c < n; ++c) {
        for (const device::EntryRange& r :
             device::splitRange(0, readableBandCount(cfg, c) - 1, device::kMaxEqBandEntries)) {
            out.push_back({ReadOp::GetEq, scene, kChannelSettingSource, c, r.first, r.last});
        }
    }
}

void mixes(Steps& out, const ModelCfg& cfg, int scene, int n) {
    for (int s = 0; s < kSourceCount; ++s) {
        // Models with at most 16 inputs use a single range split by the mask limit. Wider models
        // use blocks of eight clipped at n-1: with n = 12 that gives 0..7 and 8..11.
        if (cfg.mMAX_INPUT_CHANNEL_NUMBER < 17) {
            channelRange(out, ReadOp::GetMixCh, scene, s, 0, n - 1);
        } else {
            // Wide masks: ranges of eight, each within what one request carries.
            for (int c = 0; c < n; c += 8) {
                channelRange(out, ReadOp::GetMixCh, scene, s, c, std::min(c + 7, n - 1));
            }
        }
    }
}

void inputMixTrims(Steps& out, const ModelCfg& cfg, int scene, int n) {
    if (!cfg.mENABLE_INPUT_MIXER || n == 0) {
        return;
    }
    // Split rows count only when the split is enabled, and a negative count is treated as 0.
    const int split = cfg.mENABLE_SPLIT_CROSS_SOURCE_MIX ? std::max(cfg.mSPLIT_CROSS_SOURCE_MIX_CH, 0) : 0;
    for (int s = 0; s < kSourceCount; ++s) {
        // For example, a source with 6 inputs and 2 split rows gives input rows 0..7. Each row
        // asks outputs 0..n-1 in pieces no larger than the trim limit.
        const int inputs = std::min(sourceInputs(cfg, s) + split, kInputSlots);
        for (int i = 0; i < inputs; ++i) {
            for (const device::EntryRange& r :
                 device::splitRange(0, n - 1, maxEntries(ReadOp::GetInputMixTrim))) {
                out.push_back({ReadOp::GetInputMixTrim, scene, s, i, r.first, r.last});
            }
        }
    }
}

void crossMixes(Steps& out, const ModelCfg& cfg) {
    // Skipped only when the cross-source mix is off and the model has no split channels.
    if (!cfg.mENABLE_CROSS_SOURCE_MIX && cfg.mSPLIT_CROSS_SOURCE_MIX_CH <= 0) {
        return;
    }
    const ReadOp op = cfg.mMXIER_CMD_FORMAT_CS47048 ? ReadOp::GetCrossMixCs47048 : ReadOp::GetCrossMix;
    for (int s = 0; s < kSourceCount; ++s) {
        // With the split enabled every source reads the split count of rows; otherwise it reads
        // its own input count.
        const int inputs = cfg.mENABLE_SPLIT_CROSS_SOURCE_MIX
                               ? std::clamp(cfg.mSPLIT_CROSS_SOURCE_MIX_CH, 0, kInputSlots)
                               : sourceInputs(cfg, s);
        // The CS47048 form keeps a source's partners after its own inputs, where the mixer and the
        // transfer write them.
        const int first = cfg.mMXIER_CMD_FORMAT_CS47048 ? sourceInputs(cfg, s) : 0;
        // For the CS47048 form, the loop stops at the model's inputs plus split channels. For
        // example, 4 inputs, 2 split rows and 8 maximum inputs give first = 4, bound = 10, and
        // steps for inputs 4 and 5.
        const int bound =
            cfg.mMXIER_CMD_FORMAT_CS47048
                ? std::min(cfg.mMAX_INPUT_CHANNEL_NUMBER + std::max(cfg.mSPLIT_CROSS_SOURCE_MIX_CH, 0),
                           kInputSlots)
                : kInputSlots;
        for (int i = 0; i < inputs && first + i < bound; ++i) {
            // These are always asked of the live state, also while a stored scene is read.
            out.push_back({op, 0, s, first + i, 0, 0});
        }
    }
}

// The input phases are edited in the mixer; without this read they would be lost at the next
// connection.
void inputPhases(Steps& out, const ModelCfg& cfg, int scene) {
    if (!cfg.mENABLE_INPUT_MIXER) {
        return;
    }
    // Sources without inputs are skipped, since their range would be empty.
    for (int s = 0; s < kSourceCount; ++s) {
        const int inputs = sourceInputs(cfg, s);
        if (inputs > 0) {
            channelRange(out, ReadOp::GetInputPhase, scene, s, 0, inputs - 1);
        }
    }
}

// Model 47 keeps its channel-count mode as each source's mixing type.
void channelModes(Steps& out, const ModelCfg& cfg) {
    if (cfg.mSwModelID != 47) {
        return;
    }
    // Read from the live state only, and only for sources that have inputs.
    for (int s = 0; s < kSourceCount; ++s) {
        if (sourceInputs(cfg, s) > 0) {
            out.push_back({ReadOp::GetMixType, 0, s, 0, 0, 0});
        }
    }
}

void sceneNames(Steps& out) {
    // Names of stored scenes 1..kSceneCount, each step carrying its scene number. Both plans end
    // with these.
    for (int s = 1; s <= kSceneCount; ++s) {
        out.push_back({ReadOp::GetSceneName, s, 0, 0, 0, 0});
    }
}

} // namespace

// There is no bounds check, so op must be one of the listed values.
const char* readOpName(ReadOp op) {
    return kNames[static_cast<std::size_t>(op)];
}

std::string describe(const ReadStep& step) {
    // snprintf cuts the text at 127 characters, so an overlong line is shortened rather than
    // overrun.
    char text[128];
    std::snprintf(text, sizeof text, "%s scene=%d source=%d ch=%d a=%d b=%d", readOpName(step.op), step.scene,
                  step.source, step.ch, step.a, step.b);
    return text;
}

// A channel outside the slots has no bands. Model 47 adds 20 bands on its first six channels, and
// custom EQ reads every slot. The clamp keeps the result within 0..kEqBandSlots, so 10 + 20 can
// never exceed the slots.
int readableBandCount(const ModelCfg& cfg, int c) {
    if (c < 0 || c >= kChannelSlots) {
        return 0;
    }
    int bands = cfg.mOUT_CH_EQ_BANDS[c];
    if (cfg.mSwModelID == 47 && c < 6) {
        bands += 20;
    }
    // The custom EQ window edits bands 11 to 30 of any channel; they come back only if read.
    if (cfg.mENABLE_CUSTOM_EQ) {
        bands = kEqBandSlots;
    }
    return std::clamp(bands, 0, kEqBandSlots);
}

// Everything is read from scene 0: header values first, then channel settings, mixers, model
// extras, scene names and the output bridge.
std::vector<ReadStep> currentSceneReadPlan(const ModelCfg& cfg) {
    const int n = outputs(cfg);
    Steps out;
    for (ReadOp op :
         {ReadOp::GetSource, ReadOp::GetMainVolume, ReadOp::GetAcc, ReadOp::GetUsbPowerPin,
          ReadOp::GetSubwooferVolume, ReadOp::GetMute, ReadOp::GetAmpMute, ReadOp::GetRemOut,
          ReadOp::GetSpkOhm, ReadOp::GetSpkOhm13_21, ReadOp::GetNoiseGate, ReadOp::GetNoiseGateGain,
          ReadOp::GetNoiseGateThreshold, ReadOp::GetSpeakerConfig, ReadOp::GetSceneValid}) {
        out.push_back({op});
    }
    // Every channel-range request asks for all channels at once: one exchange instead of one per
    // channel, as many more as the request's own limit needs.
    for (ReadOp op : {ReadOp::GetDelay, ReadOp::GetChType, ReadOp::GetChSolo}) {
        allChannels(out, op, 0, n);
    }
    out.push_back({ReadOp::GetChLink});
    out.push_back({ReadOp::GetChLock});
    // The filter is read in blocks of four, like the stored-scene plan.
    fourChannelRanges(out, ReadOp::GetFilter, 0, n);
    compressors(out, cfg, 0, n);
    if (cfg.mENABLE_AUTO_ON) {
        out.push_back({ReadOp::GetAutoOn});
    }
    allChannels(out, ReadOp::GetPeqBypass, 0, n);
    eqRanges(out, cfg, 0, n);
    for (ReadOp op : {ReadOp::GetTrim, ReadOp::GetMuteCh, ReadOp::GetPhase, ReadOp::GetChSolo}) {
        allChannels(out, op, 0, n);
    }
    mixes(out, cfg, 0, n);
    inputMixTrims(out, cfg, 0, n);
    crossMixes(out, cfg);
    inputPhases(out, cfg, 0);
    channelModes(out, cfg);
    if (cfg.mENABLE_NOISE_THRESHOLD) {
        out.push_back({ReadOp::GetInputThreshold});
    }
    if (cfg.mENABLE_NOISE_SWITCH) {
        out.push_back({ReadOp::GetInputThreshold});
    }
    if (cfg.mENABLE_POWEROFF_DELAY) {
        out.push_back({ReadOp::GetPowerOffTime});
    }
    // The power-on delay dialog sets the remote-output delay on every model; without this read a
    // reconnect would show 0 while the device keeps the value.
    out.push_back({ReadOp::GetRemOutDelay});
    if (cfg.mENABLE_KTV) {
        // Bass and treble too: the KTV dialog sets them, and a reconnect must show what the device keeps.
        for (int item : {3, 1, 2, 8, 4, 5, 6, 7, 9, 10}) {
            out.push_back({ReadOp::GetKtvItem, 0, 0, 0, item, 0});
        }
    }
    sceneNames(out);
    // The bridge request carries half the output count in a: 6 for 12 outputs.
    out.push_back({ReadOp::GetOutputBridge, 0, kChannelSettingSource, 0, n / 2, 0});
    return out;
}

// Holds no header values; every channel request carries the stored scene's number. Cross mixes
// still ask scene 0, and the scene names ask their own numbers.
std::vector<ReadStep> sceneReadPlan(const ModelCfg& cfg, int scene) {
    const int n = outputs(cfg);
    Steps out;
    // The scene switch comes first so the requests after it report that scene. The executor waits
    // a second after it.
    out.push_back({ReadOp::ReadScene, scene, 0, 0, 255, 0});
    allChannels(out, ReadOp::GetChType, scene, n);
    out.push_back({ReadOp::GetChLink, scene});
    out.push_back({ReadOp::GetChLock, scene});
    allChannels(out, ReadOp::GetChSolo, scene, n);
    fourChannelRanges(out, ReadOp::GetFilter, scene, n);
    compressors(out, cfg, scene, n);
    allChannels(out, ReadOp::GetPeqBypass, scene, n);
    eqRanges(out, cfg, scene, n);
    for (ReadOp op :
         {ReadOp::GetDelay, ReadOp::GetTrim, ReadOp::GetMuteCh, ReadOp::GetChSolo, ReadOp::GetPhase}) {
        allChannels(out, op, scene, n);
    }
    mixes(out, cfg, scene, n);
    inputMixTrims(out, cfg, scene, n);
    crossMixes(out, cfg);
    sceneNames(out);
    return out;
}

// Steps are sent in order. The stop check comes before each send, and exchanges counts every step
// actually sent, so notSent covers the rest. For example, with 100 steps and a stop before the
// 41st, that is 40 exchanges and 60 not sent.
ReadOutcome runReadPlan(const std::vector<ReadStep>& steps, const std::function<bool(const ReadStep&)>& send,
                        const std::function<bool()>& deviceGone, const std::function<bool()>& stop) {
    ReadOutcome outcome;
    int silentInARow = 0;
    const auto endEarly = [&](const char* why) {
        outcome.stopReason = why;
        outcome.notSent = static_cast<int>(steps.size()) - outcome.exchanges;
        return outcome;
    };
    for (const ReadStep& step : steps) {
        if (stop && stop()) {
            return endEarly("stopped");
        }
        ++outcome.exchanges;
        if (send(step)) {
            ++outcome.answered;
            // An answer resets the silence count, so only consecutive silent steps end the run.
            silentInARow = 0;
            continue;
        }
        DebugLog("read: no reply to %s\n", describe(step).c_str());
        outcome.missing.push_back(step);
        // The failed step is already counted in exchanges and missing, so it is not part of
        // notSent.
        if (deviceGone && deviceGone()) {
            return endEarly("the device is gone");
        }
        if (++silentInARow >= kMaxConsecutiveTimeouts) {
            return endEarly("the device stopped answering");
        }
    }
    // Reached only after the last step; the run counts as complete only when no step went
    // unanswered.
    outcome.completed = outcome.missing.empty();
    return outcome;
}

// Lists at most `names` missing steps, then the count of the rest. With 5 missing and names = 3,
// the text shows three descriptions followed by " and 2 more". The stop reason and the unsent
// count follow, and the text is empty when nothing is missing and nothing stopped.
std::string describeIncomplete(const ReadOutcome& outcome, int names) {
    std::string text;
    if (!outcome.missing.empty()) {
        text = "no reply to ";
        const int shown = std::min(names, static_cast<int>(outcome.missing.size()));
        for (int i = 0; i < shown; ++i) {
            text += (i == 0 ? "" : ", ") + describe(outcome.missing[static_cast<std::size_t>(i)]);
        }
        if (static_cast<int>(outcome.missing.size()) > shown) {
            text +=
                " and " + std::to_string(outcome.missing.size() - static_cast<std::size_t>(shown)) + " more";
        }
    }
    if (!outcome.stopReason.empty()) {
        text += (text.empty() ? "" : "; ") + std::string("ended early (") + outcome.stopReason + ")";
        if (outcome.notSent > 0) {
            text += ", " + std::to_string(outcome.notSent) + " requests not sent";
        }
    }
    return text;
}

} // namespace nevrix
