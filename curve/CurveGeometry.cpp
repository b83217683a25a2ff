/*
 * Maps between frequency, gain and pixels and places the curve's handles. CurveAxes takes the plot
 * rectangle and works out the zero-line y and the log10 range once; the free functions take it for
 * the plot and for px scaling. The handle and label placers share centreInside to keep spans
 * inside the plot, and share a four-row rule that moves text off the point near the top and bottom
 * edges.
 */
#include "curve/CurveGeometry.h"

#include <algorithm>
#include <cmath>

namespace nevrix::curve {

namespace {

// Example: 0 or 25000 gives 20, while 15 stays 15.
int sanitizeFreqMin(int hz) {
    return (hz < 1 || hz >= kMaxFreqHz) ? 20 : hz;
}

// Pushes a span of the given length centred on c inside [lo, hi).
void centreInside(int c, int half, int lo, int hi, int& outLo, int& outHi) {
    // Example, lo 0, hi 400, half 8: c 3 gives 0..16, c 396 gives 384..400 and c 100 gives
    // 92..108.
    if (c < lo + half) {
        outLo = lo;
    } else if (c > hi - half) {
        outLo = hi - 2 * half;
    } else {
        outLo = c - half;
    }
    outHi = outLo + 2 * half;
}

} // namespace

CurveAxes::CurveAxes(PixelRect plot, int freqMinHz, int scalePercent)
    : mPlot(plot), mFreqMin(sanitizeFreqMin(freqMinHz)), mScale(scalePercent > 0 ? scalePercent : 100) {
    // With a 300-pixel-high plot, 12/30 of the height puts the zero line at top + 120.
    mZeroY = mPlot.top + mPlot.height() * static_cast<double>(kTopGainDb) / (kTopGainDb - kBottomGainDb);
    mLogMin = std::log10(static_cast<double>(mFreqMin));
    mLogSpan = std::log10(static_cast<double>(kMaxFreqHz)) - mLogMin;
}

double CurveAxes::freqToX(double hz) const {
    if (hz <= 0.0) {
        return mPlot.left;
    }
    // Example, 20 Hz minimum, plot 600 wide at left 0: the span is 3 decades, so 200 Hz lands at x
    // = 200.
    return (std::log10(hz) - mLogMin) * mPlot.width() / mLogSpan + mPlot.left;
}

int CurveAxes::xToFreq(double x) const {
    // An empty plot would divide by zero, so the minimum frequency stands in.
    if (mPlot.width() <= 0) {
        return mFreqMin;
    }
    return static_cast<int>(
        std::lround(std::pow(10.0, (x - mPlot.left) * mLogSpan / mPlot.width() + mLogMin)));
}

double CurveAxes::gainToY(double db) const {
    if (db > 0.0) {
        return mZeroY - std::round((mZeroY - mPlot.top) * db) / kTopGainDb;
    }
    if (db < 0.0) {
        return mZeroY - std::round((mPlot.bottom - mZeroY) * db) / -kBottomGainDb;
    }
    return mZeroY;
}

double CurveAxes::yToGain(double y) const {
    if (y < mZeroY && mPlot.top < mZeroY) {
        return (y - mZeroY) / (mPlot.top - mZeroY) * kTopGainDb;
    }
    if (y > mZeroY && mPlot.bottom > mZeroY) {
        return (mZeroY - y) / (mPlot.bottom - mZeroY) * -kBottomGainDb;
    }
    return 0.0;
}

PixelPoint CurveAxes::bandPoint(int hz, double db) const {
    return {static_cast<int>(std::lround(freqToX(hz))), static_cast<int>(std::lround(gainToY(db)))};
}

PixelPoint CurveAxes::clampToPlot(int x, int y) const {
    return {std::clamp(x, mPlot.left, std::max(mPlot.left, mPlot.right)),
            std::clamp(y, mPlot.top, std::max(mPlot.top, mPlot.bottom))};
}

float qFromX(const CurveAxes& axes, int x, int bandX, float qMin, float qMax) {
    // At scale 100 a distance of 81 gives Q 1, a distance of 3 gives 27, and 162 or more gives
    // 0.5.
    const int d = std::clamp(std::abs(x - bandX), axes.px(3), std::max(axes.px(3), axes.px(162)));
    const float q = static_cast<float>(axes.px(81)) / static_cast<float>(std::max(d, 1));
    // A model range with qMin above qMax leaves Q unclamped.
    return qMin <= qMax ? std::clamp(q, qMin, qMax) : q;
}

int qHandleOffset(const CurveAxes& axes, float q) {
    // Also catches NaN, which fails every comparison; such a Q gets the widest offset.
    if (!(q > 0.0f)) {
        return axes.px(162);
    }
    // The inverse of qFromX before its clamps: Q 2 gives lround(40.5) = 41 pixels, which is 61 at
    // scale 150.
    return axes.scale() * static_cast<int>(std::lround(81.0f / q)) / 100;
}

PixelRect bandHandleRect(const CurveAxes& axes, PixelPoint p) {
    const PixelRect& plot = axes.plot();
    const int half = axes.px(8);
    PixelRect r;
    centreInside(p.x, half, plot.left, plot.right, r.left, r.right);
    centreInside(p.y, half, plot.top, plot.bottom, r.top, r.bottom);
    return r;
}

namespace {

bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

std::vector<bool> wholeHandles(std::span<const PixelRect> handles, int selected) {
    std::vector<bool> whole(handles.size(), true);
    const PixelRect* last = nullptr;
    // Each handle is checked only against the last whole one, so with B over A and C over B but
    // not over A, C stays whole.
    for (std::size_t i = 0; i < handles.size(); ++i) {
        if (static_cast<int>(i) == selected) {
            continue;
        }
        if (last != nullptr && overlap(handles[i], *last)) {
            whole[i] = false;
        } else {
            last = &handles[i];
        }
    }
    return whole;
}

PixelRect infoRect(const CurveAxes& axes, PixelPoint p, bool wide) {
    const PixelRect& plot = axes.plot();
    PixelRect r;
    centreInside(p.x, axes.px(wide ? 150 : 50) / 2, plot.left, plot.right, r.left, r.right);
    // Rows: within 14 of the top the box sits fixed 22..37 below the top; between 10 and 29 above
    // the bottom it goes above the point; within 10 of the bottom it sits fixed 22..37 above the
    // bottom; otherwise 14..29 below the point. Every row is 15 scaled pixels high.
    if (p.y - plot.top < axes.px(14)) {
        r.top = plot.top + axes.px(22);
        r.bottom = plot.top + axes.px(37);
    } else if (plot.bottom - p.y < axes.px(29) && plot.bottom - p.y > axes.px(10)) {
        r.top = p.y - axes.px(29);
        r.bottom = p.y - axes.px(14);
    } else if (plot.bottom - p.y <= axes.px(10)) {
        r.top = plot.bottom - axes.px(37);
        r.bottom = plot.bottom - axes.px(22);
    } else {
        r.top = p.y + axes.px(14);
        r.bottom = p.y + axes.px(29);
    }
    return r;
}

PixelRect infoRect(const CurveAxes& axes, PixelPoint p, bool wide, std::span<const PixelRect> handles) {
    const PixelRect plain = infoRect(axes, p, wide);
    const PixelRect& plot = axes.plot();
    const int h = plain.height();
    const int gap = axes.px(14);
    const auto at = [&](int top) {
        PixelRect r = plain;
        r.top = std::clamp(top, plot.top, plot.bottom - h);
        r.bottom = r.top + h;
        return r;
    };
    // Tried in order: the plain place, below the point, above the point, along the top, along the
    // bottom.
    const PixelRect places[] = {plain, at(p.y + gap), at(p.y - gap - h), at(plot.top + axes.px(2)),
                                at(plot.bottom - axes.px(2) - h)};
    for (const PixelRect& r : places) {
        if (std::none_of(handles.begin(), handles.end(),
                         [&](const PixelRect& hr) { return overlap(r, hr); })) {
            return r;
        }
    }
    return plain;
}

QHandles qHandleRects(const CurveAxes& axes, PixelPoint p, float q) {
    const PixelRect& plot = axes.plot();
    const int l = qHandleOffset(axes, q);
    const int m = axes.px(4);
    QHandles h;
    h.left.left = p.x - m - l;
    h.left.right = p.x + m - l;
    h.right.left = p.x + l - m;
    h.right.right = p.x + l + m;
    int top = 0;
    int bottom = 0;
    // The same four rows as infoRect, but 8 scaled pixels high and nearer the point, so the Q
    // handles sit between the point and the info box.
    if (p.y - plot.top < axes.px(14)) {
        top = plot.top + axes.px(12);
        bottom = plot.top + axes.px(20);
    } else if (plot.bottom - p.y < axes.px(29) && plot.bottom - p.y > axes.px(10)) {
        top = p.y - axes.px(12);
        bottom = p.y - axes.px(4);
    } else if (plot.bottom - p.y <= axes.px(10)) {
        top = plot.bottom - axes.px(20);
        bottom = plot.bottom - axes.px(12);
    } else {
        top = p.y + axes.px(4);
        bottom = p.y + axes.px(12);
    }
    h.left.top = h.right.top = top;
    h.left.bottom = h.right.bottom = bottom;
    return h;
}

PixelRect passHandleRect(const CurveAxes& axes, int hz, bool lowPass, bool fullNames) {
    if (hz < 0) {
        return {};
    }
    const PixelRect& plot = axes.plot();
    PixelRect r;
    centreInside(static_cast<int>(std::lround(axes.freqToX(hz))), axes.px(fullNames ? 21 : 7), plot.left,
                 plot.right, r.left, r.right);
    // The short low-pass label sits lower, at -11 dB, than the others at -8 dB; the low-pass label
    // is 12 scaled pixels high, the high-pass one 10.
    const double labelDb = (lowPass && !fullNames) ? -11.0 : -8.0;
    r.top = static_cast<int>(std::lround(axes.gainToY(labelDb)));
    r.bottom = r.top + axes.px(lowPass ? 12 : 10);
    return r;
}

int visibleCorner(int hz, int freqMinHz) {
    // Both bounds are inclusive, and the minimum is sanitized as CurveAxes does, so both agree on
    // what is shown.
    return (hz >= sanitizeFreqMin(freqMinHz) && hz <= kMaxFreqHz) ? hz : -1;
}

} // namespace nevrix::curve
