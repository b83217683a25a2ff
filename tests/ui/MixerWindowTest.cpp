// The mixer window and the source controls of the main page against a connected virtual
// amplifier: edits reach the device queued, come back after a reconnect, and replies refresh an
// open mixer.

#include "ControllerFixture.h"
#include "controller/ChannelSlot.h"
#include "device/Packet.h"
#include "tests/model/ModelScope.h"
#include "ui/CMixerWnd.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QtTest/QTest>

namespace nevrix::test {
namespace {

using device::DspSub;

class MixerWindowTest : public ControllerTest {
protected:
    void connectOne(int source) {
        dev = addDevice(L"MX1");
        dev->withState([source](sim::DeviceState& d) {
            d.global.source = static_cast<std::uint8_t>(device::kSourceCodeBase + source);
        });
        open();
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
        ASSERT_EQ(ctl().profile().source, source);
    }
    std::unique_ptr<CMixerWnd> openMixer(int source) {
        auto mixer = std::make_unique<CMixerWnd>(wnd.get(), ctl(), source);
        QString error;
        EXPECT_TRUE(mixer->create(&error)) << error.toStdString();
        mixer->show();
        QCoreApplication::processEvents();
        return mixer;
    }
    template <class W = QWidget>
    W* in(CMixerWnd& mixer, const QString& name) {
        auto* w = mixer.control<W>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    void typeInto(QLineEdit* edit, const char* text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromUtf8(text));
        QTest::keyClick(edit, Qt::Key_Return);
        // The device answers every change with its values: what the window shows is looked at
        // once those answers are in, not while an earlier one is still on its way.
        drain();
    }
    void reconnect() {
        ctl().Disconnect();
        settle();
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Disconnected);
        // Nothing of the session may stand in for what the device reports.
        const auto fresh = std::make_unique<Profile>();
        ctl().profile() = *fresh;
        ctl().Connect(false);
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    }
    std::size_t sentOf(DspSub sub) const {
        std::size_t n = 0;
        for (const auto& p : dev->received()) {
            n += p.type == device::raw(device::PacketType::Dsp) && p.subcmd == device::raw(sub) &&
                 p.optype == device::raw(device::OpType::Set);
        }
        return n;
    }
    std::shared_ptr<sim::VirtualDevice> dev;
};

TEST_F(MixerWindowTest, EveryEditReachesTheDeviceAndComesBackAfterAReconnect) {
    connectOne(kSourceOptical);
    {
        auto mixer = openMixer(kSourceOptical);
        // Start from an empty row so that the first click switches a crossing on.
        in<QAbstractButton>(*mixer, QStringLiteral("btn_reset_input"))->click();
        drain();
        auto* option = in<QAbstractButton>(*mixer, QStringLiteral("box_enable_4_1"));
        option->click();
        drain();
        EXPECT_TRUE(option->isChecked());
        EXPECT_EQ(kit::shownText(in(*mixer, QStringLiteral("box_edit_4_1"))), QStringLiteral("100"));
        typeInto(in<QLineEdit>(*mixer, QStringLiteral("box_edit_4_1")), "55");
        EXPECT_EQ(in<QSlider>(*mixer, QStringLiteral("box_volume_4_1"))->value(), 55);
        // Letters are refused: the edit shows the stored level again.
        typeInto(in<QLineEdit>(*mixer, QStringLiteral("box_edit_4_1")), "xyz");
        EXPECT_EQ(kit::shownText(in(*mixer, QStringLiteral("box_edit_4_1"))), QStringLiteral("55"));
        in<QAbstractButton>(*mixer, QStringLiteral("in_phase_1"))->click();

        auto* vice = in<QComboBox>(*mixer, QStringLiteral("cmb_csm_vice_source_0"));
        const int bt2 = vice->findData(QStringLiteral("201"));
        ASSERT_GE(bt2, 0);
        emit vice->activated(bt2); // as a user's choice raises it
        drain();
        typeInto(in<QLineEdit>(*mixer, QStringLiteral("csm_vice_gain_edit_0")), "3");
        EXPECT_EQ(kit::shownText(in(*mixer, QStringLiteral("csm_vice_gain_edit_0"))), QStringLiteral("3dB"));

        // Bridging outputs 4 and 5 makes every later change of output 4 a change of 5 too.
        in<QAbstractButton>(*mixer, QStringLiteral("ch_bridge_2"))->click();
        drain();
        typeInto(in<QLineEdit>(*mixer, QStringLiteral("box_edit_4_1")), "70");
        EXPECT_EQ(kit::shownText(in(*mixer, QStringLiteral("box_edit_5_1"))), QStringLiteral("70"));
        EXPECT_TRUE(in<QAbstractButton>(*mixer, QStringLiteral("box_enable_5_1"))->isChecked());
        drain();
        mixer->done(0);
    }
    drain();
    // The device holds it.
    dev->withState([](sim::DeviceState& d) {
        const auto& optical = d.scenes[0].sources[kSourceOptical];
        EXPECT_EQ(optical.inputs[1].mixTrims[4], 70);
        EXPECT_EQ(optical.inputs[1].mixTrims[5], 70);
        EXPECT_EQ(optical.inputs[1].phase, 1);
    });

    reconnect();
    const Profile& p = ctl().profile();
    EXPECT_EQ(p.inputMixVolume[kSourceOptical][1][4], 70);
    EXPECT_EQ(p.inputMixVolume[kSourceOptical][1][5], 70);
    EXPECT_NE(p.inputs[kSourceOptical][4] & 0x2, 0);
    EXPECT_NE(p.inputs[kSourceOptical][5] & 0x2, 0);
    EXPECT_EQ(p.inputs[kSourceOptical][3], 0); // the reset cleared the other outputs
    EXPECT_EQ(p.inMixPhase[kSourceOptical][1], 1);
    EXPECT_EQ(p.csmViceSource[kSourceOptical][0], kSourceBluetooth);
    EXPECT_EQ(p.csmViceCh[kSourceOptical][0], 1);
    EXPECT_EQ(p.csmViceGain[kSourceOptical][0], 3);
    EXPECT_EQ(p.bridgeOutputs[2], 1);

    // A mixer opened now shows what the device reported.
    auto again = openMixer(kSourceOptical);
    EXPECT_EQ(kit::shownText(in(*again, QStringLiteral("box_edit_4_1"))), QStringLiteral("70"));
    EXPECT_TRUE(in<QAbstractButton>(*again, QStringLiteral("in_phase_1"))->isChecked());
    auto* vice = in<QComboBox>(*again, QStringLiteral("cmb_csm_vice_source_0"));
    EXPECT_EQ(vice->currentData().toString(), QStringLiteral("201"));
}

TEST_F(MixerWindowTest, RepliesRefreshAnOpenMixerAndSendNothing) {
    connectOne(kSourceBluetooth);
    auto mixer = openMixer(kSourceBluetooth);
    drain();
    const std::size_t before = dev->received().size();

    device::InputMixTrimRecord trim{0, kSourceBluetooth, 0, 0, 11, {}};
    trim.trims[3] = 42;
    ctl().profile().inputs[kSourceBluetooth][3] |= 1;
    ctl().ReadDspValueCallback(
        {device::ReplyMessage::ReadDspValue, device::raw(DspSub::InputMixChTrim), trim});
    EXPECT_EQ(kit::shownText(in(*mixer, QStringLiteral("box_edit_3_0"))), QStringLiteral("42"));

    device::InputChRecord phases{0, kSourceBluetooth, 0, 1, {}};
    phases.values[1] = 1;
    ctl().ReadDspValueCallback(
        {device::ReplyMessage::ReadDspValue, device::raw(DspSub::InputChPhase), phases});
    EXPECT_TRUE(in<QAbstractButton>(*mixer, QStringLiteral("in_phase_1"))->isChecked());

    // Clip flags come from the device's answer to the mixer's poll.
    dev->withState([](sim::DeviceState& d) {
        d.inputClip[kSourceBluetooth][1] = 1;
        d.outputClip[kSourceBluetooth][7] = 1;
    });
    mixer->logic().RequestClipFlags();
    drain();
    settle();
    EXPECT_TRUE(in(*mixer, QStringLiteral("in_distort_1"))->property("nxclip").toBool());
    EXPECT_FALSE(in(*mixer, QStringLiteral("in_distort_0"))->property("nxclip").toBool());
    EXPECT_TRUE(in(*mixer, QStringLiteral("out_distort_7"))->property("nxclip").toBool());

    // Only the two clip-flag reads went out; no reply sent anything.
    std::size_t sets = 0;
    const auto received = dev->received();
    for (auto it = received.begin() + static_cast<std::ptrdiff_t>(before); it != received.end(); ++it) {
        sets += it->optype == device::raw(device::OpType::Set);
    }
    EXPECT_EQ(sets, 0u);
}

TEST_F(MixerWindowTest, AMixerOfASourceWithoutInputsShowsNothingEditable) {
    connectOne(kSourceOptical);
    auto mixer = openMixer(kSourceCoaxial);
    drain();
    const std::size_t before = dev->received().size();
    for (int row = 0; row < mixer->logic().rows(); ++row) {
        EXPECT_FALSE(in(*mixer, QStringLiteral("left_box_%1").arg(row))->isVisibleTo(mixer.get()));
        EXPECT_FALSE(in(*mixer, QStringLiteral("box_enable_0_%1").arg(row))->isEnabled());
    }
    EXPECT_FALSE(in(*mixer, QStringLiteral("btn_reset_input"))->isEnabled());
    mixer->logic().RequestClipFlags();
    mixer->logic().ResetInputs();
    drain();
    EXPECT_EQ(dev->received().size(), before);
}

TEST_F(MixerWindowTest, TheMixerButtonOpensTheMixerOfTheActiveSourceAndTheComboSwitchesIt) {
    connectOne(kSourceOptical);
    auto* combo = wnd->control<QComboBox>(QStringLiteral("btn_input_source"));
    ASSERT_NE(combo, nullptr);
    emit combo->activated(kSourceAux);
    drain();
    EXPECT_EQ(ctl().profile().source, kSourceAux);
    dev->withState([](sim::DeviceState& d) { EXPECT_EQ(d.global.source, 81 + kSourceAux); });

    int openedFor = -1;
    QTimer::singleShot(0, [&openedFor] {
        if (auto* mixer = qobject_cast<CMixerWnd*>(QApplication::activeModalWidget())) {
            openedFor = mixer->logic().source();
            mixer->control<QAbstractButton>(QStringLiteral("closebtn"))->click();
        }
    });
    auto* button = wnd->control<QAbstractButton>(QStringLiteral("advance_item_mixer"));
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(openedFor, kSourceAux);
}

// Inputs from mFIRST_IN_CH_RUN_ON_DSP2 on run on a second DSP: such an input reaches the one output
// it feeds through a monitor channel that carries a copy of that output.
TEST_F(MixerWindowTest, ASecondDspInputFeedsOneOutputThroughItsMonitorChannel) {
    ModelCfg cfg = test::builtInRecord();
    cfg.mFIRST_IN_CH_RUN_ON_DSP2 = 6;
    cfg.mOUT_CHANNEL_MONITOR_NUMBER = 2;
    test::ModelScope record(cfg);
    const int monitor = cfg.mOUT_CHANNEL_NUMBER; // input 6 (row 6) runs through channel 12
    connectOne(kSourceHighLevel);
    {
        auto mixer = openMixer(kSourceHighLevel);
        in<QAbstractButton>(*mixer, QStringLiteral("btn_reset_input"))->click();
        drain();
        // Output 3 as the device has it: inverted and 2.5 ms late.
        Profile& p = ctl().profile();
        p.channels[3].phase = true;
        p.channels[3].delay = 2.5f;
        const std::uint8_t inverted = 1;
        const float late = 2.5f;
        ctl().link().Phase_Ctrl(0, kChannelSettingSource, 3, 3, std::span(&inverted, 1), false);
        ctl().link().Delay_Ctrl(0, kChannelSettingSource, 3, 3, std::span(&late, 1), false);
        drain();

        // On output 0 first, then on output 3: the input leaves output 0.
        auto* first = in<QAbstractButton>(*mixer, QStringLiteral("box_enable_0_6"));
        first->click();
        drain();
        EXPECT_EQ(p.monitorChIdx[kSourceHighLevel][0][0], monitor);
        in<QAbstractButton>(*mixer, QStringLiteral("box_enable_3_6"))->click();
        drain();
        typeInto(in<QLineEdit>(*mixer, QStringLiteral("box_edit_3_6")), "60");
        EXPECT_FALSE(first->isChecked());
        EXPECT_EQ(p.inputs[kSourceHighLevel][0] & (1 << 6), 0);
        EXPECT_EQ(p.monitorChIdx[kSourceHighLevel][0][3], monitor);
        EXPECT_EQ(p.monitorChIdx[kSourceHighLevel][0][0], -1);
        EXPECT_TRUE(p.channels[monitor].phase);
        EXPECT_FLOAT_EQ(p.channels[monitor].delay, 2.5f);
        EXPECT_EQ(p.outputs[monitor], p.outputs[3]);
        mixer->done(0);
    }
    drain();
    dev->withState([monitor](sim::DeviceState& d) {
        const auto& channels = d.scenes[0].sources[kChannelSettingSource].channels;
        EXPECT_EQ(channels[monitor].phase, 1);
        EXPECT_EQ(channels[monitor].delay, channels[3].delay);
        EXPECT_EQ(channels[monitor].type, channels[3].type);
        EXPECT_EQ(channels[monitor].filter, channels[3].filter);
        const auto& hi = d.scenes[0].sources[kSourceHighLevel];
        EXPECT_EQ(hi.inputs[6].mixTrims[3], 60);
        EXPECT_EQ(hi.inputs[6].mixTrims[monitor], 60);
        EXPECT_EQ(hi.inputs[6].mixTrims[0], 0);
        EXPECT_EQ(hi.channels[0].mask & (1u << 6), 0u);
        EXPECT_NE(hi.channels[3].mask & (1u << 6), 0u);
    });

    // The routing the device reports gives the same monitor channel again.
    reconnect();
    const Profile& p = ctl().profile();
    EXPECT_EQ(p.inputMixVolume[kSourceHighLevel][6][3], 60);
    EXPECT_EQ(p.inputs[kSourceHighLevel][0] & (1 << 6), 0);
    EXPECT_EQ(p.monitorChIdx[kSourceHighLevel][0][3], monitor);
}

// Model 47 chooses how many outputs take their inputs; the crossings of the others take no edits.
// The choice is the source's mixing type on the device and comes back from it.
TEST_F(MixerWindowTest, TheChannelModeOfModel47LimitsTheOutputsThatTakeInputs) {
    ModelCfg cfg = test::builtInRecord();
    cfg.mSwModelID = 47;
    test::ModelScope record(cfg);
    connectOne(kSourceAux);
    {
        auto mixer = openMixer(kSourceAux);
        EXPECT_EQ(kit::shownText(in(*mixer, QStringLiteral("title_label_2"))), QStringLiteral("BAL"));
        auto* mode = in<QComboBox>(*mixer, QStringLiteral("cmb_channel_mode"));
        ASSERT_TRUE(mode->isVisibleTo(mixer.get()));
        ASSERT_EQ(mode->count(), MixerLogic::kChannelModes);
        emit mode->activated(4); // three outputs, as a user's choice raises it
        drain();
        EXPECT_EQ(ctl().profile().routedOutCount, 3);
        EXPECT_TRUE(in(*mixer, QStringLiteral("box_enable_2_0"))->isEnabled());
        EXPECT_FALSE(in(*mixer, QStringLiteral("box_enable_3_0"))->isEnabled());
        EXPECT_FALSE(in(*mixer, QStringLiteral("box_edit_11_1"))->isEnabled());
        // An edit that reaches a locked output anyway changes nothing and sends nothing.
        const auto before = sentOf(DspSub::InputMixChTrim);
        const int level = ctl().profile().inputMixVolume[kSourceAux][0][5];
        mixer->logic().SetLevel(0, 5, level == 40 ? 41 : 40, MixerLogic::Origin::Edit);
        drain();
        EXPECT_EQ(sentOf(DspSub::InputMixChTrim), before);
        EXPECT_EQ(ctl().profile().inputMixVolume[kSourceAux][0][5], level);
        mixer->done(0);
    }
    dev->withState([](sim::DeviceState& d) { EXPECT_EQ(d.scenes[0].sources[kSourceAux].mixType, 4); });

    reconnect();
    EXPECT_EQ(ctl().profile().routedOutCount, 3);
    auto again = openMixer(kSourceAux);
    EXPECT_EQ(in<QComboBox>(*again, QStringLiteral("cmb_channel_mode"))->currentIndex(), 4);
    EXPECT_FALSE(in(*again, QStringLiteral("box_enable_3_0"))->isEnabled());

    // Other records have no such mode.
    test::ModelScope plain(test::builtInRecord());
    auto other = openMixer(kSourceAux);
    EXPECT_FALSE(in(*other, QStringLiteral("cmb_channel_mode"))->isVisibleTo(other.get()));
    EXPECT_TRUE(in(*other, QStringLiteral("box_enable_3_0"))->isEnabled());
}

// A record without an input mixer routes on the main page: each output's options for the inputs
// of the active source, the rest hidden.
TEST_F(MixerWindowTest, RoutingOptionsOfTheMainPageRouteTheActiveSource) {
    ModelCfg cfg = test::builtInRecord();
    cfg.mENABLE_INPUT_MIXER = false;
    cfg.mENABLE_MIXER_BUTTON = false;
    test::ModelScope record(cfg);
    connectOne(kSourceHighLevel);
    auto* third = wnd->control<QAbstractButton>(QStringLiteral("option_ch_in3_1"));
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->isVisibleTo(wnd.get())); // the high-level source has eight inputs
    const bool before = third->isChecked();
    third->click();
    drain();
    settle();
    EXPECT_NE(third->isChecked(), before);
    const auto mask = static_cast<std::uint32_t>(ctl().profile().inputs[kSourceHighLevel][1]);
    EXPECT_EQ(((mask >> 2) & 1u) != 0, !before);
    dev->withState([mask](sim::DeviceState& d) {
        EXPECT_EQ(d.scenes[0].sources[kSourceHighLevel].channels[1].mask, mask);
    });

    // Bluetooth has two inputs: options 3 to 8 go.
    auto* combo = wnd->control<QComboBox>(QStringLiteral("btn_input_source"));
    emit combo->activated(kSourceBluetooth);
    drain();
    EXPECT_FALSE(third->isVisibleTo(wnd.get()));
    EXPECT_TRUE(wnd->control(QStringLiteral("option_ch_in2_1"))->isVisibleTo(wnd.get()));
}

} // namespace
} // namespace nevrix::test
