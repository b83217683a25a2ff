// The routes of the output channels: volumes, mute, phase, solo, delays and their unit, the group
// menus, lock, link, reset, the title-bar switches and ACC. The confirmation boxes are asked here;
// their answers go to the controller.

#include "ui/CMainWnd.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "controller/SpeakerRoles.h"
#include "kit/CCircleProgressUI.h"
#include "kit/KeyText.h"
#include "ui/CMsgCheckBoxWnd.h"
#include "ui/CMsgLinkSelWnd.h"
#include "ui/CMsgWnd.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSlider>

namespace nevrix {

namespace {

using kit::Notification;

// The channel of a "prefix%d" control: its user data, else the number after the prefix.
int channelOf(const Notification& n, const QString& prefix) {
    // User data of zero or more wins. Otherwise the suffix is parsed, so "ch_mute_3" with prefix
    // "ch_mute_" gives 3. A suffix that is not a number gives -1, which the handlers pass on as
    // the channel.
    if (n.index >= 0) {
        return n.index;
    }
    bool ok = false;
    const int ch = n.name.mid(prefix.size()).toInt(&ok);
    return ok ? ch : -1;
}

int sliderValue(const Notification& n) {
    // The ring is checked first because it is not a QSlider. Any other sender reads as 0.
    if (auto* ring = qobject_cast<kit::CCircleProgressUI*>(n.sender.data())) {
        return ring->value();
    }
    auto* s = qobject_cast<QSlider*>(n.sender.data());
    return s != nullptr ? s->value() : 0;
}

bool checked(const Notification& n) {
    // A sender that is not a button reads as unchecked.
    auto* b = qobject_cast<QAbstractButton*>(n.sender.data());
    return b != nullptr && b->isChecked();
}

std::string text(const Notification& n) {
    // A sender that is not a line edit gives an empty string.
    auto* e = qobject_cast<QLineEdit*>(n.sender.data());
    return e != nullptr ? e->text().toStdString() : std::string();
}

// The edit boxes in the order the left and right arrows walk them. The channel strips and the
// band rows sit side by side in one layout and one above the other in the other, so each layout
// has its own order: strips first, or bands first.
QStringList editOrder() {
    const auto& cfg = currentModel();
    QStringList strips{QStringLiteral("edit_main_volume")};
    // The channel count is clamped to 0..kChannelSlots, so a bad record cannot produce names
    // beyond the slots. With 4 channels the strip order is edit_main_volume, then
    // edit_ch_volume_0, edit_ch_delay_0 up to edit_ch_volume_3, edit_ch_delay_3, then
    // edit_ch_volume and edit_acc.
    const int n = std::clamp(cfg.mOUT_CHANNEL_NUMBER, 0, kChannelSlots);
    for (int ch = 0; ch < n; ++ch) {
        strips << QStringLiteral("edit_ch_volume_%1").arg(ch) << QStringLiteral("edit_ch_delay_%1").arg(ch);
    }
    strips << QStringLiteral("edit_ch_volume") << QStringLiteral("edit_acc");
    QStringList bands{QStringLiteral("hp_freq")};
    for (int b = 0; b < kEqBandSlots; ++b) {
        bands << QStringLiteral("eq_freq_%1").arg(b) << QStringLiteral("eq_q_%1").arg(b)
              << QStringLiteral("eq_gain_%1").arg(b);
    }
    bands << QStringLiteral("lp_freq");
    // The mTQ2210E_UI layout walks the band rows before the channel strips; all other layouts do
    // the reverse.
    return cfg.mTQ2210E_UI ? bands + strips : strips + bands;
}

// Left and right arrows at the ends of an edit move to the neighbouring edit that can take focus.
void moveFocus(CMainWnd& wnd, const QString& from, bool forward) {
    const QStringList order = editOrder();
    const qsizetype at = order.indexOf(from);
    // An edit that is not in the order, such as one from another window, leaves the focus where it
    // is.
    if (at < 0) {
        return;
    }
    // The walk skips edits that are hidden or disabled and stops at either end without wrapping.
    // For example, going forward from eq_gain_0 while eq_freq_1 is hidden lands on eq_q_1.
    for (qsizetype i = at + (forward ? 1 : -1); i >= 0 && i < order.size(); i += forward ? 1 : -1) {
        if (QWidget* w = wnd.control(order[i]); w != nullptr && w->isVisible() && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void addVolumeRoutes(CMainWnd& wnd) {
    // The controller is looked up on every call instead of being held, so each route acts on
    // whatever controller wnd has when the notification arrives.
    auto logic = [&wnd]() -> ChannelLogic& { return wnd.controller()->channels(); };
    auto off = [&wnd] { return wnd.controller()->offText(); };
    const QString chVol = QStringLiteral("slider_ch_volume_");
    const QString chEdit = QStringLiteral("edit_ch_volume_");
    wnd.router()
        .table(QStringLiteral("after"))
        .on(QStringLiteral("valuechanged|movevaluechanged"), QStringLiteral("slider_main_volume"),
            [logic](const Notification& n) { logic().SetMainVolumeSlider(sliderValue(n)); })
        // The ring is a second handle on the same value, throttled as the slider is.
        .on(QStringLiteral("valuechanged|movevaluechanged"), QStringLiteral("main_volume_ring"),
            [logic](const Notification& n) { logic().SetMainVolumeSlider(sliderValue(n)); })
        .on(QStringLiteral("valuechanged|movevaluechanged"), QStringLiteral("slider_acc"),
            [logic](const Notification& n) {
                DebugLog("SetAccSlider %g\n", static_cast<double>(sliderValue(n)));
                logic().SetAccRelatedAfterDecidedValue(sliderValue(n));
            })
        .onPrefix(QStringLiteral("valuechanged|movevaluechanged"), chVol,
                  [logic, chVol](const Notification& n) {
                      DebugLog("on volume silder %s valuechanged index %d\n", n.name.toUtf8().constData(),
                               channelOf(n, chVol));
                      // The channel comes from the name or from user data; the value is the raw
                      // slider position.
                      logic().SetChVolumeSlider(channelOf(n, chVol), sliderValue(n), true, false, false);
                  })
        .on(QStringLiteral("valuechanged|movevaluechanged"), QStringLiteral("slider_ch_volume"),
            [logic](const Notification& n) {
                // The slider without a suffix acts on whichever channel is shown at the time.
                logic().SetChVolumeSlider(logic().shownChannel(), sliderValue(n), true, false, false);
            })
        .onPrefix(QStringLiteral("valuechanged|movevaluechanged"), QStringLiteral("slider_ch_delay_"),
                  [logic](const Notification& n) {
                      const int ch = channelOf(n, QStringLiteral("slider_ch_delay_"));
                      DebugLog("on delay silder %s valuechanged index %d\n", n.name.toUtf8().constData(), ch);
                      logic().SetChDelaySlider(ch, sliderValue(n));
                  })
        .on(QStringLiteral("valuechangedup|valuechangeddown"), QStringLiteral("edit_main_volume"),
            [logic](const Notification& n) { logic().SetMainVolumeUp(n.type.endsWith(QLatin1String("up"))); })
        .on(QStringLiteral("valuechangedup|valuechangeddown"), QStringLiteral("edit_acc"),
            [logic](const Notification& n) { logic().SetAccUp(n.type.endsWith(QLatin1String("up"))); })
        .on(QStringLiteral("valuechangedup|valuechangeddown"), QStringLiteral("edit_ch_volume"),
            [logic](const Notification& n) {
                logic().SetChVolumeUp(logic().shownChannel(), n.type.endsWith(QLatin1String("up")));
            })
        .onPrefix(QStringLiteral("valuechangedup|valuechangeddown"), chEdit,
                  [logic, chEdit](const Notification& n) {
                      logic().SetChVolumeUp(channelOf(n, chEdit), n.type.endsWith(QLatin1String("up")));
                  })
        .onPrefix(QStringLiteral("valuechangedup|valuechangeddown"), QStringLiteral("edit_ch_delay_"),
                  [logic](const Notification& n) {
                      logic().SetChDelayUp(channelOf(n, QStringLiteral("edit_ch_delay_")),
                                           n.type.endsWith(QLatin1String("up")));
                  })
        .on(QStringLiteral("return|killfocus"), QStringLiteral("edit_main_volume"),
            [logic, off](const Notification& n) { logic().SetMainVolumeEdit(text(n), off()); })
        .on(QStringLiteral("return|killfocus"), QStringLiteral("edit_acc"),
            [logic, off](const Notification& n) { logic().SetAccEdit(text(n), off()); })
        .onPrefix(QStringLiteral("return|killfocus"), QStringLiteral("edit_ch_delay_"),
                  [logic](const Notification& n) {
                      logic().SetChDelayEdit(channelOf(n, QStringLiteral("edit_ch_delay_")), text(n));
                  })
        .on(QStringLiteral("return|killfocus"), QStringLiteral("edit_ch_volume"),
            [logic, off](const Notification& n) {
                logic().SetChVolumeEdit(logic().shownChannel(), text(n), off(), true);
            })
        .onPrefix(QStringLiteral("return|killfocus"), chEdit,
                  [logic, off, chEdit](const Notification& n) {
                      logic().SetChVolumeEdit(channelOf(n, chEdit), text(n), off(), true);
                  })
        .onAny(QStringLiteral("valuechangedleft|valuechangedright"),
               [&wnd](const Notification& n) {
                   // Routed for any control, since moveFocus itself ignores names that are not in
                   // the edit order.
                   moveFocus(wnd, n.name, n.type.endsWith(QLatin1String("right")));
               })
        .on(QStringLiteral("itemselect"), QStringLiteral("comb_ch_unit"),
            [logic](const Notification& n) { logic().SetDelayUnit(n.item); });
}

void addOptionRoutes(CMainWnd& wnd) {
    auto logic = [&wnd]() -> ChannelLogic& { return wnd.controller()->channels(); };
    auto& main = wnd.router().table(QStringLiteral("main"));
    main.on(QStringLiteral("selectchanged"), QStringLiteral("main_mute"),
            [logic](const Notification& n) { logic().SetMainMute(checked(n)); })
        .on(QStringLiteral("selectchanged"), QStringLiteral("ch_mute"),
            [logic](const Notification& n) { logic().SetChMute(logic().shownChannel(), checked(n)); })
        .onPrefix(QStringLiteral("selectchanged"), QStringLiteral("ch_mute_"),
                  [logic](const Notification& n) {
                      logic().SetChMute(channelOf(n, QStringLiteral("ch_mute_")), checked(n));
                  })
        .on(QStringLiteral("selectchanged"), QStringLiteral("ch_phase"),
            [logic](const Notification& n) { logic().SetChPhase(logic().shownChannel(), checked(n)); })
        .onPrefix(QStringLiteral("selectchanged"), QStringLiteral("ch_phase_"),
                  [logic](const Notification& n) {
                      logic().SetChPhase(channelOf(n, QStringLiteral("ch_phase_")), checked(n));
                  })
        .onPrefix(QStringLiteral("selectchanged"), QStringLiteral("ch_solo_"),
                  [logic](const Notification& n) {
                      logic().SetChSolo(channelOf(n, QStringLiteral("ch_solo_")), checked(n));
                  })
        .onPrefix(QStringLiteral("click"), QStringLiteral("ch_enable_"), [logic](const Notification& n) {
            logic().SetCurChannelChange(channelOf(n, QStringLiteral("ch_enable_")));
        });
    // Only link buttons without link groups switch the link directly, as 1 or 0. With groups, the
    // menu routes below choose the group.
    if (currentModel().mHAS_LINK_SEL_CH_BUTTON && !currentModel().mHAS_LINK_GROUP) {
        main.onPrefix(QStringLiteral("selectchanged"), QStringLiteral("ch_synchronize_"),
                      [logic](const Notification& n) {
                          logic().SetChSynchronize(channelOf(n, QStringLiteral("ch_synchronize_")),
                                                   checked(n) ? 1 : 0);
                      });
    }
    // The captured names point to string literals, so they stay valid for as long as the routes
    // exist. ToggleSwitch receives the control's name.
    for (const char* name : {"btn_amp_onoff", "btn_rem_out1_onoff", "btn_rem_out2_onoff", "btn_2ohm_spk",
                             "btn_2ohm_spk_13", "btn_2ohm_spk_21", "btn_noise_gate", "option_noise"}) {
        main.on(QStringLiteral("click"), QString::fromUtf8(name),
                [logic, name](const Notification&) { logic().ToggleSwitch(name); });
    }
    // A click on a group option that opens a menu toggles the option by itself; it shows the group
    // the channel really has until a menu item says otherwise.
    if (currentModel().mHAS_LINK_SEL_CH_BUTTON) {
        auto& after = wnd.router().table(QStringLiteral("after"));
        if (currentModel().mHAS_LINK_GROUP) {
            after.onPrefix(QStringLiteral("selectchanged"), QStringLiteral("ch_synchronize_"),
                           [logic](const Notification&) { logic().ShowLinkState(); });
        }
        if (ChannelLogic::HasDelayLinkGroups()) {
            after.onPrefix(QStringLiteral("selectchanged"), QStringLiteral("delay_link_"),
                           [logic](const Notification&) { logic().ShowLinkState(); });
        }
    }
    auto& menu = wnd.router().table(QStringLiteral("menu"));
    menu.onPrefix(QStringLiteral("menuclick"), QStringLiteral("link_group_"),
                  [&wnd, logic](const Notification& n) {
                      // A negative menu index is clamped to group 0. menuChannel gives the channel
                      // whose menu was opened.
                      logic().SetChSynchronize(wnd.menuChannel(), std::max(n.index, 0));
                  })
        .onPrefix(QStringLiteral("menuclick"), QStringLiteral("delay_link_group_"),
                  [&wnd, logic](const Notification& n) {
                      logic().SetChDelayLink(wnd.menuChannel(), std::max(n.index, 0));
                  });
}

// Without a pair of mirror roles on one side nothing can be linked: the link goes off and says why.
bool refuseUnlinkable(CMainWnd& wnd) {
    ChannelLogic& logic = wnd.controller()->channels();
    // Refuses nothing when the profile has a linkable pair; otherwise it switches the link off and
    // shows the reason.
    if (HasLinkablePair(wnd.controller()->profile())) {
        return false;
    }
    logic.SetOutputLinkOff();
    CMsgWnd::ShowMessageBox(&wnd, QStringLiteral("${tips}"), QStringLiteral("${not_linkable_tips}"),
                            {QStringLiteral("${confirm}")});
    return true;
}

// The user picks the pairs; cancelling leaves the link as it was (and the button showing it).
void selectLinkPairs(CMainWnd& wnd) {
    ChannelLogic& logic = wnd.controller()->channels();
    std::vector<device::ChannelPair> pairs;
    // A result of 1 means the user confirmed, and pairs holds the choice. Any other result leaves
    // the link as it was and only refreshes the display.
    if (CMsgLinkSelWnd::Run(&wnd, wnd.controller()->profile(), pairs) == 1) {
        logic.SetOutputLinkPairs(pairs);
    } else {
        logic.ShowLinkState();
    }
}

void addOutputButtonRoutes(CMainWnd& wnd) {
    auto logic = [&wnd]() -> ChannelLogic& { return wnd.controller()->channels(); };
    const QString tips = QStringLiteral("${tips}");
    auto& main = wnd.router().table(QStringLiteral("main"));
    main.on(
        QStringLiteral("click"), QStringLiteral("btn_lock_output"), [&wnd, logic, tips](const Notification&) {
            // The lock state is read before asking, so answer 1 sets the opposite of what was in
            // force.
            const bool locked = wnd.controller()->profile().lockMode;
            const int answer = CMsgWnd::ShowMessageBox(&wnd, tips,
                                                       locked ? QStringLiteral("${unlock_output_tips}")
                                                              : QStringLiteral("${lock_output_tips}"));
            if (answer == 1) {
                logic().SetOutputLock(!locked);
            } else {
                // Declined: the button shows the state that stays in force.
                if (auto* b = qobject_cast<QAbstractButton*>(wnd.control(QStringLiteral("btn_lock_output")));
                    b != nullptr && b->isCheckable()) {
                    b->setChecked(locked);
                }
            }
        });
    main.on(QStringLiteral("click"), QStringLiteral("btn_link_output"),
            [&wnd, logic, tips](const Notification&) {
                const auto& cfg = currentModel();
                // The checks run in order: a profile that cannot be linked is refused first, then
                // models that select channels go to the pair dialog, then an active link is
                // switched off without asking. Only otherwise is the copy direction asked.
                if (refuseUnlinkable(wnd)) {
                    return;
                }
                if (cfg.mSELECT_LINK_CHANNEL) {
                    selectLinkPairs(wnd);
                    return;
                }
                if (wnd.controller()->profile().linkMode) {
                    logic().SetOutputLinkOff();
                    return;
                }
                const int answer = CMsgCheckBoxWnd::Run(&wnd, tips, QStringLiteral("${link_tips}"),
                                                        QStringLiteral("${copy_left_to_right}"),
                                                        QStringLiteral("${copy_right_to_left}"));
                // Answers 1 and 2 pass through as the copy direction; any other answer, such as a
                // closed box, turns the link on with 0.
                logic().SetOutputLinkOn(answer == 1 || answer == 2 ? answer : 0);
            });
    main.on(QStringLiteral("click"), QStringLiteral("btn_link_select"), [&wnd](const Notification&) {
        // Does nothing on models without channel selection.
        if (!currentModel().mSELECT_LINK_CHANNEL) {
            return;
        }
        if (!refuseUnlinkable(wnd)) {
            selectLinkPairs(wnd);
        }
    });
    main.on(QStringLiteral("click"), QStringLiteral("btn_reset_link"),
            [logic](const Notification&) { logic().ResetAllLinks(); });
    main.on(QStringLiteral("click"), QStringLiteral("btn_reset_output"), [&wnd, tips](const Notification&) {
        const int answer = CMsgWnd::ShowMessageBox(
            &wnd, tips, QStringLiteral("${empty_output_tips}"),
            {QStringLiteral("${default}"), QStringLiteral("${cancel}"), QStringLiteral("${emptied}")});
        // The answer index passes on unchanged, cancel included, and SetOutputReset decides what
        // each index does.
        wnd.controller()->SetOutputReset(answer);
    });
}

} // namespace

// Runs the same refusal check and pair dialog as btn_link_select, but without the check on the
// model.
void openLinkSelection(CMainWnd& wnd) {
    if (!refuseUnlinkable(wnd)) {
        selectLinkPairs(wnd);
    }
}

// Adds the volume, option and output-button routes to wnd's router tables.
void addChannelRoutes(CMainWnd& wnd) {
    addVolumeRoutes(wnd);
    addOptionRoutes(wnd);
    addOutputButtonRoutes(wnd);
}

} // namespace nevrix
