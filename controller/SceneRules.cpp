/*
 * Implements the scene-name and backup rules as plain functions over text, times and paths. A name
 * goes to the device by being cut to kSceneNameChars characters, converted to the legacy code page
 * within 15 bytes and zero-filled. It comes back from its bytes up to the first zero, is made
 * printable and is cut again, and storedSceneName is exactly that round trip. Backup files are
 * named by hour and minute. AutoSaveRotation writes each backup through a caller-given function
 * into the slot's label, and takeExisting rebuilds the labels and the next slot from files already
 * in the folder.
 */
#include "controller/SceneRules.h"

#include "app/Settings.h"
#include "model/LegacyText.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

namespace nevrix {

namespace {

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

} // namespace

std::u16string cutSceneName(std::u16string_view name) {
    std::size_t end = 0;
    // Counts characters, not code units. A high surrogate with a unit after it takes two units for
    // one character, so six plain letters followed by one such pair keep 8 units under the limit
    // of 7. A lone high surrogate at the very end counts as one unit.
    for (std::size_t chars = 0; chars < kSceneNameChars && end < name.size(); ++chars) {
        end += (isHighSurrogate(name[end]) && end + 1 < name.size()) ? 2 : 1;
    }
    return std::u16string(name.substr(0, end));
}

SceneNameBytes sceneNameBytes(std::u16string_view name, const std::string& codePage) {
    SceneNameBytes bytes{};
    // The conversion is given the 15-byte limit itself. The copy below caps the size again, so at
    // most 15 bytes land and the last byte always stays zero.
    const std::string narrow = utf8ToNarrow(toUtf8(cutSceneName(name)), codePage, kSceneNameBytes);
    std::copy_n(narrow.begin(), std::min(narrow.size(), kSceneNameBytes), bytes.begin());
    return bytes;
}

std::u16string sceneNameFromBytes(std::span<const std::uint8_t> bytes, const std::string& codePage) {
    // A report with no zero byte uses every byte it was given.
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    const std::string narrow(bytes.begin(), end);
    // The bytes pass through the code page to UTF-8 and then to UTF-16. They are made printable
    // and only then cut, so dropped characters do not count toward the 7.
    return cutSceneName(printableText(fromUtf8(narrowToUtf8(narrow, codePage))));
}

std::u16string storedSceneName(std::u16string_view name, const std::string& codePage) {
    return sceneNameFromBytes(sceneNameBytes(name, codePage), codePage);
}

int duplicateSceneName(const SceneNameList& names, int scene, std::u16string_view name) {
    if (name.empty()) {
        return 0;
    }
    for (int j = 1; j <= kSceneCount; ++j) {
        // An exact comparison of code units: names that differ only in case are not duplicates.
        // The scene being edited is skipped, so keeping its own name is allowed.
        if (j != scene && names[static_cast<std::size_t>(j - 1)] == name) {
            return j;
        }
    }
    return 0;
}

BackupClock::BackupClock(device::Clock& clock, std::time_t wallAtStart)
    : mClock(clock), mStart(clock.now()), mWallAtStart(wallAtStart) {}

std::tm BackupClock::localNow() const {
    // The wall time at the start plus the elapsed link-clock time. The division by 1000 takes the
    // clock as milliseconds and drops the fraction, so 90500 ms after a start at wall time W gives
    // W + 90.
    const std::time_t now = mWallAtStart + static_cast<std::time_t>((mClock.now() - mStart) / 1000);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::string backupFileName(const std::tm& local) {
    char text[16];
    // Hours 0..23 and minutes 0..59 from localtime always give "HHMM.spf", 8 characters, well
    // inside the buffer.
    std::snprintf(text, sizeof text, "%02d%02d.spf", local.tm_hour, local.tm_min);
    return text;
}

std::string backupLabel(const std::tm& local) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
    return text;
}

std::optional<std::string> backupFileOfLabel(std::string_view label) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Only the exact shape of two digits, a colon and two digits passes. "--:--", "9:05" and
    // longer texts give nothing.
    if (label.size() != 5 || label[2] != ':' || !digit(label[0]) || !digit(label[1]) || !digit(label[3]) ||
        !digit(label[4])) {
        return std::nullopt;
    }
    const int hour = (label[0] - '0') * 10 + (label[1] - '0');
    const int minute = (label[3] - '0') * 10 + (label[4] - '0');
    // Refuses "24:00" or "12:60". The file name is then built from the label's own digits, so
    // "09:05" gives "0905.spf".
    if (hour > 23 || minute > 59) {
        return std::nullopt;
    }
    return std::string(label.substr(0, 2)) + std::string(label.substr(3, 2)) + ".spf";
}

