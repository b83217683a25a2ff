/*
 * Drives a firmware image onto the device over the DspDevice link as a state machine kept in
 * mStatus. UpgradeStart does the blocking setup: it holds the link and drains its queue,
 * optionally erases the DSP chip, sends the enter request, waits out a restart and reopens, then
 * sends the start request and leaves mStatus at SendBinData. The caller then repeats UpgradeStep,
 * each call sending one block, waiting once more for an acknowledgement, or sending the finish
 * request. requestsOf maps each ImageKind to its packet type and sub-commands, so one sequence
 * serves all three kinds. startFailed and finished release the link when they hold it.
 */
#include "device/FirmwareUpgrade.h"

#include "app/DebugLog.h"
#include "device/DspDevice.h"

#include <algorithm>
#include <array>

namespace nevrix::device {

namespace {

// enter always goes out as an Mcu packet; start, block and finish use startType.
struct KindRequests {
    PacketType startType;
    std::uint8_t enter;
    std::uint8_t start;
    std::uint8_t block;
    std::uint8_t finish;
};

// Mcu and None fall through to the MCU application's requests; Flash still enters with
// McuSub::UpgEnter.
KindRequests requestsOf(ImageKind kind) {
    switch (kind) {
    case ImageKind::Bootloader:
        return {PacketType::Mcu, raw(McuSub::BlUpgEnter), raw(McuSub::BlUpgStart), raw(McuSub::BlUpgData),
                raw(McuSub::BlUpgFinish)};
    case ImageKind::Flash:
        return {PacketType::Flash, raw(McuSub::UpgEnter), raw(FlashSub::UpgStart), raw(FlashSub::UpgData),
                raw(FlashSub::UpgFinish)};
    case ImageKind::Mcu:
    case ImageKind::None:
        break;
    }
    return {PacketType::Mcu, raw(McuSub::UpgEnter), raw(McuSub::UpgStart), raw(McuSub::UpgData),
            raw(McuSub::UpgFinish)};
}

// Writes v big-endian into out[0..3]: 0x00000132 becomes 00 00 01 32.
void putU32be(std::uint8_t* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}

} // namespace

bool reopenAfterRestart(DspDevice& link, const UpgradeTiming& timing) {
    // A non-negative restart time from the link replaces timing.restartWaitMs. Each failed open is
    // followed by a pause, so with the defaults the wait before giving up is 8000 + 10 × 500 =
    // 13000 ms plus the open attempts. With reopenTries 0 it returns false without opening.
    const int known = link.RestartMs();
    const int waitMs = known >= 0 ? known : timing.restartWaitMs;
    link.CloseHIDDevice(false);
    Clock& clock = link.clock();
    clock.sleepFor(waitMs);
    for (int i = 0; i < timing.reopenTries; ++i) {
        link.OpenHIDDevice("");
        if (link.IsOpen()) {
            return true;
        }
        clock.sleepFor(timing.reopenPauseMs);
    }
    return false;
}

FirmwareUpgrade::FirmwareUpgrade(DspDevice& link, UpgradeTiming timing) : mLink(link), mTiming(timing) {}

FirmwareUpgrade::~FirmwareUpgrade() {
    // Releases only a link this object took, so an idle or finished upgrade leaves the upgrading
    // flag alone.
    if (mHoldsLink) {
        mLink.SetUpgrading(false);
    }
}

int FirmwareUpgrade::UpgradeStart(const std::string& path, bool eraseFirst) {
    DebugLog("UpgradeStart %s\n", path.c_str());
    FirmwareImage image;
    // On a failed check the partly filled image is kept in mImage, so kind() can still tell what
    // the file was taken for.
    mCheck = loadImageFile(path, mCheckModel, mLink.GetModelParams().fwModelId, image);
    if (mCheck != ImageCheck::Ok) {
        mImage = std::move(image);
        DebugLog("UpgradeStart UPG_FILE_INVALID: %s\n", describeImageCheck(mCheck));
        // An unreadable file gives kUpgFileOpenError; every other failed check gives
        // kUpgFileInvalid.
        return startFailed(mCheck == ImageCheck::CannotOpen ? kUpgFileOpenError : kUpgFileInvalid,
                           describeImageCheck(mCheck));
    }
    return UpgradeStart(std::move(image), eraseFirst);
}

int FirmwareUpgrade::startFailed(int result, std::string why) {
    // Leaves the object Idle with mResult kUpgFailed, so a later UpgradeStep returns kUpgFailed at
    // once without sending anything.
    mStatus = UpgStatus::Idle;
    mResult = kUpgFailed;
    mFailure = std::move(why);
    if (mHoldsLink) {
        mHoldsLink = false;
        mLink.SetUpgrading(false);
    }
    DebugLog("UpgradeStart return %d: %s\n", result, mFailure.c_str());
    return result;
}

int FirmwareUpgrade::UpgradeStart(FirmwareImage image, bool eraseFirst) {
    mImage = std::move(image);
    mSent = 0;
    mBlocksSent = 0;
    mFailure.clear();
    mCheck = ImageCheck::Ok;
    if (mImage.kind == ImageKind::None) {
        mCheck = ImageCheck::NotAnImage;
        return startFailed(kUpgFileInvalid, describeImageCheck(mCheck));
    }
    if (!mLink.IsOpen()) {
        return startFailed(kUpgConnectFail, "no device is connected");
    }
    // From here on the device hears nothing but the upgrade: what was queued before goes first.
    mLink.DisableCmdCtrl();
    mLink.SetUpgrading(true);
    // Set right after taking the link, so that every failure from here on gives it back through
    // startFailed.
    mHoldsLink = true;
    if (!mLink.WaitQueueIdle(DspDevice::kDefaultReplyWaitMs)) {
        return startFailed(kUpgConnectFail, "the link stayed busy with earlier requests");
    }
    const KindRequests req = requestsOf(mImage.kind);
    // MCU and bootloader images are marked Enter until the enter request is acknowledged. A Flash
    // image is marked Start, or ChipErased once an erase is confirmed.
    mStatus = mImage.kind == ImageKind::Flash ? UpgStatus::Start : UpgStatus::Enter;
    if (mImage.kind == ImageKind::Flash && eraseFirst) {
        // Its outcome does not stop the sequence: the device erases again as it writes.
        const bool erased = mLink.Request(PacketType::Flash, raw(FlashSub::ChipErase), OpType::Set, {}, true,
                                          mTiming.replyWaitMs);
        DebugLog("FLASH CHIP ERASE: %s\n", erased ? "ACK_READY" : "no confirmation");
        if (erased) {
            mStatus = UpgStatus::ChipErased;
        }
    }
    // Sampled before the enter request; the restart wait below runs only when it was 1.
    const bool normalFirmware = mLink.normal_mode() == 1;
    if (!mLink.Request(PacketType::Mcu, req.enter, OpType::Set, {}, true, mTiming.replyWaitMs)) {
        return startFailed(kUpgRefused, std::string("the device did not enter its upgrade mode: ") +
                                            describeRequestEnd(DspDevice::LastRequestEnd()));
    }
    mStatus = UpgStatus::Start;
    // The bootloader is replaced by the application, which stays on the bus; every other image is
    // taken by the loader, which the device restarts into.
    if (normalFirmware && mImage.kind != ImageKind::Bootloader && !reopenAfterRestart(mLink, mTiming)) {
        DebugLog("UpgradeStart Device not Connected\n");
        return startFailed(kUpgConnectFail, "the device was not found again after its restart");
    }
    DebugLog("UpgradeStart Device Connected\n");
    if (!mLink.Request(req.startType, req.start, OpType::Set, mImage.startParams, true,
                       mTiming.replyWaitMs)) {
        return startFailed(kUpgRefused, std::string("the device did not start the upgrade: ") +
                                            describeRequestEnd(DspDevice::LastRequestEnd()));
    }
    DebugLog("UPG_START: ACK_READY, %s of %zu bytes\n", imageKindName(mImage.kind), mImage.data.size());
    mStatus = UpgStatus::SendBinData;
    mBlockPhaseStart = mLink.clock().now();
    // Both ends start equal, so blockPhaseMs() is 0 until a block is acknowledged or the transfer
    // ends.
    mBlockPhaseEnd = mBlockPhaseStart;
    return kUpgStarted;
}

int FirmwareUpgrade::progress() const {
    const std::size_t total = mImage.data.size();
    // Rounded down: 1000 of 3000 bytes gives 33. mSent never passes total, since every block is
    // bounded by what remains, and an empty image counts as 100.
    return total == 0 ? 100 : static_cast<int>(mSent * 100 / total);
}

void FirmwareUpgrade::fail(std::string why) {
    DebugLog("upgrade failed: %s\n", why.c_str());
    mFailure = std::move(why);
    mStatus = UpgStatus::Fail;
}

int FirmwareUpgrade::finished(bool ok) {
    mBlockPhaseEnd = mLink.clock().now();
    mStatus = UpgStatus::Idle;
    mResult = ok ? kUpgDone : kUpgFailed;
    // The data is freed, so totalBytes() reports 0 afterwards; mResult is kept for later steps in
    // the Idle state.
    mImage.data.clear();
    mImage.data.shrink_to_fit();
    if (mHoldsLink) {
        mHoldsLink = false;
        mLink.SetUpgrading(false);
    }
    return mResult;
}

int FirmwareUpgrade::UpgradeStep() {
    // A step does one of block send, acknowledgement wait or finish. A Finish or Fail reached
    // during it becomes the final result in the same call.
    switch (mStatus) {
    case UpgStatus::SendBinData:
        if (mSent >= mImage.data.size()) {
            sendFinish();
        } else {
            sendNextBlock();
        }
        break;
    case UpgStatus::WaitingAck:
        awaitAck();
        break;
    case UpgStatus::Fail:
        return finished(false);
    case UpgStatus::Idle:
        return mResult;
    default:
        // Never left in another state by UpgradeStart: a start that was not acknowledged failed.
        fail("the upgrade was not started");
        return finished(false);
    }
    if (mStatus == UpgStatus::Finish) {
        return finished(true);
    }
    if (mStatus == UpgStatus::Fail) {
        return finished(false);
    }
    return progress();
}

void FirmwareUpgrade::sendNextBlock() {
    const KindRequests req = requestsOf(mImage.kind);
    const std::size_t total = mImage.data.size();
    // Sized for the larger layout (4-byte offset, 1-byte length and 50 data bytes) and
    // value-initialised.
    std::array<std::uint8_t, 4 + 1 + kFlashBlockSize> block{};
    std::size_t payloadSize = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
    if (mImage.kind == ImageKind::Flash) {
        // A 120-byte DSP image goes out as 50, 50 and 20 bytes at offsets 0, 50 and 100.
        offset = mSent;
        length = std::min<std::size_t>(kFlashBlockSize, total - mSent);
        putU32be(block.data(), static_cast<std::uint32_t>(offset));
        block[4] = static_cast<std::uint8_t>(length);
        std::copy_n(mImage.data.begin() + static_cast<std::ptrdiff_t>(offset), length, block.begin() + 5);
        payloadSize = 5 + length;
    } else {
        // From the end: the odd-sized tail first, so that every later block is whole and offset 0 last.
        const std::size_t remaining = total - mSent;
        // Total 70: first 70 % 32 = 6 bytes at offset 64, then 32 at offset 32 and 32 at offset 0.
        // A total that is a multiple of 32 goes in whole blocks only.
        length = (mSent == 0 && total % kMcuBlockSize != 0) ? total % kMcuBlockSize : kMcuBlockSize;
        offset = remaining - length;
        putU32be(block.data(), static_cast<std::uint32_t>(offset));
        std::copy_n(mImage.data.begin() + static_cast<std::ptrdiff_t>(offset), length, block.begin() + 4);
        payloadSize = 4 + kMcuBlockSize; // a short block is zero-padded
    }
    if (!mLink.IsOpen()) {
        fail("the device was disconnected during the transfer");
        return;
    }
    const bool acked = mLink.Request(req.startType, req.block, OpType::Set,
                                     std::span(block.data(), payloadSize), true, mTiming.replyWaitMs);
    const RequestEnd end = DspDevice::LastRequestEnd();
    if (end == RequestEnd::WriteFailed || end == RequestEnd::LinkBusy || end == RequestEnd::NotOpen ||
        end == RequestEnd::NotSent) {
        // Never written, so it counts as neither sent nor lost; sending it again could double it.
        fail(std::string("a block could not be sent: ") + describeRequestEnd(end));
        return;
    }
    // The block was written, so it counts as sent with or without an acknowledgement; from here it
    // is only awaited, never resent.
    ++mBlocksSent;
    mSent += length;
    if (end == RequestEnd::Ok && acked) {
        mStatus = UpgStatus::SendBinData;
        mBlockPhaseEnd = mLink.clock().now();
        return;
    }
    if (end == RequestEnd::DeviceGone) {
        fail("the device was disconnected during the transfer");
        return;
    }
    mStatus = UpgStatus::WaitingAck;
    // The time already waited counts against the limit.
    mBlockSentAt = mLink.clock().now() - (end == RequestEnd::NoReply ? mTiming.replyWaitMs : 0);
    DebugLog("block at offset %zu: %s, waiting for another report\n", offset,
             end == RequestEnd::Refused ? "NOT_READY" : "no acknowledgement yet");
}

void FirmwareUpgrade::awaitAck() {
    const KindRequests req = requestsOf(mImage.kind);
    Clock& clock = mLink.clock();
    // left is zero or less once ackLimitMs has passed. Each wait is capped by left and by
    // replyWaitMs.
    const Clock::Ms left = mBlockSentAt + mTiming.ackLimitMs - clock.now();
    if (left <= 0) {
        fail("the device stopped acknowledging blocks");
        return;
    }
    if (mLink.AwaitReply(req.startType, req.block,
                         static_cast<int>(std::min<Clock::Ms>(left, mTiming.replyWaitMs)))) {
        mStatus = UpgStatus::SendBinData;
        mBlockPhaseEnd = clock.now();
        return;
    }
    const RequestEnd end = DspDevice::LastRequestEnd();
    // A lost device fails at once. Refused just waits again, and any other end fails only once
    // ackLimitMs has passed since mBlockSentAt.
    if (end == RequestEnd::DeviceGone || end == RequestEnd::NotOpen) {
        fail("the device was disconnected during the transfer");
    } else if (end == RequestEnd::Refused) {
        DebugLog("NOT_READY again, waiting for another report\n");
    } else if (clock.now() - mBlockSentAt >= mTiming.ackLimitMs) {
        fail("the device stopped acknowledging blocks");
    }
}

void FirmwareUpgrade::sendFinish() {
    const KindRequests req = requestsOf(mImage.kind);
    mBlockPhaseEnd = mLink.clock().now();
    DebugLog("upgrade %s finished!\n", imageKindName(mImage.kind));
    // A finish that is not confirmed fails the upgrade even though every block was sent.
    if (!mLink.Request(req.startType, req.finish, OpType::Set, {}, true, mTiming.replyWaitMs)) {
        const RequestEnd end = DspDevice::LastRequestEnd();
        fail(end == RequestEnd::Refused
                 ? "the device refused the finished image"
                 : std::string("the finished image was not confirmed: ") + describeRequestEnd(end));
        return;
    }
    mStatus = UpgStatus::Finish;
    if (mImage.kind == ImageKind::Flash) {
        // The MCU application restarts by itself; the DSP image takes effect when told.
        if (!mLink.MCU_Reboot_Ctrl()) {
            DebugLog("the reboot after the DSP image was not confirmed: %s\n",
                     describeRequestEnd(DspDevice::LastRequestEnd()));
        }
    }
}

} // namespace nevrix::device
