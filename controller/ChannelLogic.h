#pragma once

// The output side of live tuning without widgets: master and channel volume with their slider
// throttles, mute, phase and solo with partner and group rules, delays in three units, link and
// delay-link groups, the left/right link, lock and the output-stage switches. Every change goes
// the same way: the current profile, then the queued "set" command, then the channels grouped with
// it. What the page must show is handed to a ChannelView; the window supplies one over its
// controls, the tests a recording one.
//
// Runs on the user-interface thread only. The throttles read the link's clock, so tests drive them
// with a ManualClock and call the timer handlers themselves.

#include "device/Clock.h"
#include "device/DspDevice.h"
#include "model/Profile.h"

#include <atomic>
#include <bitset>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace nevrix {

// What the channel logic asks of the page. Texts are UTF-8; language keys stay keys ("${off}").
class ChannelView {
public:
    virtual ~ChannelView() = default;
    virtual void showMainVolume(int /*sliderValue*/, const std::string& /*text*/) {}
    virtual void showMainMute(bool /*on*/) {}
    virtual void showChVolume(int /*ch*/, int /*sliderValue*/, const std::string& /*text*/) {}
    virtual void showChMute(int /*ch*/, bool /*on*/) {}
    virtual void showChPhase(int /*ch*/, bool /*on*/) {}
    virtual void showChSolo(int /*ch*/, bool /*on*/) {}
    virtual void showChDelay(int /*ch*/, int /*sliderValue*/, const std::string& /*text*/) {}
    virtual void showLinkGroup(int /*ch*/, int /*group*/) {}
    virtual void showDelayLinkGroup(int /*ch*/, int /*group*/) {}
    // The enable control of a channel (its strip is the one edited); several may be active.
    virtual void showChannelActive(int /*ch*/, bool /*on*/) {}
    virtual void showShownChannel(int /*ch*/) {}
    virtual void showLinkButton(bool /*selected*/, bool /*enabled*/) {}
    virtual void showGroupOptionsEnabled(bool /*enabled*/) {}
    virtual void showLock(bool /*locked*/) {}
    virtual void showSwitch(const char* /*button*/, bool /*on*/) {}
    virtual void showAcc(int /*value*/, const std::string& /*text*/) {}
    // A typed text was not a number: the edit shows the stored value again (already done) and
    // marks the refusal for a moment.
    // For SpeakerDelay the number is the speaker's role, not a channel.
    enum class Edit { MainVolume, ChVolume, ChDelay, Acc, SpeakerDelay };
    virtual void showRefused(Edit /*edit*/, int /*ch*/) {}
    // (Re)starts the 100 ms cache timer of the main volume (true) or of the channel volumes.
    virtual void startCacheTimer(bool /*mainVolume*/) {}
};

class ChannelLogic {
public:
    static constexpr int kThrottleMs = 200;
    static constexpr int kChVolumeMin = -600;
    static constexpr int kChVolumeMax = 0;
    static constexpr int kDelayStepUs = 21;
    enum DelayUnit { kMs = 0, kCm = 1, kInch = 2 };

    ChannelLogic(Profile& profile, device::DspDevice& link, device::Clock& clock, ChannelView& view);

    // ---- Main volume ----
    // The value Main_Volume_Ctrl carries for slider position x.
    static float MainVolumeDeviceValue(int x);
    // The signed byte that value becomes on the wire (and that DSP_VOLUME reports back).
    static int MainVolumeWireValue(int x);
    // The slider position a DSP_VOLUME reply r stands for: the inverse of MainVolumeWireValue over
    // the slider's range. The wire holds whole steps, so with the logarithmic map neighbouring
    // positions can share a byte; of those, `shown` is kept when it is one of them, else the one
    // nearest MainVolumeExactPosition(r). A byte no position sends reads as the position whose
    // byte is nearest.
    static int MainVolumeFromDevice(int r, int shown);
    // The inverse of the send map before its truncation, on the slider's scale.
    static double MainVolumeExactPosition(int r);
    // Whether a DSP_VOLUME reply is to be shown. Replies to this logic's own sends arrive in
    // order; such an answer that confirms what was sent, or that a newer value has overtaken,
    // changes nothing on the page.
    bool TakeMainVolumeReply(int r);
    // Sends that will never be answered: the link was closed or opened anew.
    void ForgetMainVolumeSends() { mMainSent.clear(); }
    // A user's value waits for the cache timer.
    bool MainVolumePending() const { return mMainCached; }
    static std::string MainVolumeText(float x);
    // Parses an edit text; offText is what "${off}" reads as in the current language.
    // Nothing for text that is not a number.
    static std::optional<int> ParseMainVolume(const std::string& text, const std::string& offText);
    void SetMainVolumeEdit(const std::string& text, const std::string& offText);
    void SetMainVolumeSlider(int value);
    void SetMainVolumeUp(bool up);
    void SetMainVolumeRelatedAfterDecidedValue(float x, bool send);
    void SetMainMute(bool on);
    void OnMainVolumeCacheTimer();

    // ---- Channel volume ----
    static std::string ChVolumeText(int v);
    // Slider units (gain × 10) of an edit text, clamped to the slider range; nothing when the
    // text is not a level.
    static std::optional<int> ParseChVolume(const std::string& text, const std::string& offText);
    void SetChVolumeEdit(int ch, const std::string& text, const std::string& offText, bool fromUser);
    void SetChVolumeSlider(int ch, int value, bool userAction, bool force, bool immediate);
    void SetChVolumeUp(int ch, bool up);
    void SetChVolumeRelatedAfterDecidedValue(int ch, int v, bool userAction, bool force, bool immediate);
    void OnChVolumeCacheTimer();

