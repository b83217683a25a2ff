#include "controller/DeviceMonitor.h"

#include "app/DebugLog.h"
#include "device/Packet.h"

#include <QSocketNotifier>
#include <QTimer>

#include <libudev.h>

#include <cstdio>

namespace nevrix {

namespace {

// The HID parent of a hidraw node carries the USB ids; a remove event has no parent left to ask,
// which is why the nodes seen are remembered.
bool nodeIsOurs(struct udev_device* dev) {
    // Walks up to the nearest ancestor in the "hid" subsystem, whose HID_ID property carries bus,
    // vendor and product as colon-separated hexadecimal fields.
    struct udev_device* hid = udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr);
    return hid != nullptr && DeviceMonitor::isOurHidId(udev_device_get_property_value(hid, "HID_ID"));
}

} // namespace

bool DeviceMonitor::isOurHidId(const char* hidId) {
    if (hidId == nullptr) {
        return false;
    }
    unsigned bus = 0;
    unsigned vendor = 0;
    unsigned product = 0;
    // Each %x reads one colon-separated hexadecimal field. A value with fewer than three fields is
    // not in that form and counts as not ours. The bus field is read only to get past it.
    if (std::sscanf(hidId, "%x:%x:%x", &bus, &vendor, &product) != 3) {
        return false;
    }
    return vendor == device::kVendorId && product == device::kProductId;
}

DeviceMonitor::DeviceMonitor(std::shared_ptr<device::HidBackend> backend, Mode mode, Handler handler,
                             int pollMs)
    : mBackend(std::move(backend)), mHandler(std::move(handler)) {
    // In Udev mode udev is tried first. If startUdev fails, or in Polling mode, control falls
    // through to the timer path.
    if (mode == Mode::Udev && startUdev()) {
        DebugLog("device monitor: udev hidraw\n");
        return;
    }
    DebugLog("device monitor: enumeration every %d ms\n", pollMs);
    // Seeding mKnown with what is attached now makes the first poll report only changes, not every
    // device already present as an arrival.
    mKnown = enumeratePaths();
    // The timer is parented to this object, so Qt frees it and the destructor does not delete it.
    mPollTimer = new QTimer(this);
    connect(mPollTimer, &QTimer::timeout, this, &DeviceMonitor::poll);
    mPollTimer->start(pollMs);
}

DeviceMonitor::~DeviceMonitor() {
    // The notifier has no parent and watches the monitor's descriptor, so it is deleted before the
    // monitor is released.
    delete mNotifier;
    if (mMonitor != nullptr) {
        udev_monitor_unref(mMonitor);
    }
    if (mUdev != nullptr) {
        udev_unref(mUdev);
    }
}

bool DeviceMonitor::startUdev() {
    mUdev = udev_new();
    if (mUdev == nullptr) {
        return false;
    }
    mMonitor = udev_monitor_new_from_netlink(mUdev, "udev");
    // On any failure both handles are released and set to null, so the destructor does not release
    // them twice and usingUdev() reports false.
    if (mMonitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(mMonitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(mMonitor) < 0) {
        DebugLog("RegisterDeviceNotification\n");
        if (mMonitor != nullptr) {
            udev_monitor_unref(mMonitor);
            mMonitor = nullptr;
        }
        udev_unref(mUdev);
        mUdev = nullptr;
        return false;
    }
    // The nodes already there, so that their removal is recognised.
    if (struct udev_enumerate* en = udev_enumerate_new(mUdev)) {
        udev_enumerate_add_match_subsystem(en, "hidraw");
        udev_enumerate_scan_devices(en);
        struct udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
            struct udev_device* dev = udev_device_new_from_syspath(mUdev, udev_list_entry_get_name(entry));
            if (dev == nullptr) {
                continue;
            }
            const char* node = udev_device_get_devnode(dev);
            // Only our nodes enter mKnown; this is what lets a later remove event, which has no
            // parent left to ask, be recognised as ours.
            if (node != nullptr && nodeIsOurs(dev)) {
                mKnown.insert(node);
            }
            udev_device_unref(dev);
        }
        udev_enumerate_unref(en);
    }
    // The descriptor becomes readable when an event is queued; each activation reads exactly one
    // device in onUdevEvent.
    mNotifier = new QSocketNotifier(udev_monitor_get_fd(mMonitor), QSocketNotifier::Read);
    connect(mNotifier, &QSocketNotifier::activated, this, &DeviceMonitor::onUdevEvent);
    return true;
}

void DeviceMonitor::onUdevEvent() {
    // A null device means nothing could be read this time; there is nothing to release.
    struct udev_device* dev = udev_monitor_receive_device(mMonitor);
    if (dev == nullptr) {
        return;
    }
    const char* action = udev_device_get_action(dev);
    const char* node = udev_device_get_devnode(dev);
    if (action != nullptr && node != nullptr) {
        const std::string path = node;
        const std::string what = action;
        if (what == "add") {
            DebugLog("Message DBT_DEVICEARRIVAL\n");
            // The node is remembered on arrival because the removal event can no longer be traced
            // to our ids.
            if (nodeIsOurs(dev)) {
                mKnown.insert(path);
                mHandler(path, true);
            }
        } else if (what == "remove") {
            DebugLog("Message DBT_DEVICEREMOVECOMPLETE\n");
            // erase returns the count removed, so only a node that was remembered produces a
            // removal and foreign hidraw nodes never reach the handler.
            if (mKnown.erase(path) > 0) {
                mHandler(path, false);
            }
        } else {
            DebugLog("Message %s\n", action);
        }
    }
    udev_device_unref(dev);
}

std::set<std::string> DeviceMonitor::enumeratePaths() {
    std::set<std::string> paths;
    for (const auto& info : mBackend->enumerate(device::kVendorId, device::kProductId)) {
        // Each entry is checked against both ids again, so only exact matches count, whatever the
        // backend returns.
        if (info.vendorId == device::kVendorId && info.productId == device::kProductId) {
            paths.insert(info.path);
        }
    }
    return paths;
}

void DeviceMonitor::poll() {
    const std::set<std::string> now = enumeratePaths();
    // mKnown is replaced before any handler call, so code run from the handler already sees the
    // new set.
    const std::set<std::string> before = mKnown;
    mKnown = now;
    // Removals are reported before arrivals. A device that reappears under another path, for
    // example before {a} and now {b}, gives handler(a, false) and then handler(b, true).
    for (const auto& path : before) {
        if (now.count(path) == 0) {
            mHandler(path, false);
        }
    }
    for (const auto& path : now) {
        if (before.count(path) == 0) {
            mHandler(path, true);
        }
    }
}

} // namespace nevrix
