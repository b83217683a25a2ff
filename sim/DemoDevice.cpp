#include "sim/DemoDevice.h"

namespace nevrix::sim {

std::shared_ptr<VirtualDevice> makeDemoDevice(std::shared_ptr<device::Clock> clock) {
    auto device = std::make_shared<VirtualDevice>(std::move(clock), VirtualDevice::kDefaultDelayMs);
    return device;
}

} // namespace nevrix::sim
