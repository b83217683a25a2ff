/*
 * Provides the shared message box. Each instance adds itself to a process-wide list when built and
 * removes itself when destroyed, so CloseAll can end every open box and OpenCount can report how
 * many exist. create loads the layout, routes the standard modal buttons, fills the title and
 * text, and hides the third button. The list form then labels and shows buttons in confirm,
 * cancel, third order and hides the rest. ShowMessageBox builds a box on the stack and runs it
 * modally.
 */
#include "ui/CMsgWnd.h"

#include "app/DebugLog.h"
#include "kit/KeyText.h"

#include <QAbstractButton>
#include <QLabel>

#include <algorithm>
#include <vector>

namespace nevrix {

namespace {
// Open boxes, on the user-interface thread only.
std::vector<CMsgWnd*>& openBoxes() {
    static std::vector<CMsgWnd*> boxes;
    return boxes;
}
} // namespace

CMsgWnd::CMsgWnd(QWidget* owner) : KitWindow(owner) {
    setObjectName(QStringLiteral("MsgWnd"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setModal(true);
    openBoxes().push_back(this);
}

CMsgWnd::~CMsgWnd() {
    auto& boxes = openBoxes();
    // The erase-remove idiom drops every entry equal to this box and leaves the other boxes in
    // their order.
    boxes.erase(std::remove(boxes.begin(), boxes.end(), this), boxes.end());
}

bool CMsgWnd::create(const QString& title, const QString& text, QString* error) {
    if (!loadLayout(QStringLiteral("XML_MSG"), error)) {
        return false;
    }
    addModalButtonRoutes();
    setWindowTitle(QStringLiteral("msgwnd"));
    if (auto* label = control<QLabel>(QStringLiteral("MessageTitle"))) {
        kit::setKeyText(label, title);
    }
    if (auto* label = control<QLabel>(QStringLiteral("MessageText"))) {
        kit::setKeyText(label, text);
    }
    // Hidden in the two-button form; the list form below shows it again when it is given three
    // texts.
    if (auto* third = control(QStringLiteral("third_btn"))) {
        third->hide();
    }
    return true;
}

bool CMsgWnd::create(const QString& title, const QString& text, const QStringList& buttons, QString* error) {
    if (!create(title, text, error)) {
        return false;
    }
    const QStringList names = {QStringLiteral("confirm_btn"), QStringLiteral("cancel_btn"),
                               QStringLiteral("third_btn")};
    for (int i = 0; i < names.size(); ++i) {
        auto* button = control<QAbstractButton>(names[i]);
        if (button == nullptr) {
            continue;
        }
        // Example: the list {"${confirm}"} labels confirm_btn and hides cancel_btn and third_btn;
        // three texts show all three buttons.
        if (i < buttons.size()) {
            kit::setKeyText(button, buttons[i]);
            button->show();
        } else {
            button->hide();
        }
    }
    return true;
}

int CMsgWnd::ShowMessageBox(QWidget* owner, const QString& title, const QString& text) {
    CMsgWnd box(owner);
    QString error;
    if (!box.create(title, text, &error)) {
        DebugLog("message box: %s\n", error.toUtf8().constData());
        return -1;
    }
    return box.runModal(owner);
}

int CMsgWnd::ShowMessageBox(QWidget* owner, const QString& title, const QString& text,
                            const QStringList& buttons) {
    CMsgWnd box(owner);
    QString error;
    if (!box.create(title, text, buttons, &error)) {
        DebugLog("message box: %s\n", error.toUtf8().constData());
        return -1;
    }
    return box.runModal(owner);
}

void CMsgWnd::CloseAll() {
    // Walks a copy of the list, so the loop is not affected if the list changes while the boxes
    // are being ended.
    for (CMsgWnd* box : std::vector<CMsgWnd*>(openBoxes())) {
        box->done(0);
    }
}

int CMsgWnd::OpenCount() {
    return static_cast<int>(openBoxes().size());
}

} // namespace nevrix
