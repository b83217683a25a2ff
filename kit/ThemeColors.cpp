/*
 * Looks up colour entries in the skin's colour-table XML, derives contrast from relative
 * luminance, and paints the keyboard focus ring. themeColor re-reads and parses theme/colors.xml
 * on every call. Both focus functions go through it, and they keep built-in colours when the skin
 * lacks a "focus" entry with a valid border.
 */
#include "kit/ThemeColors.h"

#include "kit/Skin.h"

#include <QPainter>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace nevrix::kit {

// A Table start sets inTable by whether its name equals `table`, and a Table end clears it, so
// only Color elements of that table are compared. The first match decides the result. A parse
// error ends the loop just as the end of the file does.
std::optional<ThemeColor> themeColorFrom(const QByteArray& xml, const QString& table, int index) {
    QXmlStreamReader reader(xml);
    bool inTable = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("Table")) {
            inTable = false;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        const auto attrs = reader.attributes();
        if (reader.name() == QLatin1String("Table")) {
            inTable = attrs.value(QLatin1String("name")) == table;
            continue;
        }
        // toInt yields 0 for a missing or non-numeric index, so without the `ok` check such an
        // entry would match index 0.
        bool ok = false;
        if (!inTable || reader.name() != QLatin1String("Color") ||
            attrs.value(QLatin1String("index")).toInt(&ok) != index || !ok) {
            continue;
        }
        ThemeColor c{QColor(attrs.value(QLatin1String("bk")).toString()),
                     QColor(attrs.value(QLatin1String("border")).toString()),
                     QColor(attrs.value(QLatin1String("text")).toString())};
        // Only the background must be valid; a border or text that does not parse stays an invalid
        // QColor for the caller to test.
        if (!c.background.isValid()) {
            return std::nullopt;
        }
        return c;
    }
    return std::nullopt;
}

namespace {
double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so argument order does not matter: white and black give 1.05
    // / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& text, const QColor& background, double ratio) {
    // A luminance below 0.18 counts as a dark background.
    const QColor towards = luminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    QColor c = text;
    // Each step mixes the original text a further twentieth of the way towards the target. Text
    // that already meets `ratio` comes back unchanged, and at step 20 the colour is the target
    // itself, even if the ratio is still missed. Mixed results are opaque.
    for (int step = 1; step <= 20 && contrastRatio(c, background) < ratio; ++step) {
        const double t = step / 20.0;
        c = QColor::fromRgbF(static_cast<float>(text.redF() + (towards.redF() - text.redF()) * t),
                             static_cast<float>(text.greenF() + (towards.greenF() - text.greenF()) * t),
                             static_cast<float>(text.blueF() + (towards.blueF() - text.blueF()) * t));
    }
    return c;
}

std::optional<ThemeColor> themeColor(const QString& table, int index) {
    return themeColorFrom(skinMember(QStringLiteral("theme/colors.xml")), table, index);
}

namespace {
// The ring and the line that parts it from what it surrounds, from the skin's "focus" entry.
ThemeColor focusColors() {
    ThemeColor c{QColor(0x12, 0x15, 0x1b), QColor(0x2d, 0xb3, 0xe6), QColor(Qt::white)};
    // A skin without the table still shows where the keyboard is.
    if (const auto entry = themeColor(QStringLiteral("focus"), 0); entry && entry->border.isValid()) {
        c = *entry;
    }
    return c;
}
} // namespace

QColor focusRingColor() {
    return focusColors().border;
}

void paintFocusRing(QPainter& painter, const QRectF& box, qreal radius) {
    const ThemeColor colors = focusColors();
    // save and restore keep the caller's pen, brush and hints.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const auto draw = [&](const QColor& color, qreal width, qreal inset) {
        painter.setPen(QPen(color, width));
        // The pen is centred on the path: half its width further in keeps it inside the box.
        const qreal in = inset + width / 2.0;
        // The 2-pixel ring sits 1 pixel in, and the 1-pixel line inside it sits 2.5 pixels in. The
        // corner radius shrinks by the inset so that the two follow each other, and it never goes
        // below 0.
        const QRectF ring = box.adjusted(in, in, -in, -in);
        if (radius < 0) {
            painter.drawEllipse(ring);
        } else {
            painter.drawRoundedRect(ring, std::max<qreal>(0, radius - inset),
                                    std::max<qreal>(0, radius - inset));
        }
    };
    draw(colors.border, kFocusRingWidth, 0);
    // A dark line inside the ring keeps it apart from a control that is itself in the accent
    // colour (a selected switch, a full volume ring).
    draw(colors.background, 1, kFocusRingWidth);
    painter.restore();
}

} // namespace nevrix::kit
