/*
 * Runs a parsed script against the main window, one action per timer step, by sending user-like
 * input to named controls. attach starts it, and each step arms the next step before acting. A
 * step first answers any message box the script has already answered. It then waits out the
 * start-up or a wait line until the window stays quiet, makes the right window active, and
 * dispatches one action through run. The answer, file and wait state set by one line is consumed
 * by later steps or by the window's file dialog. stop ends the run once, records the exit code and
 * closes the window.
 */
#include "ui/ScriptRunner.h"

#include "app/DebugLog.h"
#include "kit/KeyText.h"
#include "kit/PopupMenu.h"
#include "kit/UserInput.h"
#include "ui/CLoadingWnd.h"
#include "ui/CMainWnd.h"
#include "ui/CMsgWnd.h"
#include "ui/ToolWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QJsonDocument>
#include <QKeySequence>
#include <QLineEdit>
#include <QPixmap>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>

namespace nevrix {

namespace {

using script::Action;
using script::Op;

// The connection made at start-up may read the whole device first.
constexpr qint64 kStartLimitMs = 60000;
// A wait ends once the window has been quiet this long: longer than the 100 ms in which the
// volume timers flush a slider's last move.
constexpr qint64 kQuietMs = 250;
// Delay before each step in milliseconds. Quiet periods and limits are measured with mSince rather
// than by counting steps, because timers may fire later than this.
constexpr int kStepMs = 1;
// Steps to wait for the window system to make a window active before acting anyway.
constexpr int kActivationSteps = 200;

// QString::fromStdString reads the script's bytes as UTF-8.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Names a modal window in error messages: a message box by its shown text, the loading window with
// a hint to wait, and anything else by its object name.
QString describeWindow(const QWidget* w) {
    if (const auto* box = qobject_cast<const CMsgWnd*>(w)) {
        return QStringLiteral("message box \"%1\"")
            .arg(kit::shownText(box->control(QStringLiteral("MessageText"))));
    }
    if (qobject_cast<const CLoadingWnd*>(w) != nullptr) {
        return QStringLiteral("loading window (wait for it)");
    }
    return QStringLiteral("window %1").arg(w->objectName());
}

// Compared in lower case, so "ON" and "True" count as true; any other word such as "yes" gives
// nothing and the caller reports it.
std::optional<bool> onOff(const QString& item) {
    const QString s = item.toLower();
    if (s == QLatin1String("1") || s == QLatin1String("on") || s == QLatin1String("true")) {
        return true;
    }
    if (s == QLatin1String("0") || s == QLatin1String("off") || s == QLatin1String("false")) {
        return false;
    }
    return std::nullopt;
}

// The index of the entry that shows `item`, else the entry numbered `item` from 0; -1 for none.
int indexOfItem(const QStringList& texts, const QString& item) {
    // An exact match wins over a case-insensitive one, and both win over a number. For texts
    // {"Low","High"}, "high" gives 1 and "1" gives 1, but "2" gives -1. An entry whose text is "1"
    // would be chosen before the number 1.
    if (const auto exact = texts.indexOf(item); exact >= 0) {
        return static_cast<int>(exact);
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (texts[i].compare(item, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    bool number = false;
    const int index = item.toInt(&number);
    return number && index >= 0 && index < texts.size() ? index : -1;
}

// Hands the window's file dialogs to the script.
class ScriptFileChooser final : public kit::FileChooser {
public:
    // Held through a QPointer, so once the runner is gone a file dialog gets an empty answer, the
    // same as cancel.
    explicit ScriptFileChooser(ScriptRunner* runner) : mRunner(runner) {}
    QString choose(QWidget*, const kit::FileDialogOptions& options) override {
        return mRunner ? mRunner->answerFileDialog(options) : QString();
    }

private:
    QPointer<ScriptRunner> mRunner;
};

} // namespace

ScriptRunner::ScriptRunner(std::vector<Action> actions, QString file)
    : mActions(std::move(actions)), mFile(std::move(file)) {}

// The timer captures the generation current when it was armed; after attach raises mGeneration,
// step ignores the old timer.
void ScriptRunner::schedule() {
    QTimer::singleShot(kStepMs, this, [this, generation = mGeneration] { step(generation); });
}

// PortableText reads the English key names whatever the locale. Only a single chord is accepted:
// "Ctrl+A, B" has two chords and gives nothing, and so does empty text, whose key is 0.
std::optional<QKeyCombination> ScriptRunner::parseKey(const QString& text) {
    const QKeySequence seq = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (seq.count() != 1 || seq[0].key() == Qt::Key_unknown || seq[0].key() == 0) {
        return std::nullopt;
    }
    return seq[0];
}

// doKey dereferences parseKey's result without testing it, so this must succeed before attach for
// every key line to be safe.
bool ScriptRunner::check() const {
    for (const Action& a : mActions) {
        for (const std::string& key : a.keys) {
            if (!parseKey(qs(key))) {
                std::fprintf(stderr, "nevrix: %s, line %d: unknown key \"%s\"\n", mFile.toUtf8().constData(),
                             a.line, key.c_str());
                return false;
            }
        }
    }
    return true;
}

// A finished run ignores a new window. mNext is not reset, so after a reload the script goes on
// from the line after the last one carried out. The new generation silences steps armed for the
// old window.
void ScriptRunner::attach(CMainWnd* wnd) {
    if (mState == State::Done) {
        return;
    }
    mWnd = wnd;
    wnd->setFileChooser(std::make_unique<ScriptFileChooser>(this));
    mState = State::Starting;
    mSince.start();
    mLimitMs = kStartLimitMs;
    mQuietSinceMs = -1;
    mWaitLine = 0;
    ++mGeneration;
    schedule();
}

// Only the first call counts, so the exit code is that of the first failure or quit. Closing the
// window is what ends the program's run.
void ScriptRunner::stop(int code, int line, const QString& message) {
    if (mState == State::Done) {
        return;
    }
    mState = State::Done;
    mExit = code;
    if (code != kDone) {
        const QString where = line > 0 ? QStringLiteral("%1, line %2").arg(mFile).arg(line) : mFile;
        std::fprintf(stderr, "nevrix: %s: %s\n", where.toUtf8().constData(), message.toUtf8().constData());
        DebugLog("script stopped: %s\n", message.toUtf8().constData());
    }
    if (mWnd) {
        mWnd->close();
    }
}

bool ScriptRunner::settled() const {
    return windowSettled(*mWnd);
}

// Only a visible CMsgWnd that is the active modal widget counts as a box; the loading window and
// tool windows do not.
QWidget* ScriptRunner::openBox() const {
    QWidget* modal = QApplication::activeModalWidget();
    return qobject_cast<CMsgWnd*>(modal) != nullptr && modal->isVisible() ? modal : nullptr;
}

// Answer 0 presses cancel, falling back to the close button when no cancel is shown; 1 presses
// confirm and 2 the third button. mPendingAnswer is cleared before the click, because the click
// may run the next steps inside it and must not answer a later box again.
void ScriptRunner::answerOpenBox() {
    QWidget* box = openBox();
    if (mPendingAnswer < 0 || box == nullptr) {
        return;
    }
    auto* msg = static_cast<CMsgWnd*>(box);
    static const char* const kButtons[] = {"cancel_btn", "confirm_btn", "third_btn"};
    QWidget* button = msg->control(QString::fromLatin1(kButtons[mPendingAnswer]));
    if ((button == nullptr || !button->isVisible()) && mPendingAnswer == 0) {
        button = msg->control(QStringLiteral("closebtn"));
    }
    if (button == nullptr || !button->isVisible() || !button->isEnabled()) {
        stop(kScriptError, mAnswerLine,
             QStringLiteral("the %1 has no button for answer %2")
                 .arg(describeWindow(box))
                 .arg(mPendingAnswer));
        return;
    }
    mPendingAnswer = -1;
    kit::input::click(button);
}

// The next step is armed before anything else, so that an action opening a modal window, whose
// event loop runs inside this call, still has the next step fire within it. answerOpenBox runs
// first so that an answer given earlier takes a box that opened since.
void ScriptRunner::step(unsigned generation) {
    if (generation != mGeneration || !mWnd || mState == State::Detached || mState == State::Done) {
        return;
    }
    schedule();
    answerOpenBox();
    if (mState == State::Done) {
        return;
    }
    if (mState == State::Starting || mState == State::Waiting) {
        // An unanswered box would keep the window from ever settling, so the wait ends and the
        // following lines may answer it.
        if (openBox() != nullptr && mPendingAnswer < 0) {
            mState = State::Running; // the box waits for the script's answer
            return;
        }
        const qint64 now = mSince.elapsed();
        if (settled()) {
            // The window must stay settled for kQuietMs without a break: settled from 1000 ms on
            // gives Running at 1250 ms or later, and any unsettled step resets the count.
            if (mQuietSinceMs < 0) {
                mQuietSinceMs = now;
            }
            if (now - mQuietSinceMs >= kQuietMs) {
                mState = State::Running;
            }
            return;
        }
        mQuietSinceMs = -1;
        // At start-up mWaitLine is 0, so the message names the file without a line.
        if (now > mLimitMs) {
            stop(kFailed, mWaitLine,
                 mState == State::Starting
                     ? QStringLiteral("the connection at start-up did not settle within %1 s")
                           .arg(mLimitMs / 1000)
                     : QStringLiteral(
                           "wait: commands were still being sent or the loading window was open after %1 s")
                           .arg(mLimitMs / 1000));
        }
        return;
    }
    // The exit code stays kDone and the window stays open.
    if (mNext >= mActions.size()) {
        // Without quit the window stays for whoever watches it.
        mState = State::Done;
        return;
    }
    // Keys go where the keyboard focus is, and only the active window has one: the window a user
    // would be working in is made active first (a closed modal window leaves none active).
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* scope = modal != nullptr ? modal : mWnd.data();
    if (!scope->isActiveWindow() && mActivationSteps < kActivationSteps) {
        ++mActivationSteps;
        scope->activateWindow();
        return;
    }
    mActivationSteps = 0;
    // Copied: a step inside a modal window that this action opens runs the lines after it.
    const Action a = mActions[mNext++];
    mLastLine = a.line;
    run(a);
}

// The name is looked up in the modal window itself and its children when one other than the main
// window is open, as the user can reach nothing behind it. The error says whether the control
// exists behind it or not at all.
QWidget* ScriptRunner::reachable(const Action& a) {
    const QString name = qs(a.name);
    // A click anywhere closes an open popup menu first, as it does for a user.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* w = nullptr;
    if (modal != nullptr && modal != mWnd) {
        w = modal->objectName() == name ? modal : modal->findChild<QWidget*>(name);
        if (w == nullptr) {
            stop(kScriptError, a.line,
                 mWnd->control(name) != nullptr
                     ? QStringLiteral("%1 is behind the open %2").arg(name, describeWindow(modal))
                     : QStringLiteral("no control named %1 in the open %2").arg(name, describeWindow(modal)));
            return nullptr;
        }
    } else {
        w = mWnd->control(name);
        if (w == nullptr) {
            stop(kScriptError, a.line, QStringLiteral("no control named %1").arg(name));
            return nullptr;
        }
    }
    if (!w->isVisible()) {
        stop(kScriptError, a.line, QStringLiteral("%1 is not shown").arg(name));
        return nullptr;
    }
    if (!w->isEnabled()) {
        stop(kScriptError, a.line, QStringLiteral("%1 is disabled").arg(name));
        return nullptr;
    }
    return w;
}

// For actions on a control, a failed reachable has already stopped the run, so nothing else is
// needed here.
void ScriptRunner::run(const Action& a) {
    switch (a.op) {
    case Op::Click:
        if (QWidget* w = reachable(a)) {
            kit::input::click(w);
        }
        return;
    case Op::Set:
        if (QWidget* w = reachable(a)) {
            doSet(a, w);
        }
        return;
    case Op::Key:
        if (QWidget* w = reachable(a)) {
            doKey(a, w);
        }
        return;
    case Op::Select:
        if (QWidget* w = reachable(a)) {
            doSelect(a, w);
        }
        return;
    case Op::Menu:
        doMenu(a);
        return;
    case Op::Drag:
        if (QWidget* w = reachable(a)) {
            kit::input::drag(w, QPoint(a.dx, a.dy));
        }
        return;
    case Op::Wheel:
        if (QWidget* w = reachable(a)) {
            kit::input::wheel(w, a.count);
        }
        return;
    // Tried at once in case the box is already open; otherwise the next step that finds a box
    // presses the button.
    case Op::Answer:
        mPendingAnswer = a.count;
        mAnswerLine = a.line;
        answerOpenBox();
        return;
    // An empty text stands for cancel; it is kept until the window's next file dialog asks for it.
    case Op::File:
        mPendingFile = a.count == 1 ? qs(a.text) : QString();
        mFileLine = a.line;
        return;
    // Restarting mSince makes the limit count from this line; the next step tests for quiet as at
    // start-up.
    case Op::Wait:
        mState = State::Waiting;
        mSince.start();
        mLimitMs = static_cast<qint64>(a.count) * 1000;
        mQuietSinceMs = -1;
        mWaitLine = a.line;
        return;
    case Op::Disconnect:
    case Op::Connect:
        doConnect(a, a.op == Op::Connect);
        return;
    case Op::Screenshot:
        // Written as PNG whatever the file's extension.
        if (!screenshot().save(qs(a.text), "PNG")) {
            stop(kFailed, a.line, QStringLiteral("cannot write the screenshot %1").arg(qs(a.text)));
        }
        return;
    case Op::Dump:
        doDump(a);
        return;
    case Op::Quit:
        stop(kDone, a.line, {});
        return;
    case Op::Open:
        doOpen(a);
        return;
    }
}

QPixmap ScriptRunner::screenshot() const {
    return composedScreenshot(*mWnd);
}

// Each file line answers one dialog only, since it is reset here; a second dialog needs another
// line. Saving "out/eq" with default suffix "json" gives "out/eq.json", while "eq.v2" keeps its
// suffix "v2". The result is made absolute against the current folder.
QString ScriptRunner::answerFileDialog(const kit::FileDialogOptions& options) {
    if (!mPendingFile) {
        // Answered with cancel, so that the window goes on; the script ends at once.
        stop(kScriptError, mLastLine, QStringLiteral("a file dialog opened without a file line before it"));
        return {};
    }
    QString path = *mPendingFile;
    mPendingFile.reset();
    if (path.isEmpty()) {
        return {};
    }
    QFileInfo info(path);
    // As the dialog does: a name typed without an extension gets the default one when saving.
    if (options.mode == kit::FileDialogOptions::Mode::Save && !options.defaultSuffix.isEmpty() &&
        info.suffix().isEmpty()) {
        info.setFile(path + QLatin1Char('.') + options.defaultSuffix);
    }
    DebugLog("script line %d answers the file dialog\n", mFileLine);
    return info.absoluteFilePath();
}

// The edit is clicked as a user would click it to take the focus. The guard and the state check
// cover a click that deletes the edit or ends the run. Ctrl+A selects the old text so that the
// typed text replaces it, and Return commits it.
void ScriptRunner::doSet(const Action& a, QWidget* w) {
    auto* edit = qobject_cast<QLineEdit*>(w);
    if (edit == nullptr || edit->isReadOnly()) {
        stop(kScriptError, a.line, QStringLiteral("%1 is not an edit box that takes text").arg(qs(a.name)));
        return;
    }
    QPointer<QLineEdit> guard(edit);
    kit::input::click(edit);
    if (!guard || mState == State::Done) {
        return;
    }
    if (QApplication::focusWidget() != edit) {
        stop(kFailed, a.line, QStringLiteral("%1 did not take the keyboard focus").arg(qs(a.name)));
        return;
    }
    kit::input::pressKey(QKeyCombination(Qt::ControlModifier, Qt::Key_A), edit);
    kit::input::typeText(qs(a.text), edit);
    kit::input::pressKey(QKeyCombination(Qt::Key_Return), edit);
}

// Focus is set directly only when the widget accepts it. The loop checks the window and state
// again before every key, because a key may close the window or end the run.
void ScriptRunner::doKey(const Action& a, QWidget* w) {
    if (QApplication::focusWidget() != w) {
        if (w->focusPolicy() == Qt::NoFocus) {
            stop(kScriptError, a.line, QStringLiteral("%1 does not take the keyboard focus").arg(qs(a.name)));
            return;
        }
        // As a click into it would, without pressing it.
        w->setFocus(Qt::MouseFocusReason);
    }
    for (const std::string& key : a.keys) {
        if (!mWnd || mState == State::Done) {
            return;
        }
        kit::input::pressKey(*parseKey(qs(key)), w);
    }
}

// Three kinds of control are handled: a combo box by its item texts, a single checkable button by
// on or off, and otherwise a group of visible checkable child buttons.
void ScriptRunner::doSelect(const Action& a, QWidget* w) {
    const QString item = qs(a.text);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) {
            texts << combo->itemText(i);
        }
        const int index = indexOfItem(texts, item);
        if (index < 0) {
            stop(kScriptError, a.line, QStringLiteral("%1 has no item %2").arg(qs(a.name), item));
        } else if (!kit::input::chooseComboItem(combo, index)) {
            stop(kScriptError, a.line, QStringLiteral("%1 did not take item %2").arg(qs(a.name), item));
        }
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w); button != nullptr && button->isCheckable()) {
        const auto on = onOff(item);
        if (!on) {
            stop(kScriptError, a.line,
                 QStringLiteral("an option is selected with 1/on or 0/off, not %1").arg(item));
            return;
        }
        if (button->isChecked() != *on) {
            QPointer<QAbstractButton> guard(button);
            kit::input::click(button);
            // The state is checked again after the click, since a click that does not switch the
            // option would otherwise pass silently.
            if (guard && mState != State::Done && guard->isChecked() != *on) {
                stop(kScriptError, a.line,
                     QStringLiteral("%1 cannot be switched %2 by a click").arg(qs(a.name), item));
            }
        }
        return;
    }
    // A group of options: the one with that text, or that number from 0 among those shown.
    QList<QAbstractButton*> options;
    // Option numbers follow the order findChildren returns, counting only checkable buttons that
    // are shown.
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (b->isCheckable() && b->isVisible()) {
            options << b;
        }
    }
    if (options.isEmpty()) {
        stop(kScriptError, a.line, QStringLiteral("%1 is neither a combo box nor an option").arg(qs(a.name)));
        return;
    }
    QStringList texts;
    for (const QAbstractButton* b : options) {
        texts << kit::shownText(b);
    }
    const int index = indexOfItem(texts, item);
    if (index < 0) {
        stop(kScriptError, a.line, QStringLiteral("%1 has no option %2").arg(qs(a.name), item));
        return;
    }
    // An option already chosen is not clicked again.
    if (!options[index]->isChecked()) {
        kit::input::click(options[index]);
    }
}