    // ---- Mute, phase, solo ----
    void SetChMute(int ch, bool on);
    void SetChPhase(int ch, bool on);
    void SetChSolo(int ch, bool on);

    // ---- Groups, link, lock ----
    int FindPartnerChannel(int ch) const;
    void SetChSynchronize(int ch, int group);
    void SetChDelayLink(int ch, int group);
    // Whether the record has delay-link groups of their own; without them delays follow the link
    // groups and the delay-link controls are not shown.
    static bool HasDelayLinkGroups();
    // Pairs of mirror roles on the same side; empty when nothing can be linked.
    std::vector<device::ChannelPair> LinkablePairs() const;
    // answer: 1 copy left to right, 2 right to left, 0 declined.
    void SetOutputLinkOn(int answer);
    // Links exactly these pairs (the selection window's result); none switches the link off.
    void SetOutputLinkPairs(const std::vector<device::ChannelPair>& pairs);
    void SetOutputLinkOff();
    // Every link group, delay-link group and left/right pair undone.
    void ResetAllLinks();
    // Shows the groups, the left/right link and the lock as the profile holds them (after a read).
    void ShowLinkState();
    void SetOutputLock(bool locked);

    // ---- Delay ----
    static std::string DelayText(float ms, int unit);
    // Milliseconds of an edit text in the unit, clamped; nothing when the text is not a distance
    // or time in that unit.
    static std::optional<float> ParseDelay(const std::string& text, int unit);
    void SetDelayUnit(int unit);
    int delayUnit() const { return mDelayUnit; }
    void SetChDelayEdit(int ch, const std::string& text);
    void SetChDelaySlider(int ch, int sliderUs);
    void SetChDelayUp(int ch, bool up);
    void SetChDelayRelatedAfterDecidedValue(int ch, float ms);

    // ---- Speakers of the car picture ----
    // A speaker's delay edit and arrows act on the first channel that drives it, through the
    // channel delay's own clamping, snapping and group rules. -1 when no channel has the role.
    int FirstChannelOfType(int type) const;
    void SetSpeakerDelayEdit(int type, const std::string& text);
    void SetSpeakerDelayUp(int type, bool up);

    // ---- Switches and ACC ----
    void ToggleSwitch(const std::string& button);
    // Shows every output-stage switch from the profile (texts, states, colours).
    void ShowSwitches();
    static std::string AccText(int v);
    void SetAccEdit(const std::string& text, const std::string& offText);
    void SetAccRelatedAfterDecidedValue(int v);
    void SetAccUp(bool up);

    // ---- Shown channel ----
    void SetCurChannelChange(int ch);
    // Shows a channel's strip from the profile: volume, mute, phase, solo and delay.
    void ShowChannel(int ch);
    int shownChannel() const { return mShown; }
    bool linkMute = false;
    int accMax = 10; // the ACC slider's maximum
    bool linkPhase = false;

    // Output reset on a copy of the profile (worker side): sends immediately, touches no control,
    // waits for the queue to drain (bounded) and rebuilds the monitor map. answer 1 = defaults,
    // 2 = emptied. Returns the profile as the device now has it.
    static Profile ResetOutputs(Profile copy, device::DspDevice& link, int answer,
                                const std::atomic<bool>* stop = nullptr);
    // The reset's steps of the speaker-role and bridging module.
    static void ResetSpeakerRoles(Profile& p, device::DspDevice& link, int answer);
    static void UnbridgeAllPairs(Profile& p, device::DspDevice& link);
    static void ReapplyBridges(Profile& p, device::DspDevice& link);
    // Waits in steps of kDrainStepMs, at most kDrainSteps, for the link's queue to drain; false when
    // it did not (or a stop was asked for).
    static constexpr int kDrainStepMs = 100;
    static constexpr int kDrainSteps = 600;
    static bool WaitForDrain(device::DspDevice& link, const std::atomic<bool>* stop);

private:
    int channels() const;
    int scene() const { return mProfile.editScene; }
    std::vector<int> monitorMirrors(int ch) const;
    template <typename T>
    using RangeRequest = bool (device::DspDevice::*)(int, int, int, int, std::span<const T>, bool);
    template <typename T, typename F>
    void sendField(int ch, F ChannelConfig::*field, RangeRequest<T> request, T (*wire)(F));
    void sendTrim(int ch);
    void sendMute(int ch);
    void sendPhase(int ch);
    void sendDelay(int ch);
    void sendAllTrims();
    void sendAllSolos();
    void sendAllMutes();
    void sendLinkPairs();
    void setChVolumeValue(int ch, int v, bool userAction, bool send);
    void setChDelayValue(int ch, float ms);
    void applyMute(int ch, bool on);
    void applyPhase(int ch, bool on);
    void refreshLinkButton();
    template <typename Apply>
    void spreadToGrouped(int ch, bool withGroup, Apply apply);
    void joinLinkGroup(int c, int group);
    int lastGroupMember(int c, const std::int32_t* groups) const;
    void copyEqBands(int from, int to);
    void sendEqBands(int ch);
    void sendBypass(int ch);
    bool bridged(int ch) const;

    Profile& mProfile;
    device::DspDevice& mLink;
    device::Clock& mClock;
    ChannelView& mView;
    int mShown = 0;
    int mDelayUnit = kMs;
    device::Clock::Ms mMainLastSend = -1000000;
    bool mMainCached = false;
    std::deque<int> mMainSent; // wire bytes of main-volume sends not answered yet, oldest first
    device::Clock::Ms mChLastSend = -1000000;
    std::bitset<kChannelSlots> mChCached;
};

} // namespace nevrix
