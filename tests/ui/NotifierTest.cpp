// Notifications come from user actions only, with the type names the router expects; values the
// program sets never raise one. Routes match by type and name, first match per table.

#include "kit/Notifier.h"
#include "UiTestEnv.h"
#include "kit/UiLoader.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace nevrix {
namespace {

using kit::Notification;

class NotifierTest : public ::testing::Test {
protected:
    // SetUp adds all four widgets to a layout on window, so they become its children and go when
    // window's unique_ptr is destroyed; the raw pointers below are only valid for the test's
    // length.
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto* box = new QVBoxLayout(window.get());
        mute = new QPushButton(QStringLiteral("M"));
        mute->setObjectName(QStringLiteral("ch_mute_3"));
        mute->setCheckable(true);
        // The user data "3" is what shows up as the index in the mute button's notifications, as
        // in "click ch_mute_3 3"; the other widgets get none, and their lines carry no index.
        kit::setUserData(mute, QStringLiteral("3"));
        slider = new QSlider(Qt::Horizontal);
        slider->setObjectName(QStringLiteral("slider_main_volume"));
        // Range 0..40: ValuesSetByTheProgramRaiseNothing puts the slider at 40, the top end, so
        // that keys and the wheel cannot move it further.
        slider->setRange(0, 40);
        edit = new QLineEdit(QStringLiteral("30"));
        edit->setObjectName(QStringLiteral("edit_main_volume"));
        combo = new QComboBox;
        combo->setObjectName(QStringLiteral("comb_ch_unit"));
        combo->addItems({QStringLiteral("ms"), QStringLiteral("cm"), QStringLiteral("inch")});
        for (QWidget* w : std::initializer_list<QWidget*>{mute, slider, edit, combo}) {
            box->addWidget(w);
        }
        // Each notification is recorded as "type name", with " index" appended only when the index
        // is 0 or more. For example, type click, name ch_mute_3 and index 3 give "click ch_mute_3
        // 3", while the slider's lines end at its name.
        notifier = new kit::Notifier(window.get(), [this](const Notification& n) {
            seen << n.type + u' ' + n.name + (n.index >= 0 ? u' ' + QString::number(n.index) : QString());
        });
        // Only window is watched, yet the tests expect events from all four children to come
        // through.
        notifier->watch(window.get());
        // The window is shown so that QTest key and mouse events and focus changes reach the
        // widgets.
        window->show();
    }

    // What `action` raised, in order.
    QStringList raised(const std::function<void()>& action) {
        // seen is cleared first, so the list returned holds only what action raised, in order;
        // anything left over from SetUp or an earlier check is dropped.
        seen.clear();
        action();
        return seen;
    }

    std::unique_ptr<QWidget> window;
    QPushButton* mute = nullptr;
    QSlider* slider = nullptr;
    QLineEdit* edit = nullptr;
    QComboBox* combo = nullptr;
    kit::Notifier* notifier = nullptr;
    QStringList seen;
};

