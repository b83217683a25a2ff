// nevrix-cli scene against the virtual device with --sim-state: what one run stores, names, loads or
// deletes is what the next run finds.

#include "cli/CliCommand.h"

#include "model/ProfileFile.h"

#include "CliRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace nevrix {
namespace {

using test::CliRun;
using test::runCliCommand;

// Tests scene commands over separate runs that share one --sim-state file, so each run starts the
// virtual device from what the previous run left stored. run puts the state file in front of every
// argument list. listed picks one scene's row out of "scene list", and liveDelay parses the
// profile printed by "scene load" or "sync" and returns channel 0's delay.
class CliSceneTest : public ::testing::Test {
protected:
    CliRun run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--sim-state", file});
        return runCliCommand(args);
    }
    // The line of scene n in "scene list".
    std::string listed(int n) {
        const CliRun list = run({"scene", "list"});
        EXPECT_EQ(list.rc, 0) << list.err;
        // Scene numbers are right-aligned in five columns and followed by two spaces, so scene 3
        // is matched by "    3  " and scene 10 by "   10  ", and neither key matches the other's
        // row.
        const std::string key = (n < 10 ? "    " : "   ") + std::to_string(n) + "  ";
        const auto at = list.out.find(key);
        if (at == std::string::npos) {
            // A row that is not found returns a marker that makes any comparison fail visibly.
            return "(missing)";
        }
        return list.out.substr(at, list.out.find('\n', at) - at);
    }
    float liveDelay(const std::string& profileText) {
        Profile p;
        EXPECT_TRUE(parseProfileText(profileText, p).ok());
        return p.channels[0].delay;
    }

    test::TempDir dir;
    std::string file = dir.file("amp.json");
};

TEST_F(CliSceneTest, SavedListedLoadedAndDeletedAcrossSeparateRuns) {
    // The live delay is set to a known value so the saved scene can be checked after it is loaded.
    ASSERT_EQ(run({"set", "Delay_Ctrl", "0", "0", "0", "0", "2.5"}).rc, 0);
    const CliRun save = run({"scene", "save", "3", "Bass"});
    ASSERT_EQ(save.rc, 0) << save.err;
    EXPECT_EQ(save.out, "saved the live setting as scene 3 \"Bass\"\n");

    const CliRun list = run({"scene", "list"});
    ASSERT_EQ(list.rc, 0) << list.err;
    // The list up to the end of scene 3's row: scenes 1 and 2 are empty, and scene 3 is stored
    // with its name and marked active.
    EXPECT_EQ(list.out.substr(0, list.out.find('\n', list.out.find("    3"))),
              "scene  state   name\n"
              "    1  empty \n"
              "    2  empty \n"
              "    3  stored  \"Bass\"  (active)");

    // The live setting changes; loading scene 3 brings back what was saved, and prints it.
    ASSERT_EQ(run({"set", "Delay_Ctrl", "0", "0", "0", "0", "1"}).rc, 0);
    const CliRun load = run({"scene", "load", "3"});
    ASSERT_EQ(load.rc, 0) << load.err;
    EXPECT_FLOAT_EQ(liveDelay(load.out), 2.5f);
    const CliRun sync = run({"sync"});
    ASSERT_EQ(sync.rc, 0) << sync.err;
    EXPECT_FLOAT_EQ(liveDelay(sync.out), 2.5f) << "the device itself holds it";

    const CliRun del = run({"scene", "delete", "3"});
    ASSERT_EQ(del.rc, 0) << del.err;
    EXPECT_EQ(listed(3), "    3  empty ");
    const CliRun loadDeleted = run({"scene", "load", "3"});
    // Loading a deleted scene fails with exit 1 and reports the device's ReadScene refusal.
    EXPECT_EQ(loadDeleted.rc, 1);
    EXPECT_NE(loadDeleted.err.find("ReadScene: "), std::string::npos) << loadDeleted.err;
}

TEST_F(CliSceneTest, ADuplicateNameIsRefusedAndLongNamesAreCutToWholeCharacters) {
    ASSERT_EQ(run({"scene", "save", "5", "Bass"}).rc, 0);
    const CliRun duplicate = run({"scene", "save", "3", "Bass"});
    EXPECT_EQ(duplicate.rc, 1);
    EXPECT_EQ(duplicate.err, "nevrix-cli: scene 5 is already named \"Bass\"; nothing sent\n");
    // The duplicate name is caught before anything is sent, so scene 3 stays empty.
    EXPECT_EQ(listed(3), "    3  empty ");

    // The eight-character name is cut to seven whole characters instead of splitting a multi-byte
    // character, and the cut is reported on standard error.
    const CliRun cut = run({"scene", "save", "4", "低音炮低音炮低音"});
    ASSERT_EQ(cut.rc, 0) << cut.err;
    EXPECT_NE(cut.err.find("cut to \"低音炮低音炮低\""), std::string::npos) << cut.err;
    EXPECT_EQ(listed(4), "    4  stored  \"低音炮低音炮低\"  (active)");
    // Saving scene 4 makes it the active one, and scene 5 keeps its name but loses the mark.
    EXPECT_EQ(listed(5), "    5  stored  \"Bass\"");
}

TEST_F(CliSceneTest, WrongArgumentsSendNothing) {
    // The cases are: no action, scene 11 beyond the range, scene 0, a non-numeric scene, save
    // without a name, and rename without a name.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"scene"},
                                                 {"scene", "save", "11", "x"},
                                                 {"scene", "load", "0"},
                                                 {"scene", "delete", "three"},
                                                 {"scene", "save", "3"},
                                                 {"scene", "rename", "3"}}) {
        EXPECT_EQ(run(args).rc, 2) << args.back();
    }
    // None of the refused commands stored anything.
    EXPECT_EQ(listed(3), "    3  empty ");
}

} // namespace
} // namespace nevrix
