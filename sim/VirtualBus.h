#pragma once

// Several virtual devices on one HID backend, as several amplifiers on one computer. Each device
// gets its own path and serial number; plugging and unplugging one is announced to a listener,
// which is how the simulator stands in for the system's device notifications.

#include "device/HidBackend.h"
#include "sim/VirtualDevice.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nevrix::sim {

class VirtualBus final : public device::HidBackend {
public:
    // arrived is true for a plug, false for an unplug; path is the device's path on this bus.
    using PlugListener = std::function<void(const std::string& path, bool arrived)>;

    VirtualBus() = default;

    // Adds a device (plugged); returns its index. Its path is "sim:nevrix-<index>".
    int add(std::shared_ptr<VirtualDevice> device, std::wstring serial = {});
    std::shared_ptr<VirtualDevice> device(int index) const;
    int size() const;
    static std::string pathOf(int index);

    void plug(int index);
    void unplug(int index);
    // Called on the thread that plugs or unplugs, after the change.
    void setPlugListener(PlugListener listener);

    bool init() override { return true; }
    std::vector<device::HidDeviceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
    device::HidOpenResult openPath(const std::string& path) override;

private:
    struct Slot {
        std::shared_ptr<VirtualDevice> device;
        std::wstring serial;
    };
    // Protects mSlots and mListener; devices do their own locking.
    mutable std::mutex mLock;
    std::vector<Slot> mSlots;
    PlugListener mListener;
};

} // namespace nevrix::sim
