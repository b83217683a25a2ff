// nevrix-cli firmware on the virtual device, and --sim-firmware.

#include "cli/CliCommand.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"

#include "CliRun.h"
#include "FirmwareImages.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace nevrix {
namespace {

using device::ImageKind;
using test::CliRun;

// Tests the firmware subcommands of the command-line tool: "check" reads an image file and prints
// its header fields or a refusal reason, "update" sends the image to the virtual device in blocks,
// and --sim-firmware sets the version that device reports. The fixture writes built images into a
// temporary directory through image(). blocksInLog rebuilds the sent bytes from the debug log so a
// test can compare them with the image data. Tests that read save.log open it with
// InitConsoleWindow before the run and close it with CloseDebugLog afterwards, so the whole log is
// written before it is read.
class CliFirmwareTest : public ::testing::Test {
protected:
    std::string image(const test::ImageShape& shape, const std::string& name = {}) {
        // With no name the file gets the name imageFileName gives for its kind; the "firmware.bin"
        // case below shows that a plain name is refused as no firmware image.
        const std::string path = dir.file(name.empty() ? test::imageFileName(shape.kind) : name);
        test::writeBytes(path, test::imageFile(shape));
        return path;
    }
    // Every image byte that went out in a block report, as save.log records the reports written.
    static std::vector<std::uint8_t> blocksInLog(const std::string& logText, std::size_t size) {
        // Bytes that no logged report covers stay zero.
        std::vector<std::uint8_t> image(size, 0);
        std::istringstream lines(logText);
        std::string line;
        // Report id, marks, length 39 (36 payload bytes), MCU, block, set.
        const std::string mark = "00 aa 55 27 03 03 bb ";
        while (std::getline(lines, line)) {
            const auto at = line.find(mark);
            if (at == std::string::npos) {
                continue;
            }
            // The payload starts right after the marker, and reading stops at 36 bytes, the
            // payload length the marker carries.
            std::istringstream hex(line.substr(at + mark.size()));
            std::vector<std::uint8_t> payload;
            for (std::string byte; hex >> byte && payload.size() < 36;) {
                payload.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
            }
            // The first four payload bytes are the block's big-endian offset into the image; for
            // example, 00 00 03 e0 gives offset 992.
            const std::uint32_t offset =
                (std::uint32_t(payload[0]) << 24) | (payload[1] << 16) | (payload[2] << 8) | payload[3];
            // Each block carries 32 image bytes after the offset, and the size bound drops the
            // padding of the last block: for 1000 bytes the block at offset 992 writes only 8
            // bytes.
            for (std::size_t i = 0; i < 32 && offset + i < size; ++i) {
                image[offset + i] = payload[4 + i];
            }
        }
        return image;
    }
    test::TempDir dir;
};

TEST_F(CliFirmwareTest, CheckPrintsTheImageOrRefusesIt) {
    const auto file = test::imageFile({ImageKind::Mcu, 100});
    char sum[16];
    // The expected checksum is the byte sum of every file byte except the last four, formatted as
    // eight hex digits the way check prints it.
    std::snprintf(sum, sizeof sum, "0x%08x", device::imageByteSum(std::span(file).first(file.size() - 4)));
    // No device is used here, and the image is judged valid for model id 96.
    const auto ok = test::runCliCommand({"firmware", "check", image({ImageKind::Mcu, 100})});
    EXPECT_EQ(ok.rc, 0) << ok.err;
    EXPECT_EQ(ok.out, std::string("kind: MCU application\nmodel id: 96\nimage part: 1\ndata size: 100 bytes\n"
                                  "checksum: ") +
                          sum + " (holds)\nvalid for model id 96\n");

    auto corrupt = test::imageFile({ImageKind::Flash, 120});
    // Flipping one bit leaves the file readable but makes its checksum no longer hold.
    corrupt[40] ^= 0x10;
    test::writeBytes(dir.file("BAD_FLASH_UPG.BIN"), corrupt);
    struct Case {
        std::string path;
        const char* reason;
    };
    // The refusals are: a wrong checksum, an image for model id 47, a file name that marks no
    // image, and a path that was never written.
    const Case cases[] = {
        {dir.file("BAD_FLASH_UPG.BIN"), "refused: the checksum does not match the file's bytes"},
        {image({ImageKind::Mcu, 100, 47}), "refused: the image is made for another model"},
        {image({ImageKind::Mcu, 100}, "firmware.bin"), "the file name marks no firmware image"},
        {dir.file("MISSING_MCU_UPG.BIN"), "the file cannot be read"},
    };
    for (const Case& c : cases) {
        // With --simulate too, every refused check exits 2 and gives its reason on standard error.
        const auto r = test::runCliCommand({"--simulate", "firmware", "check", c.path});
        EXPECT_EQ(r.rc, 2) << c.path;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

TEST_F(CliFirmwareTest, UpdateSendsExactlyTheImageAndTheDeviceTakesIt) {
    const std::string path = image({ImageKind::Mcu, 1000, 96, 1, 40});
    // Every report written during the update goes to save.log, which blocksInLog reads afterwards.
    InitConsoleWindow(dir.file("save.log"), nullptr);
    const auto r = test::runCliCommand({"--simulate", "--sim-firmware", "1.20", "firmware", "update", path});
    CloseDebugLog();
    EXPECT_EQ(r.rc, 0) << r.err;
    // At 32 data bytes per block, 1000 bytes need 32 blocks, the last one partly filled.
    EXPECT_NE(r.out.find("blocks sent: 32\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("upgrade: done\nafter the restart: normal firmware\n"), std::string::npos) << r.out;
    std::ifstream log(dir.file("save.log"));
    const std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // Matching the rebuilt bytes against the image data shows that every data byte went out at its
    // own offset.
    EXPECT_EQ(blocksInLog(logText, 1000), test::imageData(1000));
}

TEST_F(CliFirmwareTest, UpdateRefusalsAndFailuresExitNonZero) {
    auto corrupt = test::imageFile({ImageKind::Mcu, 100});
    // The checksum no longer holds, so update has to refuse before it opens the transfer.
    corrupt[7] ^= 0x01;
    test::writeBytes(dir.file("BAD_MCU_UPG.BIN"), corrupt);
    InitConsoleWindow(dir.file("save.log"), nullptr);
    const auto refused =
        test::runCliCommand({"--simulate", "firmware", "update", dir.file("BAD_MCU_UPG.BIN")});
    CloseDebugLog();
    EXPECT_EQ(refused.rc, 2);
    EXPECT_NE(refused.err.find("checksum does not match the file's bytes; nothing was sent"),
              std::string::npos);
    std::ifstream log(dir.file("save.log"));
    const std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The test takes the absence of this log text to mean that no report was written.
    EXPECT_EQ(logText.find("begain to write data"), std::string::npos) << "no report went out";

    // Handshake, PC connect, enter, start, then three blocks before the device is unplugged.
    const auto unplugged = test::runCliCommand(
        {"--simulate", "--sim-fault", "unplug=1@7", "firmware", "update", image({ImageKind::Flash, 400})});
    // A failure during the transfer exits 1, unlike the refusals and usage errors, which exit 2.
    EXPECT_EQ(unplugged.rc, 1);
    EXPECT_NE(unplugged.err.find("the upgrade failed: the device was disconnected during the transfer"),
              std::string::npos)
        << unplugged.err;
    EXPECT_NE(unplugged.out.find("blocks sent: 4\n"), std::string::npos) << unplugged.out;

    // "Not ready" on a block only delays it.
    const auto busy = test::runCliCommand(
        {"--simulate", "--sim-fault", "not-ready=2@5", "firmware", "update", image({ImageKind::Flash, 400})});
    EXPECT_EQ(busy.rc, 0) << busy.err;
    // Delayed blocks are retried, so the run still succeeds.
    EXPECT_NE(busy.out.find("blocks sent: 8\n"), std::string::npos) << busy.out;

    // A missing image path and an unknown firmware action are usage errors.
    EXPECT_EQ(test::runCliCommand({"--simulate", "firmware", "update"}).rc, 2);
    EXPECT_EQ(test::runCliCommand({"--simulate", "firmware", "flash", "x"}).rc, 2);
}

// The image must suit the model the device is, which need not be the first record's: the model the
// virtual device is asked to be, or the one the device reports in its handshake.
TEST_F(CliFirmwareTest, TheImageIsJudgedByTheModelTheDeviceIs) {
    const std::string forDemo = image({ImageKind::Mcu, 200, 201, 1, 40}, "D16_MCU_UPG.BIN");
    const std::string forFirst = image({ImageKind::Mcu, 200, 96, 1, 40}, "NX_MCU_UPG.BIN");
    struct Case {
        std::vector<std::string> args;
        int rc;
        const char* says; // in standard output for rc 0, else in standard error
    };
    // With --sim-model 201 the device is model 201; with plain --simulate it is model 96, so the
    // same image passes in one case and is refused in the other.
    const Case cases[] = {
        {{"--sim-model", "201", "firmware", "check", forDemo}, 0, "valid for model id 201"},
        {{"--sim-model", "201", "firmware", "check", forFirst}, 2, "the image is made for another model"},
        {{"--sim-model", "201", "--sim-firmware", "1.20", "firmware", "update", forDemo}, 0, "upgrade: done"},
        {{"--sim-model", "201", "firmware", "update", forFirst},
         2,
         "refused for model 201: the image is made for another model; nothing was sent"},
        {{"--simulate", "firmware", "update", forDemo},
         2,
         "refused for model 96: the image is made for another model; nothing was sent"},
    };
    for (const Case& c : cases) {
        // Each run starts from the first record, as a new process does.
        changeModel(0, nullptr);
        const auto r = test::runCliCommand(c.args);
        EXPECT_EQ(r.rc, c.rc) << r.out << r.err;
        // Successful runs are checked on standard output and failures on standard error.
        EXPECT_NE((c.rc == 0 ? r.out : r.err).find(c.says), std::string::npos) << r.out << r.err;
        if (c.rc != 0) {
            // A refused update prints no block count, showing that the transfer never started.
            EXPECT_EQ(r.out.find("blocks sent"), std::string::npos) << r.out;
        }
    }
    changeModel(0, nullptr);
}

TEST(CliSimFirmware, TheVirtualDeviceReportsTheVersionGiven) {
    const auto hs = test::runCliCommand({"--simulate", "--sim-firmware", "1.20", "handshake"});
    EXPECT_EQ(hs.rc, 0) << hs.err;
    EXPECT_NE(hs.out.find("firmware: 1.20\n"), std::string::npos) << hs.out;
    // Each of these is refused: a missing minor part, a part that is not a number, a part above
    // 255, three parts, and an empty version.
    for (const char* bad : {"1", "1.x", "256.0", "1.2.3", ""}) {
        const auto r = test::runCliCommand({"--simulate", "--sim-firmware", bad, "handshake"});
        EXPECT_EQ(r.rc, 2) << bad;
    }
    // The option is refused with exit 2 when it is given without --simulate.
    EXPECT_EQ(test::runCliCommand({"--sim-firmware", "1.20", "handshake"}).rc, 2)
        << "needs the virtual device";
}

} // namespace
} // namespace nevrix
