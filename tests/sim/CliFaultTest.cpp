// nevrix-cli against a virtual device that misbehaves as --sim-fault asks: every conversation ends
// in bounded time with the right exit code and message, writes no file when it fails, and never
// reports a failure as success. The link and the device run on a manual clock that moves only
// while someone waits on it, so a 10-second reply wait costs no real time.

#include "CliRun.h"
#include "cli/CliCommand.h"
#include "device/Clock.h"

#include "DrivenRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>
#include <unistd.h>

namespace nevrix {
namespace {

using namespace std::chrono_literals;

using test::DrivenRun;
using test::runDriven;

std::vector<std::string> simulated(const std::string& faults, std::vector<std::string> command) {
    std::vector<std::string> args = {"--simulate", "--sim-delay", "0"};
    if (!faults.empty()) {
        args.insert(args.end(), {"--sim-fault", faults});
    }
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

TEST(CliFaults, BadFaultOptionsAreRefusedBeforeAnythingRuns) {
    const std::vector<std::vector<std::string>> bad = {
        {"--simulate", "--sim-fault", "drop=x", "handshake"},
        {"--simulate", "--sim-fault", "explode=1", "handshake"},
        {"--simulate", "--sim-fault", "handshake"},
        {"--simulate", "--sim-delay", "-5", "handshake"},
        {"--simulate", "--sim-fault"},
        {"--sim-fault", "drop=1", "handshake"}, // the faults of a real device are not ours to choose
        {"--sim-delay", "5", "handshake"},
    };
    for (const auto& args : bad) {
        const DrivenRun r = runDriven(args);
        EXPECT_EQ(r.rc, 2) << args[0] << " " << args[1];
        EXPECT_NE(r.err.find("nevrix-cli: "), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// A reply that comes after its request gave up is never the answer to the next one: here the user
// waits past the late reply before typing the next line, so it is already there when the next
// request goes out.
TEST(CliFaults, ALateReplyInTheShellNeverAnswersALaterRequest) {
    auto clock = std::make_shared<device::ManualClock>();
    int in[2];
    int err[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(err), 0);
    cli::CliContext ctx;
    ctx.out = std::tmpfile();
    ctx.in = ::fdopen(in[0], "r");
    ctx.err = ::fdopen(err[1], "w");
    std::setvbuf(ctx.err, nullptr, _IONBF, 0);
    ctx.clock = clock;
    // PC_Connect and the handshake are requests 1 and 2; the first set is the third.
    const std::vector<std::string> args = simulated("late=1@2", {"shell"});
    auto run = std::async(std::launch::async, [&] { return cli::runCli(args, ctx); });
    auto type = [&](const std::string& text) {
        ASSERT_EQ(::write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    type("set Main_Volume_Ctrl 20\n");
    // Move the clock while the request waits, until the shell says it gave up.
    std::string said;
    std::atomic<bool> told{false};
    std::thread reader([&] {
        char c;
        while (!told && ::read(err[0], &c, 1) == 1) {
            said.push_back(c);
            if (said.find("no reply from the device\n") != std::string::npos) {
                told = true;
            }
        }
    });
    const auto started = std::chrono::steady_clock::now();
    while (!told && std::chrono::steady_clock::now() - started < 30s) {
        if (clock->waiters() > 0) {
            clock->advanceAndSettle(1000);
        }
        std::this_thread::sleep_for(200us);
    }
    reader.join();
    ASSERT_TRUE(told.load()) << said;
    // The user reads the message; meanwhile the late reply (value 20) arrives.
    clock->advance(60000);
    type("set Main_Volume_Ctrl 25\nget Get_Main_Volume\nset Main_Volume_Ctrl 7\n");
    ::close(in[1]);
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(run.get(), 1) << "the first set went unanswered";
    std::fclose(ctx.err);
    std::fclose(ctx.in);
    ::close(err[0]);
    const std::string out = test::slurpFile(ctx.out);
    EXPECT_EQ(out.find("value=20"), std::string::npos) << out;
    // Each later command prints its own answer, in order.
    const auto at25 = out.find("value=25");
    const auto second25 = out.find("value=25", at25 + 1);
    const auto at7 = out.find("value=7");
    EXPECT_NE(at25, std::string::npos) << out;
    EXPECT_NE(second25, std::string::npos) << out;
    EXPECT_NE(at7, std::string::npos) << out;
    EXPECT_LT(second25, at7) << out;
}

TEST(CliFaults, MessagesSayWhatHappened) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        int rc;
        const char* says;    // in standard output or standard error
        const char* notSaid; // what would mislead
    };
    const Case cases[] = {
        {"unplugged during the handshake", simulated("unplug=1@1", {"handshake"}), "", 1,
         "the device was disconnected during the handshake", "did not answer"},
        {"raw after an unplug", simulated("unplug=1@0", {"raw", "1", "2", "0xbb", "20"}), "", 1,
         "no reply of type 1 and sub-command 0x02: the device was disconnected", "within"},
        {"raw that waited", simulated("drop=1@0", {"raw", "--wait", "3000", "1", "2", "0xbb", "20"}), "", 1,
         "no reply of type 1 and sub-command 0x02 within 3000 ms", "disconnected"},
        {"shell after an unplug", simulated("unplug=1@3", {"shell"}),
         "set Main_Volume_Ctrl 25\nset Main_Volume_Ctrl 26\nset Main_Volume_Ctrl 27\n", 1,
         "nevrix-cli: Main_Volume_Ctrl: the device was disconnected\n"
         "nevrix-cli: the device is gone; the rest of the input was not run\n",
         "no reply from the device"},
        {"status with a value unanswered", simulated("drop=1@2", {"status"}), "", 1,
         "source: (no reply)\nmain volume: ", "source: 0"},
        {"sync to a whole-configuration name", simulated("", {"sync", "-o", "s.wpf"}), "", 2,
         "sync writes a scene profile (.spf), but s.wpf names a whole configuration", "wrote"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        dir.enter();
        const DrivenRun r = runDriven(c.args, c.input);
        const std::string all = r.out + r.err;
        EXPECT_EQ(r.rc, c.rc) << c.what << ": " << all;
        EXPECT_NE(all.find(c.says), std::string::npos) << c.what << ": " << all;
        EXPECT_EQ(all.find(c.notSaid), std::string::npos) << c.what << ": " << all;
        EXPECT_FALSE(std::filesystem::exists(dir.file("s.wpf"))) << c.what;
    }
}

enum class Expect { Success, Unanswered, Unplugged };

struct Conversation {
    const char* name;
    std::vector<std::string> command; // "{file}" stands for the output file
    std::string input;                // standard input of the shell
    int middle;                       // requests answered before a fault "in the middle"
    const char* unanswered;           // what the error says when the faulty reply never comes
    const char* unplugged;            // ... and when the device goes away
};

TEST(CliFaults, EveryConversationUnderEveryFaultEndsHonestly) {
    const char* handshakeLost = "the device did not answer the handshake";
    const char* handshakeGone = "the device was disconnected during the handshake";
    const Conversation conversations[] = {
        {"handshake", {"handshake"}, "", 1, handshakeLost, handshakeGone},
        {"whole read", {"sync", "-o", "{file}"}, "", 60, "the read is incomplete", "the device is gone"},
        {"set/get",
         {"shell"},
         "set Main_Volume_Ctrl 25\nget Get_Main_Volume\n",
         2,
         "Main_Volume_Ctrl: no reply from the device",
         "Main_Volume_Ctrl: the device was disconnected"},
        {"scene save",
         {"set", "SaveScene", "1", "0"},
         "",
         2,
         "SaveScene: no reply from the device",
         "SaveScene: the device was disconnected"},
    };
    struct Fault {
        const char* item; // KIND=COUNT, started at 0 or at the conversation's middle
        Expect expect;
    };
    const Fault faults[] = {
        {"drop=1", Expect::Unanswered},      {"late=1", Expect::Unanswered},
        {"corrupt=1", Expect::Unanswered},   {"split=1", Expect::Success},
        {"merge=1", Expect::Success},        {"read-error=3", Expect::Success},
        {"silent=1000", Expect::Unanswered}, {"unplug=1", Expect::Unplugged},
    };
    for (const Conversation& c : conversations) {
        for (const Fault& f : faults) {
            for (const bool middle : {false, true}) {
                test::TempDir dir;
                const std::string file = dir.file("live.spf");
                std::vector<std::string> command = c.command;
                for (auto& word : command) {
                    word = word == "{file}" ? file : word;
                }
                const std::string list = std::string(f.item) + "@" + std::to_string(middle ? c.middle : 0);
                const std::string what = std::string(c.name) + " with " + list;
                const DrivenRun r = runDriven(simulated(list, command), c.input);
                // A few reply waits at most, never the minutes a read of a dead device could take.
                EXPECT_LE(r.clockMs, 40000) << what;
                const bool fileWritten = std::filesystem::exists(file);
                if (f.expect == Expect::Success) {
                    EXPECT_EQ(r.rc, 0) << what << ": " << r.err;
                    EXPECT_TRUE(r.err.empty()) << what << ": " << r.err;
                    if (c.command[0] == "sync") {
                        EXPECT_TRUE(fileWritten) << what;
                        EXPECT_NE(r.out.find("wrote " + file), std::string::npos) << what << ": " << r.out;
                    }
                    continue;
                }
                EXPECT_EQ(r.rc, 1) << what << ": " << r.out;
                EXPECT_FALSE(fileWritten) << what;
                EXPECT_EQ(r.out.find("wrote"), std::string::npos) << what << ": " << r.out;
                // At the start every conversation fails in its handshake.
                const char* says = f.expect == Expect::Unplugged ? (middle ? c.unplugged : handshakeGone)
                                                                 : (middle ? c.unanswered : handshakeLost);
                EXPECT_NE(r.err.find(says), std::string::npos) << what << ": " << r.err;
            }
        }
    }
}

} // namespace
} // namespace nevrix
