#include "ui/CLoadingWnd.h"

#include "ui/kit/CCircleProgressUI.h"

#include <QKeyEvent>

namespace nevrix {

CLoadingWnd::CLoadingWnd(QWidget* owner) : KitWindow(owner) {
    setObjectName(QStringLiteral("loadingwnd"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setModal(true);
}

bool CLoadingWnd::create(QString* error) {
    if (!loadLayout(QStringLiteral("XML_LOADING"), error)) {
        return false;
    }
    setTimer(kSpinTimer, 40);
    return true;
}

void CLoadingWnd::closeLoading() {
    stopTimer(kSpinTimer);
    if (isVisible()) {
        done(0);
    }
}

void CLoadingWnd::onTimer(int id) {
    if (id != kSpinTimer) {
        return;
    }
    if (auto* ring = control<kit::CCircleProgressUI>(QStringLiteral("loading_progress"))) {
        mStep = (mStep + 4) % (ring->maximum() - ring->minimum() + 1);
        ring->setValue(mStep);
    }
}

void CLoadingWnd::keyPressEvent(QKeyEvent* event) {
    // Escape would end the modal run while the worker still owns the profile.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    KitWindow::keyPressEvent(event);
}

void CLoadingWnd::reject() {
    // Closing from the window system is refused for the same reason.
}

} // namespace nevrix
