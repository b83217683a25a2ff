#pragma once

// Speaker roles (output types) of the output channels and the bridging of channel pairs, without
// widgets. A role decides the channel's default crossover and the name on its output button; a
// bridged pair (channels 2p and 2p + 1) has its second channel follow the first in everything.
//
// Two layers: free functions that change a profile and tell the device (queued or at once) and show
// nothing, so that workers can run them on their own copy of the profile; and SpeakerRoles, which
// runs them on the live profile from the user-interface thread and hands what the page must show
// to a SpeakerRoleView.

#include "device/DspDevice.h"
#include "model/Profile.h"

#include <string>
#include <string_view>

namespace nevrix {

// The button text of a role as a language key ("${front_left_tweeter}"); "" for a code that is no
// role.
const char* outputTypeButtonText(int type);
// The short name of a role as a language key ("${front_left_tweeter_short}", "FL Tw"), for controls
// narrower than the name; the button text itself for a code that has no short name.
std::string outputTypeShortText(int type);
// The role a menu item key names ("output_menu_subwoof_left" is 22); -1 when it names none.
int outputTypeOfKey(std::string_view key);
// Whether the output menu of channel ch offers role t: no other output channel may hold a role of
// t's speaker position whose frequency bands overlap t's.
bool IsOutputTypeSelectable(const Profile& p, int type, int ch);
// The picture base name of a role's speaker where the record draws each channel's speaker
// ("speaker_left_hi"); its images are "<base>_<ch>.png", "<base>_focus_<ch>.png" and
// "<base>_selected_<ch>.png".
const char* speakerPictureBase(int type, bool korvaTypes);
// Whether some channel's role has its mirror role on another channel on the same side of channel 6.
bool HasLinkablePair(const Profile& p);

// Apply forms. `immediately` picks the form of every request (true on workers).
//
// Gives channel ch the role and its default crossover and sends them; unless keepBackup the role
// is also the one the channel returns to when a bridge is removed. A role outside 0..28 is stored
// as -1 (no role) and nothing is sent: the device has no code for it.
void applyOutputType(Profile& p, device::DspDevice& link, int ch, int type, bool keepBackup,
                     bool immediately);
// Both sides of channel ch's crossover, to the channel and the monitor outputs mirroring it.
void sendCrossover(Profile& p, device::DspDevice& link, int ch, bool immediately);
// The bridge states of every pair, in one request.
void sendBridgeStates(const Profile& p, device::DspDevice& link, bool immediately);
// Bridges (channel 2p + 1 becomes a copy of 2p) or un-bridges pair p and sends every change. The
// pair's flag is not touched.
void applyBridge(Profile& p, device::DspDevice& link, int pair, bool on, bool immediately);
// The whole change a bridge click makes on the device: the flag, the bridge states and applyBridge.
// The output reset calls it for every pair (un-bridge first, re-bridge last).
void setBridgeApplied(Profile& p, device::DspDevice& link, int pair, bool on, bool immediately);

// What the page shows of roles and bridges.
class SpeakerRoleView {
public:
    virtual ~SpeakerRoleView() = default;
    // The output button of ch names the role (its text key, or nothing for -1).
    virtual void showOutputType(int /*ch*/, int /*type*/) {}
    // Speaker r of the car picture shows the delay of channel ch; ch -1 hides it.
    virtual void showSpeaker(int /*type*/, int /*ch*/) {}
    // Whether the car picture shows any speaker (after every speaker was shown or hidden).
    virtual void showSpeakersPlaced(bool /*any*/) {}
    // setCheckBox is false while a click on the check box is applied: the box keeps what the click
    // gave it.
    virtual void showBridge(int /*pair*/, bool /*on*/, bool /*setCheckBox*/) {}
    // A page without any bridge control for the pair cannot bridge it.
    virtual bool hasBridgeControls(int /*pair*/) const { return true; }
    // Crossover controls of the shown channel.
    virtual void showCrossover(int /*ch*/) {}
    // The channel's strip: volume, delay, mute, solo, phase, groups.
    virtual void showChannel(int /*ch*/) {}
    virtual void updateEqualizer() {}
    // Activates the channel's enable control, which makes it the shown channel.
    virtual void selectChannel(int /*ch*/) {}
};

// The role and bridge operations of the page. User-interface thread only.
class SpeakerRoles {
public:
    SpeakerRoles(Profile& profile, device::DspDevice& link, SpeakerRoleView& view);

    // A menu choice for channel ch: key is the chosen item's name.
    void SetOutputValue(int ch, std::string_view key, bool keepBackup);
    // The output menu's choice: ch and, when its pair is bridged, its partner take the role.
    void ChooseOutputType(int ch, std::string_view key);
    // Every output button and the car picture from the profile.
    void ShowOutputTypes();
    // The display form: flag, controls and, when `send`, the bridge states. Touches no channel.
    // False (and the pair single) when the page has no control for the pair.
    bool ShowBridge(int pair, bool on, bool setCheckBox, bool send);
    // Every pair's state from the profile (a profile or reply being shown).
    void ShowBridges(bool send);
    // The apply form on the live profile, queued; the page is refreshed afterwards.
    void ApplyBridge(int pair, bool on);
    // Refreshes what a bridge change of pair p touched (after ApplyBridge or a worker's result).
    void ShowBridgeResult(int pair);

private:
    int channels() const;

    Profile& mProfile;
    device::DspDevice& mLink;
    SpeakerRoleView& mView;
};

} // namespace nevrix
