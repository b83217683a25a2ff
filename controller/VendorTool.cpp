/*
 * Extracts the members a configured program needs from a firmware zip into a fresh private
 * temporary folder, runs that program there, and returns a VendorToolResult saying how it ended.
 * runVendorToolUpdate fixes the order: configuration check, folder, extractPackage, then runTool.
 * The PrivateFolder lives across both steps and is removed when the function returns.
 * extractPackage checks every entry's name, duplicates and sizes before it writes anything, then
 * writes each chosen member under its folder name. runTool spawns the program without a shell, in
 * its own process group, with standard output and error on one pipe. A single loop then watches
 * that pipe, the child's exit, the cancel flag and the time limit, reporting progress on every
 * turn.
 */
#include "controller/VendorTool.h"

#include "app/DebugLog.h"
#include "app/Settings.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so the tool inherits this process's environment.
extern char** environ;

namespace nevrix {

namespace fs = std::filesystem;

namespace {

// Both the declared size and the bytes actually read are held to these limits: 64 MiB per member,
// 256 MiB over all chosen members.
constexpr zip_uint64_t kMaxMemberBytes = 64ull << 20;   // one member
constexpr zip_uint64_t kMaxPackageBytes = 256ull << 20; // all members taken
// appendTail lets the kept output grow to twice this before trimming it back.
constexpr std::size_t kTailBytes = 64 * 1024;
// The poll timeout is also the loop's tick, so while the tool is silent, cancel and the time limit
// are noticed within about this long.
constexpr int kPollMs = 100;
// After the tool is stopped, how long its output may still be read (a process it left behind may
// hold the pipe open).
constexpr int kDrainAfterStopMs = 2000;

// Used both with errno and with the error number that posix_spawnp returns.
std::string systemText(int error) {
    return std::strerror(error);
}

// A folder of our own, removed with everything in it when the update ends however it ends.
class PrivateFolder {
public:
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder accessible to its owner
    // only. On failure mPath stays empty and mError keeps errno, which the caller sees through
    // path() and error().
    PrivateFolder() {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        // Falls back to /tmp when the system's temporary directory cannot be determined.
        if (ec) {
            base = "/tmp";
        }
        std::string pattern = (base / "nevrix-tool-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            mPath = pattern;
        } else {
            mError = errno;
        }
    }
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    ~PrivateFolder() {
        if (!mPath.empty()) {
            std::error_code ec;
            fs::remove_all(mPath, ec);
        }
    }
    // Not copyable, so exactly one object removes the folder.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::string& path() const { return mPath; }
    int error() const { return mError; }

private:
    std::string mPath;
    int mError = 0;
};

struct ZipCloser {
    // zip_discard closes the archive without writing anything back.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Why a member name must not be used, or nullptr. Names are taken without their folder part, but a
// package that names a place outside its own tree is not one we trust at all.
const char* memberNameProblem(std::string_view name) {
    if (name.empty()) {
        return "an empty name";
    }
    // A drive-letter prefix such as "C:x" counts as absolute, as does a leading slash or
    // backslash.
    if (name.front() == '/' || name.front() == '\\' ||
        (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))) {
        return "an absolute path";
    }
    std::size_t start = 0;
    // Splits at both kinds of separator and refuses any component that is exactly "..". So
    // "a/../b" is refused, while "a..b" and "..x" pass. The condition start <= size also checks
    // the last component after the final separator.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        if (name.substr(start, end - start) == "..") {
            return "a path that leaves the package's folder";
        }
        start = end + 1;
    }
    return nullptr;
}

