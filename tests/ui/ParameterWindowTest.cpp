// The parameter dialogs against a connected virtual amplifier: edits through the widgets reach the
// device queued, survive a reconnect where the device is read back, replies refresh an open dialog
// without sending, and the noise meters poll only while their dialog is open.

#include "ControllerFixture.h"
#include "device/Packet.h"
#include "tests/model/ModelScope.h"
#include "ui/ParameterWnds.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSlider>
#include <QtTest/QTest>

namespace nevrix::test {
namespace {

using device::DspSub;
using device::McuSub;

// The fixture connects the controller to a virtual device under a chosen model configuration. It
// opens parameter dialogs over the main window, drives their widgets with real keys and clicks,
// and reads back what the device received.
class ParameterWindowTest : public ControllerTest {
protected:
    // The model scope is created before the device is added and the link opened. Because an ASSERT
    // failing in a void helper returns only from the helper, the test body goes on after a failed
    // connection.
    void connectWith(const ModelCfg& cfg) {
        scope = std::make_unique<ModelScope>(cfg);
        dev = addDevice(L"PD1");
        open();
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    }
    // The built-in record model, with every optional feature that the dialogs under test need
    // switched on.
    static ModelCfg record() {
        ModelCfg cfg = builtInRecord();
        cfg.mENABLE_NOISE_THRESHOLD = true;
        cfg.mENABLE_POWEROFF_DELAY = true;
        cfg.mENABLE_KTV = true;
        cfg.mENABLE_COMPRESSOR = true;
        cfg.mENABLE_COMPRESSOR_ON = true;
        cfg.mENABLE_CS_AUTO = true;
        return cfg;
    }
    // The base teardown runs first and the scope is reset after it, so the model configuration
    // stays in place while the controller and device shut down.
    void TearDown() override {
        ControllerTest::TearDown();
        scope.reset();
    }
    template <class W>
    std::unique_ptr<W> openDialog() {
        // Each dialog is parented to the main window and bound to the controller. A failed create
        // is reported with its error text, but the dialog is still shown and returned.
        auto dlg = std::make_unique<W>(wnd.get(), ctl());
        QString error;
        EXPECT_TRUE(dlg->create(&error)) << error.toStdString();
        dlg->show();
        // One round of events, so the show is handled before the test touches the widgets.
        QCoreApplication::processEvents();
        return dlg;
    }
    template <class W = QWidget>
    static W* in(kit::KitWindow& dlg, const char* name) {
        // A missing or mistyped control is recorded as a failure that names it, and nullptr is
        // returned.
        auto* w = dlg.control<W>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static QString shownIn(kit::KitWindow& dlg, const char* name) { return kit::shownText(in(dlg, name)); }
    void typeInto(kit::KitWindow& dlg, const char* name, const char* text) {
        auto* edit = in<QLineEdit>(dlg, name);
        edit->setFocus();
        // Selecting all makes the typed text replace the old value. Return then commits it, and
        // drain lets the queued sends reach the device before the caller checks.
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromUtf8(text));
        QTest::keyClick(edit, Qt::Key_Return);
        drain();
    }
    void key(kit::KitWindow& dlg, const char* name, Qt::Key k) {
        QWidget* w = in(dlg, name);
        w->setFocus();
        QTest::keyClick(w, k);
        drain();
    }
    void reconnect() {
        ctl().Disconnect();
        settle();
        // The profile is replaced by a default-constructed one, so any value seen after Connect
        // must have been read back from the device.
        ctl().profile() = *std::make_unique<Profile>();
        ctl().Connect(false);
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    }
    std::size_t received(device::PacketType type, std::uint8_t sub, device::OpType op) const {
        std::size_t n = 0;
        for (const auto& p : dev->received()) {
            // The comparison adds 1 for each packet whose type, subcommand and operation all
            // match, and 0 for the rest.
            n += p.type == device::raw(type) && p.subcmd == sub && p.optype == device::raw(op);
        }
        return n;
    }
    std::size_t sets() const {
        std::size_t n = 0;
        for (const auto& p : dev->received()) {
            // Every Set packet counts, whatever its type, so a reply that wrongly echoed any value
            // would show up here.
            n += p.optype == device::raw(device::OpType::Set);
        }
        return n;
    }

