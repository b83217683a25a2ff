// Loading profile files from the scene menu: the file replaces the current profile (or the whole
// configuration) at once; with a device connected it is then sent, read back, and what the device
// holds afterwards is checked against what was sent. The user gets one box with the outcome.

#include "controller/EqualizerManager.h"
#include "controller/FileMenu.h"
#include "controller/LoadingCloser.h"
#include "controller/ProfileTransfer.h"
#include "controller/ReplyMessages.h"

#include "app/DebugLog.h"
#include "controller/WindowMessages.h"
#include "kit/LanguageTable.h"
#include "model/ProfileFile.h"

#include <QStringList>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace nevrix {

// Carries one scene transfer from the worker back to the window thread. It holds the profile as it
// was when sent, and the worker fills in the transfer outcome and the read-back.
struct SceneSentPayload : kit::MessagePayload {
    explicit SceneSentPayload(std::shared_ptr<const Profile> p) : sent(std::move(p)) {}
    // A const snapshot, so the comparison after the read-back is made against what was sent and
    // not against the live profile, which the read-back changes.
    std::shared_ptr<const Profile> sent;
    TransferOutcome outcome;
    ReadOutcome readBack;
};

// The same for a whole-configuration transfer, holding a snapshot of the whole device state.
struct WholeSentPayload : kit::MessagePayload {
    explicit WholeSentPayload(std::shared_ptr<const DeviceMirror> m) : sent(std::move(m)) {}
    std::shared_ptr<const DeviceMirror> sent;
    TransferOutcome outcome;
    ReadOutcome readBack;
};

namespace {

// The message box has room for about fifteen lines: a list names a few items, one a line, and
// counts the rest on the last of them.
constexpr int kListedItems = 3;
// Member names are short: those not transferred share their lines.
constexpr int kListedNames = 5;

QString resolve(const char* key) {
    return kit::LanguageTable::instance().resolve(QString::fromUtf8(key));
}

// The count not shown: 7 items with 3 shown gives 4.
QString andMore(std::size_t total, int shown) {
    return formatText(resolve("${list_and_more}"), {QString::number(static_cast<int>(total) - shown)});
}

// One item a line, indented.
QString listed(const std::vector<std::string>& items) {
    QStringList lines;
    // With 5 items the box gets three indented lines, and the third ends with the "more" text for
    // 2. An empty list gives an empty string, and last() is never reached then.
    const int shown = std::min(static_cast<int>(items.size()), kListedItems);
    for (int i = 0; i < shown; ++i) {
        lines << QStringLiteral("  ") + QString::fromStdString(items[static_cast<std::size_t>(i)]);
    }
    if (static_cast<int>(items.size()) > shown) {
        lines.last() += QStringLiteral(" \u2026 ") + andMore(items.size(), shown);
    }
    return lines.join(u'\n');
}

// Names in one wrapped paragraph.
QString named(const std::vector<std::string>& items) {
    QStringList names;
    const int shown = std::min(static_cast<int>(items.size()), kListedNames);
    // With 7 names the first five are joined by "; ", followed by the "more" text for 2.
    for (int i = 0; i < shown; ++i) {
        names << QString::fromStdString(items[static_cast<std::size_t>(i)]);
    }
    QString text = names.join(QStringLiteral("; "));
    if (static_cast<int>(items.size()) > shown) {
        text += QStringLiteral(" \u2026 ") + andMore(items.size(), shown);
    }
    return text;
}

// One box for a transfer: how the sending went, the read-back, the differences, and what the
// device does not take. "All values confirmed" only when every part of that holds.
QString transferReport(const TransferOutcome& sent, const ReadOutcome& back, const TransferCheck& check) {
    // The parts come in a fixed order: early stop, unanswered commands, incomplete read-back,
    // differences.
    QStringList parts;
    if (!sent.stopReason.empty()) {
        parts << formatText(resolve("${transfer_ended_early}"), {QString::fromStdString(sent.stopReason)});
    }
    if (!sent.unanswered.empty()) {
        parts << formatText(resolve("${transfer_unanswered}"),
                            {QString::number(static_cast<int>(sent.unanswered.size())),
                             QString::number(sent.commands)}) +
                     u'\n' + listed(sent.unanswered);
    }
    if (!back.completed) {
        // Commands never sent count as missing in both numbers: 2 missing, 3 not sent and 40
        // exchanges report 5 of 43.
        parts << formatText(resolve("${transfer_readback_incomplete}"),
                            {QString::number(static_cast<int>(back.missing.size()) + back.notSent),
                             QString::number(back.exchanges + back.notSent)});
    }
    if (!check.differences.empty()) {
        std::vector<std::string> differences;
        for (const ProfileDifference& d : check.differences) {
            // Each difference becomes "member: first", a separator, then "second".
            differences.push_back(d.member + ": " + d.first + " \xE2\x86\x92 " + d.second);
        }
        parts << formatText(resolve("${transfer_differs}"),
                            {QString::number(static_cast<int>(differences.size()))}) +
                     u'\n' + listed(differences);
    }
    // The confirmation appears only when none of the four problems above were added. The list of
    // what was not transferred comes after this check, so it can appear next to a confirmation.
    if (parts.isEmpty()) {
        parts << formatText(resolve("${transfer_confirmed}"), {QString::number(check.compared)});
    }
    if (!check.notTransferred.empty()) {
        parts << resolve("${transfer_not_transferred}") + u'\n' + named(check.notTransferred);
    }
    return parts.join(QStringLiteral("\n\n"));
}

// Logs the error's name and detail, and returns its language key wrapped as "${key}" for the tips
// box.
QString loadErrorText(const ProfileFileResult& r) {
    DebugLog("profile file not loaded: %s: %s\n", profileFileErrorName(r.error), r.detail.c_str());
    return QStringLiteral("${%1}").arg(QString::fromUtf8(profileFileErrorKey(r.error)));
}

// The device stores the scenes it was sent; it is not asked anything meanwhile.
void waitForSceneStore(device::DspDevice& link, const std::atomic<bool>& stop) {
    // The mutex and condition variable are local and never notified, and the predicate is always
    // false. Each wait therefore ends only by time, in slices of at most 100 clock units, so a
    // stop request ends the wait within about one slice.
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    const auto end = link.clock().now() + sceneStoreWaitMs(link);
    while (!stop.load() && link.clock().now() < end) {
        link.clock().waitUntil(lock, cv, std::min(end, link.clock().now() + 100), [] { return false; });
    }
}

} // namespace