bool sameName(std::string_view a, std::string_view b) {
    // Lengths are compared first, then the characters one by one without regard to letter case.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool writeAll(int fd, const char* data, std::size_t size) {
    // Loops over partial writes and retries when interrupted. A write of 0 bytes counts as
    // failure, so the loop cannot spin.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Extracts the members the tool needs into `folder`; anything else in the package stays in it.
VendorToolResult extractPackage(const std::string& package, const std::string& password,
                                const std::string& folder) {
    VendorToolResult result;
    // Every early return reports a refusal unless it sets another status, as the missing-members
    // branch does.
    result.status = VendorToolStatus::PackageRefused;
    int zerr = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(package.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, zerr);
        result.message = "the firmware package " + package + " cannot be read: " + zip_error_strerror(&error);
        zip_error_fini(&error);
        return result;
    }
    if (!password.empty()) {
        zip_set_default_password(archive.get(), password.c_str());
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // chosen[m] is the entry index that supplies member m; ZIP_UINT64_MAX means none has been
    // found yet.
    std::vector<zip_uint64_t> chosen(std::size(kVendorPackageMembers), ZIP_UINT64_MAX);
    zip_uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
            result.message = "the firmware package " + package + " has a member that cannot be read";
            return result;
        }
        const std::string_view name(st.name);
        // Every entry's name is checked, including entries that are not taken, so one bad name
        // refuses the whole package.
        if (const char* problem = memberNameProblem(name)) {
            result.message = "the firmware package " + package + " is refused: its member \"" +
                             std::string(name) + "\" is " + problem;
            return result;
        }
        if (name.back() == '/' || name.back() == '\\') {
            continue; // a folder
        }
        // When the name has no separator, npos+1 wraps to 0 and the whole name is the base. For
        // example, "fw/App.BIN" gives "App.BIN", which matches "app.bin" regardless of case.
        const std::string_view base = name.substr(std::min(name.find_last_of("/\\") + 1, name.size()));
        for (std::size_t m = 0; m < std::size(kVendorPackageMembers); ++m) {
            if (!sameName(base, kVendorPackageMembers[m].inPackage)) {
                continue;
            }
            // A member found in two folders, or under names that differ only in case, refuses the
            // package instead of one copy being picked.
            if (chosen[m] != ZIP_UINT64_MAX) {
                result.message = "the firmware package " + package + " holds " +
                                 kVendorPackageMembers[m].inPackage + " twice";
                return result;
            }
            // total counts only chosen members. A member over 64 MiB is refused before it is added
            // to the total.
            if (st.size > kMaxMemberBytes || (total += st.size) > kMaxPackageBytes) {
                result.message = "the firmware package " + package + " is refused: " + std::string(name) +
                                 " is larger than the tool's files can be";
                return result;
            }
            chosen[m] = static_cast<zip_uint64_t>(i);
        }
    }
    // Every absent member is collected, so the message names them all at once.
    for (std::size_t m = 0; m < chosen.size(); ++m) {
        if (chosen[m] == ZIP_UINT64_MAX) {
            result.missing.emplace_back(kVendorPackageMembers[m].inPackage);
        }
    }
    if (!result.missing.empty()) {
        result.status = VendorToolStatus::MembersMissing;
        result.message = "the firmware package " + package + " lacks";
        for (std::size_t k = 0; k < result.missing.size(); ++k) {
            result.message += (k == 0 ? " " : ", ") + result.missing[k];
        }
        return result;
    }
    std::vector<char> buffer(64 * 1024);
    for (std::size_t m = 0; m < chosen.size(); ++m) {
        // The file is written under the inFolder name, so no text from the package chooses the
        // path.
        const std::string target = (fs::path(folder) / kVendorPackageMembers[m].inFolder).string();
        std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive.get(), chosen[m], 0));
        // O_EXCL with O_NOFOLLOW makes the open fail if the name already exists or is a symbolic
        // link. O_CLOEXEC keeps the descriptor from reaching the tool.
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool ok = in != nullptr && out >= 0;
        zip_uint64_t written = 0;
        while (ok) {
            const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
            if (n == 0) {
                break;
            }
            // The declared size was checked; the bytes that really come out are held to it too.
            ok = n > 0 && (written += static_cast<zip_uint64_t>(n)) <= kMaxMemberBytes &&
                 writeAll(out, buffer.data(), static_cast<std::size_t>(n));
        }
        if (out >= 0) {
            // The result of close counts too, and out is closed even when reading failed.
            ok = ::close(out) == 0 && ok;
        }
        // Files written before a failure stay in the folder until PrivateFolder removes it.
        if (!ok) {
            result.message = std::string("the firmware package ") + package + ": " +
                             kVendorPackageMembers[m].inPackage + " cannot be extracted" +
                             (in ? std::string(" (") + zip_strerror(archive.get()) + ")" : std::string());
            return result;
        }
    }
    result.status = VendorToolStatus::Done;
    return result;
}

void appendTail(std::string& tail, const char* data, std::size_t size) {
    tail.append(data, size);
    // Trimming only above twice the limit keeps erase rare. At 128 KiB plus one byte, the tail
    // drops back to its last 64 KiB.
    if (tail.size() > 2 * kTailBytes) {
        tail.erase(0, tail.size() - kTailBytes);
    }
}

std::string lastLineOf(const std::string& tail) {
    // Text after the final newline is treated as incomplete and ignored. Trailing blank lines and
    // \r are skipped: "a\nb\r\n\n" gives "b", and "abc" with no newline gives "".
    std::size_t end = tail.find_last_of('\n');
    if (end == std::string::npos) {
        return {};
    }
    while (end > 0 && (tail[end - 1] == '\r' || tail[end - 1] == '\n')) {
        --end;
    }
    const std::size_t start = tail.find_last_of('\n', end == 0 ? 0 : end - 1);
    return tail.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1));
}

