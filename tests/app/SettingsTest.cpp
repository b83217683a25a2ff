/*
 * Checks the settings layer: IniFile parsing and rewriting, leadingInt's integer-prefix reading,
 * and the free functions that read and write the settings file. The SettingsTest fixture points
 * the config home at a fresh temporary directory, so each test starts with no settings file and
 * GetSettingsPath resolves inside that directory. The tests cover refusal of text that could break
 * the line structure, an untouched file after a failed write, concurrent writers, the read-size
 * cap, language fallback from the model table, device keys and nicknames, and marker files.
 */
#include "app/Settings.h"
#include "app/IniFile.h"
#include "app/ModelCfg.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nevrix {
namespace {

// Section and key lookups ignore case, values lose their surrounding spaces, and a missing key or
// a missing section gives an empty optional rather than a default.
TEST(IniFile, ReadsAndWritesWithTheProfileSemantics) {
    IniFile ini;
    ini.parse("; comment\n[Config]\n  LAN =  2 \nother=x\n[DeviceNickNames]\ndev_0000abcd=Car\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected; // nullptr: missing
    };
    const Case cases[] = {
        {"config", "lan", "2"},         {"CONFIG", "Lan", "2"},
        {"config", "other", "x"},       {"devicenicknames", "DEV_0000ABCD", "Car"},
        {"config", "missing", nullptr}, {"nosection", "lan", nullptr},
    };
    for (const Case& c : cases) {
        const auto v = ini.value(c.section, c.key);
        if (c.expected == nullptr) {
            EXPECT_FALSE(v.has_value()) << c.section << "/" << c.key;
        } else {
            EXPECT_EQ(v.value_or("<none>"), c.expected) << c.section << "/" << c.key;
        }
    }
    // setValue replaces an existing key in place and keeps the spelling it is given, so "  LAN =
    // 2 " becomes "LAN=1". A new key goes at the end of its section, before the next header. A new
    // section goes at the end of the text. Comments and untouched lines keep their text.
    ini.setValue("config", "LAN", "1");
    ini.setValue("config", "mem_addr", "4");
    ini.setValue("New", "k", "v");
    EXPECT_EQ(ini.text(),
              "; comment\n[Config]\nLAN=1\nother=x\nmem_addr=4\n[DeviceNickNames]\ndev_0000abcd=Car\n"
              "[New]\nk=v\n");
}

TEST(IniFile, LineEndsSettleAfterOneRewrite) {
    // Stray carriage returns before a line end were dropped one per rewrite, so the file changed
    // on every write; they all go at the first.
    IniFile ini;
    // A single parse already drops every carriage return before a newline, so text() gives the
    // stable form at once.
    ini.parse("[a]\r\r\nk=v\r\r\r\n");
    EXPECT_EQ(ini.text(), "[a]\nk=v\n");
    EXPECT_EQ(ini.value("a", "k").value_or("none"), "v");
}

// leadingInt skips spaces, takes an optional sign and the digits up to the first non-digit, and
// returns the fallback when no digit follows. Values past 32 bits wrap: 4294967280 is 2^32 - 16,
// so it reads as -16.
TEST(IniFile, LeadingIntegers) {
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    const Case cases[] = {{"12", 12},
                          {" -5 ", -5},
                          {"7abc", 7},
                          {"abc", -99},
                          {"", -99},
                          {"+3", 3},
                          {"2147483647", 2147483647},
                          {"4294967280", -16},
                          {"-", -99}};
    for (const Case& c : cases) {
        EXPECT_EQ(leadingInt(c.text, -99), c.expected) << c.text;
    }
}

// dir is declared before home, so the directory exists when home is given its path.
class SettingsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedConfigHome home{dir.path()};
};

