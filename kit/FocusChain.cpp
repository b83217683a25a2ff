#include "kit/FocusChain.h"

#include "kit/CCircleProgressUI.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace nevrix::kit {

namespace {

bool named(const QWidget* w) {
    return !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"));
}

bool onlyScrolls(const QWidget* w) {
    return qobject_cast<const QAbstractScrollArea*>(w) != nullptr &&
           qobject_cast<const QAbstractItemView*>(w) == nullptr &&
           qobject_cast<const QTextEdit*>(w) == nullptr && qobject_cast<const QPlainTextEdit*>(w) == nullptr;
}

// The layout's widgets and nested layouts in reading order: a grid row by row, whatever order
// its cells were added in.
void layoutWidgets(QLayout* layout, QList<QWidget*>& out) {
    std::vector<int> items(static_cast<std::size_t>(layout->count()));
    for (int i = 0; i < layout->count(); ++i) {
        items[static_cast<std::size_t>(i)] = i;
    }
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        auto cell = [grid](int index) {
            int row = 0;
            int column = 0;
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
            return std::pair(row, column);
        };
        std::stable_sort(items.begin(), items.end(), [&](int a, int b) { return cell(a) < cell(b); });
    }
    for (const int i : items) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget()) {
            out.append(w);
        } else if (QLayout* inner = item->layout()) {
            layoutWidgets(inner, out);
        }
    }
}

QList<QWidget*> childrenInReadingOrder(QWidget* w) {
    QList<QWidget*> ordered;
    if (QLayout* layout = w->layout()) {
        layoutWidgets(layout, ordered);
    }
    // Children placed by hand (a scroll area's page, a picture's markers) come after the laid-out
    // ones, as they lie: top to bottom, then left to right.
    QList<QWidget*> placed;
    for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && !ordered.contains(child)) {
            placed.append(child);
        }
    }
    std::stable_sort(placed.begin(), placed.end(), [](const QWidget* a, const QWidget* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    return ordered + placed;
}

void collect(QWidget* w, QList<QWidget*>& out) {
    if (isKeyboardControl(w)) {
        // A control's own parts (a combo's edit, a spin box's buttons) are the control's business.
        out.append(w);
        return;
    }
    for (QWidget* child : childrenInReadingOrder(w)) {
        collect(child, out);
    }
}

} // namespace

bool isKeyboardControl(const QWidget* w) {
    if (w == nullptr || w->isWindow() || !named(w) || qobject_cast<const QLabel*>(w) != nullptr ||
        qobject_cast<const QScrollBar*>(w) != nullptr || onlyScrolls(w)) {
        return false;
    }
    if (const auto* ring = qobject_cast<const CCircleProgressUI*>(w)) {
        return ring->property("adjustable").toBool();
    }
    return qobject_cast<const QAbstractButton*>(w) != nullptr ||
           qobject_cast<const QComboBox*>(w) != nullptr ||
           qobject_cast<const QAbstractSlider*>(w) != nullptr ||
           qobject_cast<const QLineEdit*>(w) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(w) != nullptr ||
           qobject_cast<const QAbstractScrollArea*>(w) != nullptr ||
           // An own control that takes keys says so with its focus policy.
           (w->focusPolicy() & Qt::TabFocus) != 0;
}

void grantKeyboardFocus(QWidget* root) {
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (isKeyboardControl(w)) {
            if ((w->focusPolicy() & Qt::TabFocus) == 0) {
                // Keeps the click policy the layout chose: a click still does not take the focus.
                w->setFocusPolicy(static_cast<Qt::FocusPolicy>(w->focusPolicy() | Qt::TabFocus));
            }
            // A dialog makes its first push button that takes the focus its default, which Return
            // would then press from any edit of the window; Return presses the focused button only
            // (KitWindow).
            if (auto* push = qobject_cast<QPushButton*>(w)) {
                push->setAutoDefault(false);
            }
        } else if (named(w) && onlyScrolls(w) && (w->focusPolicy() & Qt::TabFocus) != 0) {
            // Tab goes to the controls inside; the area scrolls to show them.
            w->setFocusPolicy(static_cast<Qt::FocusPolicy>(w->focusPolicy() & ~Qt::TabFocus));
        }
    }
}

QList<QWidget*> readingOrder(QWidget* root) {
    QList<QWidget*> out;
    collect(root, out);
    return out;
}

void orderFocusChain(QWidget* root) {
    const QList<QWidget*> order = readingOrder(root);
    for (qsizetype i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

} // namespace nevrix::kit
