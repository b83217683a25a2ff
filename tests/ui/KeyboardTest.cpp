// The main page from the keyboard against the virtual device: Tab reaches every control the user
// can act on once, panel by panel, and Shift+Tab walks back; the focused control shows it; and
// keys change the setting the way the mouse does, up to the device.

#include "ControllerFixture.h"
#include "curve/UIEqualizer.h"
#include "kit/CCircleProgressUI.h"
#include "kit/PopupMenu.h"
#include "kit/Resources.h"
#include "kit/UiLoader.h"
#include "ui/ParameterWnds.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace nevrix::test {
namespace {

class KeyboardTest : public ControllerTest {
protected:
    void connectOne() {
        dev = addDevice(L"KEYS1");
        open();
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
        activate();
    }
    // The keyboard's focus is the active window's; a box or the loading window took it for a while.
    void activate() {
        wnd->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(wnd.get()));
    }
    // Keys as the keyboard sends them: to whatever has the focus in the window (the main one
    // unless named).
    void press(QKeyCombination k, QWidget* window = nullptr) {
        QWidget* in = window != nullptr ? window : wnd.get();
        QWidget* to = in->focusWidget();
        QTest::keyClick(to != nullptr ? to : in, k.key(), k.keyboardModifiers());
    }
    // The controls a user can act on, by this test's own account: the named, shown and enabled
    // buttons, check boxes, combo boxes, sliders, edits, the adjustable ring and the curve.
    static std::vector<QWidget*> actionable(QWidget* window) {
        std::vector<QWidget*> out;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            const QString name = w->objectName();
            if (w->window() != window || name.isEmpty() || name.startsWith(QLatin1String("qt_")) ||
                !w->isVisibleTo(window) || !w->isEnabled()) {
                continue;
            }
            bool acts = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                        qobject_cast<QLineEdit*>(w) || qobject_cast<UIEqualizer*>(w) ||
                        (qobject_cast<QAbstractSlider*>(w) && !qobject_cast<QScrollBar*>(w));
            if (auto* ring = qobject_cast<kit::CCircleProgressUI*>(w)) {
                acts = ring->property("adjustable").toBool();
            }
            if (acts) {
                out.push_back(w);
            }
        }
        return out;
    }
    // Tab from nothing focused in the active `window` until the focus comes round again, checking
    // that every actionable control is reached once; returns the controls in the order reached.
    std::vector<QWidget*> tabRound(QWidget* window) {
        const std::vector<QWidget*> expected = actionable(window);
        if (QWidget* f = window->focusWidget()) {
            f->clearFocus();
        }
        press(QKeyCombination(Qt::Key_Tab), window);
        QWidget* first = window->focusWidget();
        if (first == nullptr) {
            ADD_FAILURE() << "Tab reached nothing";
            return {};
        }
        std::vector<QWidget*> order{first};
        for (std::size_t i = 0; i < expected.size() + 10; ++i) {
            press(QKeyCombination(Qt::Key_Tab), window);
            QWidget* now = window->focusWidget();
            if (now == nullptr) {
                ADD_FAILURE() << "the focus went after " << order.back()->objectName().toStdString();
                return order;
            }
            if (now == first) {
                break;
            }
            order.push_back(now);
        }
        const std::set<QWidget*> reached(order.begin(), order.end());
        EXPECT_EQ(reached.size(), order.size()) << "reached twice in " << names(order).toStdString();
        std::vector<QWidget*> missing;
        std::vector<QWidget*> extra;
        const std::set<QWidget*> wanted(expected.begin(), expected.end());
        std::set_difference(wanted.begin(), wanted.end(), reached.begin(), reached.end(),
                            std::back_inserter(missing));
        std::set_difference(reached.begin(), reached.end(), wanted.begin(), wanted.end(),
                            std::back_inserter(extra));
        EXPECT_TRUE(missing.empty()) << "never reached: " << names(missing).toStdString();
        EXPECT_TRUE(extra.empty()) << "reached but not a control: " << names(extra).toStdString();
        return order;
    }
    static QString names(const std::vector<QWidget*>& ws) {
        QStringList list;
        for (const QWidget* w : ws) {
            list << w->objectName();
        }
        return list.join(u' ');
    }

    std::shared_ptr<sim::VirtualDevice> dev;
};

