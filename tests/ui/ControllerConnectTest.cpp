// Connecting end to end: the page shows what the device holds, the read asks in the device's
// order, the firmware and model checks, a silent device, unplugging during the read and while
// idle, two amplifiers with their profiles kept, a model change, and replies that must not reach
// the controls.

#include "ControllerFixture.h"
#include "app/ModelCfg.h"
#include "controller/ReadPlan.h"
#include "controller/ReplyMessages.h"
#include "controller/WindowMessages.h"
#include "kit/CSButtonUI.h"
#include "kit/LanguageTable.h"
#include "kit/PopupMenu.h"
#include "ui/CLoadingWnd.h"
#include "ui/NevrixApp.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSlider>

#include <algorithm>
#include <cstring>

namespace nevrix {
namespace {

using test::ControllerTest;

// Gives a device some state through the protocol itself, as a user's earlier session would have.
void seed(const std::shared_ptr<sim::VirtualDevice>& dev, const std::shared_ptr<device::Clock>& clock,
          float gain2, float delay1) {
    device::DspDevice link(dev, clock);
    link.OpenHIDDevice("");
    ASSERT_TRUE(link.IsOpen());
    const auto& cfg = currentModel();
    link.SetModelParams(cfg.mFwModelID, cfg.mOUT_CHANNEL_NUMBER, cfg.mMAX_INPUT_CHANNEL_NUMBER,
                        cfg.mSUPPORT_FLOAT_TRIM, cfg.mEQ_FACTOR_PRECISION == 3, false);
    const float trims[] = {0.0f - gain2};
    const float delays[] = {delay1};
    const std::uint8_t on[] = {1};
    EXPECT_TRUE(link.Trim_Ctrl(0, 0, 2, 2, trims, true));
    EXPECT_TRUE(link.Delay_Ctrl(0, 0, 1, 1, delays, true));
    EXPECT_TRUE(link.Phase_Ctrl(0, 0, 3, 3, on, true));
    EXPECT_TRUE(link.Mute_Ch_Ctrl(0, 0, 4, 4, on, true));
    EXPECT_TRUE(link.Mute_Ctrl(1, true));
    EXPECT_TRUE(link.Rem_Out_Ctrl(0, 1, true));
    EXPECT_TRUE(link.EQ_Ctrl(0, 0, 0, 4, 1000, 2.0f, 6.0f, 0, true));
    link.CloseHIDDevice(false);
}

class ConnectTest : public ControllerTest {
protected:
    bool checked(const char* name) const {
        auto* b = qobject_cast<QAbstractButton*>(wnd->control(QString::fromUtf8(name)));
        if (auto* sb = qobject_cast<kit::CSButtonUI*>(b)) {
            return sb->isSelected();
        }
        return b != nullptr && b->isChecked();
    }
    int slider(const char* name) const { return wnd->control<QSlider>(QString::fromUtf8(name))->value(); }
    bool connected() const {
        return wnd->controller()->connectionState() == EqualizerManager::ConnState::Connected;
    }
};

TEST_F(ConnectTest, StartUpConnectsAndThePageShowsTheDevice) {
    auto dev = addDevice(L"A1");
    seed(dev, clock, -6.5f, 2.5f);
    open();
    settle();
    ASSERT_TRUE(connected()) << boxes.join(u'|').toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    EXPECT_EQ(ctl().profile().model, 96);
    EXPECT_TRUE(ctl().link().CmdCtrlEnabled());
    EXPECT_EQ(slider("slider_ch_volume_2"), -65);
    EXPECT_EQ(shown("edit_ch_delay_1"), QStringLiteral("2.500 ms"));
    EXPECT_TRUE(checked("ch_phase_3"));
    // Options and switches carry their texts too, not only their states.
    const auto text = [](const char* key) {
        return kit::LanguageTable::instance().resolve(QString::fromLatin1(key));
    };
    EXPECT_EQ(shown("ch_phase_3"), text("${reverse_phase}"));
    EXPECT_EQ(shown("ch_phase_2"), text("${positive_phase}"));
    EXPECT_FALSE(checked("btn_rem_out1_onoff"));
    EXPECT_EQ(shown("btn_rem_out1_onoff"), text("${rem_out1_off}"));
    EXPECT_EQ(shown("btn_rem_out2_onoff"), text("${rem_out2_on}"));
    EXPECT_TRUE(checked("ch_mute_4"));
    EXPECT_FALSE(checked("ch_mute_3"));
    EXPECT_TRUE(checked("main_mute"));
    EXPECT_EQ(shown("eq_freq_4"), QStringLiteral("1000"));
    EXPECT_EQ(shown("eq_gain_4"), QStringLiteral("6.0"));
    EXPECT_EQ(shown("btnConnect"), QStringLiteral("Connected"));
    EXPECT_EQ(ctl().runningWorkers(), 0);
    EXPECT_EQ(wnd->loadingWindow(), nullptr);
}

TEST_F(ConnectTest, TheReadAsksInTheDevicesOrder) {
    auto dev = addDevice(L"A1");
    open();
    settle();
    ASSERT_TRUE(connected());
    const auto plan = currentSceneReadPlan(currentModel());
    std::vector<sim::RecordedPacket> got = dev->received();
    // The PC-connected note and the handshake come first.
    ASSERT_EQ(got.size(), plan.size() + 2);
    EXPECT_EQ(got[0].subcmd, device::raw(device::McuSub::PcConnect));
    EXPECT_EQ(got[1].subcmd, device::raw(device::McuSub::Handshake));
    // Each request of the read as the device saw it: a get for what the plan names, in order.
    const std::pair<ReadOp, std::uint8_t> known[] = {
        {ReadOp::GetSource, device::raw(device::DspSub::SourceSwitch)},
        {ReadOp::GetMainVolume, device::raw(device::DspSub::Volume)},
        {ReadOp::GetDelay, device::raw(device::DspSub::DelayCh)},
        {ReadOp::GetFilter, device::raw(device::DspSub::FilterSet)},
        {ReadOp::GetEq, device::raw(device::DspSub::EqCh)},
        {ReadOp::GetOutputBridge, device::raw(device::DspSub::OuputBridge)},
    };
    for (std::size_t i = 0; i < plan.size(); ++i) {
        for (const auto& [op, sub] : known) {
            if (plan[i].op == op) {
                EXPECT_EQ(got[i + 2].subcmd, sub) << describe(plan[i]);
            }
        }
    }
}

TEST_F(ConnectTest, FirmwareAndModelChecks) {
    struct Case {
        const char* what;
        sim::HandshakeConfig handshake;
        bool connected;
        const char* box; // part of the text of the one box expected, or nullptr for none
    };
    const Case cases[] = {
        {"same firmware", {0x00, 96, 1, 35}, true, nullptr},
        {"older slave", {0x00, 96, 1, 20}, true, "older than v1.35"},
        {"older main", {0x00, 96, 0, 99}, true, "older than v1.35"},
        {"newer", {0x00, 96, 1, 40}, true, "is newer than"},
        {"unknown model", {0x00, 201, 1, 35}, false, "does not match"},
    };
    for (const auto& c : cases) {
        bus = std::make_shared<sim::VirtualBus>();
        auto dev = addDevice(L"A1");
        dev->setHandshake(c.handshake);
        boxes.clear();
        open();
        settle();
        EXPECT_EQ(connected(), c.connected) << c.what;
        if (c.box == nullptr) {
            EXPECT_TRUE(boxes.isEmpty()) << c.what << ": " << boxes.join(u'|').toStdString();
        } else {
            EXPECT_TRUE(boxes.join(u'|').contains(QString::fromUtf8(c.box)))
                << c.what << ": " << boxes.join(u'|').toStdString();
        }
        EXPECT_EQ(ctl().runningWorkers(), 0) << c.what;
        wnd.reset();
    }
}

TEST_F(ConnectTest, ASilentDeviceEndsTheConnectionInBoundedTime) {
    auto dev = addDevice(L"A1");
    sim::Faults faults;
    faults.silent = true;
    dev->setFaults(faults);
    open();
    settle(1000);
    EXPECT_FALSE(connected());
    EXPECT_FALSE(ctl().link().IsOpen());
    EXPECT_EQ(ctl().profile().model, -1);
    EXPECT_TRUE(boxes.join(u'|').contains(QStringLiteral("connect"), Qt::CaseInsensitive));
    EXPECT_EQ(wnd->loadingWindow(), nullptr);
}

// One lost reply in the middle of the read: the user is told the read is incomplete and may read
// again; declining ends the connection rather than leave a page that is partly not the device's.
TEST_F(ConnectTest, AReadWithALostReplyIsIncompleteAndCanBeReadAgain) {
    for (const bool readAgain : {true, false}) {
        auto dev = addDevice(readAgain ? L"A1" : L"A2");
        seed(dev, clock, -6.5f, 2.5f);
        // Request 40 of the read goes unanswered, once.
        dev->scheduleFaults({{sim::FaultKind::Drop, 1, 39}});
        boxes.clear();
        confirmBoxes = readAgain;
        open();
        settle(1000);
        const QString said = boxes.join(u'|');
        EXPECT_TRUE(said.contains(QStringLiteral("incomplete: 1 of "))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("could not be connected"))) << said.toStdString();
        EXPECT_EQ(wnd->loadingWindow(), nullptr);
        EXPECT_EQ(ctl().runningWorkers(), 0);
        if (readAgain) {
            ASSERT_TRUE(connected()) << said.toStdString();
            EXPECT_EQ(ctl().profile().model, 96);
            EXPECT_EQ(shown("edit_ch_delay_1"), QStringLiteral("2.500 ms"));
            EXPECT_EQ(slider("slider_ch_volume_2"), -65);
        } else {
            EXPECT_FALSE(connected());
            EXPECT_FALSE(ctl().link().IsOpen());
            EXPECT_EQ(ctl().profile().model, -1);
            // What did arrive is shown.
            EXPECT_EQ(slider("slider_ch_volume_2"), -65);
        }
        wnd.reset();
        bus = std::make_shared<sim::VirtualBus>();
    }
}

TEST_F(ConnectTest, UnplugDuringTheReadAndPlugInAgain) {
    auto dev = addDevice(L"A1");
    sim::Faults faults;
    faults.unplugAfter = 40;
    dev->setFaults(faults);
    open();
    settle(1000);
    EXPECT_FALSE(connected());
    EXPECT_EQ(ctl().runningWorkers(), 0);
    EXPECT_EQ(wnd->loadingWindow(), nullptr);
    bus->unplug(0); // the system's notification of what the device did
    settle(1000);
    EXPECT_TRUE(ctl().deviceNames().empty());
    bus->plug(0);
    settle();
    EXPECT_TRUE(connected()) << boxes.join(u'|').toStdString();
}

TEST_F(ConnectTest, UnplugWhileIdleTellsTheUserAndPlugInConnects) {
    auto dev = addDevice(L"A1");
    seed(dev, clock, -3.0f, 0.0f);
    open();
    settle();
    ASSERT_TRUE(connected());
    bus->unplug(0);
    settle();
    EXPECT_FALSE(connected());
    EXPECT_TRUE(ctl().selDevicePath().empty());
    EXPECT_TRUE(boxes.join(u'|').contains(QStringLiteral("A1 was unplugged")))
        << boxes.join(u'|').toStdString();
    bus->plug(0);
    settle();
    EXPECT_TRUE(connected());
    EXPECT_EQ(slider("slider_ch_volume_2"), -30);
}

TEST_F(ConnectTest, SwitchingAmplifiersKeepsEachOnesProfile) {
    seed(addDevice(L"AAA"), clock, -3.0f, 0.0f);
    seed(addDevice(L"BBB"), clock, -9.0f, 0.0f);
    open();
    settle();
    ASSERT_TRUE(connected());
    EXPECT_EQ(slider("slider_ch_volume_2"), -30);

    deviceList()->setCurrentIndex(1);
    ctl().SetDevice();
    settle();
    ASSERT_TRUE(connected());
    EXPECT_EQ(ctl().selDeviceName(), u"BBB");
    EXPECT_EQ(slider("slider_ch_volume_2"), -90);
    EXPECT_TRUE(ctl().hasCachedProfile(u"AAA"));

    // Back to the first: its kept profile is shown without reading it again.
    const auto before = bus->device(0)->received().size();
    deviceList()->setCurrentIndex(0);
    ctl().SetDevice();
    settle();
    ASSERT_TRUE(connected());
    EXPECT_EQ(slider("slider_ch_volume_2"), -30);
    EXPECT_LT(bus->device(0)->received().size() - before, 5u);

    // Picking the one already selected changes nothing.
    ctl().SetDevice();
    EXPECT_TRUE(connected());

    // An amplifier that is gone loses its kept profile.
    bus->unplug(1);
    settle();
    EXPECT_FALSE(ctl().hasCachedProfile(u"BBB"));
}

// "Factory reset" from the option menu: the device goes back to its first state, the profile kept
// for it is dropped, and it is read again behind the loading window, so the page shows what the
// device now holds instead of the old values or the kept copy.
TEST_F(ConnectTest, AFactoryResetReadsTheDeviceAgain) {
    auto dev = addDevice(L"AAA");
    seed(dev, clock, -3.0f, 2.0f);
    addDevice(L"BBB");
    open();
    settle();
    ASSERT_TRUE(connected());
    // Over to the second and back, so that the first one's profile is a kept one.
    for (int i : {1, 0}) {
        deviceList()->setCurrentIndex(i);
        ctl().SetDevice();
        settle();
        ASSERT_TRUE(connected());
    }
    ASSERT_TRUE(ctl().hasCachedProfile(u"AAA"));
    ASSERT_EQ(slider("slider_ch_volume_2"), -30);
    ASSERT_TRUE(checked("ch_phase_3"));

    // Every time a loading window comes up: how many boxes had been seen by then.
    struct LoadingSpy : QObject {
        std::vector<qsizetype> shownAfterBoxes;
        const QStringList* boxes = nullptr;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && qobject_cast<CLoadingWnd*>(o) != nullptr) {
                shownAfterBoxes.push_back(boxes->size());
            }
            return false;
        }
    } spy;
    spy.boxes = &boxes;
    QCoreApplication::instance()->installEventFilter(&spy);
    // The virtual device answers at once: without a delay its read shows the window all the same.
    wnd->setLoadingDelay(0);
    confirmBoxes = true;
    const auto before = dev->received().size();
    auto click = std::make_unique<kit::MenuClick>();
    click->name = QStringLiteral("option_item_reset_default");
    wnd->postMessage(kit::kMenuClickMessage, 0, 0, std::move(click));
    settle();
    settle();
    QCoreApplication::instance()->removeEventFilter(&spy);

    int resets = 0;
    dev->withState([&resets](sim::DeviceState& d) { resets = d.mcu.factoryDefaults; });
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(connected());
    const QString reboot = kit::LanguageTable::instance().resolve(QStringLiteral("${device_reboot}"));
    const qsizetype rebootBox = boxes.indexOf(reboot);
    ASSERT_GE(rebootBox, 0) << boxes.join(u'|').toStdString();
    EXPECT_TRUE(std::any_of(spy.shownAfterBoxes.begin(), spy.shownAfterBoxes.end(), [rebootBox](qsizetype n) {
        return n > rebootBox;
    })) << "no loading window after the reboot message";
    // The device was read anew: more than a handful of requests after the reset.
    EXPECT_GT(dev->received().size() - before, 100u);
    // The page, the profile and the device agree on the factory state.
    EXPECT_EQ(slider("slider_ch_volume_2"), 0);
    EXPECT_FLOAT_EQ(ctl().profile().channels[2].gain, 0.0f);
    EXPECT_FALSE(checked("ch_phase_3"));
    EXPECT_FALSE(ctl().profile().channels[3].phase);
    EXPECT_FLOAT_EQ(ctl().profile().channels[1].delay, 0.0f);
    EXPECT_FALSE(ctl().profile().mainVolumeMute);

    // Switching away and back keeps the fresh state, never the old copy.
    for (int i : {1, 0}) {
        deviceList()->setCurrentIndex(i);
        ctl().SetDevice();
        settle();
    }
    EXPECT_EQ(slider("slider_ch_volume_2"), 0);
    EXPECT_FALSE(checked("ch_phase_3"));
}

