#pragma once

// The firmware update of the models whose chip is flashed by the maker's download tool instead of
// the HID upgrade protocol. That tool is a program of the chip maker's, not ours: here it is a
// command the user configures (program and arguments, in the settings file), started without a
// shell in a private folder that holds the firmware package's files. The package is a zip archive
// from outside; only the members the tool needs are taken from it, and none can write outside
// that folder. No Qt: the update window runs this on its worker thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace nevrix {

// The configured tool. `arguments` may hold "{folder}", which becomes the path of the folder with
// the package's files (the tool's working folder); nothing of the package's text ever reaches the
// command line.
struct VendorToolCommand {
    std::string program;                // absolute path, or a name looked up in PATH; empty: none
    std::vector<std::string> arguments; // after the program name
    std::string successText;            // when not empty, the output must also contain it
    std::string packagePassword;        // for an encrypted package; never logged
};

// Section "vendorTool" of nevrix.ini: "program", "arguments" (split at blanks; double quotes keep
// blanks inside one argument), "successText", "packagePassword".
VendorToolCommand vendorToolCommandFromSettings();
// "a b" "c" -> {a b, c}; false for an unclosed quote.
bool splitArguments(const std::string& text, std::vector<std::string>& out);

struct VendorToolRequest {
    std::string packagePath; // the firmware package the user chose (a zip)
    VendorToolCommand command;
    int timeLimitMs = 300000; // the tool is stopped after this long, and the update has failed
};

struct VendorToolProgress {
    enum class Stage { Extracting, Running } stage = Stage::Extracting;
    long long elapsedMs = 0;     // since the tool started
    std::size_t outputBytes = 0; // of its output so far
    std::string lastLine;        // the last complete line it printed
};

enum class VendorToolStatus {
    Done,           // exit status 0 (and the success text, when one is configured, was printed)
    NotConfigured,  // no program configured: nothing extracted, nothing run
    PackageRefused, // not a readable zip, a member that would leave the folder, too large
    MembersMissing, // `missing` names every member the tool needs that the package lacks
    CannotStart,    // the program could not be started (the system's reason)
    Failed,         // non-zero exit status, killed by a signal, or the success text absent
    TimedOut,       // still running at the time limit: stopped
    Canceled,       // the cancel flag was raised: stopped
};

struct VendorToolResult {
    VendorToolStatus status = VendorToolStatus::Failed;
    std::string message;              // one line for the user
    std::vector<std::string> missing; // MembersMissing: the package names that were not found
    int exitCode = -1;                // when the tool exited by itself
    std::size_t outputBytes = 0;
    std::string outputTail; // the last 64 KiB of its output (standard output and error together)

    bool ok() const { return status == VendorToolStatus::Done; }
};

// The members of a package and the names they get in the tool's folder (the names the tool reads).
struct PackageMember {
    const char* inPackage;
    const char* inFolder;
};
inline constexpr PackageMember kVendorPackageMembers[] = {
    {"CS4953.bin", "jl_isd.bin"},
    {"CS4953.fw", "jl_isd.fw"},
    {"app.bin", "app.bin"},
    {"dsp_image.bin", "dsp_image.bin"},
};

// Runs the whole update: checks the configuration, extracts the package into a private temporary
// folder, runs the tool there with its output read while it runs, and removes the folder. Blocks
// until the tool has ended, been stopped, or never started; `progress` (may be empty) is called on
// this thread; `cancel` (may be null) stops the tool when it turns true.
VendorToolResult runVendorToolUpdate(const VendorToolRequest& request,
                                     const std::function<void(const VendorToolProgress&)>& progress,
                                     const std::atomic<bool>* cancel);

} // namespace nevrix
