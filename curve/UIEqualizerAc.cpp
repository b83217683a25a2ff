/*
 * Draws the calibration window's read-only plot of three curve families stored by channel slot.
 * The three public setters each forward to set(), which replaces a whole family and schedules a
 * repaint; paintEvent then draws a fresh grid and every visible curve from those stores, mapping
 * points through xOf and yOf, which depend on the widget's current size and on the current model's
 * lowest EQ frequency. The test accessors read the same stores.
 */
#include "curve/UIEqualizerAc.h"

#include "app/ModelCfg.h"
#include "curve/CurveTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

namespace theme = nevrix::curve::theme;

constexpr QRgb kSpeakerColors[16] = {0xFFEF0000, 0xFFEF7030, 0xFFEFEF27, 0xFFA7EF3A, 0xFF009E9E, 0xFF0000D3,
                                     0xFF7600EF, 0xFFE00068, 0xFFFF6600, 0xFFFFFF00, 0xFFAAFF00, 0xFF00FF22,
                                     0xFF00FFFF, 0xFF0088FF, 0xFF0000FF, 0xFF8F00FF};
constexpr QRgb kEqColors[16] = {0xFFFF0000, 0xFFFF8040, 0xFFFFFF37, 0xFFB7FF4A, 0xFF00AEAE, 0xFF0000E3,
                                0xFF8600FF, 0xFFF00078, 0xFFFF6600, 0xFFFFFF00, 0xFFAAFF00, 0xFF00FF22,
                                0xFF00FFFF, 0xFF0088FF, 0xFF0000FF, 0xFF8F00FF};
constexpr int kGainLines[] = {-15, -10, -5, 5, 10, 15};
constexpr double kMaxHz = 20000;

// Lowest plotted frequency: the model's mEQ_FREQ_MIN when it lies in [1, 20000), otherwise 20 Hz,
// so the log axis never gets a zero or reversed span.
double freqMin() {
    const int f = nevrix::currentModel().mEQ_FREQ_MIN;
    return f >= 1 && f < kMaxHz ? f : 20.0;
}

} // namespace

UIEqualizerAc::UIEqualizerAc(QWidget* parent) : QWidget(parent) {
    // Opaque painting is correct because paintEvent fills the whole rectangle before drawing
    // anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 120);
}

void UIEqualizerAc::set(Family f, std::span<const std::vector<double>> freqs,
                        std::span<const std::vector<double>> values, int count,
                        std::span<const bool> visible) {
    if (count <= 0) {
        return;
    }
    // The family is reset before copying, so slots beyond the new count hold no stale curves. A
    // non-positive count returns earlier and leaves the old curves in place.
    FamilyStore& s = mFamilies[f];
    s = {};
    // The count is cut to the smallest of the request, 16 and both span lengths, so no index below
    // reads past an input span.
    s.count =
        std::min({count, kMaxChannels, static_cast<int>(freqs.size()), static_cast<int>(values.size())});
    for (int i = 0; i < s.count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        s.freqs[k] = freqs[k];
        s.values[k] = values[k];
        // Flags missing from a short visible span count as hidden.
        s.visible[k] = k < visible.size() && visible[k];
    }
    update();
}

void UIEqualizerAc::SetSpeakerCurves(std::span<const std::vector<double>> freqs,
                                     std::span<const std::vector<double>> values, int count,
                                     std::span<const bool> visible) {
    set(Speaker, freqs, values, count, visible);
}

void UIEqualizerAc::SetEqCurves(std::span<const std::vector<double>> freqs,
                                std::span<const std::vector<double>> values, int count,
                                std::span<const bool> visible) {
    set(Eq, freqs, values, count, visible);
}

void UIEqualizerAc::SetTargetCurves(std::span<const std::vector<double>> freqs,
                                    std::span<const std::vector<double>> values, int count,
                                    std::span<const bool> visible) {
    set(Target, freqs, values, count, visible);
}

bool UIEqualizerAc::curveVisible(Family f, int ch) const {
    return ch >= 0 && ch < mFamilies[f].count && mFamilies[f].visible[static_cast<std::size_t>(ch)];
}

const std::vector<double>& UIEqualizerAc::curveValues(Family f, int ch) const {
    // A static empty vector lets an out-of-range channel still return a valid reference.
    static const std::vector<double> kNone;
    return ch >= 0 && ch < mFamilies[f].count ? mFamilies[f].values[static_cast<std::size_t>(ch)] : kNone;
}