// With no file the default comes back. A file with no usable section or key also gives defaults,
// the language index included.
TEST_F(SettingsTest, MissingOrMalformedFileGivesDefaults) {
    EXPECT_EQ(readSettingInt("config", "factoryEQ", 0), 0);
    std::filesystem::create_directories(dir.path() / "nevrix");
    std::ofstream(GetSettingsPath()) << "\x01\x02garbage[[[\n=\n[config\nlan\n";
    EXPECT_EQ(readSettingInt("config", "lan", 0), 0);
    EXPECT_EQ(effectiveLanguageIndex(), 0);
}

// writeSetting creates the directory and the file on the first write. Writing the same key again
// in another letter case replaces its one line rather than adding a second.
TEST_F(SettingsTest, WriteCreatesTheFileAndKeepsOtherLines) {
    ASSERT_TRUE(writeSetting("config", "lan", "1"));
    ASSERT_TRUE(writeSetting("other", "x", "y"));
    ASSERT_TRUE(writeSetting("CONFIG", "LAN", "0"));
    EXPECT_EQ(test::readFile(GetSettingsPath()), "[config]\nlan=0\n[other]\nx=y\n");
}

// The address is stored as its unsigned decimal text. Read back as int32, it wraps to a negative
// value, and the cast to uint32 restores 0x80001234.
TEST_F(SettingsTest, MemAddressSurvivesARoundTripAsThirtyTwoBits) {
    const std::uint32_t address = 0x80001234u;
    ASSERT_TRUE(writeSetting("config", "mem_addr", std::to_string(address)));
    EXPECT_EQ(static_cast<std::uint32_t>(readSettingInt("config", "mem_addr", 0)), address);
}

TEST_F(SettingsTest, FailedWriteLeavesTheOldFileWhole) {
    ASSERT_TRUE(writeSetting("config", "lan", "1"));
    const auto before = test::readFile(GetSettingsPath());
    // A file size limit of one byte makes writing the temporary file fail, even for root.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that going past the size limit makes the write fail instead of ending
    // the process. The limit and the handler are both restored before any assertion that could
    // return early.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    tiny.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const bool written = writeSetting("config", "lan", "0");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(written);
    // The failed write must leave the old content byte for byte.
    EXPECT_EQ(test::readFile(GetSettingsPath()), before);
    // Nothing is left behind but the file and its lock.
    std::vector<std::string> names;
    // Afterwards the directory must hold only the settings file and its lock, so the half-written
    // temporary file has been removed.
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "nevrix")) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"nevrix.ini", "nevrix.ini.lock"}));
}

// Every row must get a non-null reason from settingRefusal, and writeSetting must return false for
// it. The rows cover line breaks, control characters, tab and DEL in values; empty keys, keys
// holding '=' or a newline, and keys shaped like a header or a comment; and sections that are
// empty or hold ']'.
TEST_F(SettingsTest, LineBreaksAndControlCharactersAreRefusedNotWritten) {
    ASSERT_TRUE(writeSetting("config", "nick", "car"));
    const auto before = test::readFile(GetSettingsPath());
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"config", "nick", "x\n[evil]\ninjected=1"},
        {"config", "nick", "x\r[evil]"},
        {"config", "nick", "tab\there"},
        {"config", "nick", "del\x7f"},
        {"config", "a\nb", "1"},
        {"config", "k=v", "1"},
        {"config", "[evil]", "1"},
        {"config", ";comment", "1"},
        {"config", "", "1"},
        {"evil]\n[config", "k", "1"},
        {"a]b", "k", "1"},
        {"", "k", "1"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(settingRefusal(c.section, c.key, c.value), nullptr) << c.section << "/" << c.key;
        EXPECT_FALSE(writeSetting(c.section, c.key, c.value)) << c.section << "/" << c.key;
    }
    EXPECT_EQ(test::readFile(GetSettingsPath()), before);
    // The section that the first row tried to inject must not exist.
    EXPECT_EQ(readSettingString("evil", "injected", "none"), "none");
    // What may be written still round-trips, brackets and equals signs in values included.
    ASSERT_TRUE(writeSetting("config", "nick", "[a]=b; c \xc3\xa9"));
    EXPECT_EQ(readSettingString("config", "nick", ""), "[a]=b; c \xc3\xa9");
}

