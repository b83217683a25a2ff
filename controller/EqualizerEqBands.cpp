// Band editing of the shown channel: the band rows, the enable options, the band type, bypass,
// reset and the EQ mode. The device keeps a disabled band's frequency and Q but plays it at 0 dB;
// the profile keeps its gain, so enabling it again brings the gain back.

#include "controller/ChannelSlot.h"
#include "controller/EditNumbers.h"
#include "controller/EqRules.h"
#include "controller/EqualizerEqView.h"
#include "controller/EqualizerManager.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "curve/UIEqualizer.h"
#include "kit/RefusedMark.h"

#include <QStyle>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace nevrix {

using namespace eqview;

namespace {

// Builds a control's object name from its prefix and band index, e.g. ("eq_freq_", 3) gives
// "eq_freq_3".
QString bandName(const char* prefix, int band) {
    return QString::fromLatin1(prefix) + QString::number(band);
}

} // namespace

// A band index outside the slots is ignored. The clamped copy is sent with its frequency and Q,
// but a disabled band goes out at 0 dB. The channel's own profile entry is not written here, so
// callers store it first. Each monitor mirror receives the band in its profile and the same
// command.
void EqualizerManager::SendEqBand(int ch, int band, const EqBand& values) {
    if (band < 0 || band >= kEqBandSlots) {
        return;
    }
    const EqBand b = clampedBand(values);
    const float gain = b.enable ? b.eqGain : 0.0f;
    const int scene = profile().editScene;
    mLink->EQ_Ctrl(scene, kChannelSettingSource, ch, band, b.freq, b.eqFactor, gain, b.type, false);
    for (int m : eqMonitorMirrors(profile(), ch)) {
        if (EqBand* mb = profile().bands(m)) {
            mb[band] = values;
        }
        mLink->EQ_Ctrl(scene, kChannelSettingSource, m, band, b.freq, b.eqFactor, gain, b.type, false);
    }
}

// A channel outside the output slots is ignored. Only the channel and its monitor mirrors change;
// callers spread the state to linked channels and the partner themselves.
void EqualizerManager::setEqBypass(int ch, bool on) {
    if (ch < 0 || ch >= kOutputSlots) {
        return;
    }
    profile().channels[ch].bypass = on;
    const std::uint8_t value[] = {static_cast<std::uint8_t>(on ? 1 : 0)};
    mLink->PEQ_Bypass_Ctrl(profile().editScene, kChannelSettingSource, ch, ch, value, false);
    for (int m : eqMonitorMirrors(profile(), ch)) {
        profile().channels[m].bypass = on;
        mLink->PEQ_Bypass_Ctrl(profile().editScene, kChannelSettingSource, m, m, value, false);
    }
}

// The channel is clamped into range, so any index shows some channel, e.g. -1 shows channel 0.
void EqualizerManager::showBypassButton(int ch) {
    if (QWidget* button = control(QStringLiteral("btn_bypass"))) {
        const bool bypassed = profile().channels[std::clamp(ch, 0, kOutputSlots - 1)].bypass;
        kit::setKeyText(button, bypassed ? QStringLiteral("${restore_eq}") : QStringLiteral("${bypass_eq}"));
        setChecked(button, bypassed);
    }
}

void EqualizerManager::showEqRow(int ch, int band) {
    const EqBand* bands = profile().bands(ch);
    if (bands == nullptr || band < 0 || band >= kEqBandSlots) {
        return;
    }
    const EqBand& b = bands[band];
    const bool bypassed = profile().channels[ch].bypass;
    // A bypassed channel and a disabled band play at 0 dB, and that is what the row shows.
    const float shownGain = bypassed || !b.enable ? 0.0f : b.eqGain;
    setText(control(bandName("eq_freq_", band)), QString::number(b.freq));
    setText(control(bandName("eq_q_", band)),
            QString::number(static_cast<double>(b.eqFactor), 'f', currentModel().mEQ_FACTOR_PRECISION));
    setText(control(bandName("eq_gain_", band)), gainText(shownGain));
    // The slider counts tenths of a dB: a shown gain of 2.5 becomes 25, and lround rounds halves
    // away from zero.
    setSlider(control(bandName("eq_slider_", band)), static_cast<int>(std::lround(shownGain * 10.0f)));
    setChecked(control(bandName("pt_enable_", band)), b.enable);
    showBandType(ch, band);
}

