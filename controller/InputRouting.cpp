/*
 * Maps the input sources to translation keys, device codes and offer rules, and keeps the
 * profile's per-source routing masks in step with the view and the device. InputRouting holds
 * references to the profile, the link, the view and the shared USB-option flag. A source change
 * stores and shows the source, then switches the device only when the connected callback says so.
 * Routing edits change one 32-bit word per source and output, with one bit per input. On models
 * with inputs on a second DSP, copyOntoMonitorChannel and sendMonitorChannel mirror outputs onto
 * monitor channels.
 */
#include "controller/InputRouting.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "controller/ChannelSlot.h"
#include "controller/MixEncoding.h"
#include "controller/MixerLogic.h"
#include "controller/ProfileTransfer.h"

#include <algorithm>
#include <cstdio>

namespace nevrix {

namespace {

// Indexed by source; the order must match the source constants, because sourceKey indexes this
// table directly.
constexpr const char* kSourceKeys[kSourceCount] = {"source_opt", "source_coax", "source_bt",  "source_aux",
                                                   "source_low", "source_hi",   "source_dmp", "source_udp",
                                                   "source_scp", "source_a2b"};

// Clamped to [0, kOutputSlots] so the loops over outputs never index past the profile's arrays.
int outputCount() {
    return std::clamp(currentModel().mOUT_CHANNEL_NUMBER, 0, kOutputSlots);
}

// Capped at 32 because a routing mask is one 32-bit word, one bit per input.
int shownInputs() {
    return std::clamp(currentModel().mMAX_INPUT_CHANNEL_NUMBER, 0, 32);
}

} // namespace

const char* sourceKey(int source) {
    // An out-of-range source falls back to the high-level source's key.
    return source >= 0 && source < kSourceCount ? kSourceKeys[source] : kSourceKeys[kSourceHighLevel];
}

int sourceOfDeviceCode(int code) {
    // Device codes start at 81, so code 83 gives source 2; any code outside 81 to
    // 81+kSourceCount-1 is taken as low level.
    return code >= 81 && code < 81 + kSourceCount ? code - 81 : kSourceLowLevel;
}

// A source with no input channels is never offered. On a model with the USB device option, UDP and
// SCP exclude each other: the option on offers SCP, off offers UDP. Without the option, both are
// offered.
bool sourceOffered(int source, bool usbOption) {
    const auto& cfg = currentModel();
    if (sourceInputChannelCount(source) <= 0) {
        return false;
    }
    if (source == kSourceUdp) {
        return !cfg.mSUPPORT_USB_DEVICE_OPTION || !usbOption;
    }
    if (source == kSourceScp) {
        return usbOption || !cfg.mSUPPORT_USB_DEVICE_OPTION;
    }
    return true;
}

// Sources come in ascending order, filtered by sourceOffered.
std::vector<int> offeredSources(bool usbOption) {
    std::vector<int> out;
    for (int s = 0; s < kSourceCount; ++s) {
        if (sourceOffered(s, usbOption)) {
            out.push_back(s);
        }
    }
    return out;
}

// usbOption is held by reference, so SetUsbOption writes the caller's flag.
InputRouting::InputRouting(Profile& profile, device::DspDevice& link, RoutingView& view, bool& usbOption,
                           std::function<bool()> connected)
    : mProfile(profile), mLink(link), mView(view), mUsbOption(usbOption), mConnected(std::move(connected)) {}

void InputRouting::SetInputSourceTo(int source) {
    DebugLog("on %s index %d\n", "EqualizerManager::SetInputSourceTo", source);
    // Out-of-range values are clamped, for example 12 becomes kSourceCount-1.
    mProfile.source = std::clamp(source, 0, kSourceCount - 1);
    mView.showSource(mProfile.source);
    ShowRouting();
    // An empty connected callback counts as not connected.
    if (mConnected && mConnected()) {
        mLink.Source_Switch_Ctrl(sourceDeviceCode(mProfile.source), false);
        mView.pollMainVolume();
        if (MixerLogic::hasChannelMode()) {
            // The new source's channel-count mode comes with the device's answer.
            const std::uint8_t payload[] = {0, static_cast<std::uint8_t>(mProfile.source)};
            // The payload is {0, source}, a get of the mix type for the new source.
            mLink.Request(device::PacketType::Dsp, device::raw(device::DspSub::MixType), device::OpType::Get,
                          payload, false);
        }
    }
    // The auto effect is resent whether or not the device is connected.
    if (currentModel().mENABLE_CS_AUTO) {
        mView.resendAutoEffect();
    }
}

void InputRouting::ShowRouting() {
    const int s = std::clamp(mProfile.source, 0, kSourceCount - 1);
    // Inputs are limited by both the source's channel count and the 32-bit mask.
    const int inputs = std::min(sourceInputChannelCount(s), shownInputs());
    for (int c = 0; c < outputCount(); ++c) {
        mView.showRouting(c, inputs, routingMaskWord(mProfile.inputs[s][c]));
    }
}

void InputRouting::SetInputIn(int in, int ch, bool selected) {
    DebugLog("SetInputIn in %d out %d\n", in - 1, ch);
    const int s = std::clamp(mProfile.source, 0, kSourceCount - 1);
    // in is 1-based and maps to bit in-1; out-of-range calls are ignored.
    if (in < 1 || in > shownInputs() || ch < 0 || ch >= outputCount()) {
        return;
    }
    const int bit = in - 1;
    std::uint32_t mask = routingMaskWord(mProfile.inputs[s][ch]);
    // For example, mask 0x5 with input 2 selected becomes 0x7, and with input 1 cleared becomes
    // 0x6.
    mask = selected ? (mask | (1u << bit)) : (mask & ~(1u << bit));
    mProfile.inputs[s][ch] = static_cast<std::int32_t>(mask);
    DebugLog("outCh %d input = 0x%x\n", ch, mask);
    // Only this output's word is sent.
    mLink.Mix_Ch_Ctrl(0, s, ch, ch, std::span(&mask, 1), false);
    if (selected && mProfile.inputMixVolume[s][bit][ch] == 0) {
        // A routed input at level 0 would be silent: it starts at full level.
        mProfile.inputMixVolume[s][bit][ch] = 100;
        const std::uint8_t level = mixLevelByte(100);
        mLink.Input_Mix_Trim_Ctrl(0, s, bit, ch, ch, std::span(&level, 1), false);
    }
    // Monitor indexes are recomputed from the new mix before the monitor channels are resent.
    if (currentModel().mFIRST_IN_CH_RUN_ON_DSP2 > 0) {
        mProfile.mix2monitorChIdxs();
        SendMonitorChCfgs();
    }
}

void InputRouting::SetUsbOption(bool flag) {
    mUsbOption = flag;
    DebugLog("mUsbUdpOrScp %d\n", flag ? 1 : 0);
    // The power pin is written as 0 when the flag is set and 1 otherwise.
    mLink.Set_Usb_Power_Pin(flag ? 0 : 1, false);
    // The combo's items are refreshed first. A source that is no longer offered then moves to its
    // counterpart through SetInputSourceTo, which also informs the device.
    mView.showSourceItems();
    if (mProfile.source == kSourceUdp && flag) {
        SetInputSourceTo(kSourceScp);
    } else if (mProfile.source == kSourceScp && !flag) {
        SetInputSourceTo(kSourceUdp);
    }
}

void InputRouting::SendMonitorChCfgs() {
    const auto& cfg = currentModel();
    DebugLog("%s %d\n", "EqualizerManager::SendMonitorChCfgs", cfg.mFIRST_IN_CH_RUN_ON_DSP2);
    if (cfg.mFIRST_IN_CH_RUN_ON_DSP2 < 1) {
        return;
    }
    const int n = outputCount();
    const int s = std::clamp(mProfile.source, 0, kSourceCount - 1);
    for (int i = 0; i < cfg.mOUT_CHANNEL_MONITOR_NUMBER && i < n; ++i) {
        for (int j = 0; j < kDsp2Inputs; ++j) {
            const int m = mProfile.monitorChIdx[s][j][i];
            // Only the two slots right after the outputs count, for example 8 and 9 with 8
            // outputs, and they must lie inside kChannelSlots.
            if ((m != n && m != n + 1) || m >= kChannelSlots) {
                continue;
            }
            DebugLog("=======================> monitor channel %d => %d\n", i, m);
            copyOntoMonitorChannel(mProfile, i, m);
            // This send callback issues each request directly and ignores its description and
            // result.
            sendMonitorChannel(mProfile, mLink, m, s, false,
                               [](const std::string&, const std::function<bool()>& request) { request(); });
        }
    }
}

void copyOntoMonitorChannel(Profile& p, int i, int m) {
    if (i < 0 || i >= kChannelSlots || m < 0 || m >= kChannelSlots) {
        return;
    }
    // The monitor channel stands in for output i on the second DSP, so it is a whole copy: the link
    // copy below keeps a channel's own delay and gain on records that link with differences, and
    // leaves band count, phase and mute alone.
    p.channels[m].eqSize = p.channels[i].eqSize;
    // The link copy runs before delay, gain, phase and mute are set, so its own choices for those
    // fields are overwritten.
    p.copyOutConfig(i, m, true);
    p.channels[m].delay = p.channels[i].delay;
    p.channels[m].gain = p.channels[i].gain;
    p.channels[m].phase = p.channels[i].phase;
    p.channels[m].mute = p.channels[i].mute;
    DebugLog("copy mix config from %d to %d\n", i, m);
    p.copyMixConfig(i, m);
    // outputs holds only kOutputSlots entries, so the role is copied only when both indexes fit.
    if (i < kOutputSlots && m < kOutputSlots) {
        p.outputs[m] = p.outputs[i];
    }
}

void sendMonitorChannel(const Profile& p, device::DspDevice& link, int m, int s, bool immediately,
                        const MonitorSend& send) {
    if (m < 0 || m >= kChannelSlots || s < 0 || s >= kSourceCount) {
        return;
    }
    const auto& cfg = currentModel();
    // The channel settings use the fixed kChannelSettingSource, while the mix trims below use s.
    const int src = kChannelSettingSource;
    const ChannelConfig& c = p.channels[m];
    char what[80];
    const int bands = std::min(c.eqSize, kEqBandSlots);
    // Bands are capped at kEqBandSlots; a disabled band is sent with gain 0.
    for (int b = 0; b < bands; ++b) {
        const EqBand& e = p.eqArray[m][b];
        std::snprintf(what, sizeof what, "EQ_Ctrl scene=0 ch=%d band=%d", m, b);
        send(what, [&] {
            return link.EQ_Ctrl(0, src, m, b, e.freq, e.eqFactor, e.enable ? e.eqGain : 0.0f, e.type,
                                immediately);
        });
    }
    std::snprintf(what, sizeof what, "Filter_Ctrl scene=0 ch=%d hp", m);
    send(what, [&] {
        // Filter index 1 is the high-pass, 2 the low-pass.
        return link.Filter_Ctrl(0, src, m, 1, c.crossover.hp.fs, c.crossover.hp.slope, c.crossover.hp.type,
                                immediately);
    });
    std::snprintf(what, sizeof what, "Filter_Ctrl scene=0 ch=%d lp", m);
    send(what, [&] {
        return link.Filter_Ctrl(0, src, m, 2, c.crossover.lp.fs, c.crossover.lp.slope, c.crossover.lp.type,
                                immediately);
    });
    const std::uint8_t bypass = c.bypass ? 1 : 0;
    std::snprintf(what, sizeof what, "PEQ_Bypass_Ctrl scene=0 ch=%d", m);
    send(what, [&] { return link.PEQ_Bypass_Ctrl(0, src, m, m, std::span(&bypass, 1), immediately); });
    if (cfg.mENABLE_INPUT_MIXER) {
        const int rows =
            std::min(sourceInputChannelCount(s) + std::max(cfg.mSPLIT_CROSS_SOURCE_MIX_CH, 0), kInputSlots);
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t level = mixLevelByte(p.inputMixVolume[s][r][m]);
            std::snprintf(what, sizeof what, "Input_Mix_Trim_Ctrl scene=0 source=%d in=%d ch=%d", s, r, m);
            send(what,
                 [&] { return link.Input_Mix_Trim_Ctrl(0, s, r, m, m, std::span(&level, 1), immediately); });
        }
    }
    // The role is clamped into a byte.
    const std::uint8_t role = static_cast<std::uint8_t>(std::clamp(p.outputs[m], 0, 255));
    // The trim is the negated gain, for example gain 3.5 gives trim -3.5.
    const float trim = 0.0f - c.gain;
    const std::uint8_t phase = c.phase ? 1 : 0;
    const std::uint8_t mute = c.mute ? 1 : 0;
    std::snprintf(what, sizeof what, "CH_Type_Ctrl scene=0 ch=%d", m);
    send(what, [&] { return link.CH_Type_Ctrl(0, src, m, m, std::span(&role, 1), immediately); });
    std::snprintf(what, sizeof what, "Trim_Ctrl scene=0 ch=%d", m);
    send(what, [&] { return link.Trim_Ctrl(0, src, m, m, std::span(&trim, 1), immediately); });
    std::snprintf(what, sizeof what, "Delay_Ctrl scene=0 ch=%d", m);
    send(what, [&] { return link.Delay_Ctrl(0, src, m, m, std::span(&c.delay, 1), immediately); });
    std::snprintf(what, sizeof what, "Phase_Ctrl scene=0 ch=%d", m);
    send(what, [&] { return link.Phase_Ctrl(0, src, m, m, std::span(&phase, 1), immediately); });
    std::snprintf(what, sizeof what, "Mute_Ch_Ctrl scene=0 ch=%d", m);
    send(what, [&] { return link.Mute_Ch_Ctrl(0, src, m, m, std::span(&mute, 1), immediately); });
}

} // namespace nevrix
