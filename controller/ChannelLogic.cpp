/*
 * Applies the output page's edits to the Profile, sends the matching commands over the link, and
 * tells the ChannelView what to show. The edits cover main and channel volume, delay, mute, phase,
 * solo, link groups, output link and lock, switches and ACC. Typed text is parsed, clamped and
 * rounded, then stored in the profile, which the view and the commands are always rebuilt from.
 * The model record's flags decide how a change spreads to a bridged twin, the left/right partner
 * and link-group members. Volume sliders are throttled on the clock: moves inside kThrottleMs are
 * stored and shown, and a cache timer sends the latest value later.
 */
#include "controller/ChannelLogic.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "controller/ChannelSlot.h"
#include "controller/EditNumbers.h"
#include "controller/SpeakerRoles.h"
#include "device/RequestShapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace nevrix {

namespace {

// Returned as the text for the lowest value, and accepted back by the parsers alongside the page's
// own off text.
const char* const kOff = "${off}";

// Formats are this file's own literals, picked by the model record.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string format(const char* fmt, double v) {
    // snprintf truncates any longer text to 47 characters.
    char buf[48];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string formatInt(const char* fmt, int v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}
#pragma GCC diagnostic pop

// The roles that mLINK_SUB_CH_VOL keeps at one level.
bool isSubRole(int r) {
    return r == 22 || r == 23;
}

} // namespace

// The mute and phase link options start from the model record's defaults.
ChannelLogic::ChannelLogic(Profile& profile, device::DspDevice& link, device::Clock& clock, ChannelView& view)
    : mProfile(profile), mLink(link), mClock(clock), mView(view) {
    const auto& cfg = currentModel();
    linkMute = cfg.mDEFAULT_LINK_MUTE;
    linkPhase = cfg.mDEFAULT_LINK_PHASE;
}

// Clamped so that loops over channels() index the profile's per-channel arrays only below
// kChannelSlots.
int ChannelLogic::channels() const {
    return std::clamp(currentModel().mOUT_CHANNEL_NUMBER, 0, kChannelSlots);
}

// Channels 2k and 2k+1 share bridgeOutputs[k]; for example, channels 4 and 5 both read entry 2.
bool ChannelLogic::bridged(int ch) const {
    return ch >= 0 && ch / 2 < 16 && mProfile.bridgeOutputs[ch / 2] != 0;
}

// ---- Main volume -------------------------------------------------------------------------------

float ChannelLogic::MainVolumeDeviceValue(int x) {
    // Without the map, the slider position plus an offset. With it, a log curve of 41.25 per
    // decade, pinned at the slider's ends. The result is inverted around MAX. With the map, x = 10
    // gives f = 41.25 + MIN, so the device value is MAX − 41.25 − MIN.
    const auto& cfg = currentModel();
    float f = 0.0f;
    if (!cfg.mVOLUME_MAP) {
        f = static_cast<float>(x + cfg.mMAIN_VOLUME_VALUE_DIFF_TO_UI);
    } else if (x <= cfg.mMAIN_VOLUME_SLIDER_MIN) {
        f = static_cast<float>(cfg.mMAIN_VOLUME_MIN);
    } else if (x >= cfg.mMAIN_VOLUME_SLIDER_MAX) {
        f = static_cast<float>(cfg.mMAIN_VOLUME_MAX);
    } else {
        f = std::log10(static_cast<float>(x)) * 41.25f + static_cast<float>(cfg.mMAIN_VOLUME_MIN);
    }
    return static_cast<float>(cfg.mMAIN_VOLUME_MAX) - f;
}

int ChannelLogic::MainVolumeWireValue(int x) {
    // The int8 value the device echoes back, compared against replies in TakeMainVolumeReply and
    // MainVolumeFromDevice.
    return static_cast<std::int8_t>(device::scaledTrunc(MainVolumeDeviceValue(x)));
}

double ChannelLogic::MainVolumeExactPosition(int r) {
    // The unrounded inverse of MainVolumeDeviceValue. For example, with the map and r = MAX − MIN
    // − 41.25, f − MIN is 41.25 and the position is 10^1 = 10.
    const auto& cfg = currentModel();
    const double f = static_cast<double>(cfg.mMAIN_VOLUME_MAX) - r;
    if (!cfg.mVOLUME_MAP) {
        return f - cfg.mMAIN_VOLUME_VALUE_DIFF_TO_UI;
    }
    if (f <= cfg.mMAIN_VOLUME_MIN) {
        return cfg.mMAIN_VOLUME_SLIDER_MIN;
    }
    if (f >= cfg.mMAIN_VOLUME_MAX) {
        return cfg.mMAIN_VOLUME_SLIDER_MAX;
    }
    return std::pow(10.0, (f - cfg.mMAIN_VOLUME_MIN) / 41.25);
}

int ChannelLogic::MainVolumeFromDevice(int r, int shown) {
    // Several positions can share one wire value, so the first pass finds the smallest miss over
    // the whole slider range.
    const auto& cfg = currentModel();
    const int lo = std::min(cfg.mMAIN_VOLUME_SLIDER_MIN, cfg.mMAIN_VOLUME_SLIDER_MAX);
    const int hi = std::max(cfg.mMAIN_VOLUME_SLIDER_MIN, cfg.mMAIN_VOLUME_SLIDER_MAX);
    const auto miss = [r](int x) { return std::labs(static_cast<long>(MainVolumeWireValue(x)) - r); };
    // The slider's range is small (tens of positions), so the inverse is a search over it.
    long least = miss(lo);
    for (int x = lo + 1; x <= hi; ++x) {
        least = std::min(least, miss(x));
    }
    // The position already shown is kept when it is among the best, so a reply that matches it
    // does not move the slider.
    if (shown >= lo && shown <= hi && miss(shown) == least) {
        return shown;
    }
    // Else the one nearest the position the unrounded map gives for r.
    const double exact = MainVolumeExactPosition(r);
    int best = lo - 1;
    for (int x = lo; x <= hi; ++x) {
        // Among equally good positions, the one nearest the exact position wins; on a tie the
        // lower position is kept, since the comparison is strict.
        if (miss(x) == least && (best < lo || std::fabs(x - exact) < std::fabs(best - exact))) {
            best = x;
        }
    }
    return best;
}

bool ChannelLogic::TakeMainVolumeReply(int r) {
    // Returns whether a main volume reply should change the page. Each reply consumes the oldest
    // value sent. For example, with [−5, −7] pending, the reply −5 returns false because −7 is
    // still pending. The reply −7 then returns false because it matches. Any other final value
    // returns true.
    if (mMainSent.empty()) {
        return true; // not an answer to an edit of ours: a read or a poll
    }
    const int sent = mMainSent.front();
    mMainSent.pop_front();
    if (!mMainSent.empty() || mMainCached) {
        return false; // a newer value is on its way and will be answered in turn
    }
    return r != sent;
}

std::string ChannelLogic::MainVolumeText(float x) {
    const auto& cfg = currentModel();
    // The value is rounded before both the off test and the text. With mVOLUME_SHOW_NO_OFF set,
    // the slider minimum shows the off key.
    const int rounded = static_cast<int>(std::lround(x));
    if (cfg.mVOLUME_SHOW_NO_OFF && rounded == cfg.mMAIN_VOLUME_SLIDER_MIN) {
        DebugLog("SetMainVolumeEditText OFF\n");
        return kOff;
    }
    std::string text = format(cfg.mVOLUME_SHOW_NO_DB ? "%g" : "%gdB", rounded);
    DebugLog("SetMainVolumeEditText %s\n", text.c_str());
    return text;
}