// A reset the device refuses, or never answers, is not announced as a restart: the box says what
// happened. After a refusal the device, the page and the connection stay as they were; after no
// answer nobody knows what the device holds, so it is read again.
TEST_F(ConnectTest, AFactoryResetThatIsRefusedOrUnansweredSaysSo) {
    struct Row {
        const char* what;
        void (*prepare)(sim::VirtualDevice&);
        const char* key;
        bool readAgain;
    };
    const Row rows[] = {
        {"refused",
         [](sim::VirtualDevice& d) {
             d.withState([](sim::DeviceState& s) { s.mcu.refuseFactoryDefault = true; });
         },
         "${factory_default_refused}", false},
        {"no answer",
         [](sim::VirtualDevice& d) {
             sim::Faults f;
             f.silentRequests = 1;
             d.setFaults(f);
         },
         "${factory_default_no_answer}", true},
    };
    const auto& languages = kit::LanguageTable::instance();
    for (const Row& row : rows) {
        wnd.reset();
        bus = std::make_shared<sim::VirtualBus>();
        boxes.clear();
        confirmBoxes = false;
        auto dev = addDevice(L"AAA");
        seed(dev, clock, -3.0f, 2.0f);
        open();
        settle();
        ASSERT_TRUE(connected()) << row.what;
        ASSERT_EQ(slider("slider_ch_volume_2"), -30) << row.what;

        row.prepare(*dev);
        confirmBoxes = true;
        const auto before = dev->received().size();
        auto click = std::make_unique<kit::MenuClick>();
        click->name = QStringLiteral("option_item_reset_default");
        wnd->postMessage(kit::kMenuClickMessage, 0, 0, std::move(click));
        // The unanswered request waits 30 s on the manual clock.
        settle(1000);
        settle(1000);

        int resets = -1;
        dev->withState([&resets](sim::DeviceState& d) { resets = d.mcu.factoryDefaults; });
        EXPECT_EQ(resets, 0) << row.what;
        EXPECT_TRUE(boxes.contains(languages.resolve(QString::fromUtf8(row.key))))
            << row.what << ": " << boxes.join(u'|').toStdString();
        EXPECT_FALSE(boxes.contains(languages.resolve(QStringLiteral("${device_reboot}")))) << row.what;
        EXPECT_EQ(wnd->loadingWindow(), nullptr) << row.what;
        EXPECT_TRUE(connected()) << row.what;
        const auto sent = dev->received().size() - before;
        if (row.readAgain) {
            EXPECT_GT(sent, 100u) << row.what << ": the device was not read again";
        } else {
            EXPECT_EQ(sent, 1u) << row.what << ": only the reset went out";
        }
        // The device kept its settings, and the page shows them.
        EXPECT_EQ(slider("slider_ch_volume_2"), -30) << row.what;
        EXPECT_TRUE(checked("ch_phase_3")) << row.what;
    }
}

