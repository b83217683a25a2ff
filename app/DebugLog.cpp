/*
 * Writes printf-style diagnostic messages, each optionally timestamped, to a log file and to a
 * console stream that mirrors it. All writers share one lazily built LogState and one mutex.
 * InitConsoleWindow or StartDiagnosticLog must open the file first. Until then, and after
 * CloseDebugLog, the atomic gLogOpen lets DebugLog and DebugLogHex return before they format
 * anything or take the lock. Each writer takes the lock, rechecks the file, writes the timestamp
 * and then the text, and finally advances the shared flush counter.
 */
#include "app/DebugLog.h"

#include "app/ModelCfg.h"
#include "app/Settings.h"
#include "app/Version.h"

#include <chrono>
#include <cstdarg>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace nevrix {

// Starts true in each new thread and is read under the lock before each message.
thread_local bool gLogTimestamp = true;

namespace {

// Shared by every writer. The file is opened and closed only in this file, while the console
// stream is borrowed and never closed.
struct LogState {
    // Serialises writers: protects file, console, flushCounter and the two buffers, so that a
    // timestamp and its message are written together and no two messages interleave.
    std::mutex lock;
    std::FILE* file = nullptr;
    std::FILE* console = nullptr;
    // Counts messages since the last flush; InitConsoleWindow and each flush reset it.
    int flushCounter = 0;
    // One buffer serves every message, which is why formatting happens under the lock.
    char message[kLogMessageCapacity] = {};
    char timestamp[64] = {};
};

// A function-local static is built on first use with thread-safe initialisation.
LogState& state() {
    static LogState s;
    return s;
}

// Callers have already checked that the file is open; the console copy is optional.
void writeBoth(LogState& s, const char* text, std::size_t size) {
    if (s.console != nullptr) {
        std::fwrite(text, 1, size, s.console);
    }
    std::fwrite(text, 1, size, s.file);
}

void writeTimestamp(LogState& s) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // Milliseconds within the current second: 1700000000123 ms since the epoch gives 123.
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    // The prefix is always 15 characters, such as "[09:05:03.007] ", well within the 64-byte
    // buffer.
    const int n = std::snprintf(s.timestamp, sizeof s.timestamp, "[%02d:%02d:%02d.%03d] ", local.tm_hour,
                                local.tm_min, local.tm_sec, static_cast<int>(millis));
    if (n > 0) {
        writeBoth(s, s.timestamp, static_cast<std::size_t>(n));
    }
}

// Flushes at the 12th message and then at every 11th, as the log always has.
void countAndFlush(LogState& s) {
    if (s.flushCounter > 10) {
        std::fflush(s.file);
        if (s.console != nullptr) {
            std::fflush(s.console);
        }
        s.flushCounter = 0;
    }
    ++s.flushCounter;
}

} // namespace

namespace detail {

std::atomic<bool> gLogOpen{false};

int debugLogV(const char* format, va_list args) {
    LogState& s = state();
    std::lock_guard guard(s.lock);
    // Rechecked under the lock, because the log may have closed after the caller's unlocked check
    // of gLogOpen.
    if (s.file == nullptr) {
        return 0;
    }
    if (gLogTimestamp) {
        writeTimestamp(s);
    }
    const int n = std::vsnprintf(s.message, sizeof s.message, format, args);
    // A failed format still leaves the timestamp written and still counts towards the next flush.
    if (n < 0) {
        countAndFlush(s);
        return -1;
    }
    // vsnprintf cuts at the capacity; what was cut is simply not written.
    const std::size_t written = std::min(static_cast<std::size_t>(n), sizeof s.message - 1);
    writeBoth(s, s.message, written);
    countAndFlush(s);
    return static_cast<int>(written);
}

} // namespace detail

// Reopening closes the previous file first. The console stream is stored even when the open fails,
// yet nothing reaches it then, because every writer stops at a null file.
int InitConsoleWindow(const std::string& path, std::FILE* console) {
    LogState& s = state();
    std::lock_guard guard(s.lock);
    if (s.file != nullptr) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    s.console = console;
    s.flushCounter = 0;
    s.file = std::fopen(path.c_str(), "wb");
    // Published after the file pointer is set, so the unlocked checks match the file's real state.
    detail::gLogOpen.store(s.file != nullptr, std::memory_order_release);
    return 0;
}

void CloseDebugLog() {
    LogState& s = state();
    std::lock_guard guard(s.lock);
    // Cleared first, so new callers stop before they queue on the lock.
    detail::gLogOpen.store(false, std::memory_order_release);
    if (s.file != nullptr) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    // The console is only flushed, never closed, because it belongs to the caller.
    if (s.console != nullptr) {
        std::fflush(s.console);
    }
}

bool DebugLogActive() {
    return detail::gLogOpen.load(std::memory_order_relaxed);
}

int DebugLog(const char* format, ...) {
    if (!detail::gLogOpen.load(std::memory_order_relaxed)) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    const int n = detail::debugLogV(format, args);
    va_end(args);
    return n;
}

// The line is built before the lock is taken, so formatting never holds up other writers.
void DebugLogHex(const char* prefix, const void* data, std::size_t size, std::span<const bool> hidden) {
    if (!detail::gLogOpen.load(std::memory_order_relaxed)) {
        return;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string line = prefix != nullptr ? prefix : "";
    line.reserve(line.size() + size * 3 + 1);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        // hidden may be shorter than the data, and bytes past its end are shown. Bytes 0A FF with
        // hidden {false, true} give "0a ** " and then the line end.
        if (i < hidden.size() && hidden[i]) {
            line += "**";
        } else {
            line.push_back(kDigits[bytes[i] >> 4]);
            line.push_back(kDigits[bytes[i] & 0x0f]);
        }
        line.push_back(' ');
    }
    line.push_back('\n');
    LogState& s = state();
    std::lock_guard guard(s.lock);
    if (s.file == nullptr) {
        return;
    }
    if (gLogTimestamp) {
        writeTimestamp(s);
    }
    writeBoth(s, line.data(), line.size());
    countAndFlush(s);
}

// Returns false without touching the log when the marker is absent or the working directory cannot
// be read. If the file fails to open, the identity lines are dropped and the result is also false.
bool StartDiagnosticLog(std::FILE* console) {
    if (!MarkerFileExists("savelog.ini")) {
        return false;
    }
    std::error_code ec;
    const auto path = std::filesystem::current_path(ec) / "save.log";
    if (ec) {
        return false;
    }
    InitConsoleWindow(path.string(), console);
    const ModelCfg& cfg = currentModel();
    DebugLog("MODEL_NAME: %s\n", cfg.mModelName);
    DebugLog("FW_MODEL_ID: %d\n", cfg.mFwModelID);
    DebugLog("SW_MODEL_ID: %d\n", cfg.mSwModelID);
    DebugLog("VERSION: %s\n", kProgramVersion);
    DebugLog("INNER_FW: %d, %d\n", cfg.mINNER_FW_MAIN_VER, cfg.mINNER_FW_SLAVE_VER);
    return DebugLogActive();
}

} // namespace nevrix