std::optional<int> ChannelLogic::ParseMainVolume(const std::string& text, const std::string& offText) {
    const auto& cfg = currentModel();
    // Off text maps to the slider minimum. Otherwise a number with an optional dB suffix is
    // rounded and clamped to the slider range.
    if (text == offText || text == kOff) {
        return cfg.mMAIN_VOLUME_SLIDER_MIN;
    }
    const auto typed = parseEditNumber(text, {"dB"});
    if (!typed) {
        return std::nullopt;
    }
    const double v = std::round(*typed);
    return static_cast<int>(std::clamp<double>(v, cfg.mMAIN_VOLUME_SLIDER_MIN, cfg.mMAIN_VOLUME_SLIDER_MAX));
}

void ChannelLogic::SetMainVolumeEdit(const std::string& text, const std::string& offText) {
    const auto v = ParseMainVolume(text, offText);
    // Refused text puts the stored volume back in the edit and marks the edit as refused; nothing
    // is sent.
    if (!v) {
        DebugLog("main volume text refused\n");
        mView.showMainVolume(mProfile.mainVolume, MainVolumeText(static_cast<float>(mProfile.mainVolume)));
        mView.showRefused(ChannelView::Edit::MainVolume, -1);
        return;
    }
    SetMainVolumeRelatedAfterDecidedValue(static_cast<float>(*v), true);
}

void ChannelLogic::SetMainVolumeSlider(int value) {
    const auto& cfg = currentModel();
    value = std::clamp(value, cfg.mMAIN_VOLUME_SLIDER_MIN, cfg.mMAIN_VOLUME_SLIDER_MAX);
    DebugLog("SetMainVolumeSlider %g\n", static_cast<double>(value));
    // The first move after kThrottleMs is sent at once. Moves inside the window are stored and
    // shown only, and the cache timer started here sends the latest one later.
    const auto now = mClock.now();
    if (now - mMainLastSend > kThrottleMs) {
        mMainLastSend = now;
        mMainCached = false;
        SetMainVolumeRelatedAfterDecidedValue(static_cast<float>(value), true);
    } else {
        mMainCached = true;
        mView.startCacheTimer(true);
        SetMainVolumeRelatedAfterDecidedValue(static_cast<float>(value), false);
    }
}

void ChannelLogic::SetMainVolumeUp(bool up) {
    const auto& cfg = currentModel();
    // One step at a time, clamped; at either end nothing is sent or shown.
    const int next = std::clamp(mProfile.mainVolume + (up ? 1 : -1), cfg.mMAIN_VOLUME_SLIDER_MIN,
                                cfg.mMAIN_VOLUME_SLIDER_MAX);
    if (next != mProfile.mainVolume) {
        SetMainVolumeSlider(next);
    }
}

void ChannelLogic::OnMainVolumeCacheTimer() {
    if (!mMainCached) {
        return;
    }
    // Sends the profile's current volume, the last cached move, and starts a new throttle window.
    mMainCached = false;
    DebugLog("on volume silder CACHE_MAIN_VOLUME_TIMER\n");
    mMainLastSend = mClock.now();
    SetMainVolumeRelatedAfterDecidedValue(static_cast<float>(mProfile.mainVolume), true);
}

void ChannelLogic::SetMainVolumeRelatedAfterDecidedValue(float x, bool send) {
    DebugLog("SetMainVolumeRelatedAfterDecidedValue %g\n", static_cast<double>(x));
    // Stored rounded. A value enters mMainSent only when Main_Volume_Ctrl returned true, so the
    // queue holds only values that went out.
    mProfile.mainVolume = static_cast<int>(std::lround(x));
    if (send && mLink.Main_Volume_Ctrl(MainVolumeDeviceValue(mProfile.mainVolume), false)) {
        // Bounded: a device that stops answering must not make the list grow for ever.
        if (mMainSent.size() >= 16) {
            mMainSent.pop_front();
        }
        mMainSent.push_back(MainVolumeWireValue(mProfile.mainVolume));
    }
    mView.showMainVolume(mProfile.mainVolume, MainVolumeText(x));
    // Moving the volume clears an active main mute unless the model record sets
    // mNO_MUTE_ON_MAIN_VOL.
    if (!currentModel().mNO_MUTE_ON_MAIN_VOL && mProfile.mainVolumeMute) {
        mView.showMainMute(false);
        DebugLog("set main mute to %d\n", 0);
        mProfile.mainVolumeMute = false;
        mLink.Mute_Ctrl(0, false);
    }
}

void ChannelLogic::SetMainMute(bool on) {
    mProfile.mainVolumeMute = on;
    DebugLog("set main mute to %d\n", on ? 1 : 0);
    mView.showMainMute(on);
    mLink.Mute_Ctrl(on ? 1 : 0, false);
}

// ---- Channel volume ----------------------------------------------------------------------------

std::string ChannelLogic::ChVolumeText(int v) {
    // v is in tenths of a dB; anything at or below kChVolumeMin shows as off. For v = −37 with no
    // edit offset, integer mode truncates −3.7 to "-3dB". Half-step mode gives trunc(−7.4)·0.5 =
    // "-3.5dB".
    const auto& cfg = currentModel();
    if (v <= kChVolumeMin) {
        return kOff;
    }
    const double d = v * 0.1 + cfg.mChVolumeEditDiff;
    if (!cfg.mSUPPORT_FLOAT_TRIM) {
        return formatInt("%ddB", static_cast<int>(std::trunc(d)));
    }
    return format("%.1fdB", cfg.mAlignTrimTo5 ? std::trunc(d * 2) * 0.5 : d);
}

std::optional<int> ChannelLogic::ParseChVolume(const std::string& text, const std::string& offText) {
    if (text == offText || text == kOff) {
        return kChVolumeMin;
    }
    const auto typed = parseEditNumber(text, {"dB"});
    if (!typed) {
        return std::nullopt;
    }
    // The shown text carries the edit offset in every trim mode, so it comes off in every mode:
    // committing an unchanged text leaves the gain where it is.
    const double tenths = (*typed - currentModel().mChVolumeEditDiff) * 10.0;
    // Clamped to the range in tenths, then rounded. For example, "-3.5dB" with no offset gives
    // −35.
    return static_cast<int>(std::lround(std::clamp<double>(tenths, kChVolumeMin, kChVolumeMax)));
}

void ChannelLogic::SetChVolumeEdit(int ch, const std::string& text, const std::string& offText,
                                   bool fromUser) {
    if (ch < 0 || ch >= channels()) {
        return;
    }
    const auto v = ParseChVolume(text, offText);
    // The stored gain, rounded to tenths, is shown again and the edit is marked refused.
    if (!v) {
        DebugLog("channel %d volume text refused\n", ch);
        const int stored = static_cast<int>(std::lround(mProfile.channels[ch].gain * 10.0f));
        mView.showChVolume(ch, stored, ChVolumeText(stored));
        mView.showRefused(ChannelView::Edit::ChVolume, ch);
        return;
    }
    // An edit on a channel other than the shown one marks that channel active before the value is
    // applied.
    if (ch != mShown) {
        mView.showChannelActive(ch, true);
    }
    SetChVolumeRelatedAfterDecidedValue(ch, *v, true, fromUser, false);
}