TEST_F(ConnectTest, RepliesOfStoredScenesAndNonsenseNeverReachThePage) {
    auto dev = addDevice(L"A1");
    seed(dev, clock, -6.5f, 0.0f);
    open();
    settle();
    ASSERT_TRUE(connected());
    const auto live = std::make_unique<Profile>(ctl().profile());
    const auto post = [&](device::DeviceReply r) {
        wnd->postMessage(static_cast<unsigned>(r.message), r.wParam, 0,
                         std::make_unique<ReplyMessagePayload>(std::move(r)));
        QCoreApplication::processEvents();
    };
    const auto trim = device::raw(device::DspSub::TrimCh);
    post({device::ReplyMessage::ReadDspValue, trim, device::ChFloatRecord{3, 2, -12.0f}});
    post({device::ReplyMessage::ReadDspValue, device::raw(device::DspSub::MuteCh),
          device::ChValueRecord{10, 0, 1}});
    EXPECT_EQ(ctl().state().scenes[2].channels[2].gain, -12.0f);
    EXPECT_TRUE(ctl().state().scenes[9].channels[0].mute);
    // Out of range: channel, scene, band; a value where a record belongs.
    post({device::ReplyMessage::ReadDspValue, trim, device::ChFloatRecord{0, 99, -1.0f}});
    post({device::ReplyMessage::ReadDspValue, trim, device::ChFloatRecord{11, 2, -1.0f}});
    post({device::ReplyMessage::ReadDspValue, device::raw(device::DspSub::EqCh),
          device::EqBandRecord{0, 0, 40, 100, 1.0f, 3.0f, 0}});
    post({device::ReplyMessage::ReadDspValue, device::raw(device::DspSub::FilterSet), std::int32_t{3}});
    EXPECT_EQ(std::memcmp(live.get(), &ctl().profile(), sizeof(Profile)), 0);
    EXPECT_EQ(slider("slider_ch_volume_2"), -65);
    EXPECT_FALSE(checked("ch_mute_0"));
}

