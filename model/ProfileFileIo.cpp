/*
 * Adapts the core file functions to profile files, turning each FileIoResult into a
 * ProfileFileResult that keeps the detail text. Reading caps the file size at
 * kMaxProfileFileBytes.
 */
#include "model/ProfileFileIo.h"

#include "app/FileIo.h"

namespace nevrix {

namespace {

// Each FileIoError maps to the ProfileFileError of the same meaning; CannotWrite and any value
// outside the switch become CannotWrite.
ProfileFileResult profileResult(FileIoResult r) {
    switch (r.error) {
    case FileIoError::Ok:
        return {};
    case FileIoError::CannotRead:
        return {ProfileFileError::CannotRead, std::move(r.detail)};
    case FileIoError::TooLarge:
        return {ProfileFileError::TooLarge, std::move(r.detail)};
    case FileIoError::CannotCreate:
        return {ProfileFileError::CannotCreate, std::move(r.detail)};
    case FileIoError::CannotWrite:
        break;
    }
    return {ProfileFileError::CannotWrite, std::move(r.detail)};
}

} // namespace

ProfileFileResult readProfileFileText(const std::string& path, std::string& text) {
    return profileResult(readWholeFile(path, text, kMaxProfileFileBytes));
}

ProfileFileResult replaceProfileFile(const std::string& path, const std::string& text) {
    return profileResult(writeFileReplacing(path, text));
}

} // namespace nevrix