void ChannelLogic::SetChVolumeSlider(int ch, int value, bool userAction, bool force, bool immediate) {
    if (ch < 0 || ch >= channels()) {
        return;
    }
    // Only user moves mark the channel active; programmatic calls such as the output-link copy
    // leave the highlight alone.
    if (ch != mShown && userAction) {
        mView.showChannelActive(ch, true);
    }
    SetChVolumeRelatedAfterDecidedValue(ch, value, userAction, force, immediate);
}

void ChannelLogic::SetChVolumeUp(int ch, bool up) {
    DebugLog("SetChVolumeUp %d \n", up ? 1 : 0);
    if (ch < 0 || ch >= channels()) {
        return;
    }
    // The model's step, at least one tenth of a dB; at either limit nothing changes.
    const int step = std::max(1, currentModel().mChVolumeStep);
    const int cur = static_cast<int>(std::lround(mProfile.channels[ch].gain * 10.0f));
    const int next = std::clamp(cur + (up ? step : -step), kChVolumeMin, kChVolumeMax);
    if (next != cur) {
        SetChVolumeSlider(ch, next, true, false, false);
    }
}

void ChannelLogic::OnChVolumeCacheTimer() {
    if (mChCached.none()) {
        return;
    }
    // Every channel moved inside the window is flushed, not only the last one.
    const auto cached = mChCached;
    mChCached.reset();
    for (int ch = 0; ch < kChannelSlots; ++ch) {
        if (cached.test(static_cast<std::size_t>(ch))) {
            DebugLog("on volume silder CACHE_CH_VOLUME_TIMER index %d\n", ch);
            // force and immediate are both true, so the stored value is sent and spread now, even
            // though it has not changed and the throttle window may still be open.
            SetChVolumeSlider(ch, static_cast<int>(std::lround(mProfile.channels[ch].gain * 10.0f)), true,
                              true, true);
        }
    }
}

// Gain is stored in dB as tenths divided by 10, sent only when asked, and always shown. Only a
// sent user change clears the channel's mute.
void ChannelLogic::setChVolumeValue(int ch, int v, bool userAction, bool send) {
    if (ch < 0 || ch >= channels()) {
        return;
    }
    v = std::clamp(v, kChVolumeMin, kChVolumeMax);
    auto& c = mProfile.channels[ch];
    c.gain = static_cast<float>(v) / 10.0f;
    if (send) {
        sendTrim(ch);
    }
    mView.showChVolume(ch, v, ChVolumeText(v));
    if (userAction && send && c.mute) {
        applyMute(ch, false);
    }
}

void ChannelLogic::SetChVolumeRelatedAfterDecidedValue(int ch, int v, bool userAction, bool force,
                                                       bool immediate) {
    const auto& cfg = currentModel();
    if (ch < 0 || ch >= channels()) {
        return;
    }
    const auto now = mClock.now();
    bool sendNow = immediate || now - mChLastSend > kThrottleMs;
    if (sendNow) {
        mChLastSend = now;
        mChCached.reset(static_cast<std::size_t>(ch));
    } else {
        mChCached.set(static_cast<std::size_t>(ch));
        mView.startCacheTimer(false);
    }
    const bool together = sendNow;
    const float old = mProfile.channels[ch].gain;
    const int group = mProfile.linkGroup[ch];
    const bool sendTogether = cfg.mSEND_TOGETHER && group > 0;
    const bool sendSingle = sendTogether ? false : sendNow;
    setChVolumeValue(ch, v, userAction, sendSingle);
    const float gain = mProfile.channels[ch].gain;
    const float diff = gain - old;
    // force spreads even an unchanged value, as the cache timer and the output-link copy need.
    if (diff != 0.0f || force) {
        const int h = static_cast<int>(std::lround(gain * 10.0f));
        const int partner = FindPartnerChannel(ch);
        // In delta mode, each follower keeps its offset: ch moving from −3.0 to −2.0 dB takes a
        // follower at −5.0 to −4.0 (tenths −40). Otherwise every follower takes h, ch's own value
        // in tenths.
        const auto moved = [&](int i) {
            return cfg.mLINK_CH_VOL_WITH_DELTA
                       ? static_cast<int>(std::lround((mProfile.channels[i].gain + diff) * 10.0f))
                       : h;
        };
        if (cfg.mHAS_LINK_SEL_CH_BUTTON && group > 0) {
            for (int i = 0; i < channels(); ++i) {
                // The partner is skipped here and served by the left/right rule below.
                if (i == ch || i == partner || mProfile.linkGroup[i] != group) {
                    continue;
                }
                const int value = moved(i);
                setChVolumeValue(i, value, userAction, sendSingle);
                // Sets an even bridged member's odd twin too, and skips it in the loop.
                if (bridged(i) && i % 2 == 0 && i + 1 < channels()) {
                    setChVolumeValue(i + 1, value, userAction, sendSingle);
                    ++i;
                }
            }
        }
        if (cfg.mLINK_LR_CH_VOL && partner >= 0) {
            setChVolumeValue(partner, moved(partner), userAction, sendSingle);
        }
        if (cfg.mLINK_SUB_CH_VOL && isSubRole(mProfile.outputs[ch])) {
            for (int i = 0; i < channels(); ++i) {
                if (i != ch && isSubRole(mProfile.outputs[i]) &&
                    std::lround(mProfile.channels[i].gain * 10.0f) != h) {
                    setChVolumeValue(i, h, userAction, sendSingle);
                }
            }
        }
    }
    // Only on a sending round, after the spread, so the single request carries every changed trim.
    if (sendTogether && together) {
        sendAllTrims();
        if (userAction) {
            bool unmuted = false;
            for (int i = 0; i < channels(); ++i) {
                // Clears the mute of every channel in the group, ch included, and sends all mutes
                // in one request only if one changed.
                if (mProfile.linkGroup[i] == group && mProfile.channels[i].mute) {
                    mProfile.channels[i].mute = false;
                    mView.showChMute(i, false);
                    unmuted = true;
                }
            }
            if (unmuted) {
                sendAllMutes();
            }
        }
    }
}

// ---- Sending -----------------------------------------------------------------------------------

std::vector<int> ChannelLogic::monitorMirrors(int ch) const {
    // Returns the monitor outputs that copy ch for the current source. Only slots n and n+1, just
    // past the regular outputs, are accepted, and only below kOutputSlots. The list is empty when
    // the model has no DSP2 input channel or the source or channel is out of range.
    const auto& cfg = currentModel();
    std::vector<int> out;
    const int n = channels();
    const int src = mProfile.source;
    if (cfg.mFIRST_IN_CH_RUN_ON_DSP2 < 1 || src < 0 || src >= kSourceCount || ch < 0 || ch >= kChannelSlots) {
        return out;
    }
    for (int k = 0; k < std::min(cfg.mOUT_CHANNEL_MONITOR_NUMBER, kDsp2Inputs); ++k) {
        const int m = mProfile.monitorChIdx[src][k][ch];
        if ((m == n || m == n + 1) && m < kOutputSlots) {
            out.push_back(m);
        }
    }
    return out;
}

