#include "controller/DeviceIdentity.h"

#include "app/Settings.h"

#include <filesystem>
#include <regex>
#include <system_error>

namespace nevrix {

namespace {

std::u16string widen(const std::wstring& text) {
    std::u16string out;
    for (wchar_t c : text) {
        // hidapi hands out UTF-32 on Linux; serials are plain ASCII in practice.
        out.push_back(c <= 0xFFFF ? static_cast<char16_t>(c) : u'?');
    }
    return out;
}

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

std::u16string cut(std::u16string text) {
    if (text.size() > kIdentifyingTextMax) {
        text.resize(kIdentifyingTextMax);
    }
    return text;
}

} // namespace

std::u16string trimmed(std::u16string text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && isSpace(text[b])) {
        ++b;
    }
    while (e > b && isSpace(text[e - 1])) {
        --e;
    }
    return text.substr(b, e - b);
}

std::string usbPortOfHidraw(const std::string& devicePath, const std::string& sysfsRoot) {
    static const std::string kPrefix = "/dev/";
    if (devicePath.rfind(kPrefix + "hidraw", 0) != 0) {
        return {};
    }
    const std::string node = devicePath.substr(kPrefix.size());
    if (node.find('/') != std::string::npos || node.find("..") != std::string::npos) {
        return {};
    }
    std::error_code ec;
    const auto real =
        std::filesystem::canonical(std::filesystem::path(sysfsRoot) / "class/hidraw" / node / "device", ec);
    if (ec) {
        return {};
    }
    // The interface directory of the USB device: bus-port[.port...]:config.interface
    static const std::regex kInterface(R"(^\d+-[0-9.]+:\d+\.\d+$)");
    std::string port;
    for (const auto& part : real) {
        if (std::regex_match(part.string(), kInterface)) {
            port = part.string();
        }
    }
    return port.empty() ? std::string{} : "usb-" + port;
}

std::u16string identifyingText(const device::HidDeviceInfo& info, const std::string& sysfsRoot) {
    // The serial number is the device's own text: it becomes a settings key's mapping and a list
    // entry, so nothing in it may act as a line break or a control character.
    std::u16string serial = printableText(trimmed(widen(info.serial)));
    if (!serial.empty()) {
        return cut(serial);
    }
    static const std::regex kInstance(R"((\d+)&([0-9a-fA-F]+))", std::regex::ECMAScript);
    std::smatch m;
    if (std::regex_search(info.path, m, kInstance)) {
        return cut(fromUtf8(m[2].str()));
    }
    const std::string port = usbPortOfHidraw(info.path, sysfsRoot);
    if (!port.empty()) {
        return cut(fromUtf8(port));
    }
    return cut(printableText(fromUtf8(info.path)));
}

} // namespace nevrix
