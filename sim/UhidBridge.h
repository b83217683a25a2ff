#pragma once

// Serves a HID backend's device (normally the virtual device) to the Linux kernel through /dev/uhid,
// so that it appears as a hidraw node with the amplifier's identity and everything above the kernel
// (hidapi, udev, the hot-plug monitor, file permissions) meets it as it would meet the real one.
//
// The kernel side is a file descriptor that carries one struct uhid_event per read and write: the
// bridge creates the kernel device, passes each output report the kernel hands it to the backend's
// connection, and injects each input report the connection gives back. When the backend's device
// goes away (an unplug on request, an unplug fault, a restart) the kernel device is destroyed; when
// the backend lists it again it is created anew.
//
// Threads: the owner calls serviceKernel() whenever the descriptor is readable; a pump thread,
// started by start() and joined by stop() or the destructor, reads the connection and creates and
// destroys the kernel device. Writes to the descriptor from both are serialised.

#include "device/HidBackend.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nevrix::sim {

// A vendor-defined collection of one 64-byte input and one 64-byte output report, without report
// ids: what the amplifier declares, so hidraw hands over the same reports with the same sizes.
const std::vector<std::uint8_t>& amplifierReportDescriptor();

class UhidBridge {
public:
    // fd is the kernel's uhid descriptor (or a test's stand-in); the bridge does not close it.
    UhidBridge(int fd, std::shared_ptr<device::HidBackend> backend, std::uint16_t vendorId,
               std::uint16_t productId);
    ~UhidBridge();
    UhidBridge(const UhidBridge&) = delete;
    UhidBridge& operator=(const UhidBridge&) = delete;

    // Starts the pump, which creates the kernel device as soon as the backend lists its device.
    void start();
    // Destroys the kernel device and joins the pump.
    void stop();

    // Reads one event from the descriptor and acts on it; false when the descriptor failed (the
    // reason is in lastError()).
    bool serviceKernel();

    // True while the kernel device exists.
    bool created() const;
    // How many kernel devices have been created so far (a replug adds one).
    int creations() const;
    std::string lastError() const;

private:
    void pump();
    bool createLocked(const device::HidDeviceInfo& info);
    void destroyLocked();
    bool send(const void* event, std::size_t size);
    void handleOutput(const std::uint8_t* data, std::size_t size);

    const int mFd;
    std::shared_ptr<device::HidBackend> mBackend;
    const std::uint16_t mVendorId;
    const std::uint16_t mProductId;

    // Protects mConnection, mCreated, mCreations, mStopping and mLastError; the pump waits on mWake.
    mutable std::mutex mLock;
    std::condition_variable mWake;
    std::shared_ptr<device::HidConnection> mConnection;
    bool mCreated = false;
    int mCreations = 0;
    bool mStopping = false;
    std::string mLastError;

    // Keeps whole events on the descriptor when the pump and the owner write at the same time.
    std::mutex mWriteLock;
    std::thread mPump;
};

} // namespace nevrix::sim
