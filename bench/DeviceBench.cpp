// The software cost of one exchange through the link: framing, the backend write, the device side,
// the read, the parser and the decoder, against the virtual device with no USB delay. A USB full
// speed frame is 1 ms; this must stay far below it.

#include "device/DspDevice.h"
#include "sim/VirtualDevice.h"

#include <benchmark/benchmark.h>

namespace {

using namespace nevrix;

void BM_HandshakeExchange(benchmark::State& state) {
    auto clock = std::make_shared<device::SteadyClock>();
    auto sim = std::make_shared<sim::VirtualDevice>(clock, 0);
    device::DspDevice link(sim, clock);
    link.OpenHIDDevice("");
    for (auto _ : state) {
        if (!link.Hand_Connect()) {
            state.SkipWithError("no handshake reply");
            break;
        }
    }
}
BENCHMARK(BM_HandshakeExchange);

void BM_VolumeSetExchange(benchmark::State& state) {
    auto clock = std::make_shared<device::SteadyClock>();
    auto sim = std::make_shared<sim::VirtualDevice>(clock, 0);
    device::DspDevice link(sim, clock);
    link.OpenHIDDevice("");
    std::uint8_t volume = 0;
    for (auto _ : state) {
        ++volume;
        if (!link.Request(device::PacketType::Dsp, device::raw(device::DspSub::Volume), device::OpType::Set,
                          {&volume, 1}, true)) {
            state.SkipWithError("no volume reply");
            break;
        }
    }
}
BENCHMARK(BM_VolumeSetExchange);

} // namespace

BENCHMARK_MAIN();
