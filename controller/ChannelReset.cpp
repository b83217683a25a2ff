// The output reset, run by the reset worker on a copy of the profile with immediate requests.
// The speaker-role and bridging steps are single calls so that their own module can take them over.

#include "controller/ChannelLogic.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "model/ProfileDefaults.h"

#include <algorithm>
#include <vector>

namespace nevrix {

// Speaker roles and bridging belong to their own module; the reset calls each of its steps once,
// here, so that they can be handed over without touching the order of the reset.
void ChannelLogic::ResetSpeakerRoles(Profile& p, device::DspDevice& link, int answer) {
    const auto& cfg = currentModel();
    const int n = std::clamp(cfg.mOUT_CHANNEL_NUMBER, 0, kChannelSlots);
    const auto defaults = defaultOutputTypes(p.outChannelCount);
    std::vector<std::uint8_t> roles(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        int role = 0;
        if (answer == 1 && !cfg.mDEFAULT_IS_EMPTIED && static_cast<std::size_t>(c) < defaults.size()) {
            role = defaults[static_cast<std::size_t>(c)];
            if (role >= 25 && role <= 28 && !cfg.mUSE_KORVA_OUTPUT_TYPE) {
                role = 0;
            }
        }
        p.outputs[c] = role;
        roles[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(role);
    }
    if (n > 0) {
        link.CH_Type_Ctrl(p.editScene, p.source, 0, n - 1, roles, true);
    }
}

void ChannelLogic::UnbridgeAllPairs(Profile& p, device::DspDevice& link) {
    std::fill(std::begin(p.bridgeOutputs), std::end(p.bridgeOutputs), 0);
    ReapplyBridges(p, link);
}

void ChannelLogic::ReapplyBridges(Profile& p, device::DspDevice& link) {
    const int pairs = std::clamp(currentModel().mOUT_CHANNEL_NUMBER, 0, kChannelSlots) / 2;
    if (pairs == 0) {
        return;
    }
    const std::vector<int> bridges(std::begin(p.bridgeOutputs), std::begin(p.bridgeOutputs) + pairs);
    link.Output_Bridge_Ctrl(p.editScene, p.source, pairs, bridges, true);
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
    const int source = p.source;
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