TEST_F(KeyboardTest, TabReachesEveryControlOnceInPanelOrderAndShiftTabWalksBack) {
    connectOne();
    const std::vector<QWidget*> order = tabRound(wnd.get());
    ASSERT_GT(order.size(), 100u);
    QWidget* first = order.front();

    // Panel by panel in reading order: title bar, the left column top to bottom, curve, speaker
    // delay, crossover, band table, the outputs' tools, the channel strips.
    const char* const panels[] = {"title_bar",     "card_source",    "card_master",    "card_switches",
                                  "card_autosave", "card_curve",     "card_speakers",  "card_crossover",
                                  "card_eq",       "card_out_tools", "channel_strips", "bridge_pairs"};
    const auto panelOf = [&](const QWidget* w) {
        for (int i = 0; i < static_cast<int>(std::size(panels)); ++i) {
            if (wnd->control(QString::fromUtf8(panels[i]))->isAncestorOf(w)) {
                return i;
            }
        }
        return -1;
    };
    QWidget* strips = wnd->control(QStringLiteral("channel_strips"));
    for (std::size_t i = 0; i < order.size(); ++i) {
        const QWidget* w = order[i];
        SCOPED_TRACE(w->objectName().toStdString());
        ASSERT_GE(panelOf(w), 0) << "outside every panel";
        if (i == 0) {
            continue;
        }
        const QWidget* prev = order[i - 1];
        ASSERT_GE(panelOf(w), panelOf(prev)) << "after " << prev->objectName().toStdString();
        if (strips->isAncestorOf(w) && strips->isAncestorOf(prev)) {
            // Strips left to right, and within a strip never back up a row.
            ASSERT_GE(kit::userDataIndex(w), kit::userDataIndex(prev))
                << "after " << prev->objectName().toStdString();
            if (kit::userDataIndex(w) == kit::userDataIndex(prev)) {
                const QRect was(prev->mapTo(wnd.get(), QPoint()), prev->size());
                const QRect now(w->mapTo(wnd.get(), QPoint()), w->size());
                EXPECT_GE(now.center().y(), was.top()) << "after " << prev->objectName().toStdString();
            }
        }
    }

    // Shift+Tab: the same walk backwards, from the first control round to it again.
    first->setFocus(Qt::TabFocusReason);
    for (std::size_t i = 1; i <= order.size(); ++i) {
        press(QKeyCombination(Qt::ShiftModifier, Qt::Key_Tab));
        ASSERT_EQ(wnd->focusWidget(), order[(order.size() - i) % order.size()]) << "back step " << i;
    }
}

