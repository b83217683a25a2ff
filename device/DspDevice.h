#pragma once

// The device link: owns the HID connection and every byte that crosses it.
//
// One exchange at a time: writing a request and reading its reply is one transaction under the
// link's own lock (the "write in progress" state), taken alike by the sender thread and by
// immediate requests. The reply ring and the parser belong to the transaction in progress.
// Replies leave the link only through the notify targets (ReplySink); the link never calls into
// the controller. All waiting goes through the injected Clock.

#include "device/Clock.h"
#include "device/HidBackend.h"
#include "device/Packet.h"
#include "device/ReplyDecoder.h"
#include "device/ReplyParser.h"
#include "device/Requests.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace nevrix::device {

// One queued command; it owns its payload, which goes with it when the sender thread takes it.
struct McuCmd {
    std::uint8_t cmd = 0;
    std::uint8_t subcmd = 0;
    std::uint8_t optype = 0;
    std::vector<std::uint8_t> data; // 0 to 57 bytes
};

class DspDevice {
public:
    static constexpr int kDefaultReplyWaitMs = kReplyWaitMs;
    // A writer waits this long for the exchange in progress before it gives up.
    static constexpr int kWriteWaitMs = 2000;
    // A ping within this time of the last write is pointless: the device has just heard from us.
    static constexpr int kPingQuietMs = 400;

    // Sees every valid packet before it is decoded (the service console prints them).
    using PacketObserver = std::function<void(std::uint8_t type, std::span<const std::uint8_t> body)>;

    // hidapi and the system's steady clock.
    DspDevice();
    DspDevice(std::shared_ptr<HidBackend> backend, std::shared_ptr<Clock> clock);
    // Closes the device, stops the sender thread (an exchange in progress is cut short) and joins
    // it; commands still queued are logged and dropped, never sent.
    ~DspDevice();
    DspDevice(const DspDevice&) = delete;
    DspDevice& operator=(const DspDevice&) = delete;

    // Empty path: the first device with the vendor and product id. Callers test IsOpen().
    void OpenHIDDevice(const std::string& path);
    bool IsOpen() const { return mOpen.load(); }
    // Tells the device that the PC leaves when notifyDevice is true, then closes. A read running on
    // another thread is made to return first; the connection is released only after it has.
    void CloseHIDDevice(bool notifyDevice);
    // Why the last OpenHIDDevice failed, and the path of the device it opened or tried.
    HidOpenError LastOpenError() const;
    std::string LastOpenErrorText() const;
    std::string DevicePath() const;
    // True once a read found the device unplugged; cleared by the next open.
    bool DeviceGone() const { return mGone.load(); }

    // Frames and writes one report (no reply read). False when nothing was written.
    bool SendCtrlCommand(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype, const std::uint8_t* data,
                         std::size_t len);
    // Reads one input report into buffer (64 bytes at least) and parses it; true when one arrived.
    bool ReadHIDData(std::uint8_t* buffer, int timeoutMs);

    // One request in the form chosen by immediately. Immediate: written, then reports are read and
    // decoded until one holds a packet of this type and sub-command or waitMs has passed; returns
    // whether that reply came. Queued: handed to the sender thread when queuing is enabled, else
    // dropped; returns whether it was queued.
    bool Request(PacketType type, std::uint8_t subcmd, OpType op, std::span<const std::uint8_t> payload,
                 bool immediately, int waitMs = kDefaultReplyWaitMs);

    // One request operation: its RequestSpec gives the packet, the form and the reply wait; immediately
    // chooses the form of RequestForm::Either requests. A failed payload sends nothing.
    bool Send(const RequestSpec& spec, const PayloadWriter& payload, bool immediately = true);

    void EnableCmdCtrl();
    void DisableCmdCtrl();
    bool CmdCtrlEnabled() const { return mQueueEnabled.load(); }
    // True when nothing is queued and no queued command is being sent or awaiting its reply.
    bool QueueIdle() const;
    // Waits (through the clock) until QueueIdle(); false after timeoutMs.
    bool WaitQueueIdle(int timeoutMs);

