// The rules of the channel curve: grid, order and corner limits, what draws flat, the floor and the
// phase range.

#include "dsp/ChannelCurve.h"
#include "dsp/GroupResponse.h"

#include <gtest/gtest.h>

#include <string>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

using namespace nevrix::dsp;

namespace {

// The channel curve is computed in single precision: its bound against double precision in dB, and
// in curve units for the phase (under 1e-3 degrees).
constexpr double kCurveDb = 1e-4;
constexpr double kCurvePhaseUnits = 1.5e-5 * 12.0 / std::numbers::pi;

ChannelCurve curveOf(const ChannelSetting& ch) {
    ChannelCurve c;
    CalcChannelCurve(ch, c);
    return c;
}

// The curve agrees with the plain double-precision cascade of the channel's sections.
void expectTheCascade(const ChannelCurve& curve, const ChannelSetting& ch) {
    const ChannelStages stages = CalcChannelStages(ch);
    std::vector<Biquad> sections;
    for (int s = 0; s < stages.count; ++s) {
        sections.push_back(stages.stage[s].coeffs);
    }
    std::vector<double> mag(kCurvePoints), phase(kCurvePoints);
    EvalCascadeResponse(sections, kCurveSampleRate, StandardFreqGrid(), mag, phase);
    for (int k = 0; k < kCurvePoints; ++k) {
        ASSERT_NEAR(curve.magDb[k], mag[k], kCurveDb) << "at " << curve.freq[k];
        ASSERT_NEAR(std::remainder(PhaseToCurveUnits(phase[k]) - curve.phase[k], 24.0), 0.0, kCurvePhaseUnits)
            << "at " << curve.freq[k];
    }
}

ChannelSetting withHp(CrossoverSide side) {
    ChannelSetting ch;
    ch.hp = side;
    return ch;
}

ChannelSetting withLp(CrossoverSide side) {
    ChannelSetting ch;
    ch.lp = side;
    return ch;
}

ChannelSetting withBands(std::vector<BandSetting> bands, bool eqBypassed = false) {
    ChannelSetting ch;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        ch.bands[b] = bands[b];
    }
    ch.eqSize = static_cast<int>(bands.size());
    ch.bypass = eqBypassed;
    return ch;
}

BandSetting band(float gain, float q, int freq, bool enable = true, std::uint8_t type = EQ_BAND_PEAK) {
    return {gain, q, freq, enable, type};
}

} // namespace

TEST(CurveRules, GridIsLogarithmicUpToHalfTheRateThenTheRate) {
    const auto grid = StandardFreqGrid();
    EXPECT_NEAR(grid[0], std::pow(24000.0, 1.0 / 511.0), 1e-12);
    EXPECT_NEAR(grid[0], 1.0199, 1e-4);
    EXPECT_EQ(grid[510], 24000.0);
    EXPECT_EQ(grid[511], 48000.0);
    for (int k = 1; k < kCurvePoints; ++k) {
        ASSERT_GT(grid[k], grid[k - 1]);
    }
    std::vector<double> made(kCurvePoints);
    MakeFreqGrid(48000.0, made);
    EXPECT_TRUE(std::equal(made.begin(), made.end(), grid.begin()));
}

