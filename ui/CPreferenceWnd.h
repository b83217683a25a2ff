#pragma once

// The preference dialog (layout "XML_PREFERENCE"): whether linked channels follow each other's
// phase and mute, and whether the USB port carries the UDP or the SCP source. Every change takes
// effect at once; the link options hold for the rest of the run, the USB option is the device's
// own (it is sent and comes back with the next read).

#include "kit/KitWindow.h"

namespace nevrix {

class EqualizerManager;

class CPreferenceWnd : public kit::KitWindow {
    Q_OBJECT
public:
    CPreferenceWnd(QWidget* owner, EqualizerManager& controller);
    bool create(QString* error);

    static int Run(QWidget* owner, EqualizerManager& controller);

private:
    void showOptions();
    void onOption(const kit::Notification& n);

    EqualizerManager& mCtl;
};

} // namespace nevrix