// Each per-channel command goes to the channel and to every monitor output mirroring it, which
// takes the channel's value as well.
template <typename T, typename F>
void ChannelLogic::sendField(int ch, F ChannelConfig::*field, RangeRequest<T> request, T (*wire)(F)) {
    // The value is converted once and sent as a one-value range ch..ch. Each mirror also stores
    // the channel's value in the profile, so a later read of the mirror matches what was sent.
    const F value = mProfile.channels[ch].*field;
    const T v = wire(value);
    (mLink.*request)(scene(), kChannelSettingSource, ch, ch, std::span<const T>(&v, 1), false);
    for (int m : monitorMirrors(ch)) {
        mProfile.channels[m].*field = value;
        (mLink.*request)(scene(), kChannelSettingSource, m, m, std::span<const T>(&v, 1), false);
    }
}

namespace {
std::uint8_t flag(bool on) {
    return on ? 1 : 0;
}
float same(float v) {
    return v;
}
// The device takes a trim as attenuation: a gain of −3.5 dB goes out as 3.5.
float attenuation(float gain) {
    return 0.0f - gain;
}
} // namespace

void ChannelLogic::sendTrim(int ch) {
    sendField<float, float>(ch, &ChannelConfig::gain, &device::DspDevice::Trim_Ctrl, attenuation);
}

void ChannelLogic::sendMute(int ch) {
    sendField<std::uint8_t, bool>(ch, &ChannelConfig::mute, &device::DspDevice::Mute_Ch_Ctrl, flag);
}

void ChannelLogic::sendPhase(int ch) {
    sendField<std::uint8_t, bool>(ch, &ChannelConfig::phase, &device::DspDevice::Phase_Ctrl, flag);
}

void ChannelLogic::sendDelay(int ch) {
    sendField<float, float>(ch, &ChannelConfig::delay, &device::DspDevice::Delay_Ctrl, same);
}

void ChannelLogic::sendBypass(int ch) {
    sendField<std::uint8_t, bool>(ch, &ChannelConfig::bypass, &device::DspDevice::PEQ_Bypass_Ctrl, flag);
}

void ChannelLogic::sendAllTrims() {
    // One range request for channels 0..n−1; with no channels nothing is sent.
    const int n = channels();
    if (n == 0)
        return;
    std::vector<float> trims(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        trims[static_cast<std::size_t>(i)] = 0.0f - mProfile.channels[i].gain;
    }
    mLink.Trim_Ctrl(scene(), kChannelSettingSource, 0, n - 1, trims, false);
}

void ChannelLogic::sendAllMutes() {
    const int n = channels();
    if (n == 0)
        return;
    std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        v[static_cast<std::size_t>(i)] = mProfile.channels[i].mute ? 1 : 0;
    }
    mLink.Mute_Ch_Ctrl(scene(), kChannelSettingSource, 0, n - 1, v, false);
}

void ChannelLogic::sendAllSolos() {
    const int n = channels();
    if (n == 0)
        return;
    std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        v[static_cast<std::size_t>(i)] = mProfile.channels[i].solo ? 1 : 0;
    }
    mLink.Solo_Ctrl(scene(), kChannelSettingSource, 0, n - 1, v, false);
}

// ---- Mute, phase, solo -------------------------------------------------------------------------

void ChannelLogic::applyMute(int ch, bool on) {
    // Stored, shown and sent for this one channel and its monitor mirrors.
    mProfile.channels[ch].mute = on;
    mView.showChMute(ch, on);
    DebugLog("channel %d mute seleted %d\n", ch, on ? 1 : 0);
    sendMute(ch);
}

// The bridged twin always follows; the other members of the link group follow when the option
// asks for it, except the partner, which the left/right rules serve.
template <typename Apply>
void ChannelLogic::spreadToGrouped(int ch, bool withGroup, Apply apply) {
    // The twin is ch ^ 1, so 4 pairs with 5. It follows even when withGroup is false.
    const int twin = bridged(ch) && (ch ^ 1) < channels() ? (ch ^ 1) : -1;
    if (twin >= 0) {
        apply(twin);
    }
    const int group = mProfile.linkGroup[ch];
    if (!withGroup || group <= 0) {
        return;
    }
    const int partner = FindPartnerChannel(ch);
    for (int i = 0; i < channels(); ++i) {
        if (i != ch && i != twin && i != partner && mProfile.linkGroup[i] == group) {
            apply(i);
        }
    }
}

void ChannelLogic::SetChMute(int ch, bool on) {
    if (ch < 0 || ch >= channels()) {
        return;
    }
    // The channel is set first, then its twin and, under the mute link option, its group.
    applyMute(ch, on);
    spreadToGrouped(ch, linkMute, [this, on](int i) { applyMute(i, on); });
}

void ChannelLogic::applyPhase(int ch, bool on) {
    mProfile.channels[ch].phase = on;
    mView.showChPhase(ch, on);
    DebugLog("channel %d phase seleted %d\n", ch, on ? 1 : 0);
    sendPhase(ch);
}

void ChannelLogic::SetChPhase(int ch, bool on) {
    if (ch < 0 || ch >= channels()) {
        return;
    }
    applyPhase(ch, on);
    // With mNO_BRIDGE_PHASE set, neither the twin nor the group follows.
    if (!currentModel().mNO_BRIDGE_PHASE) {
        spreadToGrouped(ch, linkPhase, [this, on](int i) { applyPhase(i, on); });
    }
}

void ChannelLogic::SetChSolo(int ch, bool on) {
    if (ch < 0 || ch >= channels()) {
        return;
    }
    // ch and its partner take the new state. Turning solo on clears every other channel, while
    // turning it off leaves them as they are. The full solo list is sent in one request, and ch
    // becomes the shown channel.
    mProfile.soloChannel = ch;
    DebugLog("channel %d solo seleted %d\n", ch, on ? 1 : 0);
    const int partner = FindPartnerChannel(ch);
    for (int i = 0; i < channels(); ++i) {
        if (i == ch || i == partner) {
            mProfile.channels[i].solo = on ? 1 : 0;
        } else if (on) {
            mProfile.channels[i].solo = 0;
        }
        mView.showChSolo(i, mProfile.channels[i].solo != 0);
    }
    sendAllSolos();
    SetCurChannelChange(ch);
}

// ---- Groups, link, lock ------------------------------------------------------------------------

int ChannelLogic::FindPartnerChannel(int ch) const {
    // An active output link's partner comes first, then the bridged twin, else −1.
    if (ch < 0 || ch >= kChannelSlots) {
        return -1;
    }
    if (mProfile.linkMode && mProfile.linkOutputs[ch] >= 0 && mProfile.linkOutputs[ch] < channels()) {
        return mProfile.linkOutputs[ch];
    }
    if (bridged(ch) && (ch ^ 1) < channels()) {
        return ch ^ 1;
    }
    return -1;
}

bool ChannelLogic::HasDelayLinkGroups() {
    // Delay-link groups exist only when the model has both the group buttons and the delay-link
    // button.
    const auto& cfg = currentModel();
    return cfg.mHAS_LINK_SEL_CH_BUTTON && cfg.mHAS_DELAY_LINK_BUTTON;
}

