#pragma once

// Turns valid packets from the device into replies for the notify targets, and keeps the few
// handshake results that worker threads read straight from the link after a request returns.
// One decoder per packet type, each a table of sub-command rows; a row is one member function.

#include "device/ByteReader.h"
#include "device/Packet.h"
#include "device/Replies.h"
#include "device/Requests.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

namespace nevrix::device {

class ReplyDecoder {
public:
    ReplyDecoder() = default;
    ReplyDecoder(const ReplyDecoder&) = delete;
    ReplyDecoder& operator=(const ReplyDecoder&) = delete;

    // Registers (or with null, removes) a target. Removing waits for a post in progress, so a
    // window may destroy its sink as soon as this returns.
    void SetNotifyTarget(NotifyTarget target, ReplySink* sink);

    // Dispatches one valid packet by its type; body[0] is the sub-command, body[1] the operation
    // type, the payload follows.
    void packet_process(std::uint8_t length, std::uint8_t type, std::span<const std::uint8_t> body);

    // Model values that reply layouts depend on; set from any thread, read by the reading thread.
    void SetModelParams(const ModelParams& params);
    // Back to "no handshake yet": model id -1, mode 0, bootloader version 0.
    void ResetLinkState();

    // Model id of the last handshake reply in normal mode; -1 until there is one.
    int ModelId() const { return mModelId.load(); }
    // 1 after a handshake reply in normal mode, 0 after an abnormal one or a ping report.
    std::uint8_t normal_mode() const { return mNormalMode.load(); }
    std::uint8_t BootloaderVersion() const { return mBootloaderVersion.load(); }

private:
    // A row's decoder: the sub-command, the operation type and a reader over the payload (body[2]
    // onwards). DSP rows see OP_UPDATE replies only; MCU, flash and KTV rows test the type themselves.
    using RowDecoder = void (ReplyDecoder::*)(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    struct Row {
        std::uint8_t sub;
        RowDecoder decode; // null: accepted and ignored
    };

    void dsp_ack_process(std::span<const std::uint8_t> body);
    void mcu_ack_process(std::span<const std::uint8_t> body);
    void flash_ack_process(std::span<const std::uint8_t> body);
    void ktv_ack_process(std::span<const std::uint8_t> body);
    void dispatch(std::span<const Row> rows, std::span<const std::uint8_t> body);

    // DSP rows (DspReplyDecoder.cpp).
    void dspSourceConfig(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspValue(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspSignedValue(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspSecondValue(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspWordValue(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspFilter(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspEq(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspDelay(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspTrim(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspChValues(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspMixCh(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspLink(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspLock(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspEqReset(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspIrcCtrl(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspIrcDistance(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspIrcValues(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspIrcEq(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspIrcSpectrum(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspInputCh(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspInputEq(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspInputMixTrim(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspInputNoise(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspSpkConfig(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspMixType(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspByteRange(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspCompressor(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspInDistort(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspOutDistort(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspMemData(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspSpkDist(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspBytePair(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspCrossMix(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspCrossMixCs47048(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspCompressor2(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void dspBridge(std::uint8_t sub, std::uint8_t op, ByteReader& d);

    // MCU, flash and KTV rows (ReplyDecoder.cpp).
    void mcuHandshake(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void mcuFlashVersion(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void mcuBootloaderVersion(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void mcuPassword(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void mcuText(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void mcuInit(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void mcuWord(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void mcuSignedByte(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void mcuPing(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    bool sceneAck(std::uint8_t sub, std::uint8_t op, ByteReader& d, const char* what, std::uint8_t& scene);
    void flashSaveAck(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void flashReadAck(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void flashDeleteAck(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void flashSceneName(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void flashSceneId(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void flashSceneValid(std::uint8_t sub, std::uint8_t op, ByteReader& d);
    void ktvItem(std::uint8_t sub, std::uint8_t op, ByteReader& d);

    // A DSP reply to the main target (or another), with wParam the sub-command.
    void postDsp(std::uint8_t sub, ReplyPayload payload, NotifyTarget target = NotifyTarget::Main);

    void post(NotifyTarget target, DeviceReply reply);

    static const Row kDspRows[];
    static const Row kMcuRows[];
    static const Row kFlashRows[];
    static const Row kKtvRows[];

    // Protects mParams: written by the owner of the link, read while decoding.
    mutable std::mutex mParamsLock;
    ModelParams mParams;
    ModelParams params() const {
        std::lock_guard lock(mParamsLock);
        return mParams;
    }

    // Written by the reading thread, read by workers after their request returned: single words.
    std::atomic<int> mModelId{-1};
    std::atomic<std::uint8_t> mNormalMode{0};
    std::atomic<std::uint8_t> mBootloaderVersion{0};

    // Protects mTargets, so that a target is never posted to after it was removed.
    std::mutex mNotifyLock;
    std::array<ReplySink*, kNotifyTargetCount> mTargets{};
};

} // namespace nevrix::device
