#pragma once

// Keyboard reach of a window: every control the user can act on takes the focus by Tab, and the
// Tab order follows the page as it reads. The layouts keep many controls off the focus so that a
// click does not take it from an edit; such a control still takes it from the keyboard (TabFocus).
//
// The order is the layouts' own: a container's controls in the order of its layout (a grid row by
// row), nested layouts and containers in place, and children outside any layout after them, top to
// bottom and left to right. A panel is thus walked whole before the next, a row of repeated
// templates left to right. Hidden and disabled controls stay in the chain; Qt passes over them.

#include <QList>

class QWidget;

namespace nevrix::kit {

// Whether Tab should stop at `w`: a named control that acts (button, check box, combo box,
// slider, edit, list, an adjustable ring) or an own control that asks for the keyboard itself.
bool isKeyboardControl(const QWidget* w);

// Gives every keyboard control under `root` (and `root` itself) that refuses the focus the focus
// by Tab, and takes Tab away from containers that only scroll (the controls inside take it).
void grantKeyboardFocus(QWidget* root);

// The keyboard controls under `root` in reading order (see above).
QList<QWidget*> readingOrder(QWidget* root);

// Sets the window's Tab chain to the reading order of `root`.
void orderFocusChain(QWidget* root);

} // namespace nevrix::kit
