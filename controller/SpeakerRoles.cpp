/*
 * Assigns speaker roles (output types) to output channels and bridges pairs of outputs, keeping
 * the Profile, the device and the page in step. The free functions change the profile and send the
 * matching per-channel commands, repeating each one for the monitor outputs that mirror a channel.
 * The SpeakerRoles methods call them and then tell the SpeakerRoleView what to redraw. Channel
 * counts come from the current model, clamped to the profile's slots, and every command is
 * addressed to the profile's edit scene. Position membership, band overlap and the model's flags
 * decide which roles the menu allows and what a bridge or unbridge copies, resets or clears.
 */
#include "controller/SpeakerRoles.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "controller/ChannelSlot.h"
#include "controller/EqRules.h"
#include "model/ProfileDefaults.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace nevrix {

namespace {

// The upper bound on the pairs handled, whatever output count the model reports.
constexpr int kPairSlots = 16;
// The side of channel 6 decides whether a left/right pair can be linked; a fixed index, not the
// model's link stage.
constexpr int kLinkSideSplit = 6;

// A negative or oversized count from the model becomes 0 or kChannelSlots, so every loop bounded
// by this count stays within 0..kChannelSlots.
int outputCount() {
    return std::clamp(currentModel().mOUT_CHANNEL_NUMBER, 0, kChannelSlots);
}

// 12 outputs give 6 pairs. An odd count such as 7 gives 3, and the last channel stays unpaired.
int pairCount() {
    return std::min(outputCount() / 2, kPairSlots);
}

// Also the index bound for the tables below, so no out-of-range type ever indexes them.
bool validType(int type) {
    return type >= 0 && type <= kMaxOutputType;
}

// Frequency bands a role covers: 4 high, 2 mid, 1 low.
int bandBits(int type) {
    static constexpr int kBits[kMaxOutputType + 1] = {0, 4, 2, 1, 6, 3, 7, 4, 2, 1, 6, 3, 7, 4, 1,
                                                      7, 4, 1, 7, 4, 1, 7, 4, 2, 7, 2, 2, 7, 7};
    // A type out of range covers no band, so it never conflicts with anything.
    return validType(type) ? kBits[type] : 0;
}

enum class Position { None, FrontLeft, FrontRight, RearLeft, RearRight, Center, Subwoofer };

// The speaker position whose roles compete with role t in the menu.
Position menuGroupOf(int t, bool korva) {
    // Roles 25 and 26 compete in the rear groups only on models with the extra types. On other
    // models they fall through to None and are always offered.
    if (t <= 6) {
        return Position::FrontLeft; // type 0 included: it covers no band and never conflicts
    }
    if (t <= 12) {
        return Position::FrontRight;
    }
    if ((t >= 13 && t <= 15) || (t == 25 && korva)) {
        return Position::RearLeft;
    }
    if ((t >= 16 && t <= 18) || (t == 26 && korva)) {
        return Position::RearRight;
    }
    if (t >= 19 && t <= 21) {
        return Position::Center;
    }
    if (t >= 22 && t <= 24) {
        return Position::Subwoofer;
    }
    return Position::None;
}

// The position role t is a member of (membership does not depend on the model).
Position memberOf(int t) {
    // Unlike menuGroupOf, roles 25 and 26 always count as rear members. A channel already holding
    // one can therefore block an overlapping rear role on any model, and type 0 belongs to no
    // position.
    if (t >= 1 && t <= 6) {
        return Position::FrontLeft;
    }
    if (t >= 7 && t <= 12) {
        return Position::FrontRight;
    }
    if ((t >= 13 && t <= 15) || t == 25) {
        return Position::RearLeft;
    }
    if ((t >= 16 && t <= 18) || t == 26) {
        return Position::RearRight;
    }
    if (t >= 19 && t <= 21) {
        return Position::Center;
    }
    if (t >= 22 && t <= 24) {
        return Position::Subwoofer;
    }
    return Position::None;
}

// Every per-channel command also goes to the monitor outputs of the second DSP that mirror ch.
template <typename F>
void forChannelAndMirrors(const Profile& p, int ch, F f) {
    // The channel itself comes first and then each mirror, so callers that copy from ch into c
    // read ch before any mirror is written.
    f(ch);
    for (int m : eqMonitorMirrors(p, ch)) {
        f(m);
    }
}

void sendTrim(Profile& p, device::DspDevice& link, int ch, bool immediately) {
    // The device takes the trim as the negated gain: a gain of 3 is sent as -3. The same value
    // goes to every mirror.
    const float trim = 0.0f - p.channels[ch].gain;
    forChannelAndMirrors(p, ch, [&](int c) {
        // Copies the channel's gain into each mirror, so the profile shows what was sent. For c ==
        // ch it assigns the gain to itself.
        p.channels[c].gain = p.channels[ch].gain;
        link.Trim_Ctrl(p.editScene, kChannelSettingSource, c, c, std::span<const float>(&trim, 1),
                       immediately);
    });
}

void sendPhase(Profile& p, device::DspDevice& link, int ch, bool immediately) {
    // Phase and mute travel as one byte each, 0 or 1.
    const std::uint8_t v = p.channels[ch].phase ? 1 : 0;
    forChannelAndMirrors(p, ch, [&](int c) {
        p.channels[c].phase = p.channels[ch].phase;
        link.Phase_Ctrl(p.editScene, kChannelSettingSource, c, c, std::span<const std::uint8_t>(&v, 1),
                        immediately);
    });
}

void sendMute(Profile& p, device::DspDevice& link, int ch, bool immediately) {
    const std::uint8_t v = p.channels[ch].mute ? 1 : 0;
    forChannelAndMirrors(p, ch, [&](int c) {
        p.channels[c].mute = p.channels[ch].mute;
        link.Mute_Ch_Ctrl(p.editScene, kChannelSettingSource, c, c, std::span<const std::uint8_t>(&v, 1),
                          immediately);
    });
}

void sendAllSolos(const Profile& p, device::DspDevice& link, bool immediately) {
    // All solos go in one request covering channels 0 to n-1. Nothing is sent when the model has
    // no outputs.
    const int n = outputCount();
    if (n == 0) {
        return;
    }
    std::vector<std::uint8_t> solos(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        solos[static_cast<std::size_t>(i)] = p.channels[i].solo != 0 ? 1 : 0;
    }
    link.Solo_Ctrl(p.editScene, kChannelSettingSource, 0, n - 1, solos, immediately);
}

// The routing mask and the mix levels of output ch for the active source.
void sendMix(const Profile& p, device::DspDevice& link, int ch, bool immediately) {
    const int s = p.source;
    // Nothing is sent for an out-of-range source or channel.
    if (s < 0 || s >= kSourceCount || ch < 0 || ch >= kInputSlots) {
        return;
    }
    const auto mask = static_cast<std::uint32_t>(p.inputs[s][ch]);
    // The routing mask comes first, then one level for each mix row, up to the profile's input
    // slots.
    link.Mix_Ch_Ctrl(p.editScene, s, ch, ch, std::span<const std::uint32_t>(&mask, 1), immediately);
    const int rows = std::min(mixRowCount(), kInputSlots);
    for (int j = 0; j < rows; ++j) {
        // Levels are clamped to 0..100 before the byte cast: 120 is sent as 100 and -5 as 0.
        const auto level = static_cast<std::uint8_t>(std::clamp(p.inputMixVolume[s][j][ch], 0, 100));
        link.Input_Mix_Trim_Ctrl(p.editScene, s, j, ch, ch, std::span<const std::uint8_t>(&level, 1),
                                 immediately);
    }
}

// Solo of `ch` again with the exclusive rule: it and its partner carry its state, and while it is
// on nobody else is soloed.
void reapplySolo(Profile& p, device::DspDevice& link, int ch, bool immediately) {
    const int n = outputCount();
    if (ch < 0 || ch >= n) {
        return;
    }
    const int on = p.channels[ch].solo != 0 ? 1 : 0;
    int partner = -1;
    // A link partner wins when link mode is on and the partner is a valid output. Otherwise a
    // bridged pair gives the other channel of the pair: channel 4 pairs with 5 and 5 with 4, both
    // under bridgeOutputs[2].
    if (p.linkMode && p.linkOutputs[ch] >= 0 && p.linkOutputs[ch] < n) {
        partner = p.linkOutputs[ch];
    } else if (p.bridgeOutputs[ch / 2] != 0 && (ch ^ 1) < n) {
        partner = ch ^ 1;
    }
    // Turning solo on clears every other channel. Turning it off changes only ch and its partner
    // and leaves any other solo as it was.
    for (int i = 0; i < n; ++i) {
        if (i == ch || i == partner) {
            p.channels[i].solo = on;
        } else if (on != 0) {
            p.channels[i].solo = 0;
        }
    }
    // The whole solo vector is sent, so the device also drops the solos this rule cleared.
    sendAllSolos(p, link, immediately);
}

} // namespace

