#pragma once

// The About window (layout "XML_ABOUT"): the model's name with the firmware version of the device
// read last, the program's version, the firmware the program carries, and the maker.

#include "kit/KitWindow.h"

namespace nevrix {

class EqualizerManager;

class CAboutWnd : public kit::KitWindow {
    Q_OBJECT
public:
    CAboutWnd(QWidget* owner, EqualizerManager& controller);
    bool create(QString* error);

    static int Run(QWidget* owner, EqualizerManager& controller);

private:
    void showVersions();
    void openWebAddress();

    EqualizerManager& mCtl;
};

} // namespace nevrix
