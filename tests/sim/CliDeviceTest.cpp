// The device commands of nevrix-cli on the virtual device.

#include "cli/CliCommand.h"

#include "app/DebugLog.h"

#include "CliRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace nevrix {
namespace {

using test::CliRun;

// A thin wrapper around runCliCommand for these tests.
CliRun run(const std::vector<std::string>& args) {
    return test::runCliCommand(args);
}

// The default simulated device is sim:nevrix-0, model id 96, firmware 1.35. Asking for any other
// device path fails with exit code 1.
TEST(CliDevice, DevicesAndHandshakeOnTheVirtualDevice) {
    const auto devices = run({"--simulate", "devices"});
    EXPECT_EQ(devices.rc, 0);
    EXPECT_EQ(devices.out, "sim:nevrix-0\n  manufacturer: Nevrix\n  product: Virtual DSP amplifier\n"
                           "  serial: SIM-0001\n  access: ok\n");

    const auto hs = run({"--simulate", "handshake"});
    EXPECT_EQ(hs.rc, 0) << hs.err;
    EXPECT_EQ(hs.out, "device: sim:nevrix-0\nmode: normal\nmodel id: 96\nfirmware: 1.35\n");

    const auto wrongPath = run({"--simulate", "--device", "/dev/hidraw99", "handshake"});
    EXPECT_EQ(wrongPath.rc, 1);
    EXPECT_EQ(wrongPath.err, "nevrix-cli: no device at /dev/hidraw99\n");
}

TEST(CliDevice, RawPrintsWhatWentOutAndWhatCameBack) {
    // The decimal payload 20 shows up as hex 14, both in the bytes sent and in the decoded lines
    // of the request and the reply.
    const auto r = run({"--simulate", "raw", "1", "2", "0xbb", "20"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out.find("sent: 00 aa 55 04 01 02 bb 14 2a 00"), 0u) << r.out;
    EXPECT_NE(r.out.find("  CMD_DSP DSP_VOLUME OP_SET, payload: 14\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("received: aa 55 04 01 02 dd 14 08\n  CMD_DSP DSP_VOLUME OP_UPDATE, payload: 14\n"),
              std::string::npos)
        << r.out;

    // --wait 20 gives up after 20 ms. The unanswered request ends with exit code 1, and the
    // message goes to standard output.
    const auto unanswered = run({"--simulate", "raw", "--wait", "20", "2", "1", "102"});
    EXPECT_EQ(unanswered.rc, 1);
    EXPECT_NE(unanswered.out.find("no reply of type 2 and sub-command 0x01 within 20 ms"), std::string::npos);

    // Usage errors exit with 2: a missing value, a byte above 255, a non-numeric argument, or a
    // negative wait or payload.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--simulate", "raw", "1", "2"},
                                                {"--simulate", "raw", "1", "2", "256"},
                                                {"--simulate", "raw", "1", "x", "102"},
                                                {"--simulate", "raw", "1", "2", "102", "-1"}}) {
        EXPECT_EQ(run(bad).rc, 2) << bad.back();
    }
    // 58 zero payload bytes are more than raw accepts, so the run is refused with exit code 2.
    std::vector<std::string> tooLong = {"--simulate", "raw", "1", "6", "187"};
    tooLong.resize(tooLong.size() + 58, "0");
    EXPECT_EQ(run(tooLong).rc, 2);
}

// enter() makes the temporary directory the working directory. The empty savelog.ini and the
// save.log it produces both live there.
TEST(CliDevice, SaveLogHoldsEveryReportInHex) {
    test::TempDir dir;
    dir.enter();
    std::ofstream(dir.file("savelog.ini")).close();
    ASSERT_TRUE(StartDiagnosticLog(nullptr));
    EXPECT_EQ(run({"--simulate", "handshake"}).rc, 0);
    CloseDebugLog();
    const std::string log = test::readFile(dir.file("save.log"));
    const std::string marker = "] begain to write data to devices:\n";
    std::vector<std::string> written;
    // Collects the rest of the line after each write marker, one entry per report sent.
    for (auto at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        written.push_back(
            log.substr(at + marker.size(), log.find('\n', at + marker.size()) - at - marker.size()));
    }
    // PC_Connect(1), the handshake, PC_Connect(0) when closing.
    ASSERT_EQ(written.size(), 3u) << log;
    // The second write is the handshake. Each of the 65 bytes takes two hex digits and a space, 65
    // × 3 = 195 characters.
    EXPECT_EQ(written[1].rfind("00 aa 55 03 03 08 bb 37 00", 0), 0u) << written[1];
    EXPECT_EQ(written[1].size(), 65u * 3) << "all 65 bytes on one line";
    EXPECT_NE(log.find("read data: aa 55 07 03 08 dd 00 60 01 23 8d 00"), std::string::npos);
    EXPECT_NE(log.find("model = 96, master verion = 1, slave verion = 35\n"), std::string::npos);
}

} // namespace
} // namespace nevrix
