#pragma once

// The message box of every window (layout "XML_MSG"): a title, a text and up to three buttons.
// "confirm_btn" returns 1, "cancel_btn" and "closebtn" return 0, "third_btn" returns 2. Titles,
// texts and button texts are language keys or texts already looked up.

#include "kit/KitWindow.h"

#include <QStringList>

namespace nevrix {

class CMsgWnd : public kit::KitWindow {
    Q_OBJECT
public:
    explicit CMsgWnd(QWidget* owner);
    ~CMsgWnd() override;

    // Confirmation form: the layout's two buttons (OK / Cancel).
    bool create(const QString& title, const QString& text, QString* error);
    // Button-list form: one to three button texts; with one the cancel button is hidden, with
    // three the third button is shown.
    bool create(const QString& title, const QString& text, const QStringList& buttons, QString* error);

    // Runs a box over `owner` and returns its answer; -1 when the box cannot be built.
    static int ShowMessageBox(QWidget* owner, const QString& title, const QString& text);
    static int ShowMessageBox(QWidget* owner, const QString& title, const QString& text,
                              const QStringList& buttons);

    // Ends every open message box with 0 (before the main window closes or a device goes away).
    static void CloseAll();
    static int OpenCount();
};

} // namespace nevrix