void sendCrossover(Profile& p, device::DspDevice& link, int ch, bool immediately) {
    // A copy of the crossover is taken before the loop, so the same corners and slopes reach the
    // channel and each mirror. Each of them gets a high-pass command and then a low-pass command.
    const Crossover x = p.channels[ch].crossover;
    forChannelAndMirrors(p, ch, [&](int c) {
        p.channels[c].crossover = x;
        link.Filter_Ctrl(p.editScene, kChannelSettingSource, c, device::kFilterHighPass, x.hp.fs, x.hp.slope,
                         x.hp.type, immediately);
        link.Filter_Ctrl(p.editScene, kChannelSettingSource, c, device::kFilterLowPass, x.lp.fs, x.lp.slope,
                         x.lp.type, immediately);
    });
}

const char* outputTypeButtonText(int type) {
    // Language keys in type order. The array has kMaxOutputType + 1 entries, so every valid type
    // has exactly one.
    static constexpr const char* kTexts[kMaxOutputType + 1] = {
        "${empty}",
        "${front_left_tweeter}",
        "${front_left_midrange}",
        "${front_left_woofer}",
        "${front_left_mid_twee}",
        "${front_left_mid_woof}",
        "${front_left_full}",
        "${front_right_tweeter}",
        "${front_right_midrange}",
        "${front_right_woofer}",
        "${front_right_mid_twee}",
        "${front_right_mid_woof}",
        "${front_right_full}",
        "${rear_left_tweeter}",
        "${rear_left_woofer}",
        "${rear_left_full}",
        "${rear_right_tweeter}",
        "${rear_right_woofer}",
        "${rear_right_full}",
        "${center_tweeter}",
        "${center_woofer}",
        "${center_full}",
        "${left_subwoofer_freq}",
        "${right_subwoofer_freq}",
        "${subwoofer_freq}",
        "${rear_left_mid}",
        "${rear_right_mid}",
        "${front_center_all}",
        "${rear_center_all}",
    };
    return validType(type) ? kTexts[type] : "";
}

