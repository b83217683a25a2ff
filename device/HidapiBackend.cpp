/*
 * Adapts hidapi to the HidBackend and HidConnection interfaces. Each open connection wraps one
 * hid_device handle, and every call on it goes through a Use guard that counts it under a mutex.
 * close() can then raise the closing flag, wait until the count is zero and only then release the
 * handle. Reads are cut into short slices so that a close is noticed between them. Enumeration
 * filters hidapi's list by exact identity and copies it into owned HidDeviceInfo values. A failed
 * open is classified by probing the device file.
 */
#include "device/HidapiBackend.h"

#include <hidapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace nevrix::device {

namespace {

// hidapi's timed read cannot be interrupted, so a long read is cut into slices; between two slices
// it notices a close and returns, which keeps closing the link prompt.
constexpr int kReadSliceMs = 50;
// Size in wide characters of the buffer for identification strings; it is also the length passed
// to the hidapi getters.
constexpr std::size_t kStringCapacity = 255;

// Keeps code points below 0x80 and turns every other wide character into '?', so L"Ünit" becomes
// "?nit"; null gives an empty string.
std::string narrow(const wchar_t* text) {
    if (text == nullptr) {
        return {};
    }
    std::string out;
    for (; *text != 0; ++text) {
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    }
    return out;
}

class HidapiConnection final : public HidConnection {
public:
    explicit HidapiConnection(hid_device* handle) : mHandle(handle) {}
    // Destroying a connection closes it first, so a release without an explicit close still waits
    // for running calls; a second close finds a null handle and only waits.
    ~HidapiConnection() override { close(); }

    bool manufacturer(std::wstring& out) override {
        return readString(out, [](hid_device* d, wchar_t* s, std::size_t n) {
            return hid_get_manufacturer_string(d, s, n);
        });
    }
    bool product(std::wstring& out) override {
        return readString(
            out, [](hid_device* d, wchar_t* s, std::size_t n) { return hid_get_product_string(d, s, n); });
    }
    bool serialNumber(std::wstring& out) override {
        return readString(out, [](hid_device* d, wchar_t* s, std::size_t n) {
            return hid_get_serial_number_string(d, s, n);
        });
    }
    bool indexedString(int index, std::wstring& out) override {
        return readString(out, [index](hid_device* d, wchar_t* s, std::size_t n) {
            return hid_get_indexed_string(d, index, s, n);
        });
    }

    // False both when the connection is closing and when hidapi refuses the mode.
    bool setNonBlocking(bool on) override {
        Use use(*this);
        return use.ok() && hid_set_nonblocking(mHandle, on ? 1 : 0) == 0;
    }

    // A closed connection gives -1, the interface's failure value; otherwise hid_write's result is
    // passed on unchanged.
    int write(const std::uint8_t* data, std::size_t size) override {
        Use use(*this);
        if (!use.ok()) {
            return -1;
        }
        return hid_write(mHandle, data, size);
    }

    int read(std::uint8_t* data, std::size_t size, int timeoutMs) override {
        Use use(*this);
        if (!use.ok()) {
            return kHidDeviceGone;
        }
        using namespace std::chrono;
        // A negative timeout counts as zero: one 0 ms poll, then kHidReadTimeout if nothing came
        // and no close is pending.
        const auto deadline = steady_clock::now() + milliseconds(std::max(timeoutMs, 0));
        while (true) {
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
            // Each slice is the time left, capped at kReadSliceMs. For 120 ms the slices are about
            // 50, 50 and 20 ms, then one final 0 ms poll before the timeout is returned.
            const int slice = static_cast<int>(std::clamp<long long>(left, 0, kReadSliceMs));
            const int n = hid_read_timeout(mHandle, data, size, slice);
            if (n > 0) {
                return n;
            }
            if (n < 0) {
                // Only error texts that deviceGone recognises end the link; any other failure is
                // reported as retryable.
                return deviceGone() ? kHidDeviceGone : kHidReadError;
            }
            // Checked after each empty slice, so a close takes effect within about one slice;
            // close() meanwhile waits on this call's Use guard.
            if (mClosing.load()) {
                return kHidDeviceGone;
            }
            // left is the time remaining before this slice, so the last slice already used
            // whatever time was left.
            if (left <= 0) {
                return kHidReadTimeout;
            }
        }
    }

    // The flag is set under mUseLock, which Use also takes to check it, so no call can start after
    // this point. Calling close from a thread that holds a live Use would wait for itself.
    void close() override {
        std::unique_lock lock(mUseLock);
        mClosing.store(true);
        mIdle.wait(lock, [this] { return mUsers == 0; });
        if (mHandle != nullptr) {
            hid_close(mHandle);
            mHandle = nullptr;
        }
    }

