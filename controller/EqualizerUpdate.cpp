// The firmware update's part of the controller: when to offer it, which images the forced update
// takes, and reading the device again after an update. The windows themselves are the host's.

#include "controller/EqualizerManager.h"

#include "app/DebugLog.h"
#include "app/Settings.h"
#include "controller/ReplyMessages.h"
#include "controller/WindowMessages.h"
#include "kit/LanguageTable.h"

#include <filesystem>
#include <mutex>

#ifndef NEVRIX_FIRMWARE_DIR
#define NEVRIX_FIRMWARE_DIR ""
#endif

namespace nevrix {

namespace {

// Protects gCarriedFolder: set by tests before a window exists, read on the user-interface thread.
std::mutex gCarriedLock;
std::string gCarriedFolder = NEVRIX_FIRMWARE_DIR;

QString wide(const char16_t* text) {
    return QString::fromUtf16(text);
}

} // namespace

std::string EqualizerManager::carriedFirmwareFolder() {
    std::lock_guard lock(gCarriedLock);
    return gCarriedFolder;
}

void EqualizerManager::setCarriedFirmwareFolder(std::string folder) {
    std::lock_guard lock(gCarriedLock);
    gCarriedFolder = std::move(folder);
}

bool EqualizerManager::upgradeRunning() const {
    return mLink->Upgrading() || mUpdateWindowOpen;
}

void EqualizerManager::RunUpdateWindow() {
    DebugLog("EqualizerManager::RunUpdateWindow\n");
    if (mUpdateWindowOpen) {
        return;
    }
    mUpdateWindowOpen = true;
    const int result = mHost.runUpdateWindow();
    mUpdateWindowOpen = false;
    if (result == 1) {
        // The device restarted into new firmware, or was left in its upgrade mode: nothing the page
        // shows can be trusted.
        mDeviceProfileCache.erase(mSelDeviceName);
        if (mLink->IsOpen()) {
            Disconnect();
        }
        Connect(false);
    } else if (mConnState == ConnState::Connected && mLink->IsOpen()) {
        // The window stopped the queue when an update was asked for; nothing was sent.
        mLink->EnableCmdCtrl();
    }
}

void EqualizerManager::StartForceUpdate() {
    const auto& cfg = currentModel();
    if (!cfg.mENABLE_FORCE_UPDATE || MarkerFileExists("noForceUpdate.ini") || mUpdateWindowOpen) {
        return;
    }
    if (!mHost.askTipsBox(formatText(
            kit::LanguageTable::instance().resolve(QStringLiteral("${update_tips}")),
            {QString::number(profile().fwMainVer), QString::number(profile().fwSlaveVer),
             QString::number(cfg.mINNER_FW_MAIN_VER), QString::number(cfg.mINNER_FW_SLAVE_VER)}))) {
        return;
    }
    DebugLog("Start force update!\n");
    QString mcuPath;
    QString flashPath;
    const std::string folder = carriedFirmwareFolder();
    if (cfg.mJIELI_PLATFORM != 0) {
        // The vendor tool's package: the tool path decides what it needs.
        if (!folder.empty()) {
            mcuPath = QString::fromStdString(folder) + QStringLiteral("/") + wide(cfg.mMCU_FILE);
        }
    } else if (!folder.empty()) {
        // Each carried image must be there; a missing one stops here, as the build is broken.
        int code = 0;
        const QString dir = QString::fromStdString(folder);
        const QString mcu = wide(cfg.mMCU_FILE);
        const QString flash = wide(cfg.mFLASH_FILE);
        if (!mcu.isEmpty()) {
            mcuPath = dir + QStringLiteral("/") + mcu;
            if (!std::filesystem::is_regular_file(mcuPath.toStdString())) {
                code = 0x50;
            }
        }
        if (code == 0 && !flash.isEmpty()) {
            flashPath = dir + QStringLiteral("/") + flash;
            if (!std::filesystem::is_regular_file(flashPath.toStdString())) {
                code = 0x60;
            }
        }
        DebugLog("mMcuPath: %s\nmFlashPath: %s\n", mcuPath.toUtf8().constData(),
                 flashPath.toUtf8().constData());
        if (code != 0) {
            mHost.showTipsBox(QStringLiteral("File prepare error. error code 0x%1").arg(code, 0, 16));
            return;
        }
    }
    mForceUpdateActive = true;
    mUpdateWindowOpen = true;
    const int result = mHost.runForceUpdateWindow(mcuPath, flashPath);
    mUpdateWindowOpen = false;
    mForceUpdateActive = false;
    if (result == 1) {
        mDeviceProfileCache.erase(mSelDeviceName);
        if (!mLink->IsOpen()) {
            Connect(false);
            return;
        }
        mLink->DisableCmdCtrl();
        setConnectButton(ConnState::Connecting);
        mWnd.postMessage(WM_SHOW_LOADING);
        startReadMcuValueThread();
    } else if (mConnState == ConnState::Connected && mLink->IsOpen()) {
        mLink->EnableCmdCtrl();
    }
}

} // namespace nevrix
