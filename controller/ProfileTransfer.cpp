/*
 * Queues the commands that put a profile, its scenes, input mixers and monitor channels on the
 * device, through TransferSender, which records each request in a TransferOutcome and is given the
 * stop function. Each group of values is described by a small projection lambda, and out.differs
 * compares that projection between the profile and the optional held profile. The same code
 * therefore serves full transfers and difference-only ones. The top-level transfers start with
 * TransferSender::begin and return at once when it refuses. ReadWholeConfiguration goes the other
 * way: it reads every scene, then the live setting, and merges their ReadOutcomes.
 */
#include "controller/ProfileTransfer.h"
#include "controller/SceneRules.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "app/Settings.h"
#include "controller/ChannelLogic.h"
#include "controller/ChannelSlot.h"
#include "controller/Connection.h"
#include "controller/InputRouting.h"
#include "controller/SpeakerRoles.h"
#include "controller/TransferSender.h"
#include "device/RequestShapes.h"
#include "model/LegacyText.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace nevrix {

namespace {

// What the whole transfer leaves the device before it is read or left alone: the device applies
// the live setting it has just been given.
constexpr int kWholeTransferSettleMs = 200;

// The model's output channels, kept within the profile's output slots.
int outputCount() {
    return std::clamp(currentModel().mOUT_CHANNEL_NUMBER, 0, kOutputSlots);
}

// The extra mix rows for split cross-source mixing; a negative record value counts as none.
int splitRows() {
    const auto& cfg = currentModel();
    return std::max(cfg.mSPLIT_CROSS_SOURCE_MIX_CH, 0);
}

// Saturates, so 300 goes out as 255 and -1 as 0.
std::uint8_t byteOf(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Sources whose input mixer the transfer writes: every source the model has inputs for, except
// the coaxial one, which has never had a mixer of its own on these devices.
bool mixerSent(int source) {
    return source != kSourceCoaxial && sourceInputChannelCount(source) >= 1;
}

// Writes every source except the coaxial one. A source without inputs passes a count of 0, which
// SetMixerToMCU ignores.
void sendAllMixers(device::DspDevice& link, const Profile& p, int scene, TransferSender& out) {
    if (!currentModel().mENABLE_INPUT_MIXER) {
        return;
    }
    for (int s = 0; s < kSourceCount; ++s) {
        if (s != kSourceCoaxial) {
            SetMixerToMCU(link, p, sourceInputChannelCount(s), s, scene, out.outcome(), out.stopFunction());
        }
    }
}

// A stored scene gets the mix levels only: the cross-source mix exists for the live setting alone.
void sendSceneMixLevels(const Profile& p, int scene, TransferSender& out) {
    if (!currentModel().mENABLE_INPUT_MIXER) {
        return;
    }
    // Rows per source are its inputs plus the split rows, capped at kInputSlots: 6 inputs and 2
    // split rows give 8.
    const int n = outputCount();
    for (int s = 0; s < kSourceCount; ++s) {
        if (!mixerSent(s)) {
            continue;
        }
        const int rows = std::min(sourceInputChannelCount(s) + splitRows(), kInputSlots);
        for (int j = 0; j < rows; ++j) {
            out.mixLevels(p, scene, s, j, n);
        }
    }
}

// Whether monitor channel m, copied from its output in both settings, sends anything different.
bool monitorChannelDiffers(const Profile& a, const Profile& b, int m, int s) {
    // Compares the raw bytes of the channel and EQ records, so any differing byte counts as a
    // difference.
    const auto bytesDiffer = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) != 0; };
    if (bytesDiffer(a.channels[m], b.channels[m]) || bytesDiffer(a.eqArray[m], b.eqArray[m])) {
        return true;
    }
    // The output type is compared only for output slots, and the mix levels only for columns
    // within the input slots.
    if (m < kOutputSlots && a.outputs[m] != b.outputs[m]) {
        return true;
    }
    for (int r = 0; r < kInputSlots; ++r) {
        if (m < kInputSlots && a.inputMixVolume[s][r][m] != b.inputMixVolume[s][r][m]) {
            return true;
        }
    }
    return false;
}

} // namespace

// Source 0 is sent as 81 and source 3 as 84; anything out of range gives 0.
int sourceDeviceCode(int source) {
    return source >= 0 && source < kSourceCount ? 81 + source : 0;
}

