#pragma once

// The application object and the built-in skin for the window tests. Settings go to a private
// folder so that no test touches the user's own settings file.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QWidget;

namespace nevrix::test {

// Makes the built-in skin current (again) with "en" and "cn_zh" registered and "en" selected.
void useBuiltInSkin();

// The controls below `root` that the user can see and that show a raw "${key}" in their text,
// tooltip or a combo item, as "name: text".
QStringList shownKeyTexts(const QWidget& root);

// The controls below `root` that the user can see and whose text does not fit the room their style
// leaves it (labels, buttons, check boxes, edits and every item of a combo box), measured with the
// control's own font, as "name: text (needs N px of M)".
QStringList clippedTexts(const QWidget& root);

// The controls below `root` that the user can see and whose text stands out from its background by
// less than `ratio` (contrast as WCAG defines it), measured in a picture of `root`: the background
// is the colour most of the text's room shows, the text the colour there that differs most from
// it. As "name: text (colour on colour, contrast C)".
QStringList lowContrastTexts(QWidget& root, double ratio);

// The built-in skin archive with the packed data of `member` damaged in its middle: the directory,
// the sizes and every other member stay sound.
QByteArray builtInSkinWithDamagedMember(const QString& member);

// Every "${key}" the language files must hold: the keys the program's texts use.
extern const char* const kLanguageKeys;

} // namespace nevrix::test
