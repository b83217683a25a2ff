/*
 * Implements the bus as a list of slots, each a device with an optional serial, guarded by one
 * mutex. Enumeration and opening copy the slot list under the lock and then ask each device
 * without holding it, so each device's own locking never nests inside the bus's. Plug and unplug
 * change the device first and then call a copy of the listener outside the lock, so a listener may
 * call back into the bus without blocking on mLock.
 */
#include "sim/VirtualBus.h"

namespace nevrix::sim {

int VirtualBus::add(std::shared_ptr<VirtualDevice> device, std::wstring serial) {
    std::lock_guard lock(mLock);
    mSlots.push_back({std::move(device), std::move(serial)});
    // Slots are only appended, so an index keeps naming the same device and the same path.
    return static_cast<int>(mSlots.size()) - 1;
}

std::shared_ptr<VirtualDevice> VirtualBus::device(int index) const {
    std::lock_guard lock(mLock);
    // Any index out of range, negative included, gives null, which plug and unplug then treat as
    // nothing to do.
    if (index < 0 || index >= static_cast<int>(mSlots.size())) {
        return nullptr;
    }
    return mSlots[static_cast<std::size_t>(index)].device;
}

int VirtualBus::size() const {
    std::lock_guard lock(mLock);
    return static_cast<int>(mSlots.size());
}

std::string VirtualBus::pathOf(int index) {
    return "sim:nevrix-" + std::to_string(index);
}

void VirtualBus::plug(int index) {
    auto dev = device(index);
    if (!dev) {
        return;
    }
    dev->plug();
    PlugListener listener;
    {
        std::lock_guard lock(mLock);
        listener = mListener;
    }
    if (listener) {
        listener(pathOf(index), true);
    }
}

void VirtualBus::unplug(int index) {
    auto dev = device(index);
    if (!dev) {
        return;
    }
    dev->unplug();
    PlugListener listener;
    {
        std::lock_guard lock(mLock);
        listener = mListener;
    }
    if (listener) {
        listener(pathOf(index), false);
    }
}

void VirtualBus::setPlugListener(PlugListener listener) {
    std::lock_guard lock(mLock);
    mListener = std::move(listener);
}

std::vector<device::HidDeviceInfo> VirtualBus::enumerate(std::uint16_t vendorId, std::uint16_t productId) {
    std::vector<Slot> slots;
    {
        std::lock_guard lock(mLock);
        slots = mSlots;
    }
    std::vector<device::HidDeviceInfo> out;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // The path is built from the slot's position, so it is the one openPath matches back to
        // this device; an unplugged device lists nothing and so gets no entry.
        for (auto info : slots[i].device->enumerate(vendorId, productId)) {
            info.path = pathOf(static_cast<int>(i));
            if (!slots[i].serial.empty()) {
                info.serial = slots[i].serial;
            }
            out.push_back(std::move(info));
        }
    }
    return out;
}

device::HidOpenResult VirtualBus::openPath(const std::string& path) {
    std::vector<Slot> slots;
    {
        std::lock_guard lock(mLock);
        slots = mSlots;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (path == pathOf(static_cast<int>(i))) {
            // The bus path maps back to the device's own fixed path, the only one the device
            // opens.
            return slots[i].device->openPath(VirtualDevice::kPath);
        }
    }
    return {nullptr, device::HidOpenError::NoDevice, "no such device"};
}

} // namespace nevrix::sim