std::string outputTypeShortText(int type) {
    std::string key = outputTypeButtonText(type);
    // Inserts the suffix before the closing brace: "${center_full}" becomes
    // "${center_full_short}". Type 0 keeps its key unchanged, and an invalid type gives an empty
    // string.
    if (type > 0 && !key.empty()) {
        key.insert(key.size() - 1, "_short");
    }
    return key;
}

int outputTypeOfKey(std::string_view key) {
    // A linear search that returns the first type whose menu key matches. Types without a key are
    // skipped, and an unknown key gives -1.
    for (int t = 0; t <= kMaxOutputType; ++t) {
        const char* k = outputTypeMenuKey(t);
        if (k != nullptr && key == k) {
            return t;
        }
    }
    return -1;
}

bool IsOutputTypeSelectable(const Profile& p, int type, int ch) {
    const auto& cfg = currentModel();
    // These models allow any role on any channel.
    if (cfg.mNO_LIMIT_OUTPUT_TYPE_SELECTABLE) {
        return true;
    }
    // The two centre-all roles are always allowed on models with the extra types.
    if ((type == 27 || type == 28) && cfg.mUSE_KORVA_OUTPUT_TYPE) {
        return true;
    }
    const Position group = menuGroupOf(type, cfg.mUSE_KORVA_OUTPUT_TYPE);
    if (group == Position::None) {
        return true;
    }
    // A role is refused when another channel already holds a role of the same position with an
    // overlapping band. Going by the bits above, a role covering high and mid (6) and one covering
    // only mid (2) share the mid bit and conflict, while high-only (4) and low-only (1) do not.
    for (int i = 0; i < outputCount(); ++i) {
        const int other = p.outputs[i];
        if (i != ch && memberOf(other) == group && (bandBits(other) & bandBits(type)) != 0) {
            return false;
        }
    }
    return true;
}

