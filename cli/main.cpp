#include "cli/CliCommand.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace nevrix;
    if (const char* problem = modelCapacityProblem(currentModel())) {
        std::fprintf(stderr, "nevrix-cli: the model record cannot be used: %s\n", problem);
        return 1;
    }
    // The log goes to standard error here, so that what a command prints stays machine-readable.
    StartDiagnosticLog(stderr);
    std::vector<std::string> args(argv + 1, argv + argc);
    const int rc = cli::runCli(args, cli::CliContext{});
    CloseDebugLog();
    return rc;
}
