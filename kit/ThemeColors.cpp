#include "kit/ThemeColors.h"

#include "kit/Skin.h"

#include <QPainter>
#include <QXmlStreamReader>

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

QColor focusRingColor() {
    const auto entry = themeColor(QStringLiteral("focus"), 0);
    // A skin without the table still shows where the keyboard is.
    return entry && entry->border.isValid() ? entry->border : QColor(0x2d, 0xb3, 0xe6);
}

void paintFocusRing(QPainter& painter, const QRectF& box, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(focusRingColor(), kFocusRingWidth));
    // The pen is centred on the path: half its width inside keeps the whole ring in the box.
    const qreal half = kFocusRingWidth / 2.0;
    const QRectF ring = box.adjusted(half, half, -half, -half);
    if (radius < 0) {
        painter.drawEllipse(ring);
    } else {
        painter.drawRoundedRect(ring, radius, radius);
    }
    painter.restore();
}

} // namespace nevrix::kit
