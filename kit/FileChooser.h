#pragma once

// The choice of a file path for opening or saving. The window asks its chooser, which by default
// is the system's file dialog; tests and scripts put one of their own in its place, so that the
// rest of a load or a save runs exactly as it does for a user.

#include <QString>

#include <memory>

class QWidget;

namespace nevrix::kit {

struct FileDialogOptions {
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    // Qt's filter text: "Scene Profile(*.spf);;All Files(*.*)"; the first one is selected.
    QString filter;
    // Appended to a name typed without an extension when saving; empty for none.
    QString defaultSuffix;
    QString folder; // where the dialog starts
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // The chosen path, or an empty text when the choice was cancelled.
    virtual QString choose(QWidget* owner, const FileDialogOptions& options) = 0;
};

// The file dialog of the system (Qt's own where the platform has none).
std::unique_ptr<FileChooser> makeDialogFileChooser();

} // namespace nevrix::kit
