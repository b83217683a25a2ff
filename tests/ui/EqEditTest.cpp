// EQ and crossover editing on the main page against a virtual amplifier: typed and stepped
// values, propagation to linked channels, automatic bypass, the crossover rules, and a drag on the
// curve that reaches the device.

#include "ControllerFixture.h"
#include "app/ModelCfg.h"
#include "controller/EqRules.h"
#include "curve/CurveThumb.h"
#include "curve/UIEqualizer.h"
#include "kit/KeyText.h"
#include "kit/LanguageTable.h"
#include "kit/RefusedMark.h"
#include "kit/Resources.h"
#include "sim/DeviceState.h"
#include "tests/model/ModelScope.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace nevrix {
namespace {

// Fixture for the main page against one virtual amplifier: it checks the link came up, then offers
// helpers to type or slide band values, to hold back and record outgoing requests, and to read
// back the band bytes the device stores.
class EqEditTest : public test::ControllerTest {
protected:
    // The failure message carries the link's open state, the profile's model and the collected
    // boxes joined by slashes, so a setup that never connects shows why.
    void SetUp() override {
        ControllerTest::SetUp();
        dev = addDevice(L"EQ1");
        open();
        settle();
        ASSERT_EQ(ctl().connectionState(), EqualizerManager::ConnState::Connected)
            << ctl().link().IsOpen() << " model " << ctl().profile().model << " "
            << boxes.join(QStringLiteral("/")).toStdString();
    }

    // Captures what the next steps would send instead of sending it.
    void capture() {
        // Anything already queued is drained first, so only the requests that the steps after this
        // call cause end up in `sent`.
        drain();
        sent.clear();
        // While the capture is set, each request is kept as its subcommand and a copy of its
        // payload bytes, for sentChannels and sentCount to read.
        ctl().link().SetRequestCapture(
            [this](const device::RequestSpec& request, std::span<const std::uint8_t> p) {
                sent.push_back({request.subcmd, std::vector<std::uint8_t>(p.begin(), p.end())});
            });
    }
    // The channels that commands of this kind went to, in order.
    std::vector<int> sentChannels(device::DspSub sub) const {
        std::vector<int> out;
        for (const auto& s : sent) {
            // Requests of another subcommand are skipped, and so are payloads under three bytes,
            // because byte 2 is the first byte that can name a channel.
            if (s.sub != device::raw(sub) || s.payload.size() < 3) {
                continue;
            }
            if (sub == device::DspSub::EqReset) { // scene, source, count, channels
                // Byte 2 is the channel count and the channels follow from byte 3; the loop also
                // stops at the payload's end, so a count larger than the bytes present reads
                // nothing past them. Example: {0, 0, 2, 3, 8} gives channels 3 and 8.
                for (std::size_t i = 3; i < s.payload.size() && i < 3u + s.payload[2]; ++i) {
                    out.push_back(s.payload[i]);
                }
            } else { // scene, source, channel, ...
                // Every other subcommand names a single channel, in byte 2.
                out.push_back(s.payload[2]);
            }
        }
        return out;
    }
    // Raises the same "setfocus" notification the page gets when a control is entered, without
    // needing real keyboard focus.
    void focus(const QString& name) { wnd->notifier().raise(QStringLiteral("setfocus"), wnd->control(name)); }
    // Unlike sentChannels, this counts every captured request of the subcommand, whatever its
    // payload size.
    int sentCount(device::DspSub sub) const {
        int n = 0;
        for (const auto& s : sent) {
            n += s.sub == device::raw(sub) ? 1 : 0;
        }
        return n;
    }

