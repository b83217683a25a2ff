/*
 * Applies structured DSP records and scene-flash replies to the mirror, checking each scene,
 * channel, source and index before it writes. A record with a scene goes to the profile
 * profileOfScene picks: stored scenes 1..10 fill their own profile, and live() turns their refresh
 * into ViewItem::Stored. Clip flags, remote outputs and speaker impedance write only the live
 * profile. applyDspRecord picks the applier from the payload's record type, and most records also
 * need the matching subtype in wParam or are ignored. Channel and input bounds follow
 * currentModel() at the moment the reply arrives.
 */
#include "controller/ReplyApplyRecords.h"
#include "controller/SceneRules.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "app/Settings.h"
#include "controller/MixerLogic.h"
#include "controller/ReadPlan.h"
#include "device/Packet.h"
#include "model/LegacyText.h"

#include <algorithm>
#include <cmath>

namespace nevrix {

using device::DeviceReply;
using device::DspSub;
using device::raw;

namespace {

// The model's output count is clamped into 0..kOutputSlots, so a table value cannot index past the
// profile arrays; a count of 0 rejects every channel.
int outputs() {
    return std::clamp(currentModel().mOUT_CHANNEL_NUMBER, 0, kOutputSlots);
}

bool validChannel(int ch) {
    return ch >= 0 && ch < outputs();
}

bool finite(float v) {
    return std::isfinite(v);
}

// Refreshes only for the live state; stored scenes never reach the page.
ViewChange live(int scene, ViewItem item, int ch = -1, int band = -1, int value = 0) {
    return scene == 0 ? ViewChange{item, ch, band, value} : ViewChange{ViewItem::Stored};
}

// Logs the record and the rejected index, then returns an empty change so callers can return it
// directly.
ViewChange dropped(const char* what, int scene, int index) {
    DebugLog("%s: scene %d, index %d out of range, dropped\n", what, scene, index);
    return {};
}

// The record's profile and channel, both checked; nullptr when either is out of range.
template <class R>
Profile* channelProfile(DeviceMirror& m, const R& r, const char* what) {
    // Rejects a record whose scene has no profile or whose channel is outside the model's outputs,
    // logging it through dropped.
    Profile* p = m.profileOfScene(r.scene);
    if (p == nullptr || !validChannel(r.channel)) {
        dropped(what, r.scene, r.channel);
        return nullptr;
    }
    return p;
}

ViewChange applyChValue(DeviceMirror& m, std::uint32_t type, const device::ChValueRecord& r) {
    Profile* p = channelProfile(m, r, "channel value");
    if (p == nullptr) {
        return {};
    }
    ChannelConfig& c = p->channels[r.channel];
    switch (type) {
    case raw(DspSub::MuteCh):
        c.mute = r.value != 0;
        return live(r.scene, ViewItem::MuteCh, r.channel);
    case raw(DspSub::PhaseCh):
        c.phase = r.value != 0;
        return live(r.scene, ViewItem::Phase, r.channel);
    case raw(DspSub::ChSolo):
        c.solo = r.value != 0 ? 1 : 0;
        DebugLog("channel %d solo seleted %d\n", r.channel, c.solo);
        return live(r.scene, ViewItem::Solo, r.channel);
    case raw(DspSub::ChType):
        // Types outside 0..kMaxOutputType are dropped; the logged index is then the rejected type,
        // not the channel.
        if (r.value < 0 || r.value > kMaxOutputType) {
            return dropped("DSP_CH_TYPE type", r.scene, r.value);
        }
        p->outputs[r.channel] = r.value;
        // The second channel of a bridged pair reports the first one's role; the role it returns to
        // when the bridge goes must survive that.
        if (r.channel < kChannelSlots && p->bridgeOutputs[r.channel / 2] == 0) {
            p->outputs_bk[r.channel] = r.value;
        }
        DebugLog("DSP_CH_TYPE ch(%d), type(%d)\n", r.channel, r.value);
        return live(r.scene, ViewItem::ChType, r.channel);
    case raw(DspSub::EqBypass):
        c.bypass = r.value != 0;
        return live(r.scene, ViewItem::EqBypass, r.channel);
    case raw(DspSub::CompressorOnCh):
        c.compressorOn = r.value != 0;
        return live(r.scene, ViewItem::Compressor, r.channel);
    default:
        return {};
    }
}

ViewChange applyChFloat(DeviceMirror& m, std::uint32_t type, const device::ChFloatRecord& r) {
    Profile* p = channelProfile(m, r, "channel float");
    // A NaN or infinite value is ignored entirely, not clamped.
    if (p == nullptr || !finite(r.value)) {
        return {};
    }
    ChannelConfig& c = p->channels[r.channel];
    if (type == raw(DspSub::DelayCh)) {
        // Without a model limit, 1000 ms is used: a 1200 ms reply is then stored as 1000.
        const float maxMs = currentModel().mMAX_DELAY_MS > 0 ? currentModel().mMAX_DELAY_MS : 1000.0f;
        c.delay = std::clamp(r.value, 0.0f, maxMs);
        return live(r.scene, ViewItem::Delay, r.channel);
    }
    if (type == raw(DspSub::TrimCh)) {
        c.gain = std::clamp(r.value, -100.0f, 100.0f);
        return live(r.scene, ViewItem::Trim, r.channel);
    }
    return {};
}

ViewChange applyFilter(DeviceMirror& m, const device::FilterRecord& r) {
    Profile* p = channelProfile(m, r, "DSP_FILTER_SET");
    if (p == nullptr) {
        return {};
    }
    Crossover& x = p->channels[r.channel].crossover;
    x.hp.setType(r.hpType);
    x.hp.setSlope(r.hpSlope);
    x.hp.setFs(r.hpFreq);
    x.lp.setType(r.lpType);
    x.lp.setSlope(r.lpSlope);
    x.lp.setFs(r.lpFreq);
    return live(r.scene, ViewItem::Filter, r.channel);
}

ViewChange applyEqBand(DeviceMirror& m, const device::EqBandRecord& r) {
    Profile* p = channelProfile(m, r, "DSP_EQ_CH");
    if (p == nullptr) {
        return {};
    }
    // The band must lie below readableBandCount for this channel, which is the same count the read
    // plan asks for. A non-finite Q or gain drops the whole band.
    if (r.band < 0 || r.band >= readableBandCount(currentModel(), r.channel) || !finite(r.q) ||
        !finite(r.gain)) {
        return dropped("DSP_EQ_CH band", r.scene, r.band);
    }
    EqBand& b = p->eqArray[r.channel][r.band];
    // The device has no enable flag: a disabled band is sent at 0 dB, and its echo must not
    // overwrite the gain the band keeps for when it is enabled again.
    const bool disabledEcho = r.scene == 0 && !b.enable && r.type == 0 && std::fabs(r.gain) < 0.05f;
    b.freq = std::clamp(r.freq, 1, kMaxCornerHz);
    b.eqFactor = std::clamp(r.q, 0.01f, 100.0f);
    b.type = static_cast<std::uint8_t>(std::clamp(r.type, 0, 255));
    if (disabledEcho) {
        return live(r.scene, ViewItem::EqBand, r.channel, r.band);
    }
    b.eqGain = std::clamp(r.gain, -100.0f, 100.0f);
    // A live reply enables the band. A band whose type is not 0 gets gain 0 in the live profile,
    // whatever gain was sent.
    if (r.scene == 0) {
        b.enable = true;
        if (r.type != 0) {
            b.eqGain = 0.0f;
        }
    }
    return live(r.scene, ViewItem::EqBand, r.channel, r.band);
}

ViewChange applyMix(DeviceMirror& m, const device::MixMaskRecord& r) {
    DebugLog("set mix source = %d, ch = %d, mix_in = 0x%x\n", r.source, r.channel, r.mask);
    Profile* p = m.profileOfScene(r.scene);
    if (p == nullptr || r.source < 0 || r.source >= kSourceCount || !validChannel(r.channel)) {
        return dropped("DSP_MIX_CH", r.scene, r.channel);
    }
    // The mask holds one bit per input channel, bit i for input i; applyInputMixTrim reads it back
    // to decide which inputs are routed.
    p->inputs[r.source][r.channel] = r.mask;
    return live(r.scene, ViewItem::MixCh, r.channel, -1, r.source);
}

ViewChange applyInputMixTrim(DeviceMirror& m, const device::InputMixTrimRecord& r) {
    DebugLog("DSP_INPUT_MIX_CH_TRIM source %d, in_ch %d out_ch_x %d, out_ch_y %d\n", r.source, r.inCh,
             r.outFirst, r.outLast);
    Profile* p = m.profileOfScene(r.scene);
    if (p == nullptr || r.source < 0 || r.source >= kSourceCount || r.inCh < 0 || r.inCh >= mixRowCount() ||
        r.outFirst < 0 || r.outLast < r.outFirst) {
        return dropped("DSP_INPUT_MIX_CH_TRIM", r.scene, r.inCh);
    }
    // The last output is the smallest of the reported end, the model's last output and the last
    // trim supplied. With outFirst 2, outLast 9, 8 outputs and 4 trims, that is min(9, 7, 5) = 5.
    const int last = std::min({r.outLast, outputs() - 1, r.outFirst + static_cast<int>(r.trims.size()) - 1});
    for (int out = r.outFirst; out <= last; ++out) {
        int v = r.trims[static_cast<std::size_t>(out - r.outFirst)];
        // Uses the mask stored earlier by applyMix, so a trim that arrives before its mask is
        // judged against the old mask. The inCh < 32 test keeps the shift within the mask's bits.
        const bool routed = r.inCh < 32 && ((p->inputs[r.source][out] >> r.inCh) & 1) != 0;
        // A routed input whose trim is below 1 is stored as 100; unrouted inputs keep whatever the
        // device sent.
        if (v < 1 && routed) {
            v = 100;
        }
        p->inputMixVolume[r.source][r.inCh][out] = v;
    }
    return live(r.scene, ViewItem::Mixer, -1, -1, r.source);
}

ViewChange applyCrossMix(DeviceMirror& m, std::uint32_t type, const device::CrossMixRecord& r) {
    const auto& cfg = currentModel();
    // Models with neither cross-source mixing nor split channels ignore these records.
    if (!cfg.mENABLE_CROSS_SOURCE_MIX && cfg.mSPLIT_CROSS_SOURCE_MIX_CH <= 0) {
        return {};
    }
    // The channel bound is the model's input count, plus the split channels for the Cs47048
    // variant, capped at kInputSlots.
    int bound = cfg.mMAX_INPUT_CHANNEL_NUMBER;
    if (type == raw(DspSub::CrossSourceMixCs47048)) {
        bound += cfg.mSPLIT_CROSS_SOURCE_MIX_CH;
    }
    bound = std::min(bound, kInputSlots);
    Profile* p = m.profileOfScene(r.scene);
    // Live replies carry the other source offset by 81 and stored scenes carry it unshifted: a
    // live 83 becomes 2, and a stored 2 stays 2. The result may reach kNoViceSource.
    const int vice = r.scene == 0 ? r.viceSource - 81 : r.viceSource;
    if (p == nullptr || r.source >= kSourceCount || r.channel >= bound || vice < 0 || vice > kNoViceSource ||
        r.viceChannel >= kInputSlots) {
        return dropped("DSP_CROSS_SOURCE_MIX", r.scene, r.channel);
    }
    p->csmViceSource[r.source][r.channel] = vice;
    p->csmViceCh[r.source][r.channel] = r.viceChannel;
    // The gain is offset by 32: raw 32 stores 0 and raw 26 stores -6.
    p->csmViceGain[r.source][r.channel] = static_cast<int>(r.viceGain) - 32;
    return live(r.scene, ViewItem::Mixer, -1, -1, r.source);
}

ViewChange applyInputPhases(DeviceMirror& m, const device::InputChRecord& r) {
    Profile* p = m.profileOfScene(r.scene);
    if (p == nullptr || r.source < 0 || r.source >= kSourceCount || r.first < 0 || r.last < r.first) {
        return dropped("DSP_INPUT_CH_PHASE", r.scene, r.first);
    }
    // values is indexed by the input number itself, not by its distance from first, so the loop
    // stops at the vector's last index as well as at kInputSlots.
    const int last = std::min({r.last, kInputSlots - 1, static_cast<int>(r.values.size()) - 1});
    for (int in = r.first; in <= last; ++in) {
        p->inMixPhase[r.source][in] = r.values[static_cast<std::size_t>(in)] != 0 ? 1 : 0;
    }
    return live(r.scene, ViewItem::Mixer, -1, -1, r.source);
}

// Model 47's channel-count mode is the active source's mixing type.
ViewChange applyChannelMode(DeviceMirror& m, const device::MixTypeRecord& r) {
    Profile* p = m.profileOfScene(r.scene);
    // Only models with a channel mode apply this, and only for the profile's active source;
    // records for other sources are ignored without a log.
    if (p == nullptr || !MixerLogic::hasChannelMode() || r.source != p->source) {
        return {};
    }
    p->routedOutCount = MixerLogic::routedCountOfMode(r.type);
    return live(r.scene, ViewItem::Mixer, -1, -1, r.source);
}

// Clip flags are the device's present state: they belong to the live profile only.
template <class R>
ViewChange applyClipFlags(DeviceMirror& m, const R& r, bool inputs) {
    // The record's scene is not consulted, and the flags always go to m.current. Flags are indexed
    // by channel number, as with input phases.
    if (r.source < 0 || r.source >= kSourceCount || r.first < 0 || r.last < r.first) {
        return {};
    }
    const int slots = inputs ? kInputSlots : kChannelSlots;
    const int last = std::min({r.last, slots - 1, static_cast<int>(r.flags.size()) - 1});
    for (int c = r.first; c <= last; ++c) {
        const int flag = r.flags[static_cast<std::size_t>(c)] != 0 ? 1 : 0;
        if (inputs) {
            m.current.inDistort[r.source][c] = flag;
        } else {
            m.current.outDistort[r.source][c] = flag;
        }
    }
    return {ViewItem::Clip, -1, -1, r.source};
}

ViewChange applyBridge(DeviceMirror& m, const device::BridgeRecord& r) {
    DebugLog("DSP_OUPUT_BRIDGE bridge count = %d, bridge", r.count);
    Profile* p = m.profileOfScene(r.scene);
    if (p == nullptr) {
        return dropped("DSP_OUPUT_BRIDGE", r.scene, r.count);
    }
    // At most 16 pairs, and no more than the model's outputs allow: a count of 8 on a 6-output
    // model sets 3 pairs. Pairs past that keep their earlier values.
    const int pairs = std::min({static_cast<int>(r.count), outputs() / 2, 16});
    for (int i = 0; i < pairs; ++i) {
        p->bridgeOutputs[i] = r.bridges[static_cast<std::size_t>(i)] != 0 ? 1 : 0;
    }
    return live(r.scene, ViewItem::Bridge);
}

ViewChange applyCompressor(DeviceMirror& m, const device::CompressorRecord& r) {
    Profile* p = channelProfile(m, r, "DSP_COMPRESSOR_SETTING");
    // Besides the model's output range, the channel must also be below kChannelSlots. Threshold,
    // ratio and knee must be finite, while attack and release are stored as sent.
    if (p == nullptr || r.channel >= kChannelSlots || !finite(r.threshold) || !finite(r.ratio) ||
        !finite(r.knee)) {
        return {};
    }
    p->compBypass[r.channel] = r.bypass;
    p->compThreshold[r.channel] = r.threshold;
    p->compRatio[r.channel] = r.ratio;
    p->compAttack[r.channel] = r.attack;
    p->compRelease[r.channel] = r.release;
    p->compSoftKnee[r.channel] = r.knee;
    return live(r.scene, ViewItem::Compressor, r.channel);
}

ViewChange applyCompressor2(DeviceMirror& m, const device::Compressor2Record& r) {
    Profile* p = channelProfile(m, r, "DSP_COMPRESSOR_SETTING2");
    // This record updates only threshold, attack and release; bypass, ratio and knee keep the
    // values an earlier full compressor record left.
    if (p == nullptr || r.channel >= kChannelSlots || !finite(r.threshold)) {
        return {};
    }
    p->compThreshold[r.channel] = r.threshold;
    p->compAttack[r.channel] = r.attack;
    p->compRelease[r.channel] = r.release;
    return live(r.scene, ViewItem::Compressor, r.channel);
}

ViewChange applyBytePair(DeviceMirror& m, std::uint32_t type, const device::BytePairRecord& r) {
    Profile& p = m.current;
    // Both remote-output flags and the impedance flags belong to the live profile only and carry
    // no scene.
    if (type == raw(DspSub::RemOut)) {
        DebugLog("DSP_REM_OUT rem_out1 = %d, rem_out1 = %d\n", r.first, r.second);
        p.remOut1On = r.first != 0;
        p.remOut2On = r.second != 0;
        return {ViewItem::RemOut};
    }
    if (type == raw(DspSub::SpkOhm13_21)) {
        DebugLog("DSP_SPK_OHM13_21 spk_ohm13 = %d spk_ohm21 = %d\n", r.first, r.second);
        p.spkOhm13 = r.first != 0;
        p.spkOhm21 = r.second != 0;
        return {ViewItem::SpkOhm13_21};
    }
    return {};
}

} // namespace

// The first payload alternative that matches decides. Channel values, channel floats, cross mix
// and byte pairs check the subtype inside their applier. Compressor records are applied whatever
// the subtype.
ViewChange applyDspRecord(DeviceMirror& m, const DeviceReply& reply) {
    const std::uint32_t type = reply.wParam;
    const auto& payload = reply.payload;
    if (const auto* r = std::get_if<device::ChValueRecord>(&payload)) {
        return applyChValue(m, type, *r);
    }
    if (const auto* r = std::get_if<device::ChFloatRecord>(&payload)) {
        return applyChFloat(m, type, *r);
    }
    if (const auto* r = std::get_if<device::FilterRecord>(&payload)) {
        return type == raw(DspSub::FilterSet) ? applyFilter(m, *r) : ViewChange{};
    }
    if (const auto* r = std::get_if<device::EqBandRecord>(&payload)) {
        return type == raw(DspSub::EqCh) ? applyEqBand(m, *r) : ViewChange{};
    }
    if (const auto* r = std::get_if<device::MixMaskRecord>(&payload)) {
        return type == raw(DspSub::MixCh) ? applyMix(m, *r) : ViewChange{};
    }
    if (const auto* r = std::get_if<device::LinkRecord>(&payload)) {
        Profile* p = m.profileOfScene(r->scene);
        if (type != raw(DspSub::ChLink) || p == nullptr) {
            return {};
        }
        p->linkMode = r->link != 0;
        return live(r->scene, ViewItem::Link);
    }
    if (const auto* r = std::get_if<device::LockRecord>(&payload)) {
        Profile* p = m.profileOfScene(r->scene);
        // The lock state is stored only for models whose mLOCK_HIDE is set; for other models the
        // record changes nothing.
        if (type != raw(DspSub::ChLock) || p == nullptr || !currentModel().mLOCK_HIDE) {
            return {};
        }
        p->lockMode = r->lock != 0;
        return live(r->scene, ViewItem::Lock);
    }
    if (const auto* r = std::get_if<device::InputMixTrimRecord>(&payload)) {
        return type == raw(DspSub::InputMixChTrim) ? applyInputMixTrim(m, *r) : ViewChange{};
    }
    if (const auto* r = std::get_if<device::InputChRecord>(&payload)) {
        return type == raw(DspSub::InputChPhase) ? applyInputPhases(m, *r) : ViewChange{};
    }
    if (const auto* r = std::get_if<device::MixTypeRecord>(&payload)) {
        return type == raw(DspSub::MixType) ? applyChannelMode(m, *r) : ViewChange{};
    }
    if (const auto* r = std::get_if<device::InDistortRecord>(&payload)) {
        return type == raw(DspSub::InputChDistort) ? applyClipFlags(m, *r, true) : ViewChange{};
    }
    if (const auto* r = std::get_if<device::DistortRecord>(&payload)) {
        return type == raw(DspSub::OutputChDistort) ? applyClipFlags(m, *r, false) : ViewChange{};
    }
    // Noise and Q-factor records are only logged: noise for inputs 0..15, and Q-factor modes up to
    // channel 31.
    if (const auto* r = std::get_if<device::InputNoiseRecord>(&payload)) {
        for (int i = std::max(r->first, 0); i <= std::min(r->last, 15); ++i) {
            DebugLog("in_ch(%d): noise = %fdB\n", i,
                     static_cast<double>(r->noise[static_cast<std::size_t>(i)]));
        }
        return {};
    }
    if (const auto* r = std::get_if<device::ByteRangeRecord>(&payload)) {
        for (int c = r->first; c <= std::min<int>(r->last, 31); ++c) {
            DebugLog(type == raw(DspSub::HpfQFactMode) ? "ch(%d): hpf_q_fact->mode = %d\n"
                                                       : "ch(%d): lpf_q_fact->mode = %d\n",
                     c, r->values[static_cast<std::size_t>(c)]);
        }
        return {};
    }
    if (const auto* r = std::get_if<device::CompressorRecord>(&payload)) {
        return applyCompressor(m, *r);
    }
    if (const auto* r = std::get_if<device::Compressor2Record>(&payload)) {
        return applyCompressor2(m, *r);
    }
    if (const auto* r = std::get_if<device::CrossMixRecord>(&payload)) {
        return applyCrossMix(m, type, *r);
    }
    if (const auto* r = std::get_if<device::BridgeRecord>(&payload)) {
        return type == raw(DspSub::OuputBridge) ? applyBridge(m, *r) : ViewChange{};
    }
    if (const auto* r = std::get_if<device::BytePairRecord>(&payload)) {
        return applyBytePair(m, type, *r);
    }
    return {};
}

ViewChange applySceneRecord(DeviceMirror& m, const DeviceReply& reply) {
    // The name index is 0-based, 0..kSceneCount-1, unlike the 1-based scene numbers used
    // elsewhere. The bytes are decoded with the legacy code page from the settings.
    if (reply.wParam == raw(device::FlashSub::SceneName)) {
        const auto* r = std::get_if<device::SceneNameRecord>(&reply.payload);
        if (r == nullptr || r->index < 0 || r->index >= kSceneCount) {
            return {};
        }
        m.sceneNames[static_cast<std::size_t>(r->index)] = sceneNameFromBytes(r->name, legacyCodePage());
        return {ViewItem::Stored};
    }
    if (reply.wParam == raw(device::FlashSub::SceneValid)) {
        const auto* v = std::get_if<std::int32_t>(&reply.payload);
        if (v == nullptr) {
            return {};
        }
        m.sceneValidMask = static_cast<std::uint32_t>(*v);
        DebugLog("FLASH_SCENE_VALID 0x%02x\n", *v);
        return {ViewItem::Stored};
    }
    return {};
}

} // namespace nevrix
