#pragma once

// Whole-file reading and replacing, shared by the profile files and the virtual device's state file.

#include <cstddef>
#include <string>

namespace nevrix {

enum class FileIoError {
    Ok,
    CannotRead,   // missing, unreadable, or not a regular file
    TooLarge,     // more bytes than the caller reads
    CannotCreate, // the new file could not be created
    CannotWrite,  // writing or replacing the file failed; the old file is untouched
};

struct FileIoResult {
    FileIoError error = FileIoError::Ok;
    std::string detail; // the system's error, or what was wrong with the file

    bool ok() const { return error == FileIoError::Ok; }
    explicit operator bool() const { return ok(); }
};

// Reads the whole file into text; CannotRead, or TooLarge past maxBytes.
FileIoResult readWholeFile(const std::string& path, std::string& text, std::size_t maxBytes);

// Writes text to a new file in the target's folder and renames it over the target only after
// every byte is written and flushed, then syncs the folder so that the rename survives a power
// cut; on any failure the old file stays as it was and the new one is removed.
FileIoResult writeFileReplacing(const std::string& path, const std::string& text);

} // namespace nevrix
