#pragma once

// The manual firmware update window (layout "XML_UPDATE_FW"): the user picks a firmware file
// ("file_btn", or entering the empty "file_path_edt") and starts the update ("update_btn"); the
// bar and "update_tips" follow the worker's messages. Models of the vendor download tool take
// that path instead of the HID upgrade.

#include "kit/FileChooser.h"
#include "kit/KitWindow.h"
#include "ui/UpdateWorker.h"

#include <functional>

namespace nevrix::device {
class DspDevice;
}

namespace nevrix {

class CUpdateFwWnd : public kit::KitWindow {
    Q_OBJECT
public:
    using ChooseFile = std::function<QString(const kit::FileDialogOptions&)>;

    CUpdateFwWnd(QWidget* owner, device::DspDevice& link, ChooseFile choose);
    ~CUpdateFwWnd() override;
    bool create(QString* error);

    void BeginUpdate();
    // True once an update ran to its confirmed end in this window.
    bool succeeded() const { return mSucceeded; }
    // True once an upgrade was started on the device, whatever its end: the device may have
    // restarted, or be left in its upgrade mode.
    bool touchedDevice() const { return mTouched; }
    // The file dialog's filter for the current model record.
    static QString fileFilter();

    // Runs the window modally over owner: 1 when an upgrade was started on the device (it must be
    // read again), 0 otherwise, -1 when the window cannot be built.
    static int Run(QWidget* owner, device::DspDevice& link, ChooseFile choose);

protected:
    bool onMessage(kit::PostedMessage& message) override;
    void onTimer(int id) override;

private:
    void chooseFile();
    void enableControls(bool on);
    void showProgress(int percent);
    void showTip(const QString& keyText, const std::string& reason = {});

    device::DspDevice& mLink;
    ChooseFile mChoose;
    std::string mFirmwarePath;
    int mProgress = 0;
    int mCreepCounter = 0;
    bool mSucceeded = false;
    bool mTouched = false;
    UpdateWorker mWorker;
};

} // namespace nevrix
