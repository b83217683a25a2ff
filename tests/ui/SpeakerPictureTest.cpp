// The car picture against a connected virtual amplifier: a speaker's delay edit and arrows change
// the delay of the channel that drives it exactly as that channel's own edit and arrows do, with
// the same bytes on the wire, and the value comes back from the device after a reconnect.

#include "ControllerFixture.h"
#include "controller/ChannelSlot.h"
#include "device/Packet.h"
#include "tests/model/ModelScope.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QtTest/QTest>

namespace nevrix::test {
namespace {

// Connects one virtual amplifier through the main window and gives each test ways to read what the
// device was sent and holds, and to press keys and buttons by control name.
class SpeakerPictureTest : public ControllerTest {
protected:
    // Every test starts here: the device is added before the window opens, and the test stops
    // unless the controller reports Connected once things settle.
    void connectOne() {
        dev = addDevice(L"SP1");
        open();
        settle(5);
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected);
    }
    // The payload of the last delay the device was sent; empty when none.
    std::vector<std::uint8_t> lastDelaySent() const {
        // Walks the received packets in arrival order, so each later delay set overwrites an
        // earlier one and the result is the newest; other packet types and reads are skipped.
        std::vector<std::uint8_t> last;
        for (const auto& p : dev->received()) {
            if (p.type == device::raw(device::PacketType::Dsp) &&
                p.subcmd == device::raw(device::DspSub::DelayCh) &&
                p.optype == device::raw(device::OpType::Set)) {
                last = p.payload;
            }
        }
        return last;
    }
    // Counts delay sets by sub-command and operation alone; tests compare the count before and
    // after an action to show that the action sent none.
    std::size_t delaysSent() const {
        const auto all = dev->received();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& p) {
            return p.subcmd == device::raw(device::DspSub::DelayCh) &&
                   p.optype == device::raw(device::OpType::Set);
        }));
    }
    // Copies channel ch of the first scene's channel-setting source out of the device's state
    // inside withState, so the caller gets the values the device stores.
    sim::ChannelWire wire(int ch) {
        sim::ChannelWire w;
        dev->withState([&](sim::DeviceState& d) {
            w = d.scenes[0].sources[kChannelSettingSource].channels[static_cast<std::size_t>(ch)];
        });
        return w;
    }
    // Focus comes first so the key click reaches the edit; the drain afterwards lets any send it
    // causes finish before the caller looks at the device.
    void key(const QString& edit, Qt::Key k) {
        auto* e = wnd->control<QLineEdit>(edit);
        ASSERT_NE(e, nullptr) << edit.toStdString();
        e->setFocus();
        QTest::keyClick(e, k);
        drain();
    }
    void click(const QString& name) {
        auto* b = wnd->control<QAbstractButton>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        b->click();
        drain();
    }
    // Channel 0 and the speaker its role lights up.
    QString speakerEdit() const { return QStringLiteral("spk_delay_%1").arg(ctl().profile().outputs[0]); }
    EqualizerManager& ctl() const { return *wnd->controller(); }
    std::shared_ptr<sim::VirtualDevice> dev;
};

// Channel 0 must be the first channel of its role, so the speaker edit of that role drives channel
// 0 and the two edits can be compared.
TEST_F(SpeakerPictureTest, ASpeakersEditSendsWhatItsChannelsEditSends) {
    connectOne();
    ASSERT_GE(ctl().profile().outputs[0], 1);
    ASSERT_EQ(ctl().channels().FirstChannelOfType(ctl().profile().outputs[0]), 0);
    const QString spk = speakerEdit();
    struct Case {
        int unit;
        const char* text;
        const char* shown; // on the speaker afterwards
    };
    const Case cases[] = {
        {ChannelLogic::kMs, "3.5", "3.500"}, {ChannelLogic::kMs, "99", "15.000"}, // clamped
        {ChannelLogic::kMs, "-2", "0.000"},  {ChannelLogic::kCm, "100", "100"},
        {ChannelLogic::kCm, "10.4", "10"},   {ChannelLogic::kCm, "600", "519"}, // snapped, capped
        {ChannelLogic::kInch, "20", "20"},
    };
    // Each case types the text twice, into the channel edit and then into the speaker edit, each
    // time from a delay of 1 in the case's unit; both typings must send the same payload and store
    // the same delay.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ctl().channels().SetDelayUnit(c.unit);
        type("edit_ch_delay_0", "1");
        drain();
        type("edit_ch_delay_0", c.text);
        drain();
        const auto byChannel = lastDelaySent();
        const float channelDelay = ctl().profile().channels[0].delay;
        type("edit_ch_delay_0", "1");
        drain();
        type(spk.toUtf8().constData(), c.text);
        drain();
        // Without a send the comparison below would pass on two empty payloads, so an empty first
        // one stops the case.
        ASSERT_FALSE(byChannel.empty());
        EXPECT_EQ(lastDelaySent(), byChannel);
        EXPECT_FLOAT_EQ(ctl().profile().channels[0].delay, channelDelay);
        // The speaker edit shows the clamped or snapped value in the case's unit, and typing into
        // it leaves channel 0 as the shown channel.
        EXPECT_EQ(shown(spk.toUtf8().constData()), QString::fromUtf8(c.shown));
        EXPECT_EQ(ctl().channels().shownChannel(), 0);
    }
}

