/*
 * Imitates a user on widgets by sending synthesized Qt events straight to them. Pointer actions
 * aim where a user would (a slider's handle, a check or radio click area, or the centre), hit the
 * deepest child there, and hand out focus as a real press or wheel turn would. Keys go to the
 * active popup, then the focus widget, then a given fallback. A handler may destroy its target, so
 * each later event waits on a QPointer to it.
 */
#include "kit/UserInput.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace nevrix::kit::input {

namespace {

// The options QSlider paints with, so that the handle is found where the style draws it.
QStyleOptionSlider sliderOption(const QSlider* slider) {
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.subControls = QStyle::SC_None;
    opt.activeSubControls = QStyle::SC_None;
    opt.orientation = slider->orientation();
    opt.maximum = slider->maximum();
    opt.minimum = slider->minimum();
    opt.tickPosition = slider->tickPosition();
    opt.tickInterval = slider->tickInterval();
    // upsideDown reads the layout direction that initFrom copied, so it must be set before
    // direction is forced to left-to-right, which keeps the mirroring from being applied twice. A
    // horizontal slider that is not inverted is upside down in a right-to-left window, and a
    // vertical one is upside down unless inverted.
    opt.upsideDown = slider->orientation() == Qt::Horizontal
                         ? slider->invertedAppearance() != (opt.direction == Qt::RightToLeft)
                         : !slider->invertedAppearance();
    opt.direction = Qt::LeftToRight;
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    if (slider->orientation() == Qt::Horizontal) {
        opt.state |= QStyle::State_Horizontal;
    }
    return opt;
}

// The deepest visible widget under `pos`, which is what a real pointer would hit.
QWidget* hitWidget(QWidget* control, QPoint pos, QPoint* local) {
    QWidget* child = control->childAt(pos);
    if (child == nullptr) {
        *local = pos;
        return control;
    }
    *local = child->mapFrom(control, pos);
    return child;
}

// A real press or wheel turn gives the focus to the first widget on the way up that takes it
// that way; events sent by a program do not, so it is done here.
void giveFocus(QWidget* w, Qt::FocusPolicy how) {
    for (; w != nullptr; w = w->parentWidget()) {
        // A widget qualifies only when its policy holds every bit of `how`, so wheel turns need
        // WheelFocus. A disabled or unsuitable widget passes the search on to its parent, and the
        // search never goes past the window.
        if (w->isEnabled() && (w->focusPolicy() & how) == how) {
            w->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (w->isWindow()) {
            return;
        }
    }
}

void sendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    // The keyboard modifiers held at the moment go with the event, so a held Shift reaches the
    // target as it would with a real click.
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons,
                      QApplication::keyboardModifiers());
    QApplication::sendEvent(target, &event);
}

QWidget* keyTarget(QWidget* fallback) {
    // An open popup comes first, given to its own focus widget or to itself. Otherwise the key
    // goes to the application's focus widget, else to `fallback`; if that is null, sendKey sends
    // nothing.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        return popup->focusWidget() != nullptr ? popup->focusWidget() : popup;
    }
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr ? focus : fallback;
}

void sendKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    if (target == nullptr) {
        return;
    }
    QPointer<QWidget> guard(target);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    // The press may have ended the window it went to.
    if (guard) {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(guard, &release);
    }
}

// The text a key types, as a keyboard gives it with the key.
QString keyText(QKeyCombination key) {
    const int code = key.key();
    if ((key.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
        return {};
    }
    switch (code) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\r");
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Backspace:
        return QStringLiteral("\b");
    default:
        break;
    }
    // Qt codes letters by their capitals, so Key_A gives "a", and "A" with Shift. Other printable
    // keys keep their character with or without Shift, so Key_1 with Shift still gives "1".
    if (code >= Qt::Key_Space && code <= Qt::Key_AsciiTilde) {
        const QChar c(code);
        return (key.keyboardModifiers() & Qt::ShiftModifier) != 0 ? QString(c) : QString(c.toLower());
    }
    return {};
}

// The search is depth-first: `path` holds the (menu, action) pairs from `menu` down to `action`,
// and a submenu that does not lead there is taken off again. For Open inside File, the path is
// [(root, File's action), (File menu, Open)].
bool findMenuPath(QMenu* menu, QAction* action, QList<QPair<QMenu*, QAction*>>& path) {
    for (QAction* a : menu->actions()) {
        if (a == action) {
            path.append({menu, a});
            return true;
        }
        if (a->menu() != nullptr) {
            path.append({menu, a});
            if (findMenuPath(a->menu(), action, path)) {
                return true;
            }
            path.removeLast();
        }
    }
    return false;
}

} // namespace

