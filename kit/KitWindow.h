#pragma once

// The base of every window: built from a layout of the skin, controls found by name, user actions
// routed by notification type and control name, posted messages, timers by id, and the modal
// runner convention (1 for "confirm_btn", 0 for "cancel_btn" or "closebtn", 2 for "third_btn").

#include "kit/Notifier.h"
#include "kit/PostedMessage.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <map>

class QTimer;

namespace nevrix::kit {

class KitWindow : public QDialog {
    Q_OBJECT
public:
    explicit KitWindow(QWidget* parent = nullptr);
    ~KitWindow() override;

    // Builds the window's content from a layout resource name of the skin ("XML_MSG").
    bool loadLayout(const QString& resourceName, QString* error);
    QWidget* content() const { return mContent; }

    // The named control, or nullptr (also when it is of another class).
    QWidget* control(const QString& name) const;
    template <class T>
    T* control(const QString& name) const {
        return qobject_cast<T*>(control(name));
    }

    // Loads a sub-layout into the named container and watches its controls.
    QWidget* loadSubLayout(const QString& containerName, const QString& skinPath, QString* error);
    // Builds `count` copies of a template layout into the named container, indices first..first+count-1.
    bool instantiate(const QString& containerName, const QString& templatePath, int first, int count,
                     QString* error);
    // The same for a grid row: in names with two %d the second becomes `row` ("box_%d_%d").
    bool instantiateRow(const QString& containerName, const QString& templatePath, int row, int first,
                        int count, QString* error);

    NotifyRouter& router() { return mRouter; }
    Notifier& notifier() { return *mNotifier; }

    // A handle that any thread may keep to post to this window.
    MessageTarget target() const { return mTarget; }
    bool postMessage(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0,
                     std::unique_ptr<MessagePayload> payload = {}) const;

    // Handlers that features register for message values and timer ids, so that each feature
    // keeps its handling in its own file. A message goes to onMessage first and reaches the
    // registered handler when onMessage did not handle it; a timer tick goes to both.
    using MessageHandler = std::function<void(PostedMessage&)>;
    void handleMessage(unsigned message, MessageHandler handler);
    void handleTimer(int id, std::function<void()> handler);

    // Timers by id: setting an id that runs restarts it with the new period.
    void setTimer(int id, int periodMs);
    void stopTimer(int id);
    bool timerActive(int id) const;

    // Runs the window modally, centred over `owner` (or the screen); returns the code it ended with.
    // A window whose layouts are not scaled yet is scaled to the screen first.
    int runModal(QWidget* owner);
    // Scales the window's layouts, made for 96 DPI, to `dpi` (applyLayoutDpi), as the application's
    // style sheet scales the fonts; once: later calls do nothing.
    void scaleLayouts(int dpi);

    // Shows every key text of this window in the selected language again.
    void retranslate();
    // The same for every window that exists.
    static void retranslateAll();

protected:
    // Every notification of the window; the default passes it to the router.
    virtual void notify(const Notification& n);
    // Posted messages; return true when handled. The payload is freed afterwards unless taken.
    virtual bool onMessage(PostedMessage& message);
    virtual void onTimer(int id);

    // Routes "confirm_btn", "cancel_btn", "closebtn" and "third_btn" to the runner's codes.
    void addModalButtonRoutes();

    bool event(QEvent* e) override;
    // Return presses the focused button or check box (Space does so by itself).
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    // One posted message: onMessage, then the feature's handler when onMessage left it.
    void deliverMessage(PostedMessage& message);
    // Watches the controls of a part that was just loaded and puts them on the keyboard's way.
    void adopt(QWidget* part);
    void orderFocusChainIfStale();
    // Forgets the misses of this window and of the windows that own it.
    void gainedControls();

    QWidget* mContent = nullptr;
    bool mLayoutsScaled = false;
    // The Tab order follows the layouts; parts loaded since it was set are not in it yet.
    bool mFocusChainStale = true;
    Notifier* mNotifier = nullptr;
    NotifyRouter mRouter;
    MessageTarget mTarget;
    std::map<int, QTimer*> mTimers;
    std::map<unsigned, MessageHandler> mMessageHandlers;
    std::map<int, std::function<void()>> mTimerHandlers;
    // Controls found by name (see control()); a control that went is looked up again.
    mutable QHash<QString, QPointer<QWidget>> mControls;
    // Names asked for and not found since the window last gained controls (see control()).
    mutable QSet<QString> mMissing;
};

} // namespace nevrix::kit
