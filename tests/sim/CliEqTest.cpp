// nevrix-cli eq: EQ text out of a profile file and into one, and through the device.

#include "cli/CliCommand.h"

#include "CliRun.h"
#include "DrivenRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace nevrix {
namespace {

using test::CliRun;
using test::runCliCommand;

// Binary mode keeps the text byte for byte, with no newline translation.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Returns the whole file. A missing file gives an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Before each test, "profile new" creates a fresh scene profile a.spf. dir is declared before spf
// so spf's initializer can use it.
class CliEq : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(runCliCommand({"profile", "new", spf}).rc, 0); }

    test::TempDir dir;
    const std::string spf = dir.file("a.spf");
};

// The import ignores the header line. It rounds 2500.4 Hz to 2500 and clips 14 dB to 12 dB. It
// stores the all-pass filter as a flat peaking band. The HPQ filter becomes the channel's
// high-pass, not a band, which is why only 3 bands are counted and bands 4 to 31 are set flat.
TEST_F(CliEq, ImportReportsAndExportGivesTheSameBandsBack) {
    const std::string text = dir.file("rew.txt");
    writeText(text, "Filter Settings file\n"
                    "Preamp: -3.5 dB\n"
                    "Filter 1: ON PK Fc 120 Hz Gain -6.0 dB Q 2.00\n"
                    "Filter 2: ON PK Fc 2500.4 Hz Gain 14 dB Q 1\n"
                    "Filter 3: ON AP Fc 400 Hz Q 0.7\n"
                    "Filter 4: ON HPQ Fc 60 Hz Q 0.5\n");
    const std::string out = dir.file("b.spf");
    const CliRun in = runCliCommand({"eq", "import", text, spf, "--channel", "2", "-o", out});
    ASSERT_EQ(in.rc, 0) << in.err;
    EXPECT_EQ(in.out,
              "channel 2: 3 bands from " + text + ", written to " + out +
                  "\n"
                  "line 1: ignored: not an EQ line: Filter Settings file\n"
                  "line 4: changed: band Fc 2500.4 Hz -> 2500 Hz (the device takes whole Hz)\n"
                  "line 4: changed: band gain 14 dB -> 12 dB (the band limits are -18 to 12 dB)\n"
                  "channel: bands 4 to 31 set flat (the text has fewer filters than the channel has bands)\n"
                  "channel: the channel's EQ is bypassed: the bands are not heard until it is on\n"
                  "band 3: changed: the profile file keeps no band type: the all-pass band at 400 Hz is "
                  "stored as a flat peaking band\n");

    // Export prints the preamp and bands with gain to one decimal, and Q without trailing zeros.
    // It writes the high-pass as Filter 32 with its type and slope on a comment line.
    const CliRun ex = runCliCommand({"eq", "export", out, "--channel", "2"});
    ASSERT_EQ(ex.rc, 0) << ex.err;
    EXPECT_NE(ex.out.find("Preamp: -3.5 dB\n"
                          "Filter 1: ON PK Fc 120 Hz Gain -6.0 dB Q 2\n"
                          "Filter 2: ON PK Fc 2500 Hz Gain 12.0 dB Q 1\n"),
              std::string::npos)
        << ex.out;
    EXPECT_NE(ex.out.find("# high-pass: Linkwitz-Riley, 12 dB/oct\nFilter 32: ON HP Fc 60 Hz\n"),
              std::string::npos);

    // The export read back in changes nothing, in the file or in the report.
    const std::string again = dir.file("again.txt");
    // The round trip is checked three ways. Export to a file matches export to standard output.
    // Re-importing that text reports no change. profile diff finds the two profiles identical.
    ASSERT_EQ(runCliCommand({"eq", "export", out, "--channel", "2", "-o", again}).rc, 0);
    EXPECT_EQ(readText(again), ex.out);
    const std::string out2 = dir.file("c.spf");
    const CliRun in2 = runCliCommand({"eq", "import", again, out, "--channel", "2", "-o", out2});
    ASSERT_EQ(in2.rc, 0) << in2.err;
    EXPECT_EQ(in2.out.find("changed"), std::string::npos) << in2.out;
    const CliRun diff = runCliCommand({"profile", "diff", out, out2});
    EXPECT_EQ(diff.rc, 0) << diff.out << diff.err;
    EXPECT_EQ(diff.out, "no differences\n");
}

