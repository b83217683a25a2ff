#include "curve/UIEqualizer.h"

#include "app/ModelCfg.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

using nevrix::ModelCfg;
using nevrix::dsp::BandSetting;
using nevrix::dsp::ChannelCurve;
using nevrix::dsp::ChannelSetting;

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "nevrix_curve_tests";
        static char* argv[] = {name, nullptr};
        mApp = new QApplication(argc, argv);
    }
    void TearDown() override { delete mApp; }

private:
    QApplication* mApp = nullptr;
};
const auto* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

BandSetting peak(int hz, float db, float q = 1.41f) {
    return BandSetting{db, q, hz, true, nevrix::dsp::EQ_BAND_PEAK};
}

struct Notice {
    QString type;
    int band;
};

std::vector<Notice> notices(const QSignalSpy& spy) {
    std::vector<Notice> out;
    for (const QList<QVariant>& args : spy) {
        out.push_back({args.at(0).toString(), args.at(1).toInt()});
    }
    return out;
}

QPoint at(nevrix::curve::PixelPoint p) {
    return QPoint(p.x, p.y);
}

// A 600 x 300 control with three bands at 100 Hz, 1 kHz (+6 dB) and 5 kHz, shown and exposed so
// that QTest's mouse events reach it like a user's.
class EqualizerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mEq.resize(600, 300);
        mEq.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mEq));
        const std::array bands{peak(100, 0.0f), peak(1000, 6.0f), peak(5000, -3.0f)};
        mEq.SetEqBands(bands, -1);
        mEq.setCurEqHpLp(80, 12000);
    }

    void drag(QPoint from, QPoint to) {
        QTest::mousePress(&mEq, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(&mEq, (from + to) / 2);
        QTest::mouseMove(&mEq, to);
        QTest::mouseRelease(&mEq, Qt::LeftButton, Qt::NoModifier, to);
    }

    UIEqualizer mEq;
};

TEST_F(EqualizerFixture, DraggingABandNotifiesAndMovesIt) {
    mEq.SetDragAllDirection(true);
    QSignalSpy spy(&mEq, &UIEqualizer::notify);
    const QPoint from = at(mEq.bandPoint(1));
    drag(from, from + QPoint(40, -30));

    const auto got = notices(spy);
    ASSERT_GE(got.size(), 2u);
    for (std::size_t i = 0; i + 1 < got.size(); ++i) {
        EXPECT_EQ(got[i].type, "equalizer_eq");
        EXPECT_EQ(got[i].band, 1);
    }
    EXPECT_EQ(got.back().type, "equalizer_eq_release");
    EXPECT_EQ(got.back().band, 1);
    EXPECT_EQ(mEq.currentControlIndex(), 1);
    EXPECT_EQ(mEq.userData(), "1");
    EXPECT_EQ(mEq.captureState(), UIEqualizer::NOT_CAPTURED);

    const auto ax = mEq.axes();
    EXPECT_EQ(mEq.band(1).freq, ax.xToFreq(from.x() + 40));
    EXPECT_NEAR(mEq.band(1).eqGain, ax.yToGain(from.y() - 30), 1e-4);
    EXPECT_EQ(mEq.band(0).freq, 100); // the others stay
    EXPECT_EQ(mEq.band(2).eqGain, -3.0f);
}