void SendProfileToDSP(device::DspDevice& link, const Profile& p, int scene, bool withMainVolume,
                      bool currentSourceMixOnly, TransferOutcome& outcome, const std::function<bool()>& stop,
                      const Profile* holds) {
    const auto& cfg = currentModel();
    const int n = outputCount();
    const int src = kChannelSettingSource;
    TransferSender out(link, outcome, stop, holds);
    // Read once, so every command of this transfer carries the same flag.
    const bool now = out.immediately();
    if (withMainVolume) {
        // Volume is compared as the device value, so two profile volumes that map to the same
        // device value send nothing.
        if (out.differs(p,
                        [](const Profile& q) { return ChannelLogic::MainVolumeDeviceValue(q.mainVolume); })) {
            out.send("Main_Volume_Ctrl", [&] {
                return link.Main_Volume_Ctrl(ChannelLogic::MainVolumeDeviceValue(p.mainVolume), now);
            });
        }
        if (out.differs(p, [](const Profile& q) { return q.mainVolumeMute; })) {
            out.send("Mute_Ctrl", [&] { return link.Mute_Ctrl(p.mainVolumeMute ? 1 : 0, now); });
        }
    }
    for (int c = 0; c < n; ++c) {
        const Crossover& x = p.channels[c].crossover;
        char what[64];
        // Builds the projection for one side: false gives the high-pass and true the low-pass,
        // each compared by frequency, slope and type.
        const auto side = [c](bool low) {
            return [c, low](const Profile& q) {
                const PassFilter& f = low ? q.channels[c].crossover.lp : q.channels[c].crossover.hp;
                return std::tuple(f.fs, f.slope, f.type);
            };
        };
        if (out.differs(p, side(false))) {
            std::snprintf(what, sizeof what, "Filter_Ctrl scene=%d ch=%d hp", scene, c);
            // Filter number 1 is the high-pass and 2 is the low-pass.
            out.send(what,
                     [&] { return link.Filter_Ctrl(scene, src, c, 1, x.hp.fs, x.hp.slope, x.hp.type, now); });
        }
        if (out.differs(p, side(true))) {
            std::snprintf(what, sizeof what, "Filter_Ctrl scene=%d ch=%d lp", scene, c);
            out.send(what,
                     [&] { return link.Filter_Ctrl(scene, src, c, 2, x.lp.fs, x.lp.slope, x.lp.type, now); });
        }
        // Only bands that are both stored and readable for this channel on this model go out.
        const int bands = std::min(p.channels[c].eqSize, readableBandCount(cfg, c));
        for (int b = 0; b < bands; ++b) {
            // The device has no enable flag: a disabled band goes out flat, as every edit sends it.
            const auto wire = [c, b](const Profile& q) {
                const EqBand& e = q.eqArray[c][b];
                return std::tuple(e.freq, e.eqFactor, e.enable ? e.eqGain : 0.0f, e.type);
            };
            // The comparison uses the sent form, so disabling a band whose gain is already 0 sends
            // nothing.
            if (!out.differs(p, wire)) {
                continue;
            }
            const EqBand& e = p.eqArray[c][b];
            const float gain = e.enable ? e.eqGain : 0.0f;
            std::snprintf(what, sizeof what, "EQ_Ctrl scene=%d ch=%d band=%d", scene, c, b);
            out.send(what,
                     [&] { return link.EQ_Ctrl(scene, src, c, b, e.freq, e.eqFactor, gain, e.type, now); });
        }
    }
    // The per-channel scalars go out as ranges over channels 0..n-1, limited by the per-request
    // entry count passed in.
    out.byteRange(
        "CH_Type_Ctrl", scene, p, n, device::kMaxByteEntries,
        [](const Profile& q, int c) { return byteOf(q.outputs[c]); },
        [&](int first, int last, std::span<const std::uint8_t> v) {
            return link.CH_Type_Ctrl(scene, src, first, last, v, now);
        });
    // Trim goes out as the negated channel gain, so a gain of 3 dB is sent as -3.
    out.floatRange(
        "Trim_Ctrl", scene, p, n, device::kMaxTrimEntries,
        [](const Profile& q, int c) { return 0.0f - q.channels[c].gain; },
        [&](int first, int last, std::span<const float> v) {
            return link.Trim_Ctrl(scene, src, first, last, v, now);
        });
    out.byteRange(
        "Mute_Ch_Ctrl", scene, p, n, device::kMaxByteEntries,
        [](const Profile& q, int c) { return byteOf(q.channels[c].mute ? 1 : 0); },
        [&](int first, int last, std::span<const std::uint8_t> v) {
            return link.Mute_Ch_Ctrl(scene, src, first, last, v, now);
        });
    out.byteRange(
        "Phase_Ctrl", scene, p, n, device::kMaxByteEntries,
        [](const Profile& q, int c) { return byteOf(q.channels[c].phase ? 1 : 0); },
        [&](int first, int last, std::span<const std::uint8_t> v) {
            return link.Phase_Ctrl(scene, src, first, last, v, now);
        });
    out.byteRange(
        "Solo_Ctrl", scene, p, n, device::kMaxByteEntries,
        [](const Profile& q, int c) { return byteOf(q.channels[c].solo != 0 ? 1 : 0); },
        [&](int first, int last, std::span<const std::uint8_t> v) {
            return link.Solo_Ctrl(scene, src, first, last, v, now);
        });
    out.floatRange(
        "Delay_Ctrl", scene, p, n, device::kMaxDelayEntries,
        [](const Profile& q, int c) { return q.channels[c].delay; },
        [&](int first, int last, std::span<const float> v) {
            return link.Delay_Ctrl(scene, src, first, last, v, now);
        });
    out.byteRange(
        "PEQ_Bypass_Ctrl", scene, p, n, device::kMaxByteEntries,
        [](const Profile& q, int c) { return byteOf(q.channels[c].bypass ? 1 : 0); },
        [&](int first, int last, std::span<const std::uint8_t> v) {
            return link.PEQ_Bypass_Ctrl(scene, src, first, last, v, now);
        });
    // Both compressor forms compare all six values, so a change in ratio or knee also resends the
    // second form, which carries neither.
    const auto compressor = [](int c) {
        return [c](const Profile& q) {
            return std::tuple(q.compBypass[c], q.compThreshold[c], q.compRatio[c], q.compAttack[c],
                              q.compRelease[c], q.compSoftKnee[c]);
        };
    };
    // Unlike the dialogs, a record with neither compressor flag sends no compressor here.
    if (cfg.mENABLE_COMPRESSOR) {
        for (int c = 0; c < n && c < kChannelSlots; ++c) {
            if (!out.differs(p, compressor(c))) {
                continue;
            }
            char what[64];
            std::snprintf(what, sizeof what, "Compressor_Ctrl scene=%d ch=%d", scene, c);
            out.send(what, [&] {
                return link.Compressor_Ctrl(scene, src, c, p.compBypass[c], p.compThreshold[c],
                                            p.compRatio[c], p.compAttack[c], p.compRelease[c],
                                            p.compSoftKnee[c], now);
            });
        }
    }
    // Per-channel on switches are sent only where the record has them.
    if (cfg.mENABLE_COMPRESSOR_ON) {
        out.byteRange(
            "Compressor_Ch_Ctrl", scene, p, n, device::kMaxByteEntries,
            [](const Profile& q, int c) { return byteOf(q.channels[c].compressorOn ? 1 : 0); },
            [&](int first, int last, std::span<const std::uint8_t> v) {
                return link.Compressor_Ch_Ctrl(scene, src, first, last, v, now);
            });
    }
    if (cfg.mENABLE_COMPRESSOR2) {
        for (int c = 0; c < n && c < kChannelSlots; ++c) {
            if (!out.differs(p, compressor(c))) {
                continue;
            }
            char what[64];
            std::snprintf(what, sizeof what, "Compressor_Ctrl2 scene=%d ch=%d", scene, c);
            // A negative release becomes 0 before the unsigned conversion.
            const device::Compressor2Setting s{p.compThreshold[c], p.compAttack[c],
                                               static_cast<std::uint32_t>(std::max(p.compRelease[c], 0))};
            out.send(what, [&] { return link.Compressor_Ctrl2(scene, src, c, c, std::span(&s, 1), now); });
        }
    }
    // When only the current source is sent, its index is clamped, so a bad source still sends one
    // source's routing.
    const int firstSource = currentSourceMixOnly ? std::clamp(p.source, 0, kSourceCount - 1) : 0;
    const int lastSource = currentSourceMixOnly ? firstSource : kSourceCount - 1;
    // Models with many inputs take the routing in ranges of eight outputs; every range is further
    // cut to what one request carries.
    const int block = cfg.mMAX_INPUT_CHANNEL_NUMBER < 17 ? std::max(n, 1) : 8;
    for (int s = firstSource; s <= lastSource; ++s) {
        for (int first = 0; first < n; first += block) {
            const int count = std::min(block, n - first);
            out.maskRange(
                scene, s, p, first, count,
                [s](const Profile& q, int c) { return static_cast<std::uint32_t>(q.inputs[s][c]); },
                [&](int a, int b, std::span<const std::uint32_t> v) {
                    return link.Mix_Ch_Ctrl(scene, s, a, b, v, now);
                });
        }
    }
}

