/*
 * Holds the table of nevrix-cli commands and the entry point that parses global options, prepares
 * the model records and the virtual device, and dispatches to one command. runCli reads options
 * until the first word that is not one, loads and installs the model table, and looks that word up
 * in kCommands. JSON output is allowed only where printsJson accepts the command and its action.
 * With --sim-state, runWithSimState wraps the command: it loads the virtual device's state from
 * the file, runs the command against it and writes the state back. Usage errors return 2.
 */
#include "cli/CliCommand.h"

#include "app/ModelRecords.h"
#include "app/Version.h"
#include "cli/DeviceSession.h"
#include "sim/StateFile.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace nevrix::cli {

// Runners defined elsewhere, declared here so that kCommands can point at them.
int runModel(CliContext& ctx, Args args);
int runSettings(CliContext& ctx, Args args);
int runProfile(CliContext& ctx, Args args);
int runCurve(CliContext& ctx, Args args);
int runDevices(CliContext& ctx, Args args);
int runHandshake(CliContext& ctx, Args args);
int runRaw(CliContext& ctx, Args args);
int runFrame(CliContext& ctx, Args args);
int runGet(CliContext& ctx, Args args);
int runSet(CliContext& ctx, Args args);
int runShell(CliContext& ctx, Args args);
int runSync(CliContext& ctx, Args args);
int runStatus(CliContext& ctx, Args args);
int runLoad(CliContext& ctx, Args args);
int runMix(CliContext& ctx, Args args);
int runScene(CliContext& ctx, Args args);
int runFirmware(CliContext& ctx, Args args);
int runCalibrate(CliContext& ctx, Args args);
int runEq(CliContext& ctx, Args args);
int runSheet(CliContext& ctx, Args args);

namespace {

// Accepts a whole decimal from 0 to 255 with nothing after it; "7x", "" and "300" fail and leave
// id unchanged.
bool parseSimModel(const std::string& text, int& id) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || v < 0 || v > 255) {
        return false;
    }
    id = static_cast<int>(v);
    return true;
}

// The commands, and for some only one action, that print structure and so can print it as JSON.
bool printsJson(std::string_view name, const std::vector<std::string>& args) {
    const std::string_view action = args.empty() ? std::string_view() : std::string_view(args[0]);
    if (name == "devices" || name == "handshake" || name == "status" || name == "model" ||
        name == "calibrate") {
        return true;
    }
    return (name == "scene" && action == "list") || (name == "mix" && action == "show") ||
           (name == "profile" && action == "check") || (name == "firmware" && action == "check");
}

int runVersion(CliContext& ctx, Args) {
    std::fprintf(ctx.out, "%s\n", kProgramVersion);
    return 0;
}

