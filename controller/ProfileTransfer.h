#pragma once

// Sending a profile, or a whole configuration, to the device, and checking afterwards that the
// device holds what was sent. Runs on a worker thread (or the command-line tool) against the
// link's immediate requests; no Qt, no window. The caller shows the loading window around it and
// reads the state back afterwards (ReadWholeConfiguration), then compares (checkTransfer).

#include "controller/DeviceMirror.h"
#include "controller/ReadPlan.h"
#include "device/DspDevice.h"
#include "model/Profile.h"
#include "model/ProfileDiff.h"

#include <functional>
#include <string>
#include <vector>

namespace nevrix {

struct TransferOutcome {
    int commands = 0;     // immediate commands sent
    int acknowledged = 0; // of them, acknowledged
    std::vector<std::string>
        unanswered;         // one line per command without acknowledgement ("Delay_Ctrl scene=0 ch=0..11")
    std::string stopReason; // empty when it ran to its end ("the device is gone", "stopped", "not connected")
    bool complete() const { return stopReason.empty() && unanswered.empty(); }
};

// The profile into the live setting: channels, roles, levels, routing of the profile's active
// source, the input mixers (none for the coaxial source) and the monitor copies. The main volume
// and its mute go too. stop is asked between commands (may be empty).
TransferOutcome SetReadCurProfileToMCU(device::DspDevice& link, const Profile& profile,
                                       const std::function<bool()>& stop);
// A whole configuration: stored scenes 1..10 with their names (each saved on the device), then the
// live setting with the routing of every source.
TransferOutcome SetReadWholeProfileToMCU(device::DspDevice& link, const DeviceMirror& whole,
                                         const std::function<bool()>& stop);
// How long the caller keeps the loading window after a whole transfer while the device stores its
// scenes: 20 s on a real device, the virtual device's own storing time against it.
int sceneStoreWaitMs(const device::DspDevice& link);
inline constexpr int kSceneStoreWaitMs = 20000;

// The building blocks, for the other senders of profile parts (mixer window, monitor outputs).
// Each appends to outcome and sends nothing once outcome has a stop reason. Given the setting the
// device holds (`holds`), each queues only the commands whose values differ from it.
void SendProfileToDSP(device::DspDevice& link, const Profile& profile, int scene, bool withMainVolume,
                      bool currentSourceMixOnly, TransferOutcome& outcome, const std::function<bool()>& stop,
                      const Profile* holds = nullptr);
// Mix levels of `count` input channels of source (plus the split cross-source rows) for every
// output; for scene 0 also the two cross-source mix commands. Nothing when count < 1.
void SetMixerToMCU(device::DspDevice& link, const Profile& profile, int count, int source, int scene,
                   TransferOutcome& outcome, const std::function<bool()>& stop,
                   const Profile* holds = nullptr);
// Models whose last inputs run on a second DSP: copies each output onto its monitor channel and
// sends the monitor channel's settings. Nothing on other models.
void SendMonitorChCfgs(device::DspDevice& link, const Profile& profile, TransferOutcome& outcome,
                       const std::function<bool()>& stop, const Profile* holds = nullptr);

// Brings the live setting from `holds`, what the device holds, to `wanted`, queued behind the
// edits before it: only the commands whose values differ (the transfer's, the active source, the
// input phases, the bridges, ACC, the noise gate and the input threshold). Undo, redo and the A/B
// switch send so. Nothing when no device is open.
TransferOutcome SendProfileDifferences(device::DspDevice& link, const Profile& wanted, const Profile& holds);

// The device's code for input source s (81 + s); 0 for an index outside 0..9.
int sourceDeviceCode(int source);

// The read-back: the read of all ten stored scenes (SyncScene 1..10, ReadScene(0, 0): the same
// conversation as saving a whole-configuration file), then the whole read of the live state (the
// connection's read, SyncCurrentScene). After a scene file withScenes may be false: the live state
// alone is what it changed. The replies go to the link's notify target.
ReadOutcome ReadWholeConfiguration(device::DspDevice& link, const std::function<bool()>& stop,
                                   bool withScenes = true);

struct TransferCheck {
    int compared = 0;                           // values compared
    std::vector<ProfileDifference> differences; // sent vs read back, on the device's value grid
    std::vector<std::string> notTransferred;    // members the transfer does not send, listed once
    bool confirmed() const { return differences.empty(); }
};

// Compares what was sent with what the device reports, member by member, on the device's own grid
// (a value the device can only hold as x compares as x on both sides). scene 0 compares the header
// members that the transfer sends (main volume and mute only when withMainVolume) and the
// cross-source mix; a stored scene (1..10) neither. The routing masks compared are those the
// transfer sent: the profile's active source only, or every source with allSourcesRouted.
TransferCheck checkTransfer(const Profile& sent, const Profile& readBack, bool withMainVolume, int scene = 0,
                            bool allSourcesRouted = false);
// The same over every member of a whole configuration: scenes 1..10 first, then the live setting.
// Differences of a stored scene are named "scene n ..."; a scene name that differs is one too.
TransferCheck checkWholeTransfer(const DeviceMirror& sent, const DeviceMirror& readBack);

// One text for the user: "all N values confirmed", or the differences and the unanswered commands,
// then the "not transferred" list. Used by the CLI and (translated around it) by the window.
std::string describeTransfer(const TransferOutcome& sent, const ReadOutcome& readBack,
                             const TransferCheck& check);

} // namespace nevrix
