// Painting of the equalizer curve: grid, channel curves, handles and labels.

#include "curve/UIEqualizer.h"

#include "app/ModelCfg.h"
#include "curve/CurveTheme.h"
#include "kit/ThemeColors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

using nevrix::curve::CurveAxes;
using nevrix::curve::PixelRect;
using namespace nevrix::curve::theme;

namespace {

QRect toQRect(const PixelRect& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

QColor withAlpha(QRgb rgb, int alpha) {
    QColor c = QColor::fromRgba(rgb);
    c.setAlpha(alpha);
    return c;
}

// A chain of cubic Beziers over all points but the last, each segment taking the next three points
// (two as control points). The points rarely come to a whole number of segments for every axis
// start, so a short tail closes with a quadratic or a straight piece instead of being dropped.
QPainterPath bezierChain(const std::vector<QPointF>& pts) {
    QPainterPath path;
    if (pts.size() < 2) {
        return path;
    }
    const std::size_t used = pts.size() - 1;
    path.moveTo(pts[0]);
    std::size_t i = 1;
    for (; i + 2 < used; i += 3) {
        path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
    }
    if (used - i == 2) {
        path.quadTo(pts[i], pts[i + 1]);
    } else if (used - i == 1) {
        path.lineTo(pts[i]);
    }
    return path;
}

// Strokes an opaque-coloured path width pixels wide as overlaid one-pixel lines. The raster
// engine draws one-pixel antialiased lines directly, about twenty times faster than it outlines
// and fills a wider pen, and the curve is stroked on every drag frame.
void strokeWide(QPainter& p, const QPainterPath& path, QPen pen, int width) {
    pen.setWidth(1);
    pen.setCosmetic(true);
    if (width <= 1) {
        p.strokePath(path, pen);
        return;
    }
    // One-pixel steps across the width; beyond two pixels the corners of the square are left out,
    // which keeps the pen round and the passes few.
    const double reach = (width - 1) / 2.0;
    for (double dy = -reach; dy <= reach + 1e-9; dy += 1.0) {
        for (double dx = -reach; dx <= reach + 1e-9; dx += 1.0) {
            if (width > 2 && std::fabs(dx) + std::fabs(dy) > reach + 1e-9) {
                continue;
            }
            p.strokePath(path.translated(dx, dy), pen);
        }
    }
}

QString freqLabel(int hz) {
    return hz >= 1000 ? QStringLiteral("%1k").arg(hz / 1000) : QString::number(hz);
}

} // namespace

QRgb UIEqualizer::gridColor() const {
    return nevrix::currentModel().mEQ_TEXT_LINE_GRAY_CURVE_BLUE ? kGrayBlueText : kDefaultGrid;
}

QRgb UIEqualizer::labelColor() const {
    return nevrix::currentModel().mEQ_TEXT_LINE_GRAY_CURVE_BLUE ? kGrayBlueText : mTextColor;
}

QRgb UIEqualizer::currentCurveColor() const {
    const auto& cfg = nevrix::currentModel();
    if (cfg.mCRUVE_FORCE_COLOR != 0) {
        return cfg.mCRUVE_FORCE_COLOR;
    }
    switch (cfg.mSwModelID) {
    case 1:
    case 42:
    case 43:
    case 44:
    case 45:
        return kBrandCurve;
    default:
        break;
    }
    if (cfg.mEQ_TEXT_LINE_GRAY_CURVE_BLUE) {
        return kGrayBlueCurve;
    }
    if (mCurrentChannel >= 0 && mCurrentChannel < mCurveColors.size()) {
        return mCurveColors[mCurrentChannel];
    }
    return kDefaultCurrentCurve;
}

void UIEqualizer::paintEvent(QPaintEvent*) {
    const CurveAxes ax = axes();
    const auto& cfg = nevrix::currentModel();
    // The background, grid and axis labels change only with the size, the scale and the look, so
    // they are drawn once into a picture that every drag frame copies.
    const GridKey key{size(),     devicePixelRatioF(), mScale,         mBackground,
                      mTextColor, cfg.mEQ_FREQ_MIN,    cfg.mSwModelID, cfg.mEQ_TEXT_LINE_GRAY_CURVE_BLUE,
                      font()};
    if (!(key == mGridKey) || mGridCache.isNull()) {
        mGridKey = key;
        // An opaque picture is copied line by line instead of blended pixel by pixel.
        const QImage::Format format =
            qAlpha(mBackground) == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
        mGridCache = QImage(size() * key.dpr, format);
        mGridCache.setDevicePixelRatio(key.dpr);
        QPainter g(&mGridCache);
        g.fillRect(rect(), QColor::fromRgba(mBackground));
        g.setRenderHint(QPainter::TextAntialiasing, true);
        paintGrid(g, ax);
        ++mGridGeneration;
    }
    // The channels behind the current one do not move while a band of the current one is dragged,
    // so they are drawn over a copy of the grid once and every drag frame copies that picture.
    const UnderKey under{mGridGeneration, mLogo.cacheKey(),      mAllBypass, mAllBypassText,
                         mBypassFont,     mCurrentChannel,       mShowPhase, mScale,
                         mCurveColors,    mOtherCurvesGeneration};
    if (!(under == mUnderKey) || mUnderCache.isNull()) {
        mUnderKey = under;
        mUnderCache = mGridCache.copy();
        mUnderCache.setDevicePixelRatio(mGridCache.devicePixelRatio());
        QPainter u(&mUnderCache);
        u.setRenderHint(QPainter::Antialiasing, true);
        u.setRenderHint(QPainter::TextAntialiasing, true);
        paintUnder(u, ax);
    }
    QPainter p(this);
    p.drawImage(QPoint(0, 0), mUnderCache);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    if (mCurrentChannel >= 0 && mCurrentChannel < mChannelCount) {
        const int thin = std::max(1, 2 * mScale / 100);
        paintCurve(p, ax, (*mChannels)[mCurrentChannel], true, currentCurveColor(), thin);
    }
    paintHandles(p, ax);
    if (hasFocus()) {
        nevrix::kit::paintFocusRing(p, QRectF(rect()), 0);
    }
}

void UIEqualizer::paintUnder(QPainter& p, const CurveAxes& ax) {
    if (!mLogo.isNull()) {
        const QSize size =
            mLogo.size().scaled(rect().size() / 2, Qt::KeepAspectRatio).boundedTo(mLogo.size());
        const QRect target(QPoint(0, 0), size);
        p.drawImage(target.translated(rect().center() - target.center()), mLogo);
    } else if (mAllBypass) {
        p.setFont(mBypassFont);
        p.setPen(withAlpha(kBypassText, qAlpha(kBypassText)));
        p.drawText(rect().translated(0, 40), Qt::AlignCenter, mAllBypassText);
    }

    const int thin = std::max(1, 2 * mScale / 100);
    const int thick = std::max(1, 3 * mScale / 100);
    for (int i = 0; i < mChannelCount; ++i) {
        const Channel& ch = (*mChannels)[i];
        if (i == mCurrentChannel || !ch.visible) {
            continue;
        }
        const QRgb color = i < mCurveColors.size() ? mCurveColors[i] : kOtherCurve;
        paintCurve(p, ax, ch, false, color, mCurrentChannel >= mCurveColors.size() ? thick : thin);
    }
    if (mShowPhase) {
        paintPhaseAxis(p, ax);
    }
}

QFont UIEqualizer::useLabelFont(QPainter& p, const CurveAxes& ax) const {
    QFont small = font();
    small.setPixelSize(std::max(6, ax.px(10)));
    p.setFont(small);
    p.setPen(QColor::fromRgba(labelColor()));
    return small;
}

void UIEqualizer::paintPhaseAxis(QPainter& p, const CurveAxes& ax) const {
    // The dashed phase curves share the dB grid, 12 units to 180 degrees: their scale is labelled
    // along the right edge, clear of the frequency labels at the bottom.
    const PixelRect& plot = ax.plot();
    const QFontMetrics fm(useLabelFont(p, ax));
    const int pad = ax.px(4);
    for (int degrees : {180, 90, 0, -90, -180}) {
        const int y = static_cast<int>(std::lround(ax.gainToY(degrees / 15.0)));
        if (y - fm.ascent() < plot.top || y > plot.bottom - fm.height() - pad) {
            continue;
        }
        const QString text = (degrees > 0 ? QStringLiteral("+%1°") : QStringLiteral("%1°")).arg(degrees);
        // As "0 dB", the zero goes above the row of untouched bands.
        const int lift = degrees == 0 ? ax.px(8) : 0;
        p.drawText(QPoint(plot.right - fm.horizontalAdvance(text) - pad, y - ax.px(2) - lift), text);
    }
}

void UIEqualizer::paintGrid(QPainter& p, const CurveAxes& ax) const {
    const PixelRect& plot = ax.plot();
    const auto& cfg = nevrix::currentModel();
    const QColor grid = QColor::fromRgba(gridColor());
    const int penWidth = std::max(1, mScale / 100);

    // Crisp one-pixel lines: the grid is drawn on pixel centres without antialiasing.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(grid, penWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot.left, plot.top, plot.width() - penWidth, plot.height() - penWidth);

    const auto& lines = cfg.mSwModelID == kLowStartModel ? kFreqLinesLowStart : kFreqLines;
    for (int hz : lines) {
        if (hz == nevrix::curve::kMaxFreqHz || hz < ax.freqMin()) {
            continue;
        }
        const int x = static_cast<int>(std::lround(ax.freqToX(hz)));
        const bool decade = hz == 100 || hz == 1000 || hz == 10000;
        p.setPen(QPen(decade ? grid.lighter(140) : grid, penWidth));
        p.drawLine(x, plot.top, x, plot.bottom);
    }
    QPen dotted(grid, penWidth, Qt::DotLine);
    p.setPen(dotted);
    for (int db : kGainLines) {
        const int y = static_cast<int>(std::lround(ax.gainToY(db)));
        p.drawLine(plot.left, y, plot.right, y);
    }
    const QRgb zeroColor = cfg.mEQ_TEXT_LINE_GRAY_CURVE_BLUE ? kGrayBlueText : kDefaultZeroLine;
    p.setPen(QPen(QColor::fromRgba(zeroColor), penWidth));
    const int y0 = static_cast<int>(std::lround(ax.zeroY()));
    p.drawLine(plot.left, y0, plot.right, y0);
    p.restore();

    // Axis labels inside the plot: dB along the left edge, frequencies along the bottom.
    const QFontMetrics fm(useLabelFont(p, ax));
    const int pad = ax.px(4);
    for (int db : {10, 5, 0, -5, -10, -15}) {
        const int y = static_cast<int>(std::lround(ax.gainToY(db)));
        const QString text = db > 0 ? QStringLiteral("+%1").arg(db) : QString::number(db);
        // Untouched bands sit on the 0 dB line in a row of handles: its label goes above them.
        const int lift = db == 0 ? ax.px(8) : 0;
        p.drawText(QPoint(plot.left + pad, y - ax.px(2) - lift), text + QStringLiteral(" dB"));
    }
    for (int hz : kFreqLabels) {
        if (hz < ax.freqMin()) {
            continue;
        }
        const int x = std::max(plot.left, static_cast<int>(std::lround(ax.freqToX(hz))));
        p.drawText(QPoint(x + ax.px(3), plot.bottom - pad), freqLabel(hz));
    }
    const QString unit = QStringLiteral("Hz");
    p.drawText(QPoint(plot.right - fm.horizontalAdvance(unit) - pad, plot.bottom - pad), unit);
}

void UIEqualizer::paintCurve(QPainter& p, const CurveAxes& ax, const Channel& ch, bool current, QRgb color,
                             int width) {
    const PixelRect& plot = ax.plot();
    const auto& cfg = nevrix::currentModel();
    const double lowest = cfg.mSwModelID == kLowStartModel ? ax.freqMin() : ax.freqMin() - 10.0;
    constexpr double kHighest = 20100.0;
    // Points far outside the plot (the -400 dB floor) are pulled in just enough to leave the
    // visible part of the curve unchanged while keeping the path's numbers small.
    const double yLo = plot.top - 2.0 * plot.height();
    const double yHi = plot.bottom + 2.0 * plot.height();

    mMagPoints.clear();
    mPhasePoints.clear();
    bool started = false;
    double rx = 0.0;
    double ry = 0.0;
    double rp = 0.0;
    // From the top of the grid down, halving the distance to each new point: the running average
    // smooths the dense high end of the logarithmic grid.
    for (int k = nevrix::dsp::kCurvePoints - 1; k >= 0; --k) {
        const double f = ch.curve.freq[k];
        if (!(f >= lowest && f <= kHighest)) {
            continue;
        }
        const double x = ax.freqToX(f);
        const double y = std::clamp(ax.gainToY(ch.curve.magDb[k]), yLo, yHi);
        const double py = std::clamp(ax.gainToY(ch.curve.phase[k]), yLo, yHi);
        if (x >= plot.left) {
            if (!started) {
                rx = x;
                ry = y;
                rp = py;
                started = true;
            } else {
                rx = (rx + x) / 2.0;
                ry = (ry + y) / 2.0;
                rp = (rp + py) / 2.0;
            }
        } else if (!started) {
            continue;
        }
        mMagPoints.emplace_back(std::round(rx), std::round(ry));
        mPhasePoints.emplace_back(std::round(rx), std::round(rp));
    }
    if (mMagPoints.size() < 2) {
        return;
    }

    const QPainterPath mag = bezierChain(mMagPoints);
    if (current) {
        QPainterPath area = mag;
        area.lineTo(area.currentPosition().x(), plot.bottom);
        area.lineTo(mMagPoints.front().x(), plot.bottom);
        area.closeSubpath();
        QLinearGradient shade(0, plot.top, 0, plot.bottom);
        shade.setColorAt(0.0, withAlpha(color, 0x70));
        shade.setColorAt(ax.zeroY() / std::max(1, plot.bottom), withAlpha(color, 0x30));
        shade.setColorAt(1.0, withAlpha(color, 0x08));
        p.fillPath(area, shade);
    }
    QPen pen(QColor::fromRgba(color), 1);
    strokeWide(p, mag, pen, width);
    if (mShowPhase) {
        // The phase shares the dB axis; a lighter, dashed line keeps it apart from the magnitude.
        // It stays one pixel wide: the raster engine dashes thin lines directly, while a wider
        // dashed pen is outlined dash by dash and costs several milliseconds per curve.
        pen.setColor(withAlpha(color, current ? 0xD0 : 0x90));
        pen.setWidth(1);
        pen.setCosmetic(true);
        pen.setStyle(Qt::DashLine);
        p.strokePath(bezierChain(mPhasePoints), pen);
    }
}

void UIEqualizer::paintHandles(QPainter& p, const CurveAxes& ax) {
    const QColor selected = QColor::fromRgba(mSelectedTextColor);
    const QColor accent = QColor::fromRgba(currentCurveColor());
    QFont labelFont = font();
    labelFont.setPixelSize(std::max(6, ax.px(9)));
    labelFont.setBold(true);
    p.setFont(labelFont);
    if (!(labelFont == mHandleLabelFont) || mHandleLabels.size() < static_cast<std::size_t>(mBandCount)) {
        // Laying out a number costs more than drawing it, and every drag frame draws them all.
        mHandleLabelFont = labelFont;
        mHandleLabels.clear();
        for (int i = 0; i < std::max<int>(mBandCount, kMaxBands); ++i) {
            QStaticText text(QString::number(i + 1));
            text.setTextFormat(Qt::PlainText);
            text.prepare(QTransform(), labelFont);
            mHandleLabels.push_back(std::move(text));
        }
    }

    std::array<nevrix::curve::PixelRect, kMaxBands> rects{};
    for (int i = 0; i < mBandCount; ++i) {
        rects[static_cast<std::size_t>(i)] = mBands[i].handle;
    }
    const std::vector<bool> whole = nevrix::curve::wholeHandles(
        std::span(rects.data(), static_cast<std::size_t>(mBandCount)), mCurrentControlIndex);
    const auto paintHandle = [&](int i) {
        const Band& b = mBands[i];
        const bool isSelected = i == mCurrentControlIndex;
        QRectF r = QRectF(toQRect(b.handle)).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool isWhole = whole[static_cast<std::size_t>(i)];
        if (!isWhole) {
            // Under a neighbour: a small mark that leaves the neighbour's number readable.
            const QPointF centre = r.center();
            r.setSize(r.size() * 0.45);
            r.moveCenter(centre);
        }
        const bool active = b.value.enable && b.value.eqGain != 0.0f;
        QColor ring = isSelected ? selected : (active ? accent : QColor(0x7A, 0x84, 0x90));
        p.setPen(QPen(ring, std::max(1.0, ax.px(150) / 100.0)));
        p.setBrush(isSelected ? withAlpha(mSelectedTextColor, 0x55) : QColor(0x1E, 0x24, 0x2B, 0xD8));
        if (b.value.type == nevrix::dsp::EQ_BAND_PEAK) {
            p.drawEllipse(r);
        } else {
            // An all-pass band only shifts phase: a square marks that it has no gain to drag.
            p.drawRoundedRect(r, ax.px(3), ax.px(3));
        }
        if (!isWhole) {
            return;
        }
        p.setPen(isSelected ? selected : QColor::fromRgba(kBandLabel));
        const QRectF box = toQRect(b.handle);
        const QSizeF textSize = mHandleLabels[i].size();
        p.drawStaticText(QPointF(box.x() + (box.width() - textSize.width()) / 2.0,
                                 box.y() + (box.height() - textSize.height()) / 2.0),
                         mHandleLabels[i]);
    };
    for (int i = 0; i < mBandCount; ++i) {
        if (i != mCurrentControlIndex) {
            paintHandle(i);
        }
    }
    if (mCurrentControlIndex >= 0 && mCurrentControlIndex < mBandCount) {
        paintHandle(mCurrentControlIndex);
    }

    if (!mInfoText.isEmpty()) {
        QFont infoFont = font();
        infoFont.setPixelSize(std::max(6, ax.px(11)));
        p.setFont(infoFont);
        const QRect box = toQRect(mInfoRect);
        const int w = std::min(box.width(), QFontMetrics(infoFont).horizontalAdvance(mInfoText) + ax.px(10));
        const QRect back(box.center().x() - w / 2, box.top(), w, box.height());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x0E, 0x11, 0x14, 0xC8));
        p.drawRoundedRect(back, ax.px(3), ax.px(3));
        p.setPen(selected);
        p.drawText(box, Qt::AlignCenter, mInfoText);
    }

    if (mDragAllDirection && validBand(mCurrentControlIndex)) {
        p.setPen(Qt::NoPen);
        p.setBrush(selected);
        p.drawRect(toQRect(mQHandles.left));
        p.drawRect(toQRect(mQHandles.right));
    }

    const bool fullNames = nevrix::currentModel().mUSE_FULL_PASS_FILTER_NAME;
    QFont passFont = font();
    passFont.setPixelSize(std::max(6, ax.px(fullNames ? 10 : 11)));
    passFont.setBold(true);
    p.setFont(passFont);
    const auto drawCorner = [&](int hz, const PixelRect& r, bool captured, const QString& text) {
        if (hz < 0) {
            return;
        }
        const QColor c = captured ? selected : QColor::fromRgba(kBandLabel);
        const int x = static_cast<int>(std::lround(ax.freqToX(hz)));
        p.setPen(QPen(withAlpha(c.rgba(), 0x60), 1, Qt::DashLine));
        p.drawLine(x, ax.plot().top, x, r.top - ax.px(2));
        p.drawLine(x, r.bottom + ax.px(2), x, ax.plot().bottom);
        p.setPen(c);
        p.drawText(toQRect(r), Qt::AlignCenter | Qt::TextDontClip, text);
    };
    drawCorner(mHpFreq, mHpRect, mCapture == HP_CAPTURED,
               fullNames ? QStringLiteral("HPF") : QStringLiteral("H"));
    drawCorner(mLpFreq, mLpRect, mCapture == LP_CAPTURED,
               fullNames ? QStringLiteral("LPF") : QStringLiteral("L"));
}