void SetMixerToMCU(device::DspDevice& link, const Profile& p, int count, int source, int scene,
                   TransferOutcome& outcome, const std::function<bool()>& stop, const Profile* holds) {
    DebugLog("%s\n", "EqualizerManager::SetMixerToMCU");
    // With no inputs or an invalid source, nothing is sent.
    if (count < 1 || source < 0 || source >= kSourceCount) {
        return;
    }
    const auto& cfg = currentModel();
    const int n = outputCount();
    TransferSender out(link, outcome, stop, holds);
    const bool now = out.immediately();
    // Sends the mix levels for the inputs plus the split rows, in every scene.
    const int rows = std::min(count + splitRows(), kInputSlots);
    for (int j = 0; j < rows; ++j) {
        out.mixLevels(p, scene, source, j, n);
    }
    // Cross-source settings are sent only for the live setting, scene 0.
    if (scene != 0) {
        return;
    }
    if (cfg.mMXIER_CMD_FORMAT_CS47048) {
        // This format addresses the two rows after the inputs, for example rows 4 and 5 with 4
        // inputs, and carries no gain.
        for (int j = count; j < count + 2 && j < kInputSlots; ++j) {
            if (!out.differs(p, [source, j](const Profile& q) {
                    return std::tuple(q.csmViceSource[source][j], q.csmViceCh[source][j]);
                })) {
                continue;
            }
            char what[80];
            std::snprintf(what, sizeof what, "Cross_Source_Mix_Ctrl_CS47048 scene=0 source=%d ch=%d", source,
                          j);
            out.send(what, [&] {
                return link.Cross_Source_Mix_Ctrl_CS47048(0, source, j,
                                                          viceSourceDeviceCode(p.csmViceSource[source][j]),
                                                          p.csmViceCh[source][j], now);
            });
        }
    } else if (cfg.mENABLE_CROSS_SOURCE_MIX || cfg.mSPLIT_CROSS_SOURCE_MIX_CH > 0) {
        // The other format uses rows 0 and 1 and compares the gain as the byte that is sent.
        for (int j = 0; j < 2; ++j) {
            if (!out.differs(p, [source, j](const Profile& q) {
                    return std::tuple(q.csmViceSource[source][j], q.csmViceCh[source][j],
                                      crossMixGainByte(q.csmViceGain[source][j]));
                })) {
                continue;
            }
            const int gain = crossMixGainByte(p.csmViceGain[source][j]);
            char what[80];
            std::snprintf(what, sizeof what, "Cross_Source_Mix_Ctrl scene=0 source=%d ch=%d", source, j);
            out.send(what, [&] {
                return link.Cross_Source_Mix_Ctrl(0, source, j,
                                                  viceSourceDeviceCode(p.csmViceSource[source][j]),
                                                  p.csmViceCh[source][j], gain, now);
            });
        }
    }
}

