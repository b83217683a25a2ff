/*
 * Checks how a stored profile's channel becomes the input of the response curve, and the
 * command-line tool that prints that curve. tunedProfile puts one boosted band and both crossover
 * sides on channel 2. channelSettingOf copies that channel into a dsp::ChannelSetting,
 * CalcChannelCurve turns the setting into a fixed number of points, and valueNear reads the point
 * closest to a given frequency. The command test writes the same profile to a file under a
 * temporary config home, runs "curve" on it and parses the comma-separated lines it prints.
 */
#include "model/CurveInput.h"

#include "model/ProfileFile.h"

#include "CliRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

namespace nevrix {
namespace {

// A profile whose channel 2 has one band boosted at 1 kHz and both crossover sides on.
std::unique_ptr<Profile> tunedProfile(bool eqBypass) {
    auto p = std::make_unique<Profile>();
    ChannelConfig& ch = p->channels[2];
    ch.bypass = eqBypass;
    EqBand& band = p->bands(2)[10];
    band.freq = 1000;
    band.eqGain = 6.0f;
    band.eqFactor = 2.0f;
    // The high-pass at 80 Hz with slope 4 is what pushes the 20 Hz point far down in the test
    // below, whether or not the EQ is bypassed.
    ch.crossover.hp.setFs(80);
    ch.crossover.hp.setSlope(4);
    ch.crossover.lp.setFs(12000);
    ch.crossover.lp.setSlope(2);
    return p;
}

// Distance is measured as the absolute log of the frequency ratio, so 500 Hz and 2000 Hz are
// equally far from 1000 Hz. Because the comparison is strict, a tie keeps the earlier point.
double valueNear(const dsp::ChannelCurve& curve, double hz) {
    int best = 0;
    for (int k = 0; k < dsp::kCurvePoints; ++k) {
        if (std::abs(std::log(curve.freq[k] / hz)) < std::abs(std::log(curve.freq[best] / hz))) {
            best = k;
        }
    }
    return curve.magDb[best];
}

TEST(CurveInput, CopiesBandsCrossoversAndTheStoredBypass) {
    for (bool bypass : {false, true}) {
        const auto profile = tunedProfile(bypass);
        const dsp::ChannelSetting s = channelSettingOf(*profile, 2);
        EXPECT_EQ(s.bypass, bypass);
        EXPECT_EQ(s.eqSize, profile->channels[2].eqSize);
        EXPECT_EQ(s.hp.fs, 80);
        EXPECT_EQ(s.hp.slope, 4);
        EXPECT_FALSE(s.hp.bypass);
        EXPECT_EQ(s.lp.fs, 12000);
        auto curve = std::make_unique<dsp::ChannelCurve>();
        dsp::CalcChannelCurve(s, *curve);
        // The boost shows only while the EQ is not bypassed; the crossovers shape both.
        EXPECT_NEAR(valueNear(*curve, 1000), bypass ? 0.0 : 6.0, 0.2) << bypass;
        EXPECT_LT(valueNear(*curve, 20), -40.0);
    }
}

TEST(CurveInput, ChannelOutsideTheProfileDrawsFlat) {
    const auto profile = tunedProfile(false);
    // Negative indices, 12, kOutputSlots and beyond all give a setting with no bands and both
    // crossover sides bypassed, so the curve comes out flat instead of reading outside the
    // profile.
    for (int ch : {-1, 12, kOutputSlots, 1000}) {
        const dsp::ChannelSetting s = channelSettingOf(*profile, ch);
        EXPECT_EQ(s.eqSize, 0) << ch;
        EXPECT_TRUE(s.hp.bypass && s.lp.bypass) << ch;
    }
}

TEST(CurveCommand, PrintsTheChannelCurveAndRefusesBadChannels) {
    test::TempDir dir;
    test::ScopedConfigHome home(dir.path());
    const std::string path = dir.file("tuned.spf");
    ASSERT_TRUE(writeProfileFile(*tunedProfile(false), path));

    const auto r = test::runCliCommand({"curve", path, "--channel", "2"});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::istringstream in(r.out);
    int lines = 0;
    double peak = -1000;
    for (std::string line; std::getline(in, line); ++lines) {
        double f = 0, mag = 0, phase = 0;
        // Each printed line must hold exactly three numbers: frequency, magnitude in dB and phase.
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &f, &mag, &phase), 3) << line;
        EXPECT_LE(std::abs(phase), 12.0);
        if (f > 900 && f < 1100) {
            peak = std::max(peak, mag);
        }
    }
    // One line per curve point, with no header, because any extra line would fail the sscanf check
    // above.
    EXPECT_EQ(lines, dsp::kCurvePoints);
    EXPECT_NEAR(peak, 6.0, 0.2);

    const auto withSections = test::runCliCommand({"curve", path, "--channel", "2", "--sections"});
    EXPECT_NE(withSections.out.find("# highpass 0 order 2"), std::string::npos);
    EXPECT_NE(withSections.out.find("# band 10 order 2"), std::string::npos);

    // Exit code 2 means a channel that is out of range or not given at all. Exit code 1 means a
    // profile file that cannot be read.
    EXPECT_EQ(test::runCliCommand({"curve", path, "--channel", "12"}).rc, 2);
    EXPECT_EQ(test::runCliCommand({"curve", path}).rc, 2);
    EXPECT_EQ(test::runCliCommand({"curve", dir.file("missing.spf"), "--channel", "0"}).rc, 1);
}

} // namespace
} // namespace nevrix