// Chooses a scene file; cancelling changes nothing.
void EqualizerManager::LoadSenceConfigFromFile() {
    DebugLog("EqualizerManager::LoadSenceConfigFromFile\n");
    const QString path = chooseProfilePath(false, false);
    if (path.isEmpty()) {
        return;
    }
    // All or nothing: a refused file leaves the profile as it was.
    if (const ProfileFileResult r = readProfileFile(localPath(path), profile()); !r) {
        mHost.showTipsBox(loadErrorText(r));
        return;
    }
    // Runs after every successful read and before the page is refreshed from the profile.
    profile().mix2monitorChIdxs();
    SetReadProfileToView();
    // Offline, the loaded file stays in the profile and on the page; only the send is skipped.
    if (mConnState != ConnState::Connected) {
        mHost.showTipsBox(QStringLiteral("${transfer_not_connected}"));
        return;
    }
    sendCurrentProfile();
}

void EqualizerManager::sendCurrentProfile() {
    // Copied before the worker starts, so later edits on the page change neither what is sent nor
    // what it is checked against.
    auto sent = std::make_shared<const Profile>(profile());
    // Stays set until the WM_CTRL_SCENE_SENT handler runs; that handler clears it whether or not
    // the payload is usable.
    mFileTaskRunning = true;
    mWnd.postMessage(WM_SHOW_LOADING);
    // Captured by reference and used after this method returns, so the device object has to
    // outlive the worker.
    device::DspDevice& link = *mLink;
    kit::MessageTarget target = mWnd.target();
    mWorkers.start("SetCurSceneThread", [&link, target, sent, self = this](const std::atomic<bool>& stop) {
        DebugLog("[trace] SetCurSceneThread start param=%p\n", static_cast<void*>(self));
        const auto stopped = [&stop] { return stop.load(); };
        auto result = std::make_unique<SceneSentPayload>(sent);
        {
            // Its lifetime covers the send and the read-back only, and ends before the result is
            // posted.
            LoadingCloser closer(target, "SetCurSceneThread");
            result->outcome = SetReadCurProfileToMCU(link, *sent, stopped);
            // A scene file changes the live state only: the connection's read.
            result->readBack = ReadWholeConfiguration(link, stopped, false);
        }
        // After every reply of the read-back: the page shows the device's state when it is
        // checked.
        DebugLog("[trace] SetCurSceneThread PostMessage WM_CTRL_SCENE_SENT\n");
        // The payload's ownership moves into the message; the window thread reads it in
        // onSceneSent.
        target.post(WM_CTRL_SCENE_SENT, 0, 0, std::move(result));
        DebugLog("[trace] SetCurSceneThread end manager=%p\n", static_cast<void*>(self));
    });
}

