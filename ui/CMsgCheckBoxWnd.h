#pragma once

// The two-choice box (layout "XML_CHECKBOX_MSG"): a title, a text and two options of which the
// user ticks one ("check_box_0", "check_box_1") before confirming. Confirming answers 1 or 2 for
// the option ticked and stays open while none is; "cancel_btn" and "closebtn" answer 0.

#include "kit/KitWindow.h"

namespace nevrix {

class CMsgCheckBoxWnd : public kit::KitWindow {
    Q_OBJECT
public:
    explicit CMsgCheckBoxWnd(QWidget* owner);
    // Texts are language keys or texts already looked up; an empty title or text keeps the
    // layout's, and the option labels are taken only when both are given.
    bool create(const QString& title, const QString& text, const QString& first, const QString& second,
                QString* error);

    // Runs the box over `owner`: 0, 1 or 2; -1 when the box cannot be built.
    static int Run(QWidget* owner, const QString& title, const QString& text, const QString& first,
                   const QString& second);

private:
    void confirm();
};

} // namespace nevrix
