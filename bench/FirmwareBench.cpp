// A 64 KiB DSP image and a 64 KiB MCU image sent to the virtual device at USB speed (1 ms per
// report). Every block waits for its acknowledgement, so the block phase's floor is the number of
// blocks times that delay; "ratio" says how close the upgrade comes to it. The device's restart
// into its upgrade mode is left out. Each step's progress is handed to a consumer as the update
// windows post it, so a slow post would show in the ratio.

#include "device/DspDevice.h"
#include "device/FirmwareUpgrade.h"

#include "FirmwareImages.h"
#include "UsbSpeed.h"

#include <atomic>
#include <memory>

namespace {

using namespace nevrix;

void runUpgrade(benchmark::State& state, device::ImageKind kind) {
    auto clock = std::make_shared<device::SteadyClock>();
    auto dev = std::make_shared<sim::VirtualDevice>(clock, bench::kDelayMs);
    dev->withState([](sim::DeviceState& s) { s.upgrade.restartMs = 0; });
    const auto file = test::imageFile({kind, 64 * 1024});
    device::FirmwareImage image;
    if (device::parseImage(file, kind, true, 96, image) != device::ImageCheck::Ok) {
        state.SkipWithError("the image is not valid");
        return;
    }
    int blocks = 0;
    double seconds = 0;
    std::atomic<int> lastPosted{0};
    for (auto _ : state) {
        device::DspDevice link(dev, clock);
        link.OpenHIDDevice("");
        link.SetModelParams(96, 12, 8, true, true, false);
        if (!link.Hand_Connect()) {
            state.SkipWithError("no handshake");
            return;
        }
        device::FirmwareUpgrade upgrade(link);
        if (upgrade.UpgradeStart(image) != device::kUpgStarted) {
            state.SkipWithError(upgrade.failure().c_str());
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        int result = 0;
        while ((result = upgrade.UpgradeStep()) <= 100) {
            lastPosted.store(result, std::memory_order_relaxed);
        }
        seconds = bench::secondsSince(t0);
        state.SetIterationTime(seconds);
        if (result != device::kUpgDone) {
            state.SkipWithError(upgrade.failure().c_str());
            return;
        }
        blocks = upgrade.blocksSent();
    }
    // The finish request is one exchange more than the blocks.
    bench::reportChain(state, blocks + 1, seconds);
    state.counters["blocks"] = blocks;
}

void BM_DspImage64K(benchmark::State& state) {
    runUpgrade(state, device::ImageKind::Flash);
}
BENCHMARK(BM_DspImage64K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_McuImage64K(benchmark::State& state) {
    runUpgrade(state, device::ImageKind::Mcu);
}
BENCHMARK(BM_McuImage64K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
