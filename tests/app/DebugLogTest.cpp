/*
 * Tests the debug log. It writes nothing and creates no file unless a marker file is present, and
 * each line gets a timestamp unless the calling thread turns that off. Messages from several
 * threads must stay whole, and an overlong message is cut at the buffer size. Every test runs with
 * its own temporary folder as working directory, and TearDown closes the log so the next test
 * starts from a closed log.
 */
#include "app/DebugLog.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nevrix {
namespace {

// Matches the "[hh:mm:ss.mmm] " prefix, which is 15 characters long; that is why expected lines
// are compared from offset 15.
const std::regex kTimestamp(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] )");

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override { dir.enter(); }
    void TearDown() override { CloseDebugLog(); }
    // Opens the log with no console, so the test output stays clean.
    void open() { InitConsoleWindow(dir.file("save.log"), nullptr); }
    std::string logText() {
        // The log is closed before its file is read, so the text checked is what the closed log
        // left on disk.
        CloseDebugLog();
        return test::readFile(dir.file("save.log"));
    }
    test::TempDir dir;
};

TEST_F(DebugLogTest, WithoutMarkerTheLogStaysSilentAndCreatesNoFile) {
    // Without savelog.ini in the working directory, StartDiagnosticLog refuses, and DebugLog then
    // writes nothing and returns 0.
    EXPECT_FALSE(StartDiagnosticLog(nullptr));
    EXPECT_EQ(DebugLog("hello %d\n", 1), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("save.log")));
}

TEST_F(DebugLogTest, MarkerReplacesTheFileAndWritesTheIdentityLines) {
    // A single line break in savelog.ini is enough as the marker, and the stale save.log must be
    // replaced, not appended to.
    std::ofstream(dir.file("savelog.ini")).put('\n');
    std::ofstream(dir.file("save.log")) << "old run\n";
    ASSERT_TRUE(StartDiagnosticLog(nullptr));
    const auto text = logText();
    EXPECT_EQ(text.find("old run"), std::string::npos);
    const auto got = lines(text);
    ASSERT_EQ(got.size(), 5u);
    const char* expected[] = {"MODEL_NAME: NX-1280", "FW_MODEL_ID: 96", "SW_MODEL_ID: 131",
                              "VERSION: v6.8.16", "INNER_FW: 1, 35"};
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(std::regex_search(got[i], kTimestamp)) << got[i];
        EXPECT_EQ(got[i].substr(15), expected[i]);
    }
}

TEST_F(DebugLogTest, TimestampSwitchIsPerThreadAndComesBack) {
    open();
    DebugLog("head: ");
    // The switch is per thread. Since "head: " ended without a line break, the other thread's
    // stamped message continues that same line, and only "piece" goes out unstamped.
    gLogTimestamp = false;
    // Another thread's message keeps its timestamp while this thread prints pieces.
    std::thread([] { DebugLog("other thread\n"); }).join();
    DebugLog("piece\n");
    gLogTimestamp = true;
    DebugLog("after\n");
    const auto got = lines(logText());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(std::regex_match(got[0], std::regex(R"(\[.{12}\] head: \[.{12}\] other thread)"))) << got[0];
    EXPECT_EQ(got[1], "piece");
    EXPECT_TRUE(std::regex_search(got[2], kTimestamp));
}

TEST_F(DebugLogTest, ConcurrentWritersNeverInterleaveInsideAMessage) {
    open();
    constexpr int kPerThread = 500;
    auto writer = [](char tag) {
        for (int i = 0; i < kPerThread; ++i) {
            DebugLog("%c%c%c%c%c%c%c%c %04d\n", tag, tag, tag, tag, tag, tag, tag, tag, i);
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    // The main thread dumps bytes meanwhile, so three writers race, and each of the 1500 lines
    // must match one whole message.
    const unsigned char bytes[] = {0xaa, 0x55, 0x03};
    for (int i = 0; i < kPerThread; ++i) {
        DebugLogHex("dump: ", bytes, sizeof bytes);
    }
    a.join();
    b.join();
    const std::regex whole(R"(^\[\d\d:\d\d:\d\d\.\d\d\d\] (aaaaaaaa \d{4}|bbbbbbbb \d{4}|dump: aa 55 03 )$)");
    const auto got = lines(logText());
    ASSERT_EQ(got.size(), 3u * kPerThread);
    for (const auto& line : got) {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    }
}

TEST_F(DebugLogTest, OverlongMessageIsCutAtTheBuffer) {
    open();
    gLogTimestamp = false;
    const std::string big(5000, 'x');
    // The 5000 characters come back as kLogMessageCapacity - 1, both as the return value and as
    // the file's whole text. Timestamps are off so nothing else is in the file.
    EXPECT_EQ(DebugLog("%s", big.c_str()), static_cast<int>(kLogMessageCapacity - 1));
    gLogTimestamp = true;
    EXPECT_EQ(logText(), std::string(kLogMessageCapacity - 1, 'x'));
}

} // namespace
} // namespace nevrix
