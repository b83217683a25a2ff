// The channel strip of the main page against a connected virtual amplifier: edits reach the
// device, and the output reset runs on its worker and hands its result back to the page.

#include "ControllerFixture.h"
#include "controller/ChannelSlot.h"
#include "tests/model/ModelScope.h"
#include "ui/CMsgLinkSelWnd.h"
#include "ui/kit/PopupMenu.h"
#include "ui/kit/ThemeColors.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSlider>
#include <QtTest/QTest>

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
    void type(const char* name, const char* text) {
        auto* edit = wnd->control<QLineEdit>(QString::fromUtf8(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromUtf8(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Output channel ch of the live scene, where the device keeps channel settings.
    sim::ChannelWire wire(int ch) {
        sim::ChannelWire w;
        dev->withState([&](sim::DeviceState& d) {
            w = d.scenes[0].sources[kChannelSettingSource].channels[static_cast<std::size_t>(ch)];
        });
        return w;
    }
    std::shared_ptr<sim::VirtualDevice> dev;
};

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
    clock->advance(1000); // past the slider throttle, so the move goes out at once
    auto* slider = wnd->control<QSlider>(QStringLiteral("slider_ch_volume_3"));
    ASSERT_NE(slider, nullptr);
    const int before = slider->value();
    slider->setFocus();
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
