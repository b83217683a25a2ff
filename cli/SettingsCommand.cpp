/*
 * Reads or writes one entry of the program's settings by section and key. get prints the stored
 * value, with an empty default. set first asks settingRefusal, which returns either a reason or
 * null, and exits 1 on a refusal or a failed write; the wrong word count exits 2.
 */
#include "cli/CliCommand.h"

#include "app/Settings.h"

namespace nevrix::cli {

int runSettings(CliContext& ctx, Args args) {
    if (args.size() == 3 && args[0] == "get") {
        std::fprintf(ctx.out, "%s\n", readSettingString(args[1], args[2], "").c_str());
        return 0;
    }
    if (args.size() == 4 && args[0] == "set") {
        if (const char* why = settingRefusal(args[1], args[2], args[3])) {
            std::fprintf(ctx.err, "nevrix-cli: refused to write %s/%s: %s\n", args[1].c_str(),
                         args[2].c_str(), why);
            return 1;
        }
        if (!writeSetting(args[1], args[2], args[3])) {
            std::fprintf(ctx.err, "nevrix-cli: cannot write %s\n", GetSettingsPath().c_str());
            return 1;
        }
        return 0;
    }
    std::fprintf(ctx.err, "usage: nevrix-cli settings get SECTION KEY | set SECTION KEY VALUE\n");
    return 2;
}

} // namespace nevrix::cli