void SendMonitorChCfgs(device::DspDevice& link, const Profile& profile, TransferOutcome& outcome,
                       const std::function<bool()>& stop, const Profile* holds) {
    const auto& cfg = currentModel();
    DebugLog("%s %d\n", "EqualizerManager::SendMonitorChCfgs", cfg.mFIRST_IN_CH_RUN_ON_DSP2);
    // A model whose record value here is below 1 has no monitor channels to send.
    if (cfg.mFIRST_IN_CH_RUN_ON_DSP2 < 1) {
        return;
    }
    const int n = outputCount();
    const int s = std::clamp(profile.source, 0, kSourceCount - 1);
    // The copies are the device's business: the caller's profile stays as it was loaded.
    auto p = std::make_unique<Profile>(profile);
    std::unique_ptr<Profile> held = holds != nullptr ? std::make_unique<Profile>(*holds) : nullptr;
    TransferSender out(link, outcome, stop, holds);
    for (int i = 0; i < cfg.mOUT_CHANNEL_MONITOR_NUMBER && i < n; ++i) {
        for (int j = 0; j < kDsp2Inputs; ++j) {
            const int m = p->monitorChIdx[s][j][i];
            // Only the two channels right after the outputs are monitor targets: with 8 outputs,
            // channel 8 or 9. Any other index, or one beyond the channel slots, is skipped.
            if ((m != n && m != n + 1) || m >= kChannelSlots) {
                continue;
            }
            DebugLog("=======================> monitor channel %d => %d\n", i, m);
            copyOntoMonitorChannel(*p, i, m);
            if (held != nullptr) {
                copyOntoMonitorChannel(*held, i, m);
                // A channel is skipped only in a difference transfer, and only when nothing the
                // copy produces differs.
                if (!monitorChannelDiffers(*p, *held, m, s)) {
                    continue;
                }
            }
            // Each request for the monitor channel is queued through the same sender, so it is
            // recorded in the same outcome.
            sendMonitorChannel(*p, link, m, s, out.immediately(),
                               [&out](const std::string& what, const std::function<bool()>& request) {
                                   out.send(what, request);
                               });
        }
    }
}