TEST_F(NotifierTest, UserActionsRaiseTheirTypes) {
    // A checkable button clicked by the mouse gives two notifications, click and then
    // selectchanged, both carrying the index 3.
    EXPECT_EQ(raised([&] { QTest::mouseClick(mute, Qt::LeftButton); }),
              QStringList({"click ch_mute_3 3", "selectchanged ch_mute_3 3"}));
    EXPECT_EQ(raised([&] { QTest::keyClick(slider, Qt::Key_Right); }),
              QStringList{"valuechanged slider_main_volume"});
    // A drag has three steps: the slider is held down, moved to 20, then released. It reports
    // movevaluechanged while it is down and valuechanged on release, in that order.
    EXPECT_EQ(raised([&] {
                  slider->setSliderDown(true);
                  slider->setSliderPosition(20);
                  slider->setSliderDown(false);
              }),
              QStringList({"movevaluechanged slider_main_volume", "valuechanged slider_main_volume"}));
    // A turn of the wheel moves the slider as a key does; it is the user's move as much.
    const auto turnWheel = [&](int notches) {
        // The y angle delta is 120 per notch; a positive value turns the wheel up. sendEvent
        // delivers the event synchronously, so raised sees the result before it returns.
        QWheelEvent turn(QPointF(slider->rect().center()),
                         QPointF(slider->mapToGlobal(slider->rect().center())), QPoint(),
                         QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &turn);
    };
    // The value is compared as well, so that a notification with no actual move would fail.
    const int beforeWheel = slider->value();
    EXPECT_EQ(raised([&] { turnWheel(1); }), QStringList{"valuechanged slider_main_volume"});
    EXPECT_GT(slider->value(), beforeWheel);
    EXPECT_EQ(raised([&] { turnWheel(-1); }), QStringList{"valuechanged slider_main_volume"});
    // Typing "5" into the edit, which starts as "30", is one text change.
    EXPECT_EQ(raised([&] { QTest::keyClicks(edit, QStringLiteral("5")); }),
              QStringList{"textchanged edit_main_volume"});
    EXPECT_EQ(raised([&] { QTest::keyClick(edit, Qt::Key_Return); }), QStringList{"return edit_main_volume"});
    // Up and Down in the line edit become their own notification types; they are not caret moves.
    EXPECT_EQ(raised([&] { QTest::keyClick(edit, Qt::Key_Up); }),
              QStringList{"valuechangedup edit_main_volume"});
    EXPECT_EQ(raised([&] { QTest::keyClick(edit, Qt::Key_Down); }),
              QStringList{"valuechangeddown edit_main_volume"});
    // Left is reported only when the caret is already at position 0; from position 1 the caret
    // just moves, and nothing is raised.
    edit->setCursorPosition(0);
    EXPECT_EQ(raised([&] { QTest::keyClick(edit, Qt::Key_Left); }),
              QStringList{"valuechangedleft edit_main_volume"});
    edit->setCursorPosition(1);
    EXPECT_EQ(raised([&] { QTest::keyClick(edit, Qt::Key_Left); }), QStringList()); // the caret moves inside
    // end(false) puts the caret at the end without selecting, so the next Right goes past the edge
    // and is reported.
    edit->end(false);
    EXPECT_EQ(raised([&] { QTest::keyClick(edit, Qt::Key_Right); }),
              QStringList{"valuechangedright edit_main_volume"});
    // Down in the combo changes its current item, and this is reported as itemselect.
    EXPECT_EQ(raised([&] { QTest::keyClick(combo, Qt::Key_Down); }), QStringList{"itemselect comb_ch_unit"});
    // contains is used rather than equality, since a double click also delivers a press and a
    // click, whose notifications are not pinned down here.
    EXPECT_TRUE(
        raised([&] { QTest::mouseDClick(edit, Qt::LeftButton); }).contains("dbclick edit_main_volume"));
}

// A key or a notch of the wheel moves one step of the slider, Shift the finest step; a touchpad's
// short turns add up to a notch. Each move is one user change.
TEST_F(NotifierTest, KeysAndTheWheelStepBySlidersStepAndShiftByItsFinest) {
    // A range of -600..0 with a step of 5, starting from -300, keeps every case away from both
    // ends, so each move is a full step.
    slider->setRange(-600, 0);
    slider->setSingleStep(5);
    const auto turn = [&](int angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent e(QPointF(slider->rect().center()), QPointF(slider->mapToGlobal(slider->rect().center())),
                      QPoint(), QPoint(0, angle), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &e);
    };
    // The cases run in order on one slider, so a partial wheel angle carries over from one case to
    // the next. "half a notch" (60) moves nothing and reports nothing; "the other half" brings the
    // total to 60 + 60 = 120, one notch, which moves 5 and reports once. In the same way, -240 is
    // two notches: -10 and two reports.
    const struct {
        const char* what;
        std::function<void()> action;
        int moved;
        int reports;
    } cases[] = {
        {"a notch up", [&] { turn(120, Qt::NoModifier); }, 5, 1},
        {"two notches down", [&] { turn(-240, Qt::NoModifier); }, -10, 2},
        {"a notch with Shift", [&] { turn(120, Qt::ShiftModifier); }, 1, 1},
        {"half a notch", [&] { turn(60, Qt::NoModifier); }, 0, 0},
        {"the other half", [&] { turn(60, Qt::NoModifier); }, 5, 1},
        {"Up", [&] { QTest::keyClick(slider, Qt::Key_Up); }, 5, 1},
        {"Shift+Up", [&] { QTest::keyClick(slider, Qt::Key_Up, Qt::ShiftModifier); }, 1, 1},
        {"Shift+Left", [&] { QTest::keyClick(slider, Qt::Key_Left, Qt::ShiftModifier); }, -1, 1},
    };
    slider->setValue(-300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = slider->value();
        // reports counts notifications and moved the change in value; both are checked for every
        // case.
        EXPECT_EQ(raised(c.action).size(), c.reports);
        EXPECT_EQ(slider->value() - before, c.moved);
    }
}