// These wrappers destroy the spawn actions and attributes on every return path.
struct SpawnFileActions {
    posix_spawn_file_actions_t actions;
    SpawnFileActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions); }
};
struct SpawnAttributes {
    posix_spawnattr_t attr;
    SpawnAttributes() { posix_spawnattr_init(&attr); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

// Runs the tool in `folder` with standard output and error on one pipe, read while it runs.
VendorToolResult runTool(const VendorToolRequest& request, const std::string& folder,
                         const std::function<void(const VendorToolProgress&)>& progress,
                         const std::atomic<bool>* cancel) {
    VendorToolResult result;
    std::vector<std::string> args{request.command.program};
    for (const std::string& a : request.command.arguments) {
        std::string arg = a;
        // Every occurrence is replaced; 8 is the length of "{folder}".
        for (std::size_t at; (at = arg.find("{folder}")) != std::string::npos;) {
            arg.replace(at, 8, folder);
        }
        args.push_back(std::move(arg));
    }
    std::vector<char*> argv;
    // argv points into the strings in args, which stay alive and unchanged until the spawn call.
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int fds[2];
    // Both pipe ends are close-on-exec, so the child keeps only the copies that dup2 installs at
    // descriptors 1 and 2.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.status = VendorToolStatus::CannotStart;
        result.message = "the download tool cannot be started: " + systemText(errno);
        return result;
    }
    SpawnFileActions files;
    // Standard input comes from /dev/null, so a tool that prompts reads end of file.
    posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files.actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files.actions, fds[1], STDERR_FILENO);
    // Nothing else of ours (device handles, lock files) is handed to the tool.
    posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1);
    // Relative names in the tool's arguments resolve inside the folder with the extracted files.
    posix_spawn_file_actions_addchdir_np(&files.actions, folder.c_str());
    SpawnAttributes attributes;
    // A group of its own, so that stopping it stops whatever it started too.
    posix_spawnattr_setpgroup(&attributes.attr, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    // SIGPIPE is reset to its default in the child, so an ignored SIGPIPE in this process is not
    // inherited through exec.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes.attr, &defaults);
    posix_spawnattr_setflags(&attributes.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // A program name without a slash is looked up in PATH.
    const int spawned = posix_spawnp(&pid, argv[0], &files.actions, &attributes.attr, argv.data(), environ);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        result.status = VendorToolStatus::CannotStart;
        result.message =
            "the download tool " + request.command.program + " cannot be started: " + systemText(spawned);
        return result;
    }
    DebugLog("vendor tool started: %s (pid %d)\n", request.command.program.c_str(), static_cast<int>(pid));

    const auto start = std::chrono::steady_clock::now();
    const auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    VendorToolProgress report;
    report.stage = VendorToolProgress::Stage::Running;
    bool open = true;
    bool exited = false;
    int waitStatus = 0;
    // Elapsed milliseconds at the kill, or -1 while not stopped; it also makes the kill happen
    // only once.
    long long stoppedAt = -1;
    VendorToolStatus stopReason = VendorToolStatus::Failed;
    std::vector<char> buffer(16 * 1024);
    // The loop ends only when reading has ended and the child has been reaped, so output written
    // just before exit is still read.
    while (open || !exited) {
        if (stoppedAt < 0) {
            const bool canceled = cancel != nullptr && cancel->load();
            if (canceled || elapsedMs() >= request.timeLimitMs) {
                stopReason = canceled ? VendorToolStatus::Canceled : VendorToolStatus::TimedOut;
                ::kill(-pid, SIGKILL);
                stoppedAt = elapsedMs();
            }
        } else if (open && elapsedMs() - stoppedAt > kDrainAfterStopMs) {
            open = false; // something it started still holds the pipe: no more output is waited for
        }
        if (open) {
            pollfd p{fds[0], POLLIN, 0};
            // A timeout (0) or an interrupted poll (-1) simply goes round the loop again.
            const int ready = ::poll(&p, 1, kPollMs);
            if (ready > 0) {
                const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
                if (n > 0) {
                    result.outputBytes += static_cast<std::size_t>(n);
                    appendTail(result.outputTail, buffer.data(), static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    open = false;
                }
            }
        } else if (!exited) {
            ::poll(nullptr, 0, 10); // its output is closed; it is waited for, within the limit
        }
        if (!exited) {
            // WNOHANG returns 0 while the child runs. A waitpid error other than EINTR also counts
            // as exited so the loop cannot hang, and waitStatus then keeps its last value.
            const pid_t done = ::waitpid(pid, &waitStatus, WNOHANG);
            exited = done == pid || (done < 0 && errno != EINTR);
        }
        // Called on every turn, about every 100 ms or after each read.
        if (progress) {
            report.elapsedMs = elapsedMs();
            report.outputBytes = result.outputBytes;
            report.lastLine = lastLineOf(result.outputTail);
            progress(report);
        }
    }
    ::close(fds[0]);
    // The final trim brings outputTail to at most kTailBytes.
    if (result.outputTail.size() > kTailBytes) {
        result.outputTail.erase(0, result.outputTail.size() - kTailBytes);
    }
    // The appended newline lets an unterminated last line count: "ok\nerror 5" gives "error 5".
    const std::string last = lastLineOf(result.outputTail + "\n");
    // Once the kill was sent, the result is TimedOut or Canceled whatever the wait status says.
    // This holds even when the tool had exited but something it started kept the pipe open.
    if (stoppedAt >= 0) {
        result.status = stopReason;
        // For example, a limit of 300000 ms is reported as "300 s".
        result.message = stopReason == VendorToolStatus::Canceled
                             ? "the download tool was stopped: the update was canceled"
                             : "the download tool did not finish within " +
                                   std::to_string(request.timeLimitMs / 1000) + " s and was stopped";
        return result;
    }
    // Killed by a signal: the status keeps its default, Failed.
    if (WIFSIGNALED(waitStatus)) {
        result.message = "the download tool was ended by signal " + std::to_string(WTERMSIG(waitStatus));
        return result;
    }
    // -1 when the child neither exited nor was killed by a signal, as in the waitpid error case.
    result.exitCode = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    if (result.exitCode != 0) {
        result.message = "the download tool ended with status " + std::to_string(result.exitCode) +
                         (last.empty() ? std::string() : ": " + last);
        return result;
    }
    // Only the kept tail is searched, so success text printed more than 64 KiB before the end is
    // not found.
    if (!request.command.successText.empty() &&
        result.outputTail.find(request.command.successText) == std::string::npos) {
        result.message = "the download tool ended without reporting \"" + request.command.successText + "\"" +
                         (last.empty() ? std::string() : ": " + last);
        return result;
    }
    result.status = VendorToolStatus::Done;
    result.message = "the download tool finished";
    return result;
}

} // namespace

