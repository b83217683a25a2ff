/*
 * Checks the command-line tool end to end through runCliCommand. The model command must print
 * every model field as a "name": value pair, and the settings command must store and read values,
 * refuse values with line breaks, and return 2 for usage errors.
 */
#include "cli/CliCommand.h"

#include "app/ModelCfg.h"

#include "CliRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace nevrix {
namespace {

using test::CliRun;

CliRun run(const std::vector<std::string>& args) {
    return test::runCliCommand(args);
}

TEST(Cli, ModelPrintsEveryFieldWithItsValue) {
    const auto r = run({"model"});
    ASSERT_EQ(r.rc, 0);
// The field-list macro expands this once per model field, so a field added to the list is checked
// here without editing the test.
#define NEVRIX_EXPECT_NAME(kind, name, n)                                                                    \
    EXPECT_NE(r.out.find("\"" #name "\": "), std::string::npos) << #name;
    NEVRIX_MODEL_FIELDS(NEVRIX_EXPECT_NAME)
#undef NEVRIX_EXPECT_NAME
    for (const char* pair : {"\"mEQ_FACTOR_MAX\": 28.852", "\"mEQ_FACTOR_STEP\": 0.002", "\"mCheckID\": true",
                             "\"mMAIN_VOLUME_MIN\": -60", "\"mDISCONNECT_BUTTON_COLOR\": 4294901760",
                             "\"mSkinPath\": \"skin\\\\nx1280\\\\\"", "\"mAlignStr\": \"end\""}) {
        EXPECT_NE(r.out.find(pair), std::string::npos) << pair;
    }
}

TEST(Cli, SettingsGetAndSetAndUsageErrors) {
    test::TempDir dir;
    test::ScopedConfigHome home(dir.path());
    EXPECT_EQ(run({"settings", "set", "config", "mem_data", "42"}).rc, 0);
    // The value is set under lower-case section and key names and read back under upper-case ones,
    // so lookup must ignore case.
    const auto got = run({"settings", "get", "CONFIG", "MEM_DATA"});
    EXPECT_EQ(got.rc, 0);
    EXPECT_EQ(got.out, "42\n");
    // A get with a section but no key is a usage error and returns 2.
    EXPECT_EQ(run({"settings", "get", "config"}).rc, 2);
    // A value with line breaks would write sections of its own.
    const auto refused = run({"settings", "set", "config", "nick", "x\n[evil]\ninjected=1"});
    EXPECT_EQ(refused.rc, 1);
    EXPECT_NE(refused.err.find("line break"), std::string::npos) << refused.err;
    // The refused value must leave nothing behind: reading the would-be injected key gives only an
    // empty line.
    EXPECT_EQ(run({"settings", "get", "evil", "injected"}).out, "\n");
    EXPECT_EQ(run({"no-such-command"}).rc, 2);
    EXPECT_EQ(run({"--version"}).out, "v6.8.16\n");
}

} // namespace
} // namespace nevrix
