#pragma once

// The name prompt of the scene manager (layout "XML_MSG_NAME"): one edit ("name_edt") that shows the
// current name and takes the new one. "return" or "confirm_btn" answers 1 with the text, "cancel_btn"
// and "closebtn" 0, "third_btn" 2.

#include "kit/KitWindow.h"

namespace nevrix {

class CNameMsgWnd : public kit::KitWindow {
    Q_OBJECT
public:
    CNameMsgWnd(QWidget* owner, QString& name);
    bool create(QString* error);

    // Runs the prompt over `owner`; `name` holds the entered text after 1. -1 when it cannot be built.
    static int Run(QWidget* owner, QString& name);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void accept() override;
    // With a record that takes no other input, the name keeps to ASCII.
    void keepAscii();

    QString& mName;
};

} // namespace nevrix
