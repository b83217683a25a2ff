// Undo and redo of the user's edits, the A/B switch between two tunes, and edits made with no
// device: kept in the page and offered to the device when one connects.

#include "controller/EqualizerManager.h"

#include "app/DebugLog.h"
#include "controller/ParameterDialogs.h"
#include "controller/ProfileTransfer.h"
#include "kit/KeyText.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace nevrix {

namespace {

// The A/B key: one key, so that a customer hears the difference while the installer keeps a hand
// still.
constexpr int kSwitchTuneKey = Qt::Key_F9;

// What names the action of a notification: the control. Changes of one control in quick
// succession (a slider's moves and its release, a wheel turned) join one step.
std::string actionName(const kit::Notification& n) {
    return n.name.toStdString();
}

} // namespace

// Watches every window's notifications and the undo, redo and A/B keys of every window.
class EqualizerManager::HistoryWatch : public QObject, public kit::NotificationObserver {
public:
    explicit HistoryWatch(EqualizerManager& manager) : mManager(manager) {
        kit::setNotificationObserver(this);
        qApp->installEventFilter(this);
    }
    ~HistoryWatch() override {
        if (kit::notificationObserver() == this) {
            kit::setNotificationObserver(nullptr);
        }
    }

    void notificationBegins(const kit::Notification& n) override { mManager.beginUserAction(actionName(n)); }
    void notificationEnded(const kit::Notification&) override { mManager.endUserAction(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // A value being typed keeps its own undo until it is entered.
        if (key->matches(QKeySequence::Undo)) {
            if (edit != nullptr && edit->isUndoAvailable()) {
                return false;
            }
            mManager.Undo();
            return true;
        }
        if (key->matches(QKeySequence::Redo) ||
            key->keyCombination() == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z)) {
            if (edit != nullptr && edit->isRedoAvailable()) {
                return false;
            }
            mManager.Redo();
            return true;
        }
        if (key->key() == kSwitchTuneKey && key->modifiers() == Qt::NoModifier) {
            mManager.SwitchTune();
            return true;
        }
        return false;
    }

private:
    EqualizerManager& mManager;
};

void EqualizerManager::HistoryWatchEnd::operator()(HistoryWatch* watch) const {
    delete watch;
}

void EqualizerManager::initHistory() {
    mHistory = std::make_unique<EditHistory>();
    mHistoryWatch.reset(new HistoryWatch(*this));
}

void EqualizerManager::beginUserAction(const std::string& what) {
    mHistory->begin(profile(), what);
}

void EqualizerManager::endUserAction() {
    if (mHistory->end(profile(), mLink->clock().now())) {
        userActionEnded();
    }
}

void EqualizerManager::userActionEnded() {
    if (mConnState != ConnState::Connected) {
        mOfflineEdits = true;
    }
}

void EqualizerManager::Undo() {
    if (busy() || !mHistory->canUndo()) {
        return;
    }
    restoreTune(mHistory->undo(profile()));
}

void EqualizerManager::Redo() {
    if (busy() || !mHistory->canRedo()) {
        return;
    }
    restoreTune(mHistory->redo(profile()));
}

void EqualizerManager::SwitchTune() {
    if (busy()) {
        return;
    }
    restoreTune(mHistory->switchTune(profile()));
    showTuneName();
}

void EqualizerManager::restoreTune(const Profile& wanted) {
    auto holds = std::make_unique<Profile>(profile());
    Profile& p = profile();
    p = wanted;
    // What identifies the device is the device's, whichever tune is shown.
    keepUntuned(p, *holds);
    if (mConnState == ConnState::Connected && mLink->IsOpen()) {
        const TransferOutcome sent = SendProfileDifferences(*mLink, p, *holds);
        sendParameterDifferences(p, *holds, *mLink);
        DebugLog("restored a tune: %d commands queued\n", sent.commands);
    } else if (!sameSetting(p, *holds)) {
        mOfflineEdits = true;
    }
    showProfile(false);
    ShowParameterControls();
    tellMixer(MixerListener::Change::Levels, p.source);
    tellMixer(MixerListener::Change::Bridges, p.source);
    if (mParameters != nullptr) {
        mParameters->parameterReply();
    }
    mHistory->settle(p);
}

void EqualizerManager::showTuneName() {
    if (QWidget* label = control(QStringLiteral("label_tune"))) {
        kit::setKeyText(label, mHistory->liveTune() == 'A' ? QStringLiteral("${tune_a}")
                                                           : QStringLiteral("${tune_b}"));
        label->show();
    }
}

bool EqualizerManager::sendOfflineTune() {
    if (mOfflineTune == nullptr) {
        return false;
    }
    std::unique_ptr<Profile> tune = std::move(mOfflineTune);
    if (tune->model != -1 && tune->model != profile().model) {
        DebugLog("offline tune was made for model %d, the device is %d: not sent\n", tune->model,
                 profile().model);
        return false;
    }
    const int shown = profile().currOutChannel;
    keepUntuned(*tune, profile());
    tune->currOutChannel = shown;
    profile() = *tune;
    SetReadProfileToView();
    sendCurrentProfile();
    return true;
}

} // namespace nevrix
