// The main window's way into the automatic calibration: the "btn_irc" button and the advanced
// menu's item, both only where the model record has the calibration.

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "controller/EqualizerManager.h"
#include "ui/CAutoCalWnd.h"
#include "ui/CMainWnd.h"

#include <cstdio>

namespace nevrix {

namespace {

void openCalibrationWindow(CMainWnd& wnd, bool minimiseMain) {
    EqualizerManager* ctl = wnd.controller();
    if (ctl == nullptr) {
        return;
    }
    if (!currentModel().mENABLE_AUTO_CALIBRATION) {
        // Only --open and scripts get here: the menu offers the item where the record has it.
        std::fprintf(stderr, "nevrix: model %s has no automatic calibration; its window is not opened\n",
                     currentModel().mModelName);
        return;
    }
    if (CAutoCalWnd::Run(&wnd, *ctl, minimiseMain) == 1) {
        // The device changed its own settings: the page shows them only after a fresh read.
        DebugLog("Auto cal finished, need to sync data from dsp again!\n");
        ctl->Disconnect();
        ctl->Connect(false);
    }
}

} // namespace

// By name (--open, a script's open line): the main window stays up, so that a picture shows the
// calibration window over it.
void openCalibration(CMainWnd& wnd) {
    openCalibrationWindow(wnd, false);
}

void addAutoCalRoutes(CMainWnd& wnd) {
    const auto open = [&wnd](const kit::Notification&) { openCalibrationWindow(wnd, true); };
    wnd.router().table(QStringLiteral("after")).on(QStringLiteral("click"), QStringLiteral("btn_irc"), open);
    wnd.router()
        .table(QStringLiteral("menu"))
        .on(QStringLiteral("menuclick"), QStringLiteral("advance_item_autocal"), open);
}

} // namespace nevrix
