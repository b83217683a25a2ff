#pragma once

// The automatic calibration window (layout "XML_AUTO_CAL"): the installer picks channels, modules
// and an audio effect, starts the device's run and follows it, sees the measured responses, the
// correction EQ and the target curves and the distances, and keeps or drops the result.
//
// Threads: while the window is open it is the link's calibration target (a CalibrationTap that
// notes statuses on the reading thread and posts every reply here). The run itself is a worker
// thread that only talks to the device (runCalibration) and posts progress and its end; the
// user-interface thread alone touches controls and the calibration data. Stopping raises the
// worker's flag and joins it; so does closing the window.

#include "controller/Calibration.h"
#include "kit/KitWindow.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class UIEqualizerAc;

namespace nevrix {

class EqualizerManager;

class CAutoCalWnd : public kit::KitWindow {
    Q_OBJECT
public:
    // Messages of the worker.
    static constexpr unsigned kMsgRunEnded = 1265; // wParam: CalEnd
    static constexpr unsigned kMsgProgress = 1268; // wParam: progress 0..100

    CAutoCalWnd(QWidget* owner, EqualizerManager& controller);
    ~CAutoCalWnd() override;
    bool create(QString* error);

    // Runs the window modally over `owner`, which is minimised meanwhile unless minimiseOwner is
    // false (a picture of the window over the main window): 1 when a result was decided, 0
    // otherwise, -1 when the window cannot be built.
    static int Run(QWidget* owner, EqualizerManager& controller, bool minimiseOwner = true);

    const CalibrationView& view() const { return mView; }
    const CalibrationData& data() const { return *mData; }
    bool workerRunning() const { return mWorker.joinable() && !mWorkerDone.load(); }

protected:
    bool onMessage(kit::PostedMessage& message) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void addRoutes();
    void setUpChannels();
    void onStart();
    void stopWorker();
    void decide(bool apply);
    void closeWindow();
    void onReply(const device::DeviceReply& reply);
    void rebuildEqCurve(int ch);
    void rebuildSpeakerCurve(int ch);
    void rebuildTargetCurves();
    void pushCurves();
    void showView();
    int audioEffect() const;

    EqualizerManager& mCtl;
    CalibrationView mView;
    std::unique_ptr<CalibrationData> mData;
    std::unique_ptr<device::ReplySink> mPoster;
    std::unique_ptr<CalibrationTap> mTap;
    std::thread mWorker;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mWorkerDone{true};
    int mModules = kCalModuleEq | kCalModuleDelay | kCalModulePhase;
    int mMask = 0;
    int mChannels = 0; // channel boxes shown
    std::array<bool, kCalMaxChannels> mOffered{};
    std::array<bool, kCalMaxChannels> mVisible{};
    bool mShowEq = true;
    bool mShowSpeaker = true;
    bool mShowTarget = true;
    int mTargetTable = 0;
    std::vector<std::vector<double>> mEqFreqs, mEqValues, mSpkFreqs, mSpkValues, mTgtFreqs, mTgtValues;
    UIEqualizerAc* mCurve = nullptr;
};

} // namespace nevrix
