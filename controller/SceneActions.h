#pragma once

// The device conversations of the stored scenes: switch the device to a scene and read its live
// state back, store the live setting as a scene under a name, delete a scene, and read the names.
// They run on a worker thread of the window or in the command-line tool, with immediate requests;
// every wait is the request's own bounded reply wait. Replies reach the link's notify targets.

#include "controller/ReadPlan.h"
#include "controller/SceneRules.h"
#include "device/DspDevice.h"

#include <functional>
#include <string>

namespace nevrix {

struct SceneActionOutcome {
    bool ok = false;
    std::string failure; // why it failed, for the user; empty when ok
    ReadOutcome read;    // the read of the live state after a load
};

// Scene numbers outside 1..10 are refused here, before anything is sent.
bool isStoredSceneNumber(int scene);

// ReadScene(n, 0) with the command queue held back, then the whole live state read back (the
// connection's read). A refused or unanswered switch reads nothing. The queue is enabled again
// afterwards when it was enabled before.
SceneActionOutcome loadDeviceScene(device::DspDevice& link, int scene, const std::function<bool()>& stop);
// SetSceneName(n, name, 16), then SaveScene(n, 0), which stores the live setting as scene n. The
// name is not stored when it was not taken: the save is not sent then.
SceneActionOutcome saveDeviceScene(device::DspDevice& link, int scene, const SceneNameBytes& name);
SceneActionOutcome deleteDeviceScene(device::DspDevice& link, int scene);
// The stored-scene mask and the names of scenes 1..10; ok when every request was answered.
SceneActionOutcome readSceneNames(device::DspDevice& link);

} // namespace nevrix
