/*
 * Draws one channel's EQ response as a thumbnail: setCurve samples every fourth point, keeps those
 * on the frequency axis and stores them as (log10 Hz, dB) in mPoints, and paintEvent maps them
 * onto the widget with the big curve's +12..-18 dB range.
 */
#include "curve/CurveThumb.h"

#include "app/ModelCfg.h"
#include "curve/CurveTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTopDb = 12.0;
constexpr double kBottomDb = -18.0;
constexpr double kMaxHz = 20000.0;
// A thumbnail is a few dozen pixels wide: every fourth grid point is plenty.
constexpr int kStride = 4;

} // namespace

CurveThumb::CurveThumb(QWidget* parent) : QWidget(parent) {
    mPoints.reserve(nevrix::dsp::kCurvePoints / kStride + 1);
}

void CurveThumb::setCurve(const nevrix::dsp::ChannelCurve& curve, bool bypassed) {
    mBypassed = bypassed;
    mPoints.clear();
    // At least 1 Hz, so the log10 below stays finite.
    const double fmin = std::max(1, nevrix::currentModel().mEQ_FREQ_MIN);
    for (std::size_t i = 0; i < curve.freq.size(); i += kStride) {
        const double f = curve.freq[i];
        if (f < fmin || f > kMaxHz) {
            continue;
        }
        // A non-finite magnitude is drawn on the bottom line, and every value is clamped into the
        // plot.
        const double db = std::isfinite(curve.magDb[i]) ? curve.magDb[i] : kBottomDb;
        mPoints.emplace_back(std::log10(f), std::clamp(db, kBottomDb, kTopDb));
    }
    update();
}

void CurveThumb::paintEvent(QPaintEvent*) {
    namespace theme = nevrix::curve::theme;
    QPainter p(this);
    // The half-pixel inset puts 1-pixel lines on pixel centres, inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillRect(rect(), QColor::fromRgba(theme::kDefaultBackground));
    const double lo = std::log10(std::max(1, nevrix::currentModel().mEQ_FREQ_MIN));
    const double span = std::log10(kMaxHz) - lo;
    // +12 dB maps to the top, -18 dB to the bottom, and 0 dB 12/30 of the way down.
    const auto y = [&](double db) { return r.top() + (kTopDb - db) / (kTopDb - kBottomDb) * r.height(); };
    p.setPen(QPen(QColor::fromRgba(theme::kDefaultGrid), 1));
    p.drawRect(r);
    p.drawLine(QPointF(r.left(), y(0.0)), QPointF(r.right(), y(0.0)));
    // A single point draws no line, and a span of zero or less, from a minimum at or above 20 kHz,
    // would be divided by.
    if (mPoints.size() < 2 || span <= 0) {
        return;
    }
    QPainterPath path;
    for (std::size_t i = 0; i < mPoints.size(); ++i) {
        const QPointF at(r.left() + (mPoints[i].x() - lo) / span * r.width(), y(mPoints[i].y()));
        if (i == 0) {
            path.moveTo(at);
        } else {
            path.lineTo(at);
        }
    }
    p.setRenderHint(QPainter::Antialiasing);
    const QRgb color = mBypassed ? theme::kOtherCurve : theme::kDefaultCurrentCurve;
    p.setPen(QPen(QColor::fromRgba(color), 1.5, mBypassed ? Qt::DashLine : Qt::SolidLine));
    p.drawPath(path);
}
