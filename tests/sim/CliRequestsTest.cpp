// nevrix-cli frame, get, set and shell on the virtual device.

#include "CliRun.h"
#include "cli/CliCommand.h"
#include "cli/Operations.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace nevrix {
namespace {

using test::CliRun;

// Tests the per-operation commands. "frame" builds one report and prints its bytes without a
// device, while "set" and "get" send one operation to the virtual device and print the decoded
// reply. "shell" runs such lines from standard input over one connection, and "raw" sends the
// bytes it is given. The tests cover exact encodings, argument counts and value ranges checked
// against the model before anything is sent, device refusals that exit 1, and passwords taken from
// standard input or a file that never appear in the output. run passes the arguments and optional
// standard input on to runCliCommand.
CliRun run(const std::vector<std::string>& args, const std::string& input = {}) {
    return test::runCliCommand(args, input);
}

TEST(CliFrame, WorkedExamples) {
    // The flags --tenths-q, --whole-trim and --inputs change how values are encoded, so the same
    // operation with the same numbers gives a different report.
    const struct {
        std::vector<std::string> args;
        const char* report;
    } cases[] = {
        {{"frame", "Main_Volume_Ctrl", "20.9"}, "00 AA 55 04 01 02 BB 14 2A\n"},
        {{"frame", "--tenths-q", "EQ_Ctrl", "0", "0", "2", "5", "1000", "1.41", "-3.5", "0"},
         "00 AA 55 0D 01 06 BB 00 00 02 05 03 E8 01 04 0E 05 27\n"},
        {{"frame", "EQ_Ctrl", "0", "0", "2", "5", "0x3e8", "1.41", "-3.5", "0"},
         "00 AA 55 0E 01 06 BB 00 00 02 05 03 E8 01 01 9A 0E 05 8F\n"},
        {{"frame", "Delay_Ctrl", "0", "0", "1", "1", "2.5"},
         "00 AA 55 0A 01 07 BB 00 00 01 01 02 01 F4 3A\n"},
        {{"frame", "Trim_Ctrl", "0", "0", "1", "1", "-5.5"}, "00 AA 55 09 01 08 BB 00 00 01 01 FB CE 68\n"},
        {{"frame", "--whole-trim", "Trim_Ctrl", "0", "0", "1", "1", "-5.5"},
         "00 AA 55 08 01 08 BB 00 00 01 01 FB 37\n"},
        {{"frame", "--inputs", "12", "Mix_Ch_Ctrl", "0", "0", "0", "1", "0x801,3"},
         "00 AA 55 0B 01 0B BB 00 00 00 01 08 01 00 03 21\n"},
        {{"frame", "SetSceneName", "1", "Rock", "4"}, "00 AA 55 09 02 0B BB 01 04 52 6F 63 6B 9B\n"},
        {{"frame", "CH_Link_Ctrl", "0", "1", "1", "2,3"}, "00 AA 55 08 01 0E BB 00 01 01 02 03 27\n"},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.rc, 0) << r.err;
        // The whole standard output must be exactly the report line; c.args[1] names the case when
        // it fails.
        EXPECT_EQ(r.out, c.report) << c.args[1];
    }
}

TEST(CliFrame, EveryOperationTakesTheArgumentsItsListNames) {
    // Every operation that cli::operations() lists must take exactly as many arguments as its
    // arity field states.
    for (const cli::Operation& op : cli::operations()) {
        EXPECT_EQ(cli::argumentCount(op), op.arity) << op.name;
    }
}

TEST(CliFrame, WrongInputPrintsTheArgumentList) {
    // Too few arguments, a non-number and an unknown name all exit 2; the first two print the
    // operation's usage line and the last prints the list of operations.
    const CliRun count = run({"frame", "Mute_Ch_Ctrl", "0", "0"});
    EXPECT_EQ(count.rc, 2);
    EXPECT_NE(count.err.find("usage: Mute_Ch_Ctrl scene source ch chEnd mutes[]"), std::string::npos)
        << count.err;
    const CliRun number = run({"frame", "Mute_Ctrl", "loud"});
    EXPECT_EQ(number.rc, 2);
    EXPECT_NE(number.err.find("usage: Mute_Ctrl mute"), std::string::npos);
    const CliRun unknown = run({"frame", "Volume_Up"});
    EXPECT_EQ(unknown.rc, 2);
    EXPECT_NE(unknown.err.find("Get_Main_Volume"), std::string::npos) << "lists the operations";
}

