// Parametric EQ text in and out of a channel: the variants other tools write, the device's limits,
// the report of everything fitted, merged or dropped, and the round trip.

#include "controller/EqText.h"

#include "app/ModelCfg.h"
#include "controller/EqRules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nevrix {
namespace {

using Kind = EqTextNote::Kind;

// Expected band values. Without the last two fields a band is an enabled peaking band (type 0).
// Type 1 is the all-pass, which is what the "AP" lines import as.
struct Band {
    int freq;
    float gain;
    float q;
    bool enable = true;
    int type = 0;
};

// A default profile whose channel 0 has `bands` bands.
std::unique_ptr<Profile> channelWith(int bands) {
    // Bypass is cleared so that the channel note does not speak of a bypassed EQ. Only the bypass
    // test below wants that note.
    auto p = std::make_unique<Profile>();
    p->channels[0].eqSize = bands;
    p->channels[0].bypass = false;
    return p;
}

std::string kinds(const EqImportResult& r) {
    std::string s;
    for (const EqTextNote& n : r.notes) {
        switch (n.kind) {
        case Kind::Changed:
            s += 'C';
            break;
        case Kind::Merged:
            s += 'M';
            break;
        case Kind::Dropped:
            s += 'D';
            break;
        case Kind::Ignored:
            s += 'I';
            break;
        case Kind::Channel:
            s += 'H';
            break;
        }
    }
    return s;
}

// The described notes, one per line. They are printed only when an expectation fails, so that the
// whole report shows.
std::string allNotes(const EqImportResult& r) {
    std::string s;
    for (const EqTextNote& n : r.notes) {
        s += describeNote(n) + "\n";
    }
    return s;
}

// Gain uses a float comparison with an ulp tolerance. Q uses an absolute tolerance of 1e-6,
// because expected values such as 1.414 are already rounded to the device's 0.001 steps.
void expectBand(const EqBand& b, const Band& e, const std::string& where) {
    EXPECT_EQ(b.freq, e.freq) << where;
    EXPECT_FLOAT_EQ(b.eqGain, e.gain) << where;
    EXPECT_NEAR(b.eqFactor, e.q, 1e-6) << where;
    EXPECT_EQ(b.enable, e.enable) << where;
    EXPECT_EQ(b.type, e.type) << where;
}

TEST(EqText, ImportReadsTheCommonVariants) {
    // The notes are the report's kinds in line order (C changed, D dropped, I ignored): a variant
    // that loses nothing reports nothing.
    struct Case {
        const char* line;
        Band band;
        const char* notes;
    };
    // Worked numbers: a bandwidth of N octaves becomes Q = sqrt(2^N)/(2^N-1), so 1 octave gives
    // 1.414 and 2 octaves give 2/3 ≈ 0.667, each rounded to 0.001 and reported as C. Shelves move
    // an octave out and get Q 0.5: LSC 100 goes to 50, HSC 4000 goes to 8000, and HS 15000 would
    // go to 30000 but is held at 20000.
    const Case cases[] = {
        {"Filter 1: ON PK Fc 1000 Hz Gain -3.0 dB Q 1.41", {1000, -3.0f, 1.41f}, ""},
        {"Filter  1: ON  PK       Fc   63 Hz  Gain  -4.0 dB  Q  4.00",
         {63, -4.0f, 4.0f},
         ""},                                                                   // padded columns
        {"Filter 1: ON PK Fc 1000.0 Hz Gain 2 dB Q 2", {1000, 2.0f, 2.0f}, ""}, // decimals that are whole
        {"Filter 1: ON PK Fc 63.5 Hz Gain 2 dB Q 2", {64, 2.0f, 2.0f}, "C"},    // half a hertz is a change
        {"filter 1: on pk fc 500 hz gain 1.5 db q 0.7", {500, 1.5f, 0.7f}, ""}, // lower case
        {"Filter: ON PEQ Fc 200Hz Gain -6dB Q 3", {200, -6.0f, 3.0f}, ""},      // no number, units stuck on
        {"Filter 1: ON PK Fc 1000 Hz Gain 1 dB BW Oct 1", {1000, 1.0f, 1.414f}, "C"}, // 1 oct = Q 1.41421...
        {"Filter 1: ON PK Fc 1000 Hz Gain 1 dB BW oct 2", {1000, 1.0f, 0.667f}, "C"},
        {"Filter 1: OFF PK Fc 800 Hz Gain 5 dB Q 1", {800, 5.0f, 1.0f, false}, ""}, // kept, switched off
        {"Filter 1: ON AP Fc 300 Hz Q 0.71", {300, 0.0f, 0.71f, true, 1}, ""},
        {"Filter 1: ON AP Fc 300 Hz Gain 2 dB Q 0.71", {300, 0.0f, 0.71f, true, 1}, "C"},
        {"Filter 1: ON PK Fc 1000 Hz Gain -3.04 dB Q 1", {1000, -3.0f, 1.0f}, "C"},    // 0.1 dB steps
        {"Filter 1: ON PK Fc 1000 Hz Gain 1 dB Q 1.41234", {1000, 1.0f, 1.412f}, "C"}, // 0.001 Q steps
        // Shelves become a wide peaking band an octave beyond their corner.
        {"Filter 1: ON LSC Fc 100 Hz Gain 6 dB", {50, 6.0f, 0.5f}, "C"},
        {"Filter 1: ON HSC Fc 4000 Hz Gain -3 dB Q 0.7", {8000, -3.0f, 0.5f}, "C"},
        {"Filter 1: ON HS Fc 15000 Hz Gain 2 dB", {20000, 2.0f, 0.5f}, "C"},
    };
    for (const Case& c : cases) {
        auto p = channelWith(2);
        // A leading comment line must be skipped without a note. With two bands and one filter
        // line, band 1 stays flat, which is why every expected report ends in H.
        const EqImportResult r = importEqText(std::string("# a comment\n") + c.line + "\n", *p, 0);
        ASSERT_TRUE(r.ok) << c.line;
        EXPECT_EQ(r.bandsUsed, 1) << c.line;
        // The band the text leaves empty is set flat, and that is said too.
        EXPECT_EQ(kinds(r), std::string(c.notes) + "H") << c.line << "\n" << allNotes(r);
        expectBand(p->eqArray[0][0], c.band, c.line);
        // The band the text leaves empty gets the default for its position in a two-band channel:
        // gain 0 and Q 5.8.
        expectBand(p->eqArray[0][1], {defaultBandFreq(2, 1), 0.0f, 5.8f}, c.line);
    }
}

TEST(EqText, ImportFitsValuesOntoTheLimitsAndSaysByHowMuch) {
    // The expected notes show the limits: Fc from 20 to 20000 Hz, gain from -18 to 12 dB, and Q
    // from 0.404 to 28.852. A value exactly at a limit gives no note.
    const ModelCfg& cfg = currentModel();
    struct Case {
        const char* line;
        Band band;
        const char* says;
    };
    const Case cases[] = {
        {"Filter 1: ON PK Fc 5 Hz Gain 1 dB Q 1", {cfg.mEQ_FREQ_MIN, 1.0f, 1.0f}, "Fc 5 Hz -> 20 Hz"},
        {"Filter 1: ON PK Fc 24000 Hz Gain 1 dB Q 1", {20000, 1.0f, 1.0f}, "Fc 24000 Hz -> 20000 Hz"},
        {"Filter 1: ON PK Fc 20 Hz Gain 1 dB Q 1", {20, 1.0f, 1.0f}, nullptr}, // the limits themselves pass
        {"Filter 1: ON PK Fc 20000 Hz Gain 1 dB Q 1", {20000, 1.0f, 1.0f}, nullptr},
        {"Filter 1: ON PK Fc 100 Hz Gain 15 dB Q 1", {100, 12.0f, 1.0f}, "gain 15 dB -> 12 dB"},
        {"Filter 1: ON PK Fc 100 Hz Gain -25 dB Q 1", {100, -18.0f, 1.0f}, "gain -25 dB -> -18 dB"},
        {"Filter 1: ON PK Fc 100 Hz Gain 12 dB Q 1", {100, 12.0f, 1.0f}, nullptr},
        {"Filter 1: ON PK Fc 100 Hz Gain -18 dB Q 1", {100, -18.0f, 1.0f}, nullptr},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 0.1", {100, 1.0f, cfg.mEQ_FACTOR_MIN}, "Q 0.1 -> 0.404"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 40", {100, 1.0f, cfg.mEQ_FACTOR_MAX}, "Q 40 -> 28.852"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 28.852", {100, 1.0f, cfg.mEQ_FACTOR_MAX}, nullptr},
    };
    for (const Case& c : cases) {
        auto p = channelWith(1);
        // With one band and one line no band is left flat, so no channel note appears. A value
        // inside the limits therefore gives an empty report.
        const EqImportResult r = importEqText(c.line, *p, 0);
        ASSERT_TRUE(r.ok) << c.line;
        expectBand(p->eqArray[0][0], c.band, c.line);
        if (c.says == nullptr) {
            EXPECT_TRUE(r.notes.empty()) << c.line << "\n" << allNotes(r);
        } else {
            ASSERT_EQ(r.notes.size(), 1u) << c.line << "\n" << allNotes(r);
            EXPECT_EQ(r.notes[0].kind, Kind::Changed);
            EXPECT_EQ(r.notes[0].line, 1);
            EXPECT_NE(r.notes[0].text.find(c.says), std::string::npos) << r.notes[0].text;
        }
    }
}

TEST(EqText, MoreFiltersThanBandsAreMergedThenTheLeastAudibleDropped) {
    auto p = channelWith(3);
    // Six filter lines must fit three bands: first lines at the same Fc and Q are merged, then OFF
    // filters go, then the smallest gain. The all-pass has no gain, yet it survives.
    const EqImportResult r = importEqText("Filter 1: ON PK Fc 100 Hz Gain -4 dB Q 2\n"
                                          "Filter 2: ON PK Fc 1000 Hz Gain 0.5 dB Q 1\n"
                                          "Filter 3: OFF PK Fc 3000 Hz Gain 6 dB Q 1\n"
                                          "Filter 4: ON PK Fc 100 Hz Gain -3 dB Q 2\n" // same place as 1
                                          "Filter 5: ON PK Fc 5000 Hz Gain 3 dB Q 4\n"
                                          "Filter 6: ON AP Fc 200 Hz Q 0.7\n",
                                          *p, 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bandsUsed, 3);
    // 6 filters, 3 bands: 4 merges into 1, the OFF one goes, then the smallest gain; the all-pass
    // (no gain, yet it moves the phase) stays.
    expectBand(p->eqArray[0][0], {100, -7.0f, 2.0f}, "merged");
    expectBand(p->eqArray[0][1], {5000, 3.0f, 4.0f}, "kept");
    expectBand(p->eqArray[0][2], {200, 0.0f, 0.7f, true, 1}, "all-pass");
    ASSERT_EQ(kinds(r), "DDM") << allNotes(r);
    EXPECT_EQ(r.notes[0].line, 2); // sorted by line
    EXPECT_NE(r.notes[0].text.find("Gain 0.5 dB"), std::string::npos);
    EXPECT_EQ(r.notes[1].line, 3);
    EXPECT_NE(r.notes[1].text.find("OFF band Fc 3000 Hz"), std::string::npos);
    EXPECT_EQ(r.notes[2].line, 4);
    EXPECT_NE(r.notes[2].text.find("-4 + -3 -> -7 dB"), std::string::npos) << r.notes[2].text;

    // A merge that passes the gain limit says so through its result.
    auto q = channelWith(1);
    // Two 8 dB bands at the same place add to 16 dB. That is held at the 12 dB limit, and the
    // result is reported in the single merge note rather than in an extra C note.
    const EqImportResult m = importEqText(
        "Filter 1: ON PK Fc 100 Hz Gain 8 dB Q 2\nFilter 2: ON PK Fc 100 Hz Gain 8 dB Q 2\n", *q, 0);
    expectBand(q->eqArray[0][0], {100, 12.0f, 2.0f}, "merged at the limit");
    ASSERT_EQ(kinds(m), "M");
    EXPECT_NE(m.notes[0].text.find("8 + 8 -> 12 dB"), std::string::npos) << m.notes[0].text;
}

TEST(EqText, UnknownTypesAndGarbageAreReportedAndChangeNothing) {
    const char* lines[] = {
        "Filter 1: ON NO Fc 80 Hz",                         // notch: no such filter on the device
        "Filter 1: ON BP Fc 80 Hz Q 2",                     // band-pass
        "Filter 1: OFF None",                               // an empty slot of a measurement tool
        "Filter 1: ON PK Fc abc Hz Gain 1 dB Q 1",          // not a number
        "Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1 Volume 3", // a value we do not know
        "Filter 1: ON PK Fc 100 Hz Gain 1 dB",              // no Q
        "Filter 1: ON PK Gain 1 dB Q 1",                    // no Fc
        "Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 0",          // Q 0 is no filter
        "Filter 1: MAYBE PK Fc 100 Hz Gain 1 dB Q 1",       // neither ON nor OFF
        "Filter 1: ON",                                     // no type
        "Filter 1: ON LSC Fc 100 Hz Gain 0 dB",             // a flat shelf does nothing
        "Filter 1: ON PK Fc nan Hz Gain 1 dB Q 1",          // not a finite number
        "Equaliser: Generic",                               // a header of a measurement tool
        "Preamp: loud",                                     // a broken preamp
        "\x01\x02\xff garbage",                             // bytes
        "Filter 1: ON PK Fc 1e999 Hz Gain 1 dB Q 1",        // out of any range
    };
    for (const char* line : lines) {
        auto p = channelWith(2);
        // The channel level is kept so the test can show that no rejected line changes it, not
        // even the broken Preamp line.
        const float level = p->channels[0].gain;
        const EqImportResult r = importEqText(line, *p, 0);
        ASSERT_TRUE(r.ok) << line;
        EXPECT_EQ(r.bandsUsed, 0) << line;
        // Exactly two notes: the line's own Dropped or Ignored note, then the channel note,
        // because both bands are left flat.
        ASSERT_EQ(r.notes.size(), 2u) << line << "\n" << allNotes(r);
        EXPECT_TRUE(r.notes[0].kind == Kind::Dropped || r.notes[0].kind == Kind::Ignored) << line;
        EXPECT_EQ(r.notes[0].line, 1) << line;
        EXPECT_EQ(r.notes[1].kind, Kind::Channel) << line; // both bands flat
        // The refused line leaves band 0 at its default for a two-band channel, just as if the
        // text had been empty.
        expectBand(p->eqArray[0][0], {defaultBandFreq(2, 0), 0.0f, 5.8f}, line);
        EXPECT_EQ(p->channels[0].gain, level) << line;
    }
}

TEST(EqText, CrossoverLinesSetTheirSideAndLeaveTheOtherAlone) {
    struct Case {
        const char* text;
        bool low;
        PassFilter expect;
        const char* notes;
    };
    // Typeless HP and LP lines mean Butterworth with slope 2. The Q of an LPQ or HPQ line picks
    // the type: 0.5 gives Linkwitz-Riley, 0.577 gives Bessel, and 0.9 snaps to the nearest, Q 1,
    // with a C note. A side comment sets the slope in 6 dB steps, so 36 dB/oct gives 6 and 48
    // gives 8. OFF sets bypass with slope 0, and a second line for the same side is dropped.
    const Case cases[] = {
        {"Filter 1: ON HP Fc 80 Hz", false, {80, kPassTypeButterworth, 2, false}, ""},
        {"Filter 1: ON LPQ Fc 120 Hz Q 0.5", true, {120, kPassTypeLinkwitzRiley, 2, false}, ""},
        {"Filter 1: ON HPQ Fc 80 Hz Q 0.577", false, {80, kPassTypeBessel, 2, false}, ""},
        {"Filter 1: ON HPQ Fc 80 Hz Q 0.9", false, {80, kPassTypeQ1, 2, false}, "C"}, // nearest: Q 1
        {"Filter 1: OFF LP Fc 9000 Hz", true, {9000, kPassTypeButterworth, 0, true}, ""},
        {"# low-pass: Bessel, 36 dB/oct\nFilter 1: ON LP Fc 70 Hz",
         true,
         {70, kPassTypeBessel, 6, false},
         ""},
        {"# high-pass: chebyshev, 48 dB/oct\nFilter 1: ON HP Fc 30 Hz",
         false,
         {30, kPassTypeChebyshev, 8, false},
         ""},
        // A side comment speaks only for its own side's line.
        {"# high-pass: Bessel, 36 dB/oct\nFilter 1: ON LP Fc 70 Hz",
         true,
         {70, kPassTypeButterworth, 2, false},
         ""},
        {"Filter 1: ON HP Fc 5 Hz", false, {20, kPassTypeButterworth, 2, false}, "C"},
        {"Filter 1: ON HP Fc 80 Hz\nFilter 2: ON HP Fc 90 Hz",
         false,
         {80, kPassTypeButterworth, 2, false},
         "D"},
    };
    for (const Case& c : cases) {
        auto p = channelWith(1);
        Crossover& x = p->channels[0].crossover;
        // Both sides start at values no case asks for, so the test can tell a side left alone from
        // one that was reset.
        x.hp = {55, kPassTypeLinkwitzRiley, 4, false};
        x.lp = {5000, kPassTypeLinkwitzRiley, 4, false};
        const Crossover before = x;
        const EqImportResult r = importEqText(c.text, *p, 0);
        ASSERT_TRUE(r.ok) << c.text;
        EXPECT_EQ(kinds(r), std::string(c.notes) + "H") << c.text << "\n" << allNotes(r);
        const PassFilter& got = c.low ? x.lp : x.hp;
        const PassFilter& other = c.low ? x.hp : x.lp;
        const PassFilter& otherBefore = c.low ? before.hp : before.lp;
        EXPECT_EQ(got.fs, c.expect.fs) << c.text;
        EXPECT_EQ(got.type, c.expect.type) << c.text;
        EXPECT_EQ(got.slope, c.expect.slope) << c.text;
        EXPECT_EQ(got.bypass, c.expect.bypass) << c.text;
        EXPECT_EQ(other.fs, otherBefore.fs) << c.text;
        EXPECT_EQ(other.slope, otherBefore.slope) << c.text;
        // bpType holds bit 1 when the high-pass has a slope and bit 2 when the low-pass has one.
        // For example, "OFF LP" leaves the low-pass slope at 0 while the high-pass keeps 4, so
        // bpType is 1.
        EXPECT_EQ(x.bpType, (x.hp.slope != 0 ? 1 : 0) | (x.lp.slope != 0 ? 2 : 0)) << c.text;
    }
}

TEST(EqText, PreampGoesToTheChannelLevelWhereItFits) {
    struct Case {
        const char* text;
        float level;
        const char* notes;
    };
    // The level is an attenuation from -60 to 0 dB in 0.1 dB steps. So -3.55 is stored as -3.6
    // with a note, and +2 is stored as 0 with a note. Two Preamp lines add up, -2 + -1.5 = -3.5,
    // and give one C note.
    const Case cases[] = {
        {"Preamp: -3.5 dB", -3.5f, ""},   {"preamp: -6 db", -6.0f, ""},
        {"Preamp: -3.55 dB", -3.6f, "C"}, // the level's step
        {"Preamp: 2 dB", 0.0f, "C"},      // a boost does not fit an attenuation
        {"Preamp: -70 dB", -60.0f, "C"},  {"Preamp: -2 dB\nPreamp: -1.5 dB", -3.5f, "C"}, // they add up
        {"Preamp: 0 dB", 0.0f, ""},       {"Preamp: -60 dB", -60.0f, ""},
    };
    for (const Case& c : cases) {
        auto p = channelWith(1);
        p->channels[0].gain = -10.0f;
        const EqImportResult r =
            importEqText(std::string(c.text) + "\nFilter 1: ON PK Fc 100 Hz Gain 1 dB Q 1", *p, 0);
        ASSERT_TRUE(r.ok) << c.text;
        EXPECT_FLOAT_EQ(p->channels[0].gain, c.level) << c.text;
        EXPECT_EQ(kinds(r), c.notes) << c.text << "\n" << allNotes(r);
    }
    auto p = channelWith(1);
    p->channels[0].gain = -10.0f;
    // Without a Preamp line the import must not touch the channel level.
    importEqText("Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1", *p, 0);
    EXPECT_FLOAT_EQ(p->channels[0].gain, -10.0f); // no Preamp line: the level stays
}

TEST(EqText, ExportThenImportGivesTheSameChannel) {
    auto p = channelWith(5);
    ChannelConfig& ch = p->channels[0];
    ch.gain = -4.5f;
    ch.bypass = false;
    // Values at the device's limits (Q 0.404 and 28.852, gain -18 and 12 dB, Fc 20000 Hz) plus an
    // OFF band and an all-pass. They check that the export writes every kind in a form the import
    // reads back without a note.
    const Band bands[] = {
        {31, -12.5f, 0.404f},          {250, 12.0f, 28.852f}, {1000, -18.0f, 1.414f, false},
        {4000, 0.0f, 0.707f, true, 1}, {20000, 0.1f, 5.8f},
    };
    for (int b = 0; b < 5; ++b) {
        const Band& e = bands[b];
        // EqBand's aggregate order is gain, Q, frequency, enable, type.
        p->eqArray[0][b] = EqBand{e.gain, e.q, e.freq, e.enable, static_cast<std::uint8_t>(e.type)};
    }
    ch.crossover.hp = {45, kPassTypeLinkwitzRiley, 4, false};
    ch.crossover.lp = {8000, kPassTypeBessel, 0, true};
    // Only the high-pass is active, which matches a low-pass with slope 0 and bypass on.
    ch.crossover.bpType = 1;

    // Crossover lines are numbered after the bands: five bands, then the high-pass as Filter 6 and
    // the low-pass as Filter 7. Slope 4 is written as 24 dB/oct, and a low-pass with slope 0 gets
    // no slope in its comment.
    const std::string text = exportEqText(*p, 0);
    EXPECT_NE(text.find("Preamp: -4.5 dB\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Filter 1: ON PK Fc 31 Hz Gain -12.5 dB Q 0.404\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Filter 3: OFF PK Fc 1000 Hz Gain -18.0 dB Q 1.414\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Filter 4: ON AP Fc 4000 Hz Q 0.707\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# high-pass: Linkwitz-Riley, 24 dB/oct\nFilter 6: ON HP Fc 45 Hz\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("# low-pass: Bessel\nFilter 7: OFF LP Fc 8000 Hz\n"), std::string::npos) << text;

    auto q = channelWith(5);
    const EqImportResult r = importEqText(text, *q, 0);
    ASSERT_TRUE(r.ok);
    // An empty report means every exported value was already on the device's steps and limits, no
    // band was left flat, and no crossover line was dropped.
    EXPECT_TRUE(r.notes.empty()) << allNotes(r);
    EXPECT_EQ(r.bandsUsed, 5);
    for (int b = 0; b < 5; ++b) {
        expectBand(q->eqArray[0][b], bands[b], "band " + std::to_string(b));
    }
    const ChannelConfig& back = q->channels[0];
    EXPECT_FLOAT_EQ(back.gain, ch.gain);
    for (const bool low : {false, true}) {
        const PassFilter& a = low ? ch.crossover.lp : ch.crossover.hp;
        const PassFilter& b = low ? back.crossover.lp : back.crossover.hp;
        EXPECT_EQ(b.fs, a.fs);
        EXPECT_EQ(b.type, a.type);
        EXPECT_EQ(b.slope, a.slope);
        EXPECT_EQ(b.bypass, a.bypass);
    }
    EXPECT_EQ(back.crossover.bpType, 1);
    // Exporting the re-imported channel must give the same text, character for character.
    EXPECT_EQ(exportEqText(*q, 0), text);
}

TEST(EqText, ABypassedEqIsExportedAndImportedWithAWord) {
    auto p = channelWith(1);
    p->channels[0].bypass = true;
    // A bypassed EQ is marked in the exported text by the word "bypassed".
    EXPECT_NE(exportEqText(*p, 0).find("bypassed"), std::string::npos);
    // Importing into a bypassed channel gives only the channel note, which mentions the bypass,
    // and the bypass is left on.
    const EqImportResult r = importEqText("Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1", *p, 0);
    ASSERT_EQ(kinds(r), "H");
    EXPECT_NE(r.notes[0].text.find("bypassed"), std::string::npos);
    EXPECT_TRUE(p->channels[0].bypass); // switching it is the installer's call
}

TEST(EqText, AChannelWithoutBandsIsRefusedUntouched) {
    auto p = channelWith(0);
    const EqBand before = p->eqArray[0][0];
    // A channel with no bands is refused with an error text, and band 0 keeps every value it had.
    const EqImportResult r = importEqText("Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1", *p, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    expectBand(p->eqArray[0][0], {before.freq, before.eqGain, before.eqFactor}, "untouched");
    // A channel index past kOutputSlots is refused on import, and a negative one exports as empty
    // text.
    EXPECT_FALSE(importEqText("", *p, kOutputSlots + 5).ok);
    EXPECT_TRUE(exportEqText(*p, -1).empty());
}

} // namespace
} // namespace nevrix
