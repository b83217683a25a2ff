// nevrix-cli sheet: the tuning sheet is a PDF of the expected pages whose text holds the values of
// every channel.

#include "cli/CliCommand.h"

#include "CliRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace nevrix {
namespace {

using test::runCliCommand;

// Reads the file in binary mode so the PDF bytes come back unchanged. A file that cannot be opened
// gives an empty string, and then the "%PDF-" check below fails.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Standard output of a command, or empty when it cannot run.
std::string commandOutput(const std::string& command) {
    std::string out;
    // popen runs the command through the shell. If popen itself fails, the output stays empty. The
    // caller reads empty output as "the tool is not there".
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        // Reads until fread returns 0, at end of output or on error. Each chunk is appended by its
        // real length n, so a short last chunk is kept whole.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) {
            out.append(buffer, n);
        }
        // The exit status from pclose is ignored; only what reached standard output counts.
        pclose(p);
    }
    return out;
}

// Counts matches that do not overlap, because each search starts after the end of the last match.
// For example, "aaaa" holds "aa" twice, not three times.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

TEST(CliSheet, TheSheetHoldsEveryChannelFourToAPage) {
    test::TempDir dir;
    const std::string spf = dir.file("a.spf");
    // The sheet and the EQ import both work on a profile file, so one is made first.
    ASSERT_EQ(runCliCommand({"profile", "new", spf}).rc, 0);
    const std::string eq = dir.file("eq.txt");
    // One active peaking band, one band that is off, a comment line and a high-pass. The checks
    // below expect the comment's "Linkwitz-Riley, 24 dB/oct" next to the 60 Hz high-pass, and no
    // trace of the 900 Hz band.
    std::ofstream(eq) << "Preamp: -2.5 dB\n"
                         "Filter 1: ON PK Fc 120 Hz Gain -6 dB Q 2\n"
                         "Filter 2: OFF PK Fc 900 Hz Gain 4 dB Q 2\n"
                         "# high-pass: Linkwitz-Riley, 24 dB/oct\n"
                         "Filter 3: ON HP Fc 60 Hz\n";
    // The EQ goes to channel 2 only; the other channels keep their defaults.
    ASSERT_EQ(runCliCommand({"eq", "import", eq, spf, "--channel", "2"}).rc, 0);
    const std::string pdf = dir.file("tune.pdf");
    const test::CliRun r = runCliCommand({"sheet", spf, "-o", pdf});
    ASSERT_EQ(r.rc, 0) << r.err;
    // 12 channels at four a page make 12 / 4 = 3 pages.
    EXPECT_EQ(r.out, pdf + ": tuning sheet of 12 channels on 3 pages\n");

    // The page objects are plain in any PDF: 12 channels, four a page.
    const std::string bytes = readText(pdf);
    // rfind from position 0 can only match at the start, so this is a prefix check.
    ASSERT_EQ(bytes.rfind("%PDF-", 0), 0u);
    // Each pattern needs a line end, "/", or a space right after "/Type /Page". This leaves out
    // the page tree's "/Type /Pages", whose next character is "s".
    EXPECT_EQ(count(bytes, "/Type /Page\n") + count(bytes, "/Type /Page\r") + count(bytes, "/Type /Page/") +
                  count(bytes, "/Type /Page "),
              3)
        << "page objects";

    // -layout keeps the columns, "-" sends the text to standard output, and errors are thrown
    // away. The path is single-quoted so spaces in the temporary folder still work.
    const std::string text = commandOutput("pdftotext -layout '" + pdf + "' - 2>/dev/null");
    if (text.empty()) {
        // The byte-level checks have already passed when this skip happens; only the text checks
        // are left out.
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed: the text of the sheet is not checked";
    }
    for (const char* want : {"model: NX-1280", "CH1 ", "CH12 ", "page 3 of 3", "level: -2.5 dB",
                             "high-pass: 60 Hz, Linkwitz-Riley, 24 dB/oct", "1 120 Hz -6.0 dB Q 2",
                             "delay: 0.000 ms (0.0 cm)", "phase: normal"}) {
        // Layout output pads columns with runs of spaces. Runs are squeezed to one space so that,
        // for example, "1 120 Hz -6.0 dB Q 2" matches whatever the column widths are.
        std::string squeezed;
        for (char c : text) {
            if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') {
                squeezed.push_back(c);
            }
        }
        EXPECT_NE(squeezed.find(want), std::string::npos) << want << "\n" << squeezed;
    }
    // A band that is off is not active.
    EXPECT_EQ(text.find("900 Hz"), std::string::npos);
}

TEST(CliSheet, AFileThatCannotBeReadOrWrittenEndsWithAReason) {
    test::TempDir dir;
    const std::string spf = dir.file("a.spf");
    ASSERT_EQ(runCliCommand({"profile", "new", spf}).rc, 0);
    struct Case {
        std::vector<std::string> args;
        int rc;
        const char* says;
    };
    // Without -o the command is a usage error, rc 2. A missing profile, or an output path in a
    // folder that does not exist, gives rc 1 with a reason.
    const Case cases[] = {
        {{"sheet", spf}, 2, "usage:"},
        {{"sheet", dir.file("none.spf"), "-o", dir.file("t.pdf")}, 1, "refused"},
        {{"sheet", spf, "-o", dir.file("no/such/t.pdf")}, 1, "t.pdf"},
    };
    for (const Case& c : cases) {
        const test::CliRun r = runCliCommand(c.args);
        EXPECT_EQ(r.rc, c.rc) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace nevrix
