// The channel strip of the main page against a connected virtual amplifier: edits reach the
// device, and the output reset runs on its worker and hands its result back to the page.

#include "ControllerFixture.h"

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
    // Lets the sender thread deliver what is queued.
    void drain() {
        QElapsedTimer t;
        t.start();
        while (!ctl().link().QueueIdle() && t.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        QCoreApplication::processEvents();
    }
    void type(const char* name, const char* text) {
        auto* edit = wnd->control<QLineEdit>(QString::fromUtf8(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromUtf8(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Output channel ch of the live scene, for the source shown.
    sim::ChannelWire wire(int ch) {
        sim::ChannelWire w;
        const int source = ctl().profile().source;
        dev->withState([&](sim::DeviceState& d) {
            w = d.scenes[0].sources[static_cast<std::size_t>(source)].channels[static_cast<std::size_t>(ch)];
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

TEST_F(ChannelPageTest, OutputResetRunsOnItsWorkerAndEmptiesTheRoles) {
    connectOne();
    auto& p = ctl().profile();
    p.lockMode = true;
    p.outputs[0] = 3;
    dev->withState([&p](sim::DeviceState& d) {
        d.scenes[0].sources[static_cast<std::size_t>(p.source)].channels[0].type = 3;
    });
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

} // namespace
} // namespace nevrix::test