TEST_F(SettingsTest, ADeviceTextCannotWriteLinesOfItsOwn) {
    const std::u16string serial = u"SN1\n[config]\nlan=3\r\x1b[2J\u2028x";
    // printableText replaces each line break, control character and the U+2028 separator with one
    // '?' per code unit, which makes the serial storable.
    const std::u16string clean = printableText(serial);
    EXPECT_EQ(clean, u"SN1?[config]?lan=3??[2J?x");
    ASSERT_TRUE(writeDeviceNickName(clean, u"Car"));
    // The DeviceMappings entry holds the cleaned id, a '|' and the nickname.
    EXPECT_EQ(readSettingString("DeviceMappings", deviceKey(clean), ""), "SN1?[config]?lan=3??[2J?x|Car");
    EXPECT_EQ(readSettingString("config", "lan", "none"), "none");
    // The raw text is refused whole: neither the nickname nor the mapping is written.
    EXPECT_FALSE(writeDeviceNickName(serial, u"Car"));
    EXPECT_EQ(readSettingString("DeviceNickNames", deviceKey(serial), "none"), "none");
}

// Four threads each write 25 distinct keys into one section. Every write must succeed and the
// final file must hold all 100 values, so no writer's read-modify-write may drop another writer's
// keys.
TEST_F(SettingsTest, ConcurrentWritersLoseNothing) {
    // Each thread opens the file and its lock by path, as another process would.
    constexpr int kThreads = 4;
    constexpr int kKeys = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int k = 0; k < kKeys; ++k) {
                const std::string key = "t" + std::to_string(t) + "_" + std::to_string(k);
                if (!writeSetting("race", key, std::to_string(t * 1000 + k))) {
                    ++failures;
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures.load(), 0);
    IniFile ini;
    ASSERT_TRUE(ini.load(GetSettingsPath()));
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            const std::string key = "t" + std::to_string(t) + "_" + std::to_string(k);
            EXPECT_EQ(ini.value("race", key).value_or("lost"), std::to_string(t * 1000 + k)) << key;
        }
    }
}

