#pragma once

// The HID backend over hidapi's hidraw implementation.

#include "device/HidBackend.h"

namespace nevrix::device {

class HidapiBackend final : public HidBackend {
public:
    bool init() override;
    std::vector<HidDeviceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
    HidOpenResult openPath(const std::string& path) override;
};

} // namespace nevrix::device
