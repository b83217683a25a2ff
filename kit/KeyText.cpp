/*
 * Keeps each widget's key-bearing texts as written in dynamic properties, and combo item texts
 * under a private item-data role, so LanguageTable can resolve them again on a change of language.
 * captureKeys records the raw texts of a loaded tree; resolveKeys and the setters rewrite the
 * shown texts from those records. Only a record leads to resolution: a widget without one keeps
 * its text, and clearing the record stops later retranslation.
 */
#include "kit/KeyText.h"

#include "kit/LanguageTable.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QVariant>
#include <QWidget>

namespace nevrix::kit {

namespace {

// Dynamic properties holding texts as written.
constexpr char kRawText[] = "nx_raw_text";
constexpr char kRawToolTip[] = "nx_raw_tooltip";
constexpr char kRawPlaceholder[] = "nx_raw_placeholder";
constexpr char kRawTitle[] = "nx_raw_title";
// Item data role for combo items as written.
constexpr int kRawItemRole = Qt::UserRole + 77;

// Own controls that show a text declare it as their "text" property.
QMetaProperty ownTextProperty(const QWidget* w) {
    const QMetaObject* meta = w->metaObject();
    const int at = meta->indexOfProperty("text");
    // An own control counts only when its "text" property is a QString; any other type gives an
    // invalid QMetaProperty, so plainText returns a null string and setPlainText writes nothing.
    if (at < 0 || meta->property(at).metaType().id() != QMetaType::QString) {
        return {};
    }
    return meta->property(at);
}

QString plainText(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        return label->text();
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        return button->text();
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
        return edit->text();
    }
    if (auto* group = qobject_cast<const QGroupBox*>(w)) {
        return group->title();
    }
    if (const QMetaProperty text = ownTextProperty(w); text.isValid()) {
        return text.read(w).toString();
    }
    return {};
}

void setPlainText(QWidget* w, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(text);
    } else if (const QMetaProperty own = ownTextProperty(w); own.isWritable()) {
        own.write(w, text);
    }
}

void captureOne(QWidget* w) {
    const QString text = plainText(w);
    // Only texts that holdsKey accepts get a record; other texts carry none, and resolveOne leaves
    // them as they are.
    if (holdsKey(text)) {
        w->setProperty(kRawText, text);
    }
    if (holdsKey(w->toolTip())) {
        w->setProperty(kRawToolTip, w->toolTip());
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && holdsKey(edit->placeholderText())) {
        w->setProperty(kRawPlaceholder, edit->placeholderText());
    }
    if (holdsKey(w->windowTitle())) {
        w->setProperty(kRawTitle, w->windowTitle());
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < combo->count(); ++i) {
            // An item that already carries a raw role keeps it, so a second capture after a
            // resolve does not replace the recorded key with the text now shown.
            if (holdsKey(combo->itemText(i)) && !combo->itemData(i, kRawItemRole).isValid()) {
                combo->setItemData(i, combo->itemText(i), kRawItemRole);
            }
        }
    }
}

void resolveOne(QWidget* w) {
    const auto& table = LanguageTable::instance();
    if (const QVariant raw = w->property(kRawText); raw.isValid()) {
        setPlainText(w, table.resolve(raw.toString()));
    }
    if (const QVariant raw = w->property(kRawToolTip); raw.isValid()) {
        w->setToolTip(table.resolve(raw.toString()));
    }
    if (const QVariant raw = w->property(kRawPlaceholder); raw.isValid()) {
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->setPlaceholderText(table.resolve(raw.toString()));
        }
    }
    if (const QVariant raw = w->property(kRawTitle); raw.isValid()) {
        w->setWindowTitle(table.resolve(raw.toString()));
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < combo->count(); ++i) {
            if (const QVariant raw = combo->itemData(i, kRawItemRole); raw.isValid()) {
                combo->setItemText(i, table.resolve(raw.toString()));
            }
        }
    }
}

} // namespace

void captureKeys(QWidget* root) {
    captureOne(root);
    for (QWidget* child : root->findChildren<QWidget*>()) {
        captureOne(child);
    }
}

void resolveKeys(QWidget* root) {
    resolveOne(root);
    for (QWidget* child : root->findChildren<QWidget*>()) {
        resolveOne(child);
    }
}

void setKeyText(QWidget* widget, const QString& raw) {
    // A window with no text of its own, such as a KitWindow (plainText null), keeps the raw text
    // as its title record; a label, even as a window, always keeps it as its text.
    if (widget->isWindow() && plainText(widget).isNull() && !qobject_cast<QLabel*>(widget)) {
        widget->setProperty(kRawTitle, raw);
    } else {
        widget->setProperty(kRawText, raw);
    }
    // Resolves at once, so the widget shows the translated text without waiting for a resolveKeys
    // pass.
    resolveOne(widget);
}

void setLiteralText(QWidget* widget, const QString& text) {
    // Dropping the record first keeps a later resolveKeys from overwriting this text; tooltip,
    // title and item records stay.
    widget->setProperty(kRawText, QVariant());
    setPlainText(widget, text);
}

void forgetKeyText(QWidget* widget) {
    widget->setProperty(kRawText, QVariant());
}

void setKeyToolTip(QWidget* widget, const QString& raw) {
    widget->setProperty(kRawToolTip, raw);
    resolveOne(widget);
}

void addKeyItem(QComboBox* combo, const QString& raw, const QString& userData) {
    combo->addItem(LanguageTable::instance().resolve(raw), userData);
    // The raw text goes under its own role, so the userData that addItem stored in Qt::UserRole is
    // kept; the shown text is already resolved.
    combo->setItemData(combo->count() - 1, raw, kRawItemRole);
}

QString shownText(const QWidget* widget) {
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) {
        return combo->currentText();
    }
    const QString text = plainText(widget);
    // A top-level widget with no text falls back to its window title, as for a KitWindow whose
    // title came from setKeyText.
    if (text.isEmpty() && widget->isWindow()) {
        return widget->windowTitle();
    }
    return text;
}

} // namespace nevrix::kit
