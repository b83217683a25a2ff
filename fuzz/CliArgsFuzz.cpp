// The command-line companion's argument parsing over a request operation, and the shell's line
// splitting: the input is one shell line, given to "frame" (which builds a request and never opens
// a device), after it the standard input that a "-" secret reads.

#include "cli/CliCommand.h"
#include "cli/OpArgs.h"
#include "cli/Operations.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* devNull = std::fopen("/dev/null", "w");
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string line = input.substr(0, newline);
    std::string rest = newline == std::string::npos ? std::string() : input.substr(newline + 1);

    const std::vector<std::string> words = nevrix::cli::splitShellWords(line);
    for (const std::string& w : words) {
        double number = 0;
        std::vector<double> list;
        nevrix::cli::parseNumber(w, number);
        nevrix::cli::parseNumberList(w, list);
    }
    std::vector<std::string> argv{"frame"};
    argv.insert(argv.end(), words.begin(), words.end());
    std::FILE* in = fmemopen(rest.data(), rest.size(), "r");
    if (in == nullptr) {
        in = std::fopen("/dev/null", "r");
    }
    nevrix::cli::CliContext ctx;
    ctx.out = devNull;
    ctx.err = devNull;
    ctx.in = in;
    nevrix::cli::runCli(argv, ctx);
    std::fclose(in);
    return 0;
}
