#include "sim/UhidBridge.h"

#include <linux/input.h>
#include <linux/uhid.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unistd.h>

namespace nevrix::sim {

namespace {

constexpr std::size_t kReportSize = 64;
// How often a device that is gone from the backend is looked for again, and how long one read of
// the connection waits before the pump looks at its stop flag.
constexpr auto kListPoll = std::chrono::milliseconds(20);
constexpr int kReadSliceMs = 100;
constexpr std::uint32_t kDeviceVersion = 0x0100;

// The kernel's strings are NUL-terminated byte strings of a fixed field (a packed one, so it is
// filled through a pointer); the device's are plain ASCII.
void copyText(std::uint8_t* to, std::size_t capacity, const std::wstring& text) {
    std::size_t i = 0;
    for (; i < text.size() && i + 1 < capacity; ++i) {
        to[i] = static_cast<std::uint8_t>(text[i] >= 0x20 && text[i] < 0x7F ? text[i] : '?');
    }
    to[i] = 0;
}

} // namespace

const std::vector<std::uint8_t>& amplifierReportDescriptor() {
    static const std::vector<std::uint8_t> descriptor = {
        0x06, 0x00, 0xFF, // usage page: vendor defined 0xFF00
        0x09, 0x01,       // usage 1
        0xA1, 0x01,       // collection: application
        0x15, 0x00,       //   logical minimum 0
        0x26, 0xFF, 0x00, //   logical maximum 255
        0x75, 0x08,       //   report size: 8 bits
        0x95, 0x40,       //   report count: 64
        0x09, 0x01,       //   usage 1
        0x81, 0x02,       //   input: data, variable, absolute
        0x95, 0x40,       //   report count: 64
        0x09, 0x01,       //   usage 1
        0x91, 0x02,       //   output: data, variable, absolute
        0xC0,             // end collection
    };
    return descriptor;
}

UhidBridge::UhidBridge(int fd, std::shared_ptr<device::HidBackend> backend, std::uint16_t vendorId,
                       std::uint16_t productId)
    : mFd(fd), mBackend(std::move(backend)), mVendorId(vendorId), mProductId(productId) {}

UhidBridge::~UhidBridge() {
    stop();
}

void UhidBridge::start() {
    std::lock_guard lock(mLock);
    if (mPump.joinable() || mStopping) {
        return;
    }
    mPump = std::thread([this] { pump(); });
}

void UhidBridge::stop() {
    std::shared_ptr<device::HidConnection> connection;
    {
        std::lock_guard lock(mLock);
        mStopping = true;
        connection = mConnection;
    }
    mWake.notify_all();
    // Closing the connection ends a read the pump is waiting in.
    if (connection) {
        connection->close();
    }
    if (mPump.joinable()) {
        mPump.join();
    }
    std::lock_guard lock(mLock);
    destroyLocked();
    mConnection.reset();
}

bool UhidBridge::created() const {
    std::lock_guard lock(mLock);
    return mCreated;
}

int UhidBridge::creations() const {
    std::lock_guard lock(mLock);
    return mCreations;
}

std::string UhidBridge::lastError() const {
    std::lock_guard lock(mLock);
    return mLastError;
}

bool UhidBridge::send(const void* event, std::size_t size) {
    std::lock_guard lock(mWriteLock);
    const ssize_t n = ::write(mFd, event, size);
    return n == static_cast<ssize_t>(size);
}

bool UhidBridge::createLocked(const device::HidDeviceInfo& info) {
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    // hidapi takes a device without a USB parent's product string from the name and its serial
    // number from uniq; the manufacturer has nowhere to go.
    copyText(ev.u.create2.name, sizeof ev.u.create2.name, info.product);
    copyText(ev.u.create2.phys, sizeof ev.u.create2.phys, L"nevrix-uhid-bridge");
    copyText(ev.u.create2.uniq, sizeof ev.u.create2.uniq, info.serial);
    const auto& descriptor = amplifierReportDescriptor();
    std::copy(descriptor.begin(), descriptor.end(), ev.u.create2.rd_data);
    ev.u.create2.rd_size = static_cast<std::uint16_t>(descriptor.size());
    ev.u.create2.bus = BUS_USB;
    ev.u.create2.vendor = info.vendorId;
    ev.u.create2.product = info.productId;
    ev.u.create2.version = kDeviceVersion;
    if (!send(&ev, sizeof ev)) {
        mLastError = std::string("creating the kernel device failed: ") + std::strerror(errno);
        return false;
    }
    mCreated = true;
    ++mCreations;
    return true;
}

void UhidBridge::destroyLocked() {
    if (!mCreated) {
        return;
    }
    uhid_event ev{};
    ev.type = UHID_DESTROY;
    if (!send(&ev, sizeof ev)) {
        mLastError = std::string("destroying the kernel device failed: ") + std::strerror(errno);
    }
    mCreated = false;
}

void UhidBridge::pump() {
    std::uint8_t report[kReportSize];
    std::unique_lock lock(mLock);
    while (!mStopping) {
        if (!mConnection) {
            const auto devices = mBackend->enumerate(mVendorId, mProductId);
            if (!devices.empty()) {
                auto opened = mBackend->openPath(devices.front().path);
                if (opened.connection) {
                    mConnection = std::move(opened.connection);
                    if (createLocked(devices.front())) {
                        continue;
                    }
                    mConnection->close();
                    mConnection.reset();
                }
            }
            mWake.wait_for(lock, kListPoll, [this] { return mStopping; });
            continue;
        }
        const auto connection = mConnection;
        lock.unlock();
        const int n = connection->read(report, sizeof report, kReadSliceMs);
        if (n > 0) {
            uhid_event ev{};
            ev.type = UHID_INPUT2;
            ev.u.input2.size = static_cast<std::uint16_t>(n);
            std::memcpy(ev.u.input2.data, report, static_cast<std::size_t>(n));
            if (!send(&ev, sizeof ev)) {
                std::lock_guard errorLock(mLock);
                mLastError = std::string("injecting an input report failed: ") + std::strerror(errno);
            }
        }
        lock.lock();
        if (n == device::kHidDeviceGone && mConnection == connection) {
            // The device left the backend: it leaves the kernel too, and comes back when listed.
            destroyLocked();
            mConnection.reset();
            lock.unlock();
            connection->close();
            lock.lock();
        }
    }
}

void UhidBridge::handleOutput(const std::uint8_t* data, std::size_t size) {
    std::shared_ptr<device::HidConnection> connection;
    {
        std::lock_guard lock(mLock);
        connection = mConnection;
    }
    if (!connection || size == 0) {
        return;
    }
    // hidraw hands an unnumbered output report over with its report id 0 in front, as hidapi wrote
    // it; a report of exactly 64 bytes came without one and gets it back.
    std::vector<std::uint8_t> out;
    if (size == kReportSize) {
        out.push_back(0);
    }
    out.insert(out.end(), data, data + size);
    connection->write(out.data(), out.size());
}

bool UhidBridge::serviceKernel() {
    uhid_event ev{};
    const ssize_t n = ::read(mFd, &ev, sizeof ev);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) {
            return true;
        }
        std::lock_guard lock(mLock);
        mLastError = std::string("reading the kernel's events failed: ") + std::strerror(errno);
        return false;
    }
    if (n == 0) {
        std::lock_guard lock(mLock);
        mLastError = "the kernel's event channel closed";
        return false;
    }
    switch (ev.type) {
    case UHID_OUTPUT:
        handleOutput(ev.u.output.data, std::min<std::size_t>(ev.u.output.size, UHID_DATA_MAX));
        break;
    case UHID_GET_REPORT: {
        // The amplifier has no feature reports: refuse at once rather than leave the kernel waiting.
        uhid_event reply{};
        reply.type = UHID_GET_REPORT_REPLY;
        reply.u.get_report_reply.id = ev.u.get_report.id;
        reply.u.get_report_reply.err = EIO;
        send(&reply, sizeof reply);
        break;
    }
    case UHID_SET_REPORT: {
        uhid_event reply{};
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = ev.u.set_report.id;
        reply.u.set_report_reply.err = EIO;
        send(&reply, sizeof reply);
        break;
    }
    default:
        // START, STOP, OPEN and CLOSE need nothing: the device answers whoever writes to it.
        break;
    }
    return true;
}

} // namespace nevrix::sim
