/*
 * Runs the profile command of the command-line tool from start to finish. Each test calls run with
 * an argument list and gets back the exit code and the captured standard output and error text.
 * The fixture gives every test its own temporary folder and sets the configuration home to that
 * folder through ScopedConfigHome, for as long as the fixture lives. The tests cover creating and
 * checking scene (.spf) and whole-configuration (.wpf) files, the reasons given when a file or
 * path is refused, and the member-by-member diff with its exit codes 0, 1 and 2.
 */
#include "cli/CliCommand.h"

#include "CliRun.h"
#include "ProfileFileHelpers.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

namespace nevrix {
namespace {

using test::mutateJson;
using test::readFile;
using test::writeFileText;

using test::CliRun;

// Wraps test::runCliCommand so each test can write run({...}); rc is the exit code, and out and
// err hold the two captured streams.
CliRun run(const std::vector<std::string>& args) {
    return test::runCliCommand(args);
}

// Member order matters: dir is declared before home, so it is built first and home can take its
// path, because members are initialised in declaration order.
class ProfileCli : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedConfigHome home{dir.path()};
};

TEST_F(ProfileCli, NewThenCheckRoundTrips) {
    const std::string spf = dir.file("x.spf");
    // A file fresh from "profile new" must pass "check". The summary must name model 96 "NX-1280"
    // and 12 channels, and list 31 bands for every channel.
    EXPECT_EQ(run({"profile", "new", spf}).rc, 0);
    const CliRun check = run({"profile", "check", spf});
    EXPECT_EQ(check.rc, 0) << check.err;
    EXPECT_NE(check.out.find("scene profile\nmodel: 96 \"NX-1280\"\nchannels: 12\n"), std::string::npos);
    EXPECT_NE(check.out.find("bands per channel: 31 31 31 31 31 31 31 31 31 31 31 31\n"), std::string::npos);

    const std::string wpf = dir.file("x.wpf");
    EXPECT_EQ(run({"profile", "new", wpf}).rc, 0);
    const CliRun whole = run({"profile", "check", wpf});
    EXPECT_EQ(whole.rc, 0) << whole.err;
    // A .wpf file must be reported as a whole configuration, and the listing must show scene slot
    // 10 as "(none)".
    EXPECT_NE(whole.out.find("whole configuration"), std::string::npos);
    EXPECT_NE(whole.out.find("  10: (none)\n"), std::string::npos);

    // Running "new" on a file that already exists must fail with exit code 1 and leave its bytes
    // exactly as they were, which is checked by comparing the whole text.
    const std::string before = readFile(spf);
    const CliRun again = run({"profile", "new", spf});
    EXPECT_EQ(again.rc, 1);
    EXPECT_NE(again.err.find("exists already"), std::string::npos);
    EXPECT_EQ(readFile(spf), before);
}

// Each case writes a broken variant of a known-good file. It expects exit 1, the reason on
// standard error and nothing at all on standard output.
TEST_F(ProfileCli, CheckSaysWhyAFileIsRefused) {
    const std::string good = dir.file("good.spf");
    ASSERT_EQ(run({"profile", "new", good}).rc, 0);
    const std::string text = readFile(good);
    struct Case {
        const char* file;
        std::string text;
        const char* reason;
    };
    // The reasons come from three layers: the model check, JSON parsing (the text is cut to its
    // first 1000 characters) and the band count of one channel.
    const Case cases[] = {
        {"other.spf",
         mutateJson(text, [](cJSON* r) { cJSON_ReplaceItemInObject(r, "model", cJSON_CreateNumber(97)); }),
         "refused: written for another device model: the file is for model 97, this is model 96 (message "
         "\"${software_not_match}\")"},
        {"cut.spf", text.substr(0, 1000), "refused: not a JSON profile"},
        {"band.spf",
         mutateJson(text,
                    [](cJSON* r) {
                        // Deleting index 30 leaves channel 3 with 30 of its 31 bands, which the
                        // message must state as "has 30 entries, expected 31".
                        cJSON* ch = cJSON_GetArrayItem(cJSON_GetObjectItem(r, "channels"), 3);
                        cJSON_DeleteItemFromArray(cJSON_GetObjectItem(ch, "eqArray"), 30);
                    }),
         "channels[3].eqArray has 30 entries, expected 31 (message \"${profile_load_error}\")"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.file);
        ASSERT_TRUE(writeFileText(path, c.text));
        const CliRun r = run({"profile", "check", path});
        EXPECT_EQ(r.rc, 1) << c.file;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

// What is not a regular file is refused for what it is, at once: a FIFO must not block the check
// waiting for a writer, and a device must not be reported as missing.
TEST_F(ProfileCli, CheckRefusesWhatIsNotARegularFile) {
    // If nothing has the FIFO open for writing, opening it for reading would wait. So the check
    // must look at the file type before it opens anything.
    const std::string fifo = dir.file("pipe.spf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Three paths that are not regular files: a character device, the FIFO and the temporary
    // folder itself. The folder gets its own wording, and none of them may be reported as missing.
    for (const std::string& path : {std::string("/dev/zero"), fifo, dir.path().string()}) {
        const CliRun r = run({"profile", "check", path});
        EXPECT_EQ(r.rc, 1) << path;
        EXPECT_EQ(r.err.find("No such file"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(path == dir.path().string() ? "is a folder" : "is not a regular file"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(ProfileCli, DiffListsTheDifferingMembers) {
    const std::string a = dir.file("a.spf");
    const std::string b = dir.file("b.spf");
    ASSERT_EQ(run({"profile", "new", a}).rc, 0);
    // b differs from a in exactly two members, eqGain of band 5 on channel 3 and mainVolume, so
    // the diff must list those two and nothing else.
    ASSERT_TRUE(writeFileText(b, mutateJson(readFile(a), [](cJSON* r) {
                                  cJSON* ch = cJSON_GetArrayItem(cJSON_GetObjectItem(r, "channels"), 3);
                                  cJSON* band = cJSON_GetArrayItem(cJSON_GetObjectItem(ch, "eqArray"), 5);
                                  cJSON_ReplaceItemInObject(band, "eqGain", cJSON_CreateNumber(2.5));
                                  cJSON_ReplaceItemInObject(r, "mainVolume", cJSON_CreateNumber(20));
                              })));
    const CliRun same = run({"profile", "diff", a, a});
    EXPECT_EQ(same.rc, 0);
    EXPECT_EQ(same.out, "no differences\n");
    // The exit code is 0 for identical files and 1 when they differ. It is 2 when a file cannot be
    // read or the subcommand is unknown. Each difference line reads "member: first | second".
    const CliRun diff = run({"profile", "diff", a, b});
    EXPECT_EQ(diff.rc, 1);
    // The expected text lists mainVolume first even though the edit changed the band first. So the
    // order comes from the diff's walk over the members, not from the order of the edits.
    EXPECT_EQ(diff.out, "mainVolume: -5 | 20\nchannel 3 band 5 eqGain: 0 | 2.5\n");

    EXPECT_EQ(run({"profile", "diff", a, dir.file("none.spf")}).rc, 2);
    EXPECT_EQ(run({"profile", "frobnicate"}).rc, 2);
}

} // namespace
} // namespace nevrix
