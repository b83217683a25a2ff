/*
 * Binds parameter rows to a window's sliders and edits and routes their notifications to the row
 * logic. The constructor sets each slider's range, registers the routes in the named table and
 * shows every row. From then on each route changes the row through mRows, calls show(i) to put
 * back what the rows hold, and calls the changed callback. commit is the one place a typed text is
 * taken, shared by Return, focus loss and the arrow steps.
 */
#include "ui/ValueRows.h"

#include "kit/KeyText.h"
#include "kit/RefusedMark.h"

#include <QLineEdit>
#include <QSlider>

namespace nevrix {

using kit::Notification;

ValueRows::ValueRows(kit::KitWindow& wnd, ParamRows rows, const QString& table,
                     std::function<void(int)> changed)
    : mWnd(wnd), mRows(std::move(rows)), mChanged(std::move(changed)) {
    for (int i = 0; i < mRows.size(); ++i) {
        // A row with an empty slider name has no slider and gets no range.
        if (QSlider* s = slider(i)) {
            s->setRange(mRows.row(i).scale.minPos, mRows.row(i).scale.maxPos);
        }
    }
    addRoutes(table);
    showAll();
}

QLineEdit* ValueRows::edit(int i) const {
    return mWnd.control<QLineEdit>(QString::fromStdString(mRows.row(i).edit));
}

QSlider* ValueRows::slider(int i) const {
    const std::string& name = mRows.row(i).slider;
    return name.empty() ? nullptr : mWnd.control<QSlider>(QString::fromStdString(name));
}

void ValueRows::show(int i) {
    if (QSlider* s = slider(i)) {
        s->setValue(mRows.position(i));
    }
    // An edit with focus and unsaved typing keeps its text, so a refresh from elsewhere does not
    // wipe what the user is entering.
    if (QLineEdit* e = edit(i); e != nullptr && !(e->hasFocus() && e->isModified())) {
        kit::setLiteralText(e, QString::fromStdString(mRows.text(i)));
    }
}

void ValueRows::showAll() {
    for (int i = 0; i < mRows.size(); ++i) {
        show(i);
    }
}

void ValueRows::setEnabled(bool on) {
    for (int i = 0; i < mRows.size(); ++i) {
        if (QSlider* s = slider(i)) {
            s->setEnabled(on);
        }
        if (QLineEdit* e = edit(i)) {
            e->setEnabled(on);
        }
    }
}

void ValueRows::focusEdit(int i) {
    if (QLineEdit* e = edit(i); e != nullptr && e->isEnabled()) {
        e->setFocus(Qt::OtherFocusReason);
        e->selectAll();
    }
}

void ValueRows::commit(int i) {
    QLineEdit* e = edit(i);
    if (e == nullptr) {
        return;
    }
    const std::string text = e->text().toStdString();
    // What the edit shows was put there from the profile: only a text the user typed is read.
    e->setModified(false);
    // On a refused text the stored value is written back and the edit is marked; the changed
    // callback is not called.
    if (!mRows.Type(i, text)) {
        kit::setLiteralText(e, QString::fromStdString(mRows.text(i)));
        kit::markRefused(e);
        return;
    }
    show(i);
    if (mChanged) {
        mChanged(i);
    }
}

void ValueRows::addRoutes(const QString& tableName) {
    auto& table = mWnd.router().table(tableName);
    for (int i = 0; i < mRows.size(); ++i) {
        const ParamRow& r = mRows.row(i);
        if (!r.slider.empty()) {
            table.on(QStringLiteral("valuechanged|movevaluechanged"), QString::fromStdString(r.slider),
                     [this, i](const Notification& n) {
                         auto* s = qobject_cast<QSlider*>(n.sender.data());
                         if (s == nullptr) {
                             return;
                         }
                         // The slider's position goes to the rows, then the edit shows the
                         // resulting value and takes the focus with its text selected.
                         mRows.Slide(i, s->value());
                         show(i);
                         focusEdit(i);
                         if (mChanged) {
                             mChanged(i);
                         }
                     });
        }
        const QString edit = QString::fromStdString(r.edit);
        table.on(QStringLiteral("return"), edit, [this, i](const Notification&) {
            commit(i);
            focusEdit(i);
        });
        table.on(QStringLiteral("killfocus"), edit, [this, i](const Notification& n) {
            auto* e = qobject_cast<QLineEdit*>(n.sender.data());
            // Only typed text is committed: after a commit the modified flag is clear, so leaving
            // the edit then stores nothing a second time.
            if (e != nullptr && e->isModified()) {
                commit(i);
            }
        });
        table.on(QStringLiteral("valuechangedup|valuechangeddown"), edit, [this, i](const Notification& n) {
            if (QLineEdit* e = this->edit(i); e != nullptr && e->isModified()) {
                commit(i); // what was typed counts before the step
            }
            // Step reports whether the value moved; when it did not, nothing is shown or called,
            // but the edit still takes the focus.
            if (mRows.Step(i, n.type == QLatin1String("valuechangedup"))) {
                show(i);
                if (mChanged) {
                    mChanged(i);
                }
            }
            focusEdit(i);
        });
        table.on(
            QStringLiteral("valuechangedleft|valuechangedright"), edit, [this, i](const Notification& n) {
                const int step = n.type == QLatin1String("valuechangedright") ? 1 : -1;
                const int count = mRows.size();
                // The last of the count tries lands on row i itself, so when no other edit is
                // enabled and visible the focus comes back to i.
                for (int k = 1; k <= count; ++k) {
                    // The double modulo keeps the index in range for a negative step: with four
                    // rows, left from row 0 gives (0 - 1) % 4 = -1, then (-1 + 4) % 4 = 3.
                    const int next = ((i + step * k) % count + count) % count;
                    if (QLineEdit* e = this->edit(next); e != nullptr && e->isEnabled() && e->isVisible()) {
                        focusEdit(next);
                        return;
                    }
                }
            });
    }
}

} // namespace nevrix
