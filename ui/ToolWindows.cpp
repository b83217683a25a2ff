/*
 * Lists the tool windows that can be opened by name and gives the checks a scripted screenshot
 * needs. The constant table is the single source: toolWindows hands it out as a span,
 * findToolWindow searches it and toolWindowNames joins its names, so the table's order is the
 * order of the names in messages. shownOver decides which top-level widgets count as lying over
 * the main window; composedScreenshot paints those onto a grab of the main window and
 * anyWindowOver asks whether there are any. windowSettled combines the idle states of the
 * controller, the link, the window and the message targets.
 */
#include "ui/ToolWindows.h"

#include <algorithm>

#include "controller/EqualizerManager.h"
#include "kit/PostedMessage.h"
#include "ui/CMainWnd.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStringList>

namespace nevrix {

// Each opener lives with the routes of the control that opens its window.
void openLinkSelection(CMainWnd& wnd);
void openMixer(CMainWnd& wnd);
void openSceneManager(CMainWnd& wnd);
void openUpdateWindow(CMainWnd& wnd);
void openCalibration(CMainWnd& wnd);
void openNoiseGate(CMainWnd& wnd);
void openNoiseThreshold(CMainWnd& wnd);
void openPowerOnDelay(CMainWnd& wnd);
void openPowerOffDelay(CMainWnd& wnd);
void openKtv(CMainWnd& wnd);
void openCompressor(CMainWnd& wnd);
void openCompressorsOn(CMainWnd& wnd);
void openCsAuto(CMainWnd& wnd);
void openCustomEq(CMainWnd& wnd);
void openPreference(CMainWnd& wnd);
void openAbout(CMainWnd& wnd);
void openMemoryTool(CMainWnd& wnd);

namespace {

// Names must be unique: findToolWindow returns the first entry whose name matches, so a later
// entry with the same name could never be found.
constexpr ToolWindow kToolWindows[] = {
    {"link", "the selection of the output pairs to link", openLinkSelection},
    {"mixer", "the input mixer of the active source", openMixer},
    {"scenes", "the scene manager in load mode: the ten stored scenes of the device", openSceneManager},
    {"update", "the manual firmware update", openUpdateWindow},
    {"calibration", "the automatic calibration (models that have it)", openCalibration},
    {"noise-gate", "the noise gate: on/off, threshold and gain", openNoiseGate},
    {"noise-threshold", "the input noise threshold with the input meters (models that have it)",
     openNoiseThreshold},
    {"power-on-delay", "the ACC and REM OUT power-on delays", openPowerOnDelay},
    {"power-off-delay", "the power-off delay (models that have it)", openPowerOffDelay},
    {"ktv", "the karaoke effects (models that have them)", openKtv},
    {"compressor", "the compressor of the shown channel (models that have it)", openCompressor},
    {"compressors-on", "the compressors of every output channel (models that have them)", openCompressorsOn},
    {"cs-auto", "the cross-source automatic settings (models that have them)", openCsAuto},
    {"custom-eq", "bands 11 to 30 of the shown channel (models that have it)", openCustomEq},
    {"preference", "the preferences: link phase, link mute, what the USB port carries", openPreference},
    {"about", "the program, firmware and model versions", openAbout},
    {"memory", "the DSP memory service tool: read and write one word", openMemoryTool},
};

} // namespace

std::span<const ToolWindow> toolWindows() {
    return kToolWindows;
}

const ToolWindow* findToolWindow(const QString& name) {
    for (const ToolWindow& w : kToolWindows) {
        // An exact, case-sensitive comparison: "Mixer" finds no entry.
        if (name == QLatin1String(w.name)) {
            return &w;
        }
    }
    return nullptr;
}

QString toolWindowNames() {
    QStringList names;
    for (const ToolWindow& w : kToolWindows) {
        names << QString::fromLatin1(w.name);
    }
    return names.join(QStringLiteral(", "));
}

namespace {

// Counts only another visible top-level window that is not a popup; child widgets, hidden dialogs
// and popup menus are left out.
bool shownOver(const CMainWnd& wnd, const QWidget* w) {
    return w != &wnd && w->isVisible() && w->isWindow() && w->windowType() != Qt::Popup;
}

} // namespace

QPixmap composedScreenshot(const CMainWnd& wnd) {
    // grab() is a non-const member, hence the cast on a window taken by const reference.
    QPixmap shot = const_cast<CMainWnd&>(wnd).grab();
    QPainter painter(&shot);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (shownOver(wnd, w)) {
            // Each window is placed by its offset from the main window: with the main window at
            // (100, 50) and a dialog at (300, 200), the dialog's picture lands at (200, 150) in
            // the shot.
            painter.drawPixmap(w->geometry().topLeft() - wnd.geometry().topLeft(), w->grab());
        }
    }
    return shot;
}

bool anyWindowOver(const CMainWnd& wnd) {
    const auto widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(),
                       [&wnd](const QWidget* w) { return shownOver(wnd, w); });
}

bool windowSettled(const CMainWnd& wnd) {
    // Without a controller there is nothing to wait for, so the window counts as settled.
    const EqualizerManager* ctl = wnd.controller();
    // Replies are handled in turns: one still waiting would show an old value. While a loading
    // window is pending the page holds back input, as under the window itself.
    return ctl == nullptr || (!ctl->busy() && ctl->link().QueueIdle() && wnd.loadingWindow() == nullptr &&
                              !wnd.loadingPending() && kit::MessageTarget::waitingEverywhere() == 0);
}

} // namespace nevrix
