#pragma once

// Input as a user makes it, for programs that drive a window (the script mode): mouse presses,
// moves, wheel turns and keys are sent as events to the widget under the pointer or to the
// keyboard focus, so they pass the same event filters, signals and notifications as a hand on
// the mouse. Focus follows the widget's focus policy the way a real click or wheel turn gives it.

#include <QKeyCombination>
#include <QPoint>
#include <QString>

class QAction;
class QComboBox;
class QMenu;
class QWidget;

namespace nevrix::kit::input {

// Where a user takes hold of the control: a slider's handle, the box and text of a check or
// radio button, else the middle; in the control's own coordinates.
QPoint grip(QWidget* control);

// Press and release of the left button at the grip.
void click(QWidget* control);
// Press at the grip, move by `delta` in steps of a few pixels with the button held, release.
void drag(QWidget* control, QPoint delta);
// `steps` notches of the wheel at the grip, one event each; positive turns away from the user.
void wheel(QWidget* control, int steps);

// One key with its modifiers, pressed and released on the keyboard focus (or on `fallback`
// when nothing has the focus).
void pressKey(QKeyCombination key, QWidget* fallback);
// Types the text character by character on the keyboard focus.
void typeText(const QString& text, QWidget* fallback);

// Opens the combo's list, highlights item `index` and takes it with Return, as the keyboard
// does in the open list. False when the list did not take it (a disabled item).
bool chooseComboItem(QComboBox* combo, int index);

// Walks the open menu `root` to `action` through its submenus and takes it with Return. False
// when the action is not in that menu.
bool chooseMenuItem(QMenu* root, QAction* action);

} // namespace nevrix::kit::input