void EqualizerManager::onSceneSent(const SceneSentPayload& done) {
    mFileTaskRunning = false;
    // The page is refreshed first, so the box below appears over the state the device returned.
    SetReadProfileToView();
    // Compares the snapshot taken before sending with the profile as filled by the read-back.
    const TransferCheck check = checkTransfer(*done.sent, profile(), true);
    DebugLog("scene file sent: %s\n", describeTransfer(done.outcome, done.readBack, check).c_str());
    mHost.showTipsBox(transferReport(done.outcome, done.readBack, check));
}

void EqualizerManager::LoadWholeConfigFromFile() {
    DebugLog("EqualizerManager::LoadWholeConfigFromFile\n");
    const QString path = chooseProfilePath(true, false);
    if (path.isEmpty()) {
        return;
    }
    // The file's scene names go into this copy and reach the state through takeSceneNames only
    // after the read succeeds.
    SceneNames names = fileSceneNames(*mState);
    if (const ProfileFileResult r =
            readWholeConfigFile(localPath(path), mState->current, mState->scenes, names);
        !r) {
        mHost.showTipsBox(loadErrorText(r));
        return;
    }
    takeSceneNames(*mState, names);
    profile().mix2monitorChIdxs();
    SetReadProfileToView();
    if (mConnState != ConnState::Connected) {
        mHost.showTipsBox(QStringLiteral("${transfer_not_connected}"));
        return;
    }
    // A snapshot of the whole device state, for the same reason as the scene snapshot.
    auto sent = std::make_shared<const DeviceMirror>(*mState);
    mFileTaskRunning = true;
    mWnd.postMessage(WM_SHOW_LOADING);
    device::DspDevice& link = *mLink;
    kit::MessageTarget target = mWnd.target();
    mWorkers.start("SetWholeProfileThread",
                   [&link, target, sent, self = this](const std::atomic<bool>& stop) {
                       DebugLog("[trace] SetWholeProfileThread start param=%p\n", static_cast<void*>(self));
                       const auto stopped = [&stop] { return stop.load(); };
                       auto result = std::make_unique<WholeSentPayload>(sent);
                       {
                           LoadingCloser closer(target, "SetWholeProfileThread");
                           result->outcome = SetReadWholeProfileToMCU(link, *sent, stopped);
                           // Sits between the send and the read-back, so the device is not queried
                           // while it stores the scenes; a stop request cuts the wait short.
                           waitForSceneStore(link, stop);
                           result->readBack = ReadWholeConfiguration(link, stopped);
                       }
                       DebugLog("[trace] SetWholeProfileThread PostMessage WM_CTRL_WHOLE_SENT\n");
                       target.post(WM_CTRL_WHOLE_SENT, 0, 0, std::move(result));
                       DebugLog("[trace] SetWholeProfileThread end manager=%p\n", static_cast<void*>(self));
                   });
}

void EqualizerManager::onWholeSent(const WholeSentPayload& done) {
    mFileTaskRunning = false;
    SetReadProfileToView();
    // Checks the whole snapshot against the whole state after the read-back, not just the current
    // profile.
    const TransferCheck check = checkWholeTransfer(*done.sent, *mState);
    DebugLog("whole configuration sent: %s\n", describeTransfer(done.outcome, done.readBack, check).c_str());
    mHost.showTipsBox(transferReport(done.outcome, done.readBack, check));
}

void EqualizerManager::registerFileLoad() {
    // A message without the expected payload still clears the busy flag, so the page is never left
    // marked as running a file task.
    mWnd.handleMessage(WM_CTRL_SCENE_SENT, [this](kit::PostedMessage& m) {
        if (const auto* done = m.payloadAs<SceneSentPayload>()) {
            onSceneSent(*done);
        } else {
            mFileTaskRunning = false;
        }
    });
    mWnd.handleMessage(WM_CTRL_WHOLE_SENT, [this](kit::PostedMessage& m) {
        if (const auto* done = m.payloadAs<WholeSentPayload>()) {
            onWholeSent(*done);
        } else {
            mFileTaskRunning = false;
        }
    });
    // The two scene-menu entries choose between loading one scene file and loading the whole
    // configuration.
    auto& menu = mWnd.router().table(QStringLiteral("menu"));
    menu.on(QStringLiteral("menuclick"), QStringLiteral("scene_item_load_file"),
            [this](const kit::Notification&) { LoadSenceConfigFromFile(); });
    menu.on(QStringLiteral("menuclick"), QStringLiteral("scene_item_load_whole"),
            [this](const kit::Notification&) { LoadWholeConfigFromFile(); });
}

} // namespace nevrix
