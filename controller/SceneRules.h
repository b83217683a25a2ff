#pragma once

// The rules of the device's stored scenes and of the automatic backups, without a window: scene
// names as the device keeps them, the refusal of a duplicate name, and the rotation of the ten
// backup labels with their file names. The window, the command-line tool and the tests share them.

#include "app/Capacities.h"
#include "device/Clock.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace nevrix {

// A name holds at most this many characters, and this many bytes in the legacy code page (the
// device keeps 16 bytes with a terminating zero).
inline constexpr std::size_t kSceneNameChars = 7;
inline constexpr std::size_t kSceneNameBytes = 15;
using SceneNameBytes = std::array<std::uint8_t, kSceneNameBytes + 1>;
using SceneNameList = std::array<std::u16string, kSceneCount>;

// The first kSceneNameChars characters; a character outside the basic plane stays whole.
std::u16string cutSceneName(std::u16string_view name);

// A name as the device stores it: the legacy code page, whole characters only, at most 15 bytes,
// zero-filled to 16.
SceneNameBytes sceneNameBytes(std::u16string_view name, const std::string& codePage);

// A name as the device reported it (up to its first zero byte), shown as text and cut to 7
// characters.
std::u16string sceneNameFromBytes(std::span<const std::uint8_t> bytes, const std::string& codePage);

// The name as it will be stored, read back as text: what a save puts into the list.
std::u16string storedSceneName(std::u16string_view name, const std::string& codePage);

// The other scene (1..10) that already carries this name, or 0. An empty name is never a duplicate.
int duplicateSceneName(const SceneNameList& names, int scene, std::u16string_view name);

// The local time of day for the backups: the wall time at the start, carried on by the link's
// clock, so that a test's manual clock moves it.
class BackupClock {
public:
    BackupClock(device::Clock& clock, std::time_t wallAtStart);
    std::tm localNow() const;

private:
    device::Clock& mClock;
    device::Clock::Ms mStart;
    std::time_t mWallAtStart;
};

// "--:--" stands for a label without a backup.
inline constexpr const char* kNoBackupLabel = "--:--";
// "0905.spf" for five past nine.
std::string backupFileName(const std::tm& local);
// "09:05".
std::string backupLabel(const std::tm& local);
// The file a label stands for: "09:05" gives "0905.spf"; nothing for "--:--" or any text that is
// not a time of day, so a label never names a file outside the backup folder.
std::optional<std::string> backupFileOfLabel(std::string_view label);

// The ten labels and the one the next backup fills. Writing goes through a function the caller
// gives (the window writes the current profile there), so the rotation is tested without files.
class AutoSaveRotation {
public:
    using Writer = std::function<bool(const std::filesystem::path& file)>;
    // Labels missing from the layout are skipped: the slot still advances.
    using LabelExists = std::function<bool(int slot)>;

    explicit AutoSaveRotation(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return mFolder; }
    bool enabled() const { return mEnabled; }
    int slot() const { return mSlot; }
    const std::array<std::string, kSceneCount>& labels() const { return mLabels; }

    // Inverts the switch; true when it is now on. The slot is kept.
    bool toggle();
    // One backup into the label of the current slot when enabled; then the slot advances. Returns
    // the slot whose label changed, or -1.
    int step(const std::tm& local, const Writer& write, const LabelExists& exists);
    // The path a label's backup is read from, or nothing ("--:--", or not a time).
    std::optional<std::filesystem::path> fileOfLabel(std::string_view label) const;

    // At start: the newest backups already in the folder (by file time, since names wrap daily)
    // fill the labels oldest first, and the next backup takes the label after the newest.
    void takeExisting();

private:
    std::filesystem::path mFolder;
    std::array<std::string, kSceneCount> mLabels;
    bool mEnabled = false;
    int mSlot = 0;
};

} // namespace nevrix
