// Speaker roles and bridges on the main page against a connected virtual amplifier: the role
// buttons after connecting, the output menu, a bridge click running on its worker, and replies of
// the live scene and of a stored one.

#include "ControllerFixture.h"
#include "controller/ChannelSlot.h"
#include "controller/ReplyMessages.h"
#include "kit/LanguageTable.h"
#include "kit/PopupMenu.h"

#include <QAbstractButton>
#include <QtTest/QTest>

namespace nevrix::test {
namespace {

class RolePageTest : public ControllerTest {
protected:
    void connectOne() {
        dev = addDevice(L"R1");
        // The channel 2 role is changed before open(), so a 22 seen after connecting can only have
        // been read from the device.
        dev->withState([](sim::DeviceState& d) {
            d.scenes[0].sources[kChannelSettingSource].channels[2].type =
                22; // not the factory role of channel 2
        });
        open();
        // Five settle rounds give the connection time to finish reading the device. The assertion
        // then checks that it reached Connected.
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    }
    // Copies channel ch of scene 0's channel-setting source as the simulated device holds it. The
    // copy is taken inside withState, so checks compare what was actually written to the device,
    // not what the page or profile shows.
    sim::ChannelWire wire(int ch) {
        sim::ChannelWire w;
        dev->withState([&](sim::DeviceState& d) {
            w = d.scenes[0].sources[kChannelSettingSource].channels[static_cast<std::size_t>(ch)];
        });
        return w;
    }
    // Wraps a device reply as the payload of a window message carrying the reply's message id and
    // wParam. Events are then processed so the window has handled the reply before the next check
    // runs.
    void post(device::DeviceReply r) {
        wnd->postMessage(static_cast<unsigned>(r.message), r.wParam, 0,
                         std::make_unique<ReplyMessagePayload>(std::move(r)));
        QCoreApplication::processEvents();
    }
    // A role button shows the role's short name, its tooltip the whole one.
    static QString roleText(int type) {
        return kit::LanguageTable::instance().resolve(QString::fromStdString(outputTypeShortText(type)));
    }
    static QString roleName(int type) {
        return kit::LanguageTable::instance().resolve(QString::fromUtf8(outputTypeButtonText(type)));
    }
    // Returns false both when the control is missing and when it is not a button, so an absent
    // control fails any check that expects true.
    bool checked(const QString& name) const {
        auto* b = qobject_cast<QAbstractButton*>(wnd->control(name));
        return b != nullptr && b->isChecked();
    }
    // Kept by the fixture so wire() and the tests can reach the device after connectOne() returns.
    std::shared_ptr<sim::VirtualDevice> dev;
};

TEST_F(RolePageTest, AfterConnectingChannelZeroIsShownWithTheDevicesRoles) {
    connectOne();
    const Profile& p = ctl().profile();
    EXPECT_EQ(p.currOutChannel, 0);
    EXPECT_EQ(ctl().channels().shownChannel(), 0);
    EXPECT_TRUE(checked(QStringLiteral("ch_enable_0")));
    EXPECT_EQ(p.outputs[2], 22);
    EXPECT_EQ(shown("ch_output_btn_2"), roleText(22));
    EXPECT_EQ(shown("ch_output_btn_0"), roleText(1));
    // These two checks keep the test meaningful: the device's role and channel 0's role must show
    // different texts. The role key must also resolve rather than stay an unresolved ${...}
    // placeholder.
    EXPECT_NE(roleText(22), roleText(1));
    EXPECT_FALSE(roleText(22).startsWith(QLatin1String("${")));
    EXPECT_EQ(wnd->control(QStringLiteral("ch_output_btn_2"))->toolTip(), roleName(22));
    EXPECT_NE(roleName(22), roleText(22));
    // The car picture shows the speakers that have a channel, named as the channel's role.
    EXPECT_TRUE(wnd->control(QStringLiteral("spk_item_22"))->isVisibleTo(wnd.get()));
    EXPECT_EQ(shown("speaker_22"), roleText(22));
    EXPECT_EQ(wnd->control(QStringLiteral("speaker_22"))->toolTip(), roleName(22));
    // Role 19 is on no channel after this connect, so its speaker item stays hidden while role
    // 22's is visible.
    EXPECT_FALSE(wnd->control(QStringLiteral("spk_item_19"))->isVisibleTo(wnd.get()));
}

TEST_F(RolePageTest, TheOutputMenuSetsTheRoleAndTheLockDisablesTheButtons) {
    connectOne();
    // Clicking channel 5's role button opens the output menu bound to that channel, which
    // menuChannel() reports.
    QTest::mouseClick(wnd->control<QAbstractButton>(QStringLiteral("ch_output_btn_5")), Qt::LeftButton);
    ASSERT_NE(wnd->currentMenu(), nullptr);
    EXPECT_EQ(wnd->menuChannel(), 5);
    // Channel 0 holds the front-left tweeter: its band is not free for channel 5.
    EXPECT_FALSE(
        wnd->currentMenu()->item(QStringLiteral("output_menu_front_left_mid_high_freq"))->isEnabled());
    EXPECT_TRUE(wnd->currentMenu()->item(QStringLiteral("output_menu_front_left_high_freq"))->isChecked());
    wnd->currentMenu()->close();
    // After the menu is closed, a menu click message is posted directly. Its name and userData
    // "20" carry the chosen role, which must then appear in the profile, on the wire and on the
    // button.
    auto click = std::make_unique<kit::MenuClick>();
    click->name = QStringLiteral("output_menu_center_low_freq");
    click->userData = QStringLiteral("20");
    wnd->postMessage(kit::kMenuClickMessage, 0, 0, std::move(click));
    QCoreApplication::processEvents();
    // drain() lets the role write reach the device before wire(5) is read.
    drain();
    EXPECT_EQ(ctl().profile().outputs[5], 20);
    EXPECT_EQ(wire(5).type, 20);
    EXPECT_EQ(shown("ch_output_btn_5"), roleText(20));
    EXPECT_EQ(ctl().channels().shownChannel(), 5);

    // With the output lock on, role buttons are disabled; channel 3's button stands for them here.
    ctl().channels().SetOutputLock(true);
    EXPECT_FALSE(wnd->control(QStringLiteral("ch_output_btn_3"))->isEnabled());
}

TEST_F(RolePageTest, ABridgeClickCopiesTheFirstChannelOnItsWorker) {
    connectOne();
    // Channel 0's gain is given a distinct value so the bridge can be seen copying it onto channel
    // 1.
    ctl().profile().channels[0].gain = -4.0f;
    QTest::mouseClick(wnd->control<QAbstractButton>(QStringLiteral("ch_bridge_0")), Qt::LeftButton);
    // settle() lets the bridge worker run and finish; drain() lets its writes reach the device.
    settle();
    drain();
    const Profile& p = ctl().profile();
    EXPECT_EQ(ctl().runningWorkers(), 0);
    EXPECT_EQ(wnd->loadingWindow(), nullptr);
    EXPECT_EQ(p.bridgeOutputs[0], 1);
    EXPECT_EQ(p.outputs[1], 1);
    // Channel 1's role before bridging is kept in outputs_bk. The second click restores that 7 to
    // channel 1.
    EXPECT_EQ(p.outputs_bk[1], 7);
    EXPECT_FLOAT_EQ(p.channels[1].gain, -4.0f);
    EXPECT_EQ(wire(1).type, 1);
    EXPECT_TRUE(checked(QStringLiteral("ch_bridge_0")));
    EXPECT_EQ(shown("ch_output_btn_1"), roleText(1));
    EXPECT_EQ(ctl().channels().shownChannel(), 0); // the closed loading window shows channel 0 again

    QTest::mouseClick(wnd->control<QAbstractButton>(QStringLiteral("ch_bridge_0")), Qt::LeftButton);
    settle();
    drain();
    // p is a reference to the profile, so these checks see the values after unbridging.
    EXPECT_EQ(p.bridgeOutputs[0], 0);
    EXPECT_EQ(p.outputs[1], 7);
    EXPECT_EQ(wire(1).type, 7);
    EXPECT_FALSE(checked(QStringLiteral("ch_bridge_0")));
}

TEST_F(RolePageTest, RepliesOfTheLiveSceneShowAndThoseOfAStoredSceneDoNot) {
    connectOne();
    // The raw sub-command ids go into each reply's wParam, which tells the window what kind of
    // value the reply carries.
    const auto type = device::raw(device::DspSub::ChType);
    const auto bridge = device::raw(device::DspSub::OuputBridge);
    // A first field of 3 files the values under scenes[2], as the checks below show. A first field
    // of 0 addresses the live scene. Stored-scene values are kept in state but change neither the
    // page nor the bridge button.
    device::BridgeRecord stored{3, 0, 6, {}};
    stored.bridges[1] = 1;
    post({device::ReplyMessage::ReadDspValue, type, device::ChValueRecord{3, 4, 19}});
    post({device::ReplyMessage::ReadDspValue, bridge, stored});
    EXPECT_EQ(ctl().state().scenes[2].outputs[4], 19);
    EXPECT_EQ(ctl().state().scenes[2].bridgeOutputs[1], 1);
    EXPECT_EQ(shown("ch_output_btn_4"), roleText(3));
    EXPECT_FALSE(checked(QStringLiteral("ch_bridge_1")));

    device::BridgeRecord live{0, 0, 6, {}};
    live.bridges[1] = 1;
    // Pending traffic is drained before the request count is taken, so only what the following
    // replies might send is counted.
    drain();
    const std::size_t requests = dev->received().size();
    post({device::ReplyMessage::ReadDspValue, type, device::ChValueRecord{0, 4, 19}});
    post({device::ReplyMessage::ReadDspValue, bridge, live});
    drain();
    EXPECT_EQ(shown("ch_output_btn_4"), roleText(19));
    EXPECT_TRUE(checked(QStringLiteral("ch_bridge_1")));
    // Shown only: the second channel of the pair keeps its own settings.
    EXPECT_EQ(ctl().profile().outputs[3], 8);
    EXPECT_EQ(wire(3).type, 8);
    EXPECT_EQ(ctl().runningWorkers(), 0);
    EXPECT_EQ(dev->received().size(), requests) << "a reply sends nothing";
}

} // namespace
} // namespace nevrix::test
