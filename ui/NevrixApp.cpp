/*
 * Starts the program. The command line is read twice, before and after Qt removes its own options,
 * so that --help, --version and option conflicts are answered before any display is needed. Next
 * the model records are installed, and the main window runs in runReloadLoop. Each pass of that
 * loop loads the skin, builds and shows a CMainWnd, runs the Qt event loop, then tears down the
 * window, the language table and the skin. It repeats only while gReloadPending is set. With
 * --simulate or --sim-state a virtual device on a virtual bus answers in place of USB, and a given
 * state file is written back on every return from the loop.
 */
#include "ui/NevrixApp.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "app/ModelRecords.h"
#include "app/Settings.h"
#include "app/Version.h"
#include "kit/LanguageTable.h"
#include "kit/Resources.h"
#include "kit/Skin.h"
#include "sim/DemoDevice.h"
#include "sim/StateFile.h"
#include "sim/VirtualBus.h"
#include "ui/BuiltInSkin.h"
#include "ui/CMainWnd.h"
#include "ui/CMsgWnd.h"
#include "ui/ScriptParser.h"
#include "ui/ScriptRunner.h"
#include "ui/ToolWindows.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <memory>
#include <optional>
#include <unistd.h>

namespace nevrix {

namespace {

// Set once from the options in runReloadLoop before any window is built; simulatorSelected reports
// it.
bool gSimulate = false;

// Start-up steps in milliseconds since the process started (the kernel's start time has a
// resolution of one clock tick, 10 ms here), for --startup-time.
class StartupMarks {
public:
    // Each mark stores the step's text pointer, so only string literals, which live for the whole
    // run, may be passed.
    void mark(const char* step) { mSteps.emplace_back(step, sinceProcessStart()); }
    // Builds one line, e.g. "startup: main 41.0 application 88.5 ...", and flushes it at once
    // because QApplication::exit follows right after.
    void print() const {
        std::string line = "startup:";
        for (const auto& [step, ms] : mSteps) {
            char part[64];
            std::snprintf(part, sizeof part, " %s %.1f", step, ms);
            line += part;
        }
        std::printf("%s (ms since the process started)\n", line.c_str());
        std::fflush(stdout);
    }

private:
    // Returns -1 when /proc/self/stat cannot be read or parsed, so a failed step prints as -1.0
    // rather than stopping start-up.
    static double sinceProcessStart() {
        std::ifstream stat("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Field 22 is the start time in clock ticks since boot; the command name (field 2) may hold
        // blanks, so fields are counted after its closing parenthesis.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) {
            return -1.0;
        }
        // The +2 skips the ')' and the blank after it, so the stream starts at field 3, the state.
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        // Reads and discards fields 3 to 21 (19 fields), so the next number read is field 22.
        for (int i = 3; i < 22 && rest >> field; ++i) {
        }
        unsigned long long ticks = 0;
        if (!(rest >> ticks)) {
            return -1.0;
        }
        timespec now{};
        // CLOCK_BOOTTIME counts from boot like the start ticks, so the two are comparable across a
        // suspend.
        clock_gettime(CLOCK_BOOTTIME, &now);
        const double nowMs =
            static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
        // Worked: 250 start ticks at 100 ticks/s is 2500 ms after boot. If now is 2612.3 ms after
        // boot, the step is 112.3 ms after the process started.
        return nowMs - static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    std::vector<std::pair<const char*, double>> mSteps;
};

// A single global, so marks from runNevrix, the reload loop and FirstFrame all land in one list.
StartupMarks gStartup;

// Ends the program at the main window's first frame after printing the start-up steps.
class FirstFrame : public QObject {
public:
    using QObject::QObject;

protected:
    // Always returns false, so the paint itself still happens. Only the first Paint event of the
    // watched window counts.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !mSeen) {
            mSeen = true;
            // Deferred with a zero timer, so the mark is taken after the frame has been painted
            // and not in the middle of the paint. Tying it to watched drops it if the window is
            // destroyed first.
            QTimer::singleShot(0, watched, [] {
                gStartup.mark("painted");
                gStartup.print();
                // This ends the current QApplication::exec with 0, and the reload loop then tears
                // down as usual.
                QApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool mSeen = false;
};

// The help text, printed by printUsage. The tool-window list is added below it, because that list
// comes from toolWindows() at run time.
constexpr char kUsage[] =
    "usage: nevrix [--simulate | --sim-state FILE] [--sim-model ID] [--sim-fault LIST] [--sim-delay MS]\n"
    "              [--sim-firmware X.Y]\n"
    "              [--script FILE] [--open WINDOW] [--dump-controls] [--screenshot FILE] [--skin FILE]\n"
    "              [--models DIR] [--language NAME] [--help] [--version]\n"
    "  --simulate         use the built-in virtual device instead of USB\n"
    "  --sim-state FILE   the virtual device (as --simulate), starting from the settings and stored\n"
    "                     scenes kept in FILE (JSON; factory-fresh when FILE does not exist) and\n"
    "                     writing them back to FILE when the program ends; a damaged FILE is refused\n"
    "                     and left as it is\n"
    "  --sim-fault LIST   faults of the virtual device: KIND=COUNT[@AFTER],... with kinds drop, late,\n"
    "                     corrupt, split, merge, read-error, silent, unplug, not-ready; AFTER counts\n"
    "                     the requests answered before the fault starts (drop=1@17,unplug=1@100)\n"
    "  --sim-delay MS     how long each report of the virtual device takes (default 1)\n"
    "  --sim-firmware X.Y the firmware version the virtual device reports (an older one than the\n"
    "                     model record's starts the forced update)\n"
    "  --sim-model ID     the virtual device (as --simulate) reports model id ID, so the window\n"
    "                     rebuilds for that model's record when it connects ('nevrix-cli model\n"
    "                     --list' shows them)\n"
    "  --models DIR       also read the model records (*.json) of DIR, after the built-in and demo\n"
    "                     records and those of ~/.local/share/nevrix/models; a bad file is named on\n"
    "                     standard error and skipped\n"
    "  --script FILE      once connected, run the actions of FILE on the window (below)\n"
    "  --open WINDOW      once connected, open the tool window of that name over the main window\n"
    "                     (the list below); with --screenshot the picture shows it\n"
    "  --dump-controls    print every named control of the main window after start-up, then exit\n"
    "  --screenshot FILE  save the main window as PNG after start-up, then exit\n"
    "  --startup-time     print the milliseconds from the process's start to each step of start-up\n"
    "                     and to the main window's first frame, then exit\n"
    "  --skin FILE        use this skin archive instead of the built-in one\n"
    "  --language NAME    show this language for this run (en, cn_zh; the stored choice is kept);\n"
    "                     a language the model does not offer is refused\n"
    "  --help, --version  print this text or the program version, then exit (no display needed)\n"
    "\n"
    "A script has one action a line; blank lines and lines starting with '#' are skipped. NAME is\n"
    "the name of a control (--dump-controls lists them); TEXT, ITEM and FILE are the rest of the line.\n"
    "  click NAME          press and release the mouse on the control\n"
    "  set NAME TEXT       click into the edit box, replace its text with TEXT, press Return\n"
    "  key NAME KEY...     give NAME the keyboard focus and press the keys, separated by blanks;\n"
    "                      a key is a Qt key name with modifiers joined by '+': Tab Up Return Shift+Tab\n"
    "  select NAME ITEM    a combo box: the item with the text ITEM, else the item numbered ITEM\n"
    "                      from 0; an option: 1 (on) or 0 (off); a group of options: the option\n"
    "                      with that text or number\n"
    "  menu ITEM           choose the menu entry named ITEM, in the open menu or else in the menu of\n"
    "                      btn_option, btn_scene, btn_advance or btn_source, which is opened first\n"
    "  drag NAME DX DY     press on the control (a slider on its handle), move DX, DY pixels, release\n"
    "  wheel NAME STEPS    turn the mouse wheel on the control by STEPS notches (positive: up)\n"
    "  answer N            the next message box is answered with button N: 1 confirm, 0 cancel,\n"
    "                      2 the third button\n"
    "  file PATH           the next file dialog (the scene menu's files) is answered with PATH,\n"
    "                      relative to the working folder; file cancel cancels it. It comes before\n"
    "                      the line that opens the dialog\n"
    "  wait [SECONDS]      until no command is left to send and no loading window is open, or a\n"
    "                      message box waits for an answer; fails after SECONDS (default 30)\n"
    "  disconnect          click the connect button if the device is connected\n"
    "  connect             click the connect button if it is not (follow it with wait)\n"
    "  screenshot FILE     save the main window as PNG, with the boxes open over it\n"
    "  dump FILE           write every named control of the main window as JSON: name ->\n"
    "                      {class, text, visible, enabled, checked, value (sliders, progress)}\n"
    "  open WINDOW         open the tool window of that name, as --open does\n"
    "  quit                close the window and end the program\n"
    "While a message box or another window is open, only its controls can be reached. Without quit\n"
    "the window stays open after the last line.\n"
    "\n"
    "Exit status: 0 done; 1 the program failed (no skin, a wait timed out, a file not written);\n"
    "2 a wrong option or a script line that cannot be carried out (told with its line number).\n";

void printUsage(std::FILE* out) {
    std::fputs(kUsage, out);
    std::fputs("\nTool windows (--open, and the script's open line):\n", out);
    for (const ToolWindow& w : toolWindows()) {
        std::fprintf(out, "  %-18s %s\n", w.name, w.summary);
    }
}

// Every error line printed through here starts with "nevrix: " and goes to standard error. Exit
// codes are chosen by the callers.
void fail(const QString& what) {
    std::fprintf(stderr, "nevrix: %s\n", what.toUtf8().constData());
}

// Without --skin the archive built into the program is used. An empty one is an error, because
// nothing else can be shown.
bool loadSkin(const StartOptions& options, QString* error) {
    QByteArray data;
    if (options.skinFile.isEmpty()) {
        data = builtInSkinData();
        if (data.isEmpty()) {
            *error = QStringLiteral("the program carries no skin archive");
            return false;
        }
    } else {
        if (!kit::readSkinFile(options.skinFile, data, error)) {
            return false;
        }
    }
    DebugLog("skin %s\n", toUtf8(currentModel().mSkinZipIDR).c_str());
    // This only starts the skin. kit::finishSkin in the reload loop later reports damage found in
    // the rest of the archive.
    return kit::beginSkin(data, builtInSkinPassword(), error);
}

// Demo screenshots show a settled page: the connection made (or failed), the loading window gone.
void waitForConnection(CMainWnd& wnd) {
    // The upper bound on how long the connection may stay busy before the outputs are made anyway.
    constexpr int kLimitMs = 30000;
    // Nobody is there to answer a box (a failed connection, a firmware note): it must not hold
    // the start-up output forever.
    QTimer boxCloser;
    // Checked every 200 ms for the whole wait, so a box opened halfway through the connection is
    // also closed and named on standard error.
    QObject::connect(&boxCloser, &QTimer::timeout, [] {
        if (CMsgWnd::OpenCount() > 0) {
            std::fprintf(stderr, "nevrix: a message box was closed unanswered\n");
            CMsgWnd::CloseAll();
        }
    });
    boxCloser.start(200);
    QElapsedTimer t;
    t.start();
    // A missing controller ends the wait at once. Otherwise the loop runs until busy() turns false
    // or 30 s pass, handling events for up to 20 ms and sleeping 2 ms each round.
    while (wnd.controller() != nullptr && wnd.controller()->busy() && t.elapsed() < kLimitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    // A few more rounds handle the events posted as the connection finished, before anything is
    // printed or grabbed.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// Closes whatever is open over the main window, the top one first, as its close button would.
void closeToolWindows() {
    // At most 20 rounds, so a window that refuses to close cannot hold this loop forever.
    for (int guard = 0; guard < 20; ++guard) {
        QWidget* top = QApplication::activeModalWidget();
        if (top == nullptr) {
            break;
        }
        // Dialogs are rejected, so a dialog's exec returns as if cancelled. Other modal widgets
        // are simply closed.
        if (auto* dialog = qobject_cast<QDialog*>(top)) {
            dialog->reject();
        } else {
            top->close();
        }
    }
    // Message boxes are closed separately, since they may still be open after the modal loop
    // above.
    CMsgWnd::CloseAll();
}

// Opens the tool window of --open and takes the picture once it has settled: its first replies
// shown, nothing left to send. The window is closed again afterwards. Nothing when the window did
// not open (its opener has said why).
std::optional<QPixmap> shootToolWindow(const ToolWindow& tool, CMainWnd& wnd) {
    // The shot is taken once the window has stayed settled for 300 ms without a break, or after 30
    // s in all, whichever comes first.
    constexpr int kQuietMs = 300;
    constexpr int kLimitMs = 30000;
    std::optional<QPixmap> shot;
    bool opened = false;
    QElapsedTimer total;
    total.start();
    QElapsedTimer quiet;
    QTimer poll;
    // opened is read before closeToolWindows runs, so it records whether anything was over the
    // main window at the moment of the shot.
    const auto take = [&] {
        poll.stop();
        opened = anyWindowOver(wnd);
        shot = composedScreenshot(wnd);
        closeToolWindows();
    };
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Any moment that is not settled restarts the quiet period from nothing.
        if (!windowSettled(wnd)) {
            quiet.invalidate();
        } else if (!quiet.isValid()) {
            quiet.start();
        }
        if ((quiet.isValid() && quiet.elapsed() >= kQuietMs) || total.elapsed() >= kLimitMs) {
            take();
        }
    });
    // The timer starts before tool.open, so it also fires while open runs a nested event loop of
    // its own. take() then closes the window, which lets open return.
    poll.start(20);
    tool.open(wnd);
    // A window that is not modal (or a refusal that closed at once) is still shown as it is now.
    while (!shot) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    // The shot still exists here, but nothing had opened, so the caller gets nothing and reports
    // the failure.
    if (!opened) {
        return std::nullopt;
    }
    return shot;
}

// Opens the tool window of --open for the user once the connection has settled. The window of a
// pass that is about to be rebuilt for another model opens nothing: the next one will.
void openWhenSettled(const ToolWindow& tool, CMainWnd& wnd) {
    // The timer is a child of the window, and the elapsed timer lives on the heap because the
    // lambda outlives this function. Both are released when the poll stops.
    auto* poll = new QTimer(&wnd);
    auto* since = new QElapsedTimer;
    since->start();
    QObject::connect(poll, &QTimer::timeout, &wnd, [poll, since, &tool, &wnd] {
        constexpr int kLimitMs = 30000;
        const bool connecting = wnd.controller() != nullptr && wnd.controller()->busy();
        // The poll keeps waiting while the controller is busy, for at most 30 s. After that the
        // window opens even if the connection is still busy.
        if (connecting && since->elapsed() < kLimitMs) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        delete since;
        // A pass that is about to be rebuilt opens nothing. The next pass's window calls this
        // function again.
        if (!gReloadPending.load()) {
            tool.open(wnd);
        }
    });
    poll->start(50);
}

// After start-up, for the support and test options: prints or saves, then closes the window.
bool runStartupOutputs(const StartOptions& options, CMainWnd& wnd) {
    // One round of events first lets the shown window start its connection before
    // waitForConnection checks busy().
    QCoreApplication::processEvents();
    waitForConnection(wnd);
    bool ok = true;
    std::optional<QPixmap> toolShot;
    // The --open window is shot first, while the page has settled. A window that did not open ends
    // the run with false before any dump or screenshot.
    if (const ToolWindow* tool = findToolWindow(options.open); tool != nullptr && !gReloadPending.load()) {
        toolShot = shootToolWindow(*tool, wnd);
        if (!toolShot) {
            fail(QStringLiteral("the window %1 did not open").arg(options.open));
            wnd.close();
            return false;
        }
    }
    if (options.dumpControls) {
        wnd.dumpControls(stdout);
        std::fflush(stdout);
    }
    if (!options.screenshot.isEmpty()) {
        // With --open the saved picture is the composed shot with the tool window in it; otherwise
        // it is a plain grab of the main window.
        if (!(toolShot ? *toolShot : wnd.grab()).save(options.screenshot, "PNG")) {
            fail(QStringLiteral("cannot write the screenshot %1").arg(options.screenshot));
            ok = false;
        }
    }
    // The window is closed even after a failed screenshot, so the run still ends and reports the
    // failure through the return value.
    wnd.close();
    return ok;
}

// The script of --script, read and checked before any window is built; nullptr with the exit
// code in `code` when it cannot be used.
std::unique_ptr<ScriptRunner> loadScript(const QString& path, int* code) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("cannot read the script %1: %2").arg(path, file.errorString()));
        *code = ScriptRunner::kScriptError;
        return nullptr;
    }
    script::Script parsed = script::parseScript(file.readAll().toStdString());
    // A parse error is printed as "FILE, line N: message", using the line the parser reports.
    if (parsed.error) {
        fail(QStringLiteral("%1, line %2: %3")
                 .arg(path)
                 .arg(parsed.error->line)
                 .arg(QString::fromStdString(parsed.error->message)));
        *code = ScriptRunner::kScriptError;
        return nullptr;
    }
    auto runner = std::make_unique<ScriptRunner>(std::move(parsed.actions), path);
    if (!runner->check()) {
        *code = ScriptRunner::kScriptError;
        return nullptr;
    }
    return runner;
}

} // namespace

// Reads the arguments from left to right. A repeated option takes its last value, but --models
// collects every folder and each --sim-fault list adds its rules to the earlier ones. On failure
// *error holds the reason and out may be partly filled.
bool parseStartOptions(const QStringList& args, StartOptions& out, QString* error) {
    bool simOptions = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument as the value and advances i past it, so a value is never read as
        // an option. If the value is missing, it fails with "X needs a value".
        const auto value = [&](QString& target) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            target = args[++i];
            return true;
        };
        if (a == QLatin1String("--simulate")) {
            out.simulate = true;
        } else if (a == QLatin1String("--sim-state")) {
            if (!value(out.simState)) {
                return false;
            }
            // An empty file name is refused here, because runReloadLoop treats an empty simState
            // as "no state file".
            if (out.simState.isEmpty()) {
                *error = QStringLiteral("--sim-state needs a file name");
                return false;
            }
            out.simulate = true;
        } else if (a == QLatin1String("--sim-fault") || a == QLatin1String("--sim-delay") ||
                   a == QLatin1String("--sim-firmware")) {
            QString text;
            if (!value(text)) {
                return false;
            }
            std::string why;
            const std::string utf8 = text.toStdString();
            if (a == QLatin1String("--sim-delay")) {
                if (!sim::parseSimDelay(utf8, out.simDelayMs, why)) {
                    *error = QStringLiteral("--sim-delay: %1").arg(QString::fromStdString(why));
                    return false;
                }
            } else if (a == QLatin1String("--sim-firmware")) {
                if (!sim::parseSimFirmware(utf8, out.simFirmware, why)) {
                    *error = QStringLiteral("--sim-firmware: %1").arg(QString::fromStdString(why));
                    return false;
                }
            } else if (auto rules = sim::parseFaultList(utf8, why)) {
                out.simFaults.insert(out.simFaults.end(), rules->begin(), rules->end());
            } else {
                *error = QStringLiteral("--sim-fault: %1").arg(QString::fromStdString(why));
                return false;
            }
            // Checked only after the loop, so the order does not matter: "--sim-delay 5
            // --simulate" is accepted.
            simOptions = true;
        } else if (a == QLatin1String("--sim-model")) {
            QString text;
            if (!value(text)) {
                return false;
            }
            bool number = false;
            out.simModel = text.toInt(&number);
            // The range 0..255 matches the uint8_t cast in runReloadLoop. A non-number such as "x"
            // fails because toInt does not set number.
            if (!number || out.simModel < 0 || out.simModel > 255) {
                *error = QStringLiteral("--sim-model: %1 is not a model id (0..255)").arg(text);
                return false;
            }
            // A virtual device of that model is the only thing it can mean.
            out.simulate = true;
        } else if (a == QLatin1String("--models")) {
            QString dir;
            if (!value(dir)) {
                return false;
            }
            out.modelDirs << dir;
        } else if (a == QLatin1String("--dump-controls")) {
            out.dumpControls = true;
        } else if (a == QLatin1String("--startup-time")) {
            out.startupTime = true;
        } else if (a == QLatin1String("--screenshot")) {
            if (!value(out.screenshot)) {
                return false;
            }
        } else if (a == QLatin1String("--skin")) {
            if (!value(out.skinFile)) {
                return false;
            }
        } else if (a == QLatin1String("--language")) {
            if (!value(out.language)) {
                return false;
            }
        } else if (a == QLatin1String("--script")) {
            if (!value(out.script)) {
                return false;
            }
        } else if (a == QLatin1String("--open")) {
            if (!value(out.open)) {
                return false;
            }
            // Unknown names are refused at parse time with the list of known ones, so no window is
            // built for a name that cannot open.
            if (findToolWindow(out.open) == nullptr) {
                *error = QStringLiteral("--open: no tool window is named %1; there are %2")
                             .arg(out.open, toolWindowNames());
                return false;
            }
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out.help = true;
        } else if (a == QLatin1String("--version")) {
            out.version = true;
        } else {
            *error = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
    }
    // --sim-fault, --sim-delay and --sim-firmware without any of --simulate, --sim-state or
    // --sim-model are refused, because there would be no virtual device to apply them to.
    if (simOptions && !out.simulate) {
        *error = QStringLiteral(
            "--sim-fault, --sim-delay and --sim-firmware apply to the virtual device: add --simulate, "
            "--sim-state FILE or --sim-model ID");
        return false;
    }
    return true;
}

