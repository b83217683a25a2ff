// The calibration window over a connected virtual amplifier: channels it offers, a run to the end
// with its curves and distances, apply and the close prompt, stop, and a device that falls silent.

#include "ControllerFixture.h"
#include "controller/EqualizerManager.h"
#include "curve/UIEqualizerAc.h"
#include "tests/model/ModelScope.h"
#include "ui/CAutoCalWnd.h"

#include <QLabel>

namespace nevrix {
namespace {

// Starts from the built-in record and switches on automatic calibration and the target curve; the
// fixture's scope member is built from it when the fixture object is constructed, before SetUp
// runs.
ModelCfg calibratingRecord() {
    ModelCfg cfg = test::builtInRecord();
    cfg.mENABLE_AUTO_CALIBRATION = true;
    cfg.mENABLE_IRC_TARGET_CURVE = true;
    return cfg;
}

class AutoCalWindowTest : public test::ControllerTest {
protected:
    // Every test begins with one virtual device added, opened and given 100 ms to settle, and
    // stops at once unless the controller reports Connected; the window itself is opened only by
    // openWindow.
    void SetUp() override {
        ControllerTest::SetUp();
        dev = addDevice(L"A");
        open();
        settle(100);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    }
    // The window is destroyed before the base teardown runs, so it never outlives the controller
    // it was given in openWindow.
    void TearDown() override {
        cal.reset();
        ControllerTest::TearDown();
    }
    // create fills error on failure, and the assertion prints that text so a failed build of the
    // window explains itself.
    void openWindow() {
        cal = std::make_unique<CAutoCalWnd>(wnd.get(), ctl());
        QString error;
        ASSERT_TRUE(cal->create(&error)) << error.toStdString();
        cal->show();
    }
    QAbstractButton* button(const QString& name) { return cal->control<QAbstractButton>(name); }
    void click(const char* name) {
        auto* b = button(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
    // Runs the window with the clock moving until pred holds (at most 20 s of real time).
    template <class Pred>
    bool runUntil(Pred pred) {
        // Each pass moves the manual clock 100 ms, then lets Qt handle events for up to 2 ms and
        // sleeps 1 ms of real time; the 20 s limit is real time, not clock time.
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < 20000) {
            clock->advance(100);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QThread::msleep(1);
        }
        // One last event pass before pred is checked again, so an event posted during the final
        // step still counts.
        QCoreApplication::processEvents();
        return pred();
    }
    // A run has ended only when both the worker has stopped and the view no longer says it is
    // running; either alone can still be in flight.
    bool runEnded() {
        return runUntil([this] { return !cal->workerRunning() && !cal->view().running; });
    }
    // Returns a copy of scene 0 taken under the device's own state access, so later comparisons do
    // not race the device.
    sim::SceneWire live() {
        sim::SceneWire s;
        dev->withState([&](sim::DeviceState& st) { s = st.scenes[0]; });
        return s;
    }

    test::ModelScope scope{calibratingRecord()};
    std::shared_ptr<sim::VirtualDevice> dev;
    std::unique_ptr<CAutoCalWnd> cal;
};

TEST_F(AutoCalWindowTest, ChannelsWithoutASpeakerOfTheirOwnAreNotOffered) {
    Profile& p = ctl().profile();
    // bridgeOutputs[1] is the second bridge pair; the rows below show its first channel (2) still
    // offered and its second (3) withdrawn.
    p.bridgeOutputs[1] = 1; // channels 3 and 4 (2 and 3 counted from 0) bridged
    p.outputs[4] = 0;       // channel 5 has no role
    openWindow();
    const struct {
        int ch;
        bool offered;
    } rows[] = {{0, true}, {2, true}, {3, false}, {4, false}, {9, true}, {10, false}, {11, false}};
    for (const auto& r : rows) {
        auto* box = button(QStringLiteral("ch_checkbox_%1").arg(r.ch));
        ASSERT_NE(box, nullptr) << r.ch;
        EXPECT_EQ(box->isEnabled(), r.offered) << r.ch;
        EXPECT_EQ(box->isChecked(), r.offered) << r.ch;
    }
    EXPECT_EQ(kit::shownText(button(QStringLiteral("ch_checkbox_10"))),
              QStringLiteral("CH11: The subwoofer is not measured."));
    EXPECT_FALSE(button(QStringLiteral("ch_checkbox_12"))->isVisible())
        << "beyond the model's calibrated channels";

    // The run measures only the offered channels that are ticked.
    button(QStringLiteral("ch_checkbox_9"))->click();
    click("start_auto_cal");
    ASSERT_TRUE(runEnded());
    int mask = -1;
    // Only start requests count (IrcCtrl Set with payload[0] == 1); bytes 1 and 2 form the channel
    // mask high byte first, and the last such request wins.
    for (const auto& pkt : dev->received()) {
        if (pkt.subcmd == device::raw(device::DspSub::IrcCtrl) &&
            pkt.optype == device::raw(device::OpType::Set) && pkt.payload.size() >= 3 &&
            pkt.payload[0] == 1) {
            mask = pkt.payload[1] << 8 | pkt.payload[2];
        }
    }
    // 0x1FF covers channels 0 to 8: 511 minus bit 3 (8) and bit 4 (16) gives 487, i.e. 0x1E7; bit
    // 9 is absent because the click above unticked channel 9.
    EXPECT_EQ(mask, 0x1FF & ~(1 << 3) & ~(1 << 4));
}

TEST_F(AutoCalWindowTest, ARunToTheEndShowsCurvesAndDistancesAndApplyKeepsTheResult) {
    openWindow();
    auto* curve = cal->control<UIEqualizerAc>(QStringLiteral("equalizer_ac"));
    ASSERT_NE(curve, nullptr);
    // The plot before any run is the reference image the drawn curves are compared against.
    const QImage empty = curve->grab().toImage();
    const sim::SceneWire before = live();

    click("irc_save_data");
    EXPECT_EQ(kit::shownText(cal->control(QStringLiteral("tips"))),
              QStringLiteral("Place the microphone at the listening position and keep the car quiet."));

    click("start_auto_cal");
    EXPECT_EQ(kit::shownText(button(QStringLiteral("start_auto_cal"))), QStringLiteral("Stop"));
    EXPECT_FALSE(button(QStringLiteral("closebtn"))->isEnabled());
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(cal->view().completedOk);
    EXPECT_EQ(cal->view().tips, "${irc_completed}");
    EXPECT_TRUE(button(QStringLiteral("closebtn"))->isEnabled());
    EXPECT_EQ(kit::shownText(button(QStringLiteral("start_auto_cal"))), QStringLiteral("Start"));

    // Ten channels measured (the subwoofers are not): each shows its distance and its curves.
    EXPECT_EQ(curve->curveCount(UIEqualizerAc::Eq), 12);
    for (int c = 0; c < 10; ++c) {
        SCOPED_TRACE(c);
        auto* label = cal->control<QLabel>(QStringLiteral("ch_%1").arg(c));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isVisible());
        EXPECT_GT(label->text().toDouble(), 0.5);
        EXPECT_TRUE(curve->curveVisible(UIEqualizerAc::Speaker, c));
        const auto& eq = curve->curveValues(UIEqualizerAc::Eq, c);
        ASSERT_EQ(eq.size(), static_cast<std::size_t>(dsp::kCurvePoints));
        EXPECT_GT(*std::max_element(eq.begin(), eq.end()) - *std::min_element(eq.begin(), eq.end()), 1.0);
        EXPECT_EQ(curve->curveValues(UIEqualizerAc::Speaker, c).size(),
                  static_cast<std::size_t>(kCalSpectrumPoints));
    }
    EXPECT_FALSE(cal->control<QLabel>(QStringLiteral("ch_10"))->isVisible());
    EXPECT_FALSE(curve->curveVisible(UIEqualizerAc::Speaker, 10));
    // The curves are drawn: the plot is no longer the empty grid.
    const QImage drawn = curve->grab().toImage();
    // Every second pixel in both directions is compared, and more than 500 differences count as
    // drawn curves.
    int changed = 0;
    for (int y = 0; y < drawn.height(); y += 2) {
        for (int x = 0; x < drawn.width(); x += 2) {
            changed += drawn.pixel(x, y) != empty.pixel(x, y);
        }
    }
    EXPECT_GT(changed, 500);
    // Setting NEVRIX_CALIBRATION_SHOT saves a picture of the whole window to that path; without it
    // nothing is written.
    if (const char* shot = std::getenv("NEVRIX_CALIBRATION_SHOT")) {
        cal->grab().save(QString::fromLocal8Bit(shot));
    }
    EXPECT_EQ(live(), before) << "nothing changes before the decision";