    // A null text leaves that edit's text as it is; SetChEqEdit then commits the band from all
    // three edits, so an untouched edit takes part with whatever it already shows.
    void typeBand(int band, const char* freq, const char* q, const char* gain) {
        auto set = [&](const char* prefix, const char* text) {
            if (text != nullptr) {
                wnd->control<QLineEdit>(QString::fromLatin1(prefix) + QString::number(band))->setText(text);
            }
        };
        set("eq_freq_", freq);
        set("eq_q_", q);
        set("eq_gain_", gain);
        ctl().SetChEqEdit(band);
    }
    // The slider value is in tenths of a dB: 20 stands for 2.0 dB and -5 for -0.5 dB.
    void slideBand(int band, int tenths) {
        wnd->control<QSlider>(QStringLiteral("eq_slider_%1").arg(band))->setValue(tenths);
        ctl().SetEqSlider(band);
    }
    // Returns a reference into the profile, so a write through it changes the model directly and
    // the page shows nothing of it until a refresh.
    EqBand& band(int ch, int b) { return ctl().profile().bands(ch)[b]; }
    // A move carries no changed button, while a press or release names the left button; `buttons`
    // is the set held during the event, as Qt expects.
    static void mouseOn(QWidget* w, QEvent::Type t, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(t, at, w->mapToGlobal(at), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }
    // Resolves a ${...} key through the current language, so shown texts can be compared without
    // depending on the language.
    QString key(const char* k) { return kit::LanguageTable::instance().resolve(QString::fromLatin1(k)); }

    // Every reply to what went out is back on the page.
    void sync() {
        drain();
        settle();
    }
    struct WireBand {
        int freq;
        float q;
        float gain;
        int type;
    };
    // A band as the device holds it (frequency, Q whole and fraction, type with whole dB + 18, tenths).
    WireBand wireBand(int ch, int b) {
        // The state is read under withState, so the values are taken from the device as it holds
        // them at that moment.
        WireBand out{};
        dev->withState([&](sim::DeviceState& s) {
            const auto& w =
                s.scene(0)->sources[0].channels[static_cast<std::size_t>(ch)].eq[static_cast<std::size_t>(b)];
            const bool milli = s.model.threeDecimalQ;
            // The frequency is big-endian in bytes 0 and 1: {0x0B, 0xB8} is 3000 Hz.
            out.freq = w[0] << 8 | w[1];
            // Models with threeDecimalQ keep the fraction in thousandths over bytes 3 and 4, and
            // other models keep it in hundredths in byte 3. Example: byte 2 = 2 and byte 3 = 70
            // read as 2.70.
            out.q = static_cast<float>(w[2]) + (milli ? static_cast<float>(w[3] << 8 | w[4]) / 1000.0f
                                                      : static_cast<float>(w[3]) / 100.0f);
            // The low five bits of byte 5 hold the whole dB plus 18, and byte 6 holds tenths that
            // are always added. Example: bits 21 and tenths 5 give 21 - 18 + 0.5 = 3.5 dB.
            out.gain = static_cast<float>(w[5] & 0x1F) - 18.0f + static_cast<float>(w[6]) / 10.0f;
            // The top three bits of byte 5 are the band's type.
            out.type = w[5] >> 5;
        });
        return out;
    }
    // One captured request: the subcommand byte and its own copy of the payload.
    struct Sent {
        std::uint8_t sub;
        std::vector<std::uint8_t> payload;
    };
    // The virtual amplifier added as EQ1 in SetUp; tests read its stored state through withState
    // and its incoming requests through received.
    std::shared_ptr<sim::VirtualDevice> dev;
    // Filled only while a capture is set, and cleared by each call to capture.
    std::vector<Sent> sent;
};

// Each case types into band 5 of channel 0 and checks the stored values and the shown frequency.
TEST_F(EqEditTest, TypedBandValuesAreReadClampedOrRefused) {
    struct Case {
        const char* freq;
        const char* q;
        const char* gain;
        int expectFreq;
        float expectQ;
        float expectGain;
        const char* shownGain;
    };
    const auto& cfg = currentModel();
    // The cases run in order on the same band, so a refused value leaves what the case before
    // stored: after 1500, the out-of-range 25000 and 10 both still read 1500.
    const Case cases[] = {
        {"1k2", "2", "3", 1200, 2.0f, 3.0f, "3"},
        {"1.5k", "2", "3", 1500, 2.0f, 3.0f, "3"},  // a decimal before the k counts
        {"25000", "2", "3", 1500, 2.0f, 3.0f, "3"}, // above 20 kHz: the band keeps its own
        {"10", "2", "3", 1500, 2.0f, 3.0f, "3"},    // below the minimum as well
        {"800", "100", "15", 800, cfg.mEQ_FACTOR_MAX, 12.0f, "12.0"},
        {"800", "0", "-30", 800, cfg.mEQ_FACTOR_MIN, -18.0f, "-18.0"},
        {"abc", "x", "y", 800, cfg.mEQ_FACTOR_MIN, -18.0f, "-18.0"}, // not numbers: nothing taken
    };
    // shownGain is never checked in this loop; the shown gain is checked after it instead.
    for (const auto& c : cases) {
        typeBand(5, c.freq, c.q, c.gain);
        EXPECT_EQ(band(0, 5).freq, c.expectFreq) << c.freq;
        EXPECT_FLOAT_EQ(band(0, 5).eqFactor, c.expectQ) << c.q;
        EXPECT_FLOAT_EQ(band(0, 5).eqGain, c.expectGain) << c.gain;
        EXPECT_EQ(shown("eq_freq_5"), QString::number(c.expectFreq));
    }
    // The last case's text is refused, so the gain edit still shows the -18.0 the case before it
    // clamped to.
    EXPECT_EQ(shown("eq_gain_5"), QStringLiteral("-18.0"));
    // A gain that had to be clamped is shown clamped.
    typeBand(5, "800", "2", "15");
    EXPECT_EQ(shown("eq_gain_5"), QStringLiteral("12.0"));
}

TEST_F(EqEditTest, ArrowsStopAtTheLimitsAndSendNothingThere) {
    // The null leaves band 2's Q edit as it is, so only the frequency and gain are set.
    typeBand(2, "20000", nullptr, "1");
    capture();
    // Band 2 is at the 20 kHz top, so a step up changes nothing and no EqCh request goes out.
    ctl().SetEqFreqUp(2, true);
    EXPECT_EQ(band(0, 2).freq, 20000);
    EXPECT_EQ(sentCount(device::DspSub::EqCh), 0);
    // A step with false goes down, so the band does change and at least one request is sent.
    ctl().SetEqFreqUp(2, false);
    EXPECT_LT(band(0, 2).freq, 20000);
    EXPECT_GE(sentCount(device::DspSub::EqCh), 1);

    typeBand(3, "20", nullptr, "1");
    // At the 20 Hz floor a step down leaves the frequency at 20.
    ctl().SetEqFreqUp(3, false);
    EXPECT_EQ(band(0, 3).freq, 20);
    // A gain step is 0.1 dB: 1.0 becomes 1.1.
    ctl().SetEqGainUp(3, true);
    EXPECT_FLOAT_EQ(band(0, 3).eqGain, 1.1f);
    typeBand(3, nullptr, nullptr, "12");
    // At the 12 dB top a step up keeps 12.
    ctl().SetEqGainUp(3, true);
    EXPECT_FLOAT_EQ(band(0, 3).eqGain, 12.0f);
}

TEST_F(EqEditTest, LinkedChannelsMoveByTheDeltaClampedAtTwelve) {
    ASSERT_TRUE(currentModel().mLINK_SELECTED_CH_EQ_WITH_DELTA);
    Profile& p = ctl().profile();
    // Channels 0, 1 and 7 share link group 1.
    p.linkGroup[0] = p.linkGroup[1] = p.linkGroup[7] = 1; // 7 sits past the link stage of 0
    band(1, 3).eqGain = 11.0f;
    band(1, 3).freq = 500;
    band(7, 3).eqGain = 1.0f;
    // The slider puts channel 0's band 3 at 2.0 dB; channel 1, at 11 dB, gets the same change and
    // is held at 12 dB.
    slideBand(3, 20);
    EXPECT_FLOAT_EQ(band(0, 3).eqGain, 2.0f);
    EXPECT_FLOAT_EQ(band(1, 3).eqGain, 12.0f);
    EXPECT_EQ(band(1, 3).freq, 500); // its own frequency: the slider moved no frequency
    // Channel 7 keeps its 1 dB although it shares the group.
    EXPECT_FLOAT_EQ(band(7, 3).eqGain, 1.0f);
}

TEST_F(EqEditTest, TheLastZeroGainBypassesTheChannelAndAnyGainRestoresIt) {
    // Band 4 goes to 3.0 dB, so the channel has a gain and its button offers the bypass.
    slideBand(4, 30);
    EXPECT_FALSE(ctl().profile().channels[0].bypass);
    EXPECT_EQ(shown("btn_bypass"), key("${bypass_eq}"));
    // When the band goes back to 0 dB, the channel becomes bypassed and the button offers to
    // restore it.
    slideBand(4, 0);
    EXPECT_TRUE(ctl().profile().channels[0].bypass);
    EXPECT_EQ(shown("btn_bypass"), key("${restore_eq}"));
    drain();
    // After the drain, the device holds the bypass as well.
    dev->withState([](sim::DeviceState& s) { EXPECT_EQ(s.scene(0)->sources[0].channels[0].eqBypass, 1); });
    // Any nonzero gain, even -0.5 dB on another band, takes the bypass off, both on the page and
    // on the device.
    slideBand(9, -5);
    EXPECT_FALSE(ctl().profile().channels[0].bypass);
    drain();
    dev->withState([](sim::DeviceState& s) { EXPECT_EQ(s.scene(0)->sources[0].channels[0].eqBypass, 0); });
}

TEST_F(EqEditTest, DisablingKeepsTheGainAndTheOptionShowsTheRealState) {
    slideBand(6, 40);
    auto* option = wnd->control<QAbstractButton>(QStringLiteral("pt_enable_6"));
    // Switching band 6 off keeps its 4 dB in the profile, while the slider shows 0 and the option
    // reads unchecked.
    option->click();
    EXPECT_FALSE(band(0, 6).enable);
    EXPECT_FLOAT_EQ(band(0, 6).eqGain, 4.0f);
    EXPECT_EQ(wnd->control<QSlider>(QStringLiteral("eq_slider_6"))->value(), 0);
    EXPECT_FALSE(option->isChecked());
    // Switching it on again brings the slider back to 40, that is, 4.0 dB.
    option->click();
    EXPECT_TRUE(band(0, 6).enable);
    EXPECT_EQ(wnd->control<QSlider>(QStringLiteral("eq_slider_6"))->value(), 40);
    EXPECT_TRUE(option->isChecked());
    // An enabled band at 0 dB stays enabled, and its option says so.
    slideBand(6, 0);
    // A click on an enabled band at 0 dB leaves it enabled.
    option->click();
    EXPECT_TRUE(band(0, 6).enable);
    EXPECT_TRUE(option->isChecked());
}

// The device holds no enable flag: a disabled band goes out at 0 dB, and the device's answer to
// that must not take the band's gain, or enabling it again would bring back nothing.
TEST_F(EqEditTest, ABandSwitchedOffAndOnAgainThroughTheDevicePlaysItsGainAgain) {
    // The skin with argument 96 is applied so the option draws its two states differently;
    // ThemeOff clears the application style sheet when the test leaves, even when an assertion
    // returns early.
    ASSERT_TRUE(kit::applySkinTheme(96));
    struct ThemeOff {
        ~ThemeOff() { qApp->setStyleSheet(QString()); }
    } themeOff;
    auto* option = wnd->control<QAbstractButton>(QStringLiteral("pt_enable_6"));
    ASSERT_NE(option, nullptr);
    slideBand(6, 40);
    sync();
    // The device must hold the 4 dB before the switch-off, or the later checks would prove
    // nothing.
    ASSERT_FLOAT_EQ(wireBand(0, 6).gain, 4.0f);
    const QImage on = option->grab().toImage();
    option->click();
    sync();
    // Switched off, the band goes out at 0 dB, while the profile keeps its 4 dB and the edit shows
    // 0.0.
    EXPECT_FLOAT_EQ(wireBand(0, 6).gain, 0.0f);
    EXPECT_FALSE(band(0, 6).enable);
    EXPECT_FLOAT_EQ(band(0, 6).eqGain, 4.0f);
    EXPECT_FALSE(option->isChecked());
    EXPECT_EQ(shown("eq_gain_6"), QStringLiteral("0.0"));
    // The skin draws the two states apart.
    const QImage off = option->grab().toImage();
    // A pixel three in from the left at half height lies inside the option's drawing in both
    // captures.
    const QPoint inside(3, on.height() / 2);
    EXPECT_NE(on.pixel(inside), off.pixel(inside));
    option->click();
    sync();
    // Switched on again, the device plays 4 dB again, and the option looks as it did at first.
    EXPECT_FLOAT_EQ(wireBand(0, 6).gain, 4.0f);
    EXPECT_TRUE(band(0, 6).enable);
    EXPECT_FLOAT_EQ(band(0, 6).eqGain, 4.0f);
    EXPECT_TRUE(option->isChecked());
    EXPECT_EQ(shown("eq_gain_6"), QStringLiteral("4.0"));
    EXPECT_EQ(option->grab().toImage().pixel(inside), on.pixel(inside));
}

// The device's reset command clears gains only; page, profile and device must still agree on every
// band afterwards, and on the bypass.
TEST_F(EqEditTest, ResetEqLeavesPageProfileAndDeviceWithTheSameBands) {
    confirmBoxes = true;
    typeBand(2, "150", "2", "4");
    // "3k" is read as 3000 Hz, which the device holds before the reset (checked next).
    typeBand(7, "3k", "9", "-6");
    typeBand(12, "12k", "0.7", "1.5");
    // The channel is bypassed before the reset, so the last checks show that the reset also clears
    // the bypass.
    ctl().SetOutputBypass();
    sync();
    ASSERT_EQ(wireBand(0, 7).freq, 3000);
    ASSERT_TRUE(ctl().profile().channels[0].bypass);
    ctl().SetOutputEqReset();
    sync();
    const auto& cfg = currentModel();
    const int count = ctl().profile().shownBandCount(0);
    // More than twelve shown bands means the typed band 12 is among those checked.
    ASSERT_GT(count, 12);
    for (int b = 0; b < count; ++b) {
        SCOPED_TRACE(b);
        // defaultBand gives the frequency and Q that band b of a channel showing `count` bands
        // starts with.
        const EqBand want = defaultBand(count, b);
        const EqBand& stored = band(0, b);
        EXPECT_EQ(stored.freq, want.freq);
        EXPECT_FLOAT_EQ(stored.eqFactor, want.eqFactor);
        EXPECT_FLOAT_EQ(stored.eqGain, 0.0f);
        EXPECT_TRUE(stored.enable);
        EXPECT_EQ(shown(QStringLiteral("eq_freq_%1").arg(b).toUtf8().constData()),
                  QString::number(want.freq));
        EXPECT_EQ(shown(QStringLiteral("eq_q_%1").arg(b).toUtf8().constData()),
                  QString::number(static_cast<double>(want.eqFactor), 'f', cfg.mEQ_FACTOR_PRECISION));
        EXPECT_EQ(shown(QStringLiteral("eq_gain_%1").arg(b).toUtf8().constData()), QStringLiteral("0.0"));
        const WireBand w = wireBand(0, b);
        EXPECT_EQ(w.freq, want.freq);
        // The device keeps Q in hundredths or thousandths, so the read-back value is compared
        // within 0.001.
        EXPECT_NEAR(w.q, want.eqFactor, 0.001f);
        EXPECT_FLOAT_EQ(w.gain, 0.0f);
        EXPECT_EQ(w.type, 0);
    }
    EXPECT_FALSE(ctl().profile().channels[0].bypass);
    dev->withState([](sim::DeviceState& s) { EXPECT_EQ(s.scene(0)->sources[0].channels[0].eqBypass, 0); });
}

// Text that is not a number is refused by every edit: nothing reaches the device or the profile,
// the edit shows the stored value again and is marked for a moment.
TEST_F(EqEditTest, TextThatIsNotANumberIsRefusedByEveryEdit) {
    // Band 3 gets 2.5 dB first, so its gain edit holds a value that is not zero.
    slideBand(3, 25);
    sync();
    const char* const edits[] = {"edit_ch_volume_1", "edit_ch_delay_1", "edit_acc", "hp_freq",
                                 "lp_freq",          "eq_freq_3",       "eq_q_3",   "eq_gain_3"};
    for (const char* name : edits) {
        // Each edit gets both plain letters and "nan".
        for (const char* typed : {"abc", "nan"}) {
            SCOPED_TRACE(std::string(name) + " " + typed);
            auto* edit = wnd->control<QLineEdit>(QString::fromLatin1(name));
            ASSERT_NE(edit, nullptr);
            // Entering the edit may commit what the last one held; only the typing counts here.
            edit->setFocus();
            sync();
            const QString before = shown(name);
            const auto received = dev->received().size();
            // The copy is compared byte for byte with memcmp, so a change to any byte of the
            // profile fails the check.
            const auto stored = std::make_unique<Profile>(ctl().profile());
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromLatin1(typed));
            QTest::keyClick(edit, Qt::Key_Return);
            sync();
            // The device received no new request from the refused text.
            EXPECT_EQ(dev->received().size(), received);
            EXPECT_EQ(std::memcmp(stored.get(), &ctl().profile(), sizeof(Profile)), 0);
            EXPECT_EQ(shown(name), before);
            // The edit is marked as refused after the text is turned down.
            EXPECT_TRUE(kit::isMarkedRefused(edit));
        }
    }
}

TEST_F(EqEditTest, ABandSliderIgnoresUncommittedEditText) {
    typeBand(8, "1000", "2", "0");
    // These texts are set but never committed by SetChEqEdit.
    wnd->control<QLineEdit>(QStringLiteral("eq_freq_8"))->setText(QStringLiteral("5000"));
    wnd->control<QLineEdit>(QStringLiteral("eq_q_8"))->setText(QStringLiteral("9"));
    // Moving the slider commits only the gain, 25 meaning 2.5 dB; frequency and Q stay at the
    // committed 1000 and 2.
    slideBand(8, 25);
    EXPECT_EQ(band(0, 8).freq, 1000);
    EXPECT_FLOAT_EQ(band(0, 8).eqFactor, 2.0f);
    EXPECT_FLOAT_EQ(band(0, 8).eqGain, 2.5f);
}

TEST_F(EqEditTest, CrossoverCornersKeepHighPassBelowLowPassOnEveryChannel) {
    Profile& p = ctl().profile();
    p.bridgeOutputs[0] = 1; // channel 1 follows channel 0
    // Channel 0's low-pass sits at 20 kHz and channel 1's at 1 kHz.
    p.channels[0].crossover.lp.setFs(20000);
    p.channels[1].crossover.lp.setFs(1000);
    auto* hp = wnd->control<QLineEdit>(QStringLiteral("hp_freq"));
    // "5k" gives channel 0 a 5000 Hz high-pass; channel 1 follows it but is held at its own 1000
    // Hz low-pass corner, and the edit shows the value with "Hz".
    hp->setText(QStringLiteral("5k"));
    ctl().SetHpFreq();
    EXPECT_EQ(p.channels[0].crossover.hp.fs, 5000);
    EXPECT_EQ(p.channels[1].crossover.hp.fs, 1000);
    EXPECT_EQ(shown("hp_freq"), QStringLiteral("5000Hz"));
    // Above the low-pass corner: set to it.
    p.channels[0].crossover.lp.setFs(3000);
    // 8000 lies above channel 0's 3000 Hz low-pass, so the high-pass is set to 3000.
    hp->setText(QStringLiteral("8000"));
    ctl().SetHpFreq();
    EXPECT_EQ(p.channels[0].crossover.hp.fs, 3000);
    // At the low-pass corner, a step up leaves the high-pass at 3000.
    ctl().SetHpFreqUp(true);
    EXPECT_EQ(p.channels[0].crossover.hp.fs, 3000);
}

TEST_F(EqEditTest, LinkwitzRileyOffersOnlyEvenSlopes) {
    Profile& p = ctl().profile();
    auto* type = wnd->control<QComboBox>(QStringLiteral("hp_type"));
    auto* slope = wnd->control<QComboBox>(QStringLiteral("hp_slop"));
    auto* view = qobject_cast<QListView*>(slope->view());
    ASSERT_NE(view, nullptr);
    // Channel 0's role starts it as Linkwitz-Riley; begin from Butterworth.
    type->setCurrentIndex(kPassTypeButterworth);
    ctl().SetHpType();
    // Index 3 is an odd slope, which Butterworth allows.
    slope->setCurrentIndex(3);
    ctl().SetHpSlope();
    ASSERT_EQ(p.channels[0].crossover.hp.slope, 3);
    capture(); // the device's answer refreshes the combos: let it come first
    // Switching to Linkwitz-Riley moves the odd slope 3 up to 4, in the profile and in the combo,
    // with one FilterSet request.
    type->setCurrentIndex(kPassTypeLinkwitzRiley);
    ctl().SetHpType();
    EXPECT_EQ(p.channels[0].crossover.hp.type, kPassTypeLinkwitzRiley);
    EXPECT_EQ(p.channels[0].crossover.hp.slope, 4);
    EXPECT_EQ(slope->currentIndex(), 4);
    EXPECT_EQ(sentCount(device::DspSub::FilterSet), 1);
    for (int i = 0; i < slope->count(); ++i) {
        // Under Linkwitz-Riley every odd row of the slope list is hidden.
        EXPECT_EQ(view->isRowHidden(i), i % 2 == 1) << i;
    }
    // The same code again changes and sends nothing.
    ctl().SetHpType();
    EXPECT_EQ(sentCount(device::DspSub::FilterSet), 1);
    type->setCurrentIndex(kPassTypeButterworth);
    ctl().SetHpType();
    // Back under Butterworth every slope row is shown again.
    for (int i = 0; i < slope->count(); ++i) {
        EXPECT_FALSE(view->isRowHidden(i)) << i;
    }
}

TEST_F(EqEditTest, DraggingABandOnTheCurveReachesTheDevice) {
    auto* curve = wnd->control<UIEqualizer>(QStringLiteral("equalizer"));
    ASSERT_NE(curve, nullptr);
    ASSERT_GT(curve->bandCount(), 2);
    typeBand(2, "100", nullptr, nullptr); // the device put every band at 1 kHz: band 2 stands apart
    const auto h = curve->bandHandle(2);
    // The press starts at the centre of band 2's handle rectangle.
    const QPointF start((h.left + h.right) / 2.0, (h.top + h.bottom) / 2.0);
    auto mouse = [&](QEvent::Type t, QPointF at, Qt::MouseButtons buttons) {
        mouseOn(curve, t, at, buttons);
    };
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // The press must capture band 2, or the moves would not drag it.
    ASSERT_EQ(curve->captureState(), UIEqualizer::INDEX_CAPTURED);
    ASSERT_EQ(curve->currentControlIndex(), 2);
    // Five moves of 4 px each take the pointer 20 px up, which raises the band's gain.
    for (int dy = 4; dy <= 20; dy += 4) {
        mouse(QEvent::MouseMove, start - QPointF(0, dy), Qt::LeftButton);
    }
    mouse(QEvent::MouseButtonRelease, start - QPointF(0, 20), Qt::NoButton);
    const EqBand dragged = band(0, 2);
    EXPECT_GT(dragged.eqGain, 1.0f);
    EXPECT_FLOAT_EQ(curve->band(2).eqGain, dragged.eqGain);
    // The slider holds the dragged gain in rounded tenths: 2.34 dB would show as 23.
    EXPECT_EQ(wnd->control<QSlider>(QStringLiteral("eq_slider_2"))->value(),
              static_cast<int>(std::lround(dragged.eqGain * 10.0f)));
    drain();
    // What the device holds is exactly what the band would send now.
    capture();
    // The band is sent once more while the capture is set, which gives the bytes it would send now
    // without them reaching the device.
    ctl().SendEqBand(0, 2, dragged);
    ASSERT_EQ(sent.size(), 1u);
    const auto& payload = sent[0].payload;
    dev->withState([&](sim::DeviceState& s) {
        const auto& wire = s.scene(0)->sources[0].channels[0].eq[2];
        // The band's bytes start at payload byte 4 and take at least five bytes.
        ASSERT_GE(payload.size(), 4 + 5u);
        // The comparison runs to the end of whichever is shorter, the payload or the stored band.
        for (std::size_t i = 4; i < payload.size() && i - 4 < wire.size(); ++i) {
            EXPECT_EQ(wire[i - 4], payload[i]) << i;
        }
    });
}

TEST_F(EqEditTest, TouchingASilentBandOnTheCurveKeepsItsGain) {
    auto* curve = wnd->control<UIEqualizer>(QStringLiteral("equalizer"));
    // Band 2 gets 5 dB and is then switched off, so it is silent but keeps a gain.
    typeBand(2, "100", nullptr, "5");
    wnd->control<QAbstractButton>(QStringLiteral("pt_enable_2"))->click();
    ASSERT_FALSE(band(0, 2).enable);
    const auto h = curve->bandHandle(2);
    const QPointF at((h.left + h.right) / 2.0, (h.top + h.bottom) / 2.0);
    mouseOn(curve, QEvent::MouseMove, at, Qt::NoButton); // hover selects
    // A press and release with no move between them must neither switch the band on nor change its
    // gain.
    mouseOn(curve, QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouseOn(curve, QEvent::MouseButtonRelease, at, Qt::NoButton);
    EXPECT_FALSE(band(0, 2).enable);
    EXPECT_FLOAT_EQ(band(0, 2).eqGain, 5.0f);
}

TEST_F(EqEditTest, EveryEqEditOfAMirroredChannelAlsoReachesItsMonitorOutput) {
    // The built-in record is copied and changed, and ModelScope makes the copy the current model
    // for the rest of the test.
    ModelCfg cfg = test::builtInRecord();
    cfg.mFIRST_IN_CH_RUN_ON_DSP2 = 4;
    cfg.mOUT_CHANNEL_MONITOR_NUMBER = 2;
    test::ModelScope scope(cfg);
    const int n = cfg.mOUT_CHANNEL_NUMBER;
    Profile& p = ctl().profile();
    // Channel 3 becomes the shown channel, so the edits below act on it.
    ctl().channels().SetCurChannelChange(3);
    // Channel 3's monitor output is set to n, the first index past the output channels.
    p.monitorChIdx[p.source][0][3] = n;
    confirmBoxes = true;
    struct Case {
        const char* edit;
        std::function<void()> run;
        device::DspSub sub;
    };
    // Each case pairs an edit with the subcommand whose requests must name both channel 3 and its
    // monitor output.
    const Case cases[] = {
        {"band gain", [&] { slideBand(2, 30); }, device::DspSub::EqCh},
        {"typed band", [&] { typeBand(2, "2k", "3", "4"); }, device::DspSub::EqCh},
        {"enable", [&] { wnd->control<QAbstractButton>(QStringLiteral("pt_enable_2"))->click(); },
         device::DspSub::EqCh},
        {"high-pass corner",
         [&] {
             wnd->control<QLineEdit>(QStringLiteral("hp_freq"))->setText(QStringLiteral("150"));
             ctl().SetHpFreq();
         },
         device::DspSub::FilterSet},
        {"low-pass type",
         [&] {
             auto* type = wnd->control<QComboBox>(QStringLiteral("lp_type"));
             type->setCurrentIndex(type->currentIndex() == 1 ? 3 : 1);
             ctl().SetLpType();
         },
         device::DspSub::FilterSet},
        {"bypass", [&] { ctl().SetOutputBypass(); }, device::DspSub::EqBypass},
        {"reset", [&] { ctl().SetOutputEqReset(); }, device::DspSub::EqReset},
    };
    for (const auto& c : cases) {
        // Band 4 gets 1 dB before each case, so bypass and reset have a gain to act on.
        slideBand(4, 10); // something to bypass or reset
        capture();
        c.run();
        const auto channels = sentChannels(c.sub);
        // Both the edited channel and its monitor output n must appear among the channels the
        // requests were sent to.
        EXPECT_NE(std::find(channels.begin(), channels.end(), 3), channels.end()) << c.edit;
        EXPECT_NE(std::find(channels.begin(), channels.end(), n), channels.end()) << c.edit;
    }
    // Unmapped, the channel's edits stay its own.
    p.monitorChIdx[p.source][0][3] = -1;
    capture();
    slideBand(2, 50);
    // With the mapping removed, the slider's request goes to channel 3 alone.
    EXPECT_EQ(sentChannels(device::DspSub::EqCh), std::vector<int>{3});
}

TEST_F(EqEditTest, BandRowsTakeTheColourOfTheirTypeHoweverItChanged) {
    auto* curve = wnd->control<UIEqualizer>(QStringLiteral("equalizer"));
    auto* combo = wnd->control<QComboBox>(QStringLiteral("comb_eq_type"));
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(combo, nullptr);
    // A band row reports its type through the nxbandtype property.
    auto row = [&](int b) { return wnd->control(QStringLiteral("eq_container_%1").arg(b)); };
    auto rowType = [&](int b) { return row(b)->property("nxbandtype").toInt(); };
    auto gainEnabled = [&](int b) {
        return wnd->control(QStringLiteral("eq_slider_%1").arg(b))->isEnabled();
    };
    // An edit: the band entered is the curve's band, and the combo gives it its type.
    focus(QStringLiteral("eq_gain_4"));
    ASSERT_EQ(curve->currentControlIndex(), 4);
    // Combo index 1 gives band 4 type 1, and the row then disables its gain slider.
    combo->setCurrentIndex(1);
    ctl().SetEqType();
    EXPECT_EQ(rowType(4), 1);
    EXPECT_FALSE(gainEnabled(4));
    // A loaded profile and a device reply change the profile under the page, which then refreshes.
    band(0, 6).type = 1;
    band(0, 4).type = 0;
    ctl().SetReadProfileToView();
    EXPECT_EQ(rowType(6), 1);
    EXPECT_EQ(rowType(4), 0);
    EXPECT_TRUE(gainEnabled(4));
    band(0, 6).type = 0;
    // UpdateEqualizer(-1) refreshes the rows; band 6 goes back to type 0.
    ctl().UpdateEqualizer(-1);
    EXPECT_EQ(rowType(6), 0);
    // A device reply for the shown channel, as the link delivers it.
    const auto reply = [&](device::DspSub sub, device::ReplyPayload payload) {
        ctl().ReadDspValueCallback(
            device::DeviceReply{device::ReplyMessage::ReadDspValue, device::raw(sub), std::move(payload)});
    };
    // A band reply passed straight to the callback, the same way a reply from the link is handled,
    // gives band 9 type 1.
    reply(device::DspSub::EqCh, device::EqBandRecord{0, 0, 9, 2000, 2.0f, 0.0f, 1});
    EXPECT_EQ(rowType(9), 1);
    EXPECT_FALSE(gainEnabled(9));
    // A crossover reply shows the slopes its type allows.
    reply(device::DspSub::FilterSet, device::FilterRecord{0, 0, kPassTypeLinkwitzRiley, 80, 4, 1, 20000, 2});
    auto* slopes = qobject_cast<QListView*>(wnd->control<QComboBox>(QStringLiteral("hp_slop"))->view());
    ASSERT_NE(slopes, nullptr);
    EXPECT_TRUE(slopes->isRowHidden(3));
    // The theme really draws the two kinds apart.
    ASSERT_TRUE(kit::applySkinTheme(96));
    band(0, 7).type = 1;
    ctl().UpdateEqualizer(-1);
    const QImage peaking = row(6)->grab().toImage();
    const QImage allPass = row(7)->grab().toImage();
    const QPoint edge(1, peaking.height() / 2);
    // Both rows are grabbed before the style sheet is cleared, so clearing it does not change the
    // images being compared.
    qApp->setStyleSheet(QString());
    EXPECT_NE(peaking.pixel(edge), allPass.pixel(edge));
}

TEST_F(EqEditTest, TheTypeComboFollowsTheSelectedBand) {
    auto* curve = wnd->control<UIEqualizer>(QStringLiteral("equalizer"));
    auto* combo = wnd->control<QComboBox>(QStringLiteral("comb_eq_type"));
    typeBand(2, "100", nullptr, nullptr); // apart from the others, which sit at 1 kHz
    band(0, 2).type = 1;
    band(0, 5).type = 0;
    // UpdateEqualizer(5) selects band 5, whose type 0 the combo then shows.
    ctl().UpdateEqualizer(5);
    ASSERT_EQ(combo->currentIndex(), 0);
    // Hovering over a band's point selects it.
    const auto h = curve->bandHandle(2);
    mouseOn(curve, QEvent::MouseMove, QPointF((h.left + h.right) / 2.0, (h.top + h.bottom) / 2.0),
            Qt::NoButton);
    ASSERT_EQ(curve->currentControlIndex(), 2);
    EXPECT_EQ(combo->currentIndex(), 1);
    // Entering a band's edit selects that band.
    focus(QStringLiteral("eq_freq_5"));
    EXPECT_EQ(curve->currentControlIndex(), 5);
    EXPECT_EQ(combo->currentIndex(), 0);
    // The arrows at the end of a band's last edit move on to the next band, and the combo follows.
    band(0, 6).type = 1;
    ctl().UpdateEqualizer(-1);
    wnd->activateWindow();
    // The window must be active so the key event is handled by the edit that has focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(wnd.get(), 1000));
    auto* edit = wnd->control<QLineEdit>(QStringLiteral("eq_gain_5"));
    edit->setFocus(Qt::TabFocusReason);
    // The cursor goes to the end, so Right has no character left to pass and moves on to the next
    // band's first edit.
    edit->end(false);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &right);
    // Band 6's frequency edit takes focus, and the curve and combo follow to band 6's type 1.
    EXPECT_TRUE(wnd->control(QStringLiteral("eq_freq_6"))->hasFocus());
    EXPECT_EQ(curve->currentControlIndex(), 6);
    EXPECT_EQ(combo->currentIndex(), 1);
}

TEST_F(EqEditTest, EnteringAChannelsVolumeOrDelayShowsThatChannelsEq) {
    struct Case {
        const char* control;
        int ch;
    };
    const Case cases[] = {
        {"edit_ch_volume_3", 3},
        {"slider_ch_volume_5", 5},
        {"edit_ch_delay_7", 7},
        {"slider_ch_delay_2", 2},
    };
    auto* curve = wnd->control<UIEqualizer>(QStringLiteral("equalizer"));
    Profile& p = ctl().profile();
    for (const auto& c : cases) {
        // The values are taken from the channel number, so each case can only pass with its own
        // channel shown.
        band(c.ch, 2).freq = 700 + c.ch;
        band(c.ch, 2).eqGain = 2.0f + static_cast<float>(c.ch);
        band(c.ch, 2).enable = true;
        p.channels[c.ch].bypass = false;
        p.channels[c.ch].crossover.hp.setFs(100 + c.ch);
        // Entering the control makes its channel current, and the EQ edits, the high-pass edit and
        // the curve all show that channel.
        focus(QString::fromLatin1(c.control));
        EXPECT_EQ(p.currOutChannel, c.ch) << c.control;
        EXPECT_EQ(shown("eq_freq_2"), QString::number(700 + c.ch)) << c.control;
        EXPECT_EQ(shown("hp_freq"), QStringLiteral("%1Hz").arg(100 + c.ch)) << c.control;
        EXPECT_FLOAT_EQ(curve->band(2).eqGain, 2.0f + static_cast<float>(c.ch)) << c.control;
        EXPECT_EQ(curve->hpFreq(), 100 + c.ch) << c.control;
    }
}

TEST_F(EqEditTest, ChannelPicturesFollowBypassResetAndTheEqMode) {
    confirmBoxes = true;
    auto* shownThumb = wnd->control<CurveThumb>(QStringLiteral("ch_thumb_0"));
    auto* otherThumb = wnd->control<CurveThumb>(QStringLiteral("ch_thumb_5"));
    ASSERT_NE(shownThumb, nullptr);
    ASSERT_NE(otherThumb, nullptr);
    // The peak is the highest y among the thumbnail's points, starting from -100 so that any point
    // counts.
    const auto peak = [](const CurveThumb* t) {
        double top = -100.0;
        for (const QPointF& pt : t->points()) {
            top = std::max(top, pt.y());
        }
        return top;
    };
    // The channels' roles give them crossovers; take those off so the pictures show the EQ alone.
    for (int ch : {0, 5}) {
        ctl().profile().channels[ch].crossover = Crossover{};
    }
    // 60 tenths puts 6 dB on band 4, so the thumbnail rises above 3.
    slideBand(4, 60);
    EXPECT_GT(peak(shownThumb), 3.0);
    ctl().SetOutputBypass();
    ASSERT_TRUE(ctl().profile().channels[0].bypass);
    EXPECT_TRUE(shownThumb->bypassed());
    // Bypassed, the thumbnail is flat, below 0.5.
    EXPECT_LT(peak(shownThumb), 0.5);
    // A new gain takes the bypass off, so the thumbnail shows the curve again.
    slideBand(4, 60);
    EXPECT_FALSE(shownThumb->bypassed());
    // The reset brings the thumbnail back to flat.
    ctl().SetOutputEqReset();
    EXPECT_LT(peak(shownThumb), 0.5);
    // A channel whose curve is not on the big plot gets its picture from the refresh.
    band(5, 3).eqGain = 6.0f;
    band(5, 3).enable = true;
    ctl().profile().channels[5].bypass = false;
    // Channel 5 is not on the big plot; SetEqMode's refresh still redraws its thumbnail from the
    // profile.
    ctl().SetEqMode();
    EXPECT_GT(peak(otherThumb), 3.0);
}

TEST_F(EqEditTest, TheCurveSpeaksTheLanguageChosen) {
    auto* curve = wnd->control<UIEqualizer>(QStringLiteral("equalizer"));
    // The text shown first must match the key in the current language.
    const QString english = curve->allBypassText();
    EXPECT_EQ(english, key("${all_bypass}"));
    // After the switch, the curve's text changes and again matches the key, now resolved in the
    // new language.
    wnd->ChangeLanguage(QStringLiteral("cn_zh"), QStringLiteral("1"));
    EXPECT_NE(curve->allBypassText(), english);
    EXPECT_EQ(curve->allBypassText(), key("${all_bypass}"));
}

} // namespace
} // namespace nevrix
