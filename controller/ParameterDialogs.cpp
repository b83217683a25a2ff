/*
 * Builds the value rows and toggles of the parameter dialogs over a Profile or a CsAutoSettings:
 * noise gate, input threshold, power delays, KTV, compressors and cross-source automatic settings.
 * Each row's setter stores the value and queues the matching DspDevice command with the trailing
 * flag false. The rows keep references to the profile and the link, so both must outlive the
 * ParamRows returned. Which compressor rows and commands exist follows the current model record,
 * read each time a row or command is built. sendParameterDifferences runs the same builders over
 * copies so that only the values that differ between two profiles are queued.
 */
#include "controller/ParameterDialogs.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "controller/ChannelSlot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace nevrix {

namespace {

// The link refuses gate indices past these.
constexpr int kGateThresholdSteps = 31; // position i: -76.5 + 1.5 i dB, device index 31 - i
// The device gain index equals the position: -32 dB is index 0, 0 dB is index 32 and 16 dB is
// index 48.
constexpr int kGateGainSteps = 48;      // position i: i - 32 dB
constexpr int kAccMax = 10;             // seconds, as the main page's ACC slider
constexpr int kRemOutDelayMax = 30;     // seconds
constexpr int kPowerOffMax = 1000;      // ms

// With unit 1 and offset 0, positions and values coincide. `units` lists the suffixes a typed
// value may carry.
RowScale intRow(int minPos, int maxPos, const char* format, std::vector<std::string> units = {}) {
    RowScale s;
    s.minPos = minPos;
    s.maxPos = maxPos;
    s.format = format;
    s.units = std::move(units);
    return s;
}

// Same as intRow, but positions count tenths: position -900 reads as -90.0 and position 240 as
// 24.0.
RowScale tenthsRow(int minPos, int maxPos, const char* format, std::vector<std::string> units = {}) {
    RowScale s = intRow(minPos, maxPos, format, std::move(units));
    s.unit = 0.1;
    return s;
}

// Rounds half away from zero to the integers that the profile fields and commands hold: 2.5 gives
// 3 and -2.5 gives -3.
int whole(double v) {
    return static_cast<int>(std::lround(v));
}

// Keeps a channel index inside the per-channel arrays. An out-of-range index edits the nearest end
// channel instead of failing.
int chOf(int ch) {
    return std::clamp(ch, 0, kChannelSlots - 1);
}

// The compressor of channel ch in every form the record names.
void sendCompressor(const Profile& p, device::DspDevice& link, int ch) {
    const auto& cfg = currentModel();
    const int scene = p.editScene;
    // The first form goes out whenever it is enabled or the second is not, so a record with
    // neither flag still sends it. With both flags set, the channel goes out in both commands from
    // the same profile fields.
    if (cfg.mENABLE_COMPRESSOR || !cfg.mENABLE_COMPRESSOR2) {
        link.Compressor_Ctrl(scene, kChannelSettingSource, ch, p.compBypass[ch], p.compThreshold[ch],
                             p.compRatio[ch], p.compAttack[ch], p.compRelease[ch], p.compSoftKnee[ch], false);
    }
    if (cfg.mENABLE_COMPRESSOR2) {
        // The second form carries no bypass, ratio or knee. Release is made non-negative before
        // the unsigned conversion, so -5 goes out as 0.
        const device::Compressor2Setting s{p.compThreshold[ch], p.compAttack[ch],
                                           static_cast<unsigned>(std::max(p.compRelease[ch], 0))};
        link.Compressor_Ctrl2(scene, kChannelSettingSource, ch, ch, std::span(&s, 1), false);
    }
}

// The compressor value that a row built by compressorRow edits.
enum class CompField { Threshold, Ratio, Attack, Release, Knee };

// Builds one row for field f of channel ch. get and set capture p and link by reference and ch by
// value, and every set resends the whole compressor of that channel, not only the changed field.
ParamRow compressorRow(Profile& p, device::DspDevice& link, int ch, CompField f, std::string slider,
                       std::string edit) {
    ParamRow r;
    r.slider = std::move(slider);
    r.edit = std::move(edit);
    switch (f) {
    case CompField::Threshold:
        // Threshold runs from -90.0 to 0.0 dB in 0.1 dB positions.
        r.scale = tenthsRow(-900, 0, "%.1fdB", {"dB"});
        r.get = [&p, ch] { return static_cast<double>(p.compThreshold[ch]); };
        r.set = [&p, &link, ch](double v) {
            p.compThreshold[ch] = static_cast<float>(v);
            sendCompressor(p, link, ch);
        };
        break;
    case CompField::Ratio:
        // Ratio runs from 1.0 to 100.0 in tenths, with no unit suffix accepted.
        r.scale = tenthsRow(10, 1000, "%.1f");
        r.get = [&p, ch] { return static_cast<double>(p.compRatio[ch]); };
        r.set = [&p, &link, ch](double v) {
            p.compRatio[ch] = static_cast<float>(v);
            sendCompressor(p, link, ch);
        };
        break;
    case CompField::Attack:
        // Attack runs from 0 to 1000 ms, and the arrows move 10 positions, which is 10 ms.
        r.scale = intRow(0, 1000, "%dms", {"ms"});
        r.scale.step = 10;
        r.get = [&p, ch] { return static_cast<double>(p.compAttack[ch]); };
        r.set = [&p, &link, ch](double v) {
            p.compAttack[ch] = whole(v);
            sendCompressor(p, link, ch);
        };
        break;
    case CompField::Release:
        r.scale = intRow(0, 30000, "%dms", {"ms"});
        r.scale.step = 100;
        // With the second form only, one position is 100 ms: position 300 is 30000 ms, and a typed
        // 1234 ms rounds to position 12 and is stored as 1200.
        if (!compressorHasFirstForm()) {
            // The second form carries release in tenths of a second: positions are 100 ms.
            r.scale.maxPos = 300;
            r.scale.unit = 100.0;
            r.scale.step = 1;
        }
        r.get = [&p, ch] { return static_cast<double>(p.compRelease[ch]); };
        r.set = [&p, &link, ch](double v) {
            p.compRelease[ch] = whole(v);
            sendCompressor(p, link, ch);
        };
        break;
    case CompField::Knee:
        // Soft knee runs from 0.0 to 24.0 dB in tenths.
        r.scale = tenthsRow(0, 240, "%.1fdB", {"dB"});
        r.get = [&p, ch] { return static_cast<double>(p.compSoftKnee[ch]); };
        r.set = [&p, &link, ch](double v) {
            p.compSoftKnee[ch] = static_cast<float>(v);
            sendCompressor(p, link, ch);
        };
        break;
    }
    return r;
}

} // namespace

