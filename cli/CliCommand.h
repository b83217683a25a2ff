#pragma once

// The commands of nevrix-cli. Each lives in a file of its own and is listed once in Commands.cpp.

#include "sim/FaultList.h"

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace nevrix {
struct ModelCfg;
}

namespace nevrix::device {
class Clock;
}

namespace nevrix::sim {
class VirtualDevice;
}

namespace nevrix::cli {

struct CliContext {
    bool simulate = false;  // --simulate: the virtual device instead of hidapi
    std::string devicePath; // --device PATH: this device instead of the first one
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    std::FILE* in = stdin; // shell reads its commands here
    // --sim-fault LIST and --sim-delay MS: what the virtual device does wrong and how long each of
    // its reports takes (-1: its usual delay).
    std::vector<sim::FaultRule> simFaults;
    int simDelayMs = -1;
    // --sim-firmware X.Y: the firmware version the virtual device reports.
    sim::SimFirmware simFirmware;
    // The clock of the link and the virtual device; the system's steady clock when null (tests
    // give a manual one).
    std::shared_ptr<device::Clock> clock;
    // --sim-state FILE: the virtual device's state is read from FILE before the command and
    // written back after it. The device is then made once, before the command, and kept here.
    std::string simStatePath;
    std::shared_ptr<sim::VirtualDevice> simDevice;
    // --sim-model ID: the model id the virtual device reports (-1: the first record's).
    int simModelId = -1;
    // --models DIR (repeatable): folders of model records read after the user's own. Records are
    // read only when installModels is set (tests that install a table of their own clear it).
    std::vector<std::string> modelDirs;
    bool installModels = true;
    // --json: the command prints its result as one JSON document instead of text lines.
    bool json = false;
};

using Args = std::span<const std::string>;

struct CliCommand {
    const char* name;
    const char* usage;   // arguments after the name
    const char* summary; // one line for the help text
    int (*run)(CliContext& ctx, Args args);
};

std::span<const CliCommand> commands();

// Entry point shared by main and the tests: parses global options and runs one command.
int runCli(const std::vector<std::string>& argv, CliContext ctx);

int printUsage(std::FILE* to);

} // namespace nevrix::cli
