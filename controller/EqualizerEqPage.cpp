// The EQ part of the page around the shown channel: what entering a channel's or a band's control
// selects, the keyboard path through the band and crossover edits, the per-channel curve toggles
// and pictures, and the refresh when another channel becomes the shown one.

#include "controller/EqualizerEqView.h"
#include "controller/EqualizerManager.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "curve/CurveThumb.h"
#include "curve/UIEqualizer.h"
#include "dsp/ChannelCurve.h"
#include "model/CurveInput.h"

#include <QStringList>
#include <QStyle>
#include <QVariant>

#include <algorithm>

namespace nevrix {

using kit::Notification;
using namespace eqview;

namespace {

// The channel of a per-channel control: its user data, else the number after the last '_'; the
// controls without a number stand for the shown channel.
int channelOf(const Notification& n, int shown) {
    if (n.index >= 0) {
        return n.index;
    }
    bool ok = false;
    const int ch = n.name.section(u'_', -1).toInt(&ok);
    return ok ? ch : shown;
}

void setStyleProperty(QWidget* w, const char* name, const QVariant& value) {
    if (w == nullptr || w->property(name) == value) {
        return;
    }
    w->setProperty(name, value);
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

} // namespace

void EqualizerManager::showChannelEq(int ch) {
    if (ch < 0 || ch >= kOutputSlots) {
        return;
    }
    SetFreqDivider(ch);
    showEqRows(ch);
    refreshChannelPictures();
    UpdateEqualizer(-1);
}

void EqualizerManager::refreshChannelPictures() {
    const Profile& p = profile();
    const int n = std::clamp(currentModel().mOUT_CHANNEL_NUMBER, 0, kChannelSlots);
    dsp::ChannelCurve curve;
    for (int c = 0; c < n; ++c) {
        const QString i = QString::number(c);
        if (auto* thumb = qobject_cast<CurveThumb*>(control(QStringLiteral("ch_thumb_") + i))) {
            dsp::CalcChannelCurve(channelSettingOf(p, c), curve);
            thumb->setCurve(curve, p.channels[c].bypass);
        }
        setChecked(control(QStringLiteral("ch_show_") + i), c == p.currOutChannel || p.showOutChEqualizer[c]);
        setChecked(control(QStringLiteral("ch_eq_select_") + i), c == p.currOutChannel);
        // A skin draws a channel's EQ picture by its state: bypassed, parametric or graphic.
        const QString state = p.channels[c].bypass ? QStringLiteral("bypass")
                              : p.peqMode          ? QStringLiteral("peq")
                                                   : QStringLiteral("geq");
        setStyleProperty(control(QStringLiteral("ch_thumb_") + i), "nxeqstate", state);
        setStyleProperty(control(QStringLiteral("ch_v_slider_") + i), "nxeqstate", state);
    }
}

void EqualizerManager::addEqFocusRoutes() {
    auto& main = mWnd.router().table(QStringLiteral("main"));
    // Entering a band's control selects that band on the curve (and its type in the combo).
    main.onPrefix(QStringLiteral("setfocus"), QStringLiteral("eq_"), [this](const Notification& n) {
        if (n.index >= 0 && n.index < profile().shownBandCount(profile().currOutChannel)) {
            UpdateEqualizer(n.index);
        }
    });
    // Entering a volume or delay control of a channel makes it the shown channel.
    const auto enterChannel = [this](const Notification& n, bool delay) {
        if (delay) {
            if (QWidget* other = control(QStringLiteral("slider_ch_delay"));
                other != nullptr && other->isVisible()) {
                DebugLog("on mSliderChDelay SetVisible false\n");
                other->setVisible(false);
            }
        }
        const int ch = channelOf(n, profile().currOutChannel);
        if (ch >= 0 && ch < std::min(currentModel().mOUT_CHANNEL_NUMBER, kOutputSlots) &&
            ch != profile().currOutChannel) {
            mChannels->SetCurChannelChange(ch);
            return;
        }
        UpdateEqualizer(-1);
    };
    for (const char* name : {"slider_ch_volume", "edit_ch_volume"}) {
        main.onPrefix(QStringLiteral("setfocus"), QString::fromLatin1(name),
                      [enterChannel](const Notification& n) { enterChannel(n, false); });
    }
    for (const char* name : {"slider_ch_delay", "edit_ch_delay"}) {
        main.onPrefix(QStringLiteral("setfocus"), QString::fromLatin1(name),
                      [enterChannel](const Notification& n) { enterChannel(n, true); });
    }
    main.onPrefix(QStringLiteral("selectchanged"), QStringLiteral("ch_show_"), [this](const Notification& n) {
        const int ch = channelOf(n, -1);
        if (ch < 0 || ch >= kChannelSlots) {
            return;
        }
        profile().showOutChEqualizer[ch] = isChecked(n.sender);
        UpdateEqualizer(-1);
    });
}

} // namespace nevrix