void EqualizerManager::showBandType(int ch, int band) {
    const EqBand* bands = profile().bands(ch);
    if (bands == nullptr || band < 0 || band >= kEqBandSlots) {
        return;
    }
    const int type = bands[band].type;
    // Gain controls belong to peaking bands; an all-pass band has none. The first four bands of
    // the first channel are fixed on the models that say so.
    const bool locked = currentModel().mEQ_4BANDS_NOT_AJUST && ch == 0 && band <= 3;
    // Records the kind of band as type*2 plus 1 when locked. For example, a locked all-pass band
    // (type 1) is 3, and an unlocked peaking band is 0.
    mShownBandKinds[band] = type * 2 + (locked ? 1 : 0);
    for (const char* name : {"eq_slider_", "eq_gain_", "pt_enable_"}) {
        if (QWidget* w = control(bandName(name, band))) {
            // Gain, slider and enable controls work only on unlocked peaking bands (type 0).
            w->setEnabled(type == 0 && !locked);
        }
    }
    for (const char* name : {"eq_freq_", "eq_q_"}) {
        if (QWidget* w = control(bandName(name, band))) {
            w->setEnabled(!locked);
        }
    }
    QWidget* row = control(bandName("eq_container_", band));
    // The polish below is skipped when the row already carries this type.
    if (row == nullptr || row->property("nxbandtype") == QVariant(type)) {
        return;
    }
    // The theme colours a row by this property; a style sheet reads properties only when polished.
    row->setProperty("nxbandtype", type);
    row->style()->unpolish(row);
    row->style()->polish(row);
    row->update();
}

// The combo's index is the band type itself (0 peaking, 1 all-pass, as SetEqType accepts). Nothing
// changes when no band is selected on the curve, since the index is then -1.
void EqualizerManager::showSelectedBandType() {
    auto* curve = qobject_cast<UIEqualizer*>(control(QStringLiteral("equalizer")));
    const int c = profile().currOutChannel;
    const EqBand* bands = profile().bands(c);
    const int band = curve != nullptr ? curve->currentControlIndex() : -1;
    if (bands != nullptr && band >= 0 && band < profile().shownBandCount(c)) {
        setComboIndex(control(QStringLiteral("comb_eq_type")), bands[band].type);
    }
}

void EqualizerManager::showEqRows(int ch) {
    for (int b = 0; b < profile().shownBandCount(ch); ++b) {
        showEqRow(ch, b);
    }
    showBypassButton(ch);
}

// Reads the whole row, takes it only if all three texts parse, checks and rewrites each value,
// then hands it on with unchanged edits skipped. Frequency increment and Q increment feed through
// here too, by writing the edit first.
void EqualizerManager::SetChEqEdit(int band) {
    DebugLog("SetChEqEdit band=%d\n", band);
    const int c = profile().currOutChannel;
    const EqBand* bands = profile().bands(c);
    if (bands == nullptr || band < 0 || band >= profile().shownBandCount(c)) {
        return;
    }
    const auto& cfg = currentModel();
    QWidget* freqEdit = control(bandName("eq_freq_", band));
    QWidget* qEdit = control(bandName("eq_q_", band));
    QWidget* gainEdit = control(bandName("eq_gain_", band));
    // A row without one of its edits keeps that value as stored.
    const auto typedFreq = freqEdit != nullptr ? parseFreqText(text(freqEdit)) : bands[band].freq;
    const auto typedQ = qEdit != nullptr ? parseEditNumber(text(qEdit)) : bands[band].eqFactor;
    const auto typedGain = gainEdit != nullptr ? parseEditNumber(text(gainEdit), {"dB"}) : bands[band].eqGain;
    if (!typedFreq || !typedQ || !typedGain) {
        // Nothing of the row is taken: it shows the band as stored, and each edit whose text was
        // not a number says so.
        DebugLog("SetChEqEdit band=%d text refused\n", band);
        showEqRow(c, band);
        for (auto [taken, edit] :
             {std::pair{typedFreq.has_value(), freqEdit}, std::pair{typedQ.has_value(), qEdit},
              std::pair{typedGain.has_value(), gainEdit}}) {
            if (!taken) {
                kit::markRefused(edit);
            }
        }
        return;
    }
    // A frequency outside the band limits is refused: the band keeps its own.
    int freq = *typedFreq;
    if (freq < cfg.mEQ_FREQ_MIN || freq > kEqFreqMax) {
        freq = bands[band].freq;
    }
    setText(freqEdit, QString::number(freq));
    const float q = std::clamp(static_cast<float>(*typedQ), cfg.mEQ_FACTOR_MIN, cfg.mEQ_FACTOR_MAX);
    setText(qEdit, QString::number(static_cast<double>(q), 'f', cfg.mEQ_FACTOR_PRECISION));
    const auto typed = static_cast<float>(*typedGain);
    // Limiting to ±1000 first keeps a huge typed number from overflowing the conversion to whole
    // tenths. The slider's range then limits it again, and the value the slider reports becomes
    // the gain.
    const int tenths = static_cast<int>(std::lround(std::clamp(typed, -1000.0f, 1000.0f) * 10.0f));
    const float gain = static_cast<float>(setSlider(control(bandName("eq_slider_", band)),
                                                    std::clamp(tenths, static_cast<int>(kEqGainMin * 10),
                                                               static_cast<int>(kEqGainMax * 10)))) /
                       10.0f;
    // The gain edit is rewritten only when the kept gain differs from the typed one. For example,
    // typed 2.34 gives 23 tenths, so 2.3 is kept and the edit shows 2.3.
    if (std::fabs(gain - typed) > 0.001f) {
        setText(control(bandName("eq_gain_", band)), gainText(gain));
    }
    DebugLog("freqValue(%d) ,qValue(%f) ,gainValue(%.1f)\n", freq, static_cast<double>(q),
             static_cast<double>(gain));
    applyBandEdit(c, band, freq, q, gain, true);
}