// The order here is the order of the help text and of the lookup in runCli, which takes the first
// name that matches.
constexpr CliCommand kCommands[] = {
    {"--version", "", "print the program version", runVersion},
    {"model", "[--list | --id ID]",
     "print the current model record (or that of model id ID) as JSON; --list: every record and where it "
     "came from",
     runModel},
    {"settings", "get SECTION KEY | set SECTION KEY VALUE", "read or write the settings file", runSettings},
    {"profile", "new FILE | check FILE | diff A B",
     "write a default profile (.spf, or .wpf for a whole configuration), check one, compare two", runProfile},
    {"curve", "FILE --channel N [--sections]",
     "print a channel's curve from a profile file: frequency,magnitude dB,phase (and the sections)",
     runCurve},
    {"devices", "", "list the attached devices (USB 0483:5750) and whether they can be opened", runDevices},
    {"handshake", "", "connect to the device and print its mode, model id and firmware version",
     runHandshake},
    {"raw", "[--wait MS] TYPE SUB OP [PAYLOAD...]", "send one packet and print every packet received",
     runRaw},
    {"frame", "[--tenths-q] [--whole-trim] [--inputs N] OPERATION ARGS...",
     "print the output report of a request operation (hex, up to its last non-zero byte), without sending",
     runFrame},
    {"get", "OPERATION ARGS...", "send a read request and print the decoded replies", runGet},
    {"set", "OPERATION ARGS...", "send a request and print the device's replies", runSet},
    {"shell", "", "read get/set/frame commands from standard input, one a line, over one connection",
     runShell},
    {"sync", "[--all] [-o FILE]",
     "read the whole live state as the connection does and write it as a scene profile (default: standard "
     "output); with --all, all ten stored scenes too, as a whole configuration (.wpf)",
     runSync},
    {"load", "FILE",
     "send a scene profile (.spf) to the live setting, or a whole configuration (.wpf) to the ten scenes and "
     "the live setting, then read the device back and verify it",
     runLoad},
    {"scene", "list | save N NAME | load N | delete N",
     "the device's ten stored scenes: list them with their names, store the live setting as scene N, switch "
     "the device to scene N and print the live state read afterwards, or delete scene N",
     runScene},
    {"status", "", "print the handshake result and the main values of the live state", runStatus},
    {"mix", "show [--source S] | set SOURCE INPUT OUTPUT LEVEL",
     "print a source's routing and mix levels (inputs as rows, outputs as columns), or change one crossing",
     runMix},
    {"firmware", "check FILE | update FILE",
     "check a firmware image file (kind, model id, size, checksum) without a device, or send it to the "
     "device over the HID upgrade protocol",
     runFirmware},
    {"calibrate", "[--channels LIST] [--modules eq,delay,phase] [--apply|--discard]",
     "run the device's automatic calibration and print each channel's distance, level and correction EQ; "
     "--apply keeps the result in the live setting",
     runCalibrate},
    {"eq", "export FILE.spf --channel N [-o TEXT] | import TEXT FILE.spf --channel N [-o OUT.spf] [--send]",
     "a channel's bands and crossover as parametric EQ text lines (Preamp, PK, HP/LP), or such text into a "
     "channel, with a report of every value fitted, merged or dropped; --send loads the result",
     runEq},
    {"sheet", "FILE -o OUT.pdf",
     "write the tuning sheet of a profile file as a PDF: per output channel its role, level, delay, phase, "
     "mute, "
     "crossover, active bands and curve, four channels a page",
     runSheet},
};

// The command on a virtual device whose state comes from the state file and goes back to it when
// the command has ended, whether it succeeded or not. The file is locked for the whole run.
int runWithSimState(CliContext& ctx, const CliCommand& command, Args args) {
    // --sim-model shapes the fresh state before the file is loaded into it.
    sim::StateFile file(ctx.simStatePath);
    auto state = std::make_unique<sim::DeviceState>();
    if (ctx.simModelId >= 0) {
        state->becomeModel(static_cast<std::uint8_t>(ctx.simModelId));
    }
    std::string message;
    // Busy exits 1 and Refused exits 2, both before any device is made and without writing the
    // file; Loaded and Fresh go on.
    switch (file.load(*state, message)) {
    case sim::StateFile::Load::Busy:
        std::fprintf(ctx.err, "nevrix-cli: %s\n", message.c_str());
        return 1;
    case sim::StateFile::Load::Refused:
        std::fprintf(ctx.err, "nevrix-cli: %s\n", message.c_str());
        return 2;
    case sim::StateFile::Load::Loaded:
    case sim::StateFile::Load::Fresh:
        break;
    }
    // The clock is made here, once, so the virtual device and the link built from ctx share the
    // same one.
    if (!ctx.clock) {
        ctx.clock = std::make_shared<device::SteadyClock>();
    }
    ctx.simDevice = makeVirtualDevice(ctx, ctx.clock);
    // The loaded state replaces the device's whole state except sceneStoreMs, which keeps the
    // value the device had.
    ctx.simDevice->withState([&](sim::DeviceState& s) {
        // How long storing a scene takes belongs to the device, not to what it stored.
        const int storeMs = s.sceneStoreMs;
        s = std::move(*state);
        s.sceneStoreMs = storeMs;
    });
    applySimFirmware(ctx, *ctx.simDevice);
    // The device's state is copied back and saved whatever rc is.
    int rc = command.run(ctx, args);
    ctx.simDevice->withState([&](sim::DeviceState& s) { *state = s; });
    // A failed save turns success into 1 but keeps a nonzero rc from the command.
    if (!file.save(*state, message)) {
        std::fprintf(ctx.err, "nevrix-cli: %s\n", message.c_str());
        rc = rc != 0 ? rc : 1;
    }
    return rc;
}

} // namespace

