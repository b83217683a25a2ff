#pragma once

// Runs one nevrix-cli command in-process and captures what it prints.

#include "cli/CliCommand.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace nevrix::test {

struct CliRun {
    int rc;
    std::string out;
    std::string err;
};

// Everything written to f, which it closes.
inline std::string slurpFile(std::FILE* f) {
    std::string s;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) {
        s.push_back(static_cast<char>(c));
    }
    std::fclose(f);
    return s;
}

// `input` is what the command finds on its standard input.
// `clock`, when given, times the link and the virtual device (a manual clock moved by the test).
inline CliRun runCliCommand(const std::vector<std::string>& args, const std::string& input = {},
                            std::shared_ptr<device::Clock> clock = nullptr) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::FILE* in = std::tmpfile();
    std::fputs(input.c_str(), in);
    std::rewind(in);
    cli::CliContext ctx;
    ctx.out = out;
    ctx.err = err;
    ctx.in = in;
    ctx.clock = std::move(clock);
    const int rc = cli::runCli(args, ctx);
    std::fclose(in);
    return {rc, slurpFile(out), slurpFile(err)};
}

} // namespace nevrix::test
