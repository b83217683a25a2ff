#pragma once

// The read of a whole device state as data: the list of requests, in the order the device is
// asked, for the live state (scene 0) or for one stored scene. The connection worker and
// `nevrix-cli sync` run the same list, so what the window shows and what the tool writes come
// from the same conversation.

#include "app/ModelCfg.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nevrix {

enum class ReadOp : std::uint8_t {
    GetSource,
    GetMainVolume,
    GetAcc,
    GetUsbPowerPin,
    GetSubwooferVolume,
    GetMute,
    GetAmpMute,
    GetRemOut,
    GetSpkOhm,
    GetSpkOhm13_21,
    GetNoiseGate,
    GetNoiseGateGain,
    GetNoiseGateThreshold,
    GetSpeakerConfig,
    GetSceneValid,
    GetDelay,           // scene, source, ch, chEnd
    GetChType,          // scene, source, ch, chEnd
    GetChSolo,          // scene, source, ch, chEnd
    GetChLink,          // scene
    GetChLock,          // scene
    GetFilter,          // scene, source, ch, chEnd
    GetCompressor,      // scene, source, ch, chEnd
    GetCompressorOn,    // scene, source, ch, chEnd
    GetCompressor2,     // scene, source, ch, chEnd
    GetAutoOn,          //
    GetPeqBypass,       // scene, source, ch, chEnd
    GetEq,              // scene, source, ch, band (a), bandEnd (b)
    GetTrim,            // scene, source, ch, chEnd
    GetMuteCh,          // scene, source, ch, chEnd
    GetPhase,           // scene, source, ch, chEnd
    GetMixCh,           // scene, source, ch, chEnd
    GetInputMixTrim,    // scene, source, inCh (ch), outCh (a), outChEnd (b)
    GetCrossMix,        // scene, source, ch
    GetCrossMixCs47048, // scene, source, ch
    GetInputPhase,      // scene, source, ch, chEnd (input channels)
    GetInputThreshold,  // scene, source
    GetPowerOffTime,
    GetKtvItem,      // item in a
    GetSceneName,    // scene
    GetOutputBridge, // scene, source, count in a
    GetMixType,      // scene, source
    GetRemOutDelay,
    ReadScene, // from scene, to scene (a)
};

struct ReadStep {
    ReadOp op;
    int scene = 0;
    int source = 0;
    int ch = 0;
    int a = 0;
    int b = 0;
    bool operator==(const ReadStep&) const = default;
};

// The request's name as the device's log calls it ("Get_Filter"), and a one-line description
// with its arguments.
const char* readOpName(ReadOp op);
std::string describe(const ReadStep& step);

// The read after connecting, everything for the live state.
std::vector<ReadStep> currentSceneReadPlan(const ModelCfg& cfg);
// One stored scene (1..10) read into its scene profile; starts by switching the device to it.
std::vector<ReadStep> sceneReadPlan(const ModelCfg& cfg, int scene);

// EQ bands that channel c reads and accepts, within the profile's band slots.
int readableBandCount(const ModelCfg& cfg, int c);

struct ReadOutcome {
    int exchanges = 0; // requests sent
    int answered = 0;  // of them, answered
    // Every step was sent and answered. A read with one unanswered request is not complete: what
    // that request would have brought is unknown, and nothing may stand in for it.
    bool completed = false;
    std::string stopReason;        // why it ended early, empty when it ran to its end
    std::vector<ReadStep> missing; // the requests sent that got no reply, in order
    int notSent = 0;               // steps left when it ended early
};

// "no reply to Get_Delay(...), Get_EQ(...) and 3 more; ended early: ..." for a read that is not
// complete; at most `names` requests are named.
std::string describeIncomplete(const ReadOutcome& outcome, int names = 3);

// Runs the steps in order. A request that goes unanswered does not stop the read (the rest is still
// worth having), but this many unanswered requests in a row, a device that is gone, or stop()
// returning true ends it: a device that stopped answering must not hold the read for minutes.
inline constexpr int kMaxConsecutiveTimeouts = 3;
ReadOutcome runReadPlan(const std::vector<ReadStep>& steps, const std::function<bool(const ReadStep&)>& send,
                        const std::function<bool()>& deviceGone, const std::function<bool()>& stop);

} // namespace nevrix
