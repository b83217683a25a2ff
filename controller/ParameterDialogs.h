#pragma once

// The decisions of the parameter dialogs, without widgets: the rows each dialog has, their ranges
// and formats, the parts the model record hides, and what every change stores and sends. Each
// change goes to the current profile and to the device at once, queued; closing a dialog takes
// nothing back. The compressor commands carry source 0, where the device keeps every channel
// setting, and the form (or forms) of compressor command the model record names.

#include "controller/ParameterRows.h"
#include "device/DspDevice.h"
#include "model/Profile.h"

#include <array>
#include <cstdint>
#include <string>

namespace nevrix {

// The cross-source automatic settings: the block CS_Auto_Setting_Ctrl carries, kept by the
// controller while the program runs (never read from the device, never in a profile file).
struct CsAutoSettings {
    static constexpr int kSwitches = 11;
    static constexpr int kLevels = 9;
    static constexpr std::size_t kBlockSize = 52;

    std::uint8_t scene = 0;
    std::array<std::uint8_t, kSwitches> switches{};
    std::array<float, kLevels> levels{};
    std::uint8_t mode = 0;
    std::uint8_t front = 0;
    std::uint8_t surround = 0;
    std::uint8_t subwoofer = 0;

    CsAutoSettings() { restore(); }
    // Every switch on, every level 1.0, mode 0, the three speaker choices 5.
    void restore();
    // The block as the device takes it: scene, switches, levels (little-endian floats), combos.
    std::array<std::uint8_t, kBlockSize> block() const;
};

// Names of the dialogs' rows, as their layouts have them.
namespace rows {
inline constexpr const char* kCompressorRowNames[] = {"threshold", "attack_time", "release_time"};
}

// Noise gate: threshold (device index 31 - position) and DRC gain (index = position).
ParamRows noiseGateRows(Profile& p, device::DspDevice& link);
void toggleNoiseGate(Profile& p, device::DspDevice& link);

// The input noise threshold: one edit, whole dBu from the record's minimum (shown as offText) to -40.
ParamRows noiseThresholdRows(Profile& p, device::DspDevice& link, const std::string& offText);
// Meter rows shown: the input channels of the profile's source.
int noiseMeterCount(const Profile& p);

ParamRows powerOnDelayRows(Profile& p, device::DspDevice& link);
ParamRows powerOffDelayRows(Profile& p, device::DspDevice& link);

// KTV: nine value rows (item numbers as the device has them) and the howling control (item 3).
ParamRows ktvRows(Profile& p, device::DspDevice& link);
void setKtvHowling(Profile& p, device::DspDevice& link, bool on);

// The compressor of channel ch: threshold, ratio, attack, release, soft knee. Ratio and knee exist
// only in the first command form; a record with only the second form has no rows for them.
ParamRows compressorRows(Profile& p, device::DspDevice& link, int ch);
void setCompressorBypass(Profile& p, device::DspDevice& link, int ch, bool bypass);
bool compressorHasFirstForm();

// All channels: threshold, attack and release per shown channel, in row order
// threshold 0..N-1, attack 0..N-1, release 0..N-1 (the edits' focus order).
ParamRows compressorsOnRows(Profile& p, device::DspDevice& link);
void setCompressorOn(Profile& p, device::DspDevice& link, int ch, bool on);
// Shown columns: the output channels, within the columns the layout has.
int compressorColumns();
bool compressorSwitchesShown();
bool compressorValuesShown();

// Cross-source automatic settings: level rows k = 0..8 (slider positions = level × 100).
ParamRows csAutoRows(CsAutoSettings& s, device::DspDevice& link);
void setCsAutoSwitch(CsAutoSettings& s, device::DspDevice& link, int k, bool on);
// combo 0 mode, 1 front, 2 surround, 3 subwoofer.
void setCsAutoCombo(CsAutoSettings& s, device::DspDevice& link, int combo, int index);
void restoreCsAuto(CsAutoSettings& s, device::DspDevice& link);

// Undo, redo and the A/B switch: the values of these dialogs that differ between what the device
// holds and the wanted setting, queued through the rows' own senders. The compressors go with the
// channel settings (SendProfileDifferences).
void sendParameterDifferences(const Profile& wanted, const Profile& holds, device::DspDevice& link);

} // namespace nevrix
