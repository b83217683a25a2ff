// Whatever a device reports as its serial number and whatever path the system gives it: the
// identifying text is short, holds no control character (it reaches the settings file and the
// device list), and its key is always "dev_" and eight hex digits. The input is the serial as
// 32-bit units, a NUL unit, then the path.

#include "app/Settings.h"
#include "controller/DeviceIdentity.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nevrix::device::HidDeviceInfo info;
    std::size_t at = 0;
    for (; at + 4 <= size; at += 4) {
        std::uint32_t unit = 0;
        std::memcpy(&unit, data + at, 4);
        if (unit == 0) {
            at += 4;
            break;
        }
        info.serial.push_back(static_cast<wchar_t>(unit & 0x7FFFFFFF));
    }
    info.path.assign(reinterpret_cast<const char*>(data) + std::min(at, size), size - std::min(at, size));

    const std::u16string text = nevrix::identifyingText(info, "/nonexistent-sysfs");
    if (text.size() > nevrix::kIdentifyingTextMax) {
        std::abort();
    }
    for (char16_t c : text) {
        if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) {
            std::abort();
        }
    }
    const std::string utf8 = nevrix::toUtf8(text);
    for (char c : utf8) {
        if (c == '\n' || c == '\r') {
            std::abort();
        }
    }
    const std::string key = nevrix::deviceKey(text);
    if (key.size() != 12 || key.compare(0, 4, "dev_") != 0) {
        std::abort();
    }
    if (nevrix::settingRefusal("DeviceMappings", key, utf8 + "|nick") != nullptr) {
        std::abort(); // a device text that cannot be stored
    }
    return 0;
}
