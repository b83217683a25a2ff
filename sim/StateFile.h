#pragma once

// The virtual device's memory across runs (--sim-state FILE): what a real amplifier keeps through
// a power cycle, as JSON a person can read and diff. Scene contents are hex, one line per channel
// with one group of digits per field, so that a changed value shows as a changed group; the file
// names the fields of a line in its "channelFields" and "inputFields" keys.
//
// Reading is all or nothing: a file that is damaged in any part leaves the state as it was.

#include "sim/DeviceState.h"

#include <string>
#include <string_view>

namespace nevrix::sim {

inline constexpr int kStateFileVersion = 1;
// Far above a real state file (about 5 MB).
inline constexpr std::size_t kMaxStateFileBytes = 32u << 20;

// Everything of the state that survives a power cycle; not the connection, fault counters, the
// malformed count or the event counters of reboots and factory defaults.
std::string stateFileText(const DeviceState& state);

// Reads a state file's text into state, whose model id the file must name; false with what is
// wrong (the place in the file and the fault), and state untouched.
bool parseStateText(std::string_view text, DeviceState& state, std::string& error);

// One program's hold on a state file: an exclusive lock on FILE.lock for the object's lifetime,
// so that a second program on the same file is refused instead of losing one run's state.
class StateFile {
public:
    enum class Load {
        Loaded, // the file's state was read
        Fresh,  // no file yet: the state stays as the factory left it
        Busy,   // another program holds the file
        Refused // the file or its lock cannot be read or made, or the file is damaged; it is left
                // as it is
    };

    explicit StateFile(std::string path);
    ~StateFile();
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    // Takes the lock and reads the file into state. On Busy and Refused, message names the file and
    // says what is wrong.
    Load load(DeviceState& state, std::string& message);
    // Replaces the file with state atomically; false with a message naming the file. Only after a
    // load that gave Loaded or Fresh.
    bool save(const DeviceState& state, std::string& message);

    const std::string& path() const { return mPath; }

private:
    std::string mPath;
    int mLockFd = -1;
};

} // namespace nevrix::sim
