#include "ui/CLoadingWnd.h"

#include "app/DebugLog.h"
#include "kit/CCircleProgressUI.h"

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

void CLoadingWnd::RunIn(QWidget* owner, CLoadingWnd*& slot) {
    CloseIn(slot);
    auto* loading = new CLoadingWnd(owner);
    QString error;
    if (!loading->create(&error)) {
        DebugLog("loading window: %s\n", error.toUtf8().constData());
        delete loading;
        return;
    }
    slot = loading;
    loading->runModal(owner);
    // CloseIn may already have let go of it while its modal run ended.
    if (slot == loading) {
        slot = nullptr;
    }
    loading->deleteLater();
}

void CLoadingWnd::CloseIn(CLoadingWnd*& slot) {
    if (slot != nullptr) {
        CLoadingWnd* loading = slot;
        slot = nullptr;
        loading->closeLoading();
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