TEST(CurveRules, SettingsThatDrawTheSameCurve) {
    struct Case {
        const char* what;
        ChannelSetting a;
        ChannelSetting b;
    };
    const Case cases[] = {
        {"type 0 at slope 5 is slope 2", withHp({800, PASS_Q1, 5, false}), withHp({800, PASS_Q1, 2, false})},
        {"type 0 at slope 0 is slope 2", withLp({800, PASS_Q1, 0, false}), withLp({800, PASS_Q1, 2, false})},
        {"Linkwitz-Riley slope 3 is 4", withHp({120, PASS_LINKWITZ_RILEY, 3, false}),
         withHp({120, PASS_LINKWITZ_RILEY, 4, false})},
        {"Linkwitz-Riley slope 9 is 8", withLp({120, PASS_LINKWITZ_RILEY, 9, false}),
         withLp({120, PASS_LINKWITZ_RILEY, 8, false})},
        {"Linkwitz-Riley slope 0 is first order", withLp({300, PASS_LINKWITZ_RILEY, 0, false}),
         withLp({300, PASS_BUTTERWORTH, 1, false})},
        {"slope 9 is 8", withHp({60, PASS_BUTTERWORTH, 9, false}), withHp({60, PASS_BUTTERWORTH, 8, false})},
        {"slope INT_MAX is 8", withLp({60, PASS_BESSEL, INT_MAX, false}),
         withLp({60, PASS_BESSEL, 8, false})},
        {"slope 0 is 1", withHp({60, PASS_CHEBYSHEV, 0, false}), withHp({60, PASS_CHEBYSHEV, 1, false})},
        {"negative slope is 1", withLp({60, PASS_BUTTERWORTH, -3, false}),
         withLp({60, PASS_BUTTERWORTH, 1, false})},
        {"low-pass 30 kHz is 22 kHz", withLp({30000, PASS_CHEBYSHEV, 6, false}),
         withLp({22000, PASS_CHEBYSHEV, 6, false})},
        {"high-pass 30 kHz is 22 kHz", withHp({30000, PASS_BUTTERWORTH, 3, false}),
         withHp({22000, PASS_BUTTERWORTH, 3, false})},
        {"unknown code 7 is Butterworth", withHp({250, 7, 5, false}),
         withHp({250, PASS_BUTTERWORTH, 5, false})},
        {"unknown code -1 is Butterworth", withLp({250, -1, 4, false}),
         withLp({250, PASS_BUTTERWORTH, 4, false})},
        {"bands past eqSize do not count", withBands({band(6, 2, 1000)}),
         [] {
             ChannelSetting ch = withBands({band(6, 2, 1000), band(-9, 1, 200)});
             ch.eqSize = 1;
             return ch;
         }()},
    };
    for (const Case& c : cases) {
        const ChannelCurve a = curveOf(c.a);
        const ChannelCurve b = curveOf(c.b);
        EXPECT_EQ(a.magDb, b.magDb) << c.what;
        EXPECT_EQ(a.phase, b.phase) << c.what;
    }
}

TEST(CurveRules, SettingsThatDrawFlat) {
    struct Case {
        const char* what;
        ChannelSetting ch;
    };
    ChannelSetting bothBypassed;
    bothBypassed.hp = {2000, PASS_BESSEL, 8, true};
    bothBypassed.lp = {200, PASS_CHEBYSHEV, 7, true};
    ChannelSetting negativeSize = withBands({band(6, 2, 1000)});
    negativeSize.eqSize = -4;
    const Case cases[] = {
        {"bypassed crossover sides", bothBypassed},
        {"peaking band at 0 dB", withBands({band(0, 4, 1000), band(0, 0.3f, 40)})},
        {"EQ bypassed", withBands({band(9, 2, 1000), band(-12, 5, 80)}, true)},
        {"disabled bands", withBands({band(9, 2, 1000, false), band(-12, 5, 80, false)})},
        {"frequency at or below zero",
         withBands({band(9, 2, 0), band(9, 2, -50), band(0, 2, 0, true, EQ_BAND_ALLPASS)})},
        {"Q at or below zero",
         withBands({band(9, 0, 1000), band(9, -1, 1000), band(0, 0, 500, true, EQ_BAND_ALLPASS)})},
        {"negative band count", negativeSize},
    };
    for (const Case& c : cases) {
        const ChannelCurve curve = curveOf(c.ch);
        for (int k = 0; k < kCurvePoints; ++k) {
            ASSERT_EQ(curve.magDb[k], 0.0) << c.what << " at " << curve.freq[k];
            ASSERT_EQ(curve.phase[k], 0.0) << c.what << " at " << curve.freq[k];
        }
    }
}

TEST(CurveRules, AllPassBandKeepsItsPhaseWhenTheEqIsBypassed) {
    const ChannelCurve curve = curveOf(withBands({band(9, 1.5f, 700, true, EQ_BAND_ALLPASS)}, true));
    double largest = 0;
    for (int k = 0; k < kCurvePoints; ++k) {
        ASSERT_NEAR(curve.magDb[k], 0.0, kCurveDb);
        largest = std::max(largest, std::abs(curve.phase[k]));
    }
    EXPECT_GT(largest, 11.5); // half a turn near the centre reads close to +-12
}