const char* speakerPictureBase(int type, bool korvaTypes) {
    switch (type) {
    case 1:
    case 13:
        return "speaker_left_hi";
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 14:
    case 15:
        return "speaker_left_all";
    case 7:
    case 16:
        return "speaker_right_hi";
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 17:
    case 18:
        return "speaker_right_all";
    case 19:
        return "speaker_center_hi";
    case 20:
    case 21:
        return "speaker_center_all";
    case 22:
    case 23:
    case 24:
        return "speaker_sub";
    // The extra mid and centre roles have pictures only where the record offers those roles.
    case 25:
        return korvaTypes ? "speaker_left_all" : "speaker_no_pic";
    case 26:
        return korvaTypes ? "speaker_right_all" : "speaker_no_pic";
    case 27:
    case 28:
        return korvaTypes ? "speaker_center_all" : "speaker_no_pic";
    // Type 0, the types the cases above do not name, and out-of-range types have no picture.
    default:
        return "speaker_no_pic";
    }
}

bool HasLinkablePair(const Profile& p) {
    const int n = outputCount();
    for (int i = 0; i < n; ++i) {
        // A negative mirror means the role has no counterpart, and the channel is skipped.
        const int mirror = outputTypeMirror(p.outputs[i]);
        if (mirror < 0) {
            continue;
        }
        for (int j = 0; j < n; ++j) {
            if (j != i && p.outputs[j] == mirror) {
                // The pair counts only when both channels lie on the same side of channel 6:
                // channels 2 and 4 qualify, channels 2 and 8 do not.
                if ((i < kLinkSideSplit) == (j < kLinkSideSplit)) {
                    return true;
                }
                break; // only the first channel with the mirror role counts
            }
        }
    }
    return false;
}

void applyOutputType(Profile& p, device::DspDevice& link, int ch, int type, bool keepBackup,
                     bool immediately) {
    const auto& cfg = currentModel();
    const int n = outputCount();
    if (ch < 0 || ch >= n) {
        return;
    }
    if (!validType(type)) {
        // Nothing the device could take: the channel shows no role and nothing is sent.
        DebugLog("no output type for channel %d\n", ch);
        // -1 marks the channel as having no role. The backup is cleared too, unless the caller
        // keeps it.
        p.outputs[ch] = -1;
        if (!keepBackup) {
            p.outputs_bk[ch] = -1;
        }
        return;
    }
    p.outputs[ch] = type;
    // With keepBackup, outputs_bk keeps the role the channel had before, which an unbridge can
    // restore.
    if (!keepBackup) {
        p.outputs_bk[ch] = type;
    }
    // The user's own corners and slopes of this channel give way to the role's defaults.
    p.channels[ch].crossover = defaultCrossover(cfg.mSwModelID, type);
    const auto code = static_cast<std::uint8_t>(type);
    // Mirrors take the role in the profile as well as on the device.
    forChannelAndMirrors(p, ch, [&](int c) {
        p.outputs[c] = type;
        link.CH_Type_Ctrl(p.editScene, kChannelSettingSource, c, c, std::span<const std::uint8_t>(&code, 1),
                          immediately);
    });
    // Sent after the defaults were set, so the device gets the role's crossover and not the user's
    // earlier one.
    sendCrossover(p, link, ch, immediately);
    // The left and right subwoofers keep one level.
    const int other = type == 22 ? 23 : type == 23 ? 22 : -1;
    std::vector<int> followers;
    // Only on models that link subwoofer volumes. Every other channel holding the opposite
    // subwoofer role takes this channel's gain, and its trim is sent after this channel's own.
    if (cfg.mLINK_SUB_CH_VOL && other > 0) {
        for (int i = 0; i < n; ++i) {
            if (i != ch && p.outputs[i] == other) {
                p.channels[i].gain = p.channels[ch].gain;
                followers.push_back(i);
            }
        }
    }
    sendTrim(p, link, ch, immediately);
    for (int i : followers) {
        sendTrim(p, link, i, immediately);
    }
}

void sendBridgeStates(const Profile& p, device::DspDevice& link, bool immediately) {
    const int pairs = pairCount();
    if (pairs == 0) {
        return;
    }
    // The first `pairs` bridge flags, one per pair, go out in a single request.
    std::vector<int> states(p.bridgeOutputs, p.bridgeOutputs + pairs);
    link.Output_Bridge_Ctrl(p.editScene, kChannelSettingSource, pairs, states, immediately);
}