std::span<const CliCommand> commands() {
    return kCommands;
}

// Always returns 2, the usage exit code, so callers can return it directly.
int printUsage(std::FILE* to) {
    std::fprintf(
        to,
        "usage: nevrix-cli [--simulate | --sim-state FILE] [--sim-model ID] [--sim-fault LIST] "
        "[--sim-delay MS]\n"
        "                 [--sim-firmware X.Y] [--device PATH] [--models DIR] [--json] COMMAND [ARGS...]\n"
        "  --json            devices, handshake, status, scene list, mix show, model, profile check,\n"
        "                    firmware check and calibrate print one JSON document with the fields of\n"
        "                    their text (also accepted after the command)\n"
        "  --models DIR      also read the model records (*.json, the form of 'model') of DIR; the\n"
        "                    built-in and demo records and those of ~/.local/share/nevrix/models come\n"
        "                    first, and a bad file is named here and skipped\n"
        "  --sim-model ID    the virtual device (as --simulate) reports model id ID ('model --list'\n"
        "                    shows the records)\n"
        "  --sim-state FILE  the virtual device (as --simulate) with a memory: its settings and stored\n"
        "                    scenes are read from FILE (JSON) when it exists and written back when the\n"
        "                    command ends; a damaged FILE is refused and left as it is\n"
        "  --sim-fault LIST  faults of the virtual device: KIND=COUNT[@AFTER],... with kinds drop,\n"
        "                    late, corrupt, split, merge, read-error, silent, unplug, not-ready; AFTER\n"
        "                    counts the requests answered before the fault starts\n"
        "                    (drop=1@17,unplug=1@100)\n"
        "  --sim-delay MS    how long each report of the virtual device takes (default 1)\n"
        "  --sim-firmware X.Y  the firmware version the virtual device reports\n"
        "\ncommands:\n");
    for (const CliCommand& c : commands()) {
        std::fprintf(to, "  %s %s\n      %s\n", c.name, c.usage, c.summary);
    }
    return 2;
}