TEST(CurveRules, FirstOrderHighPassIsMinus3DbAtItsCornerAnd6DbPerOctaveBelow) {
    const std::vector<double> grid = {1000.0, 62.5, 31.25};
    std::vector<double> mag(3), phase(3);
    CalcPassResponse(0, kCurveSampleRate, 1000.0, 1, PASS_BUTTERWORTH, grid, mag, phase);
    EXPECT_NEAR(mag[0], -3.01, 0.01);
    EXPECT_NEAR(mag[1] - mag[2], 6.0, 0.05);
}

TEST(CurveRules, SectionsBelowTheFloorReadMinus400DbEach) {
    // A second-order high-pass at 10 kHz is below -80 dB under about 100 Hz.
    const ChannelCurve hp2 = curveOf(withHp({10000, PASS_BUTTERWORTH, 2, false}));
    for (int k = 0; hp2.freq[k] < 90.0; ++k) {
        ASSERT_EQ(hp2.magDb[k], -400.0) << hp2.freq[k];
        ASSERT_EQ(hp2.phase[k], 0.0) << hp2.freq[k];
    }
    // Element 511 is the DC point: every high-pass section is floored there, a low-pass passes.
    EXPECT_EQ(curveOf(withHp({1000, PASS_BUTTERWORTH, 1, false})).magDb[511], -400.0);
    EXPECT_EQ(curveOf(withHp({1000, PASS_BUTTERWORTH, 4, false})).magDb[511], -800.0);
    EXPECT_EQ(curveOf(withHp({1000, PASS_BESSEL, 7, false})).magDb[511], -1600.0);
    EXPECT_NEAR(curveOf(withLp({1000, PASS_BUTTERWORTH, 8, false})).magDb[511], 0.0, kCurveDb);
    EXPECT_NEAR(curveOf(withLp({1000, PASS_CHEBYSHEV, 4, false})).magDb[511], -0.5, kCurveDb);

    std::vector<double> mag(kCurvePoints), phase(kCurvePoints);
    const auto grid = StandardFreqGrid();
    CalcPassResponse(0, kCurveSampleRate, 1000.0, 4, PASS_BUTTERWORTH, grid, mag, phase);
    EXPECT_EQ(mag[511], -800.0);
    EXPECT_EQ(phase[511], 0.0);
}

// Sections that cannot reach the floor skip its test, in the double-precision cascade and in the
// curve's groups alike. Bands of every frequency, gain and Q are among them, also those of a few tens
// of Hz, whose numerator and denominator both nearly vanish at DC; a section that is among them never
// reads the floor on a fine grid of its own response, and every other one here does somewhere.
TEST(CurveRules, OnlySectionsThatReachTheFloorAreTestedForIt) {
    const auto readsTheFloor = [](const Biquad& section, double centre) {
        std::vector<double> grid = {centre, kCurveSampleRate / 2.0, kCurveSampleRate};
        for (double f = 0.5; f < kCurveSampleRate / 2.0; f *= 1.01) {
            grid.push_back(f);
        }
        std::vector<double> mag(grid.size()), phase(grid.size());
        EvalBiquadResponse(section, kCurveSampleRate, grid, mag, phase);
        return std::find(mag.begin(), mag.end(), kFloorDb) != mag.end();
    };
    struct Case {
        std::string what;
        Biquad section;
        double centre;
        bool above;
    };
    std::vector<Case> cases;
    for (const double freq : {8.0, 20.0, 31.0, 55.0, 160.0, 1000.0, 12500.0, 21000.0, 23900.0}) {
        for (const double q : {0.404, 1.0, 5.8, 28.852, 65.0}) {
            for (const double gain : {-70.0, -18.0, -0.1, 0.1, 12.0, 60.0}) {
                cases.push_back({"band " + std::to_string(gain) + " dB Q " + std::to_string(q),
                                 BandBiquad(kCurveSampleRate, freq, gain, q, EQ_BAND_PEAK), freq, true});
            }
            cases.push_back({"all-pass Q " + std::to_string(q),
                             BandBiquad(kCurveSampleRate, freq, 0.0, q, EQ_BAND_ALLPASS), freq, true});
        }
        cases.push_back(
            {"band cut by 90 dB", BandBiquad(kCurveSampleRate, freq, -90.0, 2.0, EQ_BAND_PEAK), freq, false});
    }
    for (const bool lowPass : {false, true}) {
        for (const PassType type : {PASS_BUTTERWORTH, PASS_BESSEL, PASS_CHEBYSHEV}) {
            for (const double corner : {20.0, 1000.0, 16000.0}) {
                std::array<Biquad, kMaxPassSections> sections;
                const int used =
                    PassDesignToBiquads(DesignPassFilter(lowPass, false, corner, 7, type), lowPass, sections);
                for (int i = 0; i < used; ++i) {
                    cases.push_back({"crossover section " + std::to_string(i), sections[i], corner, false});
                }
            }
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + " at " + std::to_string(c.centre) + " Hz");
        EXPECT_EQ(SectionStaysAboveFloor(c.section), c.above);
        EXPECT_EQ(readsTheFloor(c.section, c.centre), !c.above);
    }
}

