// Undo, redo and A/B on the main page against the virtual device: a drag is one step, undo and redo
// put the device back where the page is (read back after a reconnect), the A/B key sends only what
// differs, and edits made with no device are offered to the device that connects.

#include "ControllerFixture.h"
#include "kit/PopupMenu.h"
#include "kit/UserInput.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <set>

namespace nevrix::test {
namespace {

// Adds one virtual device, kept in dev, to the controller fixture, with keyboard shortcuts that
// wait until the device has every queued command and a count of the setting commands it received,
// so a test can compare the page, the history and the device.
class EditHistoryWindowTest : public ControllerTest {
protected:
    // Must run before the other helpers, since it sets dev; settle(5) moves the manual clock so
    // the connection completes without real waiting.
    void connectOne() {
        dev = addDevice(L"UNDO1");
        open();
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    }
    void key(QKeyCombination k) {
        QTest::keyClick(wnd.get(), k.key(), k.keyboardModifiers());
        // drain comes before settle so every command the shortcut queued has reached the device
        // before the test reads the profile or the received list.
        drain();
        settle();
    }
    void undo() { key(Qt::ControlModifier | Qt::Key_Z); }
    void redo() { key(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z); }
    void switchTune() { key(QKeyCombination(Qt::Key_F9)); }
    // The device's setting as a fresh read brings it back.
    std::unique_ptr<Profile> readDevice() {
        // The copy is taken after a reconnect, so it holds what the device sent back, not the
        // page's edits; the reconnect also starts the edit history again.
        readDeviceAfresh();
        return std::make_unique<Profile>(ctl().profile());
    }
    void chooseRole(int ch, const char* menuKey, int type) {
        // The button click only opens the menu; it is closed, and a menu-click message is posted
        // with the menu key as name and the role type as text, e.g. key
        // output_menu_center_low_freq with "20" for channel 9.
        wnd->control<QAbstractButton>(QStringLiteral("ch_output_btn_%1").arg(ch))->click();
        settle();
        ASSERT_NE(wnd->currentMenu(), nullptr);
        wnd->currentMenu()->close();
        auto menuClick = std::make_unique<kit::MenuClick>();
        menuClick->name = QString::fromUtf8(menuKey);
        menuClick->userData = QString::number(type);
        wnd->postMessage(kit::kMenuClickMessage, 0, 0, std::move(menuClick));
        settle();
    }
    // Sub-commands of the sets the device received since `from`.
    std::multiset<int> setsSince(std::size_t from) const {
        // from is an index into the device's received list, usually its size noted just before an
        // action; only Dsp packets with the Set op count, and the multiset keeps repeats, so two
        // sends of one sub-command give two entries.
        std::multiset<int> out;
        const auto all = dev->received();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i].type == static_cast<std::uint8_t>(device::PacketType::Dsp) &&
                all[i].optype == static_cast<std::uint8_t>(device::OpType::Set)) {
                out.insert(all[i].subcmd);
            }
        }
        return out;
    }

    std::shared_ptr<sim::VirtualDevice> dev;
};

// Each edit as a user makes it, and the value it changes in a setting.
struct Edit {
    const char* name;
    std::function<void()> make;
    // Reads the one number the edit moves, so the page, the undone page and a fresh device read
    // are compared by the same function.
    std::function<double(const Profile&)> value;
};