TEST(CliShell, SetThenGetOverOneConnection) {
    const CliRun r = run({"--simulate", "shell"}, "set Main_Volume_Ctrl 20\nget Get_Main_Volume\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    // Both lines report the value 20, so the value set was the one read back.
    EXPECT_EQ(r.out, "ReadDspValue 0x02 value=20\nReadDspValue 0x02 value=20\n");
}

TEST(CliShell, ABadLineIsReportedAndTheRestStillRuns) {
    // The comment line is skipped and the unknown operation is reported, but Get_Ch_Solo still
    // runs; quit ends the input before the last get, which prints nothing, and the bad line makes
    // the run exit 2.
    const CliRun r = run({"--simulate", "shell"},
                         "# comment\nset Nothing 1\nget Get_Ch_Solo 0 0 0 0\nquit\nget Get_Mute\n");
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.out, "ReadDspValue 0x34 ChValueRecord{scene=0 channel=0 value=0}\n");
}

// Each value is checked against the model before anything is sent: cut to its field it would be
// another setting (-129 became +127, a delay of -3 ms 253 ms, 1e40 ms 64.728 ms).
TEST(CliArguments, ValuesOutsideWhatTheModelTakesAreRefused) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--simulate", "set", "Main_Volume_Ctrl", "-129"}, "argument gain: -129 is outside 0 to 66"},
        {{"--simulate", "set", "Delay_Ctrl", "0", "0", "0", "0", "-3"},
         "argument delays_ms[]: entry 0 -3 is outside 0 to 15"},
        {{"--simulate", "set", "Delay_Ctrl", "0", "0", "0", "1", "2,1e40"},
         "argument delays_ms[]: entry 1 1e+40 is outside 0 to 15"},
        {{"--simulate", "set", "Delay_Ctrl", "0", "0", "5", "2", "2.5"}, "chEnd 2 is below ch 5"},
        {{"--simulate", "get", "Get_Delay", "0", "0", "-3", "0"}, "argument ch: -3 is outside 0 to 11"},
        {{"--simulate", "set", "SaveScene", "11", "0"}, "argument scene: 11 is outside 0 to 10"},
        {{"frame", "Mute_Ctrl", "1e300"}, "argument mute: 1e+300 is outside 0 to 255"},
        {{"frame", "Mute_Ch_Ctrl", "0", "0", "0", "1", "1,0.5"}, "entry 1 0.5 is outside 0 to 255, whole"},
        {{"frame", "EQ_Ctrl", "0", "0", "2", "5", "1000", "1.41", "-3.5", "9"},
         "argument type: 9 is outside 0 to 7"},
        {{"frame", "Delay_Ctrl", "0", "0", "0", "3", "1,2"},
         "delays_ms[] holds 2 values, the range 0..3 needs 4"},
        {{"frame", "--inputs", "abc", "Mix_Ch_Ctrl", "0", "0", "0", "0", "1"},
         "--inputs takes a whole number"},
        {{"frame", "--inputs", "8", "Mix_Ch_Ctrl", "0", "0", "0", "0", "0x100"},
         "entry 0 256 is outside 0 to 255"},
    };
    // Every out-of-range value exits 2 with nothing on standard output.
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.rc, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.message;
    }
    const CliRun shell =
        run({"--simulate", "shell"}, "get Get_Main_Volume\nset Main_Volume_Ctrl -129\nget Get_Main_Volume\n");
    EXPECT_EQ(shell.rc, 2);
    const std::size_t firstLine = shell.out.find('\n');
    ASSERT_NE(firstLine, std::string::npos) << shell.out;
    EXPECT_EQ(shell.out, shell.out.substr(0, firstLine + 1) + shell.out.substr(0, firstLine + 1))
        << "the refused value never reached the device";
}