// Uses the same test as sendCompressor, so the rows offered match the command form that is sent.
bool compressorHasFirstForm() {
    return currentModel().mENABLE_COMPRESSOR || !currentModel().mENABLE_COMPRESSOR2;
}

// Resets the values but not scene. The constructor calls this, so a new object starts from these
// defaults.
void CsAutoSettings::restore() {
    switches.fill(1);
    levels.fill(1.0f);
    mode = 0;
    front = 5;
    surround = 5;
    subwoofer = 5;
}

// The 52-byte layout is: byte 0 the scene, bytes 1 to 11 the switches, bytes 12 to 47 the nine
// levels at four bytes each, and bytes 48 to 51 mode, front, surround and subwoofer.
std::array<std::uint8_t, CsAutoSettings::kBlockSize> CsAutoSettings::block() const {
    std::array<std::uint8_t, kBlockSize> b{};
    b[0] = scene;
    std::copy(switches.begin(), switches.end(), b.begin() + 1);
    for (int k = 0; k < kLevels; ++k) {
        std::uint32_t bits = 0;
        // memcpy takes the float's bit pattern, and the shifts then write its low byte first
        // whatever the host's byte order. So 1.0f, with bits 0x3F800000, becomes 00 00 80 3F.
        std::memcpy(&bits, &levels[static_cast<std::size_t>(k)], sizeof bits);
        for (int i = 0; i < 4; ++i) {
            b[static_cast<std::size_t>(12 + 4 * k + i)] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
    }
    b[48] = mode;
    b[49] = front;
    b[50] = surround;
    b[51] = subwoofer;
    return b;
}

// Two rows: the threshold over positions 0 to 31 and the DRC gain over positions 0 to 48. Both
// store dB in the profile and send device indices.
ParamRows noiseGateRows(Profile& p, device::DspDevice& link) {
    ParamRows out;
    ParamRow threshold{"slider_noise_threshold", "edit_noise_threshold",
                       intRow(0, kGateThresholdSteps, "%.1fdB", {"dB"}),
                       [&p] { return static_cast<double>(p.noiseGateThreshold); },
                       [&p, &link](double v) {
                           p.noiseGateThreshold = static_cast<float>(v);
                           // Turns dB back into the position. -30 dB gives 46.5 / 1.5 = 31, sent
                           // as index 0; -76.5 dB gives position 0, sent as index 31.
                           const int pos = whole((v + 76.5) / 1.5);
                           DebugLog("set Noise threshold slider to %.1fdB (%d)\n", v, pos);
                           link.Noise_Gate_Threshold_Ctrl(kGateThresholdSteps - pos, false);
                       }};
    // Offset and unit are set after construction because intRow always makes them 0 and 1.
    // rowValueAt then maps position i to -76.5 + 1.5 i.
    threshold.scale.offset = -76.5;
    threshold.scale.unit = 1.5;
    out.add(std::move(threshold));
    ParamRow gain{"slider_drc_gain", "edit_drc_gain", intRow(0, kGateGainSteps, "%.1fdB", {"dB"}),
                  [&p] { return static_cast<double>(p.noiseGateDrcGain); },
                  [&p, &link](double v) {
                      p.noiseGateDrcGain = static_cast<float>(v);
                      DebugLog("set noise gate DrcGain slider to %.1fdB\n", v);
                      // Adds back the 32 dB offset, so -32 dB goes out as 0 and 16 dB as 48.
                      link.Noise_Gate_Drc_Gain_Ctrl(whole(v) + 32, false);
                  }};
    gain.scale.offset = -32.0;
    out.add(std::move(gain));
    return out;
}

// Flips the stored flag and sends the new state, so repeated calls alternate between on and off.
void toggleNoiseGate(Profile& p, device::DspDevice& link) {
    p.noiseGateOn = !p.noiseGateOn;
    link.Noise_Gate_Ctrl(p.noiseGateOn ? 1 : 0, false);
}

ParamRows noiseThresholdRows(Profile& p, device::DspDevice& link, const std::string& offText) {
    // The lower end never lies above -40, so the range is never empty. A record minimum of -60
    // gives -60..-40; a minimum of -30 gives the single position -40.
    const int lowest = std::min(currentModel().mMIN_NOISE_THRESHOLD, -40);
    RowScale scale = intRow(lowest, -40, "%ddBu", {"dBu", "dB"});
    // The lowest position shows offText, and typing offText selects it. An empty offText turns
    // both off.
    scale.minText = offText;
    return ParamRows({{"", "value_edt", scale, [&p] { return static_cast<double>(p.inputThreshold); },
                       [&p, &link](double v) {
                           p.inputThreshold = whole(v);
                           DebugLog("on input threshold edit change to %d dB\n", p.inputThreshold);
                           link.Input_Ch_Threshold_Ctrl(p.inputThreshold, false);
                       }}});
}

int noiseMeterCount(const Profile& p) {
    // The source is clamped before the lookup and the count is clamped to 0..12, so a bad source
    // or a large count still gives a usable meter count.
    return std::clamp(sourceInputChannelCount(std::clamp(p.source, 0, kSourceCount - 1)), 0, 12);
}

ParamRows powerOnDelayRows(Profile& p, device::DspDevice& link) {
    ParamRows out;
    // ACC delay runs from 0 to 10 s in whole seconds.
    out.add({"slider_acc", "edit_acc", intRow(0, kAccMax, "%d"), [&p] { return static_cast<double>(p.acc); },
             [&p, &link](double v) {
                 p.acc = whole(v);
                 DebugLog("set Acc slider to %d\n", p.acc);
                 link.Set_Acc(p.acc, false);
             }});
    out.add({"slider_remout_delay", "edit_remout_delay", intRow(0, kRemOutDelayMax, "%d"),
             [&p] { return static_cast<double>(p.remOutDelay); },
             [&p, &link](double v) {
                 p.remOutDelay = whole(v);
                 DebugLog("set Rem out delay slider to %d\n", p.remOutDelay);
                 link.Set_RemOutDelay(p.remOutDelay, false);
             }});
    return out;
}

ParamRows powerOffDelayRows(Profile& p, device::DspDevice& link) {
    // One edit from 0 to 1000 ms. The value is rounded, then stored as unsigned and sent as an
    // int.
    return ParamRows({{"slider_poweroff_delay", "value_edt", intRow(0, kPowerOffMax, "%d ms", {"ms"}),
                       [&p] { return static_cast<double>(p.powerOffDelay); },
                       [&p, &link](double v) {
                           p.powerOffDelay = static_cast<std::uint32_t>(whole(v));
                           link.Set_Power_Off_Time(whole(v), false);
                       }}});
}

// Builds nine rows from kDefs. Each row edits its Profile member through a pointer-to-member and
// sends its own device item number with the rounded value.
ParamRows ktvRows(Profile& p, device::DspDevice& link) {
    struct Def {
        const char* name;
        std::int32_t Profile::*member;
        int item;
        int minPos;
        int maxPos;
        const char* format;
        const char* unit;
    };
    // In the edits' focus order: mic, music, voice changer, treble, bass, echo level and delay,
    // reverb level and time.
    static constexpr Def kDefs[] = {
        {"mic_volume", &Profile::ktvMicVol, 1, 0, 60, "%ddB", "dB"},
        {"bgmusic_volume", &Profile::ktvMusicVol, 2, 0, 60, "%ddB", "dB"},
        {"voice_changer", &Profile::ktvVoiceChanger, 8, 0, 24, "%d", ""},
        {"treble", &Profile::ktvTrebleGain, 10, -12, 12, "%d", ""},
        {"bass", &Profile::ktvBassGain, 9, -12, 12, "%d", ""},
        {"echo_level", &Profile::ktvEchoLevel, 4, 0, 60, "%ddB", "dB"},
        {"echo_delay", &Profile::ktvEchoDelay, 5, 0, 1000, "%dms", "ms"},
        {"reverb_level", &Profile::ktvReverbLevel, 6, 0, 60, "%d", ""},
        {"reverb_time", &Profile::ktvReverbTime, 7, 0, 250, "%dms", "ms"},
    };
    ParamRows out;
    for (const Def& d : kDefs) {
        std::vector<std::string> units;
        // A row without a unit accepts only a bare number when typed.
        if (*d.unit != '\0') {
            units.emplace_back(d.unit);
        }
        out.add({std::string("slider_") + d.name, std::string("edit_") + d.name,
                 intRow(d.minPos, d.maxPos, d.format, std::move(units)),
                 [&p, m = d.member] { return static_cast<double>(p.*m); },
                 [&p, &link, m = d.member, item = d.item](double v) {
                     p.*m = whole(v);
                     link.Ktv_Item_Ctrl(item, p.*m, false);
                 }});
    }
    return out;
}

// Howling is item 3 of the same command and is stored as 0 or 1.
void setKtvHowling(Profile& p, device::DspDevice& link, bool on) {
    p.ktvHowling = on ? 1 : 0;
    link.Ktv_Item_Ctrl(3, p.ktvHowling, false);
}

ParamRows compressorRows(Profile& p, device::DspDevice& link, int ch) {
    // Clamped once, so every row and the bypass command address the same channel.
    ch = chOf(ch);
    ParamRows out;
    // Ratio and soft knee are left out when only the second form exists, so the list has three or
    // five rows.
    const bool first = compressorHasFirstForm();
    out.add(compressorRow(p, link, ch, CompField::Threshold, "slider_noise", "edit_noise"));
    if (first) {
        out.add(compressorRow(p, link, ch, CompField::Ratio, "slider_ratio", "edit_ratio"));
    }
    out.add(compressorRow(p, link, ch, CompField::Attack, "slider_attack_time", "edit_attack_time"));
    out.add(compressorRow(p, link, ch, CompField::Release, "slider_release_time", "edit_release_time"));
    if (first) {
        out.add(compressorRow(p, link, ch, CompField::Knee, "slider_soft_knee", "edit_soft_knee"));
    }
    return out;
}

// Stores bypass as 0 or 1 and resends the channel's compressor in each enabled form; only the
// first form carries the bypass.
void setCompressorBypass(Profile& p, device::DspDevice& link, int ch, bool bypass) {
    ch = chOf(ch);
    p.compBypass[ch] = bypass ? 1 : 0;
    DebugLog("Bypass seleted %d\n", p.compBypass[ch]);
    sendCompressor(p, link, ch);
}

// The smaller of the model's output count and its mixer outputs, kept within 0..kChannelSlots.
int compressorColumns() {
    const auto& cfg = currentModel();
    return std::clamp(std::min(cfg.mOUT_CHANNEL_NUMBER, cfg.mMIXER_MAX_OUTPUT_CH), 0, kChannelSlots);
}

bool compressorSwitchesShown() {
    return currentModel().mENABLE_COMPRESSOR_ON;
}

bool compressorValuesShown() {
    return currentModel().mENABLE_COMPRESSOR || currentModel().mENABLE_COMPRESSOR2;
}

ParamRows compressorsOnRows(Profile& p, device::DspDevice& link) {
    ParamRows out;
    if (!compressorValuesShown()) {
        return out;
    }
    const CompField fields[] = {CompField::Threshold, CompField::Attack, CompField::Release};
    const int n = compressorColumns();
    for (int f = 0; f < 3; ++f) {
        // f indexes the name table and `fields` together, so the two arrays must keep the same
        // order.
        const std::string name = rows::kCompressorRowNames[f];
        for (int c = 0; c < n; ++c) {
            ParamRow r = compressorRow(p, link, c, fields[f], "slider_" + name + "_" + std::to_string(c),
                                       "edit_" + name + "_" + std::to_string(c));
            // Arrows here land on multiples of the step: an attack of 25 ms steps up to 30 and
            // down to 10.
            r.scale.stepRoundsDown = true;
            out.add(std::move(r));
        }
    }
    return out;
}

void setCompressorOn(Profile& p, device::DspDevice& link, int ch, bool on) {
    // A channel outside the shown columns is ignored: nothing is stored or sent.
    if (ch < 0 || ch >= compressorColumns()) {
        return;
    }
    p.channels[ch].compressorOn = on;
    DebugLog("channel %d compressor seleted %d\n", ch, on ? 1 : 0);
    const std::uint8_t v = on ? 1 : 0;
    // Sends a one-entry range whose first and last channel are both ch.
    link.Compressor_Ch_Ctrl(p.editScene, kChannelSettingSource, ch, ch, std::span(&v, 1), false);
}

namespace {

// Every CS auto change sends the whole 52-byte block, not only the changed field.
void sendCsAuto(const CsAutoSettings& s, device::DspDevice& link) {
    const auto b = s.block();
    link.CS_Auto_Setting_Ctrl(b, false);
}

} // namespace

ParamRows csAutoRows(CsAutoSettings& s, device::DspDevice& link) {
    ParamRows out;
    for (int k = 0; k < CsAutoSettings::kLevels; ++k) {
        // Positions 0..200 at unit 0.01 give levels from 0.00 to 2.00, so the default level 1.0
        // sits at position 100.
        RowScale scale = intRow(0, 200, "%.3f");
        scale.unit = 0.01;
        out.add({"slider_auto_" + std::to_string(k), "edit_auto_" + std::to_string(k), scale,
                 [&s, k] { return static_cast<double>(s.levels[static_cast<std::size_t>(k)]); },
                 [&s, &link, k](double v) {
                     s.levels[static_cast<std::size_t>(k)] = static_cast<float>(v);
                     DebugLog("set auto %d slider to %.3f\n", k, v);
                     sendCsAuto(s, link);
                 }});
    }
    return out;
}

void setCsAutoSwitch(CsAutoSettings& s, device::DspDevice& link, int k, bool on) {
    // Indices outside 0..10 are ignored.
    if (k < 0 || k >= CsAutoSettings::kSwitches) {
        return;
    }
    s.switches[static_cast<std::size_t>(k)] = on ? 1 : 0;
    DebugLog("cs auto %d seleted %d\n", k, on ? 1 : 0);
    sendCsAuto(s, link);
}

void setCsAutoCombo(CsAutoSettings& s, device::DspDevice& link, int combo, int index) {
    std::uint8_t* fields[] = {&s.mode, &s.front, &s.surround, &s.subwoofer};
    // The index must fit in one byte. An out-of-range combo or index leaves everything unchanged
    // and sends nothing.
    if (combo < 0 || combo >= 4 || index < 0 || index > 255) {
        return;
    }
    *fields[combo] = static_cast<std::uint8_t>(index);
    sendCsAuto(s, link);
}

void restoreCsAuto(CsAutoSettings& s, device::DspDevice& link) {
    // Keeps the scene and sends the defaults at once.
    s.restore();
    sendCsAuto(s, link);
}

void sendParameterDifferences(const Profile& wanted, const Profile& holds, device::DspDevice& link) {
    // Nothing is compared or queued while the link is closed.
    if (!link.IsOpen()) {
        return;
    }
    // The rows read and write copies: only the senders are wanted here.
    auto target = std::make_unique<Profile>(wanted);
    // The held copy's rows are only read; their setters are never called.
    auto held = std::make_unique<Profile>(holds);
    // Both lists come from the same builder, so row i in `to` and in `from` edit the same value. A
    // differing value goes through the target row's own setter, which stores it into the target
    // copy and sends it exactly as an edit would.
    const auto sendDiffering = [](const ParamRows& to, const ParamRows& from) {
        for (int i = 0; i < to.size(); ++i) {
            const double v = to.row(i).get();
            if (v != from.row(i).get()) {
                to.row(i).set(v);
            }
        }
    };
    sendDiffering(noiseGateRows(*target, link), noiseGateRows(*held, link));
    // An empty offText is enough here because the text is never shown.
    sendDiffering(noiseThresholdRows(*target, link, {}), noiseThresholdRows(*held, link, {}));
    sendDiffering(powerOnDelayRows(*target, link), powerOnDelayRows(*held, link));
    sendDiffering(powerOffDelayRows(*target, link), powerOffDelayRows(*held, link));
    sendDiffering(ktvRows(*target, link), ktvRows(*held, link));
    // These two are toggles rather than rows, so they are compared directly.
    if (wanted.noiseGateOn != holds.noiseGateOn) {
        link.Noise_Gate_Ctrl(wanted.noiseGateOn ? 1 : 0, false);
    }
    if (wanted.ktvHowling != holds.ktvHowling) {
        setKtvHowling(*target, link, wanted.ktvHowling != 0);
    }
}

} // namespace nevrix
