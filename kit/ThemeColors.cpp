#include "kit/ThemeColors.h"

#include "kit/Skin.h"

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

} // namespace nevrix::kit
