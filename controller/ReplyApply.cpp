/*
 * Turns one decoded device reply into a change of the mirrored state plus a ViewChange that says
 * what the window must refresh. applyReply picks the path from the reply's message: a DSP reply
 * holding a plain int32 goes to applyDspValue, a DSP reply holding a record goes to
 * applyDspRecord, MCU and KTV replies have their own appliers here, and scene-flash replies go to
 * applySceneRecord. The single-value appliers here write only the live profile, because these
 * replies carry no scene. An empty ViewChange comes back for unknown subtypes and for payloads of
 * the wrong kind, and in those cases nothing is stored.
 */
#include "controller/ReplyApply.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "controller/ChannelLogic.h"
#include "controller/ReplyApplyRecords.h"
#include "device/Packet.h"

#include <algorithm>
#include <cmath>

namespace nevrix {

using device::DeviceReply;
using device::DspSub;
using device::McuSub;
using device::raw;
using device::ReplyMessage;

// Scene 0 is the live profile and scenes 1..kSceneCount map to scenes[scene - 1], so scene 3 lands
// in scenes[2]. Any other number gives nullptr, and callers here check for it before they write.
Profile* DeviceMirror::profileOfScene(int scene) {
    if (scene == 0) {
        return &current;
    }
    if (scene >= 1 && scene <= kSceneCount) {
        return &scenes[static_cast<std::size_t>(scene - 1)];
    }
    return nullptr;
}

namespace {

// Non-null only when the payload variant holds a plain int32; that is how single-value replies are
// told apart from record replies.
const std::int32_t* valueOf(const DeviceReply& reply) {
    return std::get_if<std::int32_t>(&reply.payload);
}

ViewChange applyDspValue(DeviceMirror& state, std::uint32_t type, std::int32_t v) {
    Profile& p = state.current;
    switch (type) {
    case raw(DspSub::SourceSwitch):
        // Device codes from kSourceCodeBase up to kSourceCodeBase + kSourceCount - 1 become a
        // 0-based source index, so kSourceCodeBase + 2 gives 2. Any other code falls back to
        // kSourceLowLevel instead of storing an index out of range.
        p.source = v >= device::kSourceCodeBase && v < device::kSourceCodeBase + kSourceCount
                       ? v - device::kSourceCodeBase
                       : kSourceLowLevel;
        return {ViewItem::Source, -1, -1, p.source};
    case raw(DspSub::Volume):
        p.mainVolume = ChannelLogic::MainVolumeFromDevice(v, p.mainVolume);
        return {ViewItem::MainVolume, -1, -1, p.mainVolume};
    case raw(DspSub::Mute):
        p.mainVolumeMute = v != 0;
        return {ViewItem::MainMute};
    case raw(DspSub::InputThreshold):
        p.inputThreshold = v;
        return {ViewItem::InputThreshold, -1, -1, v};
    case raw(DspSub::AutoEffectOnOff):
        p.autoEffectOn = v != 0 ? 1 : 0;
        return {ViewItem::AutoOn};
    case raw(DspSub::AmpMute):
        // The device reports 0 when the amplifier is on, so ampOn is the inverse of the raw value.
        p.ampOn = v == 0;
        return {ViewItem::AmpMute};
    // Nothing is stored; the raw on/off value is only handed back to the caller in the change.
    case raw(DspSub::DspStatus):
        DebugLog("DSP_DSP_STATUS on_off = %d\n", v);
        return {ViewItem::DspStatus, -1, -1, v};
    case raw(DspSub::SpkOhm):
        DebugLog("DSP_SPK_OHM spk_ohm = %d\n", v);
        p.spkOhm = v != 0;
        return {ViewItem::SpkOhm};
    case raw(DspSub::NoiseGate):
        p.noiseGateOn = v != 0;
        return {ViewItem::NoiseGate};
    case raw(DspSub::NoiseGateDrcGain):
        // The raw gain is offset by 32: raw 32 stores 0 and raw 40 stores 8.
        p.noiseGateDrcGain = static_cast<float>(v - 32);
        return {ViewItem::NoiseGate};
    case raw(DspSub::NoiseGateThreshold):
        // Raw steps are 1.5 each below -30: raw 0 stores -30 and raw 10 stores -30 - 15 = -45.
        p.noiseGateThreshold = static_cast<float>(v) * -1.5f - 30.0f;
        return {ViewItem::NoiseGate};
    case raw(DspSub::FactoryPreset):
        DebugLog("factory preset mode = %d\n", v);
        return {ViewItem::Stored};
    case raw(DspSub::SetupMode):
        DebugLog("setup_mode mode = %d\n", v);
        return {ViewItem::Stored};
    default:
        return {};
    }
}

// v is null when the payload is a record and not an int32, so each value case checks it before
// reading.
ViewChange applyMcu(DeviceMirror& state, const DeviceReply& reply, bool normalMode) {
    Profile& p = state.current;
    const std::int32_t* v = valueOf(reply);
    switch (reply.wParam) {
    case raw(McuSub::Handshake): {
        const auto* rec = std::get_if<device::McuVersionRecord>(&reply.payload);
        if (rec == nullptr) {
            return {};
        }
        // An id the model table does not know leaves model and firmware versions untouched.
        if (findModel(rec->modelId) < 0) {
            // Only a box while the device runs its normal firmware; nothing is stored.
            return normalMode ? ViewChange{ViewItem::Handshake, -1, 1, rec->modelId} : ViewChange{};
        }
        p.model = rec->modelId;
        p.fwMainVer = rec->masterVersion;
        p.fwSlaveVer = rec->slaveVersion;
        return {ViewItem::Handshake, -1, 0, rec->modelId};
    }
    case raw(McuSub::DspFlashVer): {
        const auto* rec = std::get_if<device::McuVersionRecord>(&reply.payload);
        if (rec == nullptr) {
            return {};
        }
        // Copies every element of flashVersion, so dspFlashVer must hold at least that many.
        std::copy(rec->flashVersion.begin(), rec->flashVersion.end(), p.dspFlashVer);
        return {ViewItem::Stored};
    }
    case raw(McuSub::PowerOffDelay):
        // A negative delay is rejected because it is stored as unsigned.
        if (v == nullptr || *v < 0) {
            return {};
        }
        p.powerOffDelay = static_cast<std::uint32_t>(*v);
        return {ViewItem::Stored};
    case raw(McuSub::Acc):
        if (v == nullptr) {
            return {};
        }
        p.acc = *v;
        return {ViewItem::Acc};
    case raw(McuSub::Ping):
        DebugLog("MCU_PING recved in ReadMcuValueCallback\n");
        return {};
    case raw(McuSub::UsbPowerPin):
        if (v == nullptr) {
            return {};
        }
        DebugLog("MCU_USB_POWER_PIN usb option:%d", *v);
        // usbOption is true when the device reports 0.
        state.usbOption = *v == 0;
        return {ViewItem::UsbOption};
    case raw(McuSub::RemOutDelay):
        if (v == nullptr) {
            return {};
        }
        p.remOutDelay = *v;
        return {ViewItem::Stored};
    default:
        return {};
    }
}

// wParam is a 1-based item number into the table below: 1 writes ktvMicVol and 10 writes
// ktvTrebleGain. 0, or any number past the table, changes nothing.
ViewChange applyKtv(DeviceMirror& state, const DeviceReply& reply) {
    const std::int32_t* v = valueOf(reply);
    if (v == nullptr) {
        return {};
    }
    Profile& p = state.current;
    std::int32_t* items[] = {&p.ktvMicVol,    &p.ktvMusicVol,    &p.ktvHowling,    &p.ktvEchoLevel,
                             &p.ktvEchoDelay, &p.ktvReverbLevel, &p.ktvReverbTime, &p.ktvVoiceChanger,
                             &p.ktvBassGain,  &p.ktvTrebleGain};
    // The bound is the table's size, so a field added to the table widens the accepted range.
    if (reply.wParam < 1 || reply.wParam > std::size(items)) {
        return {};
    }
    *items[reply.wParam - 1] = *v;
    return {ViewItem::Stored};
}

} // namespace

// normalMode only matters for a handshake from a model the table does not know.
ViewChange applyReply(DeviceMirror& state, const DeviceReply& reply, bool normalMode) {
    switch (reply.message) {
    case ReplyMessage::ReadDspValue:
        // An int32 payload is a single setting; any other payload is a structured record.
        if (const std::int32_t* v = valueOf(reply)) {
            return applyDspValue(state, reply.wParam, *v);
        }
        return applyDspRecord(state, reply);
    case ReplyMessage::ReadMcuValue:
        return applyMcu(state, reply, normalMode);
    case ReplyMessage::ReadKtvValue:
        return applyKtv(state, reply);
    case ReplyMessage::SaveSence:
        return applySceneRecord(state, reply);
    default:
        return {};
    }
}

} // namespace nevrix
