#include "kit/RefusedMark.h"

#include <QStyle>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace nevrix::kit {

namespace {

const char* const kProperty = "nxrefused";
const char* const kTimerName = "nxrefusedTimer";

void showRefused(QWidget* w, bool on) {
    w->setProperty(kProperty, on);
    // A style sheet reads properties only when the widget is polished.
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

} // namespace

void markRefused(QWidget* w) {
    if (w == nullptr) {
        return;
    }
    auto* timer = w->findChild<QTimer*>(QString::fromLatin1(kTimerName), Qt::FindDirectChildrenOnly);
    if (timer == nullptr) {
        // Owned by the edit, so a page that goes away takes its pending mark with it.
        timer = new QTimer(w);
        timer->setObjectName(QString::fromLatin1(kTimerName));
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, w, [w] { showRefused(w, false); });
    }
    showRefused(w, true);
    timer->start(kRefusedMarkMs);
}

bool isMarkedRefused(const QWidget* w) {
    return w != nullptr && w->property(kProperty).toBool();
}

} // namespace nevrix::kit