void applyBridge(Profile& p, device::DspDevice& link, int pair, bool on, bool immediately) {
    const auto& cfg = currentModel();
    // Pair 2 covers channels 4 and 5. The indices are checked just below, before any use.
    const int a = 2 * pair;
    const int b = a + 1;
    if (pair < 0 || pair >= pairCount()) {
        return;
    }
    const int scene = p.editScene;
    const int source = kChannelSettingSource;
    if (on) {
        // The profile copies a's output configuration into b. Each part is then set where needed
        // and sent, so the device sees b as a copy of a.
        p.copyOutConfig(a, b, true);
        // A bridged pair is one amplifier channel: level and delay are equal whatever the deltas.
        p.channels[b].delay = p.channels[a].delay;
        p.channels[b].gain = p.channels[a].gain;
        const EqBand* bands = p.bands(b);
        // Only the bands shown for b are sent. A missing band array sends none.
        for (int i = 0; bands != nullptr && i < p.shownBandCount(b); ++i) {
            link.EQ_Ctrl(scene, source, b, i, bands[i].freq, bands[i].eqFactor, bands[i].eqGain,
                         bands[i].type, immediately);
        }
        sendCrossover(p, link, b, immediately);
        const std::uint8_t bypass = p.channels[b].bypass ? 1 : 0;
        link.PEQ_Bypass_Ctrl(scene, source, b, b, std::span<const std::uint8_t>(&bypass, 1), immediately);
        sendTrim(p, link, b, immediately);
        // Delay is clamped to 0 up to the model's maximum, and a negative maximum is treated as 0.
        // With a maximum of 20, a delay of 25 on a is sent to b as 20.
        p.channels[b].delay = std::clamp(p.channels[a].delay, 0.0f, std::max(cfg.mMAX_DELAY_MS, 0.0f));
        const float delay = p.channels[b].delay;
        link.Delay_Ctrl(scene, source, b, b, std::span<const float>(&delay, 1), immediately);
        p.copyMixConfig(a, b);
        sendMix(p, link, b, immediately);
        // keepBackup is true, so b's own role stays in outputs_bk for a later unbridge.
        applyOutputType(p, link, b, p.outputs[a], true, immediately);
        // Phase is copied only on models that allow phase on a bridge. Otherwise b keeps its own
        // phase.
        if (!cfg.mNO_BRIDGE_PHASE) {
            p.channels[b].phase = p.channels[a].phase;
            sendPhase(p, link, b, immediately);
        }
        p.channels[b].solo = p.channels[a].solo;
        // When a is soloed, reapplySolo gives b the same solo as its bridge partner and clears all
        // other solos. Otherwise the copied solo state is simply sent.
        if (p.channels[a].solo != 0) {
            reapplySolo(p, link, a, immediately);
        } else {
            sendAllSolos(p, link, immediately);
        }
        p.channels[b].mute = p.channels[a].mute;
        sendMute(p, link, b, immediately);
        // The link group is copied in the profile only; no command is sent for it.
        p.linkGroup[b] = p.linkGroup[a];
        return;
    }
    // Either both channels are reset to the empty role, backups included, or b gets back the role
    // it had before the bridge while a keeps its own.
    if (cfg.mSET_OUTPUT_TYPE_NULL_WHEN_UNBRIDGE) {
        applyOutputType(p, link, a, 0, false, immediately);
        applyOutputType(p, link, b, 0, false, immediately);
    } else {
        applyOutputType(p, link, b, p.outputs_bk[b], false, immediately);
    }
    if (cfg.mSET_PHASE_0_WHEN_UNBRIDGE) {
        for (int c : {a, b}) {
            p.channels[c].phase = false;
            sendPhase(p, link, c, immediately);
        }
    }
    if (cfg.mCLEAR_MIXER_WHEN_UNBRIDGE) {
        for (int c : {a, b}) {
            p.clearMixConfig(c);
            sendMix(p, link, c, immediately);
        }
    }
    // Partners changed with the bridge, so a recorded solo is applied again under the exclusive
    // rule.
    if (p.soloChannel >= 0) {
        reapplySolo(p, link, p.soloChannel, immediately);
    }
}

void setBridgeApplied(Profile& p, device::DspDevice& link, int pair, bool on, bool immediately) {
    if (pair < 0 || pair >= pairCount()) {
        return;
    }
    // The flag is stored and sent before applyBridge, which then copies a into b or restores b.
    p.bridgeOutputs[pair] = on ? 1 : 0;
    sendBridgeStates(p, link, immediately);
    applyBridge(p, link, pair, on, immediately);
}

// ---- The page ----------------------------------------------------------------------------------

SpeakerRoles::SpeakerRoles(Profile& profile, device::DspDevice& link, SpeakerRoleView& view)
    : mProfile(profile), mLink(link), mView(view) {}

