// Crossover editing of the shown channel and the curve: the corners keep high-pass at or below
// low-pass on every channel they reach, Linkwitz-Riley filters (and models limited to 12 dB steps)
// offer only even slopes, and the curve is fed the response of every visible channel.

#include "controller/ChannelSlot.h"
#include "controller/EditNumbers.h"
#include "controller/EqRules.h"
#include "controller/EqualizerEqView.h"
#include "controller/EqualizerManager.h"
#include "model/CurveInput.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "curve/CurveThumb.h"
#include "curve/UIEqualizer.h"
#include "dsp/ChannelCurve.h"
#include "kit/RefusedMark.h"

#include <QElapsedTimer>
#include <QListView>

#include <array>
#include <cmath>
#include <vector>

namespace nevrix {

using namespace eqview;

struct EqualizerManager::EqCurveCache {
    std::vector<dsp::ChannelCurve> curves;
    std::array<bool, kChannelSlots> visible{};
};

namespace {

const PassFilter& sideOf(const Profile& p, int ch, bool lowPass) {
    const Crossover& x = p.channels[ch].crossover;
    return lowPass ? x.lp : x.hp;
}

PassFilter& sideOf(Profile& p, int ch, bool lowPass) {
    Crossover& x = p.channels[ch].crossover;
    return lowPass ? x.lp : x.hp;
}

// The corner as channel ch may take it: a high-pass never above its low-pass, and back.
int cornerFor(const Profile& p, int ch, bool lowPass, int freq) {
    freq = std::clamp(freq, currentModel().mEQ_FREQ_MIN, kMaxCornerHz);
    return lowPass ? std::max(freq, sideOf(p, ch, false).fs) : std::min(freq, sideOf(p, ch, true).fs);
}

bool evenSlopesOnly(int type) {
    return type == kPassTypeLinkwitzRiley || currentModel().mOnly12dBxPassFilter;
}

QString nameOf(bool lowPass, const char* what) {
    return QString::fromLatin1(lowPass ? "lp_" : "hp_") + QString::fromLatin1(what);
}

} // namespace

void EqualizerManager::sendFilter(int ch, bool lowPass) {
    const PassFilter& f = sideOf(profile(), ch, lowPass);
    const int scene = profile().editScene;
    mLink->Filter_Ctrl(scene, kChannelSettingSource, ch,
                       lowPass ? device::kFilterLowPass : device::kFilterHighPass, f.fs, f.slope, f.type,
                       false);
    for (int m : eqMonitorMirrors(profile(), ch)) {
        sideOf(profile(), m, lowPass) = f;
        mLink->Filter_Ctrl(scene, kChannelSettingSource, m,
                           lowPass ? device::kFilterLowPass : device::kFilterHighPass, f.fs, f.slope, f.type,
                           false);
    }
}

void EqualizerManager::showSlopeList(bool lowPass, int type) {
    auto* combo = qobject_cast<QComboBox*>(control(nameOf(lowPass, "slop")));
    auto* view = combo != nullptr ? qobject_cast<QListView*>(combo->view()) : nullptr;
    if (view == nullptr) {
        return;
    }
    const bool evenOnly = evenSlopesOnly(type);
    for (int i = 0; i < combo->count(); ++i) {
        view->setRowHidden(i, evenOnly && i % 2 == 1);
    }
}

void EqualizerManager::SetFreqDivider(int ch) {
    if (ch < 0 || ch >= kOutputSlots) {
        return;
    }
    const Crossover& x = profile().channels[ch].crossover;
    DebugLog("on SetFreqDivider getHPType %d\n", x.hp.type);
    DebugLog("on SetFreqDivider getLPType %d\n", x.lp.type);
    DebugLog("on SetFreqDivider getHPFreq %d\n", x.hp.fs);
    DebugLog("on SetFreqDivider getLPFreq %d\n", x.lp.fs);
    DebugLog("on SetFreqDivider getHPSlope %d\n", x.hp.slope);
    DebugLog("on SetFreqDivider getLPSlope %d\n", x.lp.slope);
    for (bool lowPass : {false, true}) {
        const PassFilter& f = lowPass ? x.lp : x.hp;
        setComboIndex(control(nameOf(lowPass, "type")), f.type);
        showSlopeList(lowPass, f.type);
        setText(control(nameOf(lowPass, "freq")), QStringLiteral("%1Hz").arg(f.fs));
        setComboIndex(control(nameOf(lowPass, "slop")), f.slope);
    }
}

void EqualizerManager::applyCorner(bool lowPass, int freq) {
    Profile& p = profile();
    const int c = p.currOutChannel;
    if (c < 0 || c >= kOutputSlots) {
        return;
    }
    const int corner = cornerFor(p, c, lowPass, freq);
    DebugLog(lowPass ? "set lp freq to %d \n" : "set hp freq to %d \n", corner);
    sideOf(p, c, lowPass).setFs(corner);
    // Every other channel applies its own corner rule to the copied corner.
    const int partner = eqPartnerOf(p, c);
    if (partner >= 0) {
        sideOf(p, partner, lowPass).setFs(cornerFor(p, partner, lowPass, corner));
    }
    for (int j : eqLinkMembers(p, c, false)) {
        sideOf(p, j, lowPass).setFs(cornerFor(p, j, lowPass, corner));
        sendFilter(j, lowPass);
    }
    setText(control(nameOf(lowPass, "freq")), QStringLiteral("%1Hz").arg(sideOf(p, c, lowPass).fs));
    UpdateEqualizer(-1);
    sendFilter(c, lowPass);
    if (partner >= 0) {
        sendFilter(partner, lowPass);
    }
}

void EqualizerManager::applyTypedCorner(bool lowPass) {
    QWidget* edit = control(nameOf(lowPass, "freq"));
    const auto typed = parseFreqText(text(edit));
    if (!typed) {
        // Read as 0, the corner would go to its minimum: a tweeter would lose its high-pass.
        const int c = std::clamp(profile().currOutChannel, 0, kOutputSlots - 1);
        DebugLog(lowPass ? "lp freq text refused\n" : "hp freq text refused\n");
        setText(edit, QStringLiteral("%1Hz").arg(sideOf(profile(), c, lowPass).fs));
        kit::markRefused(edit);
        return;
    }
    applyCorner(lowPass, *typed);
}

void EqualizerManager::SetHpFreq() {
    applyTypedCorner(false);
}

void EqualizerManager::SetLpFreq() {
    applyTypedCorner(true);
}

void EqualizerManager::SetHpFreqUp(bool up) {
    const auto& cfg = currentModel();
    const Crossover& x =
        profile().channels[std::clamp(profile().currOutChannel, 0, kOutputSlots - 1)].crossover;
    const int next =
        std::min(stepFreq(x.hp.fs, up, cfg.mEQ_FREQ_MIN, cfg.mENABLE_FREQ_ADJUST_SMALL), x.lp.fs);
    if (next != x.hp.fs) {
        setText(control(QStringLiteral("hp_freq")), QStringLiteral("%1Hz").arg(next));
        SetHpFreq();
    }
}

void EqualizerManager::SetLpFreqUp(bool up) {
    const auto& cfg = currentModel();
    const Crossover& x =
        profile().channels[std::clamp(profile().currOutChannel, 0, kOutputSlots - 1)].crossover;
    const int next =
        std::max(stepFreq(x.lp.fs, up, cfg.mEQ_FREQ_MIN, cfg.mENABLE_FREQ_ADJUST_SMALL), x.hp.fs);
    if (next != x.lp.fs) {
        setText(control(QStringLiteral("lp_freq")), QStringLiteral("%1Hz").arg(next));
        SetLpFreq();
    }
}

void EqualizerManager::setPassCode(bool lowPass, bool type, int code) {
    Profile& p = profile();
    const int c = p.currOutChannel;
    if (c < 0 || c >= kOutputSlots || code < 0) {
        return;
    }
    PassFilter& f = sideOf(p, c, lowPass);
    if (code == (type ? f.type : f.slope)) {
        return;
    }
    const QString shown = kit::shownText(control(nameOf(lowPass, type ? "type" : "slop")));
    DebugLog(type ? (lowPass ? "set lp type to %s index %d\n" : "set hp type to %s index %d\n")
                  : (lowPass ? "set lp slop to %s index %d\n" : "set hp slop to %s index %d\n"),
             shown.toUtf8().constData(), code);
    const auto apply = [&](int ch) {
        PassFilter& side = sideOf(p, ch, lowPass);
        if (type) {
            side.setType(code);
            // Only even orders exist for these filters: an odd one moves up.
            if (evenSlopesOnly(side.type) && side.slope % 2 == 1) {
                side.setSlope(side.slope + 1);
            }
        } else {
            side.setSlope(code);
        }
        sendFilter(ch, lowPass);
    };
    apply(c);
    if (const int partner = eqPartnerOf(p, c); partner >= 0) {
        apply(partner);
    }
    for (int j : eqLinkMembers(p, c, false)) {
        apply(j);
    }
    SetFreqDivider(c);
    UpdateEqualizer(-1);
}

void EqualizerManager::SetHpType() {
    setPassCode(false, true, comboIndex(control(QStringLiteral("hp_type"))));
}
void EqualizerManager::SetLpType() {
    setPassCode(true, true, comboIndex(control(QStringLiteral("lp_type"))));
}
void EqualizerManager::SetHpSlope() {
    setPassCode(false, false, comboIndex(control(QStringLiteral("hp_slop"))));
}
void EqualizerManager::SetLpSlope() {
    setPassCode(true, false, comboIndex(control(QStringLiteral("lp_slop"))));
}

void EqualizerManager::EqualizerCallback(int band, int command, bool release) {
    DebugLog("%s cmd %d index %d\n", "EqualizerCallback", command, band);
    // A drag on the curve is one step of the undo history, like a slider's.
    const UserAction action(*this, "equalizer " + std::to_string(command) + " " + std::to_string(band));
    auto* curve = qobject_cast<UIEqualizer*>(control(QStringLiteral("equalizer")));
    if (curve == nullptr) {
        return;
    }
    Profile& p = profile();
    const int c = p.currOutChannel;
    if (command == 0) {
        if (band < 0 || band >= curve->bandCount()) {
            return;
        }
        showSelectedBandType();
        const dsp::BandSetting b = curve->band(band);
        const auto& cfg = currentModel();
        const EqBand* stored = p.bands(c);
        if (stored == nullptr || band >= p.shownBandCount(c)) {
            return;
        }
        // Hovering only selects; and a band the pointer left where it was keeps its values, so
        // that touching a silent band (disabled, or the channel bypassed) does not zero its gain.
        // The comparison is in pixels: a point read back from the plot is only as exact as one pixel.
        const float shownGain = p.channels[c].bypass || !stored[band].enable ? 0.0f : stored[band].eqGain;
        const auto axes = curve->axes();
        const auto was = axes.bandPoint(stored[band].freq, shownGain);
        const auto now = axes.bandPoint(b.freq, b.eqGain);
        if (!release && curve->captureState() == UIEqualizer::NOT_CAPTURED) {
            return;
        }
        // A key's edit is exact: a tenth of a dB may not move the point by a pixel.
        if (curve->captureState() != UIEqualizer::KEY_CAPTURED && was.x == now.x && was.y == now.y &&
            std::fabs(b.eqFactor - stored[band].eqFactor) < cfg.mEQ_FACTOR_STEP / 2) {
            // The control shows the stored values again, not its own reading of the pixel.
            UpdateEqualizer(-1);
            return;
        }
        // The row follows the point before the edit runs, as if the user had typed the values.
        const float gain = std::clamp(std::round(b.eqGain * 10.0f) / 10.0f, kEqGainMin, kEqGainMax);
        const int freq = std::clamp(b.freq, cfg.mEQ_FREQ_MIN, kEqFreqMax);
        const float q = std::clamp(b.eqFactor, cfg.mEQ_FACTOR_MIN, cfg.mEQ_FACTOR_MAX);
        setText(control(QStringLiteral("eq_freq_%1").arg(band)), QString::number(freq));
        setText(control(QStringLiteral("eq_q_%1").arg(band)),
                QString::number(static_cast<double>(q), 'f', cfg.mEQ_FACTOR_PRECISION));
        setSlider(control(QStringLiteral("eq_slider_%1").arg(band)),
                  static_cast<int>(std::lround(gain * 10.0f)));
        setText(control(QStringLiteral("eq_gain_%1").arg(band)), gainText(gain));
        applyBandEdit(c, band, freq, q, gain, !release);
        return;
    }
    const bool lowPass = command == 2;
    const int freq = lowPass ? curve->lpFreq() : curve->hpFreq();
    if (lowPass) {
        DebugLog("EqualizerCallback mLpFreq(%d)\n", freq);
    }
    if (freq < 0) {
        return;
    }
    applyCorner(lowPass, freq);
    SetFreqDivider(c);
    UpdateEqualizer(-1);
}

void EqualizerManager::UpdateEqualizer(int band) {
    auto* curve = qobject_cast<UIEqualizer*>(control(QStringLiteral("equalizer")));
    const Profile& p = profile();
    const int c = p.currOutChannel;
    if (curve == nullptr || c < 0 || c >= kOutputSlots) {
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const int n = std::clamp(currentModel().mOUT_CHANNEL_NUMBER, 1, kChannelSlots);
    if (!mEqCurves) {
        mEqCurves = std::make_shared<EqCurveCache>();
    }
    auto& cache = *mEqCurves;
    cache.curves.resize(static_cast<std::size_t>(n));
    // An edit of c also moves its partner and its link group: their curves (and pictures) are
    // computed with c's even while the big plot does not show them.
    std::array<bool, kChannelSlots> edited{};
    if (const int partner = eqPartnerOf(p, c); partner >= 0 && partner < n) {
        edited[partner] = true;
    }
    for (int j : eqLinkMembers(p, c, true)) {
        edited[j] = j < n;
    }
    for (int ch = 0; ch < n; ++ch) {
        cache.visible[ch] = ch == c || p.showOutChEqualizer[ch];
        if (cache.visible[ch] || edited[ch]) {
            dsp::CalcChannelCurve(channelSettingOf(p, ch), cache.curves[ch]);
            // The channel's own picture follows its curve.
            if (auto* thumb = qobject_cast<CurveThumb*>(control(QStringLiteral("ch_thumb_%1").arg(ch)))) {
                thumb->setCurve(cache.curves[ch], p.channels[ch].bypass);
            }
        }
    }
    DebugLog("UpdateEqualizer 0 cost time %d ms\n", static_cast<int>(timer.elapsed()));
    curve->SetChannelCurves(cache.curves, std::min(c, n - 1), std::span(cache.visible.data(), n));
    std::array<dsp::BandSetting, kEqBandSlots> bands{};
    const EqBand* stored = p.bands(c);
    const int count = stored != nullptr ? std::min(p.shownBandCount(c), kEqBandSlots) : 0;
    for (int b = 0; b < count; ++b) {
        const EqBand& s = stored[b];
        const bool silent = p.channels[c].bypass || !s.enable;
        bands[b] = dsp::BandSetting{silent ? 0.0f : s.eqGain, s.eqFactor, s.freq, s.enable, s.type};
    }
    curve->SetDragAllDirection(p.peqMode);
    curve->setCurEqHpLp(p.channels[c].crossover.hp.fs, p.channels[c].crossover.lp.fs);
    curve->SetEqBands(std::span(bands.data(), static_cast<std::size_t>(count)),
                      band >= 0 ? band : curve->currentControlIndex());
    // A type may have changed by an edit, a reply or a loaded profile: only those rows restyle.
    const bool firstFixed = currentModel().mEQ_4BANDS_NOT_AJUST && c == 0;
    for (int b = 0; b < count; ++b) {
        if (mShownBandKinds[b] != stored[b].type * 2 + (firstFixed && b <= 3 ? 1 : 0)) {
            showBandType(c, b);
        }
    }
    showSelectedBandType();
    DebugLog("UpdateEqualizer 1 cost time %d ms\n", static_cast<int>(timer.elapsed()));
}

} // namespace nevrix
