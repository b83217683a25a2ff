#pragma once

// Runs one nevrix-cli command on its own thread over a manual clock that moves a second whenever
// the link or the virtual device waits on it, until the command returns.

#include "cli/CliCommand.h"
#include "device/Clock.h"

#include "CliRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace nevrix::test {

struct DrivenRun {
    int rc = -1;
    std::string out;
    std::string err;
    device::Clock::Ms clockMs = 0; // how far the manual clock had to move
};

inline DrivenRun runDriven(const std::vector<std::string>& args, const std::string& input = {}) {
    using namespace std::chrono_literals;
    auto clock = std::make_shared<device::ManualClock>();
    cli::CliContext ctx;
    ctx.out = std::tmpfile();
    ctx.err = std::tmpfile();
    ctx.in = std::tmpfile();
    std::fputs(input.c_str(), ctx.in);
    std::rewind(ctx.in);
    ctx.clock = clock;
    const auto t0 = clock->now();
    auto run = std::async(std::launch::async, [&] { return cli::runCli(args, ctx); });
    const auto started = std::chrono::steady_clock::now();
    while (run.wait_for(200us) != std::future_status::ready) {
        if (clock->waiters() > 0) {
            clock->advanceAndSettle(1000);
        }
        if (std::chrono::steady_clock::now() - started > 60s) {
            ADD_FAILURE() << "the command did not end";
            break;
        }
    }
    DrivenRun r;
    r.rc = run.get();
    r.clockMs = clock->now() - t0;
    r.out = slurpFile(ctx.out);
    r.err = slurpFile(ctx.err);
    std::fclose(ctx.in);
    return r;
}

} // namespace nevrix::test