    // The first save after a completed run applies it: channel 0's EQ changes while channel 10,
    // which was not measured, stays as it was.
    click("irc_save_data");
    EXPECT_EQ(cal->view().tips, "${irc_applyed}");
    const sim::SceneWire after = live();
    EXPECT_NE(after.sources[0].channels[0].eq, before.sources[0].channels[0].eq);
    EXPECT_EQ(after.sources[0].channels[10], before.sources[0].channels[10]);
    // A save after the result was applied does not apply again; it returns the tips to the start
    // text.
    click("irc_save_data");
    EXPECT_EQ(cal->view().tips, "${irc_start_tips}") << "a second save";
    click("closebtn");
    EXPECT_EQ(cal->result(), 1);
}

TEST_F(AutoCalWindowTest, ClosingAfterAnUndecidedRunAsksAndNoDiscards) {
    openWindow();
    const sim::SceneWire before = live();
    click("start_auto_cal");
    ASSERT_TRUE(runEnded());
    // boxes collects the texts of message boxes the fixture saw, which is how the prompt is
    // checked here.
    click("closebtn"); // the watcher closes the box: no
    EXPECT_TRUE(boxes.contains(QStringLiteral("Apply the calibration results to the device?")))
        << boxes.join(u'|').toStdString();
    EXPECT_EQ(cal->result(), 0);
    EXPECT_EQ(live(), before);
}

TEST_F(AutoCalWindowTest, StopAndSilenceEndTheRunWithTheirTexts) {
    openWindow();
    click("start_auto_cal");
    // Stop is pressed only once the run has reached status 2, so there is a run in progress to
    // stop.
    ASSERT_TRUE(runUntil([this] { return cal->view().status >= 2; }));
    click("start_auto_cal"); // now the stop button
    EXPECT_FALSE(button(QStringLiteral("start_auto_cal"))->isEnabled()) << "until the run has ended";
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(cal->view().tips, "${irc_stoped}");
    EXPECT_TRUE(button(QStringLiteral("closebtn"))->isEnabled());
    // A stop request is an IrcCtrl Set whose first payload byte is 0; exactly one must have been
    // sent.
    int stops = 0;
    for (const auto& pkt : dev->received()) {
        stops += pkt.subcmd == device::raw(device::DspSub::IrcCtrl) &&
                 pkt.optype == device::raw(device::OpType::Set) && !pkt.payload.empty() &&
                 pkt.payload[0] == 0;
    }
    EXPECT_EQ(stops, 1);

    click("start_auto_cal");
    ASSERT_TRUE(runUntil([this] { return cal->view().status >= 3; }));
    // From status 3 on the device stops answering, and t0 marks when silence began so the time to
    // give up can be bounded.
    dev->setFaults({.silent = true});
    const auto t0 = clock->now();
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(cal->view().tips, "${irc_no_answer}");
    EXPECT_FALSE(cal->view().completedOk);
    // Three reply waits and the pauses around them (the loop moves the clock in coarse steps).
    EXPECT_LT(clock->now() - t0, kCalUnansweredLimit * device::kReplyWaitMs + 40 * kCalPollMs);
    EXPECT_EQ(kit::shownText(cal->control(QStringLiteral("tips"))),
              QStringLiteral("Calibration failed: the device stopped answering."));
}

} // namespace
} // namespace nevrix
