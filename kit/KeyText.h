#pragma once

// Texts with language keys. A widget whose text, title, tooltip or placeholder holds "${key}"
// keeps the text as written in a property and shows it resolved in the selected language; a
// change of language resolves it again. Texts that come from a user or a device are set with
// setLiteralText and are never resolved, even when they look like a key.

#include <QString>

class QWidget;
class QComboBox;

namespace nevrix::kit {

// Records the key-bearing texts of `root` and everything below it (after a layout was loaded).
void captureKeys(QWidget* root);
// Shows every recorded text of `root` and below in the selected language.
void resolveKeys(QWidget* root);

// Sets a text that may hold keys (label, button, edit, group box, window title).
void setKeyText(QWidget* widget, const QString& raw);
// Sets a text shown exactly as given.
void setLiteralText(QWidget* widget, const QString& text);
// The text of `widget` now comes from the user: it is never resolved again.
void forgetKeyText(QWidget* widget);
void setKeyToolTip(QWidget* widget, const QString& raw);
// Adds a combo item whose text may hold keys.
void addKeyItem(QComboBox* combo, const QString& raw, const QString& userData = {});

// What a widget shows: text of labels, buttons and edits, current item of combos, title of group
// boxes, the window title of top-level widgets; empty for other kinds.
QString shownText(const QWidget* widget);

} // namespace nevrix::kit
