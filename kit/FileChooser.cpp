/*
 * Supplies the default FileChooser as a modal QFileDialog set up from FileDialogOptions. Save mode
 * accepts any file name and open mode only an existing file. A cancel, or a dialog closed with no
 * selection, gives an empty string.
 */
#include "kit/FileChooser.h"

#include <QFileDialog>

namespace nevrix::kit {

namespace {

class DialogFileChooser final : public FileChooser {
public:
    QString choose(QWidget* owner, const FileDialogOptions& options) override {
        QFileDialog dialog(owner);
        const bool save = options.mode == FileDialogOptions::Mode::Save;
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setNameFilters(options.filter.split(QStringLiteral(";;")));
        dialog.setDefaultSuffix(options.defaultSuffix);
        dialog.setDirectory(options.folder);
        // Checks that the selection is not empty before constFirst, which needs at least one
        // entry.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return {};
        }
        return dialog.selectedFiles().constFirst();
    }
};

} // namespace

std::unique_ptr<FileChooser> makeDialogFileChooser() {
    return std::make_unique<DialogFileChooser>();
}

} // namespace nevrix::kit