class ReloadConnectTest : public ControllerTest {
protected:
    void TearDown() override {
        ControllerTest::TearDown();
        useModelTable({gModelCfg, static_cast<std::size_t>(gModelCfgCount)});
    }
};

TEST_F(ReloadConnectTest, AModelChangeRebuildsTheWindowWithNoWorkerLeft) {
    static ModelCfg table[2] = {gModelCfg[0], gModelCfg[0]};
    table[1].mFwModelID = 97;
    table[1].mOUT_CHANNEL_NUMBER = 8;
    std::fill(std::begin(table[1].mSkinPath), std::end(table[1].mSkinPath), u'\0');
    const std::u16string_view other = u"skin\\other\\";
    std::copy(other.begin(), other.end(), table[1].mSkinPath);
    useModelTable(table);
    auto dev = addDevice(L"A1");
    dev->setHandshake({0x00, 97, 1, 35});
    CMainWnd::setDeviceLinkSetup({bus, clock, bus});
    QList<int> strips;
    bool connectedAfterReload = false;
    const int rc = runReloadLoop(StartOptions{}, [&](CMainWnd& w, int pass) {
        strips << static_cast<int>(
            w.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^strip_\\d+$"))).size());
        if (pass == 1) {
            QElapsedTimer t;
            t.start();
            while (w.controller()->busy() && t.elapsed() < 20000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            connectedAfterReload =
                w.controller()->connectionState() == EqualizerManager::ConnState::Connected;
            w.close();
        }
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(strips, QList<int>({12, 8}));
    EXPECT_TRUE(connectedAfterReload) << boxes.join(u'|').toStdString();
    EXPECT_EQ(gModelIndex.load(), 1);
}

} // namespace
} // namespace nevrix
