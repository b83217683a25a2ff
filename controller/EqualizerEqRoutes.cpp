// The EQ page's routes: band rows, crossover controls, bypass, reset, the EQ mode and the curve's
// notifications, each turned into the editing operation it stands for.

#include "controller/EqualizerEqView.h"
#include "controller/EqualizerManager.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "curve/UIEqualizer.h"
#include "kit/KeyText.h"
#include "kit/UiLoader.h"

namespace nevrix {

using kit::Notification;

// Registers the EQ page's routes on the "main" table and the mode button on the "after" table. It
// then sets up the curve widget and draws the first state. Without an "equalizer" control the
// routes stay registered, but the phase setup, the curve wiring and the first refresh below are
// skipped.
void EqualizerManager::initEqualizer() {
    const auto& cfg = currentModel();
    mShownBandKinds.fill(-1);
    // Bands 0 to 3 of the first channel are fixed on the models that say so.
    const auto locked = [this](int band) {
        // Evaluated on each call, not at registration, so it follows the model and the shown
        // channel as they change. With the flag set, band 2 of channel 0 is ignored, while band 2
        // of channel 1 and band 4 of channel 0 pass.
        return currentModel().mEQ_4BANDS_NOT_AJUST && band <= 3 && profile().currOutChannel == 0;
    };
    auto& main = mWnd.router().table(QStringLiteral("main"));
    // Reset, bypass and the per-band enable clicks go straight through; the enable route passes
    // the band from n.index unchecked.
    main.on(QStringLiteral("click"), QStringLiteral("btn_reset_eq"),
            [this](const Notification&) { SetOutputEqReset(); })
        .on(QStringLiteral("click"), QStringLiteral("btn_bypass"),
            [this](const Notification&) { SetOutputBypass(); })
        .onPrefix(QStringLiteral("click"), QStringLiteral("pt_enable_"),
                  [this](const Notification& n) { OnEqEnable(n.index); })
        .onPrefix(QStringLiteral("valuechanged|movevaluechanged"), QStringLiteral("eq_slider_"),
                  [this, locked](const Notification& n) {
                      // The slider's own value events for a locked band are dropped here; the
                      // band's value itself is left untouched.
                      if (!locked(n.index)) {
                          SetEqSlider(n.index);
                      }
                  })
        .onPrefix(QStringLiteral("valuechangedup|valuechangeddown"), QStringLiteral("eq_freq_"),
                  [this, locked](const Notification& n) {
                      if (!locked(n.index)) {
                          // Either event type in the '|' list reaches this handler, and the
                          // direction flag is true only for "valuechangedup".
                          SetEqFreqUp(n.index, n.type == QLatin1String("valuechangedup"));
                      }
                  })
        .onPrefix(QStringLiteral("valuechangedup|valuechangeddown"), QStringLiteral("eq_q_"),
                  [this, locked](const Notification& n) {
                      if (!locked(n.index)) {
                          SetEqQUp(n.index, n.type == QLatin1String("valuechangedup"));
                      }
                  })
        .onPrefix(QStringLiteral("valuechangedup|valuechangeddown"), QStringLiteral("eq_gain_"),
                  [this, locked](const Notification& n) {
                      if (!locked(n.index)) {
                          SetEqGainUp(n.index, n.type == QLatin1String("valuechangedup"));
                      }
                  })
        .on(QStringLiteral("valuechangedup|valuechangeddown"), QStringLiteral("hp_freq"),
            [this](const Notification& n) { SetHpFreqUp(n.type == QLatin1String("valuechangedup")); })
        .on(QStringLiteral("valuechangedup|valuechangeddown"), QStringLiteral("lp_freq"),
            [this](const Notification& n) { SetLpFreqUp(n.type == QLatin1String("valuechangedup")); });
    // The three band edits share one commit path: Return or losing focus stores the edited band
    // through SetChEqEdit, whichever of its fields was typed in.
    for (const char* prefix : {"eq_freq_", "eq_q_", "eq_gain_"}) {
        main.onPrefix(QStringLiteral("return|killfocus"), QString::fromLatin1(prefix),
                      [this, prefix](const Notification& n) {
                          DebugLog("on eq %s killfocus index %d\n", prefix, n.index);
                          SetChEqEdit(n.index);
                      });
    }
    // The crossover edits commit the same way, and each combo selection maps to its own setter.
    main.on(QStringLiteral("return|killfocus"), QStringLiteral("hp_freq"),
            [this](const Notification&) { SetHpFreq(); })
        .on(QStringLiteral("return|killfocus"), QStringLiteral("lp_freq"),
            [this](const Notification&) { SetLpFreq(); })
        .on(QStringLiteral("itemselect"), QStringLiteral("comb_eq_type"),
            [this](const Notification&) { SetEqType(); })
        .on(QStringLiteral("itemselect"), QStringLiteral("hp_type"),
            [this](const Notification&) { SetHpType(); })
        .on(QStringLiteral("itemselect"), QStringLiteral("lp_type"),
            [this](const Notification&) { SetLpType(); })
        .on(QStringLiteral("itemselect"), QStringLiteral("hp_slop"),
            [this](const Notification&) { SetHpSlope(); })
        .on(QStringLiteral("itemselect"), QStringLiteral("lp_slop"),
            [this](const Notification&) { SetLpSlope(); })
        .on(QStringLiteral("selectchanged"), QStringLiteral("phaseCurveBtn"),
            [this](const Notification& n) {
                // The curve is looked up at each toggle, so a missing curve makes the button do
                // nothing; the update repaints it with the new phase setting.
                if (auto* curve = qobject_cast<UIEqualizer*>(control(QStringLiteral("equalizer")))) {
                    curve->SetShowPhase(eqview::isChecked(n.sender));
                    curve->update();
                }
            })
        .on(QStringLiteral("equalizer_eq|equalizer_eq_release"), QStringLiteral("equalizer"),
            [this, locked](const Notification& n) {
                // Curve drags of a negative or locked band are dropped. The second argument picks
                // the EQ band (0), the high-pass (1) or the low-pass (2), and the third is true
                // only for the "_release" event types. Crossover drags have no lock check.
                if (n.index >= 0 && !locked(n.index)) {
                    EqualizerCallback(n.index, 0, n.type.endsWith(QLatin1String("_release")));
                }
            })
        .on(QStringLiteral("equalizer_hp|equalizer_hp_release"), QStringLiteral("equalizer"),
            [this](const Notification& n) {
                EqualizerCallback(n.index, 1, n.type.endsWith(QLatin1String("_release")));
            })
        .on(QStringLiteral("equalizer_lp|equalizer_lp_release"), QStringLiteral("equalizer"),
            [this](const Notification& n) {
                EqualizerCallback(n.index, 2, n.type.endsWith(QLatin1String("_release")));
            })
        .on(QStringLiteral("windowsize"), QStringLiteral("equalizer"),
            [this](const Notification&) { UpdateEqualizer(0); });
    // Adds band-focus, channel-entry and curve-toggle routes to the same "main" table.
    addEqFocusRoutes();
    mWnd.router()
        .table(QStringLiteral("after"))
        .on(QStringLiteral("click"), QStringLiteral("btn_arg_eq"),
            [this](const Notification&) { SetEqMode(); });

    auto* curve = qobject_cast<UIEqualizer*>(control(QStringLiteral("equalizer")));
    if (curve == nullptr) {
        return;
    }
    // A key text: a change of language translates it again.
    kit::setKeyText(curve, QStringLiteral("${all_bypass}"));
    // The button is set from the model's default, and the curve then reads the button back. This
    // keeps the two in agreement even when the button takes no checked state; the default is used
    // only when there is no button.
    QWidget* phase = control(QStringLiteral("phaseCurveBtn"));
    if (phase != nullptr) {
        eqview::setChecked(phase, cfg.mSHOW_PHASE);
    }
    curve->SetShowPhase(phase != nullptr ? eqview::isChecked(phase) : cfg.mSHOW_PHASE);
    // The curve reports through the window's notifications, with the band in its user data.
    connect(curve, &UIEqualizer::notify, this, [this, curve](const QString& type, int band) {
        kit::setUserData(curve, QString::number(band));
        mWnd.notifier().raise(type, curve);
    });
    // The band argument is ignored; showSelectedBandType reads the selection itself.
    connect(curve, &UIEqualizer::bandSelected, this, [this](int) { showSelectedBandType(); });
    // Draws the first state: the channel pictures, the whole curve, then the frequency divider of
    // the shown channel.
    refreshChannelPictures();
    UpdateEqualizer(-1);
    SetFreqDivider(profile().currOutChannel);
}

} // namespace nevrix
