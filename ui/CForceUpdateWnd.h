#pragma once

// The forced firmware update window (layout "XML_FORCE_UPDATE"): the MCU image and, where the model
// has one, the DSP image that the program carries, one stage after the other (stage 1 MCU, 2 DSP,
// in the order the model record names), across the device's restart after each, and a factory
// reset at the end when "check_box_facotry" is ticked (stage 3). A build that carries no firmware
// says so and offers the manual update instead.

#include "kit/KitWindow.h"
#include "ui/UpdateWorker.h"

#include <functional>
#include <thread>

namespace nevrix::device {
class DspDevice;
}

namespace nevrix {

class CForceUpdateWnd : public kit::KitWindow {
    Q_OBJECT
public:
    enum Stage { kIdle = 0, kMcu = 1, kFlash = 2, kFactory = 3 };
    // Runs the manual update window; 1 when it updated the device.
    using OpenManual = std::function<int()>;

    // Empty paths: nothing of that kind is carried. Both empty: the build carries no firmware.
    CForceUpdateWnd(QWidget* owner, device::DspDevice& link, QString mcuPath, QString flashPath,
                    OpenManual openManual);
    ~CForceUpdateWnd() override;
    bool create(QString* error);

    void BeginUpdate();
    // The device is back after the restart that ended a stage (or the factory reset).
    void ContinueUpdate();
    void ResetMcuFactoryDefault();

    int stage() const { return mStage; }
    // Set when the window ended a run after which the device must be read again.
    bool needsReread() const { return mReread; }

    // Runs the window modally: 1 when the device must be read again, else the modal result; -1
    // when the window cannot be built.
    static int Run(QWidget* owner, device::DspDevice& link, const QString& mcuPath, const QString& flashPath,
                   OpenManual openManual);

protected:
    bool onMessage(kit::PostedMessage& message) override;
    void onTimer(int id) override;

private:
    bool carriesNothing() const { return mMcuPath.isEmpty() && mFlashPath.isEmpty(); }
    void enableButtons(bool on);
    void showStageProgress(int percent);
    void showTip(const QString& keyText, const std::string& reason = {});
    int& stageProgress();

    device::DspDevice& mLink;
    QString mMcuPath;
    QString mFlashPath;
    OpenManual mOpenManual;
    int mStage = kIdle;
    bool mReread = false;
    int mMcuProgress = 0;
    int mFlashProgress = 0;
    int mCreepCounter = 0;
    UpdateWorker mWorker;
    std::thread mResetThread; // the factory reset; joined before the window goes
};

} // namespace nevrix