// Sends the live setting only: scene 0 with main volume and the current source's routing, then
// every source's mixer, then the monitor channels.
TransferOutcome SetReadCurProfileToMCU(device::DspDevice& link, const Profile& profile,
                                       const std::function<bool()>& stop) {
    DebugLog(">%s\n", "EqualizerManager::SetReadCurProfileToMCU");
    TransferOutcome outcome;
    if (!TransferSender::begin(link, outcome)) {
        return outcome;
    }
    SendProfileToDSP(link, profile, 0, true, true, outcome, stop);
    if (currentModel().mENABLE_INPUT_MIXER) {
        TransferSender out(link, outcome, stop);
        sendAllMixers(link, profile, 0, out);
    }
    SendMonitorChCfgs(link, profile, outcome, stop);
    // The device keeps the source it plays: the profile's source is worked out, never switched to.
    DebugLog("profile source code %d not sent\n", sourceDeviceCode(profile.source));
    TransferSender::finish(link, outcome);
    DebugLog("<%s\n", "EqualizerManager::SetReadCurProfileToMCU");
    return outcome;
}

TransferOutcome SetReadWholeProfileToMCU(device::DspDevice& link, const DeviceMirror& whole,
                                         const std::function<bool()>& stop) {
    DebugLog("%s\n", "EqualizerManager::SetReadWholeProfileToMCU");
    TransferOutcome outcome;
    if (!TransferSender::begin(link, outcome)) {
        return outcome;
    }
    TransferSender out(link, outcome, stop);
    const std::string codePage = legacyCodePage();
    // Scenes 1..kSceneCount each get the profile without main volume, the mix levels, the name and
    // a save. The live setting is queued after all of them.
    for (int n = 1; n <= kSceneCount; ++n) {
        DebugLog("set scene(%d)\n", n);
        const Profile& scene = whole.scenes[static_cast<std::size_t>(n - 1)];
        SendProfileToDSP(link, scene, n, false, true, outcome, stop);
        sendSceneMixLevels(scene, n, out);
        // Always the full slot, within the name rules: the zeros after a short name are what the
        // device keeps.
        const SceneNameBytes bytes =
            sceneNameBytes(whole.sceneNames[static_cast<std::size_t>(n - 1)], codePage);
        char what[48];
        std::snprintf(what, sizeof what, "SetSceneName scene=%d", n);
        out.send(what, [&] { return link.SetSceneName(n, bytes, static_cast<int>(bytes.size())); });
        std::snprintf(what, sizeof what, "SaveScene scene=%d", n);
        out.send(what, [&] { return link.SaveScene(n, true); });
    }
    // The live setting goes out with every source's routing, unlike in the current-profile
    // transfer.
    SendProfileToDSP(link, whole.current, 0, true, false, outcome, stop);
    sendAllMixers(link, whole.current, 0, out);
    SendMonitorChCfgs(link, whole.current, outcome, stop);
    DebugLog("profile source code %d not sent\n", sourceDeviceCode(whole.current.source));
    TransferSender::finish(link, outcome);
    // The settle wait follows only a transfer that was not stopped.
    if (outcome.stopReason.empty()) {
        link.clock().sleepFor(kWholeTransferSettleMs);
    }
    return outcome;
}

