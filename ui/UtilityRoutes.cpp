// The main window's way into the custom EQ window and the utility dialogs: the "btn_costom_eq"
// button (shown with the "factoryEQ" setting on a record that has the window), the service tool
// behind "btn_debug" (shown with the "debug.ini" marker), and the option menu's preference and
// About entries.

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "app/Settings.h"
#include "controller/EqualizerManager.h"
#include "ui/CAboutWnd.h"
#include "ui/CCustomEqWnd.h"
#include "ui/CMainWnd.h"
#include "ui/CMemWrWnd.h"
#include "ui/CPreferenceWnd.h"

#include <cstdio>

namespace nevrix {

void openCustomEq(CMainWnd& wnd) {
    EqualizerManager* ctl = wnd.controller();
    if (ctl == nullptr) {
        return;
    }
    if (!currentModel().mENABLE_CUSTOM_EQ) {
        // Only --open and scripts get here: the button is shown only where the record has it.
        std::fprintf(stderr, "nevrix: model %s has no custom EQ; its window is not opened\n",
                     currentModel().mModelName);
        return;
    }
    CCustomEqWnd::Run(&wnd, *ctl);
}

void openPreference(CMainWnd& wnd) {
    if (EqualizerManager* ctl = wnd.controller()) {
        CPreferenceWnd::Run(&wnd, *ctl);
    }
}

void openAbout(CMainWnd& wnd) {
    if (EqualizerManager* ctl = wnd.controller()) {
        CAboutWnd::Run(&wnd, *ctl);
    }
}

void openMemoryTool(CMainWnd& wnd) {
    if (EqualizerManager* ctl = wnd.controller()) {
        CMemWrWnd::Run(&wnd, ctl->link());
    }
}

void addUtilityRoutes(CMainWnd& wnd) {
    // A button that is shown opens its window: the setting alone does not show the custom EQ
    // button on a record without the window.
    if (QWidget* button = wnd.control(QStringLiteral("btn_costom_eq"))) {
        button->setVisible(readSettingInt("config", "factoryEQ", 0) != 0 && currentModel().mENABLE_CUSTOM_EQ);
    }
    wnd.router()
        .table(QStringLiteral("main"))
        .on(QStringLiteral("click"), QStringLiteral("btn_costom_eq"),
            [&wnd](const kit::Notification&) { openCustomEq(wnd); });
    wnd.router()
        .table(QStringLiteral("after"))
        .on(QStringLiteral("click"), QStringLiteral("btn_debug"),
            [&wnd](const kit::Notification&) { openMemoryTool(wnd); });
    wnd.router()
        .table(QStringLiteral("menu"))
        .on(QStringLiteral("menuclick"), QStringLiteral("option_item_preference"),
            [&wnd](const kit::Notification&) { openPreference(wnd); })
        .on(QStringLiteral("menuclick"), QStringLiteral("option_item_about"),
            [&wnd](const kit::Notification&) { openAbout(wnd); });
}

} // namespace nevrix
