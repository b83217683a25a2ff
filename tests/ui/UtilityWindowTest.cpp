// The custom EQ window and the small dialogs of the option menu, over a virtual amplifier: what
// each control stores, what goes on the wire, and what the device reports after a reconnect.

#include "ControllerFixture.h"
#include "app/ModelCfg.h"
#include "app/Settings.h"
#include "app/Version.h"
#include "curve/UIEqualizer.h"
#include "device/Packet.h"
#include "kit/PopupMenu.h"
#include "tests/model/ModelScope.h"
#include "ui/CAboutWnd.h"
#include "ui/CCustomEqWnd.h"
#include "ui/CMemWrWnd.h"
#include "ui/CMsgCheckBoxWnd.h"
#include "ui/CPreferenceWnd.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QSlider>
#include <QtTest/QTest>

#include <array>
#include <cmath>
#include <vector>

namespace nevrix::test {
namespace {

using device::DspSub;
using device::PacketType;

// One EQ_Ctrl as the device received it.
struct SentBand {
    int ch;
    int band;
    int freq;
    float gain;
};

// Fixture for the utility windows; `dev` holds the one virtual amplifier that each connecting case
// adds before opening the main window.
class UtilityWindowTest : public ControllerTest {
protected:
    // Adds device U1, opens the main window and lets it settle for a few turns; the checks that
    // follow all rely on the connected state asserted here.
    void connectOne() {
        dev = addDevice(L"U1");
        open();
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    }
    // Drops the link and connects again with an empty session, so that the checks after it can
    // only see what the device itself reports back.
    void reconnect() {
        ctl().Disconnect();
        settle();
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Disconnected);
        // Nothing of the session may stand in for what the device reports.
        const auto fresh = std::make_unique<Profile>();
        // Overwriting the profile with a default one means any band value checked after Connect
        // was filled in by the device read, not kept from before the disconnect.
        ctl().profile() = *fresh;
        ctl().Connect(false);
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    }
    // The EQ_Ctrl commands the device received since `from` packets.
    std::vector<SentBand> sentBands(std::size_t from) const {
        // Collects only the packets past `from`, a count taken earlier with packetCount, so each
        // check sees just the commands one action caused.
        std::vector<SentBand> out;
        const auto packets = dev->received();
        for (std::size_t k = from; k < packets.size(); ++k) {
            const auto& p = packets[k];
            // Keeps DSP packets with the EqCh subcommand and at least 9 payload bytes; shorter
            // ones are skipped because the fields read below could not all be present.
            if (p.type != static_cast<std::uint8_t>(PacketType::Dsp) ||
                p.subcmd != static_cast<std::uint8_t>(DspSub::EqCh) || p.payload.size() < 9) {
                continue;
            }
            const auto& b = p.payload;
            // Gain is read from the last two bytes, counted from the end, so the payload may be
            // longer than 9 bytes without moving it.
            const std::size_t n = b.size();
            // Channel is byte 2, band byte 3, frequency bytes 4 and 5 high first; gain is the low
            // five bits of the second-last byte plus tenths from the last, minus 18. Example: 0x06
            // 0x40 gives 1600 Hz; a tail of 30 and 5 gives 30 + 0.5 - 18 = 12.5 dB.
            out.push_back(
                {b[2], b[3], b[4] << 8 | b[5],
                 static_cast<float>(b[n - 2] & 0x1F) + static_cast<float>(b[n - 1]) / 10.0f - 18.0f});
        }
        return out;
    }
    // A mark to hand to sentBands later.
    std::size_t packetCount() const { return dev->received().size(); }
    // Types into an edit of `window` as a user does and presses Return.
    static void typeInto(kit::KitWindow& window, const QString& name, const char* text) {
        auto* edit = window.control<QLineEdit>(name);
        ASSERT_NE(edit, nullptr) << name.toStdString();
        // Focus and select-all make the typed text replace the old contents, and Return commits it
        // as a user would.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromUtf8(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // The text the named control of `window` shows, as kit::shownText reads it.
    static QString shownIn(const kit::KitWindow& window, const QString& name) {
        return kit::shownText(window.control(name));
    }

    std::shared_ptr<sim::VirtualDevice> dev;
};

constexpr int kShown = 2; // the channel the main page shows while the custom EQ window is open

TEST_F(UtilityWindowTest, CustomEqEditsReachBands11To30OfTheShownChannelOnly) {
    connectOne();
    // The window edits the channel the main page shows, so channel 2 is selected before the window
    // is made.
    ctl().SelectShownChannel(kShown);
    settle();
    // Snapshot taken before any edit, so the comparison at the end can prove that nothing outside
    // bands 11 to 30 of the shown channel moved.
    const Profile before = ctl().profile();
    CCustomEqWnd eq(wnd.get(), ctl());
    QString error;
    ASSERT_TRUE(eq.create(&error)) << error.toStdString();
    eq.show();
    ASSERT_EQ(eq.channel(), kShown);
    // Every command from here on belongs to this window's edits.
    const std::size_t mark = packetCount();

    // Row 3 is band 14 of the channel. A typed "1k6" is 1600 Hz; 25000 Hz keeps it.
    typeInto(eq, QStringLiteral("eq_freq_3"), "1k6");
    typeInto(eq, QStringLiteral("eq_freq_3"), "25000");
    EXPECT_EQ(shownIn(eq, QStringLiteral("eq_freq_3")), QStringLiteral("1600"));
    // A gain beyond the slider is clamped and shown as stored; letters are refused.
    typeInto(eq, QStringLiteral("eq_gain_3"), "25");
    EXPECT_EQ(shownIn(eq, QStringLiteral("eq_gain_3")), QStringLiteral("12.0"));
    typeInto(eq, QStringLiteral("eq_q_3"), "abc");
    // The stored Q of band 14, which the Q edit must show in the model's precision; so the refused
    // "abc" left the field showing the stored factor.
    const EqBand& b14 = ctl().profile().eqArray[kShown][14];
    EXPECT_EQ(shownIn(eq, QStringLiteral("eq_q_3")),
              QString::number(static_cast<double>(b14.eqFactor), 'f', currentModel().mEQ_FACTOR_PRECISION));
    EXPECT_EQ(b14.freq, 1600);
    EXPECT_FLOAT_EQ(b14.eqGain, 12.0f);

    // The gain arrow stops at the slider's end.
    ctl().profile().eqArray[kShown][15].eqGain = 11.95f;
    eq.SetEqGainUp(4, true);
    EXPECT_FLOAT_EQ(ctl().profile().eqArray[kShown][15].eqGain, 12.0f);
    drain();
    // A second press at the end must send no command, since the gain can no longer change.
    const std::size_t atEnd = packetCount();
    eq.SetEqGainUp(4, true);
    drain();
    EXPECT_TRUE(sentBands(atEnd).empty());

    // Disabling a band sends 0 dB and keeps its gain; enabling it sends the gain again.
    eq.control<QSlider>(QStringLiteral("eq_slider_5"))->setValue(60);
    eq.SetEqSlider(5);
    drain();
    // Mark taken after the slider's own command, so only the enable click is counted.
    std::size_t step = packetCount();
    eq.control<QAbstractButton>(QStringLiteral("pt_enable_5"))->click();
    drain();
    auto sent = sentBands(step);
    // Exactly one command per toggle: band 16 at 0 dB while disabled, while the profile keeps 6.0
    // dB for when it comes back.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].band, 16);
    EXPECT_FLOAT_EQ(sent[0].gain, 0.0f);
    EXPECT_FALSE(ctl().profile().eqArray[kShown][16].enable);
    EXPECT_FLOAT_EQ(ctl().profile().eqArray[kShown][16].eqGain, 6.0f);
    step = packetCount();
    eq.control<QAbstractButton>(QStringLiteral("pt_enable_5"))->click();
    drain();
    sent = sentBands(step);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(sent[0].gain, 6.0f);

    // Every command named the shown channel and a band of 11 to 30; nothing else moved.
    sent = sentBands(mark);
    ASSERT_FALSE(sent.empty());
    for (const auto& s : sent) {
        EXPECT_EQ(s.ch, kShown);
        EXPECT_GE(s.band, 11);
        EXPECT_LE(s.band, 30);
    }
    const Profile after = ctl().profile();
    // Every channel slot and band except bands 11 and up of the shown channel must keep its
    // frequency and gain.
    for (int c = 0; c < kChannelSlots; ++c) {
        for (int b = 0; b < kEqBandSlots; ++b) {
            if (c == kShown && b >= 11) {
                continue;
            }
            EXPECT_EQ(after.eqArray[c][b].freq, before.eqArray[c][b].freq) << c << "/" << b;
            EXPECT_EQ(after.eqArray[c][b].eqGain, before.eqArray[c][b].eqGain) << c << "/" << b;
        }
    }
    EXPECT_EQ(after.channels[kShown].bypass, before.channels[kShown].bypass);

    // What the device reports after a reconnect is what the window stored.
    eq.close();
    reconnect();
    const EqBand& read = ctl().profile().eqArray[kShown][14];
    EXPECT_EQ(read.freq, 1600);
    EXPECT_FLOAT_EQ(read.eqGain, 12.0f);
    EXPECT_FLOAT_EQ(ctl().profile().eqArray[kShown][16].eqGain, 6.0f);
    // Band 15 reads back the 12.0 dB the arrow stopped at.
    EXPECT_FLOAT_EQ(ctl().profile().eqArray[kShown][15].eqGain, 12.0f);
}

TEST_F(UtilityWindowTest, CustomEqResetAndFactoryTablesGoToTheDeviceAsTheyStand) {
    connectOne();
    ctl().SelectShownChannel(kShown);
    settle();
    confirmBoxes = true;
    CCustomEqWnd eq(wnd.get(), ctl());
    QString error;
    ASSERT_TRUE(eq.create(&error)) << error.toStdString();
    eq.show();

    struct Case {
        const char* button;
        const std::array<CCustomEqWnd::TableBand, CCustomEqWnd::kBands>& table;
    };
    // Factory, then reset, then factory again: the third click must still send all 20 bands after
    // the reset table replaced them, and it leaves the factory table on the device for the
    // reconnect check.
    const Case cases[] = {{"btn_reset_custom_eq", CCustomEqWnd::factoryTable()},
                          {"btn_reset_eq", CCustomEqWnd::resetTable()},
                          {"btn_reset_custom_eq", CCustomEqWnd::factoryTable()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const std::size_t mark = packetCount();
        eq.control<QAbstractButton>(QString::fromLatin1(c.button))->click();
        drain();
        const auto sent = sentBands(mark);
        // One command per band, in order: row i goes to band 11 + i of the shown channel with the
        // table's frequency and gain.
        ASSERT_EQ(sent.size(), 20u);
        for (int i = 0; i < CCustomEqWnd::kBands; ++i) {
            const auto& want = c.table[static_cast<std::size_t>(i)];
            EXPECT_EQ(sent[static_cast<std::size_t>(i)].ch, kShown);
            EXPECT_EQ(sent[static_cast<std::size_t>(i)].band, 11 + i);
            EXPECT_EQ(sent[static_cast<std::size_t>(i)].freq, want.freq);
            EXPECT_FLOAT_EQ(sent[static_cast<std::size_t>(i)].gain, want.gain);
            // The frequency edit of each row shows the table value too, including ones below what
            // typing accepts.
            EXPECT_EQ(shownIn(eq, QStringLiteral("eq_freq_%1").arg(i)), QString::number(want.freq));
        }
    }
    // The factory table's 10 Hz, below what an edit accepts, survives the reconnect too.
    eq.close();
    reconnect();
    for (int i = 0; i < CCustomEqWnd::kBands; ++i) {
        const auto& want = CCustomEqWnd::factoryTable()[static_cast<std::size_t>(i)];
        const EqBand& got = ctl().profile().eqArray[kShown][11 + i];
        EXPECT_EQ(got.freq, want.freq) << i;
        EXPECT_FLOAT_EQ(got.eqGain, want.gain) << i;
        // Each band's Q reads back as 5.8, within 0.001, for every row.
        EXPECT_NEAR(got.eqFactor, 5.8f, 0.001f) << i;
    }
}

TEST_F(UtilityWindowTest, PreferenceSwitchesHoldAndTheUsbOptionMovesTheSources) {
    connectOne();
    CPreferenceWnd pref(wnd.get(), ctl());
    QString error;
    ASSERT_TRUE(pref.create(&error)) << error.toStdString();
    pref.show();

    // The link switches are checked against their values before the click, so the test holds
    // whatever they start at.
    const bool phase = ctl().channels().linkPhase;
    const bool mute = ctl().channels().linkMute;
    pref.control<QAbstractButton>(QStringLiteral("ch_link_phase"))->click();
    pref.control<QAbstractButton>(QStringLiteral("ch_link_mute"))->click();
    EXPECT_EQ(ctl().channels().linkPhase, !phase);
    EXPECT_EQ(ctl().channels().linkMute, !mute);

    // The main page's source list; its rows are hidden or shown according to the USB option.
    auto* sources = wnd->control<QComboBox>(QStringLiteral("btn_input_source"));
    ASSERT_NE(sources, nullptr);
    auto* list = qobject_cast<QListView*>(sources->view());
    ASSERT_NE(list, nullptr);
    // Each choice: the option the device keeps (1 = the pin free for UDP), the source the page
    // moves to from the other one, and which of the two the source list offers.
    struct Case {
        const char* option;
        bool scp;
        std::uint8_t pin;
        int from;
        int to;
    };
    // The UDP option stores pin 1 and moves an SCP source to UDP; the SCP option stores pin 0 and
    // moves a UDP source to SCP.
    const Case cases[] = {{"ch_usb_udp", false, 1, kSourceScp, kSourceUdp},
                          {"ch_usb_scp", true, 0, kSourceUdp, kSourceScp}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // The source is set to the other choice first, so the click itself must move it.
        ctl().profile().source = c.from;
        pref.control<QAbstractButton>(QString::fromLatin1(c.option))->click();
        drain();
        EXPECT_EQ(ctl().usbOption(), c.scp);
        EXPECT_EQ(ctl().profile().source, c.to);
        // 0xFF to start, so a state that was never read cannot pass as 0 or 1.
        std::uint8_t pin = 0xFF;
        dev->withState([&pin](sim::DeviceState& d) { pin = d.mcu.usbPowerPin; });
        EXPECT_EQ(pin, c.pin);
        // The list hides the UDP row while the SCP option is on and the SCP row while it is off.
        EXPECT_EQ(list->isRowHidden(kSourceUdp), c.scp);
        EXPECT_EQ(list->isRowHidden(kSourceScp), !c.scp);
    }
    // A second click on the option already ticked sends nothing.
    const std::size_t mark = dev->received().size();
    pref.control<QAbstractButton>(QStringLiteral("ch_usb_scp"))->click();
    drain();
    EXPECT_EQ(dev->received().size(), mark);

    // The UDP option is left ticked, so after the reconnect usbOption must come back false from
    // the device.
    pref.control<QAbstractButton>(QStringLiteral("ch_usb_udp"))->click();
    drain();
    pref.close();
    reconnect();
    EXPECT_FALSE(ctl().usbOption());
}

TEST_F(UtilityWindowTest, AboutShowsTheVersionsOfTheDevice) {
    dev = addDevice(L"U1");
    // Master 2 and slave 7 appear as "v2.7" in the about text below.
    dev->withState([](sim::DeviceState& d) {
        d.handshake.masterVersion = 2;
        d.handshake.slaveVersion = 7;
    });
    // Before any device was read the model's name stands alone.
    {
        // A bus with no device on it: the main window made on it has read no device, so only the
        // model name shows.
        auto none = std::make_shared<sim::VirtualBus>();
        // The link setup is given before the CMainWnd is created.
        CMainWnd::setDeviceLinkSetup({none, clock, none});
        auto empty = std::make_unique<CMainWnd>();
        QString error;
        ASSERT_TRUE(empty->create(&error, QStringLiteral("en"))) << error.toStdString();
        CAboutWnd about(empty.get(), *empty->controller());
        ASSERT_TRUE(about.create(&error)) << error.toStdString();
        // With no versions read, the model name is followed by a single space and nothing else,
        // and the field is still visible.
        EXPECT_EQ(shownIn(about, QStringLiteral("fw_version")), QStringLiteral("NX-1280 "));
        EXPECT_TRUE(about.control(QStringLiteral("fw_version"))->isVisibleTo(&about));
    }
    // The fixture's main window now connects to U1, whose versions are set above.
    open();
    settle(5);
    ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    CAboutWnd about(wnd.get(), ctl());
    QString error;
    ASSERT_TRUE(about.create(&error)) << error.toStdString();
    EXPECT_EQ(shownIn(about, QStringLiteral("fw_version")), QStringLiteral("NX-1280 Version v2.7"));
    EXPECT_EQ(shownIn(about, QStringLiteral("soft_version")),
              QStringLiteral("Software ") + QString::fromLatin1(kProgramVersion));
    // The record has a web address: the button shows it, the program title gives way.
    EXPECT_TRUE(about.control(QStringLiteral("web_btn"))->isVisibleTo(&about));
    EXPECT_FALSE(about.control(QStringLiteral("company_title"))->isVisibleTo(&about));
}

TEST_F(UtilityWindowTest, TwoChoiceBoxAnswersTheTickedOptionOnly) {
    useBuiltInSkin();
    struct Case {
        const char* tick; // nullptr: nothing ticked
        const char* button;
        int answer; // -1: still open
    };
    // Confirm with nothing ticked leaves the box open at -1; confirm answers 1 for the first
    // choice and 2 for the second; cancel and the close button answer 0 whatever is ticked.
    const Case cases[] = {{nullptr, "confirm_btn", -1},
                          {"check_box_0", "confirm_btn", 1},
                          {"check_box_1", "confirm_btn", 2},
                          {"check_box_1", "cancel_btn", 0},
                          {nullptr, "closebtn", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        CMsgCheckBoxWnd box(nullptr);
        QString error;
        ASSERT_TRUE(box.create(QStringLiteral("${tips}"), QStringLiteral("${link_tips}"),
                               QStringLiteral("${copy_left_to_right}"),
                               QStringLiteral("${copy_right_to_left}"), &error))
            << error.toStdString();
        // Starting at -1 lets an unanswered box be told apart from any answer.
        box.setResult(-1);
        box.show();
        // The second choice shows its resolved text, not the ${...} key.
        EXPECT_EQ(shownIn(box, QStringLiteral("check_box_1")), QStringLiteral("Copy right to left"));
        if (c.tick != nullptr) {
            box.control<QAbstractButton>(QString::fromLatin1(c.tick))->click();
        }
        box.control<QAbstractButton>(QString::fromLatin1(c.button))->click();
        EXPECT_EQ(box.result(), c.answer);
        // The box stays up only while it has no answer.
        EXPECT_EQ(box.isVisible(), c.answer == -1);
    }
}

// Without a pair picker the link button asks which side to copy in the two-choice box.
TEST_F(UtilityWindowTest, LinkButtonAsksWhichSideToCopyInTheTwoChoiceBox) {
    ModelCfg cfg = test::builtInRecord();
    cfg.mSELECT_LINK_CHANNEL = false;
    cfg.mOUT_LINK_STAGE1_NUM = 6;
    // The changed record stays in force for this scope; the main window is reset before the scope
    // ends.
    test::ModelScope scope(cfg);
    connectOne();
    auto& p = ctl().profile();
    // All outputs are cleared, then the first two get roles 1 and 7.
    std::fill(std::begin(p.outputs), std::end(p.outputs), 0);
    const int roles[] = {1, 7};
    std::copy(std::begin(roles), std::end(roles), p.outputs);
    QString asked;
    // The box is answered from a timer that polls every 2 ms for a visible two-choice box while
    // the link click runs.
    QTimer answer;
    answer.setInterval(2);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<CMsgCheckBoxWnd*>(w);
            if (box != nullptr && box->isVisible()) {
                // Stopped first, so the box is answered only once.
                answer.stop();
                asked = kit::shownText(box->control(QStringLiteral("MessageText")));
                // Ticks the second choice and confirms; the first two link outputs then read 1 and
                // 0.
                box->control<QAbstractButton>(QStringLiteral("check_box_1"))->click();
                box->control<QAbstractButton>(QStringLiteral("confirm_btn"))->click();
            }
        }
    });
    answer.start();
    wnd->control<QAbstractButton>(QStringLiteral("btn_link_output"))->click();
    drain();
    EXPECT_EQ(asked, QStringLiteral("Link left and right channels. Which side should be copied?"));
    EXPECT_TRUE(p.linkMode);
    EXPECT_EQ(p.linkOutputs[0], 1);
    EXPECT_EQ(p.linkOutputs[1], 0);
    // The fixture's list of other boxes stays empty; on failure it is printed joined with '|'.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    wnd.reset(); // before the record goes
}

// Each control and menu entry opens its window; the custom EQ button shows only with the
// "factoryEQ" setting on a record that has the window.
TEST_F(UtilityWindowTest, ControlsAndMenuEntriesOpenTheirWindows) {
    ModelCfg cfg = test::builtInRecord();
    cfg.mENABLE_CUSTOM_EQ = true;
    test::ModelScope scope(cfg);
    struct Case {
        const char* setting; // "factoryEQ"
        const char* trigger;
        bool menu;
        const char* window; // the window's object name; nullptr: none opens
    };
    // With factoryEQ "0" the custom EQ button is hidden and nothing opens; with "1" it opens its
    // window; the debug button and the two menu entries open theirs whatever the setting.
    const Case cases[] = {
        {"0", "btn_costom_eq", false, nullptr},       {"1", "btn_costom_eq", false, "CustomEqWnd"},
        {"0", "btn_debug", false, "MemWrWnd"},        {"0", "option_item_preference", true, "PreferenceWnd"},
        {"0", "option_item_about", true, "AboutWnd"},
    };
    // One device serves all cases; each case opens a new main window after writing its setting.
    dev = addDevice(L"U1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        // Written before open, so the new main window reads this case's value.
        ASSERT_TRUE(writeSetting("config", "factoryEQ", c.setting));
        open();
        settle(5);
        auto* button = wnd->control<QAbstractButton>(QString::fromLatin1(c.trigger));
        if (!c.menu) {
            ASSERT_NE(button, nullptr);
            if (QString::fromLatin1(c.trigger) == QLatin1String("btn_costom_eq")) {
                EXPECT_EQ(button->isVisibleTo(wnd.get()), c.window != nullptr);
            }
        }
        QString opened;
        QTimer closer;
        closer.setInterval(2);
        // Any visible top-level KitWindow other than the main one is recorded by object name and
        // ended with done(0), so a modal window cannot hold the test.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* k = qobject_cast<kit::KitWindow*>(w);
                    k != nullptr && k != wnd.get() && k->isVisible()) {
                    opened = k->objectName();
                    k->done(0);
                }
            }
        });
        closer.start();
        if (c.menu) {
            // Menu entries have no button here; a MenuClick naming the entry is posted to the main
            // window, as the option menu sends it.
            auto click = std::make_unique<kit::MenuClick>();
            click->name = QString::fromLatin1(c.trigger);
            wnd->postMessage(kit::kMenuClickMessage, 0, 0, std::move(click));
            settle();
        } else if (button->isVisibleTo(wnd.get()) || c.window != nullptr) {
            button->click();
            settle();
        }
        closer.stop();
        EXPECT_EQ(opened, c.window != nullptr ? QString::fromLatin1(c.window) : QString());
        // Each case starts again with a fresh main window that reads its own setting.
        wnd.reset();
    }
    // The setting is left at "0" for later tests.
    ASSERT_TRUE(writeSetting("config", "factoryEQ", "0"));
}

