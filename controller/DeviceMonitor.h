#pragma once

// Arrival and removal of amplifiers. On Linux a libudev monitor of the hidraw subsystem reports
// them as they happen (a node counts when its HID parent has exactly our vendor and product id);
// where udev cannot be used, the attached devices are enumerated periodically and compared. The
// virtual devices announce plugging themselves and need neither.

#include "device/HidBackend.h"

#include <QObject>

#include <functional>
#include <memory>
#include <set>
#include <string>

class QSocketNotifier;
class QTimer;
struct udev;
struct udev_monitor;

namespace nevrix {

class DeviceMonitor : public QObject {
    Q_OBJECT
public:
    // arrived: true for a device that came, false for one that went; path as the link opens it.
    using Handler = std::function<void(const std::string& path, bool arrived)>;

    enum class Mode {
        Udev,    // udev, falling back to polling when it cannot be opened
        Polling, // enumeration only
    };
    DeviceMonitor(std::shared_ptr<device::HidBackend> backend, Mode mode, Handler handler, int pollMs = 2000);
    ~DeviceMonitor() override;

    bool usingUdev() const { return mMonitor != nullptr; }
    // One enumeration pass now (what the timer does).
    void poll();

    // Whether a udev HID_ID value ("0003:00000483:00005750") is one of ours.
    static bool isOurHidId(const char* hidId);

private:
    bool startUdev();
    void onUdevEvent();
    std::set<std::string> enumeratePaths();

    std::shared_ptr<device::HidBackend> mBackend;
    Handler mHandler;
    struct udev* mUdev = nullptr;
    struct udev_monitor* mMonitor = nullptr;
    QSocketNotifier* mNotifier = nullptr;
    QTimer* mPollTimer = nullptr;
    std::set<std::string> mKnown; // our nodes currently attached
};

} // namespace nevrix
