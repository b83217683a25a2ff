// The connection: opening the chosen device, the workers that read it, the checks after the read,
// hot plug, disconnection and the factory reset.

#include "controller/Connection.h"
#include "controller/EqualizerManager.h"
#include "controller/LoadingCloser.h"
#include "controller/ReplyMessages.h"

#include "app/DebugLog.h"
#include "app/Settings.h"
#include "controller/WindowMessages.h"
#include "kit/KeyText.h"
#include "kit/LanguageTable.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QScopeGuard>
#include <QTimer>

#include <utility>

namespace nevrix {

void EqualizerManager::Connect(bool showFailureBox) {
    if (upgradeRunning()) {
        return;
    }
    if (mLink->IsOpen()) {
        Disconnect();
        return;
    }
    // A worker of an earlier connection may still be on its way out of a closed link.
    mWorkers.stopAndJoin();
    if (!mSelDevicePath.empty()) {
        mLink->OpenHIDDevice(mSelDevicePath);
    }
    if (!mLink->IsOpen()) {
        DebugLog("Can not conect usb devices, please connect devices again!\n");
        if (showFailureBox) {
            mHost.showTipsBox(QStringLiteral("${device_connect_fail}"));
        }
        setConnectButton(ConnState::Disconnected);
        return;
    }
    DebugLog("Connect OK\xEF\xBC\x81\n");
    // Edits made with no device are answered by a read of the device, never by a cached profile.
    const bool offlineEdits = mOfflineEdits;
    if (offlineEdits) {
        // The read replaces the page with the device's setting: the user says whether this tune
        // goes to the device afterwards or is dropped.
        const bool send = mHost.askTipsBox(QStringLiteral("${offline_edits_prompt}"));
        mOfflineTune = send ? std::make_unique<Profile>(profile()) : nullptr;
        mOfflineEdits = false;
        DebugLog("offline edits: %s\n", send ? "sent after the read" : "discarded");
    }
    setConnectButton(ConnState::Connecting);
    const auto& cfg = currentModel();
    mLink->DisableCmdCtrl();
    mWnd.postMessage(WM_SHOW_LOADING);
    if (cfg.mENABLE_FORCE_UPDATE && !offlineEdits) {
        const auto cached = mDeviceProfileCache.find(mSelDeviceName);
        const bool usable = cached != mDeviceProfileCache.end() && cached->second.model == cfg.mFwModelID;
        if (usable) {
            mState->current = cached->second;
        }
        DebugLog("profile exist = %d\n", usable ? 1 : 0);
        if (usable) {
            startSetCurProfileThread();
            return;
        }
    }
    startReadMcuValueThread();
}

void EqualizerManager::startReadMcuValueThread() {
    mReadRunning = true;
    mSpeakersHeld = true;
    device::DspDevice& link = *mLink;
    ReloadTarget* reload = mHost.reloadTarget();
    kit::MessageTarget target = mWnd.target();
    mWorkers.start("ReadMcuValueThread", [&link, reload, target, self = this](const std::atomic<bool>& stop) {
        DebugLog("[trace] ReadMcuValueThread start param=%p\n", static_cast<void*>(self));
        LoadingCloser closer(target, "ReadMcuValueThread");
        const SyncResult r = SyncCurrentScene(link, reload, [&stop] { return stop.load(); });
        if (r.code == 0 && r.connect == kConnectOk && r.read.completed && currentModel().mENABLE_CS_AUTO) {
            // The automatic effect starts switched on with every connection.
            link.Auto_On_Ctrl(0, 1, true);
        }
        DebugLog("read: %d exchanges, %d answered\n", r.read.exchanges, r.read.answered);
        target.post(WM_CTRL_READ_DONE, static_cast<std::uintptr_t>(static_cast<std::intptr_t>(r.code)), 0,
                    std::make_unique<ReadDonePayload>(r.connect, r.read.completed,
                                                      static_cast<int>(r.read.missing.size()),
                                                      r.read.exchanges));
        DebugLog("[trace] ReadMcuValueThread end manager=%p\n", static_cast<void*>(self));
    });
}

void EqualizerManager::startSetCurProfileThread() {
    mReadRunning = true;
    device::DspDevice& link = *mLink;
    ReloadTarget* reload = mHost.reloadTarget();
    kit::MessageTarget target = mWnd.target();
    mWorkers.start("SetCurProfileThread", [&link, reload, target, self = this](const std::atomic<bool>&) {
        DebugLog("[trace] SetCurProfileThread start param=%p\n", static_cast<void*>(self));
        // The cached profile is shown by the window's own thread, before the handshake.
        target.post(WM_CTRL_PROFILE_VIEW);
        { LoadingCloser closer(target, "SetCurProfileThread"); }
        const int result = mcuConnectDSP(link, reload);
        target.post(WM_CTRL_CONNECT_DONE, 0, result);
        DebugLog("[trace] SetCurProfileThread end manager=%p\n", static_cast<void*>(self));
    });
}

void EqualizerManager::onCachedConnectDone(int result) {
    mReadRunning = false;
    if (result <= 0) {
        mWnd.postMessage(WM_SHOW_CONNECT_FAIL);
        mWnd.postMessage(WM_DSP_DISCONNECTED);
        profile().model = -1;
        return;
    }
    mWnd.postMessage(WM_DSP_CONNECTED);
}

void EqualizerManager::onReadDone(int code, const ReadDonePayload& done) {
    const int connect = done.connect;
    mReadRunning = false;
    // Whatever comes of the read, the speakers end up showing what its replies brought: the whole
    // page does so when there is a profile to show, and this guard on every other way out.
    mSpeakersHeld = false;
    const auto showHeldSpeakers = qScopeGuard([this] {
        if (std::exchange(mSpeakersStale, false) && mRoles) {
            mRoles->ShowOutputTypes();
        }
    });
    if (code == -1) {
        mWnd.postMessage(WM_SHOW_CONNECT_FAIL);
        mWnd.postMessage(WM_DSP_DISCONNECTED);
        profile().model = -1;
        return;
    }
    if (!mLink->IsOpen()) {
        // Unplugged or disconnected while reading: that path has said what there is to say.
        profile().model = -1;
        return;
    }
    if (connect == kConnectNoReply || (connect == kConnectOk && !done.completed && mLink->DeviceGone())) {
        // Nothing usable came back: say so and end the connection rather than stay "connecting".
        DebugLog("[trace] ReadMcuValueThread read failed\n");
        mWnd.postMessage(WM_SHOW_CONNECT_FAIL);
        mWnd.postMessage(WM_DSP_DISCONNECTED);
        profile().model = -1;
        return;
    }
    if (connect == kConnectOk && !done.completed) {
        onReadIncomplete(done);
        return;
    }
    SetReadProfileToView();
    mHistory->clear();
    mWnd.postMessage(WM_DSP_CONNECTED);
    sendOfflineTune();
    if (currentModel().mENABLE_CS_AUTO) {
        if (QWidget* autoOn = control(QStringLiteral("btn_auto_on"))) {
            kit::setLiteralText(autoOn, QStringLiteral("DSP ON"));
            if (auto* b = qobject_cast<QAbstractButton*>(autoOn)) {
                b->setChecked(true);
            }
        }
    }
    const auto& before = currentModel();
    const int index = findModel(mLink->ModelId());
    DebugLog("findModel return %d\n", index);
    if (!changeModel(index, mHost.reloadTarget()) && mLink->normal_mode() == 1) {
        const auto& cfg = currentModel();
        (void)before;
        if (cfg.mCheckID && profile().model != cfg.mFwModelID) {
            DebugLog("[trace] ReadMcuValueThread check model id failed\n");
            mHost.closeLoadingWindow();
            Disconnect();
            profile().model = -1;
        } else {
            DebugLog("[trace] ReadMcuValueThread compare version\n");
            switch (compareFirmware(profile().fwMainVer, profile().fwSlaveVer, cfg,
                                    MarkerFileExists("noForceUpdate.ini"))) {
            case FirmwareVerdict::Match:
                DebugLog("match\n");
                break;
            case FirmwareVerdict::NeedUpdate:
                DebugLog("[trace] ReadMcuValueThread need update\n");
                mWnd.postMessage(WM_NEED_FORCE_UPDATE);
                break;
            case FirmwareVerdict::Older:
                DebugLog("[trace] ReadMcuValueThread need update\n");
                break;
            case FirmwareVerdict::Newer:
                DebugLog("[trace] ReadMcuValueThread fw is newer\n");
                mWnd.postMessage(WM_DSP_FW_NEW);
                break;
            case FirmwareVerdict::NewerQuiet:
                DebugLog("[trace] ReadMcuValueThread fw is newer\n");
                break;
            }
        }
    }
    profile().mix2monitorChIdxs();
}

void EqualizerManager::onReadIncomplete(const ReadDonePayload& done) {
    DebugLog("[trace] ReadMcuValueThread read incomplete: %d of %d requests unanswered\n", done.missing,
             done.exchanges);
    // What the device did report is shown; what it did not is left as it was, never filled in as
    // if read. Without every value the page is no base for edits, so it either reads again or ends
    // the connection.
    SetReadProfileToView();
    const bool again = mHost.askTipsBox(
        formatText(kit::LanguageTable::instance().resolve(QStringLiteral("${read_incomplete}")),
                   {QString::number(done.missing), QString::number(done.exchanges)}));
    if (again && mLink->IsOpen() && !mLink->DeviceGone()) {
        // The worker that brought this result has posted its last message; it is joined before
        // the next one starts, so its closing of the loading window comes before the new one opens.
        mWorkers.stopAndJoin();
        mLink->DisableCmdCtrl();
        mWnd.postMessage(WM_SHOW_LOADING);
        startReadMcuValueThread();
        return;
    }
    Disconnect();
}

void EqualizerManager::pollMainVolume(int rounds) {
    mMainVolumePolls = rounds;
    mWnd.setTimer(GET_MAIN_VOLUME_TIMER, 1000);
}

void EqualizerManager::OnDspConnected() {
    if (upgradeRunning() || mLink->normal_mode() == 0) {
        return;
    }
    if (!mLink->IsOpen() || profile().model == -1) {
        Disconnect();
        return;
    }
    setConnectButton(ConnState::Connected);
    if (mChannels) {
        mChannels->ForgetMainVolumeSends();
    }
    mLink->EnableCmdCtrl();
}

void EqualizerManager::Disconnect() {
    if (upgradeRunning()) {
        return;
    }
    mLink->DisableCmdCtrl();
    if (mLink->IsOpen()) {
        mLink->CloseHIDDevice(!mLink->DeviceGone());
    }
    if (mChannels) {
        mChannels->ForgetMainVolumeSends();
    }
    setConnectButton(ConnState::Disconnected);
    profile().model = -1;
}

void EqualizerManager::DevicePlugOut(const std::u16string& path) {
    DebugLog("DevicePlugOut\n");
    (void)path;
    if (upgradeRunning()) {
        DebugLog("sys_upg_status UPG_ENTER or UPG_START\n");
        return;
    }
    UpdateDeviceList();
    const bool present = IsSelectedDeviceInList();
    if (mLink->IsOpen() && !present) {
        const std::u16string gone = mSelDeviceName;
        Disconnect();
        SelectFirstDevice();
        if (!mForceUpdateActive) {
            // Shown after this notification has been handled, so the window never waits on it.
            DebugLog("DisconnectMsgThread start!\n");
            QTimer::singleShot(0, this, [this, gone] {
                mHost.showTipsBox(
                    formatText(kit::LanguageTable::instance().resolve(QStringLiteral("${device_plugout}")),
                               {QString::fromStdU16String(gone)}));
                DebugLog("DisconnectMsgThread end!\n");
            });
        }
    } else if (!present) {
        SelectFirstDevice();
    } else {
        UpdateSelectDeviceIndex();
    }
}

void EqualizerManager::DevicePlugin(const std::u16string& path) {
    DebugLog("DevicePlugin\n");
    if (upgradeRunning()) {
        DebugLog("sys_upg_status UPG_ENTER or UPG_START\n");
        return;
    }
    UpdateDeviceList();
    if (mLink->IsOpen() && IsSelectedDeviceInList()) {
        UpdateSelectDeviceIndex();
        return;
    }
    SelectDevice(path);
    Connect(false);
}

void EqualizerManager::ResetMcuFactoryDefault() {
    DebugLog("EqualizerManager::ResetMcuFactoryDefault\n");
    if (!mHost.askTipsBox(QStringLiteral("${factory_default_tips}"))) {
        return;
    }
    // Whatever the device held is going: a cached copy must never stand in for it again.
    mDeviceProfileCache.erase(mSelDeviceName);
    mWnd.postMessage(WM_SHOW_LOADING);
    device::DspDevice& link = *mLink;
    kit::MessageTarget target = mWnd.target();
    mWorkers.start("FactoryDefaultThread", [&link, target](const std::atomic<bool>&) {
        DebugLog("Factory default thread start!\n");
        FactoryResetEnd end = FactoryResetEnd::Ready;
        if (!link.MCU_Factory_Default()) {
            end = device::DspDevice::LastRequestEnd() == device::RequestEnd::Refused
                      ? FactoryResetEnd::Refused
                      : FactoryResetEnd::NoAnswer;
        }
        DebugLog("factory default: %s\n", end == FactoryResetEnd::Ready     ? "done"
                                          : end == FactoryResetEnd::Refused ? "refused"
                                                                            : "no answer");
        // The window's thread says what came of it; this thread touches no control.
        target.post(WM_CTRL_FACTORY_DONE, static_cast<std::uintptr_t>(end));
        DebugLog("Factory default thread end!\n");
    });
}

void EqualizerManager::OnFactoryResetDone(FactoryResetEnd end) {
    switch (end) {
    case FactoryResetEnd::Ready:
        // The window shows the reboot message, then OnDeviceRebooted reads the device anew.
        mWnd.postMessage(WM_MCU_REBOOT);
        return;
    case FactoryResetEnd::Refused:
        // The device kept its settings: the page still shows them, and the connection stays.
        mHost.closeLoadingWindow();
        mHost.showTipsBox(QStringLiteral("${factory_default_refused}"));
        return;
    case FactoryResetEnd::NoAnswer:
        // Whether the device reset or not is unknown: say so, then read whatever it now holds (a
        // device that is gone or silent ends as a failed connection).
        mHost.closeLoadingWindow();
        mHost.showTipsBox(QStringLiteral("${factory_default_no_answer}"));
        OnDeviceRebooted();
        return;
    }
}

void EqualizerManager::OnDeviceRebooted() {
    // After a factory reset (or an update) the device restarts with other settings than the page
    // shows. Whether it stayed on the bus or comes back by itself, it is read anew: at once when it
    // is listed now, else when it is plugged in again.
    DebugLog("device rebooted, read it again\n");
    mDeviceProfileCache.erase(mSelDeviceName);
    Disconnect();
    UpdateDeviceList();
    if (IsSelectedDeviceInList()) {
        UpdateSelectDeviceIndex();
        Connect(false);
    } else {
        SelectFirstDevice();
    }
}

} // namespace nevrix