QPoint grip(QWidget* control) {
    if (auto* slider = qobject_cast<QSlider*>(control)) {
        const QStyleOptionSlider opt = sliderOption(slider);
        return slider->style()
            ->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider)
            .center();
    }
    const bool check = qobject_cast<QCheckBox*>(control) != nullptr;
    if (check || qobject_cast<QRadioButton*>(control) != nullptr) {
        // These take a click only on their box and text, not on the rest of their width.
        auto* button = static_cast<QAbstractButton*>(control);
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        opt.icon = button->icon();
        opt.iconSize = button->iconSize();
        const QRect r = button->style()->subElementRect(
            check ? QStyle::SE_CheckBoxClickRect : QStyle::SE_RadioButtonClickRect, &opt, button);
        // A style that gives no click area falls back to the centre below.
        if (r.isValid()) {
            return r.center();
        }
    }
    return control->rect().center();
}

void click(QWidget* control) {
    QPoint local;
    QWidget* target = hitWidget(control, grip(control), &local);
    QPointer<QWidget> guard(target);
    // Focus moves before the press, as with a real click. The release follows only if the press
    // left the target alive, and it reports no buttons held.
    giveFocus(target, Qt::ClickFocus);
    sendMouse(target, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
    if (guard) {
        sendMouse(guard, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
    }
}

void drag(QWidget* control, QPoint delta) {
    QPoint local;
    QWidget* target = hitWidget(control, grip(control), &local);
    QPointer<QWidget> guard(target);
    giveFocus(target, Qt::ClickFocus);
    sendMouse(target, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
    // A hand moves a few pixels between two reports of the pointer.
    constexpr int kPixelsPerMove = 4;
    const int distance = std::max(std::abs(delta.x()), std::abs(delta.y()));
    // There is one move per 4 pixels along the longer axis, rounded up and kept between 1 and 50.
    // A delta of (30, -10) gives 8 moves, (0, 0) gives one move on the spot, and 1000 pixels give
    // 50 moves of 20.
    const int moves = std::clamp((distance + kPixelsPerMove - 1) / kPixelsPerMove, 1, 50);
    for (int i = 1; i <= moves && guard; ++i) {
        // The moves take integer steps, and the last one lands exactly on local + delta. Each move
        // reports the left button as held, with no button changing.
        const QPoint at = local + QPoint(delta.x() * i / moves, delta.y() * i / moves);
        sendMouse(guard, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    }
    if (guard) {
        sendMouse(guard, QEvent::MouseButtonRelease, local + delta, Qt::LeftButton, Qt::NoButton);
    }
}

void wheel(QWidget* control, int steps) {
    QPoint local;
    QWidget* target = hitWidget(control, grip(control), &local);
    QPointer<QWidget> guard(target);
    giveFocus(target, Qt::WheelFocus);
    constexpr int kNotch = 120; // angle units of one notch, in eighths of a degree
    // One event is sent per notch, each a vertical angle delta of plus or minus 120. Zero steps
    // send nothing, though the focus has already moved.
    for (int i = 0; i < std::abs(steps) && guard; ++i) {
        QWheelEvent event(QPointF(local), QPointF(guard->mapToGlobal(local)), QPoint(),
                          QPoint(0, steps > 0 ? kNotch : -kNotch), Qt::NoButton,
                          QApplication::keyboardModifiers(), Qt::NoScrollPhase, false);
        QApplication::sendEvent(guard, &event);
    }
}

void pressKey(QKeyCombination key, QWidget* fallback) {
    sendKey(keyTarget(fallback), key.key(), key.keyboardModifiers(), keyText(key));
}

void typeText(const QString& text, QWidget* fallback) {
    for (const QChar c : text) {
        int code = Qt::Key_unknown;
        // An ASCII letter takes the code of its capital, so "q" is Key_Q. The case lives only in
        // the text, with no Shift.
        if (c.unicode() < 0x80 && c.isLetter()) {
            code = Qt::Key_A + (c.toUpper().unicode() - u'A');
        } else if (c.unicode() < 0x100 && c.isPrint()) {
            code = c.unicode(); // Qt numbers the Latin-1 keys by their characters
        }
        // The target is looked up again for each character, since a key may move the focus or
        // close a popup. Any other character goes as Key_unknown with its text.
        sendKey(keyTarget(fallback), code, Qt::NoModifier, QString(c));
    }
}

bool chooseComboItem(QComboBox* combo, int index) {
    // An index out of range returns false before the popup is opened.
    if (index < 0 || index >= combo->count()) {
        return false;
    }
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    // The model index uses the combo's model column and root, so it names the row the popup shows.
    view->setCurrentIndex(combo->model()->index(index, combo->modelColumn(), combo->rootModelIndex()));
    sendKey(view, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // A popup still visible after Return did not take the key, so it is closed and false is
    // returned. Otherwise the result says whether the combo now shows `index`.
    if (view->isVisible()) {
        combo->hidePopup();
        return false;
    }
    return combo->currentIndex() == index;
}

bool chooseMenuItem(QMenu* root, QAction* action) {
    QList<QPair<QMenu*, QAction*>> path;
    if (!findMenuPath(root, action, path)) {
        return false;
    }
    // Highlighting a submenu's entry opens it, as hovering does; Return takes the last entry.
    for (const auto& [menu, step] : path) {
        menu->setActiveAction(step);
    }
    // Return goes to the deepest menu. True means only that the path was found and the key was
    // sent.
    sendKey(path.last().first, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    return true;
}

} // namespace nevrix::kit::input