    bool PingMsg();

    // Tells the device that the PC is connected (1) or leaving (0); written, no reply read.
    bool PC_Connect(std::uint8_t state);
    // The handshake; true when the device's handshake reply arrived. Its values are in ModelId()
    // and normal_mode() and were posted to the main target.
    bool Hand_Connect();

    // Where replies go; see NotifyTarget. SetNotifyWindow sets the main target.
    void SetNotifyWindow(ReplySink* sink) { mDecoder.SetNotifyTarget(NotifyTarget::Main, sink); }
    void SetNotifyTarget(NotifyTarget target, ReplySink* sink) { mDecoder.SetNotifyTarget(target, sink); }
    void SetPacketObserver(PacketObserver observer);

    int ModelId() const { return mDecoder.ModelId(); }
    std::uint8_t normal_mode() const { return mDecoder.normal_mode(); }
    std::uint8_t BootloaderVersion() const { return mDecoder.BootloaderVersion(); }

    // The buffer every read goes into; callers of ReadHIDData pass it.
    std::uint8_t* ReceiveBuffer() { return mReceiveBuffer.data(); }
    Clock& clock() { return *mClock; }

private:
    bool exchange(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype,
                  std::span<const std::uint8_t> payload, int waitMs);
    void logSendStart(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype, Clock::Ms t0);
    bool acquireLink(Clock::Ms deadline, bool forWrite);
    void releaseLink();
    bool writeLocked(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype,
                     std::span<const std::uint8_t> payload);
    bool readLocked(std::uint8_t* buffer, int timeoutMs);
    bool awaitReplyLocked(std::uint8_t type, std::uint8_t subcmd, int waitMs);
    void onPacket(std::uint8_t length, std::uint8_t type, std::span<const std::uint8_t> body);
    HidConnection* connection();
    void McuCmdThread();
    static void logCmd(const McuCmd& cmd);

    std::shared_ptr<HidBackend> mBackend;
    std::shared_ptr<Clock> mClock;
    ReplyDecoder mDecoder;

    // Protects mLinkBusy: the one exchange in progress (the log calls it WRITE_ROPRT). Whoever set
    // it owns mParser, mReceiveBuffer, mExpect*, mMatched and the use of the connection.
    std::mutex mLinkLock;
    std::condition_variable mLinkFree;
    bool mLinkBusy = false;
    ReplyParser mParser;
    std::array<std::uint8_t, kOutputReportSize> mReceiveBuffer{};
    bool mExpecting = false;
    std::uint8_t mExpectType = 0;
    std::uint8_t mExpectSub = 0;
    bool mMatched = false;
    PacketObserver mObserver; // set before use, called by the owner of the exchange

    // Protects mHidHandle (the pointer, not the device behind it), mDevicePath and the open error.
    mutable std::mutex mHandleLock;
    std::unique_ptr<HidConnection> mHidHandle;
    std::string mDevicePath;
    HidOpenError mOpenError = HidOpenError::None;
    std::string mOpenErrorText;
    std::atomic<bool> mOpen{false};
    std::atomic<bool> mGone{false};
    std::atomic<Clock::Ms> mLastWriteTime{0};

    // Protects mCmdQueue, mInFlight and mStop; mQueueWake wakes the sender, mIdleChanged the
    // threads waiting for the queue to drain.
    mutable std::mutex mQueueLock;
    std::condition_variable mQueueWake;
    std::condition_variable mIdleChanged;
    std::deque<McuCmd> mCmdQueue;
    bool mInFlight = false;
    bool mStop = false;
    std::atomic<bool> mQueueEnabled{false};

    // Started by the constructor, told to stop by mStop, joined by the destructor.
    std::thread mSender;
};

} // namespace nevrix::device
