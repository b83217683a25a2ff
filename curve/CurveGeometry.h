#pragma once

// Pixel geometry of the equalizer curve: where a frequency, a gain or a Q lands in the plot and
// back, and where the handles sit. Pure functions over plain values, so the mapping rules can be
// checked without a widget.
//
// Every pixel constant is given at 96 DPI and multiplied by the DPI scale in percent (100 = 96
// DPI) in integer arithmetic, as the toolkit's own layouts scale.

#include <span>
#include <vector>

namespace nevrix::curve {

// The gain axis: +12 dB at the top, -18 dB at the bottom; the zero line sits 12/30 down.
inline constexpr int kTopGainDb = 12;
inline constexpr int kBottomGainDb = -18;
inline constexpr int kMaxFreqHz = 20000;

// Edges are inclusive on the left and top, exclusive on the right and bottom.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const PixelRect&) const = default;
};

struct PixelPoint {
    int x = 0;
    int y = 0;
};

class CurveAxes {
public:
    // freqMinHz below 1 or at or above the top of the axis falls back to 20 Hz, which keeps the
    // logarithms finite whatever the model record says.
    CurveAxes(PixelRect plot, int freqMinHz, int scalePercent);

    const PixelRect& plot() const { return mPlot; }
    int freqMin() const { return mFreqMin; }
    int scale() const { return mScale; }
    // A 96-DPI pixel constant at this scale.
    int px(int k) const { return k * mScale / 100; }

    double zeroY() const { return mZeroY; }
    double freqToX(double hz) const;
    int xToFreq(double x) const;
    double gainToY(double db) const;
    double yToGain(double y) const;
    // The band point of a frequency and gain, rounded to whole pixels.
    PixelPoint bandPoint(int hz, double db) const;
    // A pointer position pulled into the plot, as every drag sees it.
    PixelPoint clampToPlot(int x, int y) const;

private:
    PixelRect mPlot;
    int mFreqMin;
    int mScale;
    double mZeroY;
    double mLogMin;
    double mLogSpan;
};

// Q from a Q handle's x: the distance to the band's x, clamped to 3..162 scaled pixels, gives
// Q = 81 scaled pixels / distance; the result is then clamped to the model's range.
float qFromX(const CurveAxes& axes, int x, int bandX, float qMin, float qMax);

// How far each Q handle sits from its band point: 81/Q scaled pixels.
int qHandleOffset(const CurveAxes& axes, float q);

// The 16x16 handle around a band point, pushed inside the plot at the edges.
PixelRect bandHandleRect(const CurveAxes& axes, PixelPoint p);

// Which band handles are drawn whole with their number. Walking the bands in order, a handle that
// overlaps the last whole one is drawn small and without a number, so that numbers never lie
// over each other; the selected band is always whole (it is drawn last, on top).
std::vector<bool> wholeHandles(std::span<const PixelRect> handles, int selected);

// The selected band's info text box: 150 wide with frequency and Q, 50 wide with the gain alone.
PixelRect infoRect(const CurveAxes& axes, PixelPoint p, bool wide);
// The same box kept off the handles: where infoRect puts it, else on the other side of the point,
// else along the plot's top or bottom edge, whichever first covers none of `handles`; where
// infoRect puts it when every place covers one.
PixelRect infoRect(const CurveAxes& axes, PixelPoint p, bool wide, std::span<const PixelRect> handles);

struct QHandles {
    PixelRect left;
    PixelRect right;
};
QHandles qHandleRects(const CurveAxes& axes, PixelPoint p, float q);

// The "H"/"L" (or "HPF"/"LPF") label of a crossover corner; empty when the frequency is hidden.
PixelRect passHandleRect(const CurveAxes& axes, int hz, bool lowPass, bool fullNames);

// A crossover corner is shown only inside the frequency axis; -1 means hidden.
int visibleCorner(int hz, int freqMinHz);

} // namespace nevrix::curve