TEST_F(SettingsTest, OnlyTheFirstMegabyteOfAHugeFileIsRead) {
    std::filesystem::create_directories(dir.path() / "nevrix");
    {
        std::ofstream out(GetSettingsPath(), std::ios::binary);
        out << "[config]\nlan=1\n";
        // One line that runs past the limit, then a key that lies beyond it.
        out << "junk=" << std::string(IniFile::kMaxFileBytes, 'x') << "\nfactoryEQ=7\n";
    }
    EXPECT_EQ(readSettingInt("config", "lan", 0), 1);
    EXPECT_EQ(readSettingInt("config", "factoryEQ", 0), 0);
    // A line cut by the limit is dropped, never read as a shorter value.
    IniFile ini;
    const std::string path = dir.file("small.ini");
    std::ofstream(path) << "[s]\na=1\nb=22222\n";
    // With a limit of 12 bytes, "[s]\n" (4) plus "a=1\n" (4) plus "b=22" (4) is all that is read.
    // The cut line for b is dropped, while a is kept.
    ASSERT_TRUE(ini.load(path, 12));
    EXPECT_EQ(ini.value("s", "a").value_or("none"), "1");
    EXPECT_EQ(ini.value("s", "b").value_or("none"), "none");
    // A FIFO in the file's place gives the defaults instead of blocking.
    const std::string fifo = dir.file("fifo.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // load returns false for a FIFO instead of opening it and waiting for a writer.
    EXPECT_FALSE(ini.load(fifo));
}

// Each row sets three model flags and a stored lan value. With nothing stored the index is 0 when
// mENABLE_DEFAULT_ENG is set and 1 otherwise. A stored 2 is kept only with mENABLE_RUSSIA. 9 and
// -1 fall back to the default. mFORCE_LANGUAGE_ENG gives 0 even over a stored 1.
TEST_F(SettingsTest, LanguageFallsBackWhenNotOffered) {
    struct Case {
        const char* stored;
        bool russia;
        bool defaultEng;
        bool forceEng;
        int expected;
    };
    const Case cases[] = {
        {nullptr, false, true, false, 0}, {nullptr, false, false, false, 1}, {"1", false, true, false, 1},
        {"2", false, true, false, 0},     {"2", true, true, false, 2},       {"2", false, false, false, 1},
        {"9", false, true, false, 0},     {"1", false, true, true, 0},       {"-1", false, false, false, 1},
    };
    for (const Case& c : cases) {
        // Each row installs a one-entry table built from a copy of the first built-in record. The
        // full gModelCfg table is installed again after the loop.
        ModelCfg cfg = gModelCfg[0];
        cfg.mENABLE_RUSSIA = c.russia;
        cfg.mENABLE_DEFAULT_ENG = c.defaultEng;
        cfg.mFORCE_LANGUAGE_ENG = c.forceEng;
        useModelTable({&cfg, 1});
        // Removing the file makes every row start with nothing stored.
        std::filesystem::remove(GetSettingsPath());
        if (c.stored != nullptr) {
            ASSERT_TRUE(writeSetting("config", "lan", c.stored));
        }
        EXPECT_EQ(effectiveLanguageIndex(), c.expected) << (c.stored ? c.stored : "none");
        // The stored value itself is never rewritten by the fallback.
        EXPECT_EQ(readSettingString("config", "lan", "none"), c.stored ? c.stored : "none");
    }
    useModelTable({gModelCfg, static_cast<std::size_t>(gModelCfgCount)});
}

TEST_F(SettingsTest, DeviceKeyHashAndNicknames) {
    // h = h * 31 + unit over "ab": 97 * 31 + 98 = 3105 = 0xc21.
    EXPECT_EQ(deviceKey(u"ab"), "dev_00000c21");
    // The empty string hashes to zero.
    EXPECT_EQ(deviceKey(u""), "dev_00000000");
    // Wraps in 32 bits rather than overflowing.
    EXPECT_EQ(deviceKey(u"usb-0000:00:14.0-2/input0 ZZZZZZZZ").size(), 12u);

    const std::u16string id = u"usb-0000:00:14.0-2";
    // Until a nickname is written, the given default comes back.
    EXPECT_EQ(readDeviceNickName(id, u"DSP"), u"DSP");
    ASSERT_TRUE(writeDeviceNickName(id, u"Truck \u00e9"));
    EXPECT_EQ(readDeviceNickName(id, u"DSP"), u"Truck \u00e9");
    EXPECT_EQ(readSettingString("DeviceMappings", deviceKey(id), ""), "usb-0000:00:14.0-2|Truck \xc3\xa9");

    // Nicknames are cut to 63 code units. cutNickName also drops a surrogate pair that the cut
    // would split, so 62 units plus a two-unit emoji come back as the 62 units alone.
    const std::u16string longName(70, u'n');
    ASSERT_TRUE(writeDeviceNickName(id, longName));
    EXPECT_EQ(readDeviceNickName(id, u""), std::u16string(63, u'n'));
    std::u16string pairAtCut(62, u'n');
    pairAtCut += u"\U0001F600";
    EXPECT_EQ(cutNickName(pairAtCut), std::u16string(62, u'n'));
}

// MarkerFileExists reports that the file exists, not that it can be read: a file with every
// permission bit cleared still counts.
TEST_F(SettingsTest, MarkerCountsEvenWhenUnreadable) {
    dir.enter();
    EXPECT_FALSE(MarkerFileExists("debug.ini"));
    std::ofstream("debug.ini") << "x";
    chmod("debug.ini", 0);
    EXPECT_TRUE(MarkerFileExists("debug.ini"));
}

} // namespace
} // namespace nevrix
