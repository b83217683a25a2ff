// nevrix-cli mix: a source's routing table read from the device, and one crossing changed.

#include "CliRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace nevrix {
namespace {

using test::runCliCommand;

TEST(CliMix, ShowsTheFactoryRoutingAndChangesOneCrossing) {
    test::TempDir dir;
    const std::string state = dir.file("amp.json");
    // The factory device plays optical: two inputs as rows, the outputs as columns.
    const auto shown = runCliCommand({"--sim-state", state, "mix", "show"});
    ASSERT_EQ(shown.rc, 0) << shown.err;
    EXPECT_NE(shown.out.find("source: 0 (opt), 2 inputs"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("IN1"), std::string::npos);
    EXPECT_NE(shown.out.find("IN2"), std::string::npos);
    EXPECT_EQ(shown.out.find("IN3"), std::string::npos);
    EXPECT_NE(shown.out.find("CH12"), std::string::npos);

    const auto set = runCliCommand({"--sim-state", state, "mix", "set", "bt", "2", "5", "37"});
    ASSERT_EQ(set.rc, 0) << set.err;
    const auto again = runCliCommand({"--sim-state", state, "mix", "show", "--source", "2"});
    ASSERT_EQ(again.rc, 0) << again.err;
    // Row IN2, column CH5 of Bluetooth: the fifth number after the row's name.
    const auto row = again.out.find("IN2");
    ASSERT_NE(row, std::string::npos) << again.out;
    const std::string line = again.out.substr(row, again.out.find('\n', row) - row);
    std::vector<std::string> cells;
    for (std::size_t at = 3; at < line.size();) {
        const auto start = line.find_first_not_of(' ', at);
        if (start == std::string::npos) {
            break;
        }
        const auto end = line.find(' ', start);
        cells.push_back(line.substr(start, end - start));
        at = end == std::string::npos ? line.size() : end;
    }
    ASSERT_GE(cells.size(), 5u) << line;
    EXPECT_EQ(cells[4], "37") << line;

    struct Refused {
        std::vector<std::string> args;
        int rc;
    };
    const Refused refused[] = {
        {{"mix", "set", "bt", "2", "5", "101"}, 2}, // level beyond 100
        {{"mix", "set", "bt", "3", "5", "10"}, 2},  // Bluetooth has two inputs
        {{"mix", "set", "radio", "1", "1", "10"}, 2},
        {{"mix", "show", "--source", "coax"}, 1}, // no coaxial inputs on this record
        {{"mix", "bogus"}, 2},
    };
    for (const auto& r : refused) {
        std::vector<std::string> args{"--sim-state", state};
        args.insert(args.end(), r.args.begin(), r.args.end());
        EXPECT_EQ(runCliCommand(args).rc, r.rc) << r.args.back();
    }
}

} // namespace
} // namespace nevrix