TEST_F(NotifierTest, FocusMovesRaiseKillFocusAndSetFocus) {
    // Focus events reach the widgets only in an active window; the ASSERT ends the test if
    // activation does not come within 1000 ms.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 1000));
    // Focus is set outside raised, so the notifications it causes are cleared before the move
    // being checked.
    edit->setFocus(Qt::TabFocusReason);
    // The widget losing focus is reported before the one gaining it.
    EXPECT_EQ(raised([&] { slider->setFocus(Qt::TabFocusReason); }),
              QStringList({"killfocus edit_main_volume", "setfocus slider_main_volume"}));
}

TEST_F(NotifierTest, ValuesSetByTheProgramRaiseNothing) {
    EXPECT_TRUE(raised([&] {
                    mute->setChecked(true);
                    slider->setValue(12);
                    // setSliderPosition while the slider is not held down is a program change too,
                    // with no drag around it.
                    slider->setSliderPosition(13);
                    edit->setText(QStringLiteral("12"));
                    combo->setCurrentIndex(2);
                }).isEmpty());
    // A key at the end of the range moves nothing, so it must not leave a pending user step that a
    // later program-set value would report.
    slider->setValue(40);
    EXPECT_TRUE(raised([&] {
                    QTest::keyClick(slider, Qt::Key_Right);
                    QWheelEvent turn(QPointF(slider->rect().center()),
                                     QPointF(slider->mapToGlobal(slider->rect().center())), QPoint(),
                                     QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                    QApplication::sendEvent(slider, &turn);
                    // This program-set value comes after a key and a notch that were both blocked
                    // at the top end. The list must still be empty.
                    slider->setValue(10);
                }).isEmpty());
}

TEST(NotifyRouterTest, FirstMatchPerTableAndEveryTableTried) {
    kit::NotifyRouter router;
    QStringList ran;
    // Within "main" the exact route comes before the prefix route, so ch_enable_2 runs only
    // "exact" while ch_enable_7 falls through to "prefix". The third route's type
    // "valuechanged|movevaluechanged" matches either type, as the cases show.
    router.table(QStringLiteral("main"))
        .on(QStringLiteral("click"), QStringLiteral("ch_enable_2"),
            [&](const Notification&) { ran << "exact"; })
        .onPrefix(QStringLiteral("click"), QStringLiteral("ch_enable_"),
                  [&](const Notification&) { ran << "prefix"; })
        .onPrefix(QStringLiteral("valuechanged|movevaluechanged"), QStringLiteral("slider_ch_volume_"),
                  [&](const Notification& n) { ran << QStringLiteral("volume %1").arg(n.index); });
    // The "after" table is tried as well, even when "main" has matched, so each click also runs
    // "after" whatever its name.
    router.table(QStringLiteral("after")).onAny(QStringLiteral("click"), [&](const Notification&) {
        ran << "after";
    });

    const struct {
        const char* type;
        const char* name;
        int index;
        QStringList expected;
    } cases[] = {
        {"click", "ch_enable_2", 2, {"exact", "after"}},
        {"click", "ch_enable_7", 7, {"prefix", "after"}},
        {"movevaluechanged", "slider_ch_volume_11", 11, {"volume 11"}},
        {"valuechanged", "slider_ch_volume_0", 0, {"volume 0"}},
        {"selectchanged", "ch_enable_2", 2, {}},
    };
    for (const auto& c : cases) {
        ran.clear();
        Notification n;
        n.type = QString::fromLatin1(c.type);
        n.name = QString::fromLatin1(c.name);
        n.index = c.index;
        // dispatch is expected to return true exactly when some handler ran; selectchanged matches
        // no route in either table and returns false.
        EXPECT_EQ(router.dispatch(n), !c.expected.isEmpty()) << c.name;
        EXPECT_EQ(ran, c.expected) << c.type << " " << c.name;
    }
}

} // namespace
} // namespace nevrix
