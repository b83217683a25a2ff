#pragma once

// The diagnostic log: silent unless the marker file "savelog.ini" exists at start, then every
// message goes to standard output and to "save.log" in the working directory. Messages are narrow
// UTF-8 printf formats and carry their own line ends.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

namespace nevrix {

// Per-thread switch for the "[hh:mm:ss.mmm] " prefix. It is per thread so that a thread printing
// pieces without timestamps never strips the timestamps of another thread's messages.
extern thread_local bool gLogTimestamp;

// Opens the log file (truncating it) and sets the console stream; returns 0 like the original call.
// A file that cannot be opened leaves the log silent.
int InitConsoleWindow(const std::string& path, std::FILE* console = stdout);

// Closes the log; used by tests and at process end. After this DebugLog is silent again.
void CloseDebugLog();

bool DebugLogActive();

namespace detail {
extern std::atomic<bool> gLogOpen;
int debugLogV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
} // namespace detail

// Returns the number of bytes of the formatted message (cut to the buffer), or -1 when formatting
// fails, or 0 while the log is silent.
int DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One whole line: prefix, then the bytes as "xx xx xx ...", then "\n", written under one lock so
// that no other thread's message can land inside the dump. A byte whose entry in `hidden` is true
// is written as "**": secrets on the wire never reach the log.
void DebugLogHex(const char* prefix, const void* data, std::size_t size, std::span<const bool> hidden = {});

// Capacity of one formatted message in bytes, terminating zero included; longer ones are cut.
inline constexpr std::size_t kLogMessageCapacity = 1024;

// Start-up: when "savelog.ini" exists in the working directory, open "save.log" there and log the
// five identity lines of the build. Returns true when the log is active.
bool StartDiagnosticLog(std::FILE* console = stdout);

} // namespace nevrix