TEST_F(EditHistoryWindowTest, EachEditIsOneStepAndUndoAndRedoPutTheDeviceWhereThePageIs) {
    connectOne();
    const Edit edits[] = {
        {"a volume drag",
         [this] { kit::input::drag(wnd->control(QStringLiteral("slider_ch_volume_0")), QPoint(-60, 0)); },
         [](const Profile& p) { return p.channels[0].gain; }},
        {"a band drag",
         [this] { kit::input::drag(wnd->control(QStringLiteral("eq_slider_4")), QPoint(0, -40)); },
         [](const Profile& p) { return p.eqArray[p.currOutChannel][4].eqGain; }},
        {"a crossover slope",
         [this] {
             ASSERT_TRUE(kit::input::chooseComboItem(wnd->control<QComboBox>(QStringLiteral("hp_slop")), 3));
         },
         [](const Profile& p) { return p.channels[p.currOutChannel].crossover.hp.slope; }},
        {"a speaker role", [this] { chooseRole(9, "output_menu_center_low_freq", 20); },
         [](const Profile& p) { return p.outputs[9]; }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        const double was = e.value(ctl().profile());
        e.make();
        drain();
        settle();
        const double changed = e.value(ctl().profile());
        // Stops the case if the edit changed nothing, since undo would then prove nothing.
        ASSERT_NE(changed, was);
        // A drag is many mouse moves yet must record as a single step.
        EXPECT_EQ(ctl().history().undoSteps(), 1u);

        undo();
        EXPECT_EQ(e.value(ctl().profile()), was);
        EXPECT_TRUE(ctl().history().canRedo());
        EXPECT_EQ(e.value(*readDevice()), was);

        // The read started the history again; the edit once more, then undo and redo.
        e.make();
        drain();
        settle();
        const double again = e.value(ctl().profile());
        ASSERT_NE(again, was);
        undo();
        EXPECT_EQ(e.value(ctl().profile()), was);
        redo();
        EXPECT_EQ(e.value(ctl().profile()), again);
        EXPECT_EQ(e.value(*readDevice()), again);
        // readDevice reconnected and emptied the history, so no undo step is left even though redo
        // was just used.
        EXPECT_FALSE(ctl().history().canUndo());
    }
}

TEST_F(EditHistoryWindowTest, TheSwitchKeySendsOnlyWhatDiffersBetweenTheTwoTunes) {
    connectOne();
    const float delayA = ctl().profile().channels[1].delay;
    std::size_t mark = dev->received().size();
    switchTune();
    // B starts as a copy of A: nothing to send.
    EXPECT_TRUE(setsSince(mark).empty());
    EXPECT_EQ(kit::shownText(wnd->control(QStringLiteral("label_tune"))), QStringLiteral("Tune B (F9: A)"));
    type("edit_ch_delay_1", "2.5");
    drain();
    settle();
    ASSERT_FLOAT_EQ(ctl().profile().channels[1].delay, 2.5f);

    mark = dev->received().size();
    switchTune();
    // Only channel 1's delay differs between the tunes, so switching back to A sends exactly one
    // Set, with the channel-delay sub-command.
    EXPECT_EQ(setsSince(mark), (std::multiset<int>{device::raw(device::DspSub::DelayCh)}));
    EXPECT_FLOAT_EQ(ctl().profile().channels[1].delay, delayA);
    EXPECT_EQ(shown("edit_ch_delay_1").toDouble(), static_cast<double>(delayA));

    switchTune();
    EXPECT_FLOAT_EQ(ctl().profile().channels[1].delay, 2.5f);
    EXPECT_FLOAT_EQ(readDevice()->channels[1].delay, 2.5f);
}

TEST_F(EditHistoryWindowTest, EditsMadeWithNoDeviceAreKeptAndOfferedWhenOneConnects) {
    // true makes the watcher answer the box with OK; false lets it close the box, which keeps the
    // device's setting.
    for (const bool send : {true, false}) {
        SCOPED_TRACE(send ? "sent to the device" : "discarded for the device's setting");
        connectOne();
        const float deviceGain = ctl().profile().channels[2].gain;
        ctl().Disconnect();
        settle();
        EXPECT_TRUE(wnd->control(QStringLiteral("label_offline"))->isVisible());
        type("edit_ch_volume_2", "-9.5");
        settle();
        const float offlineGain = ctl().profile().channels[2].gain;
        ASSERT_NE(offlineGain, deviceGain);
        EXPECT_TRUE(ctl().offlineEdits());

        boxes.clear();
        confirmBoxes = send;
        ctl().Connect(false);
        settle(5);
        drain();
        settle(5);
        // Reset before the checks so any later box is only closed.
        confirmBoxes = false;
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes.front().startsWith(QStringLiteral("This page holds edits")))
            << boxes.front().toStdString();
        EXPECT_FALSE(ctl().offlineEdits());
        EXPECT_FALSE(wnd->control(QStringLiteral("label_offline"))->isVisible());
        const float want = send ? offlineGain : deviceGain;
        EXPECT_FLOAT_EQ(ctl().profile().channels[2].gain, want);
        EXPECT_FLOAT_EQ(readDevice()->channels[2].gain, want);
        wnd.reset();
        // A fresh bus means the next pass's connectOne adds its device to an empty bus and opens a
        // new window.
        bus = std::make_shared<sim::VirtualBus>();
    }
}

} // namespace
} // namespace nevrix::test
