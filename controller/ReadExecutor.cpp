/*
 * Turns the steps of a read plan into the link's immediate get requests, and tells the link the
 * channel layout of the current model. Every step goes to exactly one request, and its result is
 * the yes or no that runReadPlan counts as an answer. A stored-scene step also pauses the link's
 * clock for a second before the next step is sent.
 */
#include "controller/Connection.h"

#include "app/DebugLog.h"

#include <condition_variable>
#include <mutex>

namespace nevrix {

// Gives the link the current model's layout. The input count passed includes the split
// cross-source mix channels, so the link counts those rows as inputs. The last flag is always
// false here.
void applyModelParams(device::DspDevice& link) {
    const auto& cfg = currentModel();
    link.SetModelParams(cfg.mFwModelID, cfg.mOUT_CHANNEL_NUMBER,
                        cfg.mMAX_INPUT_CHANNEL_NUMBER + cfg.mSPLIT_CROSS_SOURCE_MIX_CH,
                        cfg.mSUPPORT_FLOAT_TRIM, cfg.mEQ_FACTOR_PRECISION == 3, false);
}

// Each request takes only the step fields it uses. Range reads take ch as the first channel and a
// as the last. EQ adds b, giving ch as the channel and a..b as the bands. The input-mix trim takes
// source, input ch and outputs a..b. A false return makes runReadPlan record the step as missing.
bool sendReadStep(device::DspDevice& link, const ReadStep& s) {
    switch (s.op) {
    case ReadOp::GetSource:
        return link.Get_Source();
    case ReadOp::GetMainVolume:
        return link.Get_Main_Volume();
    case ReadOp::GetAcc:
        return link.Get_Acc();
    case ReadOp::GetUsbPowerPin:
        return link.Get_Usb_Power_Pin();
    case ReadOp::GetSubwooferVolume:
        return link.Get_Subwoofer_Volume();
    case ReadOp::GetMute:
        return link.Get_Mute();
    case ReadOp::GetAmpMute:
        return link.Get_Amp_Mute();
    case ReadOp::GetRemOut:
        return link.Get_Rem_Out();
    case ReadOp::GetSpkOhm:
        return link.Get_Spk_Ohm();
    case ReadOp::GetSpkOhm13_21:
        return link.Get_Spk_Ohm13_21();
    case ReadOp::GetNoiseGate:
        return link.Get_Noise_Gate();
    case ReadOp::GetNoiseGateGain:
        return link.Get_Noise_Gate_Gain();
    case ReadOp::GetNoiseGateThreshold:
        return link.Get_Noise_Gate_Threshold();
    case ReadOp::GetSpeakerConfig:
        return link.Get_Speaker_Config();
    case ReadOp::GetSceneValid:
        return link.Get_Scene_Valid();
    case ReadOp::GetDelay:
        return link.Get_Delay(s.scene, s.source, s.ch, s.a);
    case ReadOp::GetChType:
        return link.Get_CH_Type(s.scene, s.source, s.ch, s.a);
    case ReadOp::GetChSolo:
        return link.Get_Ch_Solo(s.scene, s.source, s.ch, s.a);
    // Link and lock are read for a whole scene at once, so only the scene number goes with them.
    case ReadOp::GetChLink:
        return link.Get_CH_Link(s.scene);
    case ReadOp::GetChLock:
        return link.Get_CH_Lock(s.scene);
    case ReadOp::GetFilter:
        return link.Get_Filter(s.scene, s.source, s.ch, s.a);
    case ReadOp::GetCompressor:
        return link.Get_Compressor(s.scene, s.source, s.ch, s.a);
    case ReadOp::GetCompressorOn:
        return link.Get_Compressor_Ch_On(s.scene, s.source, s.ch, s.a);
    case ReadOp::GetCompressor2:
        return link.Get_Compressor2(s.scene, s.source, s.ch, s.a);
    case ReadOp::GetAutoOn:
        return link.Get_AUTO_ON();
    case ReadOp::GetPeqBypass:
        return link.Get_PEQ_Bypass(s.scene, s.source, s.ch, s.a);
    case ReadOp::GetEq:
        return link.Get_EQ(s.scene, s.source, s.ch, s.a, s.b);
    case ReadOp::GetTrim:
        return link.Get_Trim(s.scene, s.source, s.ch, s.a);
    case ReadOp::GetMuteCh:
        return link.Get_Mute_Ch(s.scene, s.source, s.ch, s.a);
    case ReadOp::GetPhase:
        return link.Get_Phase(s.scene, s.source, s.ch, s.a);
    case ReadOp::GetMixCh:
        return link.Get_Mix_Ch(s.scene, s.source, s.ch, s.a);
    case ReadOp::GetInputMixTrim:
        return link.Get_Input_Mix_CH_Trim(s.scene, s.source, s.ch, s.a, s.b);
    // The plan builds these steps with scene 0 and a and b left at 0, so only scene, source and
    // the input in ch matter.
    case ReadOp::GetCrossMix:
        return link.Get_Mix_Source2(s.scene, s.source, s.ch);
    case ReadOp::GetCrossMixCs47048:
        return link.Get_Mix_Source2_CS47048(s.scene, s.source, s.ch);
    case ReadOp::GetInputPhase:
        return link.Get_Phase_Input_Ch(s.scene, s.source, s.ch, s.a);
    case ReadOp::GetMixType:
        return link.Get_Mix_Type(s.scene, s.source);
    // The plan adds this step with every field at 0, so the request always asks scene 0, source 0.
    case ReadOp::GetInputThreshold:
        return link.Get_Input_Threshold(s.scene, s.source, true);
    case ReadOp::GetRemOutDelay:
        return link.Get_RemOutDelay();
    case ReadOp::GetPowerOffTime:
        return link.Get_Delay_Power_Off_Time();
    // The plan puts the KTV item number in a.
    case ReadOp::GetKtvItem:
        return link.Get_Ktv_Item(s.a);
    case ReadOp::GetSceneName:
        return link.Get_Scene_Name(s.scene);
    case ReadOp::GetOutputBridge:
        return link.Get_Ouput_Bridge(s.scene, s.source, s.a);
    case ReadOp::ReadScene: {
        DebugLog("read scene sceneId(%d)\n", s.scene);
        // The plan sets a to 255 for this step. The second's wait below follows whether or not the
        // switch was answered.
        const bool ok = link.ReadScene(s.scene, s.a);
        // The device needs a moment after switching its scene before it reports that scene.
        link.clock().sleepFor(1000);
        return ok;
    }
    }
    // Reached only for a value outside the listed ops, and it counts as an unanswered step.
    return false;
}

} // namespace nevrix
