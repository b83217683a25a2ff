#pragma once

// Colour tables of the skin ("theme/colors.xml"): named tables of indexed entries, each with a
// background, a border and a text colour. The logic names an entry by table and index; what the
// entry looks like is the skin's business.

#include <QColor>
#include <QString>

#include <optional>

namespace nevrix::kit {

struct ThemeColor {
    QColor background;
    QColor border;
    QColor text;
};

// Entry `index` of table `table` of the current skin, or nothing when the skin has no such entry.
std::optional<ThemeColor> themeColor(const QString& table, int index);

// Reads an entry from the text of a colour-table file (tests feed their own).
std::optional<ThemeColor> themeColorFrom(const QByteArray& xml, const QString& table, int index);

} // namespace nevrix::kit