void EqualizerManager::SetEqSlider(int band) {
    const int c = profile().currOutChannel;
    const EqBand* bands = profile().bands(c);
    if (bands == nullptr || band < 0 || band >= profile().shownBandCount(c)) {
        return;
    }
    const float gain = static_cast<float>(sliderValue(control(bandName("eq_slider_", band)), 0)) / 10.0f;
    // Frequency and Q come from the band itself: an edit may hold text that was never committed.
    const int freq = bands[band].freq;
    const float q = bands[band].eqFactor;
    setText(control(bandName("eq_gain_", band)), gainText(gain));
    DebugLog("freqValue(%d) ,qValue(%f) ,gainValue(%.1f)\n", freq, static_cast<double>(q),
             static_cast<double>(gain));
    // Every slider move is sent, since unchanged values are not skipped here.
    applyBandEdit(c, band, freq, q, gain, false);
}

// With skipUnchanged, an edit is dropped when the frequency is equal, Q is within half a step,
// gain is within 0.01 and the band is enabled. With a step of 0.1, a Q of 1.04 against a stored
// 1.0 is dropped. Editing a band enables it, and editing a bypassed channel un-bypasses it, its
// bypassed link members and its partner.
void EqualizerManager::applyBandEdit(int c, int band, int freq, float q, float gain, bool skipUnchanged) {
    Profile& p = profile();
    EqBand* bands = p.bands(c);
    if (bands == nullptr || band < 0 || band >= p.shownBandCount(c)) {
        return;
    }
    const auto& cfg = currentModel();
    EqBand& cur = bands[band];
    if (skipUnchanged && freq == cur.freq && std::fabs(q - cur.eqFactor) < cfg.mEQ_FACTOR_STEP / 2 &&
        std::fabs(gain - cur.eqGain) < 0.01f && cur.enable) {
        return;
    }
    const int partner = eqPartnerOf(p, c);
    const bool wasBypassed = p.channels[c].bypass;
    if (wasBypassed) {
        setEqBypass(c, false);
        for (int j : eqLinkMembers(p, c, true)) {
            if (p.channels[j].bypass) {
                setEqBypass(j, false);
            }
        }
        if (partner >= 0) {
            setEqBypass(partner, false);
        }
    }
    // The differences are taken before the band is overwritten; the delta link mode moves linked
    // bands by them.
    const float dq = q - cur.eqFactor;
    const float dg = gain - cur.eqGain;
    const int df = freq - cur.freq;
    cur.freq = freq;
    cur.eqFactor = q;
    cur.eqGain = gain;
    cur.enable = true;
    setChecked(control(bandName("pt_enable_", band)), true);
    if (wasBypassed) {
        // The other bands play again: their rows show their gains.
        showEqRows(c);
    }
    for (int j : eqLinkMembers(p, c, true)) {
        EqBand* jb = p.bands(j);
        if (jb == nullptr) {
            continue;
        }
        if (cfg.mLINK_SELECTED_CH_EQ_WITH_DELTA) {
            // Each linked band moves by the same amounts from its own values, then is clamped into
            // range.
            EqBand moved = jb[band];
            moved.eqFactor += dq;
            moved.eqGain += dg;
            moved.freq += df;
            moved.enable = true;
            jb[band] = clampedBand(moved);
        } else {
            jb[band] = cur;
        }
        SendEqBand(j, band, jb[band]);
    }
    if (EqBand* pb = partner >= 0 ? p.bands(partner) : nullptr) {
        pb[band] = cur;
        SendEqBand(partner, band, cur);
    }
    // The channel's own band is sent last, after its linked channels, partner and curve.
    applyAutoBypass(c, gain);
    UpdateEqualizer(band);
    SendEqBand(c, band, cur);
}

