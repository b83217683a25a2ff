// The channel strip of the main page against a connected virtual amplifier: edits reach the
// device, and the output reset runs on its worker and hands its result back to the page.

#include "ControllerFixture.h"
#include "controller/ChannelSlot.h"
#include "device/Packet.h"
#include "kit/CCircleProgressUI.h"
#include "kit/PopupMenu.h"
#include "kit/ThemeColors.h"
#include "tests/model/ModelScope.h"
#include "ui/CMsgLinkSelWnd.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <vector>

namespace nevrix::test {
namespace {

class ChannelPageTest : public ControllerTest {
protected:
    void connectOne() {
        dev = addDevice(L"C1");
        open();
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    }
    // Output channel ch of the live scene, where the device keeps channel settings.
    sim::ChannelWire wire(int ch) {
        sim::ChannelWire w;
        dev->withState([&](sim::DeviceState& d) {
            w = d.scenes[0].sources[kChannelSettingSource].channels[static_cast<std::size_t>(ch)];
        });
        return w;
    }
    // The main-volume bytes the device was sent, in order.
    std::vector<int> mainVolumesSent() const {
        std::vector<int> bytes;
        for (const auto& p : dev->received()) {
            if (p.type == device::raw(device::PacketType::Dsp) &&
                p.subcmd == device::raw(device::DspSub::Volume) &&
                p.optype == device::raw(device::OpType::Set) && !p.payload.empty()) {
                bytes.push_back(static_cast<std::int8_t>(p.payload[0]));
            }
        }
        return bytes;
    }
    int deviceMainVolume() const {
        int v = 0;
        dev->withState([&v](sim::DeviceState& d) { v = static_cast<std::int8_t>(d.global.volume); });
        return v;
    }
    // Until a value cached by the slider throttle has gone out (its timer runs on real time).
    void flushMainVolume() {
        QElapsedTimer t;
        t.start();
        while (ctl().channels().MainVolumePending() && t.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        drain();
        settle();
    }
    std::shared_ptr<sim::VirtualDevice> dev;
};

void sendMouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A drag on the ring, one step of value at a time: up raises, down lowers.
void dragRing(kit::CCircleProgressUI* ring, int steps) {
    const QPointF start = QRectF(ring->rect()).center();
    sendMouse(ring, QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int i = 1; i <= std::abs(steps); ++i) {
        const double dy = (i + 0.5) * ring->pixelsPerStep();
        sendMouse(ring, QEvent::MouseMove, start - QPointF(0, steps > 0 ? dy : -dy), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    sendMouse(ring, QEvent::MouseButtonRelease, start, Qt::NoButton);
}

void wheelRing(kit::CCircleProgressUI* ring, int notches) {
    const QPointF at = QRectF(ring->rect()).center();
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent e(at, ring->mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(ring, &e);
        QCoreApplication::processEvents();
    }
}

// The master volume as a user meets it, step after step: the edit, the slider and the ring show
// the value the profile holds and the device was sent, after the device has answered too; leaving
// the edit changes nothing; a reconnect shows the same value again.
TEST_F(ChannelPageTest, MainVolumeShowsWhatItSendsAndKeepsIt) {
    dev = addDevice(L"C1");
    const auto wireOf = [](int x) { return ChannelLogic::MainVolumeWireValue(x); };
    dev->withState([&](sim::DeviceState& d) { d.global.volume = static_cast<std::uint8_t>(wireOf(28)); });
    open();
    settle(5);
    ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    auto* slider = wnd->control<QSlider>(QStringLiteral("slider_main_volume"));
    auto* ring = wnd->control<kit::CCircleProgressUI>(QStringLiteral("main_volume_ring"));
    auto* edit = wnd->control<QLineEdit>(QStringLiteral("edit_main_volume"));
    ASSERT_TRUE(slider && ring && edit);
    wnd->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wnd.get()));
    const std::string off = ctl().offText();

    const auto keys = [](QWidget* w, const std::vector<Qt::Key>& pressed) {
        w->setFocus(Qt::TabFocusReason);
        for (const Qt::Key k : pressed) {
            QTest::keyClick(w, k);
        }
    };
    const auto tabThrough = [&] {
        edit->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(edit->hasFocus());
        QTest::keyClick(edit, Qt::Key_Tab);
        ASSERT_FALSE(edit->hasFocus());
    };
    // From 28 down to 20 with the mouse held, 50 ms a step: the throttle sends some, the last one
    // goes out from its timer, and the device's answers arrive while the drag goes on.
    const auto dragSlider = [&] {
        const std::size_t before = mainVolumesSent().size();
        slider->setSliderDown(true);
        for (int v = 27; v >= 20; --v) {
            clock->advance(50);
            slider->setSliderPosition(v);
            drain();
        }
        slider->setSliderDown(false);
        flushMainVolume();
        const auto bytes = mainVolumesSent();
        ASSERT_GT(bytes.size(), before);
        const std::vector<int> during(bytes.begin() + static_cast<std::ptrdiff_t>(before), bytes.end());
        // Down the slider is more attenuation: the bytes never go back.
        EXPECT_TRUE(std::is_sorted(during.begin(), during.end()));
        EXPECT_EQ(during.back(), wireOf(20));
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        int shows;
    };
    const Step steps[] = {
        {"fresh start", [] {}, 28},
        {"edit entered and left with Tab", tabThrough, 28},
        {"and again", tabThrough, 28},
        {"10 typed", [&] { type("edit_main_volume", "10"); }, 10},
        {"-5 typed", [&] { type("edit_main_volume", "-5"); }, 0},
        {"28 typed", [&] { type("edit_main_volume", "28"); }, 28},
        {"OFF typed", [&] { type("edit_main_volume", off.c_str()); }, 0},
        {"28 typed again", [&] { type("edit_main_volume", "28"); }, 28},
        {"slider dragged to 20", dragSlider, 20},
        {"ring dragged up 5", [&] { dragRing(ring, 5); }, 25},
        {"ring dragged down 2", [&] { dragRing(ring, -2); }, 23},
        {"ring wheeled down 3", [&] { wheelRing(ring, -3); }, 20},
        {"ring wheeled up 1", [&] { wheelRing(ring, 1); }, 21},
        {"ring up 2 by the arrow keys",
         [&] {
             keys(ring, {Qt::Key_Up, Qt::Key_Right});
         },
         23},
        {"ring down a page (a tenth of 40)", [&] { keys(ring, {Qt::Key_PageDown}); }, 19},
        {"slider up a page", [&] { keys(slider, {Qt::Key_PageUp}); }, 29},
        {"slider down 8 by the arrow keys", [&] { keys(slider, std::vector<Qt::Key>(8, Qt::Key_Left)); }, 21},
        {"edit left once more", tabThrough, 21},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        clock->advance(1000);
        step.act();
        flushMainVolume();
        EXPECT_EQ(ctl().profile().mainVolume, step.shows);
        EXPECT_EQ(slider->value(), step.shows);
        EXPECT_EQ(ring->value(), step.shows);
        EXPECT_EQ(edit->text(), QString::number(step.shows));
        EXPECT_EQ(deviceMainVolume(), wireOf(step.shows));
    }

    ctl().Disconnect();
    ctl().Connect(false);
    settle(5);
    EXPECT_EQ(ctl().profile().mainVolume, 21);
    EXPECT_EQ(edit->text(), QStringLiteral("21"));
    EXPECT_EQ(ring->value(), 21);
}

TEST_F(ChannelPageTest, TypedDelayAndVolumeReachTheDevice) {
    connectOne();
    type("edit_ch_delay_1", "2.5");
    type("edit_ch_volume_1", "-12");
    const float typed = ctl().profile().channels[1].gain;
    drain();
    // The edit shows the gain plus the record's edit offset.
    EXPECT_FLOAT_EQ(typed, -12.0f - currentModel().mChVolumeEditDiff);
    const auto w = wire(1);
    EXPECT_EQ(w.delay, (std::array<std::uint8_t, 3>{2, 0x01, 0xF4}));
    EXPECT_EQ(shown("edit_ch_delay_1"), QStringLiteral("2.500 ms"));
}

// The device answers every trim with the level it now holds, and that answer is applied to the
// page: a level the device stored wrongly would snap the strip back.
TEST_F(ChannelPageTest, ChannelVolumeKeepsItsLevelOnceTheDeviceAnswers) {
    connectOne();
    const float diff = currentModel().mChVolumeEditDiff;
    type("edit_ch_volume_1", "-12");
    auto* slider = wnd->control<QSlider>(QStringLiteral("slider_ch_volume_3"));
    ASSERT_NE(slider, nullptr);
    const int before = slider->value();
    // Leaving the edit enters its text once more (in an active window), so the clock moves on after.
    slider->setFocus();
    clock->advance(1000); // past the slider throttle, so the move goes out at once
    slider->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int dragged = slider->value();
    ASSERT_LT(dragged, before);
    drain();
    settle();
    struct Case {
        int ch;
        float gain;
    };
    for (const Case c : {Case{1, -12.0f - diff}, Case{3, static_cast<float>(dragged) / 10.0f}}) {
        SCOPED_TRACE(c.ch);
        EXPECT_FLOAT_EQ(ctl().profile().channels[c.ch].gain, c.gain);
        // With hundredths the device holds the attenuation, whole and hundredths.
        const float att = 0.0f - c.gain;
        const auto w = wire(c.ch);
        EXPECT_EQ(w.trim[0], static_cast<int>(att));
        EXPECT_EQ(w.trim[1], static_cast<int>(std::lround((att - std::trunc(att)) * 100.0f)));
    }
    EXPECT_EQ(shown("edit_ch_volume_1"), QStringLiteral("-12.0dB"));
    EXPECT_EQ(slider->value(), dragged);
    // Committing the text the answer left changes nothing.
    type("edit_ch_volume_1", shown("edit_ch_volume_1").toUtf8().constData());
    drain();
    settle();
    EXPECT_FLOAT_EQ(ctl().profile().channels[1].gain, -12.0f - diff);
}

TEST_F(ChannelPageTest, OutputResetRunsOnItsWorkerAndEmptiesTheRoles) {
    connectOne();
    auto& p = ctl().profile();
    p.lockMode = true;
    p.outputs[0] = 3;
    dev->withState(
        [](sim::DeviceState& d) { d.scenes[0].sources[kChannelSettingSource].channels[0].type = 3; });
    p.linkGroup[2] = 1;
    ctl().SetOutputReset(2);
    settle();
    drain();
    EXPECT_FALSE(p.lockMode);
    EXPECT_EQ(p.outputs[0], 0);
    EXPECT_EQ(p.linkGroup[2], 0);
    EXPECT_EQ(wire(0).type, 0);
    EXPECT_EQ(ctl().runningWorkers(), 0);
}

// Left and right at the ends of an edit walk the strips, then the crossover and band edits.
TEST_F(ChannelPageTest, ArrowsWalkTheEditBoxes) {
    connectOne();
    struct Case {
        const char* from;
        Qt::Key key;
        const char* to;
    };
    for (const auto& c : {Case{"edit_main_volume", Qt::Key_Right, "edit_ch_volume_0"},
                          Case{"edit_ch_volume_0", Qt::Key_Right, "edit_ch_delay_0"},
                          Case{"edit_ch_delay_0", Qt::Key_Left, "edit_ch_volume_0"},
                          Case{"hp_freq", Qt::Key_Right, "eq_freq_0"}}) {
        auto* edit = wnd->control<QLineEdit>(QString::fromUtf8(c.from));
        ASSERT_NE(edit, nullptr) << c.from;
        edit->setFocus();
        edit->deselect();
        edit->setCursorPosition(c.key == Qt::Key_Left ? 0 : static_cast<int>(edit->text().size()));
        QTest::keyClick(edit, c.key);
        ASSERT_NE(wnd->focusWidget(), nullptr) << c.from;
        EXPECT_EQ(wnd->focusWidget()->objectName(), QString::fromUtf8(c.to)) << c.from;
    }
}

// Groups are picked from the menus and shown by number in the skin's colour of the group; a menu
// closed without a choice leaves the option as it was. The record has delay-link groups of its own.
TEST_F(ChannelPageTest, GroupMenusPickAndColourTheGroups) {
    ModelCfg cfg = test::builtInRecord();
    cfg.mHAS_DELAY_LINK_BUTTON = true;
    test::ModelScope scope(cfg);
    connectOne();
    auto& p = ctl().profile();
    auto* sync = wnd->control<QAbstractButton>(QStringLiteral("ch_synchronize_2"));
    ASSERT_NE(sync, nullptr);
    sync->click();
    settle();
    EXPECT_FALSE(sync->isChecked());
    ASSERT_NE(wnd->currentMenu(), nullptr);
    wnd->currentMenu()->item(QStringLiteral("link_group_3"))->trigger();
    settle();
    EXPECT_EQ(p.linkGroup[2], 3);
    EXPECT_TRUE(sync->isChecked());
    EXPECT_EQ(kit::shownText(sync), QStringLiteral("3"));
    const auto colour = kit::themeColor(QStringLiteral("link_group"), 3 + 7);
    ASSERT_TRUE(colour.has_value());
    EXPECT_TRUE(sync->styleSheet().contains(colour->background.name())) << sync->styleSheet().toStdString();

    auto* delay = wnd->control<QAbstractButton>(QStringLiteral("delay_link_4"));
    ASSERT_NE(delay, nullptr);
    delay->click();
    settle();
    wnd->currentMenu()->item(QStringLiteral("delay_link_group_2"))->trigger();
    settle();
    EXPECT_EQ(p.delayLinkGroup[4], 2);
    EXPECT_EQ(kit::shownText(delay), QStringLiteral("2"));
    // Any group keeps the left/right link away.
    EXPECT_FALSE(wnd->control(QStringLiteral("btn_link_output"))->isEnabled());
}

// A record whose left/right link picks its pairs: the window offers the mirrored pairs, the user
// ticks the second one, and only that pair is linked, on the page and in the device.
TEST_F(ChannelPageTest, LinkPairsArePickedInTheSelectionWindow) {
    ModelCfg cfg = test::builtInRecord();
    cfg.mSELECT_LINK_CHANNEL = true;
    cfg.mOUT_LINK_STAGE1_NUM = 6;
    test::ModelScope scope(cfg);
    connectOne();
    auto& p = ctl().profile();
    // Only the first four channels have roles, so exactly two pairs can be linked.
    std::fill(std::begin(p.outputs), std::end(p.outputs), 0);
    const int roles[] = {1, 7, 2, 8};
    std::copy(std::begin(roles), std::end(roles), p.outputs);
    auto* select = wnd->control<QAbstractButton>(QStringLiteral("btn_link_select"));
    ASSERT_NE(select, nullptr);
    EXPECT_FALSE(select->isHidden());

    QStringList labels;
    QStringList relabelled;
    QTimer picker;
    picker.setInterval(2);
    QObject::connect(&picker, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* sel = qobject_cast<CMsgLinkSelWnd*>(w);
            if (sel == nullptr || !sel->isVisible()) {
                continue;
            }
            picker.stop();
            for (int m = 0; m < CMsgLinkSelWnd::kMaxPairs; ++m) {
                if (QWidget* o = sel->control(QStringLiteral("check_box_%1").arg(m));
                    o != nullptr && !o->isHidden()) {
                    labels << kit::shownText(o);
                }
            }
            sel->control<QAbstractButton>(QStringLiteral("check_box_1"))->click();
            sel->control<QAbstractButton>(QStringLiteral("check_box_right"))->click();
            relabelled << kit::shownText(sel->control(QStringLiteral("check_box_1")));
            sel->control<QAbstractButton>(QStringLiteral("check_box_left"))->click();
            sel->control<QAbstractButton>(QStringLiteral("confirm_btn"))->click();
        }
    });
    picker.start();
    wnd->control<QAbstractButton>(QStringLiteral("btn_link_output"))->click();
    drain();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("CH1 -> CH2"), QStringLiteral("CH3 -> CH4")}));
    EXPECT_EQ(relabelled, QStringList{QStringLiteral("CH4 -> CH3")});
    EXPECT_TRUE(p.linkMode);
    EXPECT_EQ(p.linkOutputs[0], -1);
    EXPECT_EQ(p.linkOutputs[2], 3);
    EXPECT_EQ(p.linkOutputs[3], 2);
    sim::LinkWire link;
    dev->withState([&link](sim::DeviceState& d) { link = d.scenes[0].link; });
    EXPECT_EQ(link.link, 1);
    ASSERT_EQ(link.count, 1);
    EXPECT_EQ(link.pairs[0], 2);
    EXPECT_EQ(link.pairs[1], 3);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();

    // Reset links: the pair and every group are undone.
    p.linkGroup[5] = 2;
    wnd->control<QAbstractButton>(QStringLiteral("btn_reset_link"))->click();
    drain();
    EXPECT_FALSE(p.linkMode);
    EXPECT_EQ(p.linkGroup[5], 0);
    dev->withState([&link](sim::DeviceState& d) { link = d.scenes[0].link; });
    EXPECT_EQ(link.link, 0);
    wnd.reset(); // before the record goes
}

} // namespace
} // namespace nevrix::test
