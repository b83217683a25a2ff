#include "kit/KitWindow.h"

#include "kit/ScreenDpi.h"

#include "kit/FocusChain.h"
#include "kit/KeyText.h"
#include "kit/UiLoader.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace nevrix::kit {

KitWindow::KitWindow(QWidget* parent) : QDialog(parent), mTarget(this) {
    mNotifier = new Notifier(this, [this](const Notification& n) { notify(n); });
}

KitWindow::~KitWindow() {
    // Cut the handle first: a worker posting from now on drops its payload instead of queueing
    // an event for a window that is half destroyed.
    mTarget.cut();
}

bool KitWindow::loadLayout(const QString& resourceName, QString* error) {
    QWidget* content = loadLayoutResource(resourceName, this, error);
    gainedControls();
    if (content == nullptr) {
        return false;
    }
    delete layout();
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(content);
    mContent = content;
    mLayoutsScaled = false;
    // The layout's top widget carries the window's title and size.
    if (const QVariant rawTitle = content->property("nx_raw_title"); rawTitle.isValid()) {
        setKeyText(this, rawTitle.toString());
    } else if (!content->windowTitle().isEmpty()) {
        setWindowTitle(content->windowTitle());
    }
    adopt(content);
    return true;
}

QWidget* KitWindow::control(const QString& name) const {
    if (name.isEmpty()) {
        return nullptr;
    }
    if (objectName() == name) {
        return const_cast<KitWindow*>(this);
    }
    // A page asks for its controls by name thousands of times while it is built and refreshed;
    // a search of the whole tree each time was a good part of the start-up. A control found once
    // is kept while it lives under that name in this window.
    if (const auto kept = mControls.constFind(name); kept != mControls.constEnd()) {
        QWidget* widget = kept.value();
        if (widget != nullptr && widget->objectName() == name && isAncestorOf(widget)) {
            return widget;
        }
    }
    // Pages ask for the controls of every input and channel a model could have, so a name that is
    // not there is asked for again and again. Named controls only come from the window's layouts
    // and from the windows it owns, so the misses are forgotten whenever either gains any.
    if (mMissing.contains(name)) {
        return nullptr;
    }
    QWidget* found = findChild<QWidget*>(name);
    if (found != nullptr) {
        mControls.insert(name, found);
    } else {
        mMissing.insert(name);
    }
    return found;
}

void KitWindow::gainedControls() {
    // A window finds the controls of the windows it owns too, so they forget their misses as well.
    for (QWidget* w = this; w != nullptr; w = w->parentWidget()) {
        if (auto* window = qobject_cast<KitWindow*>(w)) {
            window->mMissing.clear();
        }
    }
}

QWidget* KitWindow::loadSubLayout(const QString& containerName, const QString& skinPath, QString* error) {
    QWidget* container = control(containerName);
    if (container == nullptr) {
        *error = QStringLiteral("the window has no container %1").arg(containerName);
        return nullptr;
    }
    QWidget* part = loadInto(container, skinPath, error);
    gainedControls();
    if (part != nullptr) {
        adopt(part);
    }
    return part;
}

bool KitWindow::instantiate(const QString& containerName, const QString& templatePath, int first, int count,
                            QString* error) {
    QWidget* container = control(containerName);
    if (container == nullptr) {
        *error = QStringLiteral("the window has no container %1").arg(containerName);
        return false;
    }
    for (int i = first; i < first + count; ++i) {
        QWidget* part = instantiateTemplate(container, templatePath, i, error);
        gainedControls();
        if (part == nullptr) {
            return false;
        }
        adopt(part);
    }
    return true;
}

bool KitWindow::instantiateRow(const QString& containerName, const QString& templatePath, int row, int first,
                               int count, QString* error) {
    QWidget* container = control(containerName);
    if (container == nullptr) {
        *error = QStringLiteral("the window has no container %1").arg(containerName);
        return false;
    }
    for (int i = first; i < first + count; ++i) {
        QWidget* part = instantiateTemplate(container, templatePath, i, error, row);
        gainedControls();
        if (part == nullptr) {
            return false;
        }
        adopt(part);
    }
    return true;
}

void KitWindow::adopt(QWidget* part) {
    mNotifier->watch(part);
    grantKeyboardFocus(part);
    mFocusChainStale = true;
}

void KitWindow::orderFocusChainIfStale() {
    if (mFocusChainStale) {
        mFocusChainStale = false;
        orderFocusChain(this);
    }
}

