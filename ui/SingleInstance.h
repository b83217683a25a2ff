#pragma once

// One running program per model: a lock file named after the model in the user's runtime folder.
// The lock is held as long as this object lives; the system drops it when the process ends, so a
// crashed program never blocks the next start.

#include <string>

namespace nevrix {

class SingleInstance {
public:
    // name: "QUARVEL_" and the model name. Tries the lock at once.
    explicit SingleInstance(const std::string& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another process (or another holder in this one) has the lock.
    bool acquired() const { return mFd >= 0; }
    const std::string& path() const { return mPath; }

    // $XDG_RUNTIME_DIR, else the system's temporary folder.
    static std::string runtimeFolder();

private:
    std::string mPath;
    int mFd = -1;
};

} // namespace nevrix
