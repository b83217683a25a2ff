#pragma once

// Start-up of the window program: options, the diagnostic log, fonts, and the loop that builds the
// user interface for the current model record and builds it again after a model change.

#include "sim/FaultList.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace nevrix {

class CMainWnd;

struct StartOptions {
    bool simulate = false;                 // use the virtual device
    std::vector<sim::FaultRule> simFaults; // what the virtual device does wrong (--sim-fault)
    int simDelayMs = -1;                   // its delay per report (--sim-delay); -1: its usual one
    sim::SimFirmware simFirmware;          // the firmware version it reports (--sim-firmware)
    QString simState;                      // the file its state is kept in between runs (--sim-state)
    int simModel = -1;                     // the model id it reports (--sim-model); -1: the first record's
    QStringList modelDirs;                 // folders of further model records (--models)
    bool dumpControls = false;             // print every named control after start-up, then end
    QString screenshot;                    // save the main window as PNG after start-up, then end
    bool startupTime = false;              // print where start-up took its time, end at the first frame
    QString skinFile;                      // a skin archive to use instead of the built-in one
    QString language;                      // a language for this run only ("en", "cn_zh")
    QString script;                        // actions to run on the window once connected
    QString open;                          // a tool window to open once connected (--open)
    bool help = false;
    bool version = false;
};

// Returns false with a reason for an unknown option or a missing value.
bool parseStartOptions(const QStringList& args, StartOptions& out, QString* error);

// Whether the virtual device was asked for on the command line.
bool simulatorSelected();

// Called once per pass after the main window is shown (tests drive the loop with it).
using PassHook = std::function<void(CMainWnd& wnd, int pass)>;

// Runs passes until the main window closes without a reload pending. Needs a QApplication.
// Returns 0 after a clean shutdown; non-zero, with a message on standard error, when the window
// cannot be built (no skin, a damaged archive, a layout missing), a requested output fails, a
// script stops (2 for a line it cannot carry out, 1 when the program fails it), the state file of
// --sim-state is refused (2) or in use (1), or the state cannot be written back (1).
int runReloadLoop(const StartOptions& options, const PassHook& afterShow = {});

// What the options answer without a window (usage, version, a wrong value): the exit code, or -1
// when the program goes on. Needs no QApplication, so it works without a display.
int answerWithoutWindow(const StartOptions& options);

// Makes the built-in, demo and user records and those of --models the model table, naming every
// file skipped on standard error. Returns 2 when --sim-model names no record, else -1.
int installModelRecords(const StartOptions& options);

// The whole program: options, QApplication, log, fonts, loop.
int runNevrix(int argc, char** argv);

} // namespace nevrix