// Whatever the settings, even those no editor lets through, the curve stays finite and the phase
// on its axis.
TEST(CurveRules, CurveStaysFiniteAndPhaseWithin12) {
    unsigned seed = 12345;
    auto next = [&seed](int lo, int hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + static_cast<int>((seed >> 8) % static_cast<unsigned>(hi - lo + 1));
    };
    const int corners[] = {INT_MIN, -5, 0, 1, 20, 1000, 19999, 24000, 48000, INT_MAX};
    for (int round = 0; round < 60; ++round) {
        ChannelSetting ch;
        ch.hp = {corners[next(0, 9)], next(-1, 6), next(-2, 10), next(0, 3) == 0};
        ch.lp = {corners[next(0, 9)], next(-1, 6), next(-2, 10), next(0, 3) == 0};
        ch.eqSize = kMaxCurveBands;
        ch.bypass = next(0, 5) == 0;
        for (BandSetting& b : ch.bands) {
            b = {static_cast<float>(next(-40, 40)), static_cast<float>(next(0, 400)) / 10.0f,
                 next(-10, 30000), next(0, 4) != 0, static_cast<std::uint8_t>(next(0, 3))};
        }
        const ChannelCurve curve = curveOf(ch);
        for (int k = 0; k < kCurvePoints; ++k) {
            ASSERT_TRUE(std::isfinite(curve.magDb[k])) << "round " << round << " point " << k;
            ASSERT_GE(curve.phase[k], -12.0) << "round " << round << " point " << k;
            ASSERT_LE(curve.phase[k], 12.0) << "round " << round << " point " << k;
        }
    }
}

TEST(CurveRules, StagesListEverySectionAndBand) {
    ChannelSetting ch = withBands({band(6, 2, 1000), band(0, 2, 500), band(3, 1, 80, true, EQ_BAND_ALLPASS)});
    ch.hp = {50, PASS_BUTTERWORTH, 5, false};
    ch.lp = {5000, PASS_CHEBYSHEV, 4, false};
    const ChannelStages stages = CalcChannelStages(ch);
    ASSERT_EQ(stages.count, 3 + 2 + 3);
    const StageSource sources[] = {StageSource::HighPass, StageSource::HighPass, StageSource::HighPass,
                                   StageSource::LowPass,  StageSource::LowPass,  StageSource::Band,
                                   StageSource::Band,     StageSource::Band};
    const int indices[] = {0, 1, 2, 0, 1, 0, 1, 2};
    const int orders[] = {2, 2, 1, 2, 2, 2, 2, 2};
    for (int i = 0; i < stages.count; ++i) {
        EXPECT_EQ(stages.stage[i].source, sources[i]) << i;
        EXPECT_EQ(stages.stage[i].index, indices[i]) << i;
        EXPECT_EQ(stages.stage[i].order, orders[i]) << i;
    }
    EXPECT_TRUE(stages.stage[6].coeffs.isIdentity()); // the band at 0 dB
    EXPECT_EQ(stages.stage[7].coeffs.b2, 1.0);        // all-pass: numerator mirrors the denominator
    EXPECT_EQ(stages.stage[7].coeffs.b0, stages.stage[7].coeffs.a2);
}

