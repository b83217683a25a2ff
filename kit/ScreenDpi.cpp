#include "kit/ScreenDpi.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"

#include <QGuiApplication>
#include <QLayout>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace nevrix::kit {

namespace {

// The screen the layouts are fitted to: the widest rectangle wins; the primary screen is tried
// first, so it stays on equal width.
QRect fitScreen(const QRect& primary, const QList<QRect>& others) {
    QRect chosen = primary;
    QList<QRect> sorted = others;
    std::sort(sorted.begin(), sorted.end(), [](const QRect& a, const QRect& b) {
        return a.left() != b.left() ? a.left() < b.left() : a.top() < b.top();
    });
    for (const QRect& r : sorted) {
        if (r.width() > chosen.width()) {
            chosen = r;
        }
    }
    return chosen;
}

} // namespace

int screenFitDpi(const QRect& primary, const QList<QRect>& others, int defaultWidth, int defaultHeight) {
    const QRect chosen = fitScreen(primary, others);
    DebugLog("screen size %d x %d\n", chosen.right() + 1, chosen.bottom() + 1);
    if (defaultWidth <= 0 || defaultHeight <= 0) {
        return 96;
    }
    const float scale = std::min(static_cast<float>(chosen.width()) / static_cast<float>(defaultWidth),
                                 static_cast<float>(chosen.height()) / static_cast<float>(defaultHeight));
    int dpi = 288;
    if (scale < 0.8f) {
        dpi = 64;
    } else if (scale < 1.0f) {
        dpi = 77;
    } else if (scale < 1.25f) {
        dpi = 96;
    } else if (scale < 1.5f) {
        dpi = 120;
    } else if (scale < 2.0f) {
        dpi = 144;
    } else if (scale < 3.0f) {
        dpi = 192;
    }
    DebugLog("DPI %d\n", dpi);
    return dpi;
}

int pageFitDpi(const QRect& primary, const QList<QRect>& others, int defaultWidth, int defaultHeight,
               int stripsWidth, int scrolledWidth) {
    const int dpi = screenFitDpi(primary, others, defaultWidth + stripsWidth, defaultHeight);
    // Shrinking every text below its size for the sake of a few strips would leave the page hard to
    // read; the page keeps its size and the strips scroll instead.
    if (dpi < 96 && stripsWidth > scrolledWidth &&
        screenFitDpi(primary, others, defaultWidth + scrolledWidth, defaultHeight) >= 96) {
        DebugLog("DPI 96, the strips scroll\n");
        return 96;
    }
    return dpi;
}

namespace {

struct Screens {
    QRect primary;
    QList<QRect> others;
};

std::optional<Screens> currentScreens() {
    const QScreen* primaryScreen = QGuiApplication::primaryScreen();
    if (primaryScreen == nullptr) {
        return std::nullopt;
    }
    // Logical sizes: on a screen that Qt already scales, the layout is measured in its units.
    const QRect primary(QPoint(0, 0), primaryScreen->geometry().size());
    DebugLog("m_MainScreen (%d,%d,%d,%d)\n", 0, 0, primary.width(), primary.height());
    const QRect virt = primaryScreen->virtualGeometry();
    DebugLog("m_VirtualScreen (%d,%d,%d,%d)\n", virt.left(), virt.top(), virt.left() + virt.width(),
             virt.top() + virt.height());
    QList<QRect> others;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        if (s != primaryScreen && (g.left() != 0 || g.top() != 0)) {
            others << g;
        }
    }
    return Screens{primary, others};
}

} // namespace

int GetScreenFitDpi() {
    const auto screens = currentScreens();
    if (!screens) {
        return 96;
    }
    const auto& cfg = currentModel();
    return pageFitDpi(screens->primary, screens->others, cfg.mDEFAULT_WINDOW_WIDTH,
                      cfg.mDEFAULT_WINDOW_HEIGHT, extraStripsWidth(cfg), scrolledStripsWidth(cfg));
}

int GetScreenFitWidth() {
    const auto screens = currentScreens();
    return screens ? fitScreen(screens->primary, screens->others).width() : QWIDGETSIZE_MAX;
}

namespace {

int scaled(int value, double factor) {
    return static_cast<int>(std::lround(value * factor));
}

} // namespace

int scaledToDpi(int value, int dpi) {
    return dpi <= 0 || dpi == 96 ? value : scaled(value, dpi / 96.0);
}

QString scalePixelSizes(const QString& sheet, int dpi) {
    if (dpi == 96 || dpi <= 0) {
        return sheet;
    }
    const double factor = dpi / 96.0;
    static const QRegularExpression px(QStringLiteral(R"((\d+)px)"));
    QString out;
    qsizetype last = 0;
    auto it = px.globalMatch(sheet);
    while (it.hasNext()) {
        const auto m = it.next();
        out += sheet.mid(last, m.capturedStart() - last);
        out += QString::number(std::max(1, scaled(m.captured(1).toInt(), factor))) + QStringLiteral("px");
        last = m.capturedEnd();
    }
    out += sheet.mid(last);
    return out;
}

namespace {

void scaleOne(QWidget* w, double factor) {
    const QSize minSize = w->minimumSize();
    const QSize maxSize = w->maximumSize();
    w->setMinimumSize(scaled(minSize.width(), factor), scaled(minSize.height(), factor));
    w->setMaximumSize(maxSize.width() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : scaled(maxSize.width(), factor),
                      maxSize.height() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX
                                                          : scaled(maxSize.height(), factor));
    if (QLayout* layout = w->layout()) {
        const QMargins m = layout->contentsMargins();
        layout->setContentsMargins(scaled(m.left(), factor), scaled(m.top(), factor),
                                   scaled(m.right(), factor), scaled(m.bottom(), factor));
        if (layout->spacing() > 0) {
            layout->setSpacing(scaled(layout->spacing(), factor));
        }
    }
    if (!w->styleSheet().isEmpty()) {
        w->setStyleSheet(scalePixelSizes(w->styleSheet(), static_cast<int>(std::lround(factor * 96))));
    }
}

} // namespace

void applyLayoutDpi(QWidget* root, int dpi) {
    if (dpi == 96 || dpi <= 0) {
        return;
    }
    const double factor = dpi / 96.0;
    scaleOne(root, factor);
    for (QWidget* child : root->findChildren<QWidget*>()) {
        scaleOne(child, factor);
    }
}

} // namespace nevrix::kit
