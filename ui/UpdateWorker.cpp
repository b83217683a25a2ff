/*
 * Runs a firmware upgrade, or the vendor download tool, on a thread of its own and reports to a
 * window only by posting messages to its target. Each start joins any earlier thread first, so a
 * worker has at most one thread, and it sets the running flag before the thread exists. Every way
 * out of either thread clears the flag again.
 */
#include "ui/UpdateWorker.h"

#include "app/DebugLog.h"
#include "controller/VendorTool.h"
#include "controller/WindowMessages.h"
#include "device/DspDevice.h"
#include "kit/KeyText.h"

namespace nevrix {

void showUpdateTip(QWidget* tips, const QString& keyText, const std::string& reason) {
    if (tips != nullptr) {
        kit::setKeyText(
            tips, reason.empty() ? keyText : keyText + QStringLiteral("\n") + QString::fromStdString(reason));
    }
}

// Worked numbers: at 35 the value gains one on the fourth tick (4 * 10 >= 35), after which the
// counter starts again from zero; at 80 or above the value is returned unchanged.
int progressCreep(int value, int& counter) {
    if (value < 80) {
        ++counter;
        if (counter * 10 >= value) {
            counter = 0;
            ++value;
        }
    }
    return value;
}

void UpdateWorker::join() {
    if (mThread.joinable()) {
        mThread.join();
    }
    // Cleared here as well, so running() is false after a join even when no thread was ever
    // started.
    mRunning.store(false);
}

void UpdateWorker::start(device::DspDevice& link, Job job, kit::MessageTarget target) {
    join();
    mRunning.store(true);
    // The link is captured by reference, so it must stay alive until this thread has been joined.
    mThread = std::thread([this, &link, job = std::move(job), target] {
        DebugLog("update worker start: %s\n", job.path.c_str());
        device::FirmwareUpgrade upgrade(link);
        upgrade.setCheckModel(job.checkModel);
        if (upgrade.UpgradeStart(job.path) != device::kUpgStarted) {
            target.post(WM_UPDATE_LOAD_FAIL, 0, 0, std::make_unique<UpdateReason>(upgrade.failure()));
            mRunning.store(false);
            return;
        }
        if (job.startMessage != 0) {
            target.post(job.startMessage);
        }
        int result = 0;
        // Starting below any percent makes the first step's value, even 0, be posted.
        int posted = -1;
        // A step returns a percent while it is at most 100; any larger value ends the loop and is
        // the outcome, a success only when it equals kUpgDone.
        while ((result = upgrade.UpgradeStep()) <= 100) {
            // Only a new percent is posted: a post per block would flood the window's queue.
            if (result != posted) {
                target.post(WM_UPDATE_PROGRESS, static_cast<std::uintptr_t>(result));
                posted = result;
            }
        }
        if (result != device::kUpgDone) {
            target.post(WM_UPDATE_FAIL, 0, 0, std::make_unique<UpdateReason>(upgrade.failure()));
            mRunning.store(false);
            return;
        }
        target.post(WM_UPDATE_DONE);
        if (job.reconnectAfter) {
            // The device restarts into what it was given; the next stage needs it back, talking.
            const bool back = device::reopenAfterRestart(link, {}) && link.Hand_Connect();
            DebugLog("update worker: device %s after its restart\n", back ? "back" : "not back");
            target.post(WM_UPDATE_RECONNECTED, back ? 1 : 0);
        }
        DebugLog("update worker end\n");
        mRunning.store(false);
    });
}

void UpdateWorker::startVendorTool(std::string package, kit::MessageTarget target) {
    join();
    mRunning.store(true);
    mThread = std::thread([this, package = std::move(package), target] {
        target.post(WM_UPDATE_PROGRESS_RESET);
        VendorToolRequest request;
        request.packagePath = package;
        request.command = vendorToolCommandFromSettings();
        const VendorToolResult result = runVendorToolUpdate(request, {}, nullptr);
        DebugLog("Download finished.\n");
        if (result.ok()) {
            target.post(WM_UPDATE_PROGRESS, 100);
            target.post(WM_UPDATE_REPLUG);
        } else {
            target.post(WM_UPDATE_FAIL, 0, 0, std::make_unique<UpdateReason>(result.message));
        }
        mRunning.store(false);
    });
}

} // namespace nevrix
