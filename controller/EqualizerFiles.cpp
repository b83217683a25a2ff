// Profile files from the scene menu: the file dialogs, saving the current profile as a scene file,
// and saving the whole configuration, which reads every stored scene of the device first.

#include "controller/EqualizerManager.h"
#include "controller/FileMenu.h"
#include "controller/LoadingCloser.h"
#include "controller/ProfileTransfer.h"
#include "controller/ReplyMessages.h"

#include "app/DebugLog.h"
#include "app/Settings.h"
#include "controller/WindowMessages.h"
#include "kit/LanguageTable.h"
#include "model/ProfileFile.h"

#include <QDir>
#include <QFile>

namespace nevrix {

// The device read for a whole-configuration file, and where the file goes.
struct WholeReadPayload : kit::MessagePayload {
    WholeReadPayload(QString p, ReadOutcome r) : path(std::move(p)), read(std::move(r)) {}
    QString path;
    ReadOutcome read;
};

std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

SceneNames fileSceneNames(const DeviceMirror& mirror) {
    SceneNames names{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::u16string& name = mirror.sceneNames[i];
        for (std::size_t k = 0; k < names[i].size() && k < name.size(); ++k) {
            names[i][k] = name[k];
        }
    }
    return names;
}

void takeSceneNames(DeviceMirror& mirror, const SceneNames& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::u16string name(names[i].begin(), names[i].end());
        name.resize(std::char_traits<char16_t>::length(name.c_str()));
        mirror.sceneNames[i] = name;
    }
}

QString EqualizerManager::chooseProfilePath(bool whole, bool save) {
    // The filter texts follow the stored language: Chinese for language 1, English otherwise.
    const bool chinese = effectiveLanguageIndex() == 1;
    kit::FileDialogOptions options;
    options.mode = save ? kit::FileDialogOptions::Mode::Save : kit::FileDialogOptions::Mode::Open;
    if (whole) {
        options.filter = chinese ? QStringLiteral(u"整机配置文件(*.wpf);;所有文件(*.*)")
                                 : QStringLiteral("Whole Config Profile(*.wpf);;All Files(*.*)");
    } else {
        options.filter = chinese ? QStringLiteral(u"场景配置文件(*.spf);;所有文件(*.*)")
                                 : QStringLiteral("Scene Profile(*.spf);;All Files(*.*)");
    }
    if (save) {
        options.defaultSuffix = whole ? QStringLiteral("wpf") : QStringLiteral("spf");
    }
    options.folder = QDir::currentPath();
    const QString path = mHost.chooseFile(options);
    if (!path.isEmpty()) {
        DebugLog(save ? "GetSaveFileName %s ok\n" : "GetOpenFileName %s ok\n", path.toUtf8().constData());
    }
    return path;
}

void EqualizerManager::SaveSenceConfigToFile() {
    DebugLog("EqualizerManager::SaveSenceConfigToFile\n");
    const QString path = chooseProfilePath(false, true);
    if (path.isEmpty()) {
        return;
    }
    const ProfileFileResult r = writeProfileFile(profile(), localPath(path));
    if (!r) {
        DebugLog("profile file not written: %s: %s\n", profileFileErrorName(r.error), r.detail.c_str());
    }
    mHost.showTipsBox(r ? QStringLiteral("${profile_save_ok}") : QStringLiteral("${profile_create_error}"));
}

void EqualizerManager::SaveWholeConfigToFile() {
    DebugLog("EqualizerManager::SaveWholeConfigToFile\n");
    const QString path = chooseProfilePath(true, true);
    if (path.isEmpty()) {
        return;
    }
    if (mConnState != ConnState::Connected) {
        // The stored scenes live on the device only: without it there is nothing true to write.
        mHost.showTipsBox(QStringLiteral("${whole_save_not_connected}"));
        return;
    }
    mFileTaskRunning = true;
    mWnd.postMessage(WM_SHOW_LOADING);
    device::DspDevice& link = *mLink;
    kit::MessageTarget target = mWnd.target();
    mWorkers.start("SaveWholeSceneThread", [&link, target, path](const std::atomic<bool>& stop) {
        DebugLog("SaveWholeSceneThread start!\n");
        ReadOutcome read;
        {
            LoadingCloser closer(target, "SaveWholeSceneThread");
            // Every stored scene into its scene profile, then the live state; the replies reach
            // the mirror through the window, in the order they came.
            read = ReadWholeConfiguration(link, [&stop] { return stop.load(); });
        }
        // Posted after every reply of the read, so the mirror holds all of them when it is written.
        target.post(WM_CTRL_WHOLE_READ, 0, 0, std::make_unique<WholeReadPayload>(path, std::move(read)));
        DebugLog("SaveWholeSceneThread end!\n");
    });
}

void EqualizerManager::onWholeRead(const WholeReadPayload& done) {
    mFileTaskRunning = false;
    if (!done.read.completed) {
        DebugLog("whole configuration not written: %s\n", describeIncomplete(done.read).c_str());
        mHost.showTipsBox(
            formatText(kit::LanguageTable::instance().resolve(QStringLiteral("${whole_save_incomplete}")),
                       {QString::number(static_cast<int>(done.read.missing.size()) + done.read.notSent),
                        QString::number(done.read.exchanges + done.read.notSent)}));
        return;
    }
    const ProfileFileResult r =
        writeWholeConfigFile(localPath(done.path), mState->current, mState->scenes, fileSceneNames(*mState));
    if (!r) {
        DebugLog("whole configuration not written: %s: %s\n", profileFileErrorName(r.error),
                 r.detail.c_str());
    }
    mHost.showTipsBox(r ? QStringLiteral("${profile_save_ok}") : QStringLiteral("${profile_create_error}"));
}

void EqualizerManager::registerFileMessages() {
    registerFileLoad();
    mWnd.handleMessage(WM_CTRL_WHOLE_READ, [this](kit::PostedMessage& m) {
        if (const auto* done = m.payloadAs<WholeReadPayload>()) {
            onWholeRead(*done);
        } else {
            mFileTaskRunning = false;
        }
    });
    auto& menu = mWnd.router().table(QStringLiteral("menu"));
    menu.on(QStringLiteral("menuclick"), QStringLiteral("scene_item_save_file"),
            [this](const kit::Notification&) { SaveSenceConfigToFile(); });
    menu.on(QStringLiteral("menuclick"), QStringLiteral("scene_item_save_whole"),
            [this](const kit::Notification&) { SaveWholeConfigToFile(); });
}

} // namespace nevrix