// Corners of a few Hz and gains far beyond any editor's take the sections outside what single
// precision carries (a denominator that underflows, a product of four bands beyond its range); such
// curves must still be the plain cascade of their sections.
TEST(CurveRules, SettingsBeyondSinglePrecisionStillMatchTheCascade) {
    struct Case {
        const char* what;
        ChannelSetting ch;
    };
    const auto bands = [](float gain) {
        return withBands({band(gain, 8, 900), band(gain, 8, 1000), band(gain, 8, 1100), band(gain, 8, 1200)});
    };
    const Case cases[] = {
        {"high-pass at 1 Hz", withHp({1, PASS_BUTTERWORTH, 8, false})},
        {"low-pass at 0 Hz", withLp({0, PASS_CHEBYSHEV, 4, false})},
        {"four bands of +150 dB", bands(150)},
        {"four bands of -150 dB", bands(-150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectTheCascade(curveOf(c.ch), c.ch);
    }
}

// A curve is put together from groups of sections kept between calls on each thread. Whatever was
// computed before, on this thread or another, a channel's curve must be the one a thread that never
// computed anything gets, bit for bit, and must agree with the plain cascade of its sections.
TEST(CurveRules, KeptSectionsNeverChangeACurve) {
    const auto busy = [](int seed) {
        ChannelSetting ch;
        ch.hp = {30 + 7 * seed, seed % 5, 8 - seed % 3, false};
        ch.lp = {16000 - 900 * seed, (seed + 2) % 5, 8, seed == 3};
        ch.eqSize = kMaxCurveBands - seed;
        ch.bypass = seed == 4;
        for (int b = 0; b < kMaxCurveBands; ++b) {
            ch.bands[b] = {static_cast<float>((b * 7 + seed) % 25) - 12.0f,
                           0.4f + static_cast<float>((b + seed) % 6) * 5.0f,
                           static_cast<int>(20.0 * std::pow(1000.0, (b + 0.3 * seed) / 31.0)),
                           (b + seed) % 9 != 0,
                           static_cast<std::uint8_t>((b + seed) % 7 == 3 ? EQ_BAND_ALLPASS : EQ_BAND_PEAK)};
        }
        return ch;
    };
    std::vector<ChannelSetting> channels;
    for (int seed = 0; seed < 6; ++seed) {
        channels.push_back(busy(seed));
    }
    std::vector<ChannelCurve> fresh(channels.size());
    std::thread([&] {
        for (std::size_t i = 0; i < channels.size(); ++i) {
            std::thread([&, i] { CalcChannelCurve(channels[i], fresh[i]); }).join();
        }
    }).join();

    // A history of drags of one band on every channel in turn, then the channels again.
    for (int step = 0; step < 40; ++step) {
        ChannelSetting moved = channels[static_cast<std::size_t>(step) % channels.size()];
        moved.bands[step % kMaxCurveBands].eqGain += 0.5f * static_cast<float>(step % 5 + 1);
        moved.bands[(step * 3) % kMaxCurveBands].freq += step;
        (void)curveOf(moved);
    }
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const ChannelCurve kept = curveOf(channels[i]);
        EXPECT_EQ(kept.magDb, fresh[i].magDb) << "channel " << i;
        EXPECT_EQ(kept.phase, fresh[i].phase) << "channel " << i;
        SCOPED_TRACE("channel " + std::to_string(i));
        expectTheCascade(kept, channels[i]);
    }
}

// Sums formed afresh from any number of groups, in passes of up to four, are those that clearing
// and adding them one by one gives, bit for bit.
TEST(CurveRules, SumsFormedAfreshAreTheGroupsAddedOneByOne) {
    std::vector<GroupResponse> groups(9);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const double freq = 30.0 * std::pow(1.9, static_cast<double>(g));
        const std::vector<Biquad> sections = {
            BandBiquad(kCurveSampleRate, freq, 6.0 - static_cast<double>(g), 2.0, EQ_BAND_PEAK),
            BandBiquad(kCurveSampleRate, 2.0 * freq, 0.0, 4.0, EQ_BAND_ALLPASS)};
        EvalGroupResponse(sections, groups[g]);
    }
    std::vector<const GroupResponse*> pointers;
    for (const GroupResponse& g : groups) {
        pointers.push_back(&g);
    }
    for (std::size_t count = 0; count <= groups.size(); ++count) {
        SCOPED_TRACE(std::to_string(count) + " groups");
        const std::span<const GroupResponse* const> some(pointers.data(), count);
        GroupSums oneByOne;
        ClearGroupSums(oneByOne);
        for (const GroupResponse* g : some) {
            AddGroupResponses(std::span(&g, 1), oneByOne);
        }
        // Sums that held other groups before.
        GroupSums formed;
        ClearGroupSums(formed);
        AddGroupResponses(pointers, formed);
        FormGroupSums(some, formed);
        EXPECT_EQ(formed.magDb, oneByOne.magDb);
        EXPECT_EQ(formed.phase, oneByOne.phase);
        EXPECT_EQ(formed.floors, oneByOne.floors);
    }
}

