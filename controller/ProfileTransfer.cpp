#include "controller/ProfileTransfer.h"
#include "controller/SceneRules.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "app/Settings.h"
#include "controller/ChannelLogic.h"
#include "controller/ChannelSlot.h"
#include "controller/Connection.h"
#include "controller/InputRouting.h"
#include "controller/TransferSender.h"
#include "device/RequestShapes.h"
#include "model/LegacyText.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace nevrix {

namespace {

// What the whole transfer leaves the device before it is read or left alone: the device applies
// the live setting it has just been given.
constexpr int kWholeTransferSettleMs = 200;

int outputCount() {
    return std::clamp(currentModel().mOUT_CHANNEL_NUMBER, 0, kOutputSlots);
}

int splitRows() {
    const auto& cfg = currentModel();
    return std::max(cfg.mSPLIT_CROSS_SOURCE_MIX_CH, 0);
}

std::uint8_t byteOf(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

// Sources whose input mixer the transfer writes: every source the model has inputs for, except
// the coaxial one, which has never had a mixer of its own on these devices.
bool mixerSent(int source) {
    return source != kSourceCoaxial && sourceInputChannelCount(source) >= 1;
}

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

} // namespace

int sourceDeviceCode(int source) {
    return source >= 0 && source < kSourceCount ? 81 + source : 0;
}

void SendProfileToDSP(device::DspDevice& link, const Profile& p, int scene, bool withMainVolume,
                      bool currentSourceMixOnly, TransferOutcome& outcome,
                      const std::function<bool()>& stop) {
    const auto& cfg = currentModel();
    const int n = outputCount();
    const int src = kChannelSettingSource;
    TransferSender out(link, outcome, stop);
    if (withMainVolume) {
        out.send("Main_Volume_Ctrl", [&] {
            return link.Main_Volume_Ctrl(ChannelLogic::MainVolumeDeviceValue(p.mainVolume), true);
        });
        out.send("Mute_Ctrl", [&] { return link.Mute_Ctrl(p.mainVolumeMute ? 1 : 0, true); });
    }
    for (int c = 0; c < n; ++c) {
        const Crossover& x = p.channels[c].crossover;
        char what[64];
        std::snprintf(what, sizeof what, "Filter_Ctrl scene=%d ch=%d hp", scene, c);
        out.send(what,
                 [&] { return link.Filter_Ctrl(scene, src, c, 1, x.hp.fs, x.hp.slope, x.hp.type, true); });
        std::snprintf(what, sizeof what, "Filter_Ctrl scene=%d ch=%d lp", scene, c);
        out.send(what,
                 [&] { return link.Filter_Ctrl(scene, src, c, 2, x.lp.fs, x.lp.slope, x.lp.type, true); });
        const int bands = std::min(p.channels[c].eqSize, readableBandCount(cfg, c));
        for (int b = 0; b < bands; ++b) {
            const EqBand& e = p.eqArray[c][b];
            // The device has no enable flag: a disabled band goes out flat, as every edit sends it.
            const float gain = e.enable ? e.eqGain : 0.0f;
            std::snprintf(what, sizeof what, "EQ_Ctrl scene=%d ch=%d band=%d", scene, c, b);
            out.send(what,
                     [&] { return link.EQ_Ctrl(scene, src, c, b, e.freq, e.eqFactor, gain, e.type, true); });
        }
    }
    out.byteRange(
        "CH_Type_Ctrl", scene, n, device::kMaxByteEntries, [&](int c) { return byteOf(p.outputs[c]); },
        [&](int first, int last, std::span<const std::uint8_t> v) {
            return link.CH_Type_Ctrl(scene, src, first, last, v, true);
        });
    out.floatRange(
        "Trim_Ctrl", scene, n, device::kMaxTrimEntries, [&](int c) { return 0.0f - p.channels[c].gain; },
        [&](int first, int last, std::span<const float> v) {
            return link.Trim_Ctrl(scene, src, first, last, v, true);
        });
    out.byteRange(
        "Mute_Ch_Ctrl", scene, n, device::kMaxByteEntries,
        [&](int c) { return byteOf(p.channels[c].mute ? 1 : 0); },
        [&](int first, int last, std::span<const std::uint8_t> v) {
            return link.Mute_Ch_Ctrl(scene, src, first, last, v, true);
        });
    out.byteRange(
        "Phase_Ctrl", scene, n, device::kMaxByteEntries,
        [&](int c) { return byteOf(p.channels[c].phase ? 1 : 0); },
        [&](int first, int last, std::span<const std::uint8_t> v) {
            return link.Phase_Ctrl(scene, src, first, last, v, true);
        });
    out.byteRange(
        "Solo_Ctrl", scene, n, device::kMaxByteEntries,
        [&](int c) { return byteOf(p.channels[c].solo != 0 ? 1 : 0); },
        [&](int first, int last, std::span<const std::uint8_t> v) {
            return link.Solo_Ctrl(scene, src, first, last, v, true);
        });
    out.floatRange(
        "Delay_Ctrl", scene, n, device::kMaxDelayEntries, [&](int c) { return p.channels[c].delay; },
        [&](int first, int last, std::span<const float> v) {
            return link.Delay_Ctrl(scene, src, first, last, v, true);
        });
    out.byteRange(
        "PEQ_Bypass_Ctrl", scene, n, device::kMaxByteEntries,
        [&](int c) { return byteOf(p.channels[c].bypass ? 1 : 0); },
        [&](int first, int last, std::span<const std::uint8_t> v) {
            return link.PEQ_Bypass_Ctrl(scene, src, first, last, v, true);
        });
    if (cfg.mENABLE_COMPRESSOR) {
        for (int c = 0; c < n && c < kChannelSlots; ++c) {
            char what[64];
            std::snprintf(what, sizeof what, "Compressor_Ctrl scene=%d ch=%d", scene, c);
            out.send(what, [&] {
                return link.Compressor_Ctrl(scene, src, c, p.compBypass[c], p.compThreshold[c],
                                            p.compRatio[c], p.compAttack[c], p.compRelease[c],
                                            p.compSoftKnee[c], true);
            });
        }
    }
    if (cfg.mENABLE_COMPRESSOR_ON) {
        out.byteRange(
            "Compressor_Ch_Ctrl", scene, n, device::kMaxByteEntries,
            [&](int c) { return byteOf(p.channels[c].compressorOn ? 1 : 0); },
            [&](int first, int last, std::span<const std::uint8_t> v) {
                return link.Compressor_Ch_Ctrl(scene, src, first, last, v, true);
            });
    }
    if (cfg.mENABLE_COMPRESSOR2) {
        for (int c = 0; c < n && c < kChannelSlots; ++c) {
            char what[64];
            std::snprintf(what, sizeof what, "Compressor_Ctrl2 scene=%d ch=%d", scene, c);
            const device::Compressor2Setting s{p.compThreshold[c], p.compAttack[c],
                                               static_cast<std::uint32_t>(std::max(p.compRelease[c], 0))};
            out.send(what, [&] { return link.Compressor_Ctrl2(scene, src, c, c, std::span(&s, 1), true); });
        }
    }
    const int firstSource = currentSourceMixOnly ? std::clamp(p.source, 0, kSourceCount - 1) : 0;
    const int lastSource = currentSourceMixOnly ? firstSource : kSourceCount - 1;
    // Models with many inputs take the routing in ranges of eight outputs; every range is further
    // cut to what one request carries.
    const int block = cfg.mMAX_INPUT_CHANNEL_NUMBER < 17 ? std::max(n, 1) : 8;
    for (int s = firstSource; s <= lastSource; ++s) {
        for (int first = 0; first < n; first += block) {
            const int count = std::min(block, n - first);
            out.maskRange(
                scene, s, first, count, [&](int c) { return static_cast<std::uint32_t>(p.inputs[s][c]); },
                [&](int a, int b, std::span<const std::uint32_t> v) {
                    return link.Mix_Ch_Ctrl(scene, s, a, b, v, true);
                });
        }
    }
}

void SetMixerToMCU(device::DspDevice& link, const Profile& p, int count, int source, int scene,
                   TransferOutcome& outcome, const std::function<bool()>& stop) {
    DebugLog("%s\n", "EqualizerManager::SetMixerToMCU");
    if (count < 1 || source < 0 || source >= kSourceCount) {
        return;
    }
    const auto& cfg = currentModel();
    const int n = outputCount();
    TransferSender out(link, outcome, stop);
    const int rows = std::min(count + splitRows(), kInputSlots);
    for (int j = 0; j < rows; ++j) {
        out.mixLevels(p, scene, source, j, n);
    }
    if (scene != 0) {
        return;
    }
    if (cfg.mMXIER_CMD_FORMAT_CS47048) {
        for (int j = count; j < count + 2 && j < kInputSlots; ++j) {
            char what[80];
            std::snprintf(what, sizeof what, "Cross_Source_Mix_Ctrl_CS47048 scene=0 source=%d ch=%d", source,
                          j);
            out.send(what, [&] {
                return link.Cross_Source_Mix_Ctrl_CS47048(0, source, j,
                                                          viceSourceDeviceCode(p.csmViceSource[source][j]),
                                                          p.csmViceCh[source][j], true);
            });
        }
    } else if (cfg.mENABLE_CROSS_SOURCE_MIX || cfg.mSPLIT_CROSS_SOURCE_MIX_CH > 0) {
        for (int j = 0; j < 2; ++j) {
            const int gain = crossMixGainByte(p.csmViceGain[source][j]);
            char what[80];
            std::snprintf(what, sizeof what, "Cross_Source_Mix_Ctrl scene=0 source=%d ch=%d", source, j);
            out.send(what, [&] {
                return link.Cross_Source_Mix_Ctrl(0, source, j,
                                                  viceSourceDeviceCode(p.csmViceSource[source][j]),
                                                  p.csmViceCh[source][j], gain, true);
            });
        }
    }
}

void SendMonitorChCfgs(device::DspDevice& link, const Profile& profile, TransferOutcome& outcome,
                       const std::function<bool()>& stop) {
    const auto& cfg = currentModel();
    DebugLog("%s %d\n", "EqualizerManager::SendMonitorChCfgs", cfg.mFIRST_IN_CH_RUN_ON_DSP2);
    if (cfg.mFIRST_IN_CH_RUN_ON_DSP2 < 1) {
        return;
    }
    const int n = outputCount();
    const int s = std::clamp(profile.source, 0, kSourceCount - 1);
    // The copies are the device's business: the caller's profile stays as it was loaded.
    auto p = std::make_unique<Profile>(profile);
    TransferSender out(link, outcome, stop);
    for (int i = 0; i < cfg.mOUT_CHANNEL_MONITOR_NUMBER && i < n; ++i) {
        for (int j = 0; j < kDsp2Inputs; ++j) {
            const int m = p->monitorChIdx[s][j][i];
            if ((m != n && m != n + 1) || m >= kChannelSlots) {
                continue;
            }
            DebugLog("=======================> monitor channel %d => %d\n", i, m);
            copyOntoMonitorChannel(*p, i, m);
            sendMonitorChannel(*p, link, m, s, true,
                               [&out](const std::string& what, const std::function<bool()>& request) {
                                   out.send(what, request);
                               });
        }
    }
}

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
    SendProfileToDSP(link, whole.current, 0, true, false, outcome, stop);
    sendAllMixers(link, whole.current, 0, out);
    SendMonitorChCfgs(link, whole.current, outcome, stop);
    DebugLog("profile source code %d not sent\n", sourceDeviceCode(whole.current.source));
    TransferSender::finish(link, outcome);
    if (outcome.stopReason.empty()) {
        link.clock().sleepFor(kWholeTransferSettleMs);
    }
    return outcome;
}

int sceneStoreWaitMs(const device::DspDevice& link) {
    const int own = link.SceneStoreMs();
    return own >= 0 ? own : kSceneStoreWaitMs;
}

ReadOutcome ReadWholeConfiguration(device::DspDevice& link, const std::function<bool()>& stop,
                                   bool withScenes) {
    ReadOutcome total;
    const auto add = [&total](const ReadOutcome& r) {
        total.exchanges += r.exchanges;
        total.answered += r.answered;
        total.missing.insert(total.missing.end(), r.missing.begin(), r.missing.end());
        total.notSent += r.notSent;
        if (total.stopReason.empty()) {
            total.stopReason = r.stopReason;
        }
    };
    if (!link.IsOpen()) {
        total.stopReason = "not connected";
        return total;
    }
    if (withScenes) {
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
        if (live.connect < 0) {
            ++total.exchanges;
            total.stopReason =
                live.code == -1 ? "the device reports another model" : "no answer to the handshake";
        } else {
            add(live.read);
        }
    }
    total.completed = total.stopReason.empty() && total.missing.empty();
    return total;
}

} // namespace nevrix