void ChannelLogic::refreshLinkButton() {
    // Delay-link groups a record does not have (left in a profile file) cannot be undone on the
    // page, so they must not hold the left/right link.
    const bool delayGroups = HasDelayLinkGroups();
    bool grouped = false;
    for (int i = 0; i < channels(); ++i) {
        grouped = grouped || mProfile.linkGroup[i] > 0 || (delayGroups && mProfile.delayLinkGroup[i] > 0);
    }
    // The link button shows the link mode and is enabled only while no channel is in a group.
    mView.showLinkButton(mProfile.linkMode, !grouped);
}

void ChannelLogic::SetChSynchronize(int ch, int group) {
    // Group 0 leaves the group. The bridged twin joins the same group, and ch becomes the shown
    // channel.
    if (ch < 0 || ch >= channels() || group < 0) {
        return;
    }
    joinLinkGroup(ch, group);
    if (bridged(ch) && (ch ^ 1) < channels()) {
        joinLinkGroup(ch ^ 1, group);
    }
    refreshLinkButton();
    SetCurChannelChange(ch);
}

// The last other member of c's group in channel order (the one whose values c takes), or -1.
int ChannelLogic::lastGroupMember(int c, const std::int32_t* groups) const {
    // Returns the highest-index other member. With groups [1, 0, 1, 1] and c = 0, it returns 3. It
    // returns −1 when c's group is 0.
    int last = -1;
    for (int i = 0; i < channels(); ++i) {
        if (i != c && groups[c] > 0 && groups[i] == groups[c]) {
            last = i;
        }
    }
    return last;
}

void ChannelLogic::joinLinkGroup(int c, int group) {
    const auto& cfg = currentModel();
    // The group is shown and stored first; group 0 only leaves and copies nothing.
    mView.showLinkGroup(c, group);
    DebugLog("channel %d synchronize seleted %d\n", c, group);
    mProfile.linkGroup[c] = group;
    mView.showChannelActive(c, group > 0);
    if (group == 0) {
        return;
    }
    const float oldDelay = mProfile.channels[c].delay;
    const int linkable = std::min(channels(), cfg.mOUT_LINK_NUMBER);
    // Channels at or beyond mOUT_LINK_NUMBER copy nothing. Each other member in turn is copied
    // onto c and sent, so the highest-index member's settings are the ones that remain.
    for (int i = 0; c < linkable && i < linkable; ++i) {
        if (i == c || mProfile.linkGroup[i] != group) {
            continue;
        }
        if (!cfg.mONLY_COPY_SELECTED_EQ_POINT_WHEN_LINK) {
            mProfile.copyOutConfig(i, c, !cfg.mHAS_DELAY_LINK_BUTTON);
        } else {
            // Only the EQ points are taken; they are stored as well as sent, so that the curve
            // shown is the one the device plays.
            copyEqBands(i, c);
        }
        sendEqBands(c);
        sendCrossover(mProfile, mLink, c, false);
    }
    // The shown channel's bypass is applied to every member of its group and sent.
    const int shownGroup = mProfile.linkGroup[mShown];
    if (cfg.mHAS_LINK_SEL_CH_BUTTON && !cfg.mONLY_COPY_SELECTED_EQ_POINT_WHEN_LINK && shownGroup > 0) {
        const bool bypass = mProfile.channels[mShown].bypass;
        for (int i = 0; i < channels(); ++i) {
            if (mProfile.linkGroup[i] == shownGroup) {
                mProfile.channels[i].bypass = bypass;
                sendBypass(i);
            }
        }
    }
    // Without deltas the joining channel takes the level (and delay) of the group it joins, read
    // from the profile: never from a formatted text, which would quantise it or add the edit offset.
    const int member = lastGroupMember(c, mProfile.linkGroup);
    if (member >= 0 && !cfg.mLINK_CH_VOL_WITH_DELTA) {
        mProfile.channels[c].gain = mProfile.channels[member].gain;
    }
    if (member >= 0 && !cfg.mLINK_CH_DELAY_WITH_DELTA && !cfg.mHAS_DELAY_LINK_BUTTON) {
        mProfile.channels[c].delay = mProfile.channels[member].delay;
    }
    // The level and delay shown come from the profile after any copy. All trims are then sent in
    // one request.
    const int v = static_cast<int>(std::lround(mProfile.channels[c].gain * 10.0f));
    mView.showChVolume(c, v, ChVolumeText(v));
    const float d = mProfile.channels[c].delay;
    mView.showChDelay(c, static_cast<int>(std::lround(d * 1000.0f)), DelayText(d, mDelayUnit));
    sendAllTrims();
    // A delay taken from the group reaches the device too, or the page would show one it does not play.
    if (d != oldDelay) {
        sendDelay(c);
    }
}

void ChannelLogic::copyEqBands(int from, int to) {
    // As many bands as the destination shows; nothing is copied when either channel has no bands.
    EqBand* dst = mProfile.bands(to);
    const EqBand* src = mProfile.bands(from);
    for (int b = 0; dst != nullptr && src != nullptr && b < mProfile.shownBandCount(to); ++b) {
        dst[b] = src[b];
    }
}

void ChannelLogic::sendEqBands(int ch) {
    // One EQ_Ctrl per band, up to the channel's shown band count.
    const EqBand* bands = mProfile.bands(ch);
    for (int b = 0; bands != nullptr && b < mProfile.shownBandCount(ch); ++b) {
        mLink.EQ_Ctrl(scene(), kChannelSettingSource, ch, b, bands[b].freq, bands[b].eqFactor,
                      bands[b].eqGain, bands[b].type, false);
    }
}

void ChannelLogic::SetChDelayLink(int ch, int group) {
    // Does nothing when the model lacks delay-link groups. The bridged twin joins too. Each
    // joining channel takes the delay of its group's last member, unless the delay link works by
    // deltas; setChDelayValue stores, shows and sends that delay.
    if (ch < 0 || ch >= channels() || group < 0 || !HasDelayLinkGroups()) {
        return;
    }
    const int targets[2] = {ch, bridged(ch) ? (ch ^ 1) : -1};
    for (int c : targets) {
        if (c < 0 || c >= channels()) {
            continue;
        }
        mView.showDelayLinkGroup(c, group);
        mProfile.delayLinkGroup[c] = group;
        DebugLog("channel %d dealy link seleted %d\n", c, group);
        // The delay taken from the group is stored and sent, not only shown.
        const int member = lastGroupMember(c, mProfile.delayLinkGroup);
        if (member >= 0 && !currentModel().mLINK_CH_DELAY_WITH_DELTA) {
            setChDelayValue(c, mProfile.channels[member].delay);
        }
    }
    refreshLinkButton();
    SetCurChannelChange(ch);
}

void ChannelLogic::ResetAllLinks() {
    // Clears both kinds of group on every channel, then turns the output link off, which also
    // sends the empty link list.
    DebugLog("on %s\n", "EqualizerManager::ResetAllLinks");
    for (int c = 0; c < channels(); ++c) {
        mProfile.linkGroup[c] = 0;
        mProfile.delayLinkGroup[c] = 0;
        mView.showLinkGroup(c, 0);
        mView.showDelayLinkGroup(c, 0);
    }
    SetOutputLinkOff();
}