// Bypass is turned on only when the new gain is zero (within 0.001) and the absolute stored gains
// of all shown bands, disabled ones included, sum below 0.01. For example, gains 0, 0 and 0 give
// sum 0 and turn bypass on. A nonzero gain turns it off. Any change reaches the link members and
// the partner.
void EqualizerManager::applyAutoBypass(int c, float gain) {
    Profile& p = profile();
    bool bypass = false;
    if (std::fabs(gain) <= 0.001f) {
        float sum = 0.0f;
        const EqBand* bands = p.bands(c);
        for (int b = 0; bands != nullptr && b < p.shownBandCount(c); ++b) {
            sum += std::fabs(bands[b].eqGain);
        }
        bypass = sum < 0.01f;
    }
    if (bypass != p.channels[c].bypass) {
        setEqBypass(c, bypass);
        for (int j : eqLinkMembers(p, c, false)) {
            setEqBypass(j, bypass);
        }
        if (const int partner = eqPartnerOf(p, c); partner >= 0) {
            setEqBypass(partner, bypass);
        }
    }
    showBypassButton(c);
}

// A step that stays on the same frequency, as at a limit, does nothing. Otherwise the edit text is
// set and SetChEqEdit checks and sends it like typed text.
void EqualizerManager::SetEqFreqUp(int band, bool up) {
    DebugLog("SetEqFreqUp index(%d) up(%d)\n", band, up ? 1 : 0);
    const int c = profile().currOutChannel;
    const EqBand* bands = profile().bands(c);
    if (bands == nullptr || band < 0 || band >= profile().shownBandCount(c)) {
        return;
    }
    const auto& cfg = currentModel();
    const int f = bands[band].freq;
    const int next = stepFreq(f, up, cfg.mEQ_FREQ_MIN, cfg.mENABLE_FREQ_ADJUST_SMALL);
    if (next == f) {
        return;
    }
    setText(control(bandName("eq_freq_", band)), QString::number(next));
    SetChEqEdit(band);
}

// Moves the slider by one tenth of a dB; setSlider returns the value after its own limits. The
// band range is checked later by SetChEqEdit.
void EqualizerManager::SetEqGainUp(int band, bool up) {
    DebugLog("SetEqGainUp index(%d) up(%d)\n", band, up ? 1 : 0);
    QWidget* slider = control(bandName("eq_slider_", band));
    if (slider == nullptr) {
        return;
    }
    const int v = setSlider(slider, sliderValue(slider, 0) + (up ? 1 : -1));
    setText(control(bandName("eq_gain_", band)), gainText(static_cast<float>(v) / 10.0f));
    SetChEqEdit(band);
}

// A Q step that leaves the value unchanged, as at a limit, does nothing.
void EqualizerManager::SetEqQUp(int band, bool up) {
    DebugLog("SetEqQUp index(%d) up(%d)\n", band, up ? 1 : 0);
    const int c = profile().currOutChannel;
    const EqBand* bands = profile().bands(c);
    if (bands == nullptr || band < 0 || band >= profile().shownBandCount(c)) {
        return;
    }
    const auto& cfg = currentModel();
    const float q = bands[band].eqFactor;
    const float next = stepQ(q, up, cfg.mEQ_FACTOR_STEP, cfg.mEQ_FACTOR_MIN, cfg.mEQ_FACTOR_MAX);
    if (next == q) {
        return;
    }
    setText(control(bandName("eq_q_", band)),
            QString::number(static_cast<double>(next), 'f', cfg.mEQ_FACTOR_PRECISION));
    SetChEqEdit(band);
}