// A group is multiplied in one of several forms, chosen from its sections: bands in the form their
// shared even part allows, other sections that stay above the floor without its test, crossovers
// with it, and in double precision what single precision cannot carry. Each form must give the
// plain cascade of the group's sections.
TEST(CurveRules, EveryFormOfAGroupMatchesTheCascade) {
    const auto bandAt = [](double freq, double gain, double q, int type = EQ_BAND_PEAK) {
        return BandBiquad(kCurveSampleRate, freq, gain, q, type);
    };
    const auto sides = [](CrossoverSide hp, CrossoverSide lp) {
        const ChannelStages stages = CalcChannelStages([&] {
            ChannelSetting ch;
            ch.hp = hp;
            ch.lp = lp;
            return ch;
        }());
        std::vector<Biquad> out;
        for (int s = 0; s < stages.count; ++s) {
            out.push_back(stages.stage[s].coeffs);
        }
        return out;
    };
    // Stays within 1 +- 0.5 on the circle, but its numerator is not its denominator plus an odd part.
    const Biquad general{0.8, -0.9, 0.35, -1.2, 0.45};
    struct Case {
        const char* what;
        std::vector<Biquad> sections;
    };
    const Case cases[] = {
        {"eight peaking bands",
         {bandAt(22, 9, 0.4), bandAt(60, -12, 8), bandAt(180, 6, 2), bandAt(500, -3, 30), bandAt(1500, 12, 1),
          bandAt(4000, -15, 4), bandAt(9000, 4, 0.7), bandAt(18000, -8, 12)}},
        {"eight bands of a few tens of Hz",
         {bandAt(20, -18, 0.404), bandAt(25, 12, 28.852), bandAt(31, -9, 2), bandAt(40, 6, 65),
          bandAt(50, -18, 8), bandAt(63, 12, 0.7), bandAt(80, 0, 3, EQ_BAND_ALLPASS), bandAt(100, -12, 20)}},
        {"peaking and all-pass bands",
         {bandAt(40, 9, 3), bandAt(90, 0, 0.7, EQ_BAND_ALLPASS), bandAt(700, -6, 1.5),
          bandAt(3000, 0, 5, EQ_BAND_ALLPASS), bandAt(12000, 3, 9)}},
        {"bands beside a section of another kind", {bandAt(150, 6, 2), general, bandAt(6000, -9, 3)}},
        {"both crossover sides",
         sides({80, PASS_LINKWITZ_RILEY, 8, false}, {5000, PASS_BUTTERWORTH, 8, false})},
        {"odd crossover sides", sides({35, PASS_BESSEL, 7, false}, {16000, PASS_CHEBYSHEV, 5, false})},
        {"four bands beyond single precision",
         {bandAt(900, 150, 8), bandAt(1000, 150, 8), bandAt(1100, 150, 8), bandAt(1200, 150, 8)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GroupResponse group;
        EvalGroupResponse(c.sections, group);
        std::vector<double> mag(kCurvePoints), phase(kCurvePoints);
        EvalCascadeResponse(c.sections, kCurveSampleRate, StandardFreqGrid(), mag, phase);
        for (int k = 0; k < kCurvePoints; ++k) {
            const double db =
                static_cast<double>(group.magDb[k]) / kGroupMagUnitsPerDb + kFloorDb * group.floors[k];
            const double radians = static_cast<double>(static_cast<std::int32_t>(group.phase[k])) *
                                   std::numbers::pi / 2147483648.0;
            ASSERT_NEAR(db, mag[k], kCurveDb) << "at " << StandardFreqGrid()[k];
            ASSERT_NEAR(std::remainder(radians - phase[k], 2.0 * std::numbers::pi), 0.0, 1.5e-5)
                << "at " << StandardFreqGrid()[k];
        }
    }
}