// The speaker first stores 2.5 ms; text with no number then sends no delay, leaves 2.5 stored and
// puts 2.500 back into the edit.
TEST_F(SpeakerPictureTest, LettersAreRefusedAndTheSpeakerShowsTheStoredDelay) {
    connectOne();
    const QString spk = speakerEdit();
    type(spk.toUtf8().constData(), "2.5");
    drain();
    const std::size_t before = delaysSent();
    type(spk.toUtf8().constData(), "abc");
    drain();
    EXPECT_EQ(delaysSent(), before);
    EXPECT_FLOAT_EQ(ctl().profile().channels[0].delay, 2.5f);
    EXPECT_EQ(shown(spk.toUtf8().constData()), QStringLiteral("2.500"));
}

// Three up steps from 0 reach 0.063 ms, 0.021 ms each; the speaker then gets there by two arrow
// keys on its edit and the button presses up, up, down: 2 + 2 - 1 = 3 steps.
TEST_F(SpeakerPictureTest, ArrowsStep21MicrosecondsAsTheChannelsDoAndTheDelaySurvivesAReconnect) {
    connectOne();
    const QString spk = speakerEdit();
    type("edit_ch_delay_0", "0");
    drain();
    key(QStringLiteral("edit_ch_delay_0"), Qt::Key_Up);
    key(QStringLiteral("edit_ch_delay_0"), Qt::Key_Up);
    key(QStringLiteral("edit_ch_delay_0"), Qt::Key_Up);
    const auto byChannel = lastDelaySent();
    EXPECT_NEAR(ctl().profile().channels[0].delay, 0.063f, 1e-6f);

    type("edit_ch_delay_0", "0");
    drain();
    key(spk, Qt::Key_Up);
    key(spk, Qt::Key_Up);
    ASSERT_EQ(ctl().channels().shownChannel(), 0);
    click(QStringLiteral("btn_delay_up")); // the speaker of the shown channel
    click(QStringLiteral("btn_delay_up"));
    click(QStringLiteral("btn_delay_down"));
    EXPECT_EQ(lastDelaySent(), byChannel);
    EXPECT_NEAR(ctl().profile().channels[0].delay, 0.063f, 1e-6f);
    EXPECT_EQ(shown(spk.toUtf8().constData()), QStringLiteral("0.063"));
    // The channel edit shows the text DelayText gives for milliseconds, so both views agree on the
    // value.
    EXPECT_EQ(shown("edit_ch_delay_0"),
              QString::fromStdString(ChannelLogic::DelayText(0.063f, ChannelLogic::kMs)));

    // After the device is read again the delay comes from what the device stores, hence the looser
    // tolerance; the speaker still shows 0.063.
    readDeviceAfresh();
    EXPECT_NEAR(ctl().profile().channels[0].delay, 0.063f, 0.0005f);
    EXPECT_EQ(shown(spk.toUtf8().constData()), QStringLiteral("0.063"));
}

