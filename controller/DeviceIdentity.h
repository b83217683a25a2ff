#pragma once

// The identifying text of an attached amplifier: what the device list shows until the user gives
// a nickname, the key of its nickname and of its cached profile. It must stay the same when the
// amplifier is plugged in again, so it never comes from a number the system hands out per plug.

#include "device/HidBackend.h"

#include <string>

namespace nevrix {

// At most this many UTF-16 units are kept.
inline constexpr std::size_t kIdentifyingTextMax = 63;

// The text without white space at either end.
std::u16string trimmed(std::u16string text);

// The serial number trimmed of white space when there is one; else the hexadecimal instance part
// of a path that has one ("...#7&2a4b6c8&0&0000#" gives "2a4b6c8"); else, for a hidraw node, the
// USB port the device hangs on ("usb-1-4:1.0"), found under sysfsRoot; else the path itself.
std::u16string identifyingText(const device::HidDeviceInfo& info, const std::string& sysfsRoot = "/sys");

// The USB port text of a hidraw node ("/dev/hidraw3" -> "usb-1-4:1.0"), or empty.
std::string usbPortOfHidraw(const std::string& devicePath, const std::string& sysfsRoot = "/sys");

} // namespace nevrix
