#include "app/Settings.h"
#include "app/IniFile.h"
#include "app/ModelCfg.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace nevrix {
namespace {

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
    ini.setValue("config", "LAN", "1");
    ini.setValue("config", "mem_addr", "4");
    ini.setValue("New", "k", "v");
    EXPECT_EQ(ini.text(),
              "; comment\n[Config]\nLAN=1\nother=x\nmem_addr=4\n[DeviceNickNames]\ndev_0000abcd=Car\n"
              "[New]\nk=v\n");
}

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

class SettingsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedConfigHome home{dir.path()};
};

TEST_F(SettingsTest, MissingOrMalformedFileGivesDefaults) {
    EXPECT_EQ(readSettingInt("config", "factoryEQ", 0), 0);
    std::filesystem::create_directories(dir.path() / "nevrix");
    std::ofstream(GetSettingsPath()) << "\x01\x02garbage[[[\n=\n[config\nlan\n";
    EXPECT_EQ(readSettingInt("config", "lan", 0), 0);
    EXPECT_EQ(effectiveLanguageIndex(), 0);
}

TEST_F(SettingsTest, WriteCreatesTheFileAndKeepsOtherLines) {
    ASSERT_TRUE(writeSetting("config", "lan", "1"));
    ASSERT_TRUE(writeSetting("other", "x", "y"));
    ASSERT_TRUE(writeSetting("CONFIG", "LAN", "0"));
    EXPECT_EQ(test::readFile(GetSettingsPath()), "[config]\nlan=0\n[other]\nx=y\n");
}

TEST_F(SettingsTest, MemAddressSurvivesARoundTripAsThirtyTwoBits) {
    const std::uint32_t address = 0x80001234u;
    ASSERT_TRUE(writeSetting("config", "mem_addr", std::to_string(address)));
    EXPECT_EQ(static_cast<std::uint32_t>(readSettingInt("config", "mem_addr", 0)), address);
}

TEST_F(SettingsTest, FailedWriteLeavesTheOldFileWhole) {
    ASSERT_TRUE(writeSetting("config", "lan", "1"));
    const auto before = test::readFile(GetSettingsPath());
    // A folder where the temporary file must go makes the write fail, even for root.
    std::filesystem::create_directory(GetSettingsPath() + ".tmp");
    EXPECT_FALSE(writeSetting("config", "lan", "0"));
    EXPECT_EQ(test::readFile(GetSettingsPath()), before);
}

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
        ModelCfg cfg = gModelCfg[0];
        cfg.mENABLE_RUSSIA = c.russia;
        cfg.mENABLE_DEFAULT_ENG = c.defaultEng;
        cfg.mFORCE_LANGUAGE_ENG = c.forceEng;
        useModelTable({&cfg, 1});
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
    EXPECT_EQ(deviceKey(u""), "dev_00000000");
    // Wraps in 32 bits rather than overflowing.
    EXPECT_EQ(deviceKey(u"usb-0000:00:14.0-2/input0 ZZZZZZZZ").size(), 12u);

    const std::u16string id = u"usb-0000:00:14.0-2";
    EXPECT_EQ(readDeviceNickName(id, u"DSP"), u"DSP");
    ASSERT_TRUE(writeDeviceNickName(id, u"Truck \u00e9"));
    EXPECT_EQ(readDeviceNickName(id, u"DSP"), u"Truck \u00e9");
    EXPECT_EQ(readSettingString("DeviceMappings", deviceKey(id), ""), "usb-0000:00:14.0-2|Truck \xc3\xa9");

    const std::u16string longName(70, u'n');
    ASSERT_TRUE(writeDeviceNickName(id, longName));
    EXPECT_EQ(readDeviceNickName(id, u""), std::u16string(63, u'n'));
    std::u16string pairAtCut(62, u'n');
    pairAtCut += u"\U0001F600";
    EXPECT_EQ(cutNickName(pairAtCut), std::u16string(62, u'n'));
}

TEST_F(SettingsTest, MarkerCountsEvenWhenUnreadable) {
    dir.enter();
    EXPECT_FALSE(MarkerFileExists("debug.ini"));
    std::ofstream("debug.ini") << "x";
    chmod("debug.ini", 0);
    EXPECT_TRUE(MarkerFileExists("debug.ini"));
}

} // namespace
} // namespace nevrix
