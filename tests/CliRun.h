#pragma once

// Runs one nevrix-cli command in-process and captures what it prints.

#include "cli/CliCommand.h"

#include <cstdio>
#include <string>
#include <vector>

namespace nevrix::test {

struct CliRun {
    int rc;
    std::string out;
    std::string err;
};

inline CliRun runCliCommand(const std::vector<std::string>& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    cli::CliContext ctx;
    ctx.out = out;
    ctx.err = err;
    const int rc = cli::runCli(args, ctx);
    auto slurp = [](std::FILE* f) {
        std::string s;
        std::rewind(f);
        for (int c; (c = std::fgetc(f)) != EOF;) {
            s.push_back(static_cast<char>(c));
        }
        std::fclose(f);
        return s;
    };
    return {rc, slurp(out), slurp(err)};
}

} // namespace nevrix::test