// The arrows and Enter walk the 3 x 20 edits: across the bands of a row, wrapping into the next
// or previous row, and down a band from frequency to Q to gain.
TEST_F(UtilityWindowTest, CustomEqKeysWalkTheGridOfEdits) {
    // Key moves need no device, so the window is opened unconnected.
    open();
    settle();
    CCustomEqWnd eq(wnd.get(), ctl());
    QString error;
    ASSERT_TRUE(eq.create(&error)) << error.toStdString();
    eq.show();
    struct Case {
        const char* from;
        Qt::Key key;
        const char* to;
    };
    const Case cases[] = {
        {"eq_freq_0", Qt::Key_Right, "eq_freq_1"},   {"eq_freq_19", Qt::Key_Right, "eq_q_0"},
        {"eq_gain_19", Qt::Key_Right, "eq_freq_0"},  {"eq_freq_0", Qt::Key_Left, "eq_freq_19"},
        {"eq_q_0", Qt::Key_Left, "eq_freq_19"},      {"eq_gain_0", Qt::Key_Left, "eq_q_19"},
        {"eq_freq_5", Qt::Key_Return, "eq_q_5"},     {"eq_q_5", Qt::Key_Return, "eq_gain_5"},
        {"eq_gain_19", Qt::Key_Return, "eq_freq_0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        auto* edit = eq.control<QLineEdit>(QString::fromLatin1(c.from));
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        // The caret goes to the edge the key points past, the start for Left and the end
        // otherwise, so the key cannot just move the caret within the text.
        edit->deselect();
        edit->setCursorPosition(c.key == Qt::Key_Left ? 0 : static_cast<int>(edit->text().size()));
        QTest::keyClick(edit, c.key);
        ASSERT_NE(eq.focusWidget(), nullptr);
        EXPECT_EQ(eq.focusWidget()->objectName(), QString::fromLatin1(c.to));
    }
}

// Dragging the window's band 3 on its curve moves band 14 of the shown channel, and only that.
TEST_F(UtilityWindowTest, CustomEqCurveDragSendsItsBandOfTheShownChannel) {
    connectOne();
    ctl().SelectShownChannel(kShown);
    settle();
    CCustomEqWnd eq(wnd.get(), ctl());
    QString error;
    ASSERT_TRUE(eq.create(&error)) << error.toStdString();
    // A fixed size, and processEvents after show, let the curve lay out before the band handle's
    // place is read.
    eq.resize(1180, 640);
    eq.show();
    QCoreApplication::processEvents();
    auto* curve = eq.control<UIEqualizer>(QStringLiteral("equalizer"));
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->bandCount(), CCustomEqWnd::kBands);
    const float before = ctl().profile().eqArray[kShown][14].eqGain;
    const std::size_t mark = packetCount();
    // The press starts at the centre of band 3's handle on the curve.
    const auto h = curve->bandHandle(3);
    const QPointF start((h.left + h.right) / 2.0, (h.top + h.bottom) / 2.0);
    // Move events carry NoButton as the button that changed and `buttons` as the ones held; press
    // and release name the left button.
    const auto mouse = [curve](QEvent::Type t, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(t, at, curve->mapToGlobal(at), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(curve, &e);
    };
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    ASSERT_EQ(curve->currentControlIndex(), 3);
    // Five steps of 4 pixels upward, ending 20 pixels above the start.
    for (int dy = 4; dy <= 20; dy += 4) {
        mouse(QEvent::MouseMove, start - QPointF(0, dy), Qt::LeftButton);
    }
    mouse(QEvent::MouseButtonRelease, start - QPointF(0, 20), Qt::NoButton);
    drain();
    const float after = ctl().profile().eqArray[kShown][14].eqGain;
    // The drag upward raised the gain by more than 1 dB, and the gain edit shows it with one
    // decimal.
    EXPECT_GT(after, before + 1.0f);
    EXPECT_EQ(shownIn(eq, QStringLiteral("eq_gain_3")), QString::number(static_cast<double>(after), 'f', 1));
    const auto sent = sentBands(mark);
    ASSERT_FALSE(sent.empty());
    for (const auto& s : sent) {
        EXPECT_EQ(s.ch, kShown);
        EXPECT_EQ(s.band, 14);
    }
    // The last command carries the gain the profile ends with.
    EXPECT_FLOAT_EQ(sent.back().gain, after);
}

} // namespace
} // namespace nevrix::test