TEST_F(EqualizerFixture, QHandleAndCornerDrags) {
    mEq.SetDragAllDirection(true);
    mEq.SetEqBands(std::array{peak(100, 0.0f), peak(1000, 6.0f), peak(5000, -3.0f)}, 1);
    QSignalSpy spy(&mEq, &UIEqualizer::notify);

    const auto q = mEq.qHandles().right;
    const QPoint grip((q.left + q.right) / 2, (q.top + q.bottom) / 2);
    drag(grip, QPoint(mEq.bandPoint(1).x + 162, grip.y()));
    EXPECT_NEAR(mEq.band(1).eqFactor, 0.5f, 1e-3f);
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_EQ(notices(spy).back().type, "equalizer_eq_release");
    spy.clear();

    // The high-pass handle cannot be pulled past the low-pass corner.
    const auto h = mEq.passHandle(false);
    const QPoint hGrip((h.left + h.right) / 2, (h.top + h.bottom) / 2);
    const int lpX = static_cast<int>(mEq.axes().freqToX(12000));
    drag(hGrip, QPoint(lpX + 50, hGrip.y()));
    EXPECT_GT(mEq.hpFreq(), 80);
    EXPECT_LT(mEq.hpFreq(), 12000);
    EXPECT_EQ(mEq.lpFreq(), 12000);
    const auto got = notices(spy);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().type, "equalizer_hp");
    EXPECT_EQ(got.back().type, "equalizer_hp_release");
    EXPECT_EQ(got.back().band, -1);
}

TEST_F(EqualizerFixture, GainOnlyModeAndAllPassBands) {
    // GEQ: the band moves in gain only and shows no Q handles.
    QSignalSpy spy(&mEq, &UIEqualizer::notify);
    const QPoint from = at(mEq.bandPoint(2));
    drag(from, from + QPoint(60, -40));
    EXPECT_EQ(mEq.band(2).freq, 5000);
    EXPECT_GT(mEq.band(2).eqGain, -3.0f);
    EXPECT_TRUE(mEq.qHandles().left.isEmpty());

    // An all-pass band keeps its (zero) gain; in PEQ mode it slides along the frequency axis.
    BandSetting allPass = peak(1000, 0.0f);
    allPass.type = nevrix::dsp::EQ_BAND_ALLPASS;
    mEq.SetEqBands(std::array{allPass}, -1);
    mEq.SetDragAllDirection(true);
    const QPoint ap = at(mEq.bandPoint(0));
    drag(ap, ap + QPoint(50, -60));
    EXPECT_EQ(mEq.band(0).eqGain, 0.0f);
    EXPECT_GT(mEq.band(0).freq, 1000);
}