// A tool window gets the same keyboard with no code of its own: Tab goes round its controls in the
// order they read, and Escape closes it.
TEST_F(KeyboardTest, ToolWindowsTakeTheKeyboardAsThePageDoes) {
    connectOne();
    CNoiseGateWnd dlg(wnd.get(), ctl());
    QString error;
    ASSERT_TRUE(dlg.create(&error)) << error.toStdString();
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    const std::vector<QWidget*> order = tabRound(&dlg);
    ASSERT_GT(order.size(), 2u);
    for (std::size_t i = 1; i < order.size(); ++i) {
        const QRect was(order[i - 1]->mapTo(&dlg, QPoint()), order[i - 1]->size());
        const QRect now(order[i]->mapTo(&dlg, QPoint()), order[i]->size());
        // Reading order: never back up a row.
        EXPECT_GE(now.center().y(), was.top()) << names(order).toStdString();
    }
    press(QKeyCombination(Qt::Key_Escape), &dlg);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(KeyboardTest, FocusedControlsShowTheFocus) {
    // The skin's style sheet, as the program sets it, holds the focus rules.
    ASSERT_TRUE(kit::applySkinTheme(96));
    const auto unstyled = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    connectOne();
    // One of each kind: style-sheet buttons, combos, edits, check boxes and sliders, and the
    // controls that paint themselves (a selected switch, the ring, the curve).
    const char* const kinds[] = {"btn_scene",        "ch_mute_0",        "hp_type",
                                 "edit_main_volume", "enableAutoSave",   "slider_main_volume",
                                 "btnConnect",       "main_volume_ring", "equalizer"};
    QWidget* elsewhere = wnd->control(QStringLiteral("btn_devices"));
    for (const char* name : kinds) {
        SCOPED_TRACE(name);
        QWidget* w = wnd->control(QString::fromUtf8(name));
        ASSERT_NE(w, nullptr);
        elsewhere->setFocus(Qt::TabFocusReason);
        ASSERT_FALSE(w->hasFocus());
        const QImage plain = w->grab().toImage();
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(w->hasFocus());
        const QImage focused = w->grab().toImage();
        EXPECT_NE(plain, focused);
    }
}

// Each key edit as a user makes it, and the value it changes in a setting.
struct KeyEdit {
    const char* what;
    const char* control;
    std::vector<QKeyCombination> keys;
    std::function<double(const Profile&)> value;
    std::optional<double> change; // exact change, where the key promises one
};

TEST_F(KeyboardTest, KeysChangeTheDeviceAsTheMouseDoesInOneStep) {
    connectOne();
    auto* curve = wnd->control<UIEqualizer>(QStringLiteral("equalizer"));
    ASSERT_NE(curve, nullptr);
    if (!curve->dragAllDirection()) {
        // The frequency moves in PEQ mode only; the switch asks first.
        confirmBoxes = true;
        wnd->control<QAbstractButton>(QStringLiteral("btn_arg_eq"))->click();
        drain();
        settle();
        confirmBoxes = false;
    }
    ASSERT_TRUE(curve->dragAllDirection());
    // Minus walks to the first band whatever was selected; three steps right is band 3.
    std::vector<QKeyCombination> toBand3(40, QKeyCombination(Qt::Key_Minus));
    toBand3.insert(toBand3.end(), 3, QKeyCombination(Qt::Key_Right));
    const auto with = [](std::vector<QKeyCombination> keys, std::initializer_list<QKeyCombination> more) {
        keys.insert(keys.end(), more);
        return keys;
    };
    const auto band3 = [](auto field) {
        return
            [field](const Profile& p) { return static_cast<double>(field(p.eqArray[p.currOutChannel][3])); };
    };
    // The frequency first: a fresh read of the device leaves PEQ mode as the device has it.
    const KeyEdit edits[] = {
        {"curve: Shift+Right raises its frequency", "equalizer",
         with(toBand3, {Qt::ShiftModifier | Qt::Key_Right}), band3([](const EqBand& b) { return b.freq; }),
         std::nullopt},
        {"curve: Up twice raises the band 1 dB", "equalizer",
         with(toBand3, {QKeyCombination(Qt::Key_Up), QKeyCombination(Qt::Key_Up)}),
         band3([](const EqBand& b) { return b.eqGain; }), 1.0},
        {"curve: Shift+Down lowers it a tenth", "equalizer",
         with(toBand3, {Qt::ShiftModifier | Qt::Key_Down}), band3([](const EqBand& b) { return b.eqGain; }),
         -0.1},
        {"combo: Down takes the next slope",
         "hp_slop",
         {QKeyCombination(Qt::Key_Down)},
         [](const Profile& p) { return p.channels[p.currOutChannel].crossover.hp.slope; },
         1.0},
        {"button: Space mutes output 1",
         "ch_mute_0",
         {QKeyCombination(Qt::Key_Space)},
         [](const Profile& p) { return p.channels[0].mute ? 1.0 : 0.0; },
         1.0},
        {"button: Return inverts output 2",
         "ch_phase_1",
         {QKeyCombination(Qt::Key_Return)},
         [](const Profile& p) { return p.channels[1].phase ? 1.0 : 0.0; },
         1.0},
    };
    for (const KeyEdit& e : edits) {
        SCOPED_TRACE(e.what);
        QWidget* w = wnd->control(QString::fromUtf8(e.control));
        ASSERT_NE(w, nullptr);
        activate();
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(w->hasFocus());
        const double was = e.value(ctl().profile());
        const std::size_t steps = ctl().history().undoSteps();
        for (const QKeyCombination k : e.keys) {
            press(k);
        }
        drain();
        settle();
        const double now = e.value(ctl().profile());
        ASSERT_NE(now, was);
        if (e.change) {
            EXPECT_NEAR(now - was, *e.change, 1e-4);
        }
        EXPECT_EQ(ctl().history().undoSteps(), steps + 1);
        // What a fresh read of the device brings back.
        readDeviceAfresh();
        EXPECT_NEAR(e.value(ctl().profile()), now, 1e-4);
    }
}

TEST_F(KeyboardTest, MenuButtonsOpenFromTheKeyboardAndEscapeClosesTheMenu) {
    connectOne();
    auto* button = wnd->control<QAbstractButton>(QStringLiteral("btn_option"));
    ASSERT_NE(button, nullptr);
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        button->setFocus(Qt::TabFocusReason);
        press(QKeyCombination(key));
        kit::PopupMenu* menu = wnd->currentMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->isVisible());
        // The arrows walk the items.
        QTest::keyClick(menu, Qt::Key_Down);
        EXPECT_NE(menu->activeAction(), nullptr);
        QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_FALSE(menu->isVisible());
    }
}

} // namespace
} // namespace nevrix::test
