/*
 * Runs the name prompt. The window holds a reference to the caller's string, shows it in name_edt
 * and writes the edit's text back only when the user accepts with return or confirm_btn. create
 * must succeed before runModal: it fails without name_edt, and every route that reads the edit is
 * added there. While the user types, keepAscii strips characters outside ASCII on models that
 * forbid other input. keyPressEvent moves focus back to the edit before the normal key handling.
 */
#include "ui/CNameMsgWnd.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace nevrix {

CNameMsgWnd::CNameMsgWnd(QWidget* owner, QString& name) : KitWindow(owner), mName(name) {
    setObjectName(QStringLiteral("NameMsgWnd"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setModal(true);
}

bool CNameMsgWnd::create(QString* error) {
    if (!loadLayout(QStringLiteral("XML_MSG_NAME"), error)) {
        return false;
    }
    setWindowTitle(QStringLiteral("namemsgwnd"));
    auto* edit = control<QLineEdit>(QStringLiteral("name_edt"));
    if (edit == nullptr) {
        *error = QStringLiteral("the name prompt has no name_edt");
        return false;
    }
    edit->setText(mName);
    edit->setFocus();
    router()
        .table(QStringLiteral("modal"))
        .on(QStringLiteral("return"), QStringLiteral("name_edt"),
            [this](const kit::Notification&) { accept(); })
        .on(QStringLiteral("click"), QStringLiteral("confirm_btn"),
            [this](const kit::Notification&) { accept(); })
        .on(QStringLiteral("click"), QStringLiteral("cancel_btn"),
            [this](const kit::Notification&) { done(0); })
        .on(QStringLiteral("click"), QStringLiteral("closebtn"),
            [this](const kit::Notification&) { done(0); })
        .on(QStringLiteral("click"), QStringLiteral("third_btn"),
            [this](const kit::Notification&) { done(2); })
        .on(QStringLiteral("textchanged"), QStringLiteral("name_edt"),
            [this](const kit::Notification&) { keepAscii(); });
    return true;
}

void CNameMsgWnd::accept() {
    if (auto* edit = control<QLineEdit>(QStringLiteral("name_edt"))) {
        // Writes through the reference held since construction; cancel, close and third_btn leave
        // the caller's string as it was passed in.
        mName = edit->text();
    }
    done(1);
}

void CNameMsgWnd::keepAscii() {
    if (!currentModel().mUNENABLE_INPUT_ZH) {
        return;
    }
    auto* edit = control<QLineEdit>(QStringLiteral("name_edt"));
    QString text = edit->text();
    // Every character above 127 is removed: "Hall 1é" becomes "Hall 1".
    text.removeIf([](QChar c) { return c.unicode() > 127; });
    // setText can raise textchanged again; comparing first means that second pass finds nothing to
    // strip and stops.
    if (text != edit->text()) {
        edit->setText(text);
        // The cursor goes to the end, because stripping can move the characters before it.
        edit->setCursorPosition(static_cast<int>(text.size()));
    }
}

void CNameMsgWnd::keyPressEvent(QKeyEvent* event) {
    // Keys typed anywhere in the prompt belong to the name.
    if (auto* edit = control<QLineEdit>(QStringLiteral("name_edt")); edit != nullptr && !edit->hasFocus()) {
        edit->setFocus();
    }
    KitWindow::keyPressEvent(event);
}

int CNameMsgWnd::Run(QWidget* owner, QString& name) {
    CNameMsgWnd wnd(owner, name);
    QString error;
    if (!wnd.create(&error)) {
        DebugLog("name prompt: %s\n", error.toUtf8().constData());
        return -1;
    }
    return wnd.runModal(owner);
}

} // namespace nevrix
