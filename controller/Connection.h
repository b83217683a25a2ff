#pragma once

// The device conversation of a connection, without windows: the handshake with its model check,
// the read of the whole live state, and the firmware comparison. The connection worker and
// `nevrix-cli sync` / `status` run exactly these.

#include "app/ModelCfg.h"
#include "controller/ReadPlan.h"
#include "device/DspDevice.h"

#include <functional>

namespace nevrix {

// mcuConnectDSP's results.
inline constexpr int kConnectOk = 1;
inline constexpr int kConnectNoReply = -1;
inline constexpr int kConnectUnknownModel = -4;
inline constexpr int kConnectModelSwitch = -5;

// Tells the device the PC is here, shakes hands, checks the model against the table and asks for a
// switch of the model record (reload is told when the window must be rebuilt; may be null).
int mcuConnectDSP(device::DspDevice& link, ReloadTarget* reload);

// Gives the link the current record's encoding values (channel counts, trim and Q precision).
void applyModelParams(device::DspDevice& link);

struct SyncResult {
    int code = 0;    // -1: abandoned for a model switch; 0 otherwise
    int connect = 0; // mcuConnectDSP's result
    ReadOutcome read;
};

// The handshake, then the whole live state in the device's order (replies are posted by the link
// as they arrive). stop is asked between requests.
SyncResult SyncCurrentScene(device::DspDevice& link, ReloadTarget* reload, const std::function<bool()>& stop);

// Reads stored scene n (1..10) into its scene profile (the replies carry n): switches the device to
// it, waits a second for the device, then reads. Touches no control.
ReadOutcome SyncScene(device::DspDevice& link, int scene, const std::function<bool()>& stop);

// One request of a read plan; true when its reply came.
bool sendReadStep(device::DspDevice& link, const ReadStep& step);

enum class FirmwareVerdict {
    Match,      // same version
    NeedUpdate, // the device is older and the record forces an update
    Older,      // older, but no forced update (record or marker file)
    Newer,      // the device is newer and the record wants to say so
    NewerQuiet, // newer, the record keeps quiet
};
FirmwareVerdict compareFirmware(int deviceMain, int deviceSlave, const ModelCfg& cfg,
                                bool noForceUpdateMarker);

} // namespace nevrix