// Which way the option turns depends on the slider as well as the flag. An enabled band with a
// nonzero slider is disabled and shows 0, with its gain kept in the profile. A disabled band whose
// stored gain differs from the slider is enabled and its gain restored. In every other case the
// flag stays as it was. Linked channels and the partner get only the flag, and keep their own
// gains.
void EqualizerManager::OnEqEnable(int band) {
    DebugLog("OnEqEnable mEqIndex %d\n", band);
    Profile& p = profile();
    const int c = p.currOutChannel;
    EqBand* bands = p.bands(c);
    if (bands == nullptr || band < 0 || band >= p.shownBandCount(c)) {
        return;
    }
    EqBand& b = bands[band];
    QWidget* slider = control(bandName("eq_slider_", band));
    const int shown = sliderValue(slider, 0);
    if (b.enable && shown != 0) {
        b.enable = false;
        setSlider(slider, 0);
        setText(control(bandName("eq_gain_", band)), gainText(0.0f));
    } else if (!b.enable && static_cast<int>(std::lround(b.eqGain * 10.0f)) != shown) {
        b.enable = true;
        setSlider(slider, static_cast<int>(std::lround(b.eqGain * 10.0f)));
        setText(control(bandName("eq_gain_", band)), gainText(b.eqGain));
    }
    // The click has toggled the option already; it must show what the band really is.
    setChecked(control(bandName("pt_enable_", band)), b.enable);
    SendEqBand(c, band, b);
    UpdateEqualizer(-1);
    for (int j : eqLinkMembers(p, c, true)) {
        if (EqBand* jb = p.bands(j)) {
            jb[band].enable = b.enable;
            SendEqBand(j, band, jb[band]);
        }
    }
    if (const int partner = eqPartnerOf(p, c); partner >= 0) {
        if (EqBand* pb = p.bands(partner)) {
            pb[band].enable = b.enable;
            SendEqBand(partner, band, pb[band]);
        }
    }
}

// Only types 0 (peaking) and 1 (all-pass) are taken. All-pass zeroes the gain in the profile, on
// linked bands as well, since such a band has no gain control. The partner receives a full copy of
// the band.
void EqualizerManager::SetEqType() {
    DebugLog("on eq comb_eq_type valuechanged\n");
    Profile& p = profile();
    const int c = p.currOutChannel;
    auto* curve = qobject_cast<UIEqualizer*>(control(QStringLiteral("equalizer")));
    const int band = curve != nullptr ? curve->currentControlIndex() : -1;
    EqBand* bands = p.bands(c);
    const int type = comboIndex(control(QStringLiteral("comb_eq_type")));
    if (bands == nullptr || band < 0 || band >= p.shownBandCount(c) || type < 0 || type > 1) {
        return;
    }
    DebugLog("eq type %s\n", type == 0 ? "peaking" : "allpass");
    DebugLog("SetEqType band=%d\n", band);
    EqBand& b = bands[band];
    b.type = static_cast<std::uint8_t>(type);
    if (type == 1) {
        b.eqGain = 0.0f;
    }
    showEqRow(c, band);
    for (int j : eqLinkMembers(p, c, true)) {
        if (EqBand* jb = p.bands(j)) {
            jb[band].type = b.type;
            if (type == 1) {
                jb[band].eqGain = 0.0f;
            }
            SendEqBand(j, band, jb[band]);
        }
    }
    if (const int partner = eqPartnerOf(p, c); partner >= 0) {
        if (EqBand* pb = p.bands(partner)) {
            pb[band] = b;
            SendEqBand(partner, band, b);
        }
    }
    UpdateEqualizer(band);
    SendEqBand(c, band, b);
}

void EqualizerManager::SetOutputBypass() {
    DebugLog("on %s\n", "EqualizerManager::SetOutputBypass");
    Profile& p = profile();
    const int c = p.currOutChannel;
    const EqBand* bands = p.bands(c);
    if (bands == nullptr) {
        return;
    }
    // Bypass or restore is chosen by what the sliders show. A nonzero slider asks to bypass;
    // otherwise a nonzero stored gain asks to restore. With neither, bypass is turned off without
    // asking.
    bool anyShown = false;
    bool anyStored = false;
    for (int b = 0; b < p.shownBandCount(c); ++b) {
        anyShown |= sliderValue(control(bandName("eq_slider_", b)), 0) != 0;
        anyStored |= std::fabs(bands[b].eqGain) > 0.0f;
    }
    bool bypass = false;
    if (anyShown) {
        if (!mHost.askTipsBox(QStringLiteral("${bypass_all_eq_tips}"))) {
            return;
        }
        bypass = true;
    } else if (anyStored) {
        if (!mHost.askTipsBox(QStringLiteral("${restore_all_eq_tips}"))) {
            return;
        }
    }
    setEqBypass(c, bypass);
    for (int j : eqLinkMembers(p, c, false)) {
        setEqBypass(j, bypass);
    }
    if (const int partner = eqPartnerOf(p, c); partner >= 0) {
        setEqBypass(partner, bypass);
    }
    refreshChannelPictures();
    showEqRows(c);
    UpdateEqualizer(-1);
}

