/*
 * Draws a fixed equalizer-style plot frame: a log-frequency grid from 20 Hz to 20 kHz, a gain grid
 * from -18 to +12 dB and a flat 0 dB line. registerClass adds a factory for the markup class
 * "Curve" to the layout loader. paintEvent rebuilds the whole picture from the widget's current
 * size and font on each repaint, and nothing is kept between paints.
 */
#include "ui/CurvePlaceholder.h"

#include "ui/kit/UiLoader.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace nevrix {

namespace {
constexpr double kMinHz = 20.0;
constexpr double kMaxHz = 20000.0;
constexpr int kTopDb = 12;
constexpr int kBottomDb = -18;
} // namespace

CurvePlaceholder::CurvePlaceholder(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 100);
}

// A factory already registered under "Curve" is kept, so a second call adds nothing.
void CurvePlaceholder::registerClass() {
    if (!kit::isControlClassRegistered(QStringLiteral("Curve"))) {
        kit::registerControlClass(QStringLiteral("Curve"),
                                  [](QWidget* parent) { return new CurvePlaceholder(parent); });
    }
}

void CurvePlaceholder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Axis labels follow the page's font, so they grow with the screen-fit scale.
    const int px = font().pixelSize() > 0 ? font().pixelSize() : 12;
    // Worked: a 12 px font gives max(8, 10) = 10 px labels, so the plot is inset 30 px left, 5
    // top, 10 right and 15 bottom to leave room for both label rows.
    const int label = std::max(8, px * 5 / 6);
    const QRectF area = QRectF(rect()).adjusted(label * 3, label / 2, -label, -label * 3 / 2);
    p.fillRect(rect(), QColor(0x10, 0x13, 0x1a));
    const auto xOf = [&](double hz) {
        // Logarithmic: 200 Hz lies log10(10)/log10(1000) = 1/3 of the way across.
        return area.left() + std::log10(hz / kMinHz) / std::log10(kMaxHz / kMinHz) * area.width();
    };
    const auto yOf = [&](double db) {
        // Linear over the 30 dB span from the top at +12: 0 dB sits 12/30 = 0.4 of the height
        // down.
        return area.top() + (kTopDb - db) / (kTopDb - kBottomDb) * area.height();
    };
    QFont small = font();
    small.setPixelSize(label);
    p.setFont(small);
    // Decades 10 to 10000 times 1..9 give 10..90000. The range check keeps 20 Hz..20 kHz, so 10 Hz
    // is skipped and 20k is the last line.
    for (double decade = 10.0; decade <= 10000.0; decade *= 10.0) {
        for (int m = 1; m <= 9; ++m) {
            const double hz = decade * m;
            if (hz < kMinHz || hz > kMaxHz) {
                continue;
            }
            const bool major = m == 1 || m == 2 || m == 5;
            p.setPen(QColor(0x26, 0x2c, 0x37, major ? 255 : 140));
            p.drawLine(QPointF(xOf(hz), area.top()), QPointF(xOf(hz), area.bottom()));
            if (major) {
                p.setPen(QColor(0x6d, 0x76, 0x86));
                // At 1000 and above the value is shown in kilo, e.g. 2000 as "2k".
                const QString text = hz >= 1000 ? QStringLiteral("%1k").arg(hz / 1000) : QString::number(hz);
                p.drawText(QRectF(xOf(hz) - label * 2, area.bottom() + 2, label * 4, label * 1.4),
                           Qt::AlignCenter, text);
            }
        }
    }
    for (int db = kBottomDb; db <= kTopDb; db += 6) {
        p.setPen(db == 0 ? QColor(0x3a, 0x43, 0x52) : QColor(0x26, 0x2c, 0x37));
        p.drawLine(QPointF(area.left(), yOf(db)), QPointF(area.right(), yOf(db)));
        p.setPen(QColor(0x6d, 0x76, 0x86));
        p.drawText(QRectF(0, yOf(db) - label * 0.7, label * 2.6, label * 1.4),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(db));
    }
    p.setPen(QPen(QColor(0x2d, 0xb3, 0xe6), 2));
    p.drawLine(QPointF(area.left(), yOf(0)), QPointF(area.right(), yOf(0)));
    p.setPen(QColor(0x3a, 0x43, 0x52));
    p.setBrush(Qt::NoBrush);
    p.drawRect(area);
}

} // namespace nevrix
