#pragma once

// What both update windows share: the worker thread that runs one HID upgrade and posts its course
// to the window, and the progress creep.
//
// The worker talks to the device link only (the upgrade takes the link for itself while it runs)
// and reaches the window only through its message target: WM_UPDATE_START_MCU / _FLASH, then
// WM_UPDATE_PROGRESS with each new percent, then WM_UPDATE_DONE or WM_UPDATE_FAIL (a refused file:
// WM_UPDATE_LOAD_FAIL). A failure carries its reason as a text payload. Asked to, it then waits for
// the device's restart and shakes hands again, and posts WM_UPDATE_RECONNECTED. The window starts
// it, and joins it before it goes.

#include "device/FirmwareUpgrade.h"
#include "kit/PostedMessage.h"

#include <QString>

#include <atomic>
#include <string>
#include <thread>

namespace nevrix::device {
class DspDevice;
}

class QWidget;

namespace nevrix {

using UpdateReason = kit::ValuePayload<std::string>;

// One step of the creep: below 80 % the counter grows and the value gains one whenever
// counter * 10 reaches it, so the bar moves one step a tick up to 10 %, one every two ticks up to
// 20 %, and so on, and stops at 80 % until the real result comes.
int progressCreep(int value, int& counter);

// Shows a program text in an update window's "update_tips", with the reason (the program's own
// English text, a true cause beside the translated line) on a second line when there is one.
void showUpdateTip(QWidget* tips, const QString& keyText, const std::string& reason);

class UpdateWorker {
public:
    struct Job {
        std::string path;
        bool checkModel = true;
        unsigned startMessage = 0; // posted once the device took the start; 0 for none
        bool reconnectAfter = false;
    };

    UpdateWorker() = default;
    ~UpdateWorker() { join(); }
    UpdateWorker(const UpdateWorker&) = delete;
    UpdateWorker& operator=(const UpdateWorker&) = delete;

    void start(device::DspDevice& link, Job job, kit::MessageTarget target);
    // The vendor download tool with the configured command on package: WM_UPDATE_PROGRESS_RESET
    // first (the window's creep timer runs meanwhile), then WM_UPDATE_PROGRESS 100 and
    // WM_UPDATE_REPLUG on success, WM_UPDATE_FAIL with the tool's reason otherwise.
    void startVendorTool(std::string package, kit::MessageTarget target);
    bool running() const { return mRunning.load(); }
    void join();

private:
    std::thread mThread;
    std::atomic<bool> mRunning{false};
};

} // namespace nevrix
