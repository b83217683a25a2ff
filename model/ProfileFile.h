#pragma once

// Profile files: a scene profile (".spf") holds one Profile; a whole configuration (".wpf") holds
// the current profile, the ten scene names and the ten scene profiles. Both are compact JSON in
// the exact layout other installations write and read.
//
// Loading is all or nothing: a file is read into copies and committed only when all of it was
// accepted, so a refused file leaves every target exactly as it was. Saving writes a new file
// next to the old one and replaces it only when every byte is on disk.

#include "app/Capacities.h"
#include "model/Profile.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace nevrix {

enum class ProfileFileError {
    Ok,
    CannotRead,   // missing or unreadable file
    NotJson,      // the text does not parse
    OtherModel,   // written for another device model
    BadContent,   // a key missing, of the wrong type or with the wrong count
    TooLarge,     // more than the profile can hold (bands, channels, file size)
    CannotPrint,  // the JSON text could not be built
    CannotCreate, // the new file could not be created
    CannotWrite,  // writing or replacing the file failed; the old file is untouched
};

// The language key that tells the user ("profile_load_error", "software_not_match",
// "profile_create_error"); empty for Ok.
const char* profileFileErrorKey(ProfileFileError error);
// A short English name of the failure, for logs and the command line.
const char* profileFileErrorName(ProfileFileError error);

struct ProfileFileResult {
    ProfileFileError error = ProfileFileError::Ok;
    std::string detail; // what exactly: the key path, the count found, the system error

    bool ok() const { return error == ProfileFileError::Ok; }
    explicit operator bool() const { return ok(); }
};

// What a file says about itself.
struct ProfileFileHeader {
    int model = -1;
    std::string modelName; // UTF-8; a legacy code-page name is converted
};

// A scene name: 8 UTF-16 units (16 bytes, little-endian on disk), zero-terminated when shorter.
using SceneName = std::array<char16_t, 8>;
using SceneNames = std::array<SceneName, kSceneCount>;

enum class ProfileFileKind { Scene, WholeConfig };
// ".wpf" (any case) is a whole configuration, anything else a scene profile.
ProfileFileKind profileFileKind(std::string_view path);

ProfileFileResult writeProfileFile(const Profile& profile, const std::string& path);
ProfileFileResult readProfileFile(const std::string& path, Profile& profile,
                                  ProfileFileHeader* header = nullptr);

ProfileFileResult writeWholeConfigFile(const std::string& path, const Profile& current,
                                       std::span<const Profile, kSceneCount> scenes, const SceneNames& names);
ProfileFileResult readWholeConfigFile(const std::string& path, Profile& current,
                                      std::span<Profile, kSceneCount> scenes, SceneNames& names,
                                      ProfileFileHeader* header = nullptr);

// The same on texts, for the files' callers that hold the bytes already (and for fuzzing).
std::string profileFileText(const Profile& profile);
std::string wholeConfigFileText(const Profile& current, std::span<const Profile, kSceneCount> scenes,
                                const SceneNames& names);
ProfileFileResult parseProfileText(std::string_view text, Profile& profile,
                                   ProfileFileHeader* header = nullptr);
ProfileFileResult parseWholeConfigText(std::string_view text, Profile& current,
                                       std::span<Profile, kSceneCount> scenes, SceneNames& names,
                                       ProfileFileHeader* header = nullptr);

// Largest file that is read; real files are far below a megabyte.
inline constexpr std::size_t kMaxProfileFileBytes = 16u << 20;

} // namespace nevrix
