// Stored-scene names as the device keeps them, and the rotation of the automatic backups on a
// controlled clock, without a window.

#include "controller/SceneRules.h"

#include "TempDir.h"
#include "app/Settings.h"
#include "controller/ReplyApply.h"
#include "device/Packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace nevrix {
namespace {

// Builds a local time for the given hour and minute on one fixed calendar day, so that only the
// time of day differs between calls. The fixture seeds the backup clock with it so that the first
// label reads 00:07.
std::time_t localTimeOfDay(int hour, int minute) {
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = hour;
    t.tm_min = minute;
    // A negative tm_isdst lets mktime work out daylight saving for that day itself, so the hour it
    // returns is not shifted by one.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Names are cut first to seven characters and then to whole characters that fit 15 bytes in the
// code page; the array keeps its last byte for the terminator. For example, in the last case 'a'
// takes 1 byte and four three-byte characters bring that to 13, and a fifth character would make
// 16.
TEST(SceneNames, TypedNamesAreStoredWithinSevenCharactersAndFifteenBytesOfWholeCharacters) {
    struct Case {
        const char* typed;
        const char* codePage;
        const char* stored;
        std::size_t bytes; // in the code page
    };
    const Case cases[] = {
        {"Bass", "GBK", "Bass", 4},
        {"", "GBK", "", 0},
        {"Bass Boost", "GBK", "Bass Bo", 7},
        // Two bytes a character: eight of them would be 16 bytes, seven are 14.
        {"低音炮低音炮低音", "GBK", "低音炮低音炮低", 14},
        // Three bytes a character: seven would be 21 bytes; five fit, the sixth is not split.
        {"低音炮低音炮低", "UTF-8", "低音炮低音", 15},
        {"a低音炮低音炮低", "UTF-8", "a低音炮低", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const SceneNameBytes bytes = sceneNameBytes(fromUtf8(c.typed), c.codePage);
        EXPECT_EQ(bytes.back(), 0);
        // Building a std::string from the raw pointer stops at the first zero, so its size is the
        // encoded length without padding.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())).size(), c.bytes);
        EXPECT_EQ(toUtf8(storedSceneName(fromUtf8(c.typed), c.codePage)), c.stored);
    }
    // A character outside the basic plane counts once and is never split.
    EXPECT_EQ(cutSceneName(u"abcdef\U0001F600xyz"), u"abcdef\U0001F600");
    // Seven letters already fill the limit, so the character outside the basic plane (two UTF-16
    // units) is dropped whole rather than by half. In the line above it is the seventh character
    // and is kept.
    EXPECT_EQ(cutSceneName(u"abcdefg\U0001F600"), u"abcdefg");
}

// The device field is 16 bytes padded with zeros; it is read in the code page and then cut to
// seven characters.
TEST(SceneNames, DeviceNamesAreCutToSevenCharactersAndReadInTheCodePage) {
    const auto fromDevice = [](std::string bytes) {
        // Pads to the device's fixed 16-byte field, as a reply would carry it.
        bytes.resize(16, '\0');
        return toUtf8(sceneNameFromBytes(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "GBK"));
    };
    EXPECT_EQ(fromDevice("Bass"), "Bass");
    // Fifteen single-byte characters come back as their first seven.
    EXPECT_EQ(fromDevice("ABCDEFGHIJKLMNO"), "ABCDEFG");
    EXPECT_EQ(fromDevice("\xB5\xCD\xD2\xF4\xC5\xDA"), "低音炮");
    EXPECT_EQ(fromDevice(""), "");
}

TEST(SceneNames, ANameReplyFillsItsEntryWithinSevenWholeCharacters) {
    auto mirror = std::make_unique<DeviceMirror>();
    const auto reply = [&mirror](int index, const char* bytes) {
        device::SceneNameRecord r;
        r.index = index;
        // Copies the string without its terminator and never more bytes than the record's name
        // holds.
        std::copy_n(bytes, std::min<std::size_t>(std::strlen(bytes), r.name.size()), r.name.begin());
        applyReply(*mirror,
                   {device::ReplyMessage::SaveSence, device::raw(device::FlashSub::SceneName), std::move(r)},
                   true);
    };
    reply(0, "ABCDEFGHIJKLMNOP"); // 16 bytes without a terminator: eight characters were kept once
    // Sixteen bytes, which the expectation reads as eight two-byte characters, are kept as seven.
    reply(9, "\xB5\xCD\xD2\xF4\xC5\xDA\xB5\xCD\xD2\xF4\xC5\xDA\xB5\xCD\xD2\xF4");
    reply(10, "Beyond");
    EXPECT_EQ(mirror->sceneNames[0], u"ABCDEFG");
    EXPECT_EQ(toUtf8(mirror->sceneNames[9]), "低音炮低音炮低");
    // Entries 1 to 8 got no reply and must stay empty; the reply for entry 10 must not land in any
    // of them.
    for (std::size_t i = 1; i < 9; ++i) {
        EXPECT_EQ(mirror->sceneNames[i], u"") << i;
    }
}

// The scene argument and the result are both one-based, and 0 means no clash. Names[4] clashes as
// 5; scene 3 is names[2], so "Rock" there is its own name, and from scene 10 it is reported as 3.
TEST(SceneNames, ADuplicateIsAnotherScenesEqualNameAndNeverAnEmptyOne) {
    SceneNameList names;
    names[4] = u"Bass";
    names[2] = u"Rock";
    EXPECT_EQ(duplicateSceneName(names, 3, u"Bass"), 5);
    EXPECT_EQ(duplicateSceneName(names, 3, u"Rock"), 0); // its own name
    EXPECT_EQ(duplicateSceneName(names, 3, u"bass"), 0); // exact comparison
    EXPECT_EQ(duplicateSceneName(names, 3, u""), 0);     // empty names are many
    EXPECT_EQ(duplicateSceneName(names, 10, u"Rock"), 3);
}

// A label names a file only in the form HH:MM, with two digits each, an hour from 00 to 23 and a
// minute from 00 to 59. Every other row yields no file.
TEST(BackupLabels, FileNamesComeFromTheTimeAndOnlyTimesNameAFile) {
    std::tm t{};
    t.tm_hour = 0;
    t.tm_min = 7;
    EXPECT_EQ(backupFileName(t), "0007.spf");
    EXPECT_EQ(backupLabel(t), "00:07");
    const std::pair<const char*, const char*> labels[] = {
        {"00:07", "0007.spf"}, {"23:59", "2359.spf"}, {"--:--", nullptr}, {"24:00", nullptr},
        {"09:60", nullptr},    {"9:05", nullptr},     {"../x", nullptr},  {"09:05/", nullptr},
    };
    for (const auto& [label, file] : labels) {
        SCOPED_TRACE(label);
        const auto name = backupFileOfLabel(label);
        EXPECT_EQ(name.has_value(), file != nullptr);
        // Also tests name, so that a failed has_value check does not go on to dereference an empty
        // optional.
        if (file != nullptr && name) {
            EXPECT_EQ(*name, file);
        }
    }
}

// Drives the rotation with a manual clock and with write and exists callbacks that record file
// names and can be made to fail. This avoids real timers and a window.
class AutoSaveTest : public ::testing::Test {
protected:
    // The members are declared in the order dir, clock, backupClock, rotation, so dir and clock
    // are constructed before the members built from them here.
    AutoSaveTest() : backupClock(clock, localTimeOfDay(0, 7)), rotation(dir.path() / "autoSave") {}

    // One tick of the minute timer (or the switch turned on) with a minute passing before it.
    int tick(bool minutePasses = true) {
        if (minutePasses) {
            // 60000 ms is one minute on the manual clock, so each tick moves the label on by one
            // minute.
            clock.advance(60000);
        }
        // Returns the slot that was written, or -1 when nothing was written.
        return rotation.step(backupClock.localNow(), write, exists);
    }

    test::TempDir dir;
    device::ManualClock clock;
    BackupClock backupClock;
    AutoSaveRotation rotation;
    std::vector<std::string> written;
    bool writeOk = true;
    // -1 matches no slot, so by default every label counts as existing.
    int missingLabel = -1;
    AutoSaveRotation::Writer write = [this](const std::filesystem::path& file) {
        written.push_back(file.filename().string());
        return writeOk;
    };
    AutoSaveRotation::LabelExists exists = [this](int slot) { return slot != missingLabel; };
};

// There are ten slots. The first tick after turning on writes slot 0 at 00:07, nine more ticks
// fill slots 1 to 9 up to 00:16, and the eleventh tick wraps to slot 0 at 00:17 while slot 1 keeps
// 00:08.
TEST_F(AutoSaveTest, TurnedOnItFillsLabelZeroAtOnceThenOneAMinuteAndTheEleventhWrapsToZero) {
    EXPECT_EQ(tick(false), -1) << "off: nothing";
    EXPECT_TRUE(written.empty());
    ASSERT_TRUE(rotation.toggle());
    EXPECT_EQ(tick(false), 0);
    EXPECT_EQ(written.back(), "0007.spf");
    EXPECT_EQ(rotation.labels()[0], "00:07");
    EXPECT_TRUE(std::filesystem::is_directory(rotation.folder()));
    for (int i = 1; i < 10; ++i) {
        EXPECT_EQ(tick(), i);
    }
    EXPECT_EQ(rotation.labels()[9], "00:16");
    EXPECT_EQ(tick(), 0);
    EXPECT_EQ(rotation.labels()[0], "00:17");
    EXPECT_EQ(rotation.labels()[1], "00:08");
    EXPECT_EQ(written.size(), 11U);
}

// Turning off keeps the slot position. The tick while off moves the time to 00:08 without writing.
// Turning off and on again with no minute passing writes 00:08 a second time, into the next slot.
TEST_F(AutoSaveTest, OffAndOnContinuesWithTheNextLabelAndWithinAMinuteWritesTheSameFileTwice) {
    rotation.toggle();
    tick(false);
    EXPECT_FALSE(rotation.toggle());
    EXPECT_EQ(tick(), -1);
    rotation.toggle();
    EXPECT_EQ(tick(false), 1);
    EXPECT_EQ(rotation.labels()[1], "00:08");
    rotation.toggle();
    rotation.toggle();
    EXPECT_EQ(tick(false), 2);
    EXPECT_EQ(rotation.labels()[2], "00:08");
    EXPECT_EQ(written, (std::vector<std::string>{"0007.spf", "0008.spf", "0008.spf"}));
}

// A failed write returns -1 and leaves label 0 empty, but the slot still moves to 1. A missing
// label skips the write entirely and still advances, so the next tick writes slot 2.
TEST_F(AutoSaveTest, AFailedWriteOrAMissingLabelKeepsTheLabelAndStillAdvances) {
    rotation.toggle();
    writeOk = false;
    EXPECT_EQ(tick(false), -1);
    EXPECT_EQ(rotation.labels()[0], kNoBackupLabel);
    EXPECT_EQ(rotation.slot(), 1);
    writeOk = true;
    missingLabel = 1;
    EXPECT_EQ(tick(), -1);
    EXPECT_EQ(written.size(), 1U) << "no backup for a missing label";
    EXPECT_EQ(tick(), 2);
    EXPECT_TRUE(rotation.enabled());
}

// takeExisting keeps only files named HHMM.spf, orders them by write time, and puts the newest ten
// into the labels, oldest first. The next slot follows the newest. With twelve files, 23:50 and
// 23:51 drop out, and since all ten slots are full the next slot wraps to 0.
TEST_F(AutoSaveTest, AtStartTheNewestBackupsFillTheLabelsAndTheNextOneFollowsTheNewest) {
    std::filesystem::create_directories(rotation.folder());
    const auto now = std::filesystem::file_time_type::clock::now();
    // Twelve backups, written a minute apart; names wrap at midnight, so only the file time tells
    // which are newest.
    const char* names[] = {"2350.spf", "2351.spf", "2352.spf", "2353.spf", "2354.spf", "2355.spf",
                           "2356.spf", "2357.spf", "2358.spf", "2359.spf", "0000.spf", "0001.spf"};
    for (int i = 0; i < 12; ++i) {
        const auto file = rotation.folder() / names[i];
        std::ofstream(file) << "{}";
        // File i is 12 - i minutes old, so 0001.spf is the newest even though its name sorts
        // first.
        std::filesystem::last_write_time(file, now - std::chrono::minutes(12 - i));
    }
    // Letters, hour 24 with minute 60, a different extension and five digits: none of these may
    // take a label.
    for (const char* other : {"abcd.spf", "2460.spf", "0101.txt", "01010.spf"}) {
        std::ofstream(rotation.folder() / other) << "{}";
    }
    rotation.takeExisting();
    const std::array<std::string, 10> expected = {"23:52", "23:53", "23:54", "23:55", "23:56",
                                                  "23:57", "23:58", "23:59", "00:00", "00:01"};
    EXPECT_EQ(rotation.labels(), expected);
    EXPECT_EQ(rotation.slot(), 0) << "the label after the newest wraps to the oldest";

    // A single backup fills label 0, and the next write goes to slot 1.
    AutoSaveRotation few(dir.path() / "few");
    std::filesystem::create_directories(few.folder());
    std::ofstream(few.folder() / "0905.spf") << "{}";
    few.takeExisting();
    EXPECT_EQ(few.labels()[0], "09:05");
    EXPECT_EQ(few.labels()[1], kNoBackupLabel);
    EXPECT_EQ(few.slot(), 1);
    EXPECT_EQ(*few.fileOfLabel("09:05"), few.folder() / "0905.spf");
    EXPECT_FALSE(few.fileOfLabel(kNoBackupLabel).has_value());

    // A folder that does not exist leaves every label empty and the slot at 0.
    AutoSaveRotation none(dir.path() / "absent");
    none.takeExisting();
    EXPECT_EQ(none.slot(), 0);
    EXPECT_EQ(none.labels()[0], kNoBackupLabel);
}

} // namespace
} // namespace nevrix