void EqualizerManager::SetOutputEqReset() {
    DebugLog("on %s\n", "EqualizerManager::SetOutputEqReset");
    if (!mHost.askTipsBox(QStringLiteral("${reset_all_eq_tips}"))) {
        return;
    }
    Profile& p = profile();
    const int c = p.currOutChannel;
    const bool model47 = currentModel().mSwModelID == 47;
    ChannelList resetChannels;
    ChannelList mirrors;
    // Resets each channel once, so a partner that is also a link member is not reset or sent
    // twice.
    const auto reset = [&](int ch) {
        if (std::find(resetChannels.begin(), resetChannels.end(), ch) != resetChannels.end()) {
            return; // a partner that is in the link group too
        }
        EqBand* bands = p.bands(ch);
        const int count = p.shownBandCount(ch);
        for (int b = 0; bands != nullptr && b < count; ++b) {
            bands[b] = defaultBand(count, b);
        }
        // A reset channel plays flat, so it is not bypassed any more, on the device either.
        if (p.channels[ch].bypass) {
            setEqBypass(ch, false);
        }
        resetChannels.add(ch);
        for (int m : eqMonitorMirrors(p, ch)) {
            mirrors.add(m);
        }
    };
    reset(c);
    const int partner = eqPartnerOf(p, c);
    if (partner >= 0) {
        reset(partner);
    }
    for (int j : eqLinkMembers(p, c, true)) {
        reset(j);
    }
    // Model 47 gets no device reset command; the band sends below alone bring it to the defaults.
    if (!model47) {
        // With no partner, max keeps -1 out of the cast, and a count of 1 leaves that second slot
        // unsent.
        std::uint8_t channels[2] = {static_cast<std::uint8_t>(c),
                                    static_cast<std::uint8_t>(std::max(partner, 0))};
        const int count = partner >= 0 ? 2 : 1;
        mLink->PEQ_Reset_Ctrl(p.editScene, kChannelSettingSource, count,
                              std::span(channels, static_cast<std::size_t>(count)), false);
        if (mirrors.count > 0) {
            std::array<std::uint8_t, kChannelSlots> list{};
            for (int i = 0; i < mirrors.count; ++i) {
                list[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(mirrors.ch[i]);
            }
            mLink->PEQ_Reset_Ctrl(p.editScene, kChannelSettingSource, mirrors.count,
                                  std::span(list.data(), static_cast<std::size_t>(mirrors.count)), false);
        }
    }
    // The device's reset command clears the gains only and keeps its frequencies and Q: every band
    // of a reset channel goes out as well (its monitor outputs with it), so that the device holds
    // the default bands the page shows.
    for (int ch : resetChannels) {
        const EqBand* bands = p.bands(ch);
        for (int b = 0; bands != nullptr && b < p.shownBandCount(ch); ++b) {
            SendEqBand(ch, b, bands[b]);
        }
    }
    refreshChannelPictures();
    showEqRows(c);
    UpdateEqualizer(-1);
}

// Flips between the PEQ and GEQ modes after the user confirms. On refusal, the button is shown in
// the current mode again, since the click has already toggled it. The mode change is only shown
// here and sends no command to the device.
void EqualizerManager::SetEqMode() {
    Profile& p = profile();
    const bool toPeq = !p.peqMode;
    QWidget* button = control(QStringLiteral("btn_arg_eq"));
    const auto show = [&] {
        if (button != nullptr) {
            kit::setKeyText(button,
                            p.peqMode ? QStringLiteral("${peq_mode}") : QStringLiteral("${geq_mode}"));
            setChecked(button, p.peqMode);
        }
    };
    if (!mHost.askTipsBox(toPeq ? QStringLiteral("${peq_mode_tips}") : QStringLiteral("${geq_mode_tips}"))) {
        show();
        return;
    }
    p.peqMode = toPeq;
    show();
    refreshChannelPictures();
    UpdateEqualizer(-1);
}

} // namespace nevrix