TEST_F(EqualizerFixture, ProgramSetValuesAndStaleClicksRaiseNothing) {
    QSignalSpy spy(&mEq, &UIEqualizer::notify);
    std::vector<ChannelCurve> curves(2);
    ChannelSetting ch;
    nevrix::dsp::CalcChannelCurve(ch, curves[0]);
    curves[1] = curves[0];
    const bool visible[] = {true, true};
    mEq.SetEqBands(std::array{peak(200, 3.0f), peak(2000, -6.0f)}, 1);
    mEq.setCurEqHpLp(50, 8000);
    mEq.SetChannelCurves(curves, 1, visible);
    mEq.SetDragAllDirection(true);
    mEq.SetShowPhase(true);
    mEq.setDpiScale(150);
    mEq.resize(800, 400);
    mEq.repaint();
    EXPECT_TRUE(spy.isEmpty());

    // Where a band used to be before the bands were replaced, a press takes nothing.
    mEq.setDpiScale(100);
    const QPoint empty(static_cast<int>(mEq.axes().freqToX(5000)),
                       static_cast<int>(mEq.axes().gainToY(-3.0)));
    QTest::mousePress(&mEq, Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_EQ(mEq.captureState(), UIEqualizer::NOT_CAPTURED);
    QTest::mouseRelease(&mEq, Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_TRUE(spy.isEmpty());
}

TEST_F(EqualizerFixture, HiddenLowPassDoesNotBlockTheHighPass) {
    mEq.setCurEqHpLp(80, 30000); // the low-pass lies beyond the axis: its handle is hidden
    ASSERT_EQ(mEq.lpFreq(), -1);
    QSignalSpy spy(&mEq, &UIEqualizer::notify);
    const auto h = mEq.passHandle(false);
    const QPoint grip((h.left + h.right) / 2, (h.top + h.bottom) / 2);
    drag(grip, grip + QPoint(100, 0));
    EXPECT_GT(mEq.hpFreq(), 80);
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_EQ(notices(spy).back().type, "equalizer_hp_release");
}

// Models that reserve the first four bands of the first output: the band under the pointer decides,
// not the band that happened to be selected before the press.
TEST(EqualizerFourBandRule, PressedBandDecides) {
    std::array<ModelCfg, 1> table{nevrix::gModelCfg[0]};
    table[0].mEQ_4BANDS_NOT_AJUST = true;
    nevrix::useModelTable(table);

    struct Case {
        int selectedBefore;
        int pressed;
        int channel;
        bool captures;
    };
    for (const Case c :
         {Case{5, 1, 0, false}, Case{1, 5, 0, true}, Case{5, 1, 1, true}, Case{4, 3, 0, false}}) {
        UIEqualizer eq;
        eq.resize(600, 300);
        std::vector<BandSetting> bands;
        for (int i = 0; i < 8; ++i) {
            bands.push_back(peak(40 << i, 0.0f)); // 40 Hz .. 5120 Hz, well apart
        }
        eq.SetEqBands(bands, c.selectedBefore);
        std::vector<ChannelCurve> curves(2);
        const bool visible[] = {true, true};
        eq.SetChannelCurves(curves, c.channel, visible);
        QSignalSpy spy(&eq, &UIEqualizer::notify);
        QMouseEvent press(QEvent::MouseButtonPress, at(eq.bandPoint(c.pressed)),
                          eq.mapToGlobal(at(eq.bandPoint(c.pressed))), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&eq, &press);
        EXPECT_EQ(eq.captureState() == UIEqualizer::INDEX_CAPTURED, c.captures)
            << "selected " << c.selectedBefore << " pressed " << c.pressed << " channel " << c.channel;
        EXPECT_EQ(eq.currentControlIndex(), c.captures ? c.pressed : c.selectedBefore);
        EXPECT_TRUE(spy.isEmpty());
    }
    nevrix::useModelTable({nevrix::gModelCfg, static_cast<std::size_t>(nevrix::gModelCfgCount)});
}

// Paints a typical channel and checks that the curve lands where its response says; with
// NEVRIX_CURVE_SNAPSHOT set the picture is also written there as PNG for a look by eye.
TEST(EqualizerPicture, CurveIsDrawnWhereTheResponseIs) {
    ChannelSetting ch;
    ch.hp = {60, nevrix::dsp::PASS_LINKWITZ_RILEY, 4, false};
    ch.lp = {9000, nevrix::dsp::PASS_BUTTERWORTH, 2, false};
    ch.eqSize = 6;
    const BandSetting bands[] = {peak(45, 5.0f, 2.0f),   peak(120, -4.0f, 1.5f),  peak(400, 0.0f),
                                 peak(1500, 3.0f, 0.8f), peak(3500, -6.0f, 3.0f), peak(6300, 0.0f)};
    std::copy(std::begin(bands), std::end(bands), ch.bands.begin());
    std::vector<ChannelCurve> curves(2);
    nevrix::dsp::CalcChannelCurve(ch, curves[0]);
    ChannelSetting other;
    other.hp = {100, nevrix::dsp::PASS_BUTTERWORTH, 2, false};
    other.eqSize = 1;
    other.bands[0] = peak(2500, 4.0f, 1.0f);
    nevrix::dsp::CalcChannelCurve(other, curves[1]);
    const bool visible[] = {true, true};

    UIEqualizer eq;
    EXPECT_STREQ(eq.metaObject()->className(), "UIEqualizer"); // the name layouts create it by
    eq.resize(1200, 420);
    eq.SetDragAllDirection(true);
    eq.SetShowPhase(true);
    eq.SetEqBands(std::span(ch.bands.data(), 6), 3);
    eq.setCurEqHpLp(ch.hp.fs, ch.lp.fs);
    eq.SetChannelCurves(curves, 0, visible);
    QImage img(eq.size(), QImage::Format_ARGB32_Premultiplied);
    eq.render(&img);
    if (const char* path = std::getenv("NEVRIX_CURVE_SNAPSHOT")) {
        img.save(QString::fromLocal8Bit(path));
    }

    // At 300 Hz, clear of any handle, the curve's line has the curve colour within a few pixels of
    // its magnitude (the drawn curve is smoothed, so allow for that).
    const auto ax = eq.axes();
    int k = 0;
    while (curves[0].freq[k] < 300.0) {
        ++k;
    }
    const int x = static_cast<int>(ax.freqToX(curves[0].freq[k]));
    const int y = static_cast<int>(ax.gainToY(curves[0].magDb[k]));
    bool found = false;
    for (int dy = -6; dy <= 6 && !found; ++dy) {
        const QColor c = img.pixelColor(x, y + dy);
        found = c.blue() > 200 && c.green() > 150 && c.red() < 120;
    }
    EXPECT_TRUE(found) << "no curve near " << x << "," << y;
}

// The control keeps pictures of what does not move during a drag (the grid, the channels behind
// the current one). After any change, a control that painted the earlier state must paint exactly
// what a fresh control given only the final state paints.
TEST(EqualizerPicture, KeptPicturesFollowEveryChange) {
    const auto channelCurve = [](int hp, float gain) {
        ChannelSetting ch;
        ch.hp = {hp, nevrix::dsp::PASS_BUTTERWORTH, 4, false};
        ch.eqSize = 2;
        ch.bands[0] = peak(300, gain, 2.0f);
        ch.bands[1] = peak(4000, -gain, 1.0f);
        ChannelCurve c;
        nevrix::dsp::CalcChannelCurve(ch, c);
        return c;
    };
    struct State {
        std::vector<ChannelCurve> curves;
        std::array<bool, 3> visible;
        int current;
        bool phase;
        QList<QRgb> colors;
        float gain; // all bands' gain; 0 shows the all-bypass text
    };
    const std::vector<ChannelCurve> base = {channelCurve(40, 6.0f), channelCurve(80, -3.0f),
                                            channelCurve(200, 9.0f)};
    std::vector<ChannelCurve> otherMoved = base;
    otherMoved[1] = channelCurve(80, 5.0f);
    const State start{base, {true, true, true}, 0, true, {}, 3.0f};
    const struct Case {
        const char* what;
        State next;
    } cases[] = {
        {"an other channel's curve moves", {otherMoved, {true, true, true}, 0, true, {}, 3.0f}},
        {"an other channel is hidden", {base, {true, false, true}, 0, true, {}, 3.0f}},
        {"the current channel changes", {base, {true, true, true}, 2, true, {}, 3.0f}},
        {"the phase is hidden", {base, {true, true, true}, 0, false, {}, 3.0f}},
        {"the curve colours change", {base, {true, true, true}, 0, true, {0xFFFF0000, 0xFF00FF00}, 3.0f}},
        {"every band goes to 0 dB", {base, {true, true, true}, 0, true, {}, 0.0f}},
    };
    const auto apply = [](UIEqualizer& eq, const State& s) {
        const BandSetting bands[] = {peak(300, s.gain), peak(4000, -s.gain)};
        eq.setCurveColors(s.colors);
        eq.SetShowPhase(s.phase);
        eq.SetEqBands(bands, 0);
        eq.SetChannelCurves(s.curves, s.current, s.visible);
    };
    const auto picture = [](UIEqualizer& eq) {
        QImage img(eq.size(), QImage::Format_ARGB32_Premultiplied);
        eq.render(&img);
        return img;
    };
    for (const Case& c : cases) {
        UIEqualizer kept;
        kept.resize(700, 300);
        apply(kept, start);
        const QImage before = picture(kept);
        apply(kept, c.next);
        UIEqualizer fresh;
        fresh.resize(700, 300);
        apply(fresh, c.next);
        const QImage expected = picture(fresh);
        EXPECT_NE(before, expected) << c.what; // the change shows at all
        EXPECT_EQ(picture(kept), expected) << c.what;
    }
}

} // namespace

// Qt is not built with ThreadSanitizer: its raster engine paints parts of a picture on its own
// threads and synchronises in uninstrumented code. Only calls from our own code are checked.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
