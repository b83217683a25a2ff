// The controller behind the main window, end to end against virtual amplifiers: connecting at
// start-up, the device list and nicknames, plugging and unplugging, several amplifiers, a second
// instance. Message boxes that come up are recorded and closed by a watcher.

#include "ControllerFixture.h"
#include "app/ModelCfg.h"
#include "app/Settings.h"
#include "controller/DeviceMonitor.h"
#include "controller/ReadPlan.h"
#include "controller/ReplyMessages.h"
#include "controller/WindowMessages.h"
#include "kit/KeyText.h"
#include "sim/VirtualBus.h"
#include "ui/CMainWnd.h"
#include "ui/CMsgWnd.h"
#include "ui/NevrixApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nevrix {
namespace {

using test::ControllerTest;

TEST_F(ControllerTest, ASecondInstanceIsRefused) {
    addDevice(L"A1");
    open();
    CMainWnd second;
    QString error;
    ASSERT_TRUE(second.create(&error, QStringLiteral("en")));
    EXPECT_FALSE(second.singleInstance());
    EXPECT_TRUE(wnd->singleInstance());
    // The refused window neither lists nor opens a device.
    EXPECT_TRUE(second.controller()->deviceNames().empty());
    EXPECT_FALSE(second.controller()->link().IsOpen());
}

TEST_F(ControllerTest, TheDeviceListShowsNicknamesAndRenamesInPlace) {
    addDevice(L"  A1B2 ");
    addDevice(L"");
    writeDeviceNickName(u"A1B2", u"Front amp");
    open();
    settle(1000);
    ASSERT_EQ(deviceList()->count(), 2);
    EXPECT_EQ(deviceList()->itemText(0), QStringLiteral("Front amp"));
    EXPECT_EQ(deviceList()->itemData(0).toString(), QStringLiteral("A1B2"));
    // Never named: shown by its identifying text, the device's own serial here.
    EXPECT_EQ(deviceList()->itemText(1), QStringLiteral("SIM-0001"));
    EXPECT_EQ(deviceList()->currentIndex(), 0);

    // A rename to blanks shows and stores the identifying text.
    ctl().EditDeviceName();
    auto* edit = wnd->control<QLineEdit>(QStringLiteral("edit_device_name"));
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), QStringLiteral("Front amp"));
    edit->setText(QStringLiteral("   "));
    ctl().EndEditDeviceName();
    QCoreApplication::processEvents();
    EXPECT_FALSE(edit->isVisible());
    EXPECT_TRUE(deviceList()->isVisible());
    EXPECT_EQ(deviceList()->itemText(0), QStringLiteral("A1B2"));
    EXPECT_EQ(readDeviceNickName(u"A1B2", u""), u"A1B2");

    ctl().EditDeviceName();
    edit->setText(QStringLiteral(" Rear amp "));
    ctl().EndEditDeviceName();
    EXPECT_EQ(readDeviceNickName(u"A1B2", u""), u"Rear amp");
}

// The rename as a user does it on the page: a double click on the list, the name typed wherever
// the keyboard goes then, and Return or leaving the box. The list shows the name, the settings
// keep it, and it is there again after a restart.
TEST_F(ControllerTest, ANicknameTypedOnThePageIsKept) {
    addDevice(L"A1B2");
    open();
    settle(1000);
    wnd->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wnd.get()));
    auto* edit = wnd->control<QLineEdit>(QStringLiteral("edit_device_name"));
    ASSERT_NE(edit, nullptr);
    struct Case {
        const char* typed;
        Qt::Key end; // Return commits; Tab leaves the box
        const char* kept;
    };
    for (const Case c :
         {Case{"Front amp", Qt::Key_Return, "Front amp"}, Case{" Rear amp ", Qt::Key_Tab, "Rear amp"}}) {
        SCOPED_TRACE(c.typed);
        QTest::mouseDClick(deviceList(), Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_TRUE(edit->isVisible());
        QWidget* keys = QApplication::activePopupWidget();
        if (keys == nullptr) {
            keys = QApplication::focusWidget();
        }
        ASSERT_NE(keys, nullptr);
        QTest::keyClicks(keys, QString::fromUtf8(c.typed));
        QTest::keyClick(keys, c.end);
        QCoreApplication::processEvents();
        EXPECT_FALSE(edit->isVisible());
        EXPECT_TRUE(deviceList()->isVisible());
        EXPECT_EQ(deviceList()->currentText(), QString::fromUtf8(c.kept));
        EXPECT_EQ(readDeviceNickName(u"A1B2", u""), QString::fromUtf8(c.kept).toStdU16String());
    }

    wnd.reset();
    open();
    settle(1000);
    EXPECT_EQ(deviceList()->itemText(0), QStringLiteral("Rear amp"));
}

TEST_F(ControllerTest, ARenameOfAnAmplifierThatWentIsDropped) {
    addDevice(L"AAA");
    addDevice(L"BBB");
    open();
    settle(1000);
    ctl().EditDeviceName();
    wnd->control<QLineEdit>(QStringLiteral("edit_device_name"))->setText(QStringLiteral("Gone"));
    bus->unplug(0);
    settle(1000);
    EXPECT_EQ(ctl().selDeviceName(), u"BBB");
    ctl().EndEditDeviceName();
    EXPECT_EQ(readDeviceNickName(u"AAA", u"-"), u"-");
    EXPECT_EQ(readDeviceNickName(u"BBB", u"-"), u"-");
}

TEST(DeviceMonitorTest, EnumerationReportsWhatCameAndWhatWent) {
    auto clock = std::make_shared<device::ManualClock>();
    auto bus = std::make_shared<sim::VirtualBus>();
    bus->add(std::make_shared<sim::VirtualDevice>(clock, 0), L"A");
    std::vector<std::pair<std::string, bool>> seen;
    DeviceMonitor monitor(bus, DeviceMonitor::Mode::Polling,
                          [&](const std::string& path, bool arrived) { seen.emplace_back(path, arrived); });
    EXPECT_FALSE(monitor.usingUdev());
    bus->add(std::make_shared<sim::VirtualDevice>(clock, 0), L"B");
    monitor.poll();
    bus->device(0)->unplug();
    monitor.poll();
    const std::vector<std::pair<std::string, bool>> expected = {{sim::VirtualBus::pathOf(1), true},
                                                                {sim::VirtualBus::pathOf(0), false}};
    EXPECT_EQ(seen, expected);

    // Only exactly our vendor and product count.
    EXPECT_TRUE(DeviceMonitor::isOurHidId("0003:00000483:00005750"));
    EXPECT_FALSE(DeviceMonitor::isOurHidId("0003:00000483:00005751"));
    EXPECT_FALSE(DeviceMonitor::isOurHidId("0003:00010483:00005750"));
    EXPECT_FALSE(DeviceMonitor::isOurHidId("garbage"));
    EXPECT_FALSE(DeviceMonitor::isOurHidId(nullptr));
}

} // namespace
} // namespace nevrix
