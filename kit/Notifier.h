#pragma once

// Notifications: what the user did to a named control, by the type names the router expects
// ("click", "selectchanged", "itemselect", "itemclick", "itemactivate", "valuechanged",
// "movevaluechanged", "valuechangedup", "valuechangeddown", "valuechangedleft",
// "valuechangedright", "return", "killfocus", "setfocus", "textchanged", "dbclick", "windowsize").
// Only user actions raise them: a value the program sets never does, so handlers that update
// controls can never loop back into themselves.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;

#include <deque>
#include <functional>
#include <vector>

namespace nevrix::kit {

struct Notification {
    QString type;
    QPointer<QWidget> sender;
    QString name;     // the sender's object name
    QString userData; // the sender's user data text
    int index = -1;   // the user data as a number, -1 when it is none
    int item = -1;    // the chosen item of combos and lists
};

// Told around every notification of every window: before its routes run and after they ran. The
// controller's undo history watches the user's actions so, in the main window and in every tool
// window alike. At most one observer; nullptr removes it.
class NotificationObserver {
public:
    virtual ~NotificationObserver() = default;
    virtual void notificationBegins(const Notification& n) = 0;
    virtual void notificationEnded(const Notification& n) = 0;
};
void setNotificationObserver(NotificationObserver* observer);
NotificationObserver* notificationObserver();

// Watches the named controls of a window and raises their notifications.
class Notifier : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const Notification&)>;
    Notifier(QWidget* window, Sink sink);

    // Watches every named control below `root` that is not watched yet; call again after
    // loading a sub-layout or building repeated controls.
    void watch(QWidget* root);

    // Raises a notification for a control as the user would (used by own controls and tests).
    void raise(const QString& type, QWidget* sender, int item = -1);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchOne(QWidget* widget);
    // Events of a combo's popup: a second press on the combo while the popup is open.
    bool comboPopupEvent(QComboBox* combo, QEvent* event);

    QWidget* mWindow;
    Sink mSink;
};

// Routes notifications to handlers by type and control name. Routes live in tables; within a
// table the first matching route runs, and every table is tried in the order it was made. Each
// feature adds its own routes, so the window never grows one long chain of comparisons.
class NotifyRouter {
public:
    using Handler = std::function<void(const Notification&)>;
    enum class Match { Exact, Prefix };

    class Table {
    public:
        // `types` is one type name or several separated by '|' ("valuechanged|movevaluechanged").
        Table& on(const QString& types, const QString& name, Handler handler);
        Table& onPrefix(const QString& types, const QString& prefix, Handler handler);
        // A route that runs for any control name.
        Table& onAny(const QString& types, Handler handler);

    private:
        friend class NotifyRouter;
        struct Route {
            QStringList types;
            QString name;
            Match match;
            bool any;
            Handler handler;
        };
        bool dispatch(const Notification& n) const;
        bool handles(const QString& type, const QString& name) const;
        std::vector<Route> mRoutes;
    };

    // The table of this name, made at the end of the order when it does not exist yet.
    Table& table(const QString& name);
    // Returns true when at least one route ran.
    bool dispatch(const Notification& n) const;
    // True when a notification of this type and control name would reach a route.
    bool handles(const QString& type, const QString& name) const;

private:
    std::deque<std::pair<QString, Table>> mTables; // deque: references to tables stay valid
};

} // namespace nevrix::kit
