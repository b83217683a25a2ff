/*
 * Tests runVendorToolUpdate, which unpacks a zip package into a temporary folder and runs a
 * configured program there. Each test uses a `/bin/sh -c` script as the tool and builds a real zip
 * through libzip with makePackage. It then checks the result's status, message, output and
 * progress stages. The fixture's marker file shows whether the tool started at all. The cases
 * cover renamed and chosen members, missing or escaping members, large output, exit status and
 * success text, time limit and cancel, an absent tool, and reading the command and its argument
 * text from the settings.
 */
#include "controller/VendorTool.h"

#include "app/Settings.h"
#include "tests/TempDir.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <utility>

namespace nevrix {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>; // name in the package, content

// A zip with these members, written into dir.
std::string makePackage(const test::TempDir& dir, const std::string& name, const Members& members) {
    const std::string path = dir.file(name);
    int error = 0;
    // ZIP_TRUNCATE makes a second call with the same name replace the old package instead of
    // adding to it; the loop at the refused-names test depends on this when it rewrites pkg.zip.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    for (const auto& [member, content] : members) {
        // With freep 0 libzip does not take ownership of the buffer and reads it only when
        // zip_close writes the archive, so each content string must outlive zip_close; the
        // caller's members vector keeps them alive.
        zip_source_t* source = zip_source_buffer(z, content.data(), content.size(), 0);
        // zip_file_add returns the new index, or -1 on failure.
        EXPECT_GE(zip_file_add(z, member.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << member;
    }
    EXPECT_EQ(zip_close(z), 0);
    return path;
}

// The expected listing shows what the tool gets from this package: CS4953.bin becomes jl_isd.bin,
// CS4953.fw becomes jl_isd.fw, fw/dsp_image.bin loses its folder, and readme.txt is left out.
const Members kGoodMembers = {{"CS4953.bin", "isd-image"},
                              {"CS4953.fw", "isd-fw"},
                              {"app.bin", "app"},
                              {"fw/dsp_image.bin", "dsp"},
                              {"readme.txt", "not for the tool"}};

// Only the package and program are set, so successText and the time limit keep their defaults
// unless a test overrides them.
VendorToolRequest shellRequest(const std::string& package, const std::string& script) {
    VendorToolRequest r;
    r.packagePath = package;
    r.command.program = "/bin/sh";
    r.command.arguments = {"-c", script};
    return r;
}

class VendorToolTest : public ::testing::Test {
protected:
    // Declared before marker, because members initialise in declaration order and marker's
    // initialiser calls dir.file.
    test::TempDir dir;
    // The tool of each test leaves this file when it runs at all.
    std::string marker = dir.file("tool-ran");
    // The single quotes keep a path containing spaces as one shell word.
    std::string touchMarker() const { return "touch '" + marker + "'"; }
    bool toolRan() const { return std::filesystem::exists(marker); }
};

TEST_F(VendorToolTest, TheToolRunsInAPrivateFolderWithTheRenamedMembersOnly) {
    const std::string package = makePackage(dir, "pkg.zip", kGoodMembers);
    // `echo` after cat ends the image's line, since "isd-image" has no trailing newline; the
    // single quotes pass `{folder}` to echo untouched by the shell, so whatever prints there was
    // substituted before the shell ran.
    auto request = shellRequest(package, "pwd; ls; cat jl_isd.bin; echo; echo '{folder}'");
    std::vector<VendorToolProgress::Stage> stages;
    const VendorToolResult r = runVendorToolUpdate(
        request, [&](const VendorToolProgress& p) { stages.push_back(p.stage); }, nullptr);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.exitCode, 0);
    // pwd, then the files in name order, the image's content, then the argument's folder.
    std::vector<std::string> lines;
    // Only complete lines are collected, so text after the last newline would be dropped; this
    // script ends every line.
    for (std::size_t start = 0, end; (end = r.outputTail.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(r.outputTail.substr(start, end - start));
    }
    // Seven lines: pwd, four names from ls, the image content, the substituted folder.
    ASSERT_EQ(lines.size(), 7u) << r.outputTail;
    // ls prints names sorted, so the order is fixed regardless of the package's member order.
    const std::vector<std::string> files(lines.begin() + 1, lines.begin() + 5);
    EXPECT_EQ(files, (std::vector<std::string>{"app.bin", "dsp_image.bin", "jl_isd.bin", "jl_isd.fw"}));
    EXPECT_EQ(lines[5], "isd-image");
    EXPECT_EQ(lines[6], lines[0]); // {folder} is the working folder
    EXPECT_NE(lines[0].find("nevrix-tool-"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(lines[0])); // removed afterwards
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front(), VendorToolProgress::Stage::Extracting);
    EXPECT_EQ(stages.back(), VendorToolProgress::Stage::Running);
}

TEST_F(VendorToolTest, EveryMissingMemberIsNamedAndNothingRuns) {
    const std::string package = makePackage(dir, "pkg.zip", {{"app.bin", "app"}, {"other.bin", "x"}});
    const VendorToolResult r = runVendorToolUpdate(shellRequest(package, touchMarker()), {}, nullptr);
    EXPECT_EQ(r.status, VendorToolStatus::MembersMissing);
    // dsp_image.bin is reported without a folder, while kGoodMembers supplies it as
    // fw/dsp_image.bin and passes; other.bin is neither needed nor reported.
    EXPECT_EQ(r.missing, (std::vector<std::string>{"CS4953.bin", "CS4953.fw", "dsp_image.bin"}));
    EXPECT_NE(r.message.find("lacks CS4953.bin, CS4953.fw, dsp_image.bin"), std::string::npos) << r.message;
    EXPECT_FALSE(toolRan());
}

TEST_F(VendorToolTest, MembersOutsideThePackageFolderRefuseThePackage) {
    // Each entry climbs out with "..", is absolute, or uses backslashes or a drive letter; each is
    // added to an otherwise complete package.
    const char* names[] = {"../CS4953.bin", "fw/../../app.bin",   "/tmp/dsp_image.bin",
                           "..\\CS4953.fw", "C:\\tools\\app.bin", "ok/../.."};
    for (const char* name : names) {
        Members members = kGoodMembers;
        members.emplace_back(name, "escape");
        const std::string package = makePackage(dir, "pkg.zip", members);
        const VendorToolResult r = runVendorToolUpdate(shellRequest(package, touchMarker()), {}, nullptr);
        EXPECT_EQ(r.status, VendorToolStatus::PackageRefused) << name;
        // The message quotes the offending name exactly as stored in the zip.
        EXPECT_NE(r.message.find(std::string("\"") + name + "\""), std::string::npos) << r.message;
        EXPECT_FALSE(toolRan()) << name;
    }
    // Had "../CS4953.bin" been extracted, it could have landed beside the working folder in the
    // temp directory.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / "CS4953.bin"));
    // Not a zip at all, and a package that does not exist.
    test::TempDir other;
    std::FILE* f = std::fopen(other.file("junk.zip").c_str(), "wb");
    std::fputs("not a zip", f);
    std::fclose(f);
    // One file exists but is not a zip and one does not exist; both are refused and the message
    // carries the path.
    for (const std::string& package : {other.file("junk.zip"), other.file("absent.zip")}) {
        const VendorToolResult r = runVendorToolUpdate(shellRequest(package, touchMarker()), {}, nullptr);
        EXPECT_EQ(r.status, VendorToolStatus::PackageRefused) << r.message;
        EXPECT_NE(r.message.find(package), std::string::npos);
    }
    EXPECT_FALSE(toolRan());
}

TEST_F(VendorToolTest, ALargeOutputIsReadWhileTheToolRuns) {
    const std::string package = makePackage(dir, "pkg.zip", kGoodMembers);
    // Far more than a pipe holds: a tool whose output were read only at its end would never end.
    const auto request = shellRequest(package, "head -c 3000000 /dev/zero | tr '\\0' x; echo; echo done");
    std::size_t lastSeen = 0;
    const VendorToolResult r = runVendorToolUpdate(
        request, [&](const VendorToolProgress& p) { lastSeen = p.outputBytes; }, nullptr);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.outputBytes, 3000000u + 1 + 5);
    // The last progress report has already counted every byte.
    EXPECT_EQ(lastSeen, r.outputBytes);
    // Only a tail of at most 64 KiB is kept, yet it still ends with the final text.
    EXPECT_LE(r.outputTail.size(), 64u * 1024);
    EXPECT_TRUE(r.outputTail.ends_with("x\ndone\n"));
}

TEST_F(VendorToolTest, TheExitStatusAndTheSuccessTextDecide) {
    const std::string package = makePackage(dir, "pkg.zip", kGoodMembers);
    struct Case {
        const char* script;
        const char* successText;
        VendorToolStatus status;
        const char* message;
    };
    // A non-zero status fails and its message includes the output; a non-empty successText must
    // appear, and exit 1 fails even when it does; `kill -9 $$` kills the shell itself, reported as
    // signal 9.
    const Case cases[] = {
        {"echo flashing; exit 0", "", VendorToolStatus::Done, "finished"},
        {"echo 'chip not found'; exit 3", "", VendorToolStatus::Failed, "status 3: chip not found"},
        {"echo 'Download OK'", "Download OK", VendorToolStatus::Done, "finished"},
        {"echo 'erase failed'", "Download OK", VendorToolStatus::Failed, "without reporting \"Download OK\""},
        {"echo 'Download OK'; exit 1", "Download OK", VendorToolStatus::Failed, "status 1"},
        {"kill -9 $$", "", VendorToolStatus::Failed, "signal 9"},
    };
    for (const Case& c : cases) {
        auto request = shellRequest(package, c.script);
        request.command.successText = c.successText;
        const VendorToolResult r = runVendorToolUpdate(request, {}, nullptr);
        EXPECT_EQ(r.status, c.status) << c.script << ": " << r.message;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.script << ": " << r.message;
    }
}

TEST_F(VendorToolTest, AToolThatHangsIsStoppedAtTheLimitOrWhenCanceled) {
    const std::string package = makePackage(dir, "pkg.zip", kGoodMembers);
    // A child of the tool that keeps the output open must not keep the update waiting either.
    auto request = shellRequest(package, "sleep 60 & sleep 60");
    request.timeLimitMs = 300;
    const VendorToolResult late = runVendorToolUpdate(request, {}, nullptr);
    EXPECT_EQ(late.status, VendorToolStatus::TimedOut) << late.message;
    EXPECT_NE(late.message.find("did not finish"), std::string::npos);

    // The limit is now far away, so only cancel can stop the tool; the callback sets the same flag
    // passed as the third argument once the Running stage is reported.
    request.timeLimitMs = 300000;
    std::atomic<bool> cancel{false};
    const VendorToolResult canceled = runVendorToolUpdate(
        request,
        [&](const VendorToolProgress& p) {
            if (p.stage == VendorToolProgress::Stage::Running) {
                cancel = true;
            }
        },
        &cancel);
    EXPECT_EQ(canceled.status, VendorToolStatus::Canceled) << canceled.message;
}

TEST_F(VendorToolTest, WithoutAToolNothingIsExtractedOrRun) {
    const std::string noSuchFile = std::strerror(ENOENT);
    // No program set: NotConfigured, not PackageRefused, although the package is absent; the
    // message still holds the system's no-such-file text.
    VendorToolRequest none;
    none.packagePath = dir.file("absent.zip");
    const VendorToolResult r = runVendorToolUpdate(none, {}, nullptr);
    EXPECT_EQ(r.status, VendorToolStatus::NotConfigured);
    EXPECT_NE(r.message.find(noSuchFile), std::string::npos) << r.message;

    VendorToolRequest absent;
    absent.packagePath = makePackage(dir, "pkg.zip", kGoodMembers);
    // A program path that does not exist gives CannotStart with the same no-such-file text.
    absent.command.program = dir.file("no-such-tool");
    const VendorToolResult a = runVendorToolUpdate(absent, {}, nullptr);
    EXPECT_EQ(a.status, VendorToolStatus::CannotStart);
    EXPECT_NE(a.message.find(noSuchFile), std::string::npos) << a.message;
}

TEST_F(VendorToolTest, TheCommandComesFromTheSettings) {
    // Settings are read from the temp folder, so the program starts out empty.
    test::ScopedConfigHome home(dir.path());
    EXPECT_TRUE(vendorToolCommandFromSettings().program.empty());
    ASSERT_TRUE(writeSetting("vendorTool", "program", "/opt/isd/isd_download"));
    // The quoted part becomes a single argument, with `{folder}` kept as written.
    ASSERT_TRUE(
        writeSetting("vendorTool", "arguments", "-tonorflash -dev br23 -div8 \"-boot {folder}/uboot boot\""));
    ASSERT_TRUE(writeSetting("vendorTool", "successText", "Download OK"));
    const VendorToolCommand c = vendorToolCommandFromSettings();
    EXPECT_EQ(c.program, "/opt/isd/isd_download");
    EXPECT_EQ(c.arguments, (std::vector<std::string>{"-tonorflash", "-dev", "br23", "-div8",
                                                     "-boot {folder}/uboot boot"}));
    EXPECT_EQ(c.successText, "Download OK");

    struct Split {
        const char* text;
        bool ok;
        std::vector<std::string> args;
    };
    // An empty text gives no arguments; runs of spaces separate; `""` gives an empty argument;
    // quotes inside a word join its parts, so a"b c"d becomes "ab cd"; an unclosed quote fails.
    const Split splits[] = {
        {"", true, {}},
        {"  a   b ", true, {"a", "b"}},
        {"\"\" x", true, {"", "x"}},
        {"a\"b c\"d", true, {"ab cd"}},
        {"\"open", false, {}},
    };
    for (const Split& s : splits) {
        std::vector<std::string> out;
        EXPECT_EQ(splitArguments(s.text, out), s.ok) << s.text;
        if (s.ok) {
            EXPECT_EQ(out, s.args) << s.text;
        }
    }
}

} // namespace
} // namespace nevrix
