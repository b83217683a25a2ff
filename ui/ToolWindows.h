#pragma once

// The tool windows that open over the main window, by a short name: `nevrix --open NAME` opens one
// once the connection has settled (with --screenshot, the picture shows it over the main window),
// and the script's "open NAME" does the same from a script. Each window is opened the way the
// user's own route opens it, so what these show is what a click shows.

#include <QPixmap>
#include <QString>

#include <span>

namespace nevrix {

class CMainWnd;

struct ToolWindow {
    const char* name;    // as given to --open
    const char* summary; // one line for the usage text
    // Opens the window over `wnd` as its route does; returns when a modal window closes.
    void (*open)(CMainWnd& wnd);
};

std::span<const ToolWindow> toolWindows();
// nullptr for a name that is not in the table.
const ToolWindow* findToolWindow(const QString& name);
// The names, comma-separated, for messages that refuse a name.
QString toolWindowNames();

// The main window as the user sees it: with the boxes and windows open over it where they are.
QPixmap composedScreenshot(const CMainWnd& wnd);
// Whether a window or box is shown over the main window (an opener that refused shows none).
bool anyWindowOver(const CMainWnd& wnd);
// No command left to send, no worker running, no loading window, no reply waiting to be shown:
// what a screenshot waits for.
bool windowSettled(const CMainWnd& wnd);

} // namespace nevrix