AutoSaveRotation::AutoSaveRotation(std::filesystem::path folder) : mFolder(std::move(folder)) {
    mLabels.fill(kNoBackupLabel);
}

bool AutoSaveRotation::toggle() {
    mEnabled = !mEnabled;
    return mEnabled;
}

int AutoSaveRotation::step(const std::tm& local, const Writer& write, const LabelExists& exists) {
    if (!mEnabled) {
        return -1;
    }
    // Keeps the slot in range. After the last slot the increment leaves kSceneCount, and the next
    // step starts again at 0.
    if (mSlot < 0 || mSlot >= kSceneCount) {
        mSlot = 0;
    }
    const int slot = mSlot;
    // The slot advances before the existence check and the write. A skipped label or a failed
    // write therefore still moves on to the next label.
    ++mSlot;
    if (!exists(slot)) {
        return -1;
    }
    std::error_code ec;
    // The error is ignored on purpose, because a missing folder makes the write below fail.
    std::filesystem::create_directories(mFolder, ec); // a failure shows as a failed write
    // Two backups in the same minute, even on different days, share a file name, so the later one
    // overwrites the earlier.
    if (!write(mFolder / backupFileName(local))) {
        return -1;
    }
    // The label changes only after a successful write, so a failed backup leaves the old label
    // showing.
    mLabels[static_cast<std::size_t>(slot)] = backupLabel(local);
    return slot;
}

std::optional<std::filesystem::path> AutoSaveRotation::fileOfLabel(std::string_view label) const {
    if (const auto name = backupFileOfLabel(label)) {
        return mFolder / *name;
    }
    return std::nullopt;
}

void AutoSaveRotation::takeExisting() {
    struct Found {
        std::filesystem::file_time_type time;
        std::string label;
    };
    std::vector<Found> found;
    std::error_code ec;
    // Iterating with an error code means a missing folder, or a failure while reading it, ends the
    // scan without throwing.
    for (std::filesystem::directory_iterator it(mFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != 8 || name.substr(4) != ".spf" || !it->is_regular_file(ec)) {
            continue;
        }
        const std::string label = name.substr(0, 2) + ":" + name.substr(2, 2);
        // The round trip through the label check keeps only names whose first four characters are
        // a valid time. "2460.spf" gives "24:60", which is refused, and a letter among the digits
        // is refused too.
        if (backupFileOfLabel(label) != name) {
            continue;
        }
        const auto time = it->last_write_time(ec);
        if (!ec) {
            found.push_back({time, label});
        }
    }
    // Newest first, so that trimming to kSceneCount keeps the newest files. The reverse then puts
    // them oldest first into labels 0 onward.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.time > b.time; });
    if (found.size() > static_cast<std::size_t>(kSceneCount)) {
        found.resize(static_cast<std::size_t>(kSceneCount));
    }
    std::reverse(found.begin(), found.end());
    mLabels.fill(kNoBackupLabel);
    for (std::size_t i = 0; i < found.size(); ++i) {
        mLabels[i] = found[i].label;
    }
    // With 3 files found, labels 0..2 are filled and slot 3 comes next. With a full set the modulo
    // gives 0, so the next backup replaces the oldest label.
    mSlot = static_cast<int>(found.size()) % kSceneCount;
}

} // namespace nevrix
