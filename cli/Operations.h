#pragma once

// The request operations as nevrix-cli names them: one table shared by frame, get, set and shell.
// Arguments are given in the operation's order, without `immediately`: numbers in decimal, 0x..
// hexadecimal or real form, arrays as comma-separated lists, texts (name$) as they stand, secrets
// (name!) as texts that are best not typed on the command line.

#include "cli/CliCommand.h"
#include "device/DspDevice.h"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace nevrix {
struct ModelCfg;
}

namespace nevrix::cli {

class OpArgs;

struct Operation {
    const char* name;
    const char* args; // argument names; "[]" marks an array, "$" a text, "!" a secret text
    bool (*call)(device::DspDevice& link, OpArgs& args, bool immediately);
    std::size_t arity; // arguments the operation takes, without `immediately`
};

std::span<const Operation> operations();
const Operation* findOperation(const std::string& name);

// Number of arguments an operation's argument list names.
std::size_t argumentCount(const Operation& op);

// Parses the arguments, checks them against what the model takes and calls the operation; on a
// parse or range error says which argument on err and returns without calling. called says whether
// the operation ran (and what it returned).
struct CallResult {
    bool called = false;
    bool ok = false;
};
CallResult callOperation(const Operation& op, device::DspDevice& link, std::span<const std::string> args,
                         bool immediately, std::FILE* err, const ModelCfg& model);

// A secret argument given on the command line shows in the process list. Instead,
// "--password-file FILE" among the arguments takes the secret from the first line of FILE (a
// regular file; the secret's own place is then left out), and "-" in the secret's place reads one
// line from `in`. False, with the reason on err, when the secret cannot be read.
bool resolveSecretArguments(const Operation& op, std::vector<std::string>& args, std::FILE* in,
                            std::FILE* err);

// Words of a shell line; double quotes keep spaces inside one word.
std::vector<std::string> splitShellWords(const std::string& line);

// "usage: NAME ARGS" for an operation, or the whole list when op is null.
void printOperationUsage(std::FILE* to, const Operation* op);

// nevrix-cli frame, also reachable from the shell.
int commandFrame(CliContext& ctx, std::span<const std::string> args);

// Model values for the link from the current model record.
void applyModelParams(device::DspDevice& link);

} // namespace nevrix::cli
