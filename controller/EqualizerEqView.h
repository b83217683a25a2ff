#pragma once

// Small helpers of the EQ page code for reading and writing its controls; a missing control reads
// as empty and takes nothing.

#include "kit/CSButtonUI.h"
#include "kit/KeyText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <string>

namespace nevrix::eqview {

inline std::string text(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        return e->text().toStdString();
    }
    return {};
}

inline void setText(QWidget* w, const QString& t) {
    if (w != nullptr) {
        kit::setLiteralText(w, t);
    }
}

inline void setChecked(QWidget* w, bool on) {
    if (auto* sb = qobject_cast<kit::CSButtonUI*>(w)) {
        sb->setSelected(on);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w); b != nullptr && b->isCheckable()) {
        b->setChecked(on);
    }
}

inline bool isChecked(QWidget* w) {
    if (auto* sb = qobject_cast<kit::CSButtonUI*>(w)) {
        return sb->isSelected();
    }
    auto* b = qobject_cast<QAbstractButton*>(w);
    return b != nullptr && b->isChecked();
}

// The slider's value after setting v within its range; v itself when there is no slider.
inline int setSlider(QWidget* w, int v) {
    if (auto* s = qobject_cast<QSlider*>(w)) {
        s->setValue(std::clamp(v, s->minimum(), s->maximum()));
        return s->value();
    }
    return v;
}

inline int sliderValue(QWidget* w, int fallback) {
    auto* s = qobject_cast<QSlider*>(w);
    return s != nullptr ? s->value() : fallback;
}

inline int comboIndex(QWidget* w) {
    auto* c = qobject_cast<QComboBox*>(w);
    return c != nullptr ? c->currentIndex() : -1;
}

inline void setComboIndex(QWidget* w, int index) {
    if (auto* c = qobject_cast<QComboBox*>(w); c != nullptr && index >= 0 && index < c->count()) {
        c->setCurrentIndex(index);
    }
}

inline QString gainText(float g) {
    return QString::number(static_cast<double>(g), 'f', 1);
}

} // namespace nevrix::eqview