// A double quote toggles quoting and is not kept, and only space and tab separate arguments. `-p
// "{folder}/x y" z` gives {-p, {folder}/x y, z}; `x""y` gives xy; a lone `""` gives one empty
// argument.
bool splitArguments(const std::string& text, std::vector<std::string>& out) {
    out.clear();
    std::string current;
    bool inQuotes = false;
    bool any = false;
    for (const char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
            any = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (any) {
                out.push_back(current);
            }
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (inQuotes) {
        // Arguments split before the unclosed quote stay in out.
        return false;
    }
    if (any) {
        out.push_back(current);
    }
    return true;
}

VendorToolCommand vendorToolCommandFromSettings() {
    VendorToolCommand command;
    command.program = readSettingString("vendorTool", "program", "");
    if (!splitArguments(readSettingString("vendorTool", "arguments", ""), command.arguments)) {
        DebugLog("vendorTool arguments: an unclosed quote; the arguments are not used\n");
        // Clearing the program makes runVendorToolUpdate report NotConfigured instead of running
        // with misread arguments.
        command.program.clear();
    }
    command.successText = readSettingString("vendorTool", "successText", "");
    command.packagePassword = readSettingString("vendorTool", "packagePassword", "");
    return command;
}

VendorToolResult runVendorToolUpdate(const VendorToolRequest& request,
                                     const std::function<void(const VendorToolProgress&)>& progress,
                                     const std::atomic<bool>* cancel) {
    if (request.command.program.empty()) {
        // Nothing is extracted and nothing runs; the reason is the system's own for a program that
        // is not there.
        VendorToolResult result;
        result.status = VendorToolStatus::NotConfigured;
        result.message = "no download tool is configured ([vendorTool] program in " + GetSettingsPath() +
                         "): " + systemText(ENOENT);
        return result;
    }
    if (progress) {
        // A default-constructed report: stage Extracting, zero time, no output.
        progress(VendorToolProgress{});
    }
    // The folder and its files are removed when this function returns, after runTool has returned.
    PrivateFolder folder;
    if (folder.path().empty()) {
        VendorToolResult result;
        result.status = VendorToolStatus::PackageRefused;
        result.message = "no temporary folder for the firmware package: " + systemText(folder.error());
        return result;
    }
    VendorToolResult extracted =
        extractPackage(request.packagePath, request.command.packagePassword, folder.path());
    // PackageRefused and MembersMissing are returned as they are, and the tool is never started.
    if (!extracted.ok()) {
        return extracted;
    }
    return runTool(request, folder.path(), progress, cancel);
}

} // namespace nevrix
