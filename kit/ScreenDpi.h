#pragma once

// The screen-fit DPI: the scale at which a window's layout fits the largest screen, as a DPI value
// (96 = the layout's own size). Every window applies it to its layout before it is shown.

#include <QList>
#include <QRect>
#include <QString>

class QWidget;

namespace nevrix::kit {

// The DPI step for a screen of the chosen size and the record's default window size.
int screenFitDpi(const QRect& primary, const QList<QRect>& others, int defaultWidth, int defaultHeight);

// The DPI step for a page widened by `stripsWidth` for strips beyond twelve: as screenFitDpi, but 96
// where only those strips would take it below 96 and the page fits when they scroll within it,
// widened by `scrolledWidth` only.
int pageFitDpi(const QRect& primary, const QList<QRect>& others, int defaultWidth, int defaultHeight,
               int stripsWidth, int scrolledWidth);

// The same for the screens that exist and the current record; logs what it finds.
int GetScreenFitDpi();

// The width of the screen that GetScreenFitDpi fits the page to.
int GetScreenFitWidth();

// A size of the layouts (made for 96 DPI) at `dpi`, as applyLayoutDpi scales it.
int scaledToDpi(int value, int dpi);

// Scales fixed, minimum and maximum sizes, layout margins and spacing, and pixel font sizes of
// the style sheet of `root` and everything below it by dpi / 96.
void applyLayoutDpi(QWidget* root, int dpi);

// A style sheet with every "Npx" scaled by dpi / 96.
QString scalePixelSizes(const QString& sheet, int dpi);

} // namespace nevrix::kit