void ChannelLogic::ShowLinkState() {
    for (int c = 0; c < channels(); ++c) {
        mView.showLinkGroup(c, mProfile.linkGroup[c]);
        mView.showDelayLinkGroup(c, mProfile.delayLinkGroup[c]);
    }
    mView.showGroupOptionsEnabled(!mProfile.linkMode);
    mView.showLock(mProfile.lockMode);
    refreshLinkButton();
}

// A channel is paired only from the side whose role is not above its mirror role, so each pair is
// found once. It takes the first unused channel with the mirror role in the same link stage. Roles
// whose mirror is 0 or less are never paired.
std::vector<device::ChannelPair> ChannelLogic::LinkablePairs() const {
    std::vector<device::ChannelPair> pairs;
    std::bitset<kChannelSlots> used;
    const int n = channels();
    for (int a = 0; a < n; ++a) {
        const int mirror = outputTypeMirror(mProfile.outputs[a]);
        if (mirror <= 0 || used.test(static_cast<std::size_t>(a)) || mProfile.outputs[a] > mirror) {
            continue;
        }
        for (int b = 0; b < n; ++b) {
            if (b != a && !used.test(static_cast<std::size_t>(b)) && mProfile.outputs[b] == mirror &&
                sameLinkStage(a, b)) {
                pairs.push_back({a, b});
                used.set(static_cast<std::size_t>(a));
                used.set(static_cast<std::size_t>(b));
                break;
            }
        }
    }
    return pairs;
}

void ChannelLogic::sendLinkPairs() {
    // b > a lists each linked pair once. With the link off, an empty list goes out with mode 0.
    std::vector<device::ChannelPair> pairs;
    if (mProfile.linkMode) {
        for (int a = 0; a < channels(); ++a) {
            const int b = mProfile.linkOutputs[a];
            if (b > a && b < channels()) {
                pairs.push_back({a, b});
            }
        }
    }
    mLink.CH_Link_Ctrl(scene(), mProfile.linkMode ? 1 : 0, static_cast<int>(pairs.size()), pairs, false);
}

void ChannelLogic::SetOutputLinkOff() {
    // Clears every link slot, re-enables the group options, sends the empty link list and shows ch
    // mShown again.
    mProfile.linkMode = false;
    std::fill(std::begin(mProfile.linkOutputs), std::end(mProfile.linkOutputs), -1);
    mView.showGroupOptionsEnabled(true);
    sendLinkPairs();
    refreshLinkButton();
    SetCurChannelChange(mShown);
}

void ChannelLogic::SetOutputLinkPairs(const std::vector<device::ChannelPair>& pairs) {
    // An empty list turns the link off. Otherwise each pair's from channel is copied onto its to
    // channel before the pairs are sent. Solo is re-applied so the new partner follows it.
    if (pairs.empty()) {
        SetOutputLinkOff();
        return;
    }
    std::fill(std::begin(mProfile.linkOutputs), std::end(mProfile.linkOutputs), -1);
    for (const auto& p : pairs) {
        mProfile.copyOutConfig(p.from, p.to, true);
        mProfile.linkOutputs[p.from] = p.to;
        mProfile.linkOutputs[p.to] = p.from;
        mView.showChVolume(p.to, static_cast<int>(std::lround(mProfile.channels[p.to].gain * 10.0f)),
                           ChVolumeText(static_cast<int>(std::lround(mProfile.channels[p.to].gain * 10.0f))));
    }
    mProfile.linkMode = true;
    sendLinkPairs();
    refreshLinkButton();
    if (mProfile.soloChannel >= 0 && mProfile.soloChannel < channels()) {
        SetChSolo(mProfile.soloChannel, mProfile.channels[mProfile.soloChannel].solo != 0);
    }
}

void ChannelLogic::SetOutputLinkOn(int answer) {
    // 0 cancels and only refreshes the button; with no linkable pairs the link is turned off.
    if (answer == 0) {
        refreshLinkButton();
        return;
    }
    const auto pairs = LinkablePairs();
    if (pairs.empty()) {
        SetOutputLinkOff();
        return;
    }
    if (currentModel().mHAS_LINK_SEL_CH_BUTTON) {
        mView.showGroupOptionsEnabled(false);
    }
    mProfile.linkMode = true;
    std::fill(std::begin(mProfile.linkOutputs), std::end(mProfile.linkOutputs), -1);
    for (const auto& p : pairs) {
        mProfile.linkOutputs[p.from] = p.to;
        mProfile.linkOutputs[p.to] = p.from;
        // from has the lower role number: answer 1 copies it onto the other, 2 the other way.
        const int src = answer == 1 ? p.from : p.to;
        const int dst = answer == 1 ? p.to : p.from;
        mProfile.copyOutConfig(src, dst, true);
        const int v = static_cast<int>(std::lround(mProfile.channels[src].gain * 10.0f));
        // force spreads the copied level through the left/right rule to dst. As a non-user call it
        // does not highlight or unmute.
        SetChVolumeSlider(src, v, false, true, false);
        // The copied delay is sent and shown explicitly, since the volume path does not touch it.
        sendDelay(dst);
        mView.showChDelay(dst, static_cast<int>(std::lround(mProfile.channels[dst].delay * 1000.0f)),
                          DelayText(mProfile.channels[dst].delay, mDelayUnit));
    }
    sendLinkPairs();
    refreshLinkButton();
    if (mProfile.soloChannel >= 0 && mProfile.soloChannel < channels()) {
        SetChSolo(mProfile.soloChannel, mProfile.channels[mProfile.soloChannel].solo != 0);
    }
}

// Unlocking ends an active output link; the lock state is sent in every case.
void ChannelLogic::SetOutputLock(bool locked) {
    DebugLog("on %s\n", "EqualizerManager::SetOutpuLock");
    mProfile.lockMode = locked;
    mView.showLock(locked);
    if (!locked && mProfile.linkMode) {
        SetOutputLinkOff();
        mView.showChannelActive(mShown, true);
    }
    mLink.CH_Lock_Ctrl(scene(), locked ? 1 : 0, false);
}

// ---- Delay -------------------------------------------------------------------------------------

namespace {

float unitMax(int unit) {
    // The model's largest delay in the given unit; any unit other than cm or inch means
    // milliseconds.
    const auto& cfg = currentModel();
    return unit == ChannelLogic::kCm     ? cfg.mMAX_DELAY_CM
           : unit == ChannelLogic::kInch ? cfg.mMAX_DELAY_INCH
                                         : cfg.mMAX_DELAY_MS;
}

} // namespace

// Shows milliseconds with three decimals when the unit is ms or the model has no ms range.
// Otherwise the distance is ms · unitMax / mMAX_DELAY_MS. For example, with a 10 ms and 340 cm
// range, 2.5 ms shows as 85 cm. The vertical slider drops the unit name.
std::string ChannelLogic::DelayText(float ms, int unit) {
    const auto& cfg = currentModel();
    if (unit == kMs || cfg.mMAX_DELAY_MS <= 0.0f) {
        return format(cfg.mENABLE_VERTICAL_SLIDER ? "%.3f" : "%.3f ms", ms);
    }
    const double dist = static_cast<double>(ms) * unitMax(unit) / cfg.mMAX_DELAY_MS;
    if (cfg.mFLOAT_DELAY) {
        return format(cfg.mENABLE_VERTICAL_SLIDER ? "%.2f" : unit == kCm ? "%.2f cm" : "%.2f in", dist);
    }
    return formatInt(cfg.mENABLE_VERTICAL_SLIDER ? "%d"
                     : unit == kCm               ? "%d cm"
                                                 : "%d in",
                     static_cast<int>(std::lround(dist)));
}