TEST(CliSet, ARefusalIsAFailureWithItsReason) {
    // On a fresh virtual device SaveScene is refused with status 0x60; the refusal record goes to
    // standard output and the run exits 1.
    const CliRun live = run({"--simulate", "set", "SaveScene", "0", "0"});
    EXPECT_EQ(live.rc, 1);
    EXPECT_NE(live.err.find("SaveScene: the device refused it (status 0x60, not ready)"), std::string::npos)
        << live.err;
    EXPECT_EQ(live.out, "Refused 0x08 RefusalRecord{type=2 sub=8 status=96 scene=0}\n");
    // Reading a scene that was never saved is refused.
    const CliRun unsaved = run({"--simulate", "set", "ReadScene", "3", "0"});
    EXPECT_EQ(unsaved.rc, 1);
    EXPECT_NE(unsaved.err.find("ReadScene: the device refused it"), std::string::npos) << unsaved.err;
    // Once scene 3 is saved in the same shell, both ReadScene lines succeed while printing
    // nothing, so the SaveScene reply is the only output.
    const CliRun saved =
        run({"--simulate", "shell"}, "set SaveScene 3 0\nset ReadScene 3 0\nset ReadScene 3 255\n");
    EXPECT_EQ(saved.rc, 0) << saved.err;
    EXPECT_EQ(saved.out, "SaveSence 0x03 value=0\n");
}

TEST(CliPassword, ComesFromStandardInputOrAFileAndIsNeverPrinted) {
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "/nevrix-password.txt";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // A known password is written to a file so that both output streams can be searched for it.
    std::fputs("Qz7#pw!k\n", f);
    std::fclose(f);
    const struct {
        std::vector<std::string> args;
        std::string input;
        int rc;
        const char* expected; // in out on success, in err otherwise
    } cases[] = {
        {{"--simulate", "set", "SetPWD", "-", "12", "ok", "2"},
         "Qz7#pw!k\n",
         0,
         "passwordLength=8 remarkLength=2"},
        {{"--simulate", "set", "SetPWD", "--password-file", file, "12", "ok", "2"},
         "",
         0,
         "passwordLength=8"},
        {{"--simulate", "shell"}, "set SetPWD - 12 ok 2\nQz7#pw!k\nget Get_PWD\n", 0, "passwordLength=8"},
        {{"--simulate", "set", "SetPWD", "--password-file", dir + "/none", "12", "ok", "2"},
         "",
         2,
         "cannot read the password file"},
        {{"--simulate", "set", "SetPWD", "--password-file", "/dev/zero", "12", "ok", "2"},
         "",
         2,
         "is not a regular file"},
        {{"--simulate", "set", "SetPWD", "-", "12", "ok", "2"}, "", 2, "no password line"},
        {{"--simulate", "set", "Main_Volume_Ctrl", "--password-file", file}, "", 2, "takes a password"},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args, c.input);
        EXPECT_EQ(r.rc, c.rc) << c.args[2] << ": " << r.err;
        EXPECT_NE((c.rc == 0 ? r.out : r.err).find(c.expected), std::string::npos) << r.out << r.err;
        // No case lets any part of the password reach either stream.
        EXPECT_EQ((r.out + r.err).find("Qz7"), std::string::npos);
    }
    std::remove(file.c_str());
}

TEST(CliPassword, RawAndFrameShowItsBytesAsStars) {
    // SetPWD with the password "AB" and no remark, and the device's echo of it.
    const CliRun raw = run({"--simulate", "raw", "3", "0x0d", "0xbb", "2", "0x41", "0x42", "0"});
    EXPECT_EQ(raw.rc, 0) << raw.err;
    // Both the sent report and the device's echo show the password bytes as stars, and the plain
    // bytes 41 42 appear nowhere.
    EXPECT_NE(raw.out.find("sent: 00 aa 55 07 03 0d bb ** ** ** **"), std::string::npos) << raw.out;
    EXPECT_NE(raw.out.find("received: aa 55 07 03 0d dd ** ** ** **"), std::string::npos) << raw.out;
    EXPECT_EQ(raw.out.find("41 42"), std::string::npos) << raw.out;
    // frame also reads the password line from standard input when given "-".
    const CliRun frame = run({"frame", "SetPWD", "-", "12", "", "0"}, "AB\n");
    EXPECT_EQ(frame.rc, 0) << frame.err;
    // The first 24 characters reach the first starred byte, which follows the fixed leading bytes
    // of the report.
    EXPECT_EQ(frame.out.substr(0, 24), "00 AA 55 07 03 0D BB ** ") << frame.out;
    EXPECT_EQ(frame.out.find("41 42"), std::string::npos) << frame.out;
}

TEST(CliGet, PrintsTheRecordsWithTheirFieldNames) {
    const CliRun r = run({"--simulate", "get", "Get_Scene_Valid"});
    EXPECT_EQ(r.rc, 0) << r.err;
    // A get prints each returned record together with its field names.
    EXPECT_EQ(r.out, "SaveSence 0x0f value=0\n");
}

} // namespace
} // namespace nevrix