int SpeakerRoles::channels() const {
    return outputCount();
}

void SpeakerRoles::SetOutputValue(int ch, std::string_view key, bool keepBackup) {
    DebugLog("SetOutputValue channel %d selected value %.*s\n", ch, static_cast<int>(key.size()), key.data());
    if (ch < 0 || ch >= channels()) {
        return;
    }
    // An unknown key gives -1, which applyOutputType treats as no role and does not send.
    const int type = outputTypeOfKey(key);
    mView.showOutputType(ch, type);
    applyOutputType(mProfile, mLink, ch, type, keepBackup, false);
    // The crossover is redrawn only for the channel the page currently shows.
    if (ch == mProfile.currOutChannel) {
        mView.showCrossover(ch);
    }
    ShowOutputTypes();
    // Also redraws channels holding a subwoofer role, which may have taken this channel's level.
    for (int i = 0; i < channels(); ++i) {
        if (i != ch && (mProfile.outputs[i] == 22 || mProfile.outputs[i] == 23)) {
            mView.showChannel(i); // a subwoofer that took this channel's level
        }
    }
    mView.updateEqualizer();
    mView.selectChannel(ch);
}

void SpeakerRoles::ChooseOutputType(int ch, std::string_view key) {
    if (ch < 0 || ch >= channels()) {
        return;
    }
    SetOutputValue(ch, key, false);
    // A bridged partner takes the same role: choosing for channel 5 while pair 2 is bridged also
    // sets channel 4.
    if (mProfile.bridgeOutputs[ch / 2] != 0 && (ch ^ 1) < channels()) {
        SetOutputValue(ch ^ 1, key, false);
    }
}

void SpeakerRoles::ShowOutputTypes() {
    // Every speaker is cleared first, so a role no channel holds any more shows no channel.
    for (int r = 1; r <= kMaxOutputType; ++r) {
        mView.showSpeaker(r, -1);
    }
    // When several channels share a role, the speaker shows the last of them.
    bool any = false;
    for (int i = 0; i < channels(); ++i) {
        mView.showOutputType(i, mProfile.outputs[i]);
        if (mProfile.outputs[i] >= 1 && mProfile.outputs[i] <= kMaxOutputType) {
            mView.showSpeaker(mProfile.outputs[i], i);
            any = true;
        }
    }
    mView.showSpeakersPlaced(any);
}

bool SpeakerRoles::ShowBridge(int pair, bool on, bool setCheckBox, bool send) {
    if (pair < 0 || pair >= pairCount()) {
        return false;
    }
    // A pair the page has no controls for is forced to unbridged, and nothing is sent for it.
    if (!mView.hasBridgeControls(pair)) {
        mProfile.bridgeOutputs[pair] = 0;
        return false;
    }
    mProfile.bridgeOutputs[pair] = on ? 1 : 0;
    mView.showBridge(pair, on, setCheckBox);
    if (send) {
        sendBridgeStates(mProfile, mLink, false);
    }
    return true;
}

void SpeakerRoles::ShowBridges(bool send) {
    for (int pair = 0; pair < pairCount(); ++pair) {
        // Each pair is drawn without sending, and then one combined request follows when asked.
        ShowBridge(pair, mProfile.bridgeOutputs[pair] != 0, true, false);
    }
    if (send) {
        sendBridgeStates(mProfile, mLink, false);
    }
}

void SpeakerRoles::ApplyBridge(int pair, bool on) {
    // The stored bridge flag is not changed here. ShowBridgeResult reads bridgeOutputs, so the
    // flag must already hold `on` when this is called.
    applyBridge(mProfile, mLink, pair, on, false);
    ShowBridgeResult(pair);
}

void SpeakerRoles::ShowBridgeResult(int pair) {
    if (pair < 0 || pair >= pairCount()) {
        return;
    }
    const bool on = mProfile.bridgeOutputs[pair] != 0;
    // Removing a bridge clears both of its controls; setting one leaves them as the click left them.
    mView.showBridge(pair, on, !on);
    ShowOutputTypes();
    for (int c = 0; c < channels(); ++c) {
        mView.showChannel(c); // the copy, and the solo and subwoofer rules, may reach any channel
    }
    const int shown = mProfile.currOutChannel;
    // The crossover is redrawn when the channel shown is one of the pair's two.
    if (shown == 2 * pair || shown == 2 * pair + 1) {
        mView.showCrossover(shown);
    }
    mView.updateEqualizer();
}

} // namespace nevrix
