/*
 * Runs the device conversations for stored scenes over a DspDevice link. Each public function
 * first refuses a scene number outside 1..kSceneCount, then a closed link, and only then sends
 * requests, so a refusal never reaches the device. Every result is a SceneActionOutcome whose
 * failure text comes from the helpers here, and the functions stop at the first request that
 * fails. Only loadDeviceScene holds the command queue back and then goes on into
 * ReadWholeConfiguration to read the live state.
 */
#include "controller/SceneActions.h"

#include "app/DebugLog.h"
#include "controller/ProfileTransfer.h"

namespace nevrix {

namespace {

// Adds the link's account of how the last request ended to the request's name. That account
// matches the failing request only while nothing else has been sent since, so callers build this
// straight after the failure. The text also goes to the debug log.
SceneActionOutcome failed(const char* request) {
    SceneActionOutcome out;
    out.failure =
        std::string(request) + ": " + device::describeRequestEnd(device::DspDevice::LastRequestEnd());
    DebugLog("scene action failed: %s\n", out.failure.c_str());
    return out;
}

SceneActionOutcome refusedNumber(int scene) {
    SceneActionOutcome out;
    out.failure = "scene " + std::to_string(scene) + " is not one of the stored scenes 1 to 10";
    return out;
}

SceneActionOutcome notOpen() {
    SceneActionOutcome out;
    out.failure = "not connected";
    return out;
}

} // namespace

bool isStoredSceneNumber(int scene) {
    return scene >= 1 && scene <= kSceneCount;
}

SceneActionOutcome loadDeviceScene(device::DspDevice& link, int scene, const std::function<bool()>& stop) {
    if (!isStoredSceneNumber(scene)) {
        return refusedNumber(scene);
    }
    if (!link.IsOpen()) {
        return notOpen();
    }
    // Only this conversation may reach the device while it changes its live setting under the page.
    const bool queued = link.CmdCtrlEnabled();
    link.DisableCmdCtrl();
    // Lets queued commands drain before the scene switch. The wait's result is not checked, so the
    // switch goes ahead even if it times out.
    link.WaitQueueIdle(12000);
    SceneActionOutcome out;
    if (!link.ReadScene(scene, 0)) {
        out = failed("ReadScene");
    } else {
        // The read runs only after a switch that was taken. ok then follows the read alone: a
        // switch whose read back came out incomplete still fails, and the unanswered requests are
        // described.
        out.read = ReadWholeConfiguration(link, stop, false);
        out.ok = out.read.completed;
        if (!out.ok) {
            out.failure = "the read of the live state is incomplete: " + describeIncomplete(out.read);
        }
    }
    // Reached on both the failure path and the success path, so the queue state is restored
    // whichever way the switch went.
    if (queued) {
        link.EnableCmdCtrl();
    }
    return out;
}

SceneActionOutcome saveDeviceScene(device::DspDevice& link, int scene, const SceneNameBytes& name) {
    if (!isStoredSceneNumber(scene)) {
        return refusedNumber(scene);
    }
    if (!link.IsOpen()) {
        return notOpen();
    }
    // The whole array goes with the name, 16 bytes including the terminating zero, and the save is
    // only sent when the name was accepted.
    if (!link.SetSceneName(scene, name, static_cast<int>(name.size()))) {
        return failed("SetSceneName");
    }
    if (!link.SaveScene(scene, false)) {
        return failed("SaveScene");
    }
    SceneActionOutcome out;
    out.ok = true;
    return out;
}

SceneActionOutcome deleteDeviceScene(device::DspDevice& link, int scene) {
    if (!isStoredSceneNumber(scene)) {
        return refusedNumber(scene);
    }
    if (!link.IsOpen()) {
        return notOpen();
    }
    if (!link.DeleteScene(scene)) {
        return failed("DeleteScene");
    }
    SceneActionOutcome out;
    out.ok = true;
    return out;
}

SceneActionOutcome readSceneNames(device::DspDevice& link) {
    if (!link.IsOpen()) {
        return notOpen();
    }
    if (!link.Get_Scene_Valid()) {
        return failed("Get_Scene_Valid");
    }
    // The names arrive through the link's notify targets and are not returned here. ok only means
    // every request was answered.
    for (int n = 1; n <= kSceneCount; ++n) {
        if (!link.Get_Scene_Name(n)) {
            return failed(("Get_Scene_Name " + std::to_string(n)).c_str());
        }
    }
    SceneActionOutcome out;
    out.ok = true;
    return out;
}

} // namespace nevrix
