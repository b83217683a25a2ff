/*
 * Runs a modal firmware update: it builds its layout, routes the buttons and the path edit, and
 * keeps the chosen firmware path in mFirmwarePath, whether it comes from the chooser or from
 * typing. BeginUpdate checks the device link on the HID path, turns off the device's command
 * control, disables the controls and hands the path to mWorker along with target(). onMessage
 * turns the WM_UPDATE_* messages into bar values, tips and re-enabled controls. A creep timer
 * moves the bar between progress reports. Run blocks in the modal loop and joins the worker before
 * it reports whether the device was touched.
 */
#include "ui/CUpdateFwWnd.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "controller/WindowMessages.h"
#include "device/DspDevice.h"
#include "kit/KeyText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>

namespace nevrix {

namespace {

QString fromWide(const char16_t* text) {
    return QString::fromUtf16(text);
}

} // namespace

CUpdateFwWnd::CUpdateFwWnd(QWidget* owner, device::DspDevice& link, ChooseFile choose)
    : KitWindow(owner), mLink(link), mChoose(std::move(choose)) {
    setObjectName(QStringLiteral("UpdateFwWnd"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setModal(true);
}

// Blocks until the worker has ended, so it cannot report to a window that no longer exists.
CUpdateFwWnd::~CUpdateFwWnd() {
    mWorker.join();
}

bool CUpdateFwWnd::create(QString* error) {
    // When the layout fails to load, loadLayout fills error and no routes or progress are set up.
    if (!loadLayout(QStringLiteral("XML_UPDATE_FW"), error)) {
        return false;
    }
    setWindowTitle(QStringLiteral("updatefwwnd"));
    router()
        .table(QStringLiteral("modal"))
        .on(QStringLiteral("click"), QStringLiteral("closebtn"),
            [this](const kit::Notification&) { done(0); })
        .on(QStringLiteral("click"), QStringLiteral("cancel_btn"),
            [this](const kit::Notification&) { done(0); })
        .on(QStringLiteral("click"), QStringLiteral("file_btn"),
            [this](const kit::Notification&) { chooseFile(); })
        .on(QStringLiteral("setfocus"), QStringLiteral("file_path_edt"),
            [this](const kit::Notification&) {
                // A click into the empty path opens the chooser; the focus coming by Tab, or
                // passed on from a button that was just disabled, does not.
                if (auto* edit = control<QLineEdit>(QStringLiteral("file_path_edt"));
                    edit != nullptr && edit->text().isEmpty() &&
                    QApplication::mouseButtons() != Qt::NoButton) {
                    chooseFile();
                }
            })
        .on(QStringLiteral("textchanged"), QStringLiteral("file_path_edt"),
            [this](const kit::Notification&) {
                // A typed path reaches mFirmwarePath as well, so BeginUpdate uses whatever the
                // edit shows, converted to UTF-8.
                if (auto* edit = control<QLineEdit>(QStringLiteral("file_path_edt"))) {
                    mFirmwarePath = edit->text().toStdString();
                }
            })
        .on(QStringLiteral("click"), QStringLiteral("update_btn"),
            [this](const kit::Notification&) { BeginUpdate(); });
    showProgress(0);
    return true;
}

// Vendor-tool models (mJIELI_PLATFORM nonzero) offer only the MCU pattern. Other models join the
// MCU and flash patterns, with a comma in the description and a space in the pattern list. For
// example, "*.a" and "*.b" give "*.a,*.b(*.a *.b);;All Files(*)".
QString CUpdateFwWnd::fileFilter() {
    const ModelCfg& cfg = currentModel();
    const QString mcu = fromWide(cfg.mMCU_FILE);
    const QString flash = fromWide(cfg.mFLASH_FILE);
    QString description;
    QString patterns;
    if (cfg.mJIELI_PLATFORM != 0) {
        description = patterns = mcu;
    } else {
        description = mcu;
        patterns = mcu;
        if (!flash.isEmpty()) {
            description += QStringLiteral(",") + flash;
            patterns += QStringLiteral(" ") + flash;
        }
    }
    // When the record gives nothing to show, a generic .bin filter is offered instead.
    if (description.isEmpty()) {
        description = QStringLiteral("Firmware Files");
        patterns = QStringLiteral("*.bin *.BIN");
    }
    return QStringLiteral("%1(%2);;All Files(*)").arg(description, patterns);
}

void CUpdateFwWnd::chooseFile() {
    kit::FileDialogOptions options;
    options.filter = fileFilter();
    // With no chooser, or a cancelled dialog, the path is empty and the current path stays as it
    // was.
    const QString path = mChoose ? mChoose(options) : QString();
    if (path.isEmpty()) {
        return;
    }
    DebugLog("Upg_GetOpenFileName %s ok\n", path.toUtf8().constData());
    if (auto* edit = control<QLineEdit>(QStringLiteral("file_path_edt"))) {
        kit::setLiteralText(edit, path);
    }
    // The path is also stored directly, so it does not depend on the edit reporting its own
    // change.
    mFirmwarePath = path.toStdString();
}

void CUpdateFwWnd::enableControls(bool on) {
    // Close and cancel are included, so the window cannot be dismissed in the middle of an update.
    // The done, fail, load-fail and replug messages enable them again.
    for (const char* name : {"closebtn", "cancel_btn", "file_btn", "update_btn", "file_path_edt"}) {
        if (QWidget* w = control(QString::fromLatin1(name))) {
            w->setEnabled(on);
        }
    }
}

void CUpdateFwWnd::showProgress(int percent) {
    // mProgress is also the base from which the creep timer advances the bar.
    mProgress = percent;
    if (auto* bar = control<QProgressBar>(QStringLiteral("progress"))) {
        bar->setValue(percent);
    }
}

void CUpdateFwWnd::showTip(const QString& keyText, const std::string& reason) {
    showUpdateTip(control(QStringLiteral("update_tips")), keyText, reason);
}

void CUpdateFwWnd::BeginUpdate() {
    DebugLog("CUpdateFwWnd::BeginUpdate\n");
    const ModelCfg& cfg = currentModel();
    const bool vendorTool = cfg.mJIELI_PLATFORM != 0;
    // Only the HID path needs an open link; the vendor tool path skips this check.
    if (!vendorTool && !mLink.IsOpen()) {
        showTip(QStringLiteral("${please_plug_out_and_in}"), "no device is connected");
        return;
    }
    mLink.DisableCmdCtrl();
    showTip(QStringLiteral("${loading_fw}"));
    enableControls(false);
    if (vendorTool) {
        // On this path mTouched is set only if a replug message arrives later.
        mWorker.startVendorTool(mFirmwarePath, target());
        return;
    }
    showProgress(0);
    // Set before the worker starts, so Run returns 1 even when the upgrade then fails.
    mTouched = true;
    mWorker.start(mLink, {mFirmwarePath, cfg.mCheckID, 0, true}, target());
}

bool CUpdateFwWnd::onMessage(kit::PostedMessage& message) {
    // Gives an empty string when the message carries no UpdateReason payload.
    auto reason = [&message] {
        const auto* r = message.payloadAs<UpdateReason>();
        return r != nullptr ? r->value : std::string();
    };
    switch (message.message()) {
    case WM_UPDATE_PROGRESS:
        // wParam is the percent, shown on the bar and as the tip, so 42 becomes "42%".
        showProgress(static_cast<int>(message.wParam()));
        kit::setLiteralText(control(QStringLiteral("update_tips")),
                            QStringLiteral("%1%").arg(static_cast<int>(message.wParam())));
        return true;
    case WM_UPDATE_TICK:
        // A worker tick advances the bar exactly as the timer would.
        onTimer(UPDATE_CREEP_TIMER);
        return true;
    case WM_UPDATE_PROGRESS_RESET:
        showProgress(0);
        // Restarts the bar at 0 and lets it creep every 500 ms until done, fail or replug stops
        // the timer.
        setTimer(UPDATE_CREEP_TIMER, 500);
        return true;
    case WM_UPDATE_DONE:
        stopTimer(UPDATE_CREEP_TIMER);
        mSucceeded = true;
        showProgress(100);
        enableControls(true);
        showTip(QStringLiteral("${update_ok}"));
        return true;
    case WM_UPDATE_FAIL:
        stopTimer(UPDATE_CREEP_TIMER);
        enableControls(true);
        showTip(QStringLiteral("${update_fail}"), reason());
        return true;
    case WM_UPDATE_LOAD_FAIL:
        enableControls(true);
        showTip(QStringLiteral("${load_fw_fail}"), reason());
        return true;
    // A request to replug counts as a success and as a touch of the device.
    case WM_UPDATE_REPLUG:
        stopTimer(UPDATE_CREEP_TIMER);
        mSucceeded = true;
        mTouched = true;
        enableControls(true);
        showTip(QStringLiteral("${please_plug_out_and_in}"));
        return true;
    case WM_UPDATE_RECONNECTED:
        // The worker has the device back; the controller reads it when the window closes.
        return true;
    default:
        return KitWindow::onMessage(message);
    }
}

void CUpdateFwWnd::onTimer(int id) {
    if (id == UPDATE_CREEP_TIMER) {
        // progressCreep computes the next value from the last shown percent and the window's creep
        // counter.
        showProgress(progressCreep(mProgress, mCreepCounter));
        return;
    }
    KitWindow::onTimer(id);
}

int CUpdateFwWnd::Run(QWidget* owner, device::DspDevice& link, ChooseFile choose) {
    // The window lives on the stack for the length of this call.
    CUpdateFwWnd wnd(owner, link, std::move(choose));
    QString error;
    if (!wnd.create(&error)) {
        DebugLog("update window: %s\n", error.toUtf8().constData());
        return -1;
    }
    wnd.runModal(owner);
    // The join ends the worker before touchedDevice is read and before the window is destroyed.
    wnd.mWorker.join();
    return wnd.touchedDevice() ? 1 : 0;
}

} // namespace nevrix