TransferOutcome SendProfileDifferences(device::DspDevice& link, const Profile& wanted, const Profile& holds) {
    TransferOutcome outcome;
    if (!TransferSender::begin(link, outcome)) {
        return outcome;
    }
    TransferSender out(link, outcome, {}, &holds);
    // The source switch is queued before anything else, and only when the sources differ.
    if (wanted.source != holds.source) {
        out.send("Source_Switch_Ctrl",
                 [&] { return link.Source_Switch_Ctrl(sourceDeviceCode(wanted.source), false); });
    }
    // Compares the whole bridge array; any difference sends the wanted bridge states.
    if (!std::equal(std::begin(wanted.bridgeOutputs), std::end(wanted.bridgeOutputs),
                    std::begin(holds.bridgeOutputs))) {
        // Bridging first: the device then takes the channel settings of the bridged pairs.
        out.send("Output_Bridge_Ctrl", [&] {
            sendBridgeStates(wanted, link, false);
            return true;
        });
    }
    // From here every group compares against holds, so only changed values are queued; no stop
    // function is given.
    SendProfileToDSP(link, wanted, 0, true, true, outcome, {}, &holds);
    if (currentModel().mENABLE_INPUT_MIXER) {
        for (int s = 0; s < kSourceCount; ++s) {
            if (mixerSent(s)) {
                SetMixerToMCU(link, wanted, sourceInputChannelCount(s), s, 0, outcome, {}, &holds);
            }
        }
    }
    for (int s = 0; s < kSourceCount; ++s) {
        // Input phase goes out per input as a one-entry range with the value 0 or 1.
        for (int in = 0; in < std::min(sourceInputChannelCount(s), kInputSlots); ++in) {
            if (wanted.inMixPhase[s][in] == holds.inMixPhase[s][in]) {
                continue;
            }
            const std::uint8_t phase = wanted.inMixPhase[s][in] != 0 ? 1 : 0;
            char what[64];
            std::snprintf(what, sizeof what, "Input_Phase_Ctrl source=%d in=%d", s, in);
            out.send(what, [&] { return link.Input_Phase_Ctrl(0, s, in, in, std::span(&phase, 1), false); });
        }
    }
    SendMonitorChCfgs(link, wanted, outcome, {}, &holds);
    DebugLog("differences: %d commands queued\n", outcome.commands);
    return outcome;
}

// A negative value from the device means it has no store time of its own, so the default applies.
int sceneStoreWaitMs(const device::DspDevice& link) {
    const int own = link.SceneStoreMs();
    return own >= 0 ? own : kSceneStoreWaitMs;
}

ReadOutcome ReadWholeConfiguration(device::DspDevice& link, const std::function<bool()>& stop,
                                   bool withScenes) {
    ReadOutcome total;
    // Adds one part's counts into the total and keeps the first non-empty stop reason.
    const auto add = [&total](const ReadOutcome& r) {
        total.exchanges += r.exchanges;
        total.answered += r.answered;
        total.missing.insert(total.missing.end(), r.missing.begin(), r.missing.end());
        total.notSent += r.notSent;
        if (total.stopReason.empty()) {
            total.stopReason = r.stopReason;
        }
    };
    // A closed link returns at once with a stop reason.
    if (!link.IsOpen()) {
        total.stopReason = "not connected";
        return total;
    }
    if (withScenes) {
        // Stops at the first scene whose read ends with a stop reason.
        for (int n = 1; n <= kSceneCount && total.stopReason.empty(); ++n) {
            add(SyncScene(link, n, stop));
        }
        if (total.stopReason.empty()) {
            // Back to the live setting the scene reads moved the device away from.
            add(runReadPlan(
                {ReadStep{ReadOp::ReadScene, 0, 0, 0, 0, 0}},
                [&link](const ReadStep& s) { return link.ReadScene(s.scene, s.a); },
                [&link] { return link.DeviceGone() || !link.IsOpen(); }, stop));
        }
    }
    if (total.stopReason.empty()) {
        const SyncResult live = SyncCurrentScene(link, nullptr, stop);
        // A failed handshake counts as one exchange, and code -1 selects the other-model reason.
        if (live.connect < 0) {
            ++total.exchanges;
            total.stopReason =
                live.code == -1 ? "the device reports another model" : "no answer to the handshake";
        } else {
            add(live.read);
        }
    }
    // The read is complete only when nothing stopped it and no answer is missing.
    total.completed = total.stopReason.empty() && total.missing.empty();
    return total;
}

} // namespace nevrix
