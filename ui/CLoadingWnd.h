#pragma once

// The modal loading window (layout "XML_LOADING", class "loadingwnd"): shown while a worker owns
// the profile, so the user cannot act meanwhile. Only the program closes it.

#include "kit/KitWindow.h"

namespace nevrix {

class CLoadingWnd : public kit::KitWindow {
    Q_OBJECT
public:
    explicit CLoadingWnd(QWidget* owner);

    bool create(QString* error);
    // Ends the modal run; safe to call when it is not running.
    void closeLoading();

    // For an owner that keeps its open loading window in `slot`: runs one over `owner` until it is
    // closed (an open one is closed first), and closes the one in `slot`, if any. The slot is
    // empty again once the window has ended.
    static void RunIn(QWidget* owner, CLoadingWnd*& slot);
    static void CloseIn(CLoadingWnd*& slot);

protected:
    void onTimer(int id) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    static constexpr int kSpinTimer = 1;
    int mStep = 0;
};

} // namespace nevrix
