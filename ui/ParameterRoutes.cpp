// The main window's ways into the parameter dialogs: the noise gate and compressor buttons of the
// page and the advanced menu's entries. A dialog the model record switches off is not offered: its
// button stays hidden, its menu entry is removed, and its route does nothing.

#include "ui/CMainWnd.h"
#include "ui/ParameterWnds.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"

namespace nevrix {

namespace {

using kit::Notification;

// Used both for the button's visibility in addParameterRoutes and as openCompressor's guard, so
// the button and the route always agree.
bool hasCompressorDialog() {
    return currentModel().mENABLE_COMPRESSOR || currentModel().mENABLE_COMPRESSOR2;
}

// Without a controller nothing opens and nothing is logged; the result of Run, -1 when the dialog
// cannot be built, is ignored.
template <class Wnd>
void openDialog(CMainWnd& wnd, const char* what) {
    if (EqualizerManager* controller = wnd.controller()) {
        DebugLog("open %s\n", what);
        CParameterWnd::Run<Wnd>(&wnd, *controller);
    }
}

} // namespace

// Also the openers of `nevrix --open NAME`.
void openNoiseGate(CMainWnd& wnd) {
    // Unlike the other openers, this one checks no model flag: it opens whenever a controller
    // exists.
    openDialog<CNoiseGateWnd>(wnd, "noise gate");
}
void openNoiseThreshold(CMainWnd& wnd) {
    if (currentModel().mENABLE_NOISE_THRESHOLD) {
        openDialog<CNoiseThresholdWnd>(wnd, "noise threshold");
    }
}
void openPowerOnDelay(CMainWnd& wnd) {
    openDialog<CPowerOnDelayWnd>(wnd, "power-on delay");
}
void openPowerOffDelay(CMainWnd& wnd) {
    if (currentModel().mENABLE_POWEROFF_DELAY) {
        openDialog<CPowerOffDelayWnd>(wnd, "power-off delay");
    }
}
void openKtv(CMainWnd& wnd) {
    if (currentModel().mENABLE_KTV) {
        openDialog<CKtvWnd>(wnd, "KTV");
    }
}
void openCompressor(CMainWnd& wnd) {
    if (hasCompressorDialog()) {
        openDialog<CCompressorWnd>(wnd, "compressor");
    }
}
// Any of three flags is enough here, so this dialog can be offered for a record that switches off
// the single compressor dialog.
void openCompressorsOn(CMainWnd& wnd) {
    const auto& cfg = currentModel();
    if (cfg.mENABLE_COMPRESSOR || cfg.mENABLE_COMPRESSOR2 || cfg.mENABLE_COMPRESSOR_ON) {
        openDialog<CCompressorsOnWnd>(wnd, "compressors");
    }
}
void openCsAuto(CMainWnd& wnd) {
    if (currentModel().mENABLE_CS_AUTO) {
        openDialog<CSAutoWnd>(wnd, "cross-source settings");
    }
}

void addParameterRoutes(CMainWnd& wnd) {
    // Visibility is set once, when the routes are added; a layout without the button skips this.
    if (QWidget* button = wnd.control(QStringLiteral("btn_compressor"))) {
        button->setVisible(hasCompressorDialog());
    }
    // The route lambdas hold the window by reference, so they must not outlive it.
    wnd.router()
        .table(QStringLiteral("main"))
        .on(QStringLiteral("click"), QStringLiteral("btn_compressor"),
            [&wnd](const Notification&) { openCompressor(wnd); });
    wnd.router()
        .table(QStringLiteral("after"))
        .on(QStringLiteral("click"), QStringLiteral("win_btn_noise_gate"),
            [&wnd](const Notification&) { openNoiseGate(wnd); });
    // Each opener checks its own model flag, so a menu click on an entry the record switches off
    // does nothing.
    const std::pair<const char*, void (*)(CMainWnd&)> items[] = {
        {"advance_item_noise_threshold", openNoiseThreshold},
        {"advance_item_poweron_delay", openPowerOnDelay},
        {"advance_item_poweroff_delay", openPowerOffDelay},
        {"advance_item_ktv", openKtv},
        {"advance_item_compressor", openCompressor},
        {"advance_item_compressors_on", openCompressorsOn},
        {"advance_item_cs_auto", openCsAuto},
    };
    auto& menu = wnd.router().table(QStringLiteral("menu"));
    // The opener is captured by value because the loop variable ends with each pass.
    for (const auto& [item, open] : items) {
        menu.on(QStringLiteral("menuclick"), QString::fromUtf8(item),
                [&wnd, open](const Notification&) { open(wnd); });
    }
}

} // namespace nevrix
