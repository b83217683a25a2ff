// What the page sets on the output channels is what the device reads back: edits made through the
// page survive a disconnect and a fresh read, every per-channel write lands in the slot the read
// asks for, a channel joining a link group holds the crossover the device holds, delays follow the
// groups the record has, and a new device starts on a source its model has.

#include "ControllerFixture.h"
#include "controller/ChannelSlot.h"
#include "controller/ReadPlan.h"
#include "kit/KeyText.h"
#include "kit/PopupMenu.h"
#include "tests/model/ModelScope.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest/QTest>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <set>

namespace nevrix::test {
namespace {

using device::DspSub;

// Sources the built-in record has: the first one, and one whose slot is not the first.
constexpr int kOptical = 0;
constexpr int kBluetooth = 2;

class ChannelRoundTripTest : public ControllerTest {
protected:
    // A device whose active source is `source` (an index), connected and read.
    void connectOne(int source) {
        dev = addDevice(L"RT1");
        dev->withState([source](sim::DeviceState& d) {
            d.global.source = static_cast<std::uint8_t>(device::kSourceCodeBase + source);
        });
        open();
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
        ASSERT_EQ(ctl().profile().source, source);
    }
    void click(const QString& name) {
        auto* b = wnd->control<QAbstractButton>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        b->click();
        settle();
    }
    void pickMenuItem(const QString& item) {
        ASSERT_NE(wnd->currentMenu(), nullptr) << item.toStdString();
        auto* action = wnd->currentMenu()->item(item);
        ASSERT_NE(action, nullptr) << item.toStdString();
        action->trigger();
        settle();
    }
    // Channel ch's option opens the group menu; the item puts the channel into that group.
    void joinGroup(const char* option, int ch, const char* item) {
        click(QString::fromUtf8(option) + QString::number(ch));
        pickMenuItem(QString::fromUtf8(item));
    }
    void chooseRole(int ch, const char* key, int type) {
        click(QStringLiteral("ch_output_btn_%1").arg(ch));
        ASSERT_NE(wnd->currentMenu(), nullptr);
        wnd->currentMenu()->close();
        auto menuClick = std::make_unique<kit::MenuClick>();
        menuClick->name = QString::fromUtf8(key);
        menuClick->userData = QString::number(type);
        wnd->postMessage(kit::kMenuClickMessage, 0, 0, std::move(menuClick));
        settle();
    }
    void reconnect() {
        ctl().Disconnect();
        settle();
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Disconnected);
        // Nothing of the session may stand in for what the device reports.
        const auto fresh = std::make_unique<Profile>();
        ctl().profile() = *fresh;
    }
    // Output channel ch where the device keeps the settings that do not depend on the source.
    sim::ChannelWire wire(int ch) {
        sim::ChannelWire w;
        dev->withState([&](sim::DeviceState& d) {
            w = d.scenes[0].sources[kChannelSettingSource].channels[static_cast<std::size_t>(ch)];
        });
        return w;
    }
    std::shared_ptr<sim::VirtualDevice> dev;
};

int outputs() {
    return currentModel().mOUT_CHANNEL_NUMBER;
}

// Every value of every output channel that the device keeps and the read brings back.
void expectSameChannels(const Profile& got, const Profile& want) {
    for (int c = 0; c < outputs(); ++c) {
        SCOPED_TRACE(testing::Message() << "CH" << c + 1);
        const ChannelConfig& g = got.channels[c];
        const ChannelConfig& w = want.channels[c];
        EXPECT_NEAR(g.gain, w.gain, 0.005f);
        EXPECT_NEAR(g.delay, w.delay, 0.0005f);
        EXPECT_EQ(g.phase, w.phase);
        EXPECT_EQ(g.mute, w.mute);
        EXPECT_EQ(g.solo, w.solo);
        EXPECT_EQ(g.bypass, w.bypass);
        EXPECT_EQ(got.outputs[c], want.outputs[c]);
        for (const auto side : {&Crossover::hp, &Crossover::lp}) {
            const PassFilter& gf = g.crossover.*side;
            const PassFilter& wf = w.crossover.*side;
            EXPECT_EQ(gf.fs, wf.fs);
            EXPECT_EQ(gf.type, wf.type);
            EXPECT_EQ(gf.slope, wf.slope);
        }
        // A band's enable flag has no place on the device; everything else of it has.
        for (int b = 0; b < want.shownBandCount(c); ++b) {
            SCOPED_TRACE(testing::Message() << "band " << b);
            const EqBand& gb = got.bands(c)[b];
            const EqBand& wb = want.bands(c)[b];
            EXPECT_EQ(gb.freq, wb.freq);
            EXPECT_NEAR(gb.eqFactor, wb.eqFactor, 0.001f);
            EXPECT_NEAR(gb.eqGain, wb.eqGain, 0.05f);
            EXPECT_EQ(gb.type, wb.type);
        }
    }
    for (int pair = 0; pair < outputs() / 2; ++pair) {
        EXPECT_EQ(got.bridgeOutputs[pair], want.bridgeOutputs[pair]) << "pair " << pair;
    }
}

// The device plays Bluetooth; per-channel values edited on several channels through the page come
// back from a fresh read exactly as they were set, on every channel.
TEST_F(ChannelRoundTripTest, PerChannelEditsSurviveAReconnect) {
    connectOne(kBluetooth);
    confirmBoxes = true; // the bypass asks first
    click(QStringLiteral("ch_phase_2"));
    type("edit_ch_delay_2", "5");
    type("edit_ch_volume_4", "-7.5");
    click(QStringLiteral("ch_mute_5"));
    click(QStringLiteral("ch_solo_6"));
    click(QStringLiteral("ch_enable_3"));
    type("hp_freq", "250");
    type("lp_freq", "6000");
    type("eq_gain_2", "4.5");
    type("eq_freq_4", "700");
    click(QStringLiteral("ch_enable_7"));
    type("eq_gain_1", "-3");
    click(QStringLiteral("btn_bypass"));
    chooseRole(9, "output_menu_center_low_freq", 20);
    click(QStringLiteral("ch_bridge_0"));
    drain();
    settle();

    const auto set = std::make_unique<Profile>(ctl().profile());
    // The edits took: this is not a comparison of untouched values.
    ASSERT_TRUE(set->channels[2].phase);
    ASSERT_FLOAT_EQ(set->channels[2].delay, 5.0f);
    ASSERT_TRUE(set->channels[5].mute);
    ASSERT_EQ(set->channels[6].solo, 1);
    ASSERT_EQ(set->channels[3].crossover.hp.fs, 250);
    ASSERT_EQ(set->channels[3].crossover.lp.fs, 6000);
    ASSERT_FLOAT_EQ(set->bands(3)[2].eqGain, 4.5f);
    ASSERT_EQ(set->bands(3)[4].freq, 700);
    ASSERT_TRUE(set->channels[7].bypass);
    ASSERT_EQ(set->outputs[9], 20);
    ASSERT_EQ(set->bridgeOutputs[0], 1);

    reconnect();
    const std::size_t before = dev->received().size();
    ctl().Connect(false);
    settle(5);
    ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    const auto received = dev->received();
    const bool readAgain = std::any_of(received.begin() + static_cast<std::ptrdiff_t>(before), received.end(),
                                       [](const sim::RecordedPacket& p) {
                                           return p.subcmd == device::raw(DspSub::PhaseCh) &&
                                                  p.optype == device::raw(device::OpType::Get);
                                       });
    ASSERT_TRUE(readAgain) << "the values must come from a fresh read";
    EXPECT_EQ(ctl().profile().source, kBluetooth);
    expectSameChannels(ctl().profile(), *set);

    // And the page shows what came back.
    EXPECT_EQ(shown("edit_ch_delay_2"), QStringLiteral("5.000 ms"));
    EXPECT_TRUE(wnd->control<QAbstractButton>(QStringLiteral("ch_phase_2"))->isChecked());
    EXPECT_TRUE(wnd->control<QAbstractButton>(QStringLiteral("ch_mute_5"))->isChecked());
    EXPECT_TRUE(wnd->control<QAbstractButton>(QStringLiteral("ch_bridge_0"))->isChecked());
}

// Each page action that writes a channel setting, with the read that brings that setting back: the
// source byte of every such write must be one the read asks for. Routing follows the active source.
TEST_F(ChannelRoundTripTest, EveryChannelWriteLandsInTheSlotTheReadAsks) {
    ModelCfg cfg = builtInRecord();
    cfg.mONLY_COPY_SELECTED_EQ_POINT_WHEN_LINK = false; // a join sends the group's crossover too
    ModelScope scope(cfg);
    connectOne(kBluetooth);
    confirmBoxes = true;
    const auto plan = currentSceneReadPlan(currentModel());
    const auto readSlots = [&plan](ReadOp op) {
        std::set<int> asked;
        for (const auto& step : plan) {
            if (step.op == op) {
                asked.insert(step.source);
            }
        }
        return asked;
    };
    struct Row {
        const char* what;
        DspSub write;
        ReadOp read;
        std::function<void()> act;
        int source = -1; // the one slot the write must use; -1: any the read asks
    };
    const Row rows[] = {
        {"Phase_Ctrl", DspSub::PhaseCh, ReadOp::GetPhase, [&] { click(QStringLiteral("ch_phase_3")); }},
        {"Delay_Ctrl", DspSub::DelayCh, ReadOp::GetDelay, [&] { type("edit_ch_delay_3", "4"); }},
        {"Trim_Ctrl", DspSub::TrimCh, ReadOp::GetTrim, [&] { type("edit_ch_volume_3", "-9"); }},
        {"Mute_Ch_Ctrl", DspSub::MuteCh, ReadOp::GetMuteCh, [&] { click(QStringLiteral("ch_mute_3")); }},
        {"Solo_Ctrl", DspSub::ChSolo, ReadOp::GetChSolo, [&] { click(QStringLiteral("ch_solo_3")); }},
        {"Filter_Ctrl", DspSub::FilterSet, ReadOp::GetFilter, [&] { type("hp_freq", "300"); }},
        {"EQ_Ctrl", DspSub::EqCh, ReadOp::GetEq, [&] { type("eq_gain_1", "3"); }},
        {"PEQ_Bypass_Ctrl", DspSub::EqBypass, ReadOp::GetPeqBypass,
         [&] { click(QStringLiteral("btn_bypass")); }},
        {"PEQ_Reset_Ctrl", DspSub::EqReset, ReadOp::GetEq, [&] { click(QStringLiteral("btn_reset_eq")); }},
        {"CH_Type_Ctrl", DspSub::ChType, ReadOp::GetChType,
         [&] { chooseRole(3, "output_menu_center_low_freq", 20); }},
        {"role crossover", DspSub::FilterSet, ReadOp::GetFilter,
         [&] { chooseRole(4, "output_menu_center_high_freq", 19); }},
        {"link group join: bands", DspSub::EqCh, ReadOp::GetEq,
         [&] {
             joinGroup("ch_synchronize_", 8, "link_group_1");
             joinGroup("ch_synchronize_", 9, "link_group_1");
         }},
        {"link group join: crossover", DspSub::FilterSet, ReadOp::GetFilter,
         [&] { joinGroup("ch_synchronize_", 10, "link_group_1"); }},
        {"Output_Bridge_Ctrl", DspSub::OuputBridge, ReadOp::GetOutputBridge,
         [&] { click(QStringLiteral("ch_bridge_1")); }},
        {"bridge copy: delay", DspSub::DelayCh, ReadOp::GetDelay,
         [&] { click(QStringLiteral("ch_bridge_2")); }},
        {"bridge copy: routing", DspSub::MixCh, ReadOp::GetMixCh,
         [&] { click(QStringLiteral("ch_bridge_3")); }, kBluetooth},
        {"output reset: trims", DspSub::TrimCh, ReadOp::GetTrim, [&] { ctl().SetOutputReset(1); }},
        {"output reset: roles", DspSub::ChType, ReadOp::GetChType, [&] { ctl().SetOutputReset(2); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        drain();
        const std::size_t before = dev->received().size();
        row.act();
        settle();
        drain();
        const auto received = dev->received();
        const std::set<int> asked = readSlots(row.read);
        ASSERT_FALSE(asked.empty());
        int writes = 0;
        for (std::size_t i = before; i < received.size(); ++i) {
            const auto& p = received[i];
            if (p.subcmd != device::raw(row.write) || p.optype != device::raw(device::OpType::Set) ||
                p.payload.size() < 2) {
                continue;
            }
            ++writes;
            EXPECT_EQ(asked.count(p.payload[1]), 1u) << "written to source " << int{p.payload[1]};
            if (row.source >= 0) {
                EXPECT_EQ(p.payload[1], row.source);
            }
        }
        EXPECT_GT(writes, 0) << "the action wrote nothing";
    }
}

// Joining a link group sends the joining channel's crossover as the high-pass and the low-pass it
// is: afterwards the page, the profile and the device hold the crossover the channel should have,
// the group's when the record copies it, its own when the record copies only the EQ points.
TEST_F(ChannelRoundTripTest, AJoinedChannelsCrossoverIsTheOneTheDeviceHolds) {
    for (const bool onlyEqPoints : {true, false}) {
        SCOPED_TRACE(onlyEqPoints);
        ModelCfg cfg = builtInRecord();
        cfg.mONLY_COPY_SELECTED_EQ_POINT_WHEN_LINK = onlyEqPoints;
        ModelScope scope(cfg);
        connectOne(kOptical);
        click(QStringLiteral("ch_enable_2"));
        type("hp_freq", "250");
        type("lp_freq", "5000");
        const Profile& p = ctl().profile();
        // Channel 0 is a tweeter: its own high-pass is far above the group's.
        const Crossover want = onlyEqPoints ? p.channels[0].crossover : p.channels[2].crossover;
        ASSERT_NE(p.channels[0].crossover.hp.fs, p.channels[2].crossover.hp.fs);
        joinGroup("ch_synchronize_", 2, "link_group_1");
        joinGroup("ch_synchronize_", 0, "link_group_1");
        drain();
        settle();
        ASSERT_EQ(p.linkGroup[0], 1);
        const auto f = wire(0).filter;
        for (const PassFilter* got : {&p.channels[0].crossover.hp, &p.channels[0].crossover.lp}) {
            const bool lowPass = got == &p.channels[0].crossover.lp;
            SCOPED_TRACE(lowPass ? "low-pass" : "high-pass");
            const PassFilter& w = lowPass ? want.lp : want.hp;
            const std::size_t at = lowPass ? 4 : 0;
            EXPECT_EQ(got->fs, w.fs);
            EXPECT_EQ(got->type, w.type);
            EXPECT_EQ(got->slope, w.slope);
            EXPECT_EQ(f[at], w.type);
            EXPECT_EQ((f[at + 1] << 8) | f[at + 2], w.fs);
            EXPECT_EQ(f[at + 3], w.slope);
        }
        click(QStringLiteral("ch_enable_0"));
        EXPECT_EQ(shown("hp_freq"), QStringLiteral("%1Hz").arg(want.hp.fs));
        EXPECT_EQ(shown("lp_freq"), QStringLiteral("%1Hz").arg(want.lp.fs));
        wnd.reset();
        bus = std::make_shared<sim::VirtualBus>();
    }
}

// CH1 to CH3 in one group: editing CH2's delay moves and sends all three. Records with delay-link
// groups of their own group delays from their delay-link controls; on the others delays follow the
// link groups and the delay-link controls are not there to mislead.
TEST_F(ChannelRoundTripTest, DelaysFollowTheGroupsTheRecordHas) {
    for (const bool delayLinkButton : {false, true}) {
        SCOPED_TRACE(delayLinkButton);
        ModelCfg cfg = builtInRecord();
        cfg.mHAS_DELAY_LINK_BUTTON = delayLinkButton;
        cfg.mLINK_CH_DELAY_WITH_DELTA = true;
        cfg.mLINK_SEL_CH_DELAY = true;
        ModelScope scope(cfg);
        connectOne(kOptical);
        for (int ch = 0; ch < outputs(); ++ch) {
            QWidget* dl = wnd->control(QStringLiteral("delay_link_%1").arg(ch));
            ASSERT_NE(dl, nullptr);
            EXPECT_EQ(dl->isVisibleTo(wnd.get()), delayLinkButton) << ch;
        }
        for (int ch : {0, 1, 2}) {
            if (delayLinkButton) {
                joinGroup("delay_link_", ch, "delay_link_group_1");
            } else {
                joinGroup("ch_synchronize_", ch, "link_group_1");
            }
        }
        type("edit_ch_delay_1", "2");
        drain();
        settle();
        for (int ch = 0; ch < 4; ++ch) {
            SCOPED_TRACE(ch);
            const bool moved = ch < 3;
            EXPECT_FLOAT_EQ(ctl().profile().channels[ch].delay, moved ? 2.0f : 0.0f);
            EXPECT_EQ(wire(ch).delay,
                      (std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(moved ? 2 : 0), 0, 0}));
        }
        wnd.reset();
        bus = std::make_shared<sim::VirtualBus>();
    }
}

// A new device plays a source its model has, and the page shows that source.
TEST_F(ChannelRoundTripTest, ANewDeviceStartsOnASourceItsModelHas) {
    struct Case {
        const char* what;
        int optical;
        int coaxial;
        int expected;
    };
    for (const Case c :
         {Case{"built-in record", -1, -1, kOptical}, Case{"no optical or coaxial", 0, 0, kBluetooth}}) {
        SCOPED_TRACE(c.what);
        ModelCfg cfg = builtInRecord();
        if (c.optical >= 0) {
            cfg.mOPT_INPUT_CHANNEL_NUMBER = c.optical;
            cfg.mCOAX_INPUT_CHANNEL_NUMBER = c.coaxial;
        }
        ModelScope scope(cfg);
        dev = addDevice(L"SRC");
        open();
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
        const int source = ctl().profile().source;
        EXPECT_EQ(source, c.expected);
        EXPECT_GT(sourceInputCount(currentModel(), source), 0);
        auto* combo = wnd->control<QComboBox>(QStringLiteral("btn_input_source"));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->currentIndex(), source);
        wnd.reset();
        bus = std::make_shared<sim::VirtualBus>();
    }
}

} // namespace
} // namespace nevrix::test