    std::string errorText() override {
        Use use(*this);
        // After a close there is no handle to ask, so a fixed text stands in for hidapi's.
        return use.ok() ? narrow(hid_error(mHandle)) : std::string("device closed");
    }

private:
    // Counts a call in progress so that close() waits for it before it releases the handle.
    class Use {
    public:
        // The check and the increment share one lock with close(), so its wait predicate sees
        // every call admitted here.
        explicit Use(HidapiConnection& c) : mConn(c) {
            std::lock_guard lock(mConn.mUseLock);
            mOk = !mConn.mClosing.load() && mConn.mHandle != nullptr;
            if (mOk) {
                ++mConn.mUsers;
            }
        }
        // Only guards that were admitted decrement; the last one wakes close().
        ~Use() {
            if (mOk) {
                std::lock_guard lock(mConn.mUseLock);
                if (--mConn.mUsers == 0) {
                    mConn.mIdle.notify_all();
                }
            }
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        bool ok() const { return mOk; }

    private:
        HidapiConnection& mConn;
        bool mOk = false;
    };

    template <typename Get>
    bool readString(std::wstring& out, Get get) {
        Use use(*this);
        out.clear();
        if (!use.ok()) {
            return false;
        }
        wchar_t buffer[kStringCapacity] = {};
        // The getter receives the capacity in wide characters; a nonzero result means failure and
        // leaves out empty.
        if (get(mHandle, buffer, kStringCapacity) != 0) {
            return false;
        }
        out = buffer;
        return true;
    }

    // Runs only inside read's Use guard, so mHandle is still valid. It matches substrings of
    // hidapi's narrowed error text for this handle.
    bool deviceGone() {
        const std::string text = narrow(hid_error(mHandle));
        return text.find("disconnected") != std::string::npos ||
               text.find("No such device") != std::string::npos ||
               text.find("Input/output error") != std::string::npos;
    }

    // Set to null only by close(), while holding mUseLock.
    hid_device* mHandle;
    // Atomic because read() polls it outside the lock.
    std::atomic<bool> mClosing{false};
    // Protects mUsers and the release of mHandle.
    std::mutex mUseLock;
    std::condition_variable mIdle;
    // Number of admitted Use guards still alive.
    int mUsers = 0;
};

} // namespace

bool HidapiBackend::init() {
    // The static local runs hid_init once per process, thread-safely; its result is cached, so a
    // failed init is never retried.
    static const bool ok = hid_init() == 0;
    return ok;
}

std::vector<HidDeviceInfo> HidapiBackend::enumerate(std::uint16_t vendorId, std::uint16_t productId) {
    std::vector<HidDeviceInfo> out;
    if (!init()) {
        return out;
    }
    hid_device_info* list = hid_enumerate(vendorId, productId);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
        // The identity is matched exactly here as well: a zero id would make hidapi list everything.
        if (d->vendor_id != vendorId || d->product_id != productId) {
            continue;
        }
        HidDeviceInfo info;
        // Null strings from hidapi become empty strings.
        info.path = d->path != nullptr ? d->path : "";
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        info.manufacturer = d->manufacturer_string != nullptr ? d->manufacturer_string : L"";
        info.product = d->product_string != nullptr ? d->product_string : L"";
        info.serial = d->serial_number != nullptr ? d->serial_number : L"";
        out.push_back(std::move(info));
    }
    // The list is freed only after every entry has been copied, so no HidDeviceInfo points into
    // it.
    hid_free_enumeration(list);
    return out;
}

HidOpenResult HidapiBackend::openPath(const std::string& path) {
    if (!init()) {
        return {nullptr, HidOpenError::Other, "the HID layer cannot be initialised"};
    }
    hid_device* handle = hid_open_path(path.c_str());
    if (handle != nullptr) {
        // From here the connection owns the handle and closes it when destroyed.
        return {std::make_unique<HidapiConnection>(handle), HidOpenError::None, {}};
    }
    // Taken right after the failed open, before the file probes below.
    std::string text = narrow(hid_error(nullptr));
    // hidapi reports every failure alike; the file itself tells a missing device from a refused one.
    if (::access(path.c_str(), F_OK) != 0) {
        return {nullptr, HidOpenError::NoDevice, text};
    }
    // errno is read only when access() has failed, thanks to the short-circuit; a denial other
    // than EACCES falls through to Other.
    if (::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
        return {nullptr, HidOpenError::Permission, text};
    }
    return {nullptr, HidOpenError::Other, text};
}

} // namespace nevrix::device