// Negative input becomes 0. Milliseconds are capped at the model's maximum. A distance is rounded
// to whole units when the text shows whole units, capped at the unit's maximum, and converted back
// to milliseconds. With a 10 ms and 340 cm range, "85 cm" gives 2.5 ms.
std::optional<float> ChannelLogic::ParseDelay(const std::string& text, int unit) {
    const auto& cfg = currentModel();
    const bool inMs = unit == kMs || cfg.mMAX_DELAY_MS <= 0.0f;
    // Only the unit the edit shows: "5 cm" typed while the page counts milliseconds is ambiguous.
    const auto typed = parseEditNumber(text, {inMs ? "ms" : unit == kCm ? "cm" : "in"});
    if (!typed) {
        return std::nullopt;
    }
    double v = std::max(0.0, *typed);
    if (inMs) {
        return static_cast<float>(std::min<double>(v, cfg.mMAX_DELAY_MS));
    }
    const double max = unitMax(unit);
    if (cfg.mENABLE_VERTICAL_SLIDER || !cfg.mFLOAT_DELAY) {
        v = std::min(std::round(v), max);
    }
    return std::clamp(static_cast<float>(v * cfg.mMAX_DELAY_MS / max), 0.0f, cfg.mMAX_DELAY_MS);
}

void ChannelLogic::SetDelayUnit(int unit) {
    // Only the display changes: the unit is clamped to 0..2, every channel's delay is shown again,
    // and nothing is sent.
    mDelayUnit = std::clamp(unit, 0, 2);
    for (int i = 0; i < channels(); ++i) {
        const float d = mProfile.channels[i].delay;
        mView.showChDelay(i, static_cast<int>(std::lround(d * 1000.0f)), DelayText(d, mDelayUnit));
    }
}

void ChannelLogic::setChDelayValue(int ch, float ms) {
    const auto& cfg = currentModel();
    // The inverted test also turns NaN into 0.
    if (!(ms >= 0.0f)) {
        ms = 0.0f;
    }
    ms = std::min(ms, cfg.mMAX_DELAY_MS);
    // When the shown unit is a whole-unit distance, the stored delay is snapped to it, so the text
    // and the stored value agree. With 10 ms and 340 cm, 1.02 ms is 34.68 cm, rounds to 35 cm and
    // is stored as about 1.0294 ms.
    if (mDelayUnit != kMs && !(cfg.mFLOAT_DELAY && !cfg.mENABLE_VERTICAL_SLIDER) &&
        cfg.mMAX_DELAY_MS > 0.0f) {
        const float max = unitMax(mDelayUnit);
        ms = std::round(ms * max / cfg.mMAX_DELAY_MS) * cfg.mMAX_DELAY_MS / max;
        ms = std::min(ms, cfg.mMAX_DELAY_MS);
    }
    mProfile.channels[ch].delay = ms;
    mView.showChDelay(ch, static_cast<int>(std::lround(ms * 1000.0f)), DelayText(ms, mDelayUnit));
    sendDelay(ch);
}

void ChannelLogic::SetChDelayEdit(int ch, const std::string& text) {
    if (ch < 0 || ch >= channels()) {
        return;
    }
    const auto ms = ParseDelay(text, mDelayUnit);
    if (!ms) {
        DebugLog("channel %d delay text refused\n", ch);
        const float stored = mProfile.channels[ch].delay;
        mView.showChDelay(ch, static_cast<int>(std::lround(stored * 1000.0f)), DelayText(stored, mDelayUnit));
        mView.showRefused(ChannelView::Edit::ChDelay, ch);
        return;
    }
    DebugLog("%s %d ms_value = %d\n", "EqualizerManager::SetChDelayEdit", ch, static_cast<int>(*ms));
    SetChDelayRelatedAfterDecidedValue(ch, *ms);
}

void ChannelLogic::SetChDelaySlider(int ch, int sliderUs) {
    // The slider counts microseconds.
    SetChDelayRelatedAfterDecidedValue(ch, static_cast<float>(sliderUs) * 0.001f);
}

void ChannelLogic::SetChDelayUp(int ch, bool up) {
    DebugLog("SetChDelayUp %d \n", up ? 1 : 0);
    if (ch < 0 || ch >= channels()) {
        return;
    }
    const int cur = static_cast<int>(std::lround(mProfile.channels[ch].delay * 1000.0f));
    const int max = static_cast<int>(std::lround(currentModel().mMAX_DELAY_MS * 1000.0f));
    // Steps of kDelayStepUs microseconds, clamped to 0 and the model's maximum; at a limit nothing
    // is sent.
    const int next = std::clamp(cur + (up ? kDelayStepUs : -kDelayStepUs), 0, max);
    if (next != cur) {
        SetChDelaySlider(ch, next);
    }
}

void ChannelLogic::SetChDelayRelatedAfterDecidedValue(int ch, float ms) {
    const auto& cfg = currentModel();
    if (ch < 0 || ch >= channels()) {
        return;
    }
    const float old = mProfile.channels[ch].delay;
    setChDelayValue(ch, ms);
    const float now = mProfile.channels[ch].delay;
    const float diff = now - old;
    // When clamping or snapping left the delay unchanged, nothing spreads.
    if (diff == 0.0f) {
        return;
    }
    const int partner = FindPartnerChannel(ch);
    // A propagated delay goes through the same clamping and snapping as a typed one.
    const auto target = [&](int i) {
        return cfg.mLINK_CH_DELAY_WITH_DELTA ? mProfile.channels[i].delay + diff : now;
    };
    if (cfg.mLINK_SEL_CH_DELAY) {
        // Groups come from the delay-link groups when the model has that button, otherwise from
        // the volume link groups. The partner is left to the left/right rule.
        const auto& groups = cfg.mHAS_DELAY_LINK_BUTTON ? mProfile.delayLinkGroup : mProfile.linkGroup;
        const int group = groups[ch];
        for (int i = 0; group > 0 && i < channels(); ++i) {
            if (i != ch && i != partner && groups[i] == group) {
                setChDelayValue(i, target(i));
            }
        }
    }
    if (cfg.mLINK_LR_CH_DELAY && partner >= 0) {
        setChDelayValue(partner, target(partner));
    }
}

// ---- Speakers of the car picture -------------------------------------------------------------

int ChannelLogic::FirstChannelOfType(int type) const {
    // Roles below 1 match no channel; otherwise the lowest channel with that role.
    if (type < 1) {
        return -1;
    }
    for (int i = 0; i < channels(); ++i) {
        if (mProfile.outputs[i] == type) {
            return i;
        }
    }
    return -1;
}

