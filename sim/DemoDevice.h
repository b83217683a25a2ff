#pragma once

// The virtual amplifier of demo mode: 1 ms per report like USB, and a state that differs from the
// defaults so that a connected page visibly shows what the device holds.

#include "sim/VirtualDevice.h"

#include <memory>

namespace nevrix::sim {

// modelId: the model id it reports (-1: that of the first model record), seeded in that model's
// encodings.
std::shared_ptr<VirtualDevice> makeDemoDevice(std::shared_ptr<device::Clock> clock, int modelId = -1);

} // namespace nevrix::sim
