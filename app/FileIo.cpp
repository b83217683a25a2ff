/*
 * Reads whole files and replaces them atomically with POSIX calls, reporting each failure as a
 * FileIoResult with an error kind and a message. readWholeFile checks the file's kind and size
 * before reading, and checks the size again while it reads. writeFileReplacing writes a temporary
 * file beside the target, flushes it, and renames it over the target.
 */
#include "app/FileIo.h"

#include "app/DebugLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace nevrix {

namespace {

// Builds texts such as "cannot open: No such file or directory" from an errno that the caller
// saved before any later call could change it.
std::string systemError(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace

FileIoResult readWholeFile(const std::string& path, std::string& text, std::size_t maxBytes) {
    // Opened without waiting: a FIFO would otherwise block the open until some writer came.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return {FileIoError::CannotRead, systemError("cannot open", errno)};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return {FileIoError::CannotRead, systemError("cannot read", error)};
    }
    // Rejected before reading, because the reported size of a directory or device says nothing
    // about how many bytes it can deliver.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return {FileIoError::CannotRead,
                S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file (a device, pipe or socket)"};
    }
    if (static_cast<std::size_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return {FileIoError::TooLarge, "the file has " + std::to_string(st.st_size) + " bytes"};
    }
    // Every earlier failure leaves text as it was; from here on, a read error leaves it holding
    // the bytes read so far.
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return {FileIoError::CannotRead, systemError("cannot read", error)};
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked after each chunk, so a file that grows after fstat is stopped at most one 64 KiB
        // chunk past the limit.
        if (text.size() > maxBytes) {
            ::close(fd);
            return {FileIoError::TooLarge, "the file grew past the size limit"};
        }
    }
    ::close(fd);
    return {};
}

FileIoResult writeFileReplacing(const std::string& path, const std::string& text) {
    // mkstemp turns the six X characters into a unique name. The temporary file sits in the
    // target's own folder, so the rename stays within one file system.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        const int error = errno;
        DebugLog("file: cannot create %s\n", temp.c_str());
        return {FileIoError::CannotCreate, systemError("cannot create", error)};
    }
    // A replaced file keeps its permissions; a new one gets the usual ones for documents.
    struct stat old {};
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);

    // Shared exit for failures while the descriptor is still open: it closes the descriptor,
    // removes the temporary file and logs the target's name.
    auto fail = [&](const char* what, int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        DebugLog("file: %s %s failed\n", what, path.c_str());
        return FileIoResult{FileIoError::CannotWrite, systemError(what, error)};
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 makes no progress, so it fails with EIO rather than looping
        // forever.
        if (n <= 0) {
            return fail("cannot write", n < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        return fail("cannot flush", errno);
    }
    // After a failed close the descriptor is already gone, so only the temporary file is removed.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return {FileIoError::CannotWrite, systemError("cannot close", error)};
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return {FileIoError::CannotWrite, systemError("cannot replace the file", error)};
    }
    // A bare file name has no parent path ("profile.ini" gives ""), so the current folder is
    // synced instead.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0 || ::fsync(dirFd) != 0) {
        // The new file is in place; only its survival of a power cut is in doubt.
        const int error = errno;
        if (dirFd >= 0) {
            ::close(dirFd);
        }
        return {FileIoError::CannotWrite, systemError("cannot sync the folder", error)};
    }
    ::close(dirFd);
    return {};
}

} // namespace nevrix