bool KitWindow::postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                            std::unique_ptr<MessagePayload> payload) const {
    return mTarget.post(message, wParam, lParam, std::move(payload));
}

void KitWindow::setTimer(int id, int periodMs) {
    auto it = mTimers.find(id);
    if (it == mTimers.end()) {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] {
            onTimer(id);
            if (const auto handler = mTimerHandlers.find(id); handler != mTimerHandlers.end()) {
                handler->second();
            }
        });
        it = mTimers.emplace(id, timer).first;
    }
    it->second->start(periodMs);
}

void KitWindow::handleMessage(unsigned message, MessageHandler handler) {
    mMessageHandlers[message] = std::move(handler);
}

void KitWindow::handleTimer(int id, std::function<void()> handler) {
    mTimerHandlers[id] = std::move(handler);
}

void KitWindow::stopTimer(int id) {
    if (auto it = mTimers.find(id); it != mTimers.end()) {
        it->second->stop();
    }
}

bool KitWindow::timerActive(int id) const {
    const auto it = mTimers.find(id);
    return it != mTimers.end() && it->second->isActive();
}

void KitWindow::scaleLayouts(int dpi) {
    if (mLayoutsScaled || mContent == nullptr) {
        return;
    }
    mLayoutsScaled = true;
    applyLayoutDpi(mContent, dpi);
}

int KitWindow::runModal(QWidget* owner) {
    scaleLayouts(GetScreenFitDpi());
    adjustSize();
    const QRect area = owner != nullptr ? owner->window()->frameGeometry()
                                        : (screen() ? screen()->availableGeometry() : QRect());
    if (area.isValid()) {
        // A wide window (a column per output) takes its preferred width up to that of the page it
        // opens over, beyond the share of the screen that a window gets by default.
        resize(std::max(width(), std::min(sizeHint().width(), area.width())), height());
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    return exec();
}

void KitWindow::retranslate() {
    resolveKeys(this);
}

void KitWindow::retranslateAll() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        resolveKeys(top);
    }
}

void KitWindow::notify(const Notification& n) {
    NotificationObserver* observer = notificationObserver();
    if (observer != nullptr) {
        observer->notificationBegins(n);
    }
    mRouter.dispatch(n);
    // The routes may have closed a window or ended the controller that observed.
    if (observer != nullptr && notificationObserver() == observer) {
        observer->notificationEnded(n);
    }
}

bool KitWindow::onMessage(PostedMessage&) {
    return false;
}

void KitWindow::onTimer(int) {}

void KitWindow::addModalButtonRoutes() {
    mRouter.table(QStringLiteral("modal"))
        .on(QStringLiteral("click"), QStringLiteral("confirm_btn"), [this](const Notification&) { done(1); })
        .on(QStringLiteral("click"), QStringLiteral("cancel_btn"), [this](const Notification&) { done(0); })
        .on(QStringLiteral("click"), QStringLiteral("closebtn"), [this](const Notification&) { done(0); })
        .on(QStringLiteral("click"), QStringLiteral("third_btn"), [this](const Notification&) { done(2); });
}

bool KitWindow::event(QEvent* e) {
    if (e->type() == QEvent::ChildAdded) {
        gainedControls();
    }
    if (e->type() == MessageTarget::waitingEventType()) {
        mTarget.deliverWaiting([this](PostedMessage& message) { deliverMessage(message); });
        return true;
    }
    return QDialog::event(e);
}

void KitWindow::deliverMessage(PostedMessage& message) {
    if (!onMessage(message)) {
        if (const auto handler = mMessageHandlers.find(message.message());
            handler != mMessageHandlers.end()) {
            handler->second(message);
        }
    }
}

void KitWindow::keyPressEvent(QKeyEvent* e) {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (enter && !(e->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier))) {
        auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        if (button != nullptr && button->isEnabled() && button->isVisible()) {
            e->accept();
            // The same signal as a click; the route may close this window.
            button->click();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

void KitWindow::showEvent(QShowEvent* e) {
    // The first control to take the focus when the window becomes active is the first of the order.
    orderFocusChainIfStale();
    QDialog::showEvent(e);
}

bool KitWindow::focusNextPrevChild(bool next) {
    orderFocusChainIfStale();
    if (!QDialog::focusNextPrevChild(next)) {
        return false;
    }
    // A scroll area shows a control that Tab reached from outside it (the band table).
    QWidget* focused = focusWidget();
    for (QWidget* w = focused != nullptr ? focused->parentWidget() : nullptr; w != nullptr && w != this;
         w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(focused);
        }
    }
    return true;
}

} // namespace nevrix::kit
