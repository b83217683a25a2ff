#pragma once

// Colour tables of the skin ("theme/colors.xml"): named tables of indexed entries, each with a
// background, a border and a text colour. The logic names an entry by table and index; what the
// entry looks like is the skin's business.

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

#include <optional>

namespace nevrix::kit {

struct ThemeColor {
    QColor background;
    QColor border;
    QColor text;
};

// Entry `index` of table `table` of the current skin, or nothing when the skin has no such entry.
std::optional<ThemeColor> themeColor(const QString& table, int index);

// The keyboard focus ring of the controls that paint themselves: entry 0 of table "focus", its
// border colour (the theme's accent) kFocusRingWidth pixels wide, parted from the control inside it
// by a line of its background colour.
inline constexpr int kFocusRingWidth = 2;
QColor focusRingColor();
// Draws the ring inside `box` (a rounded rectangle of `radius`, or an ellipse when radius < 0).
void paintFocusRing(QPainter& painter, const QRectF& box, qreal radius);

// The contrast of two colours as WCAG defines it: from 1 (alike) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);
// `text` mixed with white (on a dark background) or black (on a light one) in small steps until it
// stands out from `background` by at least `ratio`: the same hue, made readable.
QColor readableOn(const QColor& text, const QColor& background, double ratio = 4.5);

// Reads an entry from the text of a colour-table file (tests feed their own).
std::optional<ThemeColor> themeColorFrom(const QByteArray& xml, const QString& table, int index);

} // namespace nevrix::kit