// Only the attribute name is checked; the value is not read.
bool UIEqualizerAc::setMarkupAttribute(const QString& name, const QString&) {
    static const QStringList kKnown = {"align",       "valign",       "endellipsis", "wordbreak",
                                       "noprefix",    "font",         "textcolor",   "disabledtextcolor",
                                       "textpadding", "autocalcwidth"};
    return kKnown.contains(name);
}

// Logarithmic mapping from the lowest frequency at x = 0 to 20 kHz at the right edge. Example with
// width 400 and a 20 Hz minimum: 200 Hz gives (2.301 - 1.301) * 400 / 3 ≈ 133 px. Frequencies
// below 1 Hz are raised to 1 before the log is taken.
double UIEqualizerAc::xOf(double hz) const {
    const double lo = std::log10(freqMin());
    return (std::log10(std::max(hz, 1.0)) - lo) * width() / (std::log10(kMaxHz) - lo);
}

double UIEqualizerAc::yOf(double db) const {
    // Linear, the zero line in the middle: +20 dB at the top, -20 dB at the bottom.
    const double y0 = height() / 2.0;
    // Example with height 120: y0 = 60, so +10 dB maps to 30. The clamp allows up to ±40 dB, which
    // lands up to one half-height beyond the edges; paintEvent's clip rectangle cuts those parts
    // off.
    return y0 - y0 * std::clamp(db, -40.0, 40.0) / kTopGainDb;
}

void UIEqualizerAc::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(theme::kDefaultBackground));
    const QColor grid = QColor::fromRgba(theme::kDefaultGrid);
    p.setPen(QPen(grid, 1));
    // One model ID uses its own list of vertical frequency lines; lines outside the plotted range
    // are skipped.
    const auto& lines = nevrix::currentModel().mSwModelID == theme::kLowStartModel ? theme::kFreqLinesLowStart
                                                                                   : theme::kFreqLines;
    for (int hz : lines) {
        if (hz < kMaxHz && hz >= freqMin()) {
            const int x = static_cast<int>(std::lround(xOf(hz)));
            p.drawLine(x, 0, x, height());
        }
    }
    p.setPen(QPen(grid, 1, Qt::DotLine));
    for (int db : kGainLines) {
        const int y = static_cast<int>(std::lround(yOf(db)));
        p.drawLine(0, y, width(), y);
    }
    p.setPen(QPen(QColor::fromRgba(theme::kDefaultZeroLine), 1));
    p.drawLine(0, height() / 2, width(), height() / 2);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(QColor::fromRgba(theme::kDefaultText));
    for (int hz : theme::kFreqLabels) {
        const int x = static_cast<int>(std::lround(xOf(hz)));
        p.drawText(x + 2, height() - 4,
                   hz >= 1000 ? QStringLiteral("%1k").arg(hz / 1000) : QString::number(hz));
    }
    for (int db : kGainLines) {
        p.drawText(2, static_cast<int>(std::lround(yOf(db))) - 2, QString::number(db));
    }

    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(rect());
    // Draws one family. Each curve uses the point count of its shorter array, and colours are
    // indexed by channel slot. Points outside the frequency range are dropped, and the path starts
    // at the first point that remains.
    const auto draw = [&](Family f, const QRgb* colors, Qt::PenStyle style) {
        const FamilyStore& s = mFamilies[f];
        for (int i = 0; i < s.count; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (!s.visible[k] || s.values[k].empty()) {
                continue;
            }
            QPainterPath path;
            bool started = false;
            for (std::size_t n = 0; n < s.values[k].size() && n < s.freqs[k].size(); ++n) {
                const double hz = s.freqs[k][n];
                if (hz < freqMin() || hz > kMaxHz) {
                    continue;
                }
                const QPointF pt(xOf(hz), yOf(s.values[k][n]));
                if (started) {
                    path.lineTo(pt);
                } else {
                    path.moveTo(pt);
                    started = true;
                }
            }
            p.setPen(QPen(QColor::fromRgba(colors[k]), 2, style));
            p.drawPath(path);
        }
    };
    // Later families are drawn over earlier ones, so the dashed EQ curves lie on top of the
    // speaker and target curves.
    draw(Target, kSpeakerColors, Qt::SolidLine);
    draw(Speaker, kSpeakerColors, Qt::SolidLine);
    draw(Eq, kEqColors, Qt::DashLine);
}
