/*
 * Turns profile file errors into the texts shown to users and written to logs, and classifies a
 * path by its extension. Each error maps to one of three language keys and to a short English
 * name, and a value outside the enumeration falls to a generic load key or an unknown name.
 */
#include "model/ProfileFile.h"

#include <algorithm>
#include <cctype>

namespace nevrix {

// The read failures break out to share the load key returned after the switch.
const char* profileFileErrorKey(ProfileFileError error) {
    switch (error) {
    case ProfileFileError::Ok:
        return "";
    case ProfileFileError::OtherModel:
        return "software_not_match";
    case ProfileFileError::CannotPrint:
    case ProfileFileError::CannotCreate:
    case ProfileFileError::CannotWrite:
        return "profile_create_error";
    case ProfileFileError::CannotRead:
    case ProfileFileError::NotJson:
    case ProfileFileError::BadContent:
    case ProfileFileError::TooLarge:
        break;
    }
    return "profile_load_error";
}

const char* profileFileErrorName(ProfileFileError error) {
    switch (error) {
    case ProfileFileError::Ok:
        return "ok";
    case ProfileFileError::CannotRead:
        return "cannot read the file";
    case ProfileFileError::NotJson:
        return "not a JSON profile";
    case ProfileFileError::OtherModel:
        return "written for another device model";
    case ProfileFileError::BadContent:
        return "a key is missing, of the wrong type or with the wrong count";
    case ProfileFileError::TooLarge:
        return "more than a profile can hold";
    case ProfileFileError::CannotPrint:
        return "cannot build the file text";
    case ProfileFileError::CannotCreate:
        return "cannot create the file";
    case ProfileFileError::CannotWrite:
        return "cannot write the file";
    }
    return "unknown failure";
}

ProfileFileKind profileFileKind(std::string_view path) {
    constexpr std::string_view kWhole = ".wpf";
    // A path shorter than the extension cannot end with it.
    if (path.size() < kWhole.size()) {
        return ProfileFileKind::Scene;
    }
    const std::string_view tail = path.substr(path.size() - kWhole.size());
    // Only the path's characters are lowered before comparing with the lower-case extension, so
    // "a.WPF" counts as a whole configuration.
    const bool whole = std::equal(tail.begin(), tail.end(), kWhole.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    return whole ? ProfileFileKind::WholeConfig : ProfileFileKind::Scene;
}

} // namespace nevrix