    std::unique_ptr<ModelScope> scope;
    std::shared_ptr<sim::VirtualDevice> dev;
};

TEST_F(ParameterWindowTest, NoiseGateEditsReachTheDeviceAndComeBack) {
    connectWith(record());
    {
        auto dlg = openDialog<CNoiseGateWnd>();
        auto* gate = in<QAbstractButton>(*dlg, "btn_noise_gate");
        const bool wasOn = ctl().profile().noiseGateOn;
        ASSERT_FALSE(wasOn);
        // With the gate off, the threshold edit is disabled; switching the gate on enables it.
        EXPECT_FALSE(in(*dlg, "edit_noise_threshold")->isEnabled());
        gate->click();
        drain();
        EXPECT_EQ(shownIn(*dlg, "btn_noise_gate"), QStringLiteral("Noise gate ON"));
        EXPECT_TRUE(in(*dlg, "edit_noise_threshold")->isEnabled());
        // The main page's switch shows the same.
        EXPECT_EQ(shown("btn_noise_gate"), QStringLiteral("Noise gate ON"));

        typeInto(*dlg, "edit_noise_threshold", "-40");
        // The typed -40 comes back as -40.5dB with the slider at 24, so the edit shows the stored
        // value rather than the text typed.
        EXPECT_EQ(shownIn(*dlg, "edit_noise_threshold"), QStringLiteral("-40.5dB"));
        EXPECT_EQ(in<QSlider>(*dlg, "slider_noise_threshold")->value(), 24);
        const QString gain = shownIn(*dlg, "edit_drc_gain");
        // Text that is not a number leaves the shown gain unchanged. 99 is limited to 16.0dB, and
        // Down then lowers it by 1.0dB to 15.0dB.
        typeInto(*dlg, "edit_drc_gain", "loud");
        EXPECT_EQ(shownIn(*dlg, "edit_drc_gain"), gain);
        typeInto(*dlg, "edit_drc_gain", "99");
        EXPECT_EQ(shownIn(*dlg, "edit_drc_gain"), QStringLiteral("16.0dB"));
        key(*dlg, "edit_drc_gain", Qt::Key_Down);
        EXPECT_EQ(shownIn(*dlg, "edit_drc_gain"), QStringLiteral("15.0dB"));
        // Cancel keeps every change made.
        in<QAbstractButton>(*dlg, "cancel_btn")->click();
        // The result is 0 after Cancel, yet the device below still holds every change.
        EXPECT_EQ(dlg->result(), 0);
    }
    // This drain comes after the dialog is destroyed, so sends still queued from its edits arrive
    // before the device is checked.
    drain();
    dev->withState([](sim::DeviceState& d) {
        EXPECT_EQ(d.global.noiseGate, 1);
        EXPECT_EQ(d.global.noiseGateThreshold, 7);
        EXPECT_EQ(d.global.noiseGateGain, 47);
    });
    reconnect();
    EXPECT_TRUE(ctl().profile().noiseGateOn);
    // The values read back after the reconnect equal those the dialog showed: -40.5 and 15.0.
    EXPECT_FLOAT_EQ(ctl().profile().noiseGateThreshold, -40.5f);
    EXPECT_FLOAT_EQ(ctl().profile().noiseGateDrcGain, 15.0f);
    auto again = openDialog<CNoiseGateWnd>();
    EXPECT_EQ(shownIn(*again, "edit_noise_threshold"), QStringLiteral("-40.5dB"));
}

TEST_F(ParameterWindowTest, NoiseMetersPollOnlyWhileTheDialogIsOpen) {
    connectWith(record());
    ctl().profile().source = kSourceHighLevel;
    // Only input 1 is given a noise value; input 0 keeps its default, which the meter shows as
    // -60.0.
    dev->withState([](sim::DeviceState& d) { d.inputNoise[1] = -425; });
    const auto polls = [this] {
        return received(device::PacketType::Dsp, device::raw(DspSub::InputNoise), device::OpType::Get);
    };
    {
        auto dlg = openDialog<CNoiseThresholdWnd>();
        const int n = dlg->meters();
        // There is one meter per high-level input channel, capped at 12, so group 11 is visible
        // only when the model has 12 or more.
        ASSERT_EQ(n, std::min(currentModel().mHI_INPUT_CHANNEL_NUMBER, 12));
        EXPECT_TRUE(in(*dlg, "prg_group_0")->isVisible());
        EXPECT_EQ(in(*dlg, "prg_group_11")->isVisible(), n >= 12);
        EXPECT_TRUE(dlg->polling());
        dlg->poll(); // one tick of its timer
        drain();
        QCoreApplication::processEvents();
        EXPECT_EQ(shownIn(*dlg, "noise_1"), QStringLiteral(" -42.5"));
        EXPECT_EQ(shownIn(*dlg, "noise_0"), QStringLiteral(" -60.0"));

        typeInto(*dlg, "value_edt", "-20");
        // Typing -20 is expected to show -40dBu. "OFF" sets the model's minimum threshold and
        // shows OFF, and one Up step then shows the minimum plus 1 dBu.
        EXPECT_EQ(shownIn(*dlg, "value_edt"), QStringLiteral("-40dBu"));
        typeInto(*dlg, "value_edt", "OFF");
        EXPECT_EQ(ctl().profile().inputThreshold, currentModel().mMIN_NOISE_THRESHOLD);
        EXPECT_EQ(shownIn(*dlg, "value_edt"), QStringLiteral("OFF"));
        // Up anywhere in the dialog steps the threshold.
        QTest::keyClick(dlg.get(), Qt::Key_Up);
        drain();
        EXPECT_EQ(shownIn(*dlg, "value_edt"),
                  QStringLiteral("%1dBu").arg(currentModel().mMIN_NOISE_THRESHOLD + 1));

        // At least one InputNoise Get must have gone out while the dialog was open.
        const std::size_t before = polls();
        EXPECT_GE(before, 1u);
        in<QAbstractButton>(*dlg, "confirm_btn")->click();
        EXPECT_EQ(dlg->result(), 1);
        // After confirm, polling stops, and even a direct poll adds no Get.
        EXPECT_FALSE(dlg->polling());
        dlg->poll(); // a tick that was already on its way
        drain();
        EXPECT_EQ(polls(), before);
    }
    drain();
    dev->withState(
        [](sim::DeviceState& d) { EXPECT_EQ(static_cast<std::int8_t>(d.global.inputThreshold), -60); });
    // Gone: a noise reply that still comes has nowhere to go.
    ctl().link().Get_Input_Noise(0, 1, true);
    QCoreApplication::processEvents();

    // Over a closed link the meters never start.
    ctl().Disconnect();
    settle();
    auto closed = openDialog<CNoiseThresholdWnd>();
    // With the link closed, a freshly opened dialog does not start polling at all.
    EXPECT_FALSE(closed->polling());
}

TEST_F(ParameterWindowTest, DelaysReachTheDeviceAndTheMainPage) {
    connectWith(record());
    {
        auto on = openDialog<CPowerOnDelayWnd>();
        typeInto(*on, "edit_acc", "99");
        // 99 is limited to 10, and the dialog's slider and the main page's edit_acc both follow
        // the edit.
        EXPECT_EQ(shownIn(*on, "edit_acc"), QStringLiteral("10"));
        EXPECT_EQ(in<QSlider>(*on, "slider_acc")->value(), 10);
        EXPECT_EQ(shown("edit_acc"), QStringLiteral("10"));
        typeInto(*on, "edit_remout_delay", "4");
        key(*on, "edit_remout_delay", Qt::Key_Up);
        EXPECT_EQ(shownIn(*on, "edit_remout_delay"), QStringLiteral("5"));
        // Right from the end of the last edit goes round to the first.
        auto* rem = in<QLineEdit>(*on, "edit_remout_delay");
        rem->setFocus();
        // The selection is cleared and the caret moved to the end, so the Right that follows is
        // the one that leaves the edit.
        rem->deselect();
        rem->end(false);
        QTest::keyClick(rem, Qt::Key_Right);
        EXPECT_EQ(on->focusWidget(), in(*on, "edit_acc"));

        auto off = openDialog<CPowerOffDelayWnd>();
        typeInto(*off, "value_edt", "1500 ms");
        // "1500 ms" is limited to 1000 ms, and Down then takes it to 999, the value the device
        // holds below.
        EXPECT_EQ(shownIn(*off, "value_edt"), QStringLiteral("1000 ms"));
        key(*off, "value_edt", Qt::Key_Down);
    }
    drain();
    dev->withState([](sim::DeviceState& d) {
        EXPECT_EQ(d.mcu.acc, 10);
        EXPECT_EQ(d.mcu.remOutDelay, 5);
        EXPECT_EQ(d.mcu.powerOffMs, 999);
    });
    reconnect();
    EXPECT_EQ(ctl().profile().acc, 10);
    EXPECT_EQ(ctl().profile().remOutDelay, 5);
    EXPECT_EQ(ctl().profile().powerOffDelay, 999u);
}

TEST_F(ParameterWindowTest, KtvEditsReachTheDeviceAndComeBack) {
    connectWith(record());
    {
        auto dlg = openDialog<CKtvWnd>();
        typeInto(*dlg, "edit_mic_volume", "12dB");
        EXPECT_EQ(shownIn(*dlg, "edit_mic_volume"), QStringLiteral("12dB"));
        typeInto(*dlg, "edit_bass", "-40");
        // A bass of -40 is limited to -12.
        EXPECT_EQ(shownIn(*dlg, "edit_bass"), QStringLiteral("-12"));
        typeInto(*dlg, "edit_echo_delay", "250ms");
        in<QAbstractButton>(*dlg, "option_howling_control")->click();
        drain();
    }
    dev->withState([](sim::DeviceState& d) {
        EXPECT_EQ(d.ktv[1], 12);
        EXPECT_EQ(d.ktv[3], 1);
        EXPECT_EQ(d.ktv[5], 250);
    });
    reconnect();
    const Profile& p = ctl().profile();
    EXPECT_EQ(p.ktvMicVol, 12);
    EXPECT_EQ(p.ktvBassGain, -12);
    EXPECT_EQ(p.ktvEchoDelay, 250);
    EXPECT_EQ(p.ktvHowling, 1);
    auto again = openDialog<CKtvWnd>();
    EXPECT_TRUE(in<QAbstractButton>(*again, "option_howling_control")->isChecked());
    EXPECT_EQ(shownIn(*again, "edit_bass"), QStringLiteral("-12"));
}

TEST_F(ParameterWindowTest, CompressorEditsTheShownChannelOnSourceZero) {
    connectWith(record());
    // The shown channel is 2 and the profile's source is Bluetooth, yet the writes are expected in
    // source 0 of scene 0 on the device, while the Bluetooth block stays all zero.
    ctl().SelectShownChannel(2);
    ctl().profile().source = kSourceBluetooth;
    {
        auto dlg = openDialog<CCompressorWnd>();
        EXPECT_EQ(dlg->channel(), 2);
        typeInto(*dlg, "edit_noise", "-19.46");
        // -19.46 is shown rounded to -19.5dB.
        EXPECT_EQ(shownIn(*dlg, "edit_noise"), QStringLiteral("-19.5dB"));
        typeInto(*dlg, "edit_ratio", "4");
        key(*dlg, "edit_attack_time", Qt::Key_Up);
        in<QAbstractButton>(*dlg, "btn_bp")->click();
        drain();
    }
    // The profile is copied after the dialog closes, and the copy is compared against both the
    // device and the values read back after the reconnect.
    const Profile p = ctl().profile();
    dev->withState([&p](sim::DeviceState& d) {
        const auto& c = d.scenes[0].sources[0].channels[2].compressor;
        EXPECT_EQ(c[1], 80); // threshold + 100, whole
        EXPECT_EQ(c[2], 5);  // tenths
        EXPECT_EQ(c[3], 4);  // ratio
        EXPECT_EQ(c[0], p.compBypass[2]);
        // Nothing went to the profile's source.
        EXPECT_EQ(d.scenes[0].sources[kSourceBluetooth].channels[2].compressor,
                  (std::array<std::uint8_t, 11>{}));
    });
    reconnect();
    EXPECT_FLOAT_EQ(ctl().profile().compThreshold[2], -19.5f);
    EXPECT_FLOAT_EQ(ctl().profile().compRatio[2], 4.0f);
    EXPECT_EQ(ctl().profile().compAttack[2], p.compAttack[2]);
    EXPECT_EQ(ctl().profile().compBypass[2], p.compBypass[2]);
}

TEST_F(ParameterWindowTest, CompressorsOfAllChannelsSwitchAndStep) {
    ModelCfg cfg = record();
    // With 8 output channels, the columns run 0..7, so no column_8 exists.
    cfg.mOUT_CHANNEL_NUMBER = 8;
    connectWith(cfg);
    {
        auto dlg = openDialog<CCompressorsOnWnd>();
        EXPECT_EQ(dlg->control(QStringLiteral("column_8")), nullptr);
        auto* box = in<QAbstractButton>(*dlg, "box_enable_5");
        const bool was = box->isChecked();
        box->click();
        drain();
        EXPECT_EQ(ctl().profile().channels[5].compressorOn, !was);
        typeInto(*dlg, "edit_attack_time_3", "25");
        key(*dlg, "edit_attack_time_3", Qt::Key_Up);
        // Attack 25 plus one Up step shows 30ms; release 250 minus one Down step shows 100ms.
        EXPECT_EQ(shownIn(*dlg, "edit_attack_time_3"), QStringLiteral("30ms"));
        typeInto(*dlg, "edit_release_time_7", "250");
        key(*dlg, "edit_release_time_7", Qt::Key_Down);
        EXPECT_EQ(shownIn(*dlg, "edit_release_time_7"), QStringLiteral("100ms"));
        // Right from the last column of a row goes on in the first column of the next row.
        auto* last = in<QLineEdit>(*dlg, "edit_threshold_7");
        last->setFocus();
        last->deselect();
        last->end(false);
        QTest::keyClick(last, Qt::Key_Right);
        EXPECT_EQ(dlg->focusWidget(), in(*dlg, "edit_attack_time_0"));
        // Despite its name, wasOn holds !was, the state after the click. The device is checked
        // inside the scope, while the dialog is still open.
        const bool wasOn = !was;
        dev->withState([wasOn](sim::DeviceState& d) {
            EXPECT_EQ(d.scenes[0].sources[0].channels[5].compressorOn, wasOn ? 1 : 0);
        });
    }
    reconnect();
    EXPECT_EQ(ctl().profile().compAttack[3], 30);
    EXPECT_EQ(ctl().profile().compRelease[7], 100);
}

TEST_F(ParameterWindowTest, CrossSourceSettingsSendTheWholeBlockAndRestore) {
    connectWith(record());
    // The scene being edited is set to 0 before the dialog opens.
    ctl().profile().editScene = 0;
    {
        auto dlg = openDialog<CSAutoWnd>();
        in<QAbstractButton>(*dlg, "btn_auto_2")->click();
        typeInto(*dlg, "edit_auto_4", "1.25");
        // Typing 1.25 puts the slider at 125.
        EXPECT_EQ(in<QSlider>(*dlg, "slider_auto_4")->value(), 125);
        dev->withState([](sim::DeviceState& d) {
            EXPECT_EQ(d.global.csAutoSettings[3], 0);
            float level = 0;
            // The four bytes are copied out and read as a float in host byte order; this avoids an
            // unaligned or type-punned read.
            std::memcpy(&level, &d.global.csAutoSettings[12 + 16], sizeof level);
            EXPECT_FLOAT_EQ(level, 1.25f);
        });
    }
    // Kept between openings; the restore puts every value back, after the box's OK.
    confirmBoxes = true;
    auto dlg = openDialog<CSAutoWnd>();
    // On reopening, the dialog shows the edited values, btn_auto_2 off and 1.250, before the
    // restore brings back its on state and 1.000.
    EXPECT_FALSE(in<QAbstractButton>(*dlg, "btn_auto_2")->isChecked());
    EXPECT_EQ(shownIn(*dlg, "edit_auto_4"), QStringLiteral("1.250"));
    in<QAbstractButton>(*dlg, "btn_restore_cs_auto")->click();
    drain();
    EXPECT_TRUE(in<QAbstractButton>(*dlg, "btn_auto_2")->isChecked());
    EXPECT_EQ(shownIn(*dlg, "edit_auto_4"), QStringLiteral("1.000"));
    dev->withState([](sim::DeviceState& d) {
        const auto& b = d.global.csAutoSettings;
        EXPECT_EQ(b[3], 1);
        EXPECT_EQ((std::array<std::uint8_t, 4>{b[48], b[49], b[50], b[51]}),
                  (std::array<std::uint8_t, 4>{0, 5, 5, 5}));
    });
}

TEST_F(ParameterWindowTest, RepliesRefreshAnOpenDialogAndSendNothing) {
    connectWith(record());
    auto dlg = openDialog<CPowerOffDelayWnd>();
    // Only the device's value changes, so nothing in the profile or the dialog knows about 640
    // until the Get reply comes.
    dev->withState([](sim::DeviceState& d) { d.mcu.powerOffMs = 640; });
    const std::size_t before = sets();
    ctl().link().Get_Delay_Power_Off_Time();
    QCoreApplication::processEvents();
    drain();
    EXPECT_EQ(shownIn(*dlg, "value_edt"), QStringLiteral("640 ms"));
    EXPECT_EQ(in<QSlider>(*dlg, "slider_poweroff_delay")->value(), 640);
    // The refreshed edit and slider send no Set, so the count is unchanged.
    EXPECT_EQ(sets(), before);
}

} // namespace
} // namespace nevrix::test
