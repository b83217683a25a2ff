/*
 * Builds the two-choice box from its layout and runs it modally. create fills in the texts and
 * binds the buttons, and Run then returns the answer passed to done. When create fails, Run logs
 * the error and answers -1 without showing the box.
 */
#include "ui/CMsgCheckBoxWnd.h"

#include "app/DebugLog.h"
#include "kit/KeyText.h"

#include <QAbstractButton>

namespace nevrix {

CMsgCheckBoxWnd::CMsgCheckBoxWnd(QWidget* owner) : KitWindow(owner) {
    setObjectName(QStringLiteral("MsgCheckBoxWnd"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setModal(true);
}

bool CMsgCheckBoxWnd::create(const QString& title, const QString& text, const QString& first,
                             const QString& second, QString* error) {
    if (!loadLayout(QStringLiteral("XML_CHECKBOX_MSG"), error)) {
        return false;
    }
    setWindowTitle(QStringLiteral("MsgCheckBoxWnd"));
    if (QWidget* w = control(QStringLiteral("MessageTitle")); w != nullptr && !title.isEmpty()) {
        kit::setKeyText(w, title);
    }
    if (QWidget* w = control(QStringLiteral("MessageText")); w != nullptr && !text.isEmpty()) {
        kit::setKeyText(w, text);
    }
    // Both labels or neither: with only one given, the layout's own labels stay, so the two
    // options never mix sources.
    if (!first.isEmpty() && !second.isEmpty()) {
        if (QWidget* w = control(QStringLiteral("check_box_0"))) {
            kit::setKeyText(w, first);
        }
        if (QWidget* w = control(QStringLiteral("check_box_1"))) {
            kit::setKeyText(w, second);
        }
    }
    // Cancel and close answer 0 at once, but confirm ends the box only once an option is ticked.
    router()
        .table(QStringLiteral("modal"))
        .on(QStringLiteral("click"), QStringLiteral("confirm_btn"),
            [this](const kit::Notification&) { confirm(); })
        .on(QStringLiteral("click"), QStringLiteral("cancel_btn"),
            [this](const kit::Notification&) { done(0); })
        .on(QStringLiteral("click"), QStringLiteral("closebtn"),
            [this](const kit::Notification&) { done(0); });
    return true;
}

void CMsgCheckBoxWnd::confirm() {
    // Options are checked in order, so if both are ticked the first wins: check_box_0 gives k=0
    // and answers 1.
    for (int k = 0; k < 2; ++k) {
        if (auto* option = control<QAbstractButton>(QStringLiteral("check_box_%1").arg(k));
            option != nullptr && option->isChecked()) {
            done(k + 1);
            return;
        }
    }
    // Neither ticked: there is no answer yet, so the box stays.
}

int CMsgCheckBoxWnd::Run(QWidget* owner, const QString& title, const QString& text, const QString& first,
                         const QString& second) {
    // The box lives on the stack and is destroyed when Run returns.
    CMsgCheckBoxWnd wnd(owner);
    QString error;
    if (!wnd.create(title, text, first, second, &error)) {
        DebugLog("two-choice box: %s\n", error.toUtf8().constData());
        return -1;
    }
    return wnd.runModal(owner);
}

} // namespace nevrix