// --send puts the imported channel on the simulated device. A later sync from the same state file
// must export the same text as the written profile.
TEST_F(CliEq, SendPutsTheImportOnTheDeviceWhereAReconnectFindsIt) {
    const std::string state = dir.file("amp.json");
    const std::string text = dir.file("eq.txt");
    writeText(text, "Preamp: -2.5 dB\n"
                    "Filter 1: ON PK Fc 120 Hz Gain -6 dB Q 2\n"
                    "Filter 2: ON PK Fc 1000 Hz Gain 3.5 dB Q 1.414\n"
                    "# low-pass: Butterworth, 24 dB/oct\n"
                    "Filter 3: ON LP Fc 90 Hz\n");
    const std::string sent = dir.file("sent.spf");
    // --sim-state keeps the device's memory for the sync below, and --sim-delay 0 removes reply
    // delays.
    const CliRun in = runCliCommand({"--sim-state", state, "--sim-delay", "0", "eq", "import", text, spf,
                                     "--channel", "1", "-o", sent, "--send"});
    ASSERT_EQ(in.rc, 0) << in.err;
    EXPECT_NE(in.out.find("verified:"), std::string::npos) << in.out;

    const std::string back = dir.file("back.spf");
    ASSERT_EQ(test::runDriven({"--sim-state", state, "sync", "-o", back}).rc, 0);
    const CliRun fromDevice = runCliCommand({"eq", "export", back, "--channel", "1"});
    const CliRun fromFile = runCliCommand({"eq", "export", sent, "--channel", "1"});
    ASSERT_EQ(fromDevice.rc, 0);
    EXPECT_EQ(fromDevice.out, fromFile.out);
    EXPECT_NE(fromDevice.out.find("Preamp: -2.5 dB\n"
                                  "Filter 1: ON PK Fc 120 Hz Gain -6.0 dB Q 2\n"
                                  "Filter 2: ON PK Fc 1000 Hz Gain 3.5 dB Q 1.414\n"),
              std::string::npos)
        << fromDevice.out;
    // The low-pass line is written as Filter 33, after the high-pass slot at 32.
    EXPECT_NE(fromDevice.out.find("# low-pass: Butterworth, 24 dB/oct\nFilter 33: ON LP Fc 90 Hz\n"),
              std::string::npos)
        << fromDevice.out;
}

// Each mistake must print its reason to standard error. Usage errors exit with 2 and file or range
// problems with 1. Afterwards a.spf must still hold exactly what it held before.
TEST_F(CliEq, MistakesEndWithAReasonAndLeaveTheFileAlone) {
    const std::string text = dir.file("eq.txt");
    writeText(text, "Filter 1: ON PK Fc 120 Hz Gain -6 dB Q 2\n");
    const std::string before = readText(spf);
    struct Case {
        std::vector<std::string> args;
        int rc;
        const char* says;
    };
    // The profile has channels 0 to 11, so channel 12 is out of range. An output directory that
    // does not exist fails with the name of the target file.
    const Case cases[] = {
        {{"eq"}, 2, "usage:"},
        {{"eq", "export", spf}, 2, "usage:"},
        {{"eq", "export", spf, "--channel", "x"}, 2, "bad channel"},
        {{"eq", "export", spf, "--channel", "12"}, 1, "the file has channels 0 to 11"},
        {{"eq", "import", text, spf}, 2, "usage:"},
        {{"eq", "import", dir.file("none.txt"), spf, "--channel", "0"}, 1, "none.txt"},
        {{"eq", "import", text, dir.file("none.spf"), "--channel", "0"}, 1, "refused"},
        {{"eq", "import", text, dir.file("x.wpf"), "--channel", "0"}, 1, "whole configuration"},
        {{"eq", "import", text, spf, "--channel", "0", "-o", dir.file("no/such/dir.spf")}, 1, "dir.spf"},
    };
    for (const Case& c : cases) {
        const CliRun r = runCliCommand(c.args);
        EXPECT_EQ(r.rc, c.rc) << c.args.back() << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args.back() << "\n" << r.err;
    }
    EXPECT_EQ(readText(spf), before);

    // A device that does not answer: the file is written, the send fails in bounded time.
    const test::DrivenRun silent =
        test::runDriven({"--simulate", "--sim-fault", "silent=1000", "eq", "import", text, spf, "--channel",
                         "0", "-o", dir.file("s.spf"), "--send"});
    EXPECT_EQ(silent.rc, 1);
    EXPECT_NE(silent.err.find("nothing sent"), std::string::npos) << silent.err;
    EXPECT_NE(silent.out.find("written to"), std::string::npos) << silent.out;
}

} // namespace
} // namespace nevrix