bool simulatorSelected() {
    return gSimulate;
}

int runReloadLoop(const StartOptions& options, const PassHook& afterShow) {
    // The script is loaded before the skin or any window, so a bad script ends the run with
    // kScriptError without showing anything.
    std::unique_ptr<ScriptRunner> runner;
    if (!options.script.isEmpty()) {
        int code = 0;
        runner = loadScript(options.script, &code);
        if (!runner) {
            return code;
        }
    }
    // Held until the program ends, so that no second program works on the same state file.
    std::unique_ptr<sim::StateFile> stateFile;
    std::shared_ptr<sim::VirtualDevice> stateDevice;
    // One clock is shared by the state-file device and the virtual bus setup below.
    const auto simClock = std::make_shared<device::SteadyClock>();
    if (!options.simState.isEmpty()) {
        stateFile = std::make_unique<sim::StateFile>(QFile::encodeName(options.simState).toStdString());
        auto state = std::make_unique<sim::DeviceState>();
        // The model is applied before load. A loaded file then overwrites the state, so this only
        // shapes a fresh state.
        if (options.simModel >= 0) {
            state->becomeModel(static_cast<std::uint8_t>(options.simModel));
        }
        std::string message;
        // A busy file ends the run with 1 and a refused file with 2, both before the stateDevice
        // exists, so finish is not used for them.
        switch (stateFile->load(*state, message)) {
        case sim::StateFile::Load::Busy:
            fail(QString::fromStdString(message));
            return 1;
        case sim::StateFile::Load::Refused:
            fail(QString::fromStdString(message));
            return 2;
        case sim::StateFile::Load::Loaded:
        case sim::StateFile::Load::Fresh:
            break;
        }
        stateDevice = std::make_shared<sim::VirtualDevice>(simClock);
        // The loaded state is moved into the device, and the scene store time is set to the
        // simulator's own value whatever the file held.
        stateDevice->withState([&](sim::DeviceState& s) {
            s = std::move(*state);
            s.sceneStoreMs = sim::kSimSceneStoreMs;
        });
    }
    // Starts true, so runs without a state file or with a successful write keep their exit code.
    bool stateWritten = true;
    // Every end after this point writes the device's state back; a failed write fails the run.
    const auto saveState = [&] {
        if (!stateFile) {
            return;
        }
        auto state = std::make_unique<sim::DeviceState>();
        stateDevice->withState([&](sim::DeviceState& s) { *state = s; });
        std::string message;
        if (!stateFile->save(*state, message)) {
            fail(QString::fromStdString(message));
            stateWritten = false;
        }
    };
    const auto finish = [&](int rc) {
        saveState();
        // Worked: finish(0) after a failed write returns 1, while finish(2) stays 2. A nonzero
        // code is never replaced.
        return rc == 0 && !stateWritten ? 1 : rc;
    };
    // Set before the first window is built, so everything that asks simulatorSelected during
    // construction sees the right answer.
    gSimulate = options.simulate;
    if (options.simulate) {
        // One virtual amplifier answering at USB speed: the remembered one, or one with a state
        // worth looking at.
        auto clock = simClock;
        auto bus = std::make_shared<sim::VirtualBus>();
        // The state-file device is used when it exists; otherwise makeDemoDevice builds one, of
        // options.simModel when given.
        auto device = stateDevice ? stateDevice : sim::makeDemoDevice(clock, options.simModel);
        // A negative value leaves the device's own delay as it is.
        if (options.simDelayMs >= 0) {
            device->setDelayMs(options.simDelayMs);
        }
        // Counted from the first request of the window's own connection, not the demo's seeding.
        device->scheduleFaults(options.simFaults);
        if (options.simFirmware.set()) {
            device->withState([&options](sim::DeviceState& s) {
                s.handshake.masterVersion = static_cast<std::uint8_t>(options.simFirmware.main);
                s.handshake.slaveVersion = static_cast<std::uint8_t>(options.simFirmware.slave);
            });
        }
        bus->add(device);
        // Installed once before the loop, so every pass's window, including rebuilt ones, connects
        // to this same bus and device.
        CMainWnd::setDeviceLinkSetup({bus, clock, bus});
    }
    bool outputsOk = true;
    for (int pass = 0;; ++pass) {
        DebugLog("loading... modelIndex = %d\n", gModelIndex.load());
        QString error;
        if (!loadSkin(options, &error)) {
            fail(QStringLiteral("cannot load the skin: ") + error);
            return finish(1);
        }
        gStartup.mark("skin");
        // Application fonts are registered only on the first pass. The skin is loaded again on
        // every pass.
        if (pass == 0) {
            kit::loadApplicationFonts();
            gStartup.mark("fonts");
        }
        auto wnd = std::make_unique<CMainWnd>();
        // A failed build is not reported until the finishSkin check below has run.
        const bool built = wnd->create(&error, options.language);
        // The window was built while the skin's other members were checked: a damaged one ends
        // the program before anything of the skin is shown.
        if (QString damaged; !kit::finishSkin(&damaged)) {
            fail(QStringLiteral("cannot load the skin: ") + damaged);
            wnd.reset();
            // The teardown order is window, then language table, then skin. The same order is used
            // at each exit below and after exec.
            kit::LanguageTable::instance().clear();
            kit::releaseSkin();
            return finish(1);
        }
        if (!built) {
            fail(QStringLiteral("cannot build the main window: ") + error);
            wnd.reset();
            kit::LanguageTable::instance().clear();
            kit::releaseSkin();
            return finish(1);
        }
        kit::applySkinTheme(wnd->dpi());
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Centred on the primary screen's available area. Without a screen the window stays
            // where it was created.
            wnd->move(area.center() - QPoint(wnd->width() / 2, wnd->height() / 2));
        }
        // A second instance may still run interactively, since the window shows its own refusal.
        // Only output runs stop here, because nobody would see a box.
        if (!wnd->singleInstance() && (options.dumpControls || !options.screenshot.isEmpty())) {
            // Nobody is there to read the box: the refusal goes to standard error, and no output is
            // made from a window that is not allowed to run.
            fail(QStringLiteral("another instance is already running"));
            wnd.reset();
            kit::LanguageTable::instance().clear();
            kit::releaseSkin();
            return finish(1);
        }
        gStartup.mark("window");
        // Lives on the stack across exec. The filter is installed only on the first pass, so a
        // reload does not print start-up times.
        FirstFrame firstFrame;
        if (options.startupTime && pass == 0) {
            wnd->installEventFilter(&firstFrame);
        }
        wnd->show();
        CMainWnd* shown = wnd.get();
        if (afterShow) {
            // afterShow is a reference parameter of this function, so capturing it by reference
            // stays valid for every pass. pass tells the hook which pass this is.
            QTimer::singleShot(0, shown, [&afterShow, shown, pass] { afterShow(*shown, pass); });
        }
        if (runner) {
            runner->attach(shown);
        }
        // The start-up outputs and --open-for-the-user are exclusive: with outputs, --open is
        // handled inside runStartupOutputs as a shot.
        if (options.dumpControls || !options.screenshot.isEmpty()) {
            QTimer::singleShot(0, shown, [&options, shown, &outputsOk] {
                outputsOk = runStartupOutputs(options, *shown) && outputsOk;
            });
        } else if (const ToolWindow* tool = findToolWindow(options.open)) {
            openWhenSettled(*tool, *shown);
        }
        // With quit-on-last-window-closed off, closing the window alone does not end this call.
        QApplication::exec();
        // Read before the window is destroyed, so the refusal can still be reported after the
        // teardown.
        const bool refused = !wnd->singleInstance();
        wnd.reset();
        kit::LanguageTable::instance().clear();
        // The skin's style sheet is cleared so the next pass starts from no styling.
        qApp->setStyleSheet(QString());
        kit::releaseSkin();
        if (refused) {
            fail(QStringLiteral("another instance is already running"));
            return finish(1);
        }
        // A finished script that did not end with kDone stops the program with its exit code, even
        // if a reload was requested. The flag is cleared so nothing follows.
        if (runner && runner->finished() && runner->exitCode() != ScriptRunner::kDone) {
            gReloadPending = false;
            return finish(runner->exitCode());
        }
        // exchange clears the flag while reading it, so a reload request starts exactly one more
        // pass.
        if (gReloadPending.exchange(false)) {
            // The new window connects anew to the same device; the file follows it meanwhile.
            saveState();
            continue;
        }
        DebugLog("Not reloading, quiting...\n");
        return finish(outputsOk ? 0 : 1);
    }
}