void ScriptRunner::doOpen(const Action& a) {
    const ToolWindow* tool = findToolWindow(qs(a.text));
    if (tool == nullptr) {
        stop(kScriptError, a.line,
             QStringLiteral("no tool window is named %1; there are %2").arg(qs(a.text), toolWindowNames()));
        return;
    }
    // Tool windows open only from the main window with nothing modal over it.
    if (QApplication::activeModalWidget() != nullptr) {
        stop(kScriptError, a.line,
             QStringLiteral("open %1: another window is open over the main window").arg(qs(a.text)));
        return;
    }
    tool->open(*mWnd);
}

// The open menu is searched first. Failing that, each window menu is loaded from its skin file,
// without a parent, to see whether it has the item. The first one that does has its button clicked
// through reachable, under the same modal rules, and the menu then open is searched again.
void ScriptRunner::doMenu(const Action& a) {
    const QString item = qs(a.text);
    kit::PopupMenu* menu = mWnd->currentMenu();
    QAction* action = menu != nullptr && menu->isVisible() ? menu->item(item) : nullptr;
    if (action == nullptr) {
        // Not in the open menu: the button whose menu has it opens it, as a user would.
        for (const WindowMenu& candidate : windowMenus()) {
            QString error;
            const auto probe =
                kit::PopupMenu::load(QString::fromUtf8(candidate.skinPath), {}, nullptr, &error);
            if (!probe || probe->item(item) == nullptr) {
                continue;
            }
            Action press = a;
            press.name = candidate.button;
            QWidget* button = reachable(press);
            if (button == nullptr) {
                return;
            }
            kit::input::click(button);
            menu = mWnd ? mWnd->currentMenu() : nullptr;
            action = menu != nullptr && menu->isVisible() ? menu->item(item) : nullptr;
            if (action == nullptr) {
                stop(kScriptError, a.line,
                     QStringLiteral("the menu of %1 has no entry %2 on this model")
                         .arg(press.name.c_str(), item));
                return;
            }
            break;
        }
    }
    if (action == nullptr) {
        stop(kScriptError, a.line, QStringLiteral("no menu has an entry named %1").arg(item));
        return;
    }
    if (!action->isVisible() || !action->isEnabled()) {
        stop(
            kScriptError, a.line,
            QStringLiteral("the menu entry %1 is %2").arg(item, action->isVisible() ? "disabled" : "hidden"));
        return;
    }
    kit::input::chooseMenuItem(menu, action);
}

// The same button toggles the link, so it is clicked only when the link's state differs from the
// one asked for. With no controller nothing is clicked.
void ScriptRunner::doConnect(const Action& a, bool connect) {
    Action press = a;
    press.name = "btnConnect";
    QWidget* button = reachable(press);
    if (button == nullptr) {
        return;
    }
    EqualizerManager* ctl = mWnd->controller();
    // The button connects when the link is closed and disconnects when it is open.
    if (ctl != nullptr && ctl->link().IsOpen() != connect) {
        kit::input::click(button);
    }
}

// QSaveFile replaces the target only on commit, so a failed or short write leaves any earlier file
// as it was.
void ScriptRunner::doDump(const Action& a) {
    QSaveFile file(qs(a.text));
    const QByteArray json = QJsonDocument(mWnd->controlsJson()).toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        stop(kFailed, a.line, QStringLiteral("cannot write %1: %2").arg(qs(a.text), file.errorString()));
    }
}

} // namespace nevrix