// Channels 2 and 0 get the same synchronize value before channel 0 is set to 1; typing 5 into the
// speaker then moves channel 0 by 4 and channel 2 by 4 as well.
TEST_F(SpeakerPictureTest, ASpeakersDelayMovesTheChannelsLinkedWithItsChannel) {
    connectOne();
    ASSERT_TRUE(currentModel().mLINK_SEL_CH_DELAY && currentModel().mLINK_CH_DELAY_WITH_DELTA);
    ctl().channels().SetChSynchronize(2, 1);
    ctl().channels().SetChSynchronize(0, 1);
    type("edit_ch_delay_0", "1");
    drain();
    const float before2 = ctl().profile().channels[2].delay;
    type(speakerEdit().toUtf8().constData(), "5");
    drain();
    // The group keeps its differences: the other member moves by as much as channel 0.
    EXPECT_FLOAT_EQ(ctl().profile().channels[0].delay, 5.0f);
    EXPECT_NEAR(ctl().profile().channels[2].delay, before2 + 4.0f, 0.001f);
    // Channel 2's delay as the device holds it is kept to show that the reconnect reads the same
    // value back and leaves the device's copy unchanged.
    const auto sentDelay = wire(2).delay;
    ctl().Disconnect();
    settle();
    ctl().Connect(false);
    settle(5);
    EXPECT_NEAR(ctl().profile().channels[2].delay, before2 + 4.0f, 0.001f);
    EXPECT_EQ(wire(2).delay, sentDelay);
}

// Clicking a speaker shows the channel that drives it and checks only that speaker; a channel
// whose role is cleared to 0 makes the delay button send nothing.
TEST_F(SpeakerPictureTest, ASpeakerClickShowsItsChannelAndArrowsWithoutARoleDoNothing) {
    connectOne();
    const int role = ctl().profile().outputs[3];
    ASSERT_GE(role, 1);
    click(QStringLiteral("speaker_%1").arg(role));
    EXPECT_EQ(ctl().channels().shownChannel(), 3);
    EXPECT_TRUE(wnd->control<QAbstractButton>(QStringLiteral("speaker_%1").arg(role))->isChecked());
    click(QStringLiteral("speaker_%1").arg(ctl().profile().outputs[0]));
    EXPECT_EQ(ctl().channels().shownChannel(), 0);
    EXPECT_FALSE(wnd->control<QAbstractButton>(QStringLiteral("speaker_%1").arg(role))->isChecked());

    ctl().profile().outputs[5] = 0;
    ctl().SelectShownChannel(5);
    const std::size_t before = delaysSent();
    click(QStringLiteral("btn_delay_up"));
    EXPECT_EQ(delaysSent(), before);
}

// With the korva flag, roles 25, 26 and 27 map to the left, right and centre full pictures;
// without it 25 and 28 have none, and 29 has none either way.
TEST(SpeakerPictures, EachRoleHasItsPictureBase) {
    struct Case {
        int type;
        bool korva;
        const char* base;
    };
    const Case cases[] = {
        {0, false, "speaker_no_pic"},     {1, false, "speaker_left_hi"},    {13, false, "speaker_left_hi"},
        {6, false, "speaker_left_all"},   {14, false, "speaker_left_all"},  {7, false, "speaker_right_hi"},
        {12, false, "speaker_right_all"}, {19, false, "speaker_center_hi"}, {21, false, "speaker_center_all"},
        {23, false, "speaker_sub"},       {25, false, "speaker_no_pic"},    {25, true, "speaker_left_all"},
        {26, true, "speaker_right_all"},  {28, false, "speaker_no_pic"},    {27, true, "speaker_center_all"},
        {29, true, "speaker_no_pic"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(speakerPictureBase(c.type, c.korva), c.base) << c.type << " " << c.korva;
    }
}

// With per-channel pictures on, channel 0's speaker images are the role's base name plus _0.png,
// _focus_0.png and _selected_0.png, the base following the record's korva flag.
TEST_F(SpeakerPictureTest, ARecordWithPicturesPerChannelNamesThemByChannel) {
    ModelCfg cfg = builtInRecord();
    cfg.mNEED_PER_CH_SPK_PIC = true;
    ModelScope scope(cfg);
    connectOne();
    const int role = ctl().profile().outputs[0];
    QWidget* speaker = wnd->control(QStringLiteral("speaker_%1").arg(role));
    ASSERT_NE(speaker, nullptr);
    const QString base = QString::fromUtf8(speakerPictureBase(role, cfg.mUSE_KORVA_OUTPUT_TYPE));
    EXPECT_EQ(speaker->property("normalimage").toString(), base + QStringLiteral("_0.png"));
    EXPECT_EQ(speaker->property("hotimage").toString(), base + QStringLiteral("_focus_0.png"));
    EXPECT_EQ(speaker->property("selectedimage").toString(), base + QStringLiteral("_selected_0.png"));
}

} // namespace
} // namespace nevrix::test
