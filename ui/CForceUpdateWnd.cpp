#include "ui/CForceUpdateWnd.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "controller/WindowMessages.h"
#include "device/DspDevice.h"
#include "kit/KeyText.h"
#include "kit/LanguageTable.h"

#include <QAbstractButton>
#include <QProgressBar>

namespace nevrix {

CForceUpdateWnd::CForceUpdateWnd(QWidget* owner, device::DspDevice& link, QString mcuPath, QString flashPath,
                                 OpenManual openManual)
    : KitWindow(owner), mLink(link), mMcuPath(std::move(mcuPath)), mFlashPath(std::move(flashPath)),
      mOpenManual(std::move(openManual)) {
    // The window is a frameless, modal tool window, so the update runs over its owner and holds
    // input until `done` ends it.
    setObjectName(QStringLiteral("ForceUpdateWnd"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setModal(true);
}

// Both background jobs are joined before the window goes, so neither posts to a window that no
// longer exists. The `joinable` check is needed because `join` on a `std::thread` that never
// started throws `std::system_error`.
CForceUpdateWnd::~CForceUpdateWnd() {
    mWorker.join();
    if (mResetThread.joinable()) {
        mResetThread.join();
    }
}

bool CForceUpdateWnd::create(QString* error) {
    if (!loadLayout(QStringLiteral("XML_FORCE_UPDATE"), error)) {
        return false;
    }
    setWindowTitle(QStringLiteral("updatefwwnd"));
    kit::setLiteralText(control(QStringLiteral("mcu_file")), mMcuPath);
    kit::setLiteralText(control(QStringLiteral("flash_file")), mFlashPath);
    // A hidden box is never read as ticked, because `ContinueUpdate` requires `isVisible()` before
    // it starts the factory reset.
    if (QWidget* box = control(QStringLiteral("check_box_facotry"))) {
        box->setVisible(currentModel().mHIDE_FORCE_UPDATE_BOX == 0);
    }
    router()
        .table(QStringLiteral("modal"))
        .on(QStringLiteral("click"), QStringLiteral("closebtn"),
            [this](const kit::Notification&) { done(0); })
        .on(QStringLiteral("click"), QStringLiteral("cancel_btn"),
            [this](const kit::Notification&) { done(0); })
        .on(QStringLiteral("click"), QStringLiteral("update_btn"), [this](const kit::Notification&) {
            // With no firmware carried and `mJIELI_PLATFORM` zero, the button runs the manual
            // update instead. Only when that returns 1 does the window end with 1 and a pending
            // reread; any other answer leaves it open. With `mJIELI_PLATFORM` nonzero,
            // `BeginUpdate` runs even with both paths empty and ends at the "${update_no_file}"
            // tip.
            if (carriesNothing() && currentModel().mJIELI_PLATFORM == 0) {
                if (mOpenManual && mOpenManual() == 1) {
                    mReread = true;
                    done(1);
                }
                return;
            }
            BeginUpdate();
        });
    if (carriesNothing() && currentModel().mJIELI_PLATFORM == 0) {
        // Nothing to send: say why, and offer the way that works.
        showTip(QStringLiteral("${update_no_carried_fw}"));
        kit::setKeyText(control(QStringLiteral("update_btn")), QStringLiteral("${update_open_manual}"));
    }
    return true;
}

// The close button is disabled too, so nothing the user clicks can end the modal run while a stage
// is in progress.
void CForceUpdateWnd::enableButtons(bool on) {
    for (const char* name : {"update_btn", "cancel_btn", "closebtn"}) {
        if (QWidget* w = control(QString::fromLatin1(name))) {
            w->setEnabled(on);
        }
    }
}

// Returns a reference so that both `showStageProgress` and the creep timer write the counter of
// the running stage. `kIdle` and `kFactory` both map to `mMcuProgress`.
int& CForceUpdateWnd::stageProgress() {
    return mStage == kFlash ? mFlashProgress : mMcuProgress;
}

void CForceUpdateWnd::showStageProgress(int percent) {
    stageProgress() = percent;
    if (auto* bar = control<QProgressBar>(mStage == kFlash ? QStringLiteral("flash_progress")
                                                           : QStringLiteral("mcu_progress"))) {
        bar->setValue(percent);
    }
    QString text =
        kit::LanguageTable::instance().resolve(mStage == kFlash ? QStringLiteral("${update_progress_flash}")
                                                                : QStringLiteral("${update_progress_mcu}"));
    // The resolved text is read as a printf-style template: with 42, "%d%%" becomes "42%".
    text.replace(QStringLiteral("%d"), QString::number(percent))
        .replace(QStringLiteral("%%"), QStringLiteral("%"));
    kit::setLiteralText(control(QStringLiteral("update_tips")), text);
}

void CForceUpdateWnd::showTip(const QString& keyText, const std::string& reason) {
    showUpdateTip(control(QStringLiteral("update_tips")), keyText, reason);
}

void CForceUpdateWnd::BeginUpdate() {
    DebugLog("CForceUpdateWnd::BeginUpdate\n");
    const ModelCfg& cfg = currentModel();
    const bool vendorTool = cfg.mJIELI_PLATFORM != 0;
    // Only the `DspDevice` path needs an open link. When it is closed, the call returns without
    // touching the stage or the buttons.
    if (!vendorTool && !mLink.IsOpen()) {
        return;
    }
    mLink.DisableCmdCtrl();
    const bool hasMcu = !mMcuPath.isEmpty();
    const bool hasFlash = !mFlashPath.isEmpty();
    // The next stage follows from the current one and the model's order. For example, with flash
    // first and both paths set, a fresh call picks `kFlash` and the call from `kFlash` picks
    // `kMcu`. With MCU first and only a flash path, a fresh call goes straight to `kFlash`.
    const bool fresh = mStage == kIdle;
    int next = kIdle;
    if (cfg.mUPDATE_FLASH_FIRST) {
        if (fresh) {
            next = hasFlash ? kFlash : (hasMcu ? kMcu : kIdle);
        } else if (mStage == kFlash && hasMcu) {
            next = kMcu;
        }
    } else {
        if (fresh) {
            next = hasMcu ? kMcu : (hasFlash ? kFlash : kIdle);
        } else if (mStage == kMcu && hasFlash) {
            next = kFlash;
        }
    }
    // Bars are cleared and buttons disabled only at the first stage, so the second stage leaves
    // the finished first bar at its value.
    if (fresh) {
        mMcuProgress = mFlashProgress = 0;
        for (const char* bar : {"mcu_progress", "flash_progress"}) {
            if (auto* b = control<QProgressBar>(QString::fromLatin1(bar))) {
                b->setValue(0);
            }
        }
        enableButtons(false);
    }
    if (next == kIdle) {
        showTip(QStringLiteral("${update_no_file}"));
        enableButtons(true);
        mStage = kIdle;
        return;
    }
    mStage = next;
    showTip(mStage == kMcu ? QStringLiteral("${update_check_mcu}") : QStringLiteral("${update_check_flash}"));
    const QString path = mStage == kMcu ? mMcuPath : mFlashPath;
    // With `mJIELI_PLATFORM` nonzero the worker's vendor-tool path takes the image. Its result
    // comes back as the same posted messages.
    if (vendorTool) {
        mWorker.startVendorTool(path.toStdString(), target());
        return;
    }
    // The start message is chosen by stage; `onMessage` answers either one with that stage's start
    // tip.
    mWorker.start(mLink,
                  {path.toStdString(), cfg.mCheckID,
                   mStage == kMcu ? WM_UPDATE_START_MCU : WM_UPDATE_START_FLASH, true},
                  target());
}

// When the first stage is done and the other image exists, `BeginUpdate` runs again with `mStage`
// not idle, so it picks the second stage. Otherwise the run ends here: a ticked factory box starts
// the reset, and `kFactory` or `kIdle` just finish.
void CForceUpdateWnd::ContinueUpdate() {
    DebugLog("CForceUpdateWnd::ContinueUpdate stage %d\n", mStage);
    const bool flashFirst = currentModel().mUPDATE_FLASH_FIRST;
    if ((flashFirst && mStage == kFlash && !mMcuPath.isEmpty()) ||
        (!flashFirst && mStage == kMcu && !mFlashPath.isEmpty())) {
        BeginUpdate();
        return;
    }
    if (mStage == kMcu || mStage == kFlash) {
        auto* box = control<QAbstractButton>(QStringLiteral("check_box_facotry"));
        if (box != nullptr && box->isVisible() && box->isChecked()) {
            showTip(QStringLiteral("${update_factory}"));
            ResetMcuFactoryDefault();
            return;
        }
        // The device runs what it was given: what it holds now is not what the page shows.
        mReread = true;
        showTip(QStringLiteral("${update_finish}"));
        enableButtons(true);
        mStage = kIdle;
        return;
    }
    mReread = true;
    if (mStage == kFactory) {
        showTip(QStringLiteral("${update_finish}"));
    }
    enableButtons(true);
    mStage = kIdle;
}

// An earlier reset thread is joined before the member is reassigned, since assigning over a
// joinable `std::thread` calls `std::terminate`. The thread holds the link by reference and the
// target by value. It waits 1000 on the link's clock, then posts `WM_MCU_REBOOT`, which leads back
// to `ContinueUpdate` in `kFactory`.
void CForceUpdateWnd::ResetMcuFactoryDefault() {
    mStage = kFactory;
    if (mResetThread.joinable()) {
        mResetThread.join();
    }
    device::DspDevice& link = mLink;
    kit::MessageTarget to = target();
    mResetThread = std::thread([&link, to] {
        DebugLog("Factory default thread start!\n");
        link.clock().sleepFor(1000);
        const bool answered = link.MCU_Factory_Default();
        to.post(WM_MCU_REBOOT, answered ? 1 : 0);
        DebugLog("Factory default thread end!\n");
    });
}

bool CForceUpdateWnd::onMessage(kit::PostedMessage& message) {
    // The reason is read only by the failure cases; without an `UpdateReason` payload it is an
    // empty string.
    auto reason = [&message] {
        const auto* r = message.payloadAs<UpdateReason>();
        return r != nullptr ? r->value : std::string();
    };
    switch (message.message()) {
    case WM_MCU_REBOOT:
        showTip(QStringLiteral("${update_factory_reboot}"));
        ContinueUpdate();
        return true;
    case WM_UPDATE_PROGRESS:
        showStageProgress(static_cast<int>(message.wParam()));
        return true;
    // A tick from the worker advances the bar the same way the window's own creep timer does.
    case WM_UPDATE_TICK:
        onTimer(UPDATE_CREEP_TIMER);
        return true;
    case WM_UPDATE_PROGRESS_RESET:
        showStageProgress(0);
        // After a reset the bar creeps forward every 500 ms until real progress, `WM_UPDATE_DONE`
        // or a failure stops the timer.
        setTimer(UPDATE_CREEP_TIMER, 500);
        return true;
    case WM_UPDATE_START_MCU:
        showTip(QStringLiteral("${update_start_mcu}"));
        return true;
    case WM_UPDATE_START_FLASH:
        showTip(QStringLiteral("${update_start_flash}"));
        return true;
    // The stage is kept after `WM_UPDATE_DONE`; only `WM_UPDATE_RECONNECTED` moves the run on or
    // ends it.
    case WM_UPDATE_DONE:
        stopTimer(UPDATE_CREEP_TIMER);
        showStageProgress(100);
        showTip(mStage == kFlash ? QStringLiteral("${update_reboot_flash}")
                                 : QStringLiteral("${update_reboot_mcu}"));
        return true;
    case WM_UPDATE_RECONNECTED:
        if (message.wParam() == 1) {
            ContinueUpdate();
        } else {
            // The image is in; the device did not come back by itself within the wait.
            mReread = true;
            showTip(QStringLiteral("${please_plug_out_and_in}"));
            enableButtons(true);
            mStage = kIdle;
        }
        return true;
    case WM_UPDATE_FAIL:
        stopTimer(UPDATE_CREEP_TIMER);
        if (currentModel().mJIELI_PLATFORM != 0) {
            showTip(QStringLiteral("${please_update_again}"), reason());
        } else {
            showTip(QStringLiteral("${update_fail}"), reason());
        }
        // The device may be left in its upgrade mode: reading it again offers the update again.
        mReread = true;
        enableButtons(true);
        mStage = kIdle;
        return true;
    case WM_UPDATE_LOAD_FAIL:
        showTip(QStringLiteral("${load_fw_fail}"), reason());
        // A start that failed after the device entered its upgrade mode leaves it there.
        mReread = true;
        enableButtons(true);
        mStage = kIdle;
        return true;
    // A replug request stops the creep but keeps the stage, so the run can still go on when the
    // device returns.
    case WM_UPDATE_REPLUG:
        stopTimer(UPDATE_CREEP_TIMER);
        showTip(QStringLiteral("${please_plug_out_and_in}"));
        return true;
    default:
        return KitWindow::onMessage(message);
    }
}

void CForceUpdateWnd::onTimer(int id) {
    if (id == UPDATE_CREEP_TIMER) {
        // The creep computes the next value from the running stage's current percent and
        // `mCreepCounter`.
        showStageProgress(progressCreep(stageProgress(), mCreepCounter));
        return;
    }
    KitWindow::onTimer(id);
}

// The worker is joined after the modal run so it cannot post to the window once it is gone. A
// pending reread overrides the modal answer: a cancel after a failed update still returns 1.
int CForceUpdateWnd::Run(QWidget* owner, device::DspDevice& link, const QString& mcuPath,
                         const QString& flashPath, OpenManual openManual) {
    CForceUpdateWnd wnd(owner, link, mcuPath, flashPath, std::move(openManual));
    QString error;
    if (!wnd.create(&error)) {
        DebugLog("forced update window: %s\n", error.toUtf8().constData());
        return -1;
    }
    const int answer = wnd.runModal(owner);
    wnd.mWorker.join();
    return wnd.needsReread() ? 1 : answer;
}

} // namespace nevrix
