#pragma once

// What the benchmarks against the virtual device at USB speed share: the delay of each report, and
// the "ratio" of a chain of request and reply to its floor (the number of exchanges times that
// delay).

#include "sim/VirtualDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace nevrix::bench {

inline constexpr int kDelayMs = sim::VirtualDevice::kDefaultDelayMs;

inline double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline void reportChain(benchmark::State& state, double exchanges, double seconds) {
    state.counters["exchanges"] = exchanges;
    state.counters["ratio"] = seconds * 1000.0 / (exchanges * kDelayMs);
}

} // namespace nevrix::bench
