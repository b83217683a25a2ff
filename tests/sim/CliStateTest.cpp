// nevrix-cli --sim-state FILE: a virtual device that remembers between runs, refuses a damaged or
// busy file, and leaves a refused file as it was.

#include "cli/CliCommand.h"

#include "sim/StateFile.h"

#include "CliRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace nevrix {
namespace {

using test::CliRun;
using test::runCliCommand;

// Binary mode writes the text byte for byte and replaces any earlier file, so each damaged case
// starts from exactly its own text.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(CliSimState, ASecondRunFindsWhatTheFirstSetAndSaved) {
    test::TempDir dir;
    const std::string file = dir.file("amp.json");
    // Run 1: the live delay is saved into scene 3 and named, then changed on the live setting; a
    // refused request at the end fails the command, and what it did still stays.
    const CliRun first =
        runCliCommand({"--sim-state", file, "--sim-fault", "split=4", "shell"}, "set Main_Volume_Ctrl 20\n"
                                                                                "set Delay_Ctrl 0 0 0 0 2.5\n"
                                                                                "set SaveScene 3\n"
                                                                                "set SetSceneName 3 Rock 4\n"
                                                                                "set Delay_Ctrl 0 0 0 0 1\n"
                                                                                "set SaveScene 0\n");
    // Only the last request, SaveScene 0, is refused, and that sets rc 1. The file must still hold
    // the volume, the scene 3 save and name, and the later live delay.
    EXPECT_EQ(first.rc, 1) << first.err;
    EXPECT_NE(first.err.find("SaveScene: the device refused it"), std::string::npos) << first.err;
    // The state file is written even though the command failed.
    ASSERT_TRUE(std::filesystem::exists(file));

    // The second run has no fault option. It reads the live delay, then loads scene 3 and reads
    // the delay again.
    const CliRun second = runCliCommand({"--sim-state", file, "shell"}, "get Get_Main_Volume\n"
                                                                        "get Get_Scene_Name 3\n"
                                                                        "get Get_Scene_Valid\n"
                                                                        "get Get_Delay 0 0 0 0\n"
                                                                        "set ReadScene 3 0\n"
                                                                        "get Get_Delay 0 0 0 0\n");
    EXPECT_EQ(second.rc, 0) << second.err;
    // The live delay reads 1, the value set after the save. After ReadScene 3 it reads 2.5, the
    // value saved into scene 3, so both the live setting and the scene outlived the first run. The
    // name record shows index 2 for the scene asked for as 3.
    EXPECT_EQ(second.out, "ReadDspValue 0x02 value=20\n"
                          "SaveSence 0x0b SceneNameRecord{index=2 name=[82,111,99,107]}\n"
                          "SaveSence 0x0f value=4\n"
                          "ReadDspValue 0x07 ChFloatRecord{scene=0 channel=0 value=1}\n"
                          "ReadDspValue 0x07 ChFloatRecord{scene=0 channel=0 value=2.5}\n");
}

TEST(CliSimState, ADamagedFileIsRefusedAndLeftAsItIs) {
    test::TempDir dir;
    const std::string file = dir.file("amp.json");
    ASSERT_EQ(runCliCommand({"--sim-state", file, "set", "Main_Volume_Ctrl", "20"}).rc, 0);
    // This is the text a normal run writes; each case damages a copy of it.
    const std::string good = test::readFile(file);
    // Replaces the first match only. If the fragment is not in the text, a failure is recorded and
    // the good text is returned unchanged, so the case then fails on its message instead of
    // cutting the wrong place.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        const std::size_t at = good.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? good : good.substr(0, at) + to + good.substr(at + from.size());
    };
    struct Case {
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {good.substr(0, good.size() / 3), "not JSON"},
        // The first channel line of scene 0 with one byte of its first EQ band missing.
        {replaced(" 00140100001200 ", " 001401000012 "), "eq1 (group 15) has 12 hex digits where 14 belong"},
        {replaced("\"volume\": 20,", "\"volume\": 300,"),
         "global: volume is 300, outside the whole numbers 0 to 255"},
        {replaced("\"modelId\": 96,", "\"modelId\": 97,"), "written for model id 97"},
        {replaced("\"version\": 1,", "\"version\": 7,"), "format version 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        writeText(file, c.text);
        // The command would change the volume if the file were accepted.
        const CliRun r = runCliCommand({"--sim-state", file, "set", "Main_Volume_Ctrl", "5"});
        // A file that cannot be used gives rc 2, unlike the busy file further down, which gives rc
        // 1.
        EXPECT_EQ(r.rc, 2);
        EXPECT_NE(r.err.find("the state file " + file + " cannot be used"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "the command did not run";
        // The damaged text must still be in the file byte for byte: the refusal does not rewrite
        // it.
        EXPECT_EQ(test::readFile(file), c.text);
    }
    // Nothing but the file and its lock: no temporary file was left behind either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(CliSimState, ASecondProgramOnTheSameFileIsRefused) {
    test::TempDir dir;
    const std::string file = dir.file("amp.json");
    // While this StateFile object lives, it holds the lock for the file in this process. Load
    // returns Fresh because no file exists yet.
    sim::StateFile held(file);
    auto state = std::make_unique<sim::DeviceState>();
    std::string message;
    ASSERT_EQ(held.load(*state, message), sim::StateFile::Load::Fresh) << message;

    // The CLI finds the lock held and refuses before running the set.
    const CliRun r = runCliCommand({"--sim-state", file, "set", "Main_Volume_Ctrl", "20"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "nevrix-cli: the state file " + file + " is in use by another program\n");
    EXPECT_FALSE(std::filesystem::exists(file)) << "the refused run wrote nothing";

    // After the holder saves, the file exists. A run while the holder is still alive is refused
    // again, and the check on the next lines shows it leaves the file unchanged.
    ASSERT_TRUE(held.save(*state, message)) << message;
    const std::string kept = test::readFile(file);
    EXPECT_EQ(runCliCommand({"--sim-state", file, "get", "Get_Main_Volume"}).rc, 1);
    EXPECT_EQ(test::readFile(file), kept);
}

TEST(CliSimState, TheOptionIsListedAndNeedsAName) {
    const CliRun help = runCliCommand({"--help"});
    EXPECT_NE(help.out.find("--sim-state FILE"), std::string::npos) << help.out;
    // --sim-state as the last argument has no file name after it, which is a usage error, rc 2.
    const CliRun missing = runCliCommand({"--sim-state"});
    EXPECT_EQ(missing.rc, 2);
    EXPECT_EQ(missing.err, "nevrix-cli: --sim-state needs a file name\n");
}

} // namespace
} // namespace nevrix
