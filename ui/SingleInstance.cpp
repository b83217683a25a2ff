#include "ui/SingleInstance.h"

#include "app/DebugLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace nevrix {

std::string SingleInstance::runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return runtime;
    }
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

SingleInstance::SingleInstance(const std::string& name) {
    std::string safe;
    for (char c : name) {
        // The model name becomes a file name: nothing that could leave the folder.
        safe.push_back((c == '/' || c == '\0') ? '_' : c);
    }
    mPath = runtimeFolder() + "/" + safe + ".lock";
    const int fd = ::open(mPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // A lock that cannot be made must not keep the program from running.
        DebugLog("single instance: cannot open %s\n", mPath.c_str());
        mFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    mFd = fd;
}

SingleInstance::~SingleInstance() {
    if (mFd >= 0) {
        ::close(mFd);
    }
}

} // namespace nevrix
