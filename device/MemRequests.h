#pragma once

// The DSP memory read in its queued form, for the memory service window: the request goes to the
// sender thread and its answer reaches the link's memory target as a posted reply. (The member
// Get_MemData is the immediate form.)

#include <cstdint>

namespace nevrix::device {

class DspDevice;

// Queues the read of one 32-bit word; false when it was not queued (link closed, queue off).
bool queueGetMemData(DspDevice& link, std::uint32_t addr);

} // namespace nevrix::device
