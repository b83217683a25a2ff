/*
 * Runs the device side of a connection without windows. mcuConnectDSP announces the PC, shakes
 * hands and checks the reported model, possibly switching the model record. SyncCurrentScene calls
 * it first and reads the current scene's plan only on success, stopping early when the device goes
 * away, closes, or stop asks. compareFirmware ranks the device's versions against the record's.
 */
#include "controller/Connection.h"

#include "app/DebugLog.h"


namespace nevrix {

int mcuConnectDSP(device::DspDevice& link, ReloadTarget* reload) {
    DebugLog("PC_UI_Status_Init\n");
    link.PC_Connect(1);
    const bool replied = link.Hand_Connect();
    DebugLog("Handshake_Connect ret=%d, model=%d, normal_mode=%d\n", replied ? 1 : 0, link.ModelId(),
             link.normal_mode());
    if (!replied) {
        return kConnectNoReply;
    }
    const int index = findModel(link.ModelId());
    // An unknown model is refused only when the record checks IDs; otherwise the current record's
    // parameters are applied.
    if (index < 0 && currentModel().mCheckID) {
        DebugLog("%s %d mModleId = %d, not equal to support ids\n", "mcuConnectDSP", __LINE__,
                 link.ModelId());
        return kConnectUnknownModel;
    }
    // A switch returns before applyModelParams, leaving the new record's parameters for a later
    // connect.
    if (index >= 0 && changeModel(index, reload)) {
        return kConnectModelSwitch;
    }
    applyModelParams(link);
    return kConnectOk;
}

SyncResult SyncCurrentScene(device::DspDevice& link, ReloadTarget* reload,
                            const std::function<bool()>& stop) {
    SyncResult result;
    result.connect = mcuConnectDSP(link, reload);
    DebugLog("%s %d mcuConnectDSP = %d\n", "SyncCurrentScene", __LINE__, result.connect);
    // A switch gives code -1 and no read; other failures keep code 0, and only connect tells them
    // apart.
    if (result.connect == kConnectModelSwitch) {
        result.code = -1;
        return result;
    }
    if (result.connect < 0) {
        return result;
    }
    result.read = runReadPlan(
        currentSceneReadPlan(currentModel()),
        [&link](const ReadStep& step) { return sendReadStep(link, step); },
        [&link] { return link.DeviceGone() || !link.IsOpen(); }, stop);
    if (result.read.completed) {
        DebugLog("PC_UI_Status_Init done\n");
    } else {
        DebugLog("PC_UI_Status_Init ended early: %s\n", result.read.stopReason.c_str());
    }
    return result;
}

FirmwareVerdict compareFirmware(int deviceMain, int deviceSlave, const ModelCfg& cfg,
                                bool noForceUpdateMarker) {
    if (deviceMain == cfg.mINNER_FW_MAIN_VER && deviceSlave == cfg.mINNER_FW_SLAVE_VER) {
        return FirmwareVerdict::Match;
    }
    // The main version decides and the slave only breaks a tie: device 3.9 against record 4.1 is
    // older because 3 < 4.
    const bool older = deviceMain < cfg.mINNER_FW_MAIN_VER ||
                       (deviceMain == cfg.mINNER_FW_MAIN_VER && deviceSlave < cfg.mINNER_FW_SLAVE_VER);
    if (older) {
        return cfg.mENABLE_FORCE_UPDATE && !noForceUpdateMarker ? FirmwareVerdict::NeedUpdate
                                                                : FirmwareVerdict::Older;
    }
    return cfg.mNO_FW_NEWER_DIALOG ? FirmwareVerdict::NewerQuiet : FirmwareVerdict::Newer;
}

} // namespace nevrix
