#pragma once

// Carries out a script (ui/ScriptParser.h) on the main window as a user's hand would: clicks,
// keys, wheel turns and drags go to the named controls as input events (kit/UserInput.h), so
// they reach the controller through the notifier and the routes like any other user action.
//
// The runner steps from single-shot timers of the user-interface thread, one line a step, each
// step arming the next before it acts. A step that opens a modal window (a message box, the
// loading window, a tool window) keeps running inside it, and the next step fires there: that is
// how "answer" reaches a box that the line before opened. (A repeating timer would not do: Qt
// does not fire a timer again while its own timeout is still running.) While a modal window is open, names
// are looked up in it only, as a user can reach nothing behind it.

#include "kit/FileChooser.h"
#include "ui/ScriptParser.h"

#include <QElapsedTimer>
#include <QKeyCombination>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class QPixmap;
class QWidget;

namespace nevrix {

class CMainWnd;

class ScriptRunner : public QObject {
    Q_OBJECT
public:
    // Exit codes of a script run.
    static constexpr int kDone = 0;
    static constexpr int kFailed = 1;      // the program could not do it: a wait timed out, a file
    static constexpr int kScriptError = 2; // the script asks for what is not there

    // `actions` must come from a script that parsed; `file` names it in messages.
    ScriptRunner(std::vector<script::Action> actions, QString file);

    // Checks what can be checked before a window exists (the key names); prints the first
    // problem with its line and returns false.
    bool check() const;

    // Starts (or, after a reload of the window, goes on) once the window's connection settled.
    void attach(CMainWnd* wnd);

    bool finished() const { return mState == State::Done; }
    int exitCode() const { return mExit; }

    // The window's file dialog, answered by the script's last "file" line: the path, or an empty
    // text for "file cancel". A dialog without such a line stops the script.
    QString answerFileDialog(const kit::FileDialogOptions& options);

    // A key as a script writes it ("Shift+Tab"); nothing for an unknown name.
    static std::optional<QKeyCombination> parseKey(const QString& text);

private:
    enum class State { Detached, Starting, Running, Waiting, Done };

    void schedule();
    void step(unsigned generation);
    void run(const script::Action& a);
    // Ends the run: a message with the line on standard error unless code is kDone.
    void stop(int code, int line, const QString& message);

    bool settled() const;
    QWidget* openBox() const;
    void answerOpenBox();
    // The named control the user can reach now; stops the run and returns nullptr otherwise.
    QWidget* reachable(const script::Action& a);

    void doSet(const script::Action& a, QWidget* w);
    void doKey(const script::Action& a, QWidget* w);
    void doSelect(const script::Action& a, QWidget* w);
    void doMenu(const script::Action& a);
    void doOpen(const script::Action& a);
    void doConnect(const script::Action& a, bool connect);
    void doDump(const script::Action& a);
    QPixmap screenshot() const;

    std::vector<script::Action> mActions;
    QString mFile;
    QPointer<CMainWnd> mWnd;
    unsigned mGeneration = 0; // steps armed for an earlier window do nothing
    State mState = State::Detached;
    std::size_t mNext = 0;
    int mExit = kDone;
    int mPendingAnswer = -1; // the button the next message box is answered with
    int mAnswerLine = 0;
    std::optional<QString> mPendingFile; // the next file dialog's answer; empty text: cancel
    int mFileLine = 0;
    int mLastLine = 0;         // the line carried out last
    QElapsedTimer mSince;      // how long the start-up or the wait runs
    qint64 mLimitMs = 0;       // how long it may run
    qint64 mQuietSinceMs = -1; // when the window last became quiet during a wait
    int mWaitLine = 0;
    int mActivationSteps = 0;
};

} // namespace nevrix
