#pragma once

// The firmware upgrade over the HID link: enter the upgrade mode, wait for the device to come back,
// start, stream the image in acknowledged blocks, finish.
//
// The upgrade takes the link for itself (DspDevice::SetUpgrading) from UpgradeStart until the end:
// queued requests are dropped meanwhile, so no edit can reach a device that is in its upgrade mode,
// and the queue is drained before the first upgrade request goes out.
//
// Every block waits for its own acknowledgement and no block is sent twice. An acknowledgement
// "not ready" makes the next step wait for one more report from the device instead of sending the
// next block; no acknowledgement for kAckLimitMs after a block ends the upgrade as failed. The caller
// runs UpgradeStep in a loop until it returns more than 100; a single step blocks at most for one
// reply wait. All waits go through the link's clock.

#include "device/Clock.h"
#include "device/FirmwareImage.h"

#include <cstdint>
#include <string>

namespace nevrix::device {

class DspDevice;

// The upgrade state as the device's tools number it (the link's sys_upg_status).
enum class UpgStatus : int {
    Idle = 0,
    Enter = 0x10,       // an MCU or bootloader image is loaded; entering the upgrade mode
    Start = 0x20,       // upgrade mode entered
    SendBinData = 0x30, // the device is ready for the next block
    WaitingAck = 0x31,  // a block went out; its acknowledgement is awaited
    Finish = 0x40,      // the finish request went out
    Fail = 0x50,        // the device refused, stopped answering or was lost
    ChipErased = 0x60,  // the DSP flash chip was erased
};

// Results of UpgradeStart.
inline constexpr int kUpgStarted = 0;
inline constexpr int kUpgFileOpenError = 1;
inline constexpr int kUpgFileInvalid = 2;
inline constexpr int kUpgConnectFail = 3;
inline constexpr int kUpgRefused = 4;
// Results of UpgradeStep above the progress 0..100.
inline constexpr int kUpgDone = 101;
inline constexpr int kUpgFailed = 255;

inline constexpr int kMcuBlockSize = 32;
inline constexpr int kFlashBlockSize = 50;

struct UpgradeTiming {
    // The device's restart into its upgrade mode: closed, this long, then up to reopenTries opens
    // reopenPauseMs apart. A HID layer that knows its device's restart time (the virtual device)
    // replaces restartWaitMs.
    int restartWaitMs = 8000;
    int reopenTries = 10;
    int reopenPauseMs = 500;
    int replyWaitMs = 10000; // one wait for an acknowledgement
    int ackLimitMs = 30000;  // a block unacknowledged this long ends the upgrade
};

// The wait for a device that restarts (into its upgrade mode, or into new firmware after one): the
// link is closed, the device's restart time passes, then it is opened again by identity. True when
// it is open again.
bool reopenAfterRestart(DspDevice& link, const UpgradeTiming& timing);

class FirmwareUpgrade {
public:
    explicit FirmwareUpgrade(DspDevice& link, UpgradeTiming timing = {});
    // Gives the link back if an upgrade is still running.
    ~FirmwareUpgrade();
    FirmwareUpgrade(const FirmwareUpgrade&) = delete;
    FirmwareUpgrade& operator=(const FirmwareUpgrade&) = delete;

    // With the check off, an image made for another model is accepted (mCheckID of the record).
    void setCheckModel(bool on) { mCheckModel = on; }

    // Loads and checks the file, enters the upgrade mode, waits for the device's restart and
    // starts; kUpgStarted when the device is ready for the first block. eraseFirst erases the DSP
    // flash chip before a DSP image.
    int UpgradeStart(const std::string& path, bool eraseFirst = false);
    // The same with an image already loaded and checked.
    int UpgradeStart(FirmwareImage image, bool eraseFirst = false);
    // One step: sends a block and waits for its acknowledgement, or waits once more for one. Returns
    // the progress 0..100, kUpgDone after the finished image was confirmed, kUpgFailed otherwise.
    int UpgradeStep();

    UpgStatus status() const { return mStatus; }
    ImageKind kind() const { return mImage.kind; }
    ImageCheck lastCheck() const { return mCheck; }
    int blocksSent() const { return mBlocksSent; }
    // Image bytes sent so far and in all.
    std::size_t bytesSent() const { return mSent; }
    std::size_t totalBytes() const { return mImage.data.size(); }
    // Milliseconds on the link's clock from the start acknowledgement to the end of the transfer.
    Clock::Ms blockPhaseMs() const { return mBlockPhaseEnd - mBlockPhaseStart; }
    // Why the upgrade did not start or failed, in words; empty while all is well.
    const std::string& failure() const { return mFailure; }

private:
    int startFailed(int result, std::string why);
    void fail(std::string why);
    int finished(bool ok);
    void sendNextBlock();
    void sendFinish();
    void awaitAck();
    int progress() const;

    DspDevice& mLink;
    UpgradeTiming mTiming;
    bool mCheckModel = true;
    FirmwareImage mImage;
    ImageCheck mCheck = ImageCheck::Ok;
    UpgStatus mStatus = UpgStatus::Idle;
    bool mHoldsLink = false;
    // Image bytes sent. MCU images go from their end: the bytes at offsets total - mSent .. total - 1
    // are out; DSP images go upwards: offsets 0 .. mSent - 1.
    std::size_t mSent = 0;
    int mBlocksSent = 0;
    Clock::Ms mBlockSentAt = 0;
    Clock::Ms mBlockPhaseStart = 0;
    Clock::Ms mBlockPhaseEnd = 0;
    int mResult = kUpgFailed; // what UpgradeStep returns once the upgrade has ended
    std::string mFailure;
};

} // namespace nevrix::device
