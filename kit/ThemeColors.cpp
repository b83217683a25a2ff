#include "kit/ThemeColors.h"

#include "kit/Skin.h"

#include <QPainter>
#include <QXmlStreamReader>

#include <algorithm>

namespace nevrix::kit {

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
        bool ok = false;
        if (!inTable || reader.name() != QLatin1String("Color") ||
            attrs.value(QLatin1String("index")).toInt(&ok) != index || !ok) {
            continue;
        }
        ThemeColor c{QColor(attrs.value(QLatin1String("bk")).toString()),
                     QColor(attrs.value(QLatin1String("border")).toString()),
                     QColor(attrs.value(QLatin1String("text")).toString())};
        if (!c.background.isValid()) {
            return std::nullopt;
        }
        return c;
    }
    return std::nullopt;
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
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const auto draw = [&](const QColor& color, qreal width, qreal inset) {
        painter.setPen(QPen(color, width));
        // The pen is centred on the path: half its width further in keeps it inside the box.
        const qreal in = inset + width / 2.0;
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
