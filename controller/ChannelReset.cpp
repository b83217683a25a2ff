// The output reset, run by the reset worker on a copy of the profile with immediate requests.

#include "controller/ChannelLogic.h"
#include "controller/ChannelSlot.h"
#include "controller/SpeakerRoles.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "model/ProfileDefaults.h"

#include <algorithm>
#include <vector>

namespace nevrix {

namespace {

int pairCount() {
    return std::clamp(currentModel().mOUT_CHANNEL_NUMBER, 0, kChannelSlots) / 2;
}

} // namespace

// Every channel takes its role as a menu choice would give it: role, default crossover and level.
void ChannelLogic::ResetSpeakerRoles(Profile& p, device::DspDevice& link, int answer) {
    const auto& cfg = currentModel();
    const int n = std::clamp(cfg.mOUT_CHANNEL_NUMBER, 0, kChannelSlots);
    const auto defaults = defaultOutputTypes(p.outChannelCount);
    for (int c = 0; c < n; ++c) {
        int role = 0;
        if (answer == 1 && !cfg.mDEFAULT_IS_EMPTIED && static_cast<std::size_t>(c) < defaults.size()) {
            role = defaults[static_cast<std::size_t>(c)];
            if (role >= 25 && role <= 28 && !cfg.mUSE_KORVA_OUTPUT_TYPE) {
                role = 0;
            }
        }
        applyOutputType(p, link, c, role, false, true);
    }
}

// Only the pairs that are bridged are taken apart: un-bridging a single pair would hand its
// channels their backed-up roles (or none) for nothing.
void ChannelLogic::UnbridgeAllPairs(Profile& p, device::DspDevice& link) {
    std::vector<int> were;
    for (int k = 0; k < pairCount(); ++k) {
        if (p.bridgeOutputs[k] != 0) {
            were.push_back(k);
            p.bridgeOutputs[k] = 0;
        }
    }
    sendBridgeStates(p, link, true);
    for (int k : were) {
        applyBridge(p, link, k, false, true);
    }
}

// Each bridged pair is copied again, so its second channel follows the first's new settings.
// Single pairs are left alone: un-bridging them again would undo the roles just given.
void ChannelLogic::ReapplyBridges(Profile& p, device::DspDevice& link) {
    sendBridgeStates(p, link, true);
    for (int k = 0; k < pairCount(); ++k) {
        if (p.bridgeOutputs[k] != 0) {
            applyBridge(p, link, k, true, true);
        }
    }
}

bool ChannelLogic::WaitForDrain(device::DspDevice& link, const std::atomic<bool>* stop) {
    // Bounded by the link's clock, not by the number of steps: a step may end late.
    const auto deadline = link.clock().now() + kDrainSteps * kDrainStepMs;
    for (auto left = deadline - link.clock().now(); left > 0; left = deadline - link.clock().now()) {
        if (stop != nullptr && stop->load()) {
            return false;
        }
        if (link.WaitQueueIdle(static_cast<int>(std::min<device::Clock::Ms>(left, kDrainStepMs)))) {
            return true;
        }
    }
    DebugLog("ResetOutputThread: the queue did not drain in %d ms, going on\n", kDrainSteps * kDrainStepMs);
    return link.QueueIdle();
}

Profile ChannelLogic::ResetOutputs(Profile p, device::DspDevice& link, int answer,
                                   const std::atomic<bool>* stop) {
    const auto& cfg = currentModel();
    const int n = std::clamp(cfg.mOUT_CHANNEL_NUMBER, 0, kChannelSlots);
    const int scene = p.editScene;
    const int source = kChannelSettingSource;
    if (cfg.mRESET_OUTPUT_DISABLE_BRIDGE) {
        UnbridgeAllPairs(p, link);
    }
    ResetSpeakerRoles(p, link, answer);

    // Unlocked, link mode off, no solo, no link group.
    p.lockMode = false;
    link.CH_Lock_Ctrl(scene, 0, true);
    p.linkMode = false;
    std::fill(std::begin(p.linkOutputs), std::end(p.linkOutputs), -1);
    link.CH_Link_Ctrl(scene, 0, 0, {}, true);
    if (p.soloChannel >= 0 && p.soloChannel < n) {
        p.channels[p.soloChannel].solo = 0;
        std::vector<std::uint8_t> solos(static_cast<std::size_t>(n));
        for (int c = 0; c < n; ++c) {
            solos[static_cast<std::size_t>(c)] = p.channels[c].solo ? 1 : 0;
        }
        link.Solo_Ctrl(scene, source, 0, n - 1, solos, true);
    }
    std::fill(std::begin(p.linkGroup), std::end(p.linkGroup), 0);

    if (cfg.mLINK_SUB_CH_VOL) {
        int firstSub = -1;
        for (int c = 0; c < n && firstSub < 0; ++c) {
            firstSub = p.outputs[c] == 22 ? c : -1;
        }
        for (int c = 0; firstSub >= 0 && c < n; ++c) {
            if (p.outputs[c] == 23) {
                p.channels[c].gain = p.channels[firstSub].gain;
            }
        }
    }
    if (n > 0 && !(stop != nullptr && stop->load())) {
        std::vector<float> trims(static_cast<std::size_t>(n));
        for (int c = 0; c < n; ++c) {
            trims[static_cast<std::size_t>(c)] = 0.0f - p.channels[c].gain;
        }
        link.Trim_Ctrl(scene, source, 0, n - 1, trims, true);
    }
    if (!cfg.mRESET_OUTPUT_DISABLE_BRIDGE) {
        ReapplyBridges(p, link);
    }

    WaitForDrain(link, stop);
    p.mix2monitorChIdxs();
    return p;
}

} // namespace nevrix
