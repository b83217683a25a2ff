/*
 * Checks the pixel geometry of the frequency-response plot. This covers the logarithmic frequency
 * axis and linear gain axis of CurveAxes in both directions, and Q derived from a handle's
 * horizontal distance and back. It also checks where band, Q, pass-filter and info rectangles are
 * placed so they stay inside the plot, and which overlapping handles are drawn whole. The cases
 * compare exact pixel rectangles against kAxes or axes built the same way with another rect, start
 * frequency or scale.
 */
#include "curve/CurveGeometry.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace nevrix::curve;

namespace {

// 600 x 300 plot from 20 Hz: three decades over 600 pixels, the zero line at y 120, 10 px per dB
// above it and 10 px per dB below.
const CurveAxes kAxes(PixelRect{0, 0, 600, 300}, 20, 100);

TEST(CurveGeometry, FrequencyAndGainMapBothWays) {
    struct Case {
        double hz;
        double x;
    };
    // x = 600 · log10(hz / 20) / 3, so each decade is 200 px: 200 Hz at 200, 2000 Hz at 400.
    for (const Case c : {Case{20, 0}, Case{200, 200}, Case{2000, 400}, Case{20000, 600}}) {
        EXPECT_NEAR(kAxes.freqToX(c.hz), c.x, 1e-9) << c.hz;
        // xToFreq returns a whole number of hertz.
        EXPECT_EQ(kAxes.xToFreq(c.x), static_cast<int>(c.hz)) << c.x;
    }
    EXPECT_EQ(kAxes.xToFreq(300), 632); // 20 x 10^1.5, rounded

    struct GainCase {
        double db;
        double y;
    };
    for (const GainCase c :
         {GainCase{12, 0}, GainCase{6, 60}, GainCase{0, 120}, GainCase{-9, 210}, GainCase{-18, 300}}) {
        // y = 120 − 10 · dB: 6 dB gives 60 and −9 dB gives 210.
        EXPECT_DOUBLE_EQ(kAxes.gainToY(c.db), c.y) << c.db;
        EXPECT_NEAR(kAxes.yToGain(c.y), c.db, 1e-12) << c.y;
    }
    // Gain to y rounds the pixel offset before dividing, so small gains land on half pixels.
    EXPECT_DOUBLE_EQ(kAxes.gainToY(0.05), 119.5);
    EXPECT_DOUBLE_EQ(kAxes.zeroY(), 120.0);
}

TEST(CurveGeometry, OddAxisStartsStayFinite) {
    // A zero, negative or too high start falls back to 20 Hz, and 20 kHz still maps to the right
    // edge.
    for (int fmin : {0, -5, 20000, 30000}) {
        const CurveAxes ax(PixelRect{0, 0, 600, 300}, fmin, 100);
        EXPECT_EQ(ax.freqMin(), 20) << fmin;
        EXPECT_NEAR(ax.freqToX(20000), 600.0, 1e-9);
    }
    // A zero-size plot still answers: x maps to the start frequency and a clamped point sits at x
    // 0.
    const CurveAxes empty(PixelRect{0, 0, 0, 0}, 20, 100);
    EXPECT_EQ(empty.xToFreq(10), 20);
    EXPECT_EQ(empty.clampToPlot(50, -3).x, 0);
}

TEST(CurveGeometry, QHandleDistanceAndQ) {
    struct Case {
        int dx;
        int scale;
        float q;
    };
    // 3 px or less gives 27, 162 px or more gives 0.5; the model range clamps last.
    for (const Case c : {Case{0, 100, 27.0f}, Case{-3, 100, 27.0f}, Case{81, 100, 1.0f},
                         Case{-162, 100, 0.5f}, Case{500, 100, 0.5f}, Case{121, 150, 1.0f}}) {
        // The handle distance scales with the axes' scale: 81 px gives Q 1 at scale 100 and 121 px
        // gives about Q 1 at 150.
        const CurveAxes ax(PixelRect{0, 0, 1200, 600}, 20, c.scale);
        EXPECT_NEAR(qFromX(ax, 600 + c.dx, 600, 0.1f, 40.0f), c.q, 1e-2f) << c.dx << " at " << c.scale;
    }
    // dx 0 would give 27, which is lowered to the model maximum 20.
    EXPECT_FLOAT_EQ(qFromX(kAxes, 300, 300, 0.404f, 20.0f), 20.0f);
    // dx −300 gives 0.5, which is raised to the model minimum 0.6.
    EXPECT_FLOAT_EQ(qFromX(kAxes, 0, 300, 0.6f, 20.0f), 0.6f);

    // The inverse of qFromX: Q 1 gives 81 px, Q 2 about half that, and doubling the scale doubles
    // it to 162.
    EXPECT_EQ(qHandleOffset(kAxes, 1.0f), 81);
    EXPECT_EQ(qHandleOffset(kAxes, 2.0f), 41);
    EXPECT_EQ(qHandleOffset(CurveAxes(PixelRect{0, 0, 600, 300}, 20, 200), 1.0f), 162);
    EXPECT_EQ(qHandleOffset(kAxes, 0.0f), 162); // a broken Q parks its handles at the far limit
}

TEST(CurveGeometry, HandlesStayInsideThePlot) {
    struct Case {
        const char* what;
        PixelRect got;
        PixelRect want;
    };
    // Band handles are 16×16 around the point and shifted back inside at the edges, as (3, 5)
    // becomes 0..16. Info boxes are 150 or 50 wide and 15 high, normally 14 px below the point. Q
    // handles are 8×8 at ±81 px. A pass handle at frequency −1 is an empty rect.
    const Case cases[] = {
        {"band mid", bandHandleRect(kAxes, {300, 120}), {292, 112, 308, 128}},
        {"band top left", bandHandleRect(kAxes, {3, 5}), {0, 0, 16, 16}},
        {"band bottom right", bandHandleRect(kAxes, {598, 297}), {584, 284, 600, 300}},
        {"info wide", infoRect(kAxes, {300, 120}, true), {225, 134, 375, 149}},
        {"info near top", infoRect(kAxes, {300, 5}, true), {225, 22, 375, 37}},
        {"info near bottom", infoRect(kAxes, {300, 280}, true), {225, 251, 375, 266}},
        {"info at bottom", infoRect(kAxes, {300, 295}, true), {225, 263, 375, 278}},
        {"info narrow at left", infoRect(kAxes, {10, 120}, false), {0, 134, 50, 149}},
        {"q left", qHandleRects(kAxes, {300, 120}, 1.0f).left, {215, 124, 223, 132}},
        {"q right", qHandleRects(kAxes, {300, 120}, 1.0f).right, {377, 124, 385, 132}},
        {"q near top", qHandleRects(kAxes, {300, 5}, 1.0f).right, {377, 12, 385, 20}},
        {"q at bottom", qHandleRects(kAxes, {300, 295}, 1.0f).right, {377, 280, 385, 288}},
        {"H", passHandleRect(kAxes, 200, false, false), {193, 200, 207, 210}},
        {"L", passHandleRect(kAxes, 2000, true, false), {393, 230, 407, 242}},
        {"LPF", passHandleRect(kAxes, 2000, true, true), {379, 200, 421, 212}},
        {"H at the left edge", passHandleRect(kAxes, 20, false, false), {0, 200, 14, 210}},
        {"hidden", passHandleRect(kAxes, -1, false, false), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.what << ": " << c.got.left << "," << c.got.top << "," << c.got.right
                                 << "," << c.got.bottom;
    }
}

TEST(CurveGeometry, CornerVisibility) {
    EXPECT_EQ(visibleCorner(19, 20), -1);
    EXPECT_EQ(visibleCorner(20, 20), 20);
    EXPECT_EQ(visibleCorner(20000, 20), 20000);
    EXPECT_EQ(visibleCorner(20001, 20), -1);
    // The lower bound is the given start frequency, so 15 Hz shows once the axis starts at 10.
    EXPECT_EQ(visibleCorner(15, 10), 15);
}

} // namespace

// The info box of a band at (300, 120), 15 px high: below the point, unless a handle is there.
TEST(CurveGeometry, TheInfoTextKeepsOffTheHandles) {
    const PixelRect below{225, 134, 375, 149};
    struct Case {
        const char* name;
        std::vector<PixelRect> handles;
        PixelRect box;
    };
    // Fallback order: below, then above the point, then along the top, and below again when every
    // place is taken.
    const Case cases[] = {
        {"no handle in the way", {{0, 0, 16, 16}}, below},
        {"a row of handles below: above the point", {{280, 136, 296, 152}}, {225, 91, 375, 106}},
        {"handles below and above: along the top",
         {{280, 136, 296, 152}, {300, 95, 316, 111}},
         {225, 2, 375, 17}},
        {"every place taken: below after all",
         {{280, 136, 296, 152}, {300, 95, 316, 111}, {230, 0, 246, 20}, {230, 280, 246, 300}},
         below},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelRect r = infoRect(kAxes, {300, 120}, true, c.handles);
        EXPECT_EQ(std::tie(r.left, r.top, r.right, r.bottom),
                  std::tie(c.box.left, c.box.top, c.box.right, c.box.bottom));
    }
}

TEST(CurveGeometry, OverlappingHandlesShowOneNumberAndTheSelectedOneIsWhole) {
    // Handles 16 px wide on one row, at the x positions given.
    const auto row = [](std::initializer_list<int> xs) {
        std::vector<PixelRect> out;
        for (int x : xs) {
            out.push_back({x, 100, x + 16, 116});
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<PixelRect> handles;
        int selected;
        std::vector<bool> whole;
    };
    // In the chain, 8 overlaps 0 and is not whole; 16 only touches 0's edge, so it is whole, and
    // 24 then overlaps 16. A selected handle is always whole.
    const Case cases[] = {
        {"apart", row({0, 20, 40}), -1, {true, true, true}},
        {"a chain: each against the last whole one", row({0, 8, 16, 24}), -1, {true, false, true, false}},
        {"the selected one is whole and the others step around it", row({0, 8, 16}), 1, {true, true, true}},
        {"the selected one over its neighbours", row({0, 4, 8}), 1, {true, true, false}},
        {"same x on different rows", {{0, 0, 16, 16}, {0, 40, 16, 56}}, -1, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wholeHandles(c.handles, c.selected), c.whole);
    }
}
