// The device's stored scenes from the window: the workers that switch the device to a scene, store
// the live setting as one or delete one, the question for the active scene, and the automatic
// backups of the current profile with their ten labels.

#include "controller/EqualizerManager.h"
#include "controller/FileMenu.h"
#include "controller/LoadingCloser.h"
#include "controller/ReplyMessages.h"
#include "controller/SceneActions.h"

#include "app/DebugLog.h"
#include "controller/WindowMessages.h"
#include "kit/KeyText.h"
#include "model/ProfileFile.h"

#include <QAbstractButton>
#include <QStandardPaths>

namespace nevrix {

namespace {

// Period of the auto-save timer in milliseconds, so one backup a minute while auto-save is on.
constexpr int kAutoSavePeriodMs = 60000;

// Object name of the label of backup slot n, for example slot 3 gives "autoSave3". The prefix
// click handler in registerSceneMessages matches these names; "enableAutoSave" does not start with
// "autoSave", so the toggle button is not caught by it.
QString autoSaveLabelName(int slot) {
    return QStringLiteral("autoSave%1").arg(slot);
}

// Backups go to an "autoSave" subfolder of the per-user application data location, converted by
// localPath into the encoding the file functions take.
std::filesystem::path defaultBackupFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return std::filesystem::path(localPath(data)) / "autoSave";
}

// After a failed save or delete nobody knows the scene's name on the device: ask it. The answer
// reaches the mirror through the main window before the result reaches the scene window.
bool reReadName(device::DspDevice& link, int scene) {
    // Returns false without asking when the link is closed or the device is gone. Otherwise it
    // returns what Get_Scene_Name returns, and the workers store that in the payload's nameReRead.
    return link.IsOpen() && !link.DeviceGone() && link.Get_Scene_Name(scene);
}

} // namespace

// mSceneId is set before the worker starts. The worker holds the link by reference and both
// message targets by value, and it hands the pool's stop flag to loadDeviceScene so a stopping
// pool can cut the read short.
void EqualizerManager::LoadDeviceScene(int scene, const kit::MessageTarget& sceneWnd) {
    mSceneId = scene;
    device::DspDevice& link = *mLink;
    kit::MessageTarget main = mWnd.target();
    mWorkers.start(
        "LoadSceneThread", [&link, main, sceneWnd, scene, self = this](const std::atomic<bool>& stop) {
            DebugLog("[trace] LoadSceneThread start param=%p\n", static_cast<void*>(self));
            auto done = std::make_unique<SceneDonePayload>(SceneDonePayload::Action::Load, scene);
            {
                LoadingCloser closer(sceneWnd, "LoadSceneThread");
                const SceneActionOutcome r = loadDeviceScene(link, scene, [&stop] { return stop.load(); });
                done->ok = r.ok;
                done->failure = r.failure;
                // Every reply of the read is posted before this: the page shows all of it.
                main.post(WM_CTRL_PROFILE_VIEW);
            }
            // Posted after the inner block ends, so the closer's scope and the profile-view
            // message both come before the scene window hears the result.
            sceneWnd.post(WM_CTRL_SCENE_DONE, 0, 0, std::move(done));
            DebugLog("[trace] LoadSceneThread end manager=%p\n", static_cast<void*>(self));
        });
}

void EqualizerManager::SaveDeviceScene(int scene, const SceneNameBytes& name,
                                       const kit::MessageTarget& sceneWnd) {
    mSceneId = scene;
    device::DspDevice& link = *mLink;
    // The name is captured by value, so the worker keeps its own copy. The stop flag is ignored: a
    // save runs to its end.
    mWorkers.start("SaveSenceThread", [&link, sceneWnd, scene, name](const std::atomic<bool>&) {
        DebugLog("SaveSenceThread start!\n");
        auto done = std::make_unique<SceneDonePayload>(SceneDonePayload::Action::Save, scene);
        {
            LoadingCloser closer(sceneWnd, "SaveSenceThread");
            const SceneActionOutcome r = saveDeviceScene(link, scene, name);
            done->ok = r.ok;
            done->failure = r.failure;
            // Only a failed save asks the device for the name again.
            if (!r.ok) {
                done->nameReRead = reReadName(link, scene);
            }
        }
        sceneWnd.post(WM_CTRL_SCENE_DONE, 0, 0, std::move(done));
        DebugLog("SaveSenceThread end!\n");
    });
}

void EqualizerManager::DeleteDeviceScene(int scene, const kit::MessageTarget& sceneWnd) {
    mSceneId = scene;
    device::DspDevice& link = *mLink;
    mWorkers.start("DeleteSenceThread", [&link, sceneWnd, scene](const std::atomic<bool>&) {
        DebugLog("DeleteSenceThread start!\n");
        auto done = std::make_unique<SceneDonePayload>(SceneDonePayload::Action::Delete, scene);
        {
            // The acknowledgement closes the loading window too; this closes it when none comes.
            LoadingCloser closer(sceneWnd, "DeleteSenceThread");
            const SceneActionOutcome r = deleteDeviceScene(link, scene);
            done->ok = r.ok;
            done->failure = r.failure;
            // As with a save, only a failure triggers the re-read, so the scene window can tell
            // whether a fresh name is on its way.
            if (!r.ok) {
                done->nameReRead = reReadName(link, scene);
            }
        }
        sceneWnd.post(WM_CTRL_SCENE_DONE, 0, 0, std::move(done));
        DebugLog("DeleteSenceThread end!\n");
    });
}