void ChannelLogic::SetSpeakerDelayEdit(int type, const std::string& text) {
    // A speaker's delay acts on the first channel holding its role. A refused edit is marked with
    // the role rather than the channel.
    const int q = FirstChannelOfType(type);
    if (q < 0) {
        return;
    }
    const auto ms = ParseDelay(text, mDelayUnit);
    if (!ms) {
        DebugLog("speaker %d delay text refused\n", type);
        const float stored = mProfile.channels[q].delay;
        mView.showChDelay(q, static_cast<int>(std::lround(stored * 1000.0f)), DelayText(stored, mDelayUnit));
        mView.showRefused(ChannelView::Edit::SpeakerDelay, type);
        return;
    }
    DebugLog("speaker %d channel %d delay edit value %.3f\n", type, q, static_cast<double>(*ms));
    SetChDelayRelatedAfterDecidedValue(q, *ms);
}

void ChannelLogic::SetSpeakerDelayUp(int type, bool up) {
    const int q = FirstChannelOfType(type);
    if (q >= 0) {
        SetChDelayUp(q, up);
    }
}

// ---- Switches and ACC --------------------------------------------------------------------------

void ChannelLogic::ToggleSwitch(const std::string& button) {
    // Unknown button names do nothing. The switch is flipped, shown and sent. Both remote outputs,
    // and both 13/21 ohm settings, go out together in one command. btn_noise_gate and option_noise
    // share one profile flag.
    auto& p = mProfile;
    if (button == "btn_amp_onoff") {
        p.ampOn = !p.ampOn;
        mView.showSwitch("btn_amp_onoff", p.ampOn);
        // The amplifier command takes a mute, so on sends 0.
        mLink.Amp_Mute_Ctrl(p.ampOn ? 0 : 1, false);
    } else if (button == "btn_rem_out1_onoff" || button == "btn_rem_out2_onoff") {
        bool& on = button == "btn_rem_out1_onoff" ? p.remOut1On : p.remOut2On;
        on = !on;
        mView.showSwitch(button.c_str(), on);
        mLink.Rem_Out_Ctrl(p.remOut1On ? 1 : 0, p.remOut2On ? 1 : 0, false);
    } else if (button == "btn_2ohm_spk") {
        p.spkOhm = !p.spkOhm;
        mView.showSwitch("btn_2ohm_spk", p.spkOhm);
        mLink.Spk_Ohm_Ctrl(p.spkOhm ? 1 : 0, false);
    } else if (button == "btn_2ohm_spk_13" || button == "btn_2ohm_spk_21") {
        bool& on = button == "btn_2ohm_spk_13" ? p.spkOhm13 : p.spkOhm21;
        on = !on;
        mView.showSwitch(button.c_str(), on);
        mLink.Spk_Ohm13_21_Ctrl(p.spkOhm13 ? 1 : 0, p.spkOhm21 ? 1 : 0, false);
    } else if (button == "btn_noise_gate") {
        p.noiseGateOn = !p.noiseGateOn;
        mView.showSwitch("btn_noise_gate", p.noiseGateOn);
        mLink.Noise_Gate_Ctrl(p.noiseGateOn ? 1 : 0, false);
    } else if (button == "option_noise" && currentModel().mENABLE_NOISE_SWITCH) {
        p.noiseGateOn = !p.noiseGateOn;
        mView.showSwitch("option_noise", p.noiseGateOn);
        // The noise option is sent as an input threshold, −60 when on and −100 when off.
        mLink.Input_Ch_Threshold_Ctrl(p.noiseGateOn ? -60 : -100, false);
    }
}

void ChannelLogic::ShowSwitches() {
    const auto& p = mProfile;
    mView.showSwitch("btn_amp_onoff", p.ampOn);
    mView.showSwitch("btn_rem_out1_onoff", p.remOut1On);
    mView.showSwitch("btn_rem_out2_onoff", p.remOut2On);
    mView.showSwitch("btn_2ohm_spk", p.spkOhm);
    mView.showSwitch("btn_2ohm_spk_13", p.spkOhm13);
    mView.showSwitch("btn_2ohm_spk_21", p.spkOhm21);
    mView.showSwitch("btn_noise_gate", p.noiseGateOn);
    // option_noise is shown only on models that enable it.
    if (currentModel().mENABLE_NOISE_SWITCH) {
        mView.showSwitch("option_noise", p.noiseGateOn);
    }
}

std::string ChannelLogic::AccText(int v) {
    const auto& cfg = currentModel();
    // 0 or less shows the off key unless the model record sets mNO_OFF_FOR_ACC.
    if (v <= 0 && !cfg.mNO_OFF_FOR_ACC) {
        return kOff;
    }
    return formatInt("%d", v);
}

void ChannelLogic::SetAccEdit(const std::string& text, const std::string& offText) {
    // Off text counts as 0; the value is rounded and clamped to 0..accMax. Refused text restores
    // the stored value.
    const auto typed = (text == offText || text == kOff) ? std::optional<double>(0.0) : parseEditNumber(text);
    if (!typed) {
        DebugLog("ACC text refused\n");
        mView.showAcc(mProfile.acc, AccText(mProfile.acc));
        mView.showRefused(ChannelView::Edit::Acc, -1);
        return;
    }
    SetAccRelatedAfterDecidedValue(std::clamp(static_cast<int>(std::lround(*typed)), 0, accMax));
}

void ChannelLogic::SetAccUp(bool up) {
    DebugLog("SetAccUp %d \n", up ? 1 : 0);
    // One step at a time within 0..accMax; at a limit nothing is sent.
    const int next = std::clamp(mProfile.acc + (up ? 1 : -1), 0, accMax);
    if (next != mProfile.acc) {
        SetAccRelatedAfterDecidedValue(next);
    }
}

void ChannelLogic::SetAccRelatedAfterDecidedValue(int v) {
    DebugLog("SetAccRelatedAfterDecidedValue %d\n", v);
    mProfile.acc = v;
    mLink.Set_Acc(v, false);
    mView.showAcc(v, AccText(v));
}

// ---- Shown channel -----------------------------------------------------------------------------

void ChannelLogic::SetCurChannelChange(int ch) {
    if (ch < 0 || ch >= channels()) {
        return;
    }
    DebugLog("on SetCurChannelChange channel index %d\n", ch);
    // The shown channel is stored both here and in the profile. Only ch and its partner are
    // highlighted, and ch's volume, mute and phase are shown.
    mShown = ch;
    mProfile.currOutChannel = ch;
    const int partner = FindPartnerChannel(ch);
    for (int i = 0; i < channels(); ++i) {
        mView.showChannelActive(i, i == ch || i == partner);
    }
    mView.showShownChannel(ch);
    const auto& c = mProfile.channels[ch];
    const int v = static_cast<int>(std::lround(c.gain * 10.0f));
    mView.showChVolume(ch, v, ChVolumeText(v));
    mView.showChMute(ch, c.mute);
    mView.showChPhase(ch, c.phase);
}

void ChannelLogic::ShowChannel(int ch) {
    // Refreshes one channel's controls from the profile without changing the shown channel or
    // sending anything.
    if (ch < 0 || ch >= channels()) {
        return;
    }
    const auto& c = mProfile.channels[ch];
    const int v = static_cast<int>(std::lround(c.gain * 10.0f));
    mView.showChVolume(ch, v, ChVolumeText(v));
    mView.showChMute(ch, c.mute);
    mView.showChPhase(ch, c.phase);
    mView.showChSolo(ch, c.solo != 0);
    mView.showChDelay(ch, static_cast<int>(std::lround(c.delay * 1000.0f)), DelayText(c.delay, mDelayUnit));
}

} // namespace nevrix
