#pragma once

// A main window over virtual amplifiers on a manual clock. Message boxes that come up are recorded
// and closed by a watcher, so that no test waits on a modal loop.

#include "UiTestEnv.h"
#include "kit/KeyText.h"
#include "kit/PostedMessage.h"
#include "sim/VirtualBus.h"
#include "ui/CMainWnd.h"
#include "ui/CMsgWnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace nevrix::test {

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        useBuiltInSkin();
        clock = std::make_shared<device::ManualClock>();
        bus = std::make_shared<sim::VirtualBus>();
        // Boxes are read and answered as they come, so that no test waits on a modal loop.
        boxWatcher.setInterval(2);
        QObject::connect(&boxWatcher, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<CMsgWnd*>(w); box != nullptr && box->isVisible()) {
                    if (QWidget* text = box->control(QStringLiteral("MessageText"))) {
                        boxes << kit::shownText(text);
                    }
                }
            }
            bool confirmed = false;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<CMsgWnd*>(w);
                if (confirmBoxes && box != nullptr && box->isVisible()) {
                    if (auto* ok = box->control<QAbstractButton>(QStringLiteral("confirm_btn"))) {
                        ok->click();
                        confirmed = true;
                    }
                }
            }
            if (!confirmed && CMsgWnd::OpenCount() > 0) {
                CMsgWnd::CloseAll();
            }
        });
        boxWatcher.start();
    }
    void TearDown() override {
        wnd.reset();
        boxWatcher.stop();
        auto empty = std::make_shared<sim::VirtualBus>();
        CMainWnd::setDeviceLinkSetup({empty, std::make_shared<device::SteadyClock>(), empty});
    }

    std::shared_ptr<sim::VirtualDevice> addDevice(const std::wstring& serial) {
        auto dev = std::make_shared<sim::VirtualDevice>(clock, 0);
        bus->add(dev, serial);
        return dev;
    }

    void open() {
        CMainWnd::setDeviceLinkSetup({bus, clock, bus});
        wnd = std::make_unique<CMainWnd>();
        QString error;
        ASSERT_TRUE(wnd->create(&error, QStringLiteral("en"))) << error.toStdString();
        wnd->show();
    }

    EqualizerManager& ctl() { return *wnd->controller(); }

    // Runs the window until the connection has settled; the manual clock moves on by stepMs on
    // every round, so that a silent device times out without real waiting.
    void settle(int stepMs = 0) {
        // The clock moves from a timer, so it also moves while the loading window runs its loop.
        QTimer advancer;
        QObject::connect(&advancer, &QTimer::timeout, [this, stepMs] { clock->advance(stepMs); });
        if (stepMs > 0) {
            advancer.start(1);
        }
        QElapsedTimer t;
        t.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        } while (wnd->controller()->busy() && t.elapsed() < 20000);
        for (int i = 0; i < 20 || (kit::MessageTarget::waitingEverywhere() > 0 && t.elapsed() < 20000); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    }

    // Disconnects, forgets the session's profile and connects again: the profile then holds what a
    // fresh read of the device brings back.
    void readDeviceAfresh() {
        ctl().Disconnect();
        settle();
        const auto fresh = std::make_unique<Profile>();
        ctl().profile() = *fresh;
        ctl().Connect(false);
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    }

    // Runs the window until every queued command has reached the device (at most 10 s).
    void drain() {
        QElapsedTimer t;
        t.start();
        while (!ctl().link().QueueIdle() && t.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QThread::msleep(1);
        }
        // A window takes its replies in turns; every turn runs before the test looks.
        do {
            QCoreApplication::processEvents();
        } while (kit::MessageTarget::waitingEverywhere() > 0 && t.elapsed() < 10000);
    }

    // Types text into an edit as a user does, and presses Return.
    void type(const char* name, const char* text) {
        auto* edit = wnd->control<QLineEdit>(QString::fromUtf8(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromUtf8(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }

    QString shown(const char* name) const { return kit::shownText(wnd->control(QString::fromUtf8(name))); }
    QComboBox* deviceList() const { return wnd->control<QComboBox>(QStringLiteral("btn_devices")); }

    std::shared_ptr<device::ManualClock> clock;
    std::shared_ptr<sim::VirtualBus> bus;
    std::unique_ptr<CMainWnd> wnd;
    QTimer boxWatcher;
    QStringList boxes;
    bool confirmBoxes = false; // answer boxes with OK instead of closing them
};

} // namespace nevrix::test
