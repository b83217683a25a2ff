#pragma once

// The commands of nevrix-cli. Each lives in a file of its own and is listed once in Commands.cpp.

#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace nevrix {
struct ModelCfg;
}

namespace nevrix::cli {

struct CliContext {
    bool simulate = false;  // --simulate: the virtual device instead of hidapi
    std::string devicePath; // --device PATH: this device instead of the first one
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    std::FILE* in = stdin; // shell reads its commands here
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

// The model record as JSON, every field under its own name.
std::string modelToJson(const ModelCfg& cfg);

} // namespace nevrix::cli