// Returns an exit code when the run should end here, or -1 to go on. It needs no window or
// display, so runNevrix can call it before Qt starts.
int answerWithoutWindow(const StartOptions& options) {
    if (options.help) {
        printUsage(stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", kProgramVersion);
        return 0;
    }
    if (!options.language.isEmpty()) {
        QStringList offered;
        bool known = false;
        // Walks languageName until it returns nullptr and lists only the registered ones, so the
        // error names exactly what this model offers.
        for (int i = 0; languageName(i) != nullptr; ++i) {
            if (languageRegistered(i)) {
                offered << QString::fromLatin1(languageName(i));
                known = known || options.language == offered.last();
            }
        }
        if (!known) {
            fail(QStringLiteral("unknown language %1; this model offers %2")
                     .arg(options.language, offered.join(QStringLiteral(", "))));
            return 2;
        }
    }
    // A script drives the window interactively, while these options close it after start-up, so
    // the combination is refused with 2.
    if (!options.script.isEmpty() && (options.dumpControls || !options.screenshot.isEmpty())) {
        fail(QStringLiteral("--script does not go with --dump-controls or --screenshot"));
        return 2;
    }
    if (!options.script.isEmpty() && !options.open.isEmpty()) {
        fail(QStringLiteral("--open does not go with --script: the script's open line opens a window"));
        return 2;
    }
    return -1;
}

// Refused record files are named on standard error but do not stop the run. The table is installed
// with the records that loaded.
int installModelRecords(const StartOptions& options) {
    std::vector<std::string> folders;
    for (const QString& dir : options.modelDirs) {
        folders.push_back(QFile::encodeName(dir).toStdString());
    }
    const ModelTableLoad load = loadModelTable(folders);
    for (const std::string& refusal : load.refusals) {
        fail(QStringLiteral("model record %1").arg(QString::fromStdString(refusal)));
    }
    installModelTable(load);
    // Checked after installing, so records from --models folders count when looking up the
    // --sim-model id.
    if (options.simModel >= 0 && findModel(options.simModel) < 0) {
        fail(QStringLiteral(
                 "--sim-model: no model record has the model id %1 ('nevrix-cli model --list' shows "
                 "them)")
                 .arg(options.simModel));
        return 2;
    }
    return -1;
}

int runNevrix(int argc, char** argv) {
    // The current model's record is checked before anything else, and a record it cannot use ends
    // the run with 1.
    if (const char* problem = modelCapacityProblem(currentModel())) {
        std::fprintf(stderr, "nevrix: the model record cannot be used: %s\n", problem);
        return 1;
    }
    // Usage, version and wrong values are answered before Qt looks for a display. Options of Qt
    // itself ("-platform offscreen") are only known once the application has taken them out, so
    // a command line with those is read again below.
    QStringList raw;
    for (int i = 1; i < argc; ++i) {
        raw << QString::fromLocal8Bit(argv[i]);
    }
    StartOptions early;
    QString ignored;
    // A failure here is ignored: it may come from Qt's own options, such as -platform, which are
    // only removed once QApplication exists. The second parse below reports any real error.
    if (parseStartOptions(raw, early, &ignored)) {
        if (const int rc = answerWithoutWindow(early); rc >= 0) {
            return rc;
        }
    }
    gStartup.mark("main");
    // This must be set before the QApplication is constructed to take effect.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    gStartup.mark("application");
    QApplication::setApplicationName(QStringLiteral("Nevrix"));
    // The reload loop closes and builds windows itself, so closing the last window must not end
    // the application.
    QApplication::setQuitOnLastWindowClosed(false);
    StartOptions options;
    QString error;
    // mid(1) drops the program name, and Qt has already removed its own options from arguments().
    if (!parseStartOptions(QApplication::arguments().mid(1), options, &error)) {
        std::fprintf(stderr, "nevrix: %s\n", error.toUtf8().constData());
        printUsage(stderr);
        return 2;
    }
    // Run again on the full parse, since the early parse may have failed and skipped these
    // answers.
    if (const int rc = answerWithoutWindow(options); rc >= 0) {
        return rc;
    }
    if (const int rc = installModelRecords(options); rc >= 0) {
        return rc;
    }
    StartDiagnosticLog();
    gStartup.mark("records");
    const int rc = runReloadLoop(options);
    // The debug log is closed only after the last pass, including any reloads, has ended.
    CloseDebugLog();
    return rc;
}

} // namespace nevrix