// Asks only while connected. The request's result is dropped; the answer arrives through the
// link's replies.
void EqualizerManager::AskActiveScene() {
    if (mConnState != ConnState::Connected) {
        return;
    }
    device::DspDevice& link = *mLink;
    mWorkers.start("GetSceneIdThread", [&link](const std::atomic<bool>&) { link.Get_Scene_Id(); });
}

void EqualizerManager::SetSceneReplyTarget(device::ReplySink* sink) {
    mLink->SetNotifyTarget(device::NotifyTarget::Scene, sink);
}

// The new rotation over the other folder has toggle called once if the old one was enabled, to
// carry the state over. takeExisting then picks up the backups already in that folder before the
// labels are redrawn.
void EqualizerManager::useBackupFolder(const std::filesystem::path& folder) {
    const bool enabled = mAutoSave && mAutoSave->enabled();
    mAutoSave = std::make_unique<AutoSaveRotation>(folder);
    if (enabled) {
        mAutoSave->toggle();
    }
    mAutoSave->takeExisting();
    showAutoSaveLabels();
}

// AutoSaveScene passes this clock's localNow to the rotation, so replacing it changes the times
// the next backups get.
void EqualizerManager::setBackupWallClock(std::time_t wallNow) {
    mBackupClock = std::make_unique<BackupClock>(mLink->clock(), wallNow);
}

void EqualizerManager::showAutoSaveLabels() {
    // Slots 0 to kSceneCount-1 take the rotation's label of the same index; a slot whose label
    // widget is missing is skipped.
    for (int slot = 0; slot < kSceneCount; ++slot) {
        if (QWidget* label = control(autoSaveLabelName(slot))) {
            kit::setLiteralText(label,
                                QString::fromStdString(mAutoSave->labels()[static_cast<std::size_t>(slot)]));
        }
    }
}

// The checkbox is set from the rotation's new state, so a call that does not come from a click
// still shows the right state. Turning on writes a backup at once and then one each period;
// turning off stops the timer.
void EqualizerManager::ToggleAutoSave() {
    const bool on = mAutoSave->toggle();
    if (auto* toggle = qobject_cast<QAbstractButton*>(control(QStringLiteral("enableAutoSave")))) {
        toggle->setChecked(on);
    }
    DebugLog("enableAutoSave %d\n", on ? 1 : 0);
    if (on) {
        AutoSaveScene();
        mWnd.setTimer(STATUS_ATUO_SAVE_TIMER, kAutoSavePeriodMs);
    } else {
        mWnd.stopTimer(STATUS_ATUO_SAVE_TIMER);
    }
}

void EqualizerManager::AutoSaveScene() {
    std::string written;
    // step gets the local time, a writer and a test for whether a slot has a label. It returns the
    // slot written, or a negative value when none was. The writer keeps the path for the log and
    // reports the write's success.
    const int slot = mAutoSave->step(
        mBackupClock->localNow(),
        [this, &written](const std::filesystem::path& file) {
            written = file.string();
            const ProfileFileResult r = writeProfileFile(profile(), written);
            DebugLog(r ? "auto save scene to %s\n" : "auto save scene to %s failed\n", written.c_str());
            return static_cast<bool>(r);
        },
        [this](int s) { return control(autoSaveLabelName(s)) != nullptr; });
    // Labels are redrawn only when a slot was written.
    if (slot >= 0) {
        showAutoSaveLabels();
    }
}

void EqualizerManager::LoadAutoSavedScene(const QString& label) {
    // A label text the rotation does not know loads nothing.
    const auto file = mAutoSave->fileOfLabel(label.toStdString());
    if (!file) {
        return;
    }
    const std::string path = file->string();
    // All or nothing: a backup that cannot be read leaves the profile as it was.
    const ProfileFileResult r = readProfileFile(path, profile());
    // Runs whether or not the read succeeded, so the monitor indexes always follow the profile's
    // mix.
    profile().mix2monitorChIdxs();
    if (!r) {
        DebugLog("load scene from %s failed: %s: %s\n", path.c_str(), profileFileErrorName(r.error),
                 r.detail.c_str());
        // The error key is wrapped as "${key}", the placeholder form the language table resolves.
        mHost.showTipsBox(QStringLiteral("${%1}").arg(QString::fromUtf8(profileFileErrorKey(r.error))));
        return;
    }
    DebugLog("load scene from %s\n", path.c_str());
    // The view shows the loaded profile first. It goes to the device only while connected.
    SetReadProfileToView();
    if (mConnState == ConnState::Connected) {
        sendCurrentProfile();
    }
}

void EqualizerManager::registerSceneMessages() {
    // The rotation and clock are created before the timer and click handlers that use them are
    // registered.
    mAutoSave = std::make_unique<AutoSaveRotation>(defaultBackupFolder());
    mAutoSave->takeExisting();
    mBackupClock = std::make_unique<BackupClock>(mLink->clock(), std::time(nullptr));
    mWnd.handleTimer(STATUS_ATUO_SAVE_TIMER, [this] {
        DebugLog("STATUS_ATUO_SAVE_TIMER\n");
        AutoSaveScene();
    });
    auto& main = mWnd.router().table(QStringLiteral("main"));
    main.on(QStringLiteral("click"), QStringLiteral("enableAutoSave"),
            [this](const kit::Notification&) { ToggleAutoSave(); });
    main.onPrefix(QStringLiteral("click"), QStringLiteral("autoSave"), [this](const kit::Notification& n) {
        // The clicked label's shown text picks the backup to load.
        LoadAutoSavedScene(kit::shownText(n.sender.data()));
    });
}

} // namespace nevrix