// Global options are read until the first word that is not one, and that word is the command.
// Options with a value consume it with ++i inside their branch, then the shared ++i steps past.
int runCli(const std::vector<std::string>& argv, CliContext ctx) {
    std::size_t i = 0;
    bool simOptions = false;
    while (i < argv.size()) {
        if (argv[i] == "--simulate") {
            ctx.simulate = true;
        } else if (argv[i] == "--json") {
            ctx.json = true;
        } else if (argv[i] == "--device" && i + 1 < argv.size()) {
            // A --device with nothing after it matches no option, is left as the command word and
            // is reported as an unknown command.
            ctx.devicePath = argv[++i];
        } else if (argv[i] == "--models" || argv[i] == "--sim-model") {
            // --models and --sim-model refuse a missing or empty value; --models may repeat, and
            // each folder is appended.
            if (i + 1 == argv.size() || argv[i + 1].empty()) {
                std::fprintf(ctx.err, "nevrix-cli: %s needs a value\n", argv[i].c_str());
                return 2;
            }
            if (argv[i] == "--models") {
                ctx.modelDirs.push_back(argv[++i]);
            } else if (!parseSimModel(argv[++i], ctx.simModelId)) {
                std::fprintf(ctx.err, "nevrix-cli: --sim-model: %s is not a model id (0..255)\n",
                             argv[i].c_str());
                return 2;
            } else {
                // A virtual device of that model is the only thing it can mean.
                ctx.simulate = true;
            }
        } else if (argv[i] == "--sim-state") {
            if (i + 1 == argv.size() || argv[i + 1].empty()) {
                std::fprintf(ctx.err, "nevrix-cli: --sim-state needs a file name\n");
                return 2;
            }
            ctx.simStatePath = argv[++i];
            ctx.simulate = true;
        } else if (argv[i] == "--sim-fault" || argv[i] == "--sim-delay" || argv[i] == "--sim-firmware") {
            // The value of these three is checked here without advancing i; the ++i below and the
            // loop's ++i then skip it. Fault lists from repeated --sim-fault options accumulate.
            if (i + 1 == argv.size()) {
                std::fprintf(ctx.err, "nevrix-cli: %s needs a value\n", argv[i].c_str());
                return 2;
            }
            std::string error;
            if (argv[i] == "--sim-delay") {
                if (!sim::parseSimDelay(argv[i + 1], ctx.simDelayMs, error)) {
                    std::fprintf(ctx.err, "nevrix-cli: --sim-delay: %s\n", error.c_str());
                    return 2;
                }
            } else if (argv[i] == "--sim-firmware") {
                if (!sim::parseSimFirmware(argv[i + 1], ctx.simFirmware, error)) {
                    std::fprintf(ctx.err, "nevrix-cli: --sim-firmware: %s\n", error.c_str());
                    return 2;
                }
            } else if (auto rules = sim::parseFaultList(argv[i + 1], error)) {
                ctx.simFaults.insert(ctx.simFaults.end(), rules->begin(), rules->end());
            } else {
                std::fprintf(ctx.err, "nevrix-cli: --sim-fault: %s\n", error.c_str());
                return 2;
            }
            simOptions = true;
            ++i;
        } else {
            break;
        }
        ++i;
    }
    // Checked after the loop, so --simulate, --sim-state or --sim-model may come before or after
    // these options.
    if (simOptions && !ctx.simulate) {
        std::fprintf(ctx.err, "nevrix-cli: --sim-fault, --sim-delay and --sim-firmware apply to the virtual "
                              "device: add --simulate, --sim-state FILE or --sim-model ID\n");
        return 2;
    }
    // Records are installed before the --sim-model check, so an id defined only in a --models
    // folder is found.
    if (ctx.installModels) {
        const ModelTableLoad load = loadModelTable(ctx.modelDirs);
        for (const std::string& refusal : load.refusals) {
            std::fprintf(ctx.err, "nevrix-cli: model record %s\n", refusal.c_str());
        }
        installModelTable(load);
    }
    if (ctx.simModelId >= 0 && findModel(ctx.simModelId) < 0) {
        std::fprintf(ctx.err,
                     "nevrix-cli: --sim-model: no model record has the model id %d ('model --list' "
                     "shows them)\n",
                     ctx.simModelId);
        return 2;
    }
    // With no command, the usage goes to err and the result is 2; a help word prints it on out and
    // returns 0. Both follow from printUsage always returning 2.
    if (i == argv.size() || argv[i] == "--help" || argv[i] == "-h" || argv[i] == "help") {
        return printUsage(i == argv.size() ? ctx.err : ctx.out) == 2 && i == argv.size() ? 2 : 0;
    }
    for (const CliCommand& c : commands()) {
        if (argv[i] == c.name) {
            // --json may also follow the command's own arguments.
            std::vector<std::string> rest;
            // --json is removed from anywhere after the command, so no command receives it as an
            // argument.
            for (std::size_t k = i + 1; k < argv.size(); ++k) {
                if (argv[k] == "--json") {
                    ctx.json = true;
                } else {
                    rest.push_back(argv[k]);
                }
            }
            // Refused before the command runs; the message names the command and its first
            // argument, for example "scene save has no JSON output".
            if (ctx.json && !printsJson(c.name, rest)) {
                std::fprintf(ctx.err, "nevrix-cli: %s%s%s has no JSON output\n", c.name,
                             rest.empty() ? "" : " ", rest.empty() ? "" : rest[0].c_str());
                return 2;
            }
            const Args args(rest);
            // With --sim-state the command runs inside runWithSimState; otherwise it is called
            // directly.
            return ctx.simStatePath.empty() ? c.run(ctx, args) : runWithSimState(ctx, c, args);
        }
    }
    // A word that matches no command prints the usage on err and returns 2.
    std::fprintf(ctx.err, "nevrix-cli: unknown command '%s'\n", argv[i].c_str());
    printUsage(ctx.err);
    return 2;
}

} // namespace nevrix::cli
