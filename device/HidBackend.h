#pragma once

// What the device link needs of a HID layer. hidapi (hidraw) is one implementation; the virtual
// device in sim/ is the other, so everything above this interface is the same code either way.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nevrix::device {

struct HidDeviceInfo {
    std::string path; // interface path, what openPath takes
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::wstring manufacturer;
    std::wstring product;
    std::wstring serial;
};

// Results of read() other than a byte count.
inline constexpr int kHidReadTimeout = 0; // no report within the time limit
inline constexpr int kHidReadError = -1;  // a read error worth retrying while time is left
inline constexpr int kHidDeviceGone = -2; // unplugged or closed: no later read can succeed

// One open device. Every method may be called from any thread; the link serialises its own use.
class HidConnection {
public:
    virtual ~HidConnection() = default;

    // The identification strings; false when the device does not give one.
    virtual bool manufacturer(std::wstring& out) = 0;
    virtual bool product(std::wstring& out) = 0;
    virtual bool serialNumber(std::wstring& out) = 0;
    virtual bool indexedString(int index, std::wstring& out) = 0;

    virtual bool setNonBlocking(bool on) = 0;

    // Writes one output report (report id first); returns the bytes written or -1.
    virtual int write(const std::uint8_t* data, std::size_t size) = 0;

    // Reads one input report of at most size bytes, waiting at most timeoutMs; returns its length,
    // kHidReadTimeout, kHidReadError or kHidDeviceGone.
    virtual int read(std::uint8_t* data, std::size_t size, int timeoutMs) = 0;

    // Makes a read running on another thread return at once and every later read and write fail,
    // then waits until no read is running. Releasing the connection afterwards is safe.
    virtual void close() = 0;

    // The HID layer's text for the last failure.
    virtual std::string errorText() = 0;
    // How long the device takes to store its scenes after a save, when the layer knows it (a
    // virtual device does); -1 when it does not.
    virtual int sceneStoreMs() { return -1; }
    // How long the device takes to restart into its upgrade mode and be listed again, when the
    // layer knows it (a virtual device does); -1 when it does not.
    virtual int restartMs() { return -1; }
};

enum class HidOpenError {
    None,
    NoDevice,   // nothing with that identity or path
    Permission, // present, but this user may not open it (no udev rule)
    Other,
};

struct HidOpenResult {
    std::unique_ptr<HidConnection> connection;
    HidOpenError error = HidOpenError::None;
    std::string errorText;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;

    // Prepares the HID layer; false when it cannot be used at all.
    virtual bool init() = 0;
    // Attached devices with this identity, in enumeration order.
    virtual std::vector<HidDeviceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) = 0;
    virtual HidOpenResult openPath(const std::string& path) = 0;

    // Opens the first device with this identity; path receives its interface path.
    HidOpenResult openFirst(std::uint16_t vendorId, std::uint16_t productId, std::string& path) {
        const auto devices = enumerate(vendorId, productId);
        if (devices.empty()) {
            return {nullptr, HidOpenError::NoDevice, "no device found"};
        }
        path = devices.front().path;
        return openPath(path);
    }
};

} // namespace nevrix::device
