/*
 * Drives a HID connection to the DSP. Opening checks the device's identification strings. After
 * that, the single link flag mLinkBusy, guarded by mLinkLock, serialises every write, read and
 * request/reply exchange between caller threads and a sender thread that works through a queue of
 * deferred requests. An exchange first discards stale reports, then writes one framed report, then
 * reads until a reply with the expected type, sub command and echo arrives; every packet read on
 * the way goes to the observer and the decoder. How each request ended is kept per thread. Closing
 * clears mOpen first, so every waiter gives up, and waits for the link before releasing the
 * handle.
 */
#include "device/DspDevice.h"

#include "app/DebugLog.h"
#include "device/HidapiBackend.h"

#include <algorithm>
#include <string>

namespace nevrix::device {

namespace {

// Numbers the logged DSP Get requests only. It is atomic because caller threads and the sender
// thread both log.
std::atomic<int> gSendCounter{0};

// How the last request of this thread ended: each caller asks about its own.
thread_local RequestEnd tLastRequestEnd = RequestEnd::Ok;

// Identification strings: with three or more of the four missing, what answered is not our device
// (or not in a usable state) and is not kept open.
constexpr int kMaxStringFailures = 2;

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    return out;
}

// Hex lines after a message are pieces of that message: they carry no timestamp of their own.
void logHexPiece(std::span<const std::uint8_t> bytes) {
    // Bytes the mask flags as secret are hidden in the hex dump. Only the first report-sized
    // stretch of bytes gets a mask entry.
    std::array<bool, kOutputReportSize> hidden{};
    SecretMask().scan(bytes, std::span(hidden).first(std::min(bytes.size(), hidden.size())));
    // The timestamp flag is off only around this one log call and is then restored.
    const bool saved = gLogTimestamp;
    gLogTimestamp = false;
    DebugLogHex("", bytes.data(), bytes.size(), hidden);
    gLogTimestamp = saved;
}

} // namespace

const char* describeRequestEnd(RequestEnd end) {
    switch (end) {
    case RequestEnd::Ok:
        return "answered";
    case RequestEnd::NotSent:
        return "the request was not sent (its values do not fit its form)";
    case RequestEnd::NotOpen:
        return "no device is open";
    case RequestEnd::LinkBusy:
        return "the link stayed busy with another request";
    case RequestEnd::WriteFailed:
        return "the request could not be written to the device";
    case RequestEnd::NoReply:
        return "no reply from the device";
    case RequestEnd::Refused:
        return "the device refused it";
    case RequestEnd::DeviceGone:
        return "the device was disconnected";
    }
    return "?";
}

RequestEnd DspDevice::LastRequestEnd() {
    return tLastRequestEnd;
}

void DspDevice::setLastRequestEnd(RequestEnd end) {
    tLastRequestEnd = end;
}

// Uses the real HID backend and the steady clock. The other constructor takes both as parameters,
// so a test can pass a backend and a ManualClock.
DspDevice::DspDevice() : DspDevice(std::make_shared<HidapiBackend>(), std::make_shared<SteadyClock>()) {}

DspDevice::DspDevice(std::shared_ptr<HidBackend> backend, std::shared_ptr<Clock> clock)
    : mBackend(std::move(backend)), mClock(std::move(clock)) {
    // The sender thread runs from construction until the destructor sets mStop.
    mSender = std::thread([this] { McuCmdThread(); });
}

DspDevice::~DspDevice() {
    {
        // mStop is set under the queue lock, so the sender's wait predicate cannot miss the change
        // between its check and its sleep.
        std::lock_guard lock(mQueueLock);
        mStop = true;
    }
    mQueueWake.notify_all();
    // Closing cuts short an exchange the sender may be in, so that joining is prompt.
    CloseHIDDevice(false);
    mSender.join();
}

HidOpenError DspDevice::LastOpenError() const {
    std::lock_guard lock(mHandleLock);
    return mOpenError;
}

std::string DspDevice::LastOpenErrorText() const {
    std::lock_guard lock(mHandleLock);
    return mOpenErrorText;
}

std::string DspDevice::DevicePath() const {
    std::lock_guard lock(mHandleLock);
    return mDevicePath;
}

int DspDevice::SceneStoreMs() const {
    // Asked outside an exchange: the handle lock keeps the connection from being released meanwhile.
    std::lock_guard lock(mHandleLock);
    // Returns -1 when no device is open.
    return mHidHandle ? mHidHandle->sceneStoreMs() : -1;
}

int DspDevice::RestartMs() const {
    std::lock_guard lock(mHandleLock);
    return mHidHandle ? mHidHandle->restartMs() : -1;
}

// The lock is released before the pointer is used. The pointer stays valid for a holder of the
// link, because CloseHIDDevice waits for the link to be free before resetting the handle.
HidConnection* DspDevice::connection() {
    std::lock_guard lock(mHandleLock);
    return mHidHandle.get();
}

void DspDevice::OpenHIDDevice(const std::string& path) {
    if (IsOpen()) {
        CloseHIDDevice(false);
    }
    auto fail = [this](HidOpenError error, std::string text) {
        std::lock_guard lock(mHandleLock);
        mOpenError = error;
        mOpenErrorText = std::move(text);
    };
    if (!mBackend->init()) {
        fail(HidOpenError::Other, "the HID layer cannot be initialised");
        return;
    }
    HidOpenResult result;
    std::string openedPath = path;
    // An empty path opens the first device with our vendor and product ids, and openedPath
    // receives the path that was found.
    if (path.empty()) {
        result = mBackend->openFirst(kVendorId, kProductId, openedPath);
        DebugLog("auto open device %s\n", openedPath.c_str());
    } else {
        result = mBackend->openPath(path);
        DebugLog("open device %s\n", path.c_str());
    }
    {
        std::lock_guard lock(mHandleLock);
        mDevicePath = openedPath;
    }
    if (!result.connection) {
        DebugLog("unable to open device\n");
        fail(result.error, result.errorText);
        return;
    }
    HidConnection& conn = *result.connection;
    // Counts the identification strings that fail to read. With kMaxStringFailures at 2, two
    // failures are accepted and a third closes the device.
    int failures = 0;
    std::wstring text;
    if (!conn.manufacturer(text)) {
        DebugLog("Unable to read manufacturer string\n");
        ++failures;
    }
    DebugLog("Manufacturer String: %s\n", narrow(text).c_str());
    if (!conn.product(text)) {
        DebugLog("Unable to read product string\n");
        ++failures;
    }
    DebugLog("Product String: %s\n", narrow(text).c_str());
    if (!conn.serialNumber(text)) {
        DebugLog("Unable to read serial number string\n");
        ++failures;
    }
    DebugLog("Serial Number String: (%d) %s\n", text.empty() ? 0 : static_cast<int>(text[0]),
             narrow(text).c_str());
    if (!conn.indexedString(1, text)) {
        DebugLog("Unable to read indexed string 1\n");
        ++failures;
    }
    DebugLog("Indexed String 1: %s\n", narrow(text).c_str());
    if (failures > kMaxStringFailures) {
        DebugLog("read HID info error, unable open device correctly\n");
        conn.close();
        fail(HidOpenError::Other, "the device does not identify itself");
        return;
    }
    conn.setNonBlocking(true);

    // Waits for any exchange still holding the link before resetting the parser and installing the
    // handle, so no running read sees either change.
    std::unique_lock link(mLinkLock);
    mLinkFree.wait(link, [this] { return !mLinkBusy; });
    mParser.reset();
    mReadMask.reset();
    {
        std::lock_guard lock(mHandleLock);
        mHidHandle = std::move(result.connection);
        mOpenError = HidOpenError::None;
        mOpenErrorText.clear();
    }
    // mGone is cleared before mOpen is set, so a fresh connection is never seen as open and gone
    // at once.
    mGone.store(false);
    mOpen.store(true);
}

void DspDevice::CloseHIDDevice(bool notifyDevice) {
    if (!IsOpen()) {
        return;
    }
    // PC_Connect(0) has to go out while the device is still open; after this point every request
    // ends NotOpen.
    if (notifyDevice) {
        PC_Connect(0);
    }
    {
        // Only one closer goes on; waiters for the link see the change at once.
        std::lock_guard link(mLinkLock);
        // If several threads close at once, only the one that turns mOpen from true to false goes
        // on.
        if (!mOpen.exchange(false)) {
            return;
        }
    }
    // Wakes the threads waiting in acquireLink. Their predicate also accepts !mOpen, so they
    // return false instead of waiting out their deadline.
    mLinkFree.notify_all();
    DebugLog("call hid_close\n");
    if (HidConnection* conn = connection()) {
        conn->close(); // returns once no read runs on it
    }
    std::unique_lock link(mLinkLock);
    // close() has cut short the read of any exchange, and this wait lets that exchange release the
    // link. The connection pointer it holds stays valid until then, and only afterwards is the
    // handle reset.
    mLinkFree.wait(link, [this] { return !mLinkBusy; });
    {
        std::lock_guard lock(mHandleLock);
        mHidHandle.reset();
    }
    mParser.reset();
    mReadMask.reset();
    link.unlock();
    DebugLog("CloseHIDDevice!\n");
}

void DspDevice::logSendStart(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype, Clock::Ms t0) {
    if (cmd == raw(PacketType::Dsp) && optype == raw(OpType::Get)) {
        const int n = ++gSendCounter;
        if (const char* name = DspLogName(subcmd)) {
            DebugLog("SendCtrlCommand %d, %s\n", n, name);
        } else {
            DebugLog("SendCtrlCommand %d, %d\n", n, subcmd);
        }
    }
    DebugLog("SendCtrlCommand timestart = %lld\n", static_cast<long long>(t0));
}

// Returns true only after this caller has set mLinkBusy, and the caller must then call
// releaseLink. forWrite only chooses whether failures are logged.
bool DspDevice::acquireLink(Clock::Ms deadline, bool forWrite) {
    std::unique_lock link(mLinkLock);
    const bool got =
        mClock->waitUntil(link, mLinkFree, deadline, [this] { return !mLinkBusy || !mOpen.load(); });
    if (!mOpen.load()) {
        if (forWrite) {
            DebugLog("mHidHandle is NULL, break out send cmd!\n");
        }
        return false;
    }
    if (!got) {
        // The exchange in progress keeps the link; it is never taken from under it.
        if (forWrite) {
            DebugLog("time out, break out send cmd!\n");
        }
        return false;
    }
    mLinkBusy = true;
    return true;
}

void DspDevice::releaseLink() {
    {
        std::lock_guard link(mLinkLock);
        mLinkBusy = false;
    }
    mLinkFree.notify_all();
}

// The caller holds the link. Returns false when the payload does not fit one report, when no
// device is open, or when the write reports an error.
bool DspDevice::writeLocked(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype,
                            std::span<const std::uint8_t> payload) {
    DebugLog("SendCtrlCommand Cmd:0x%02x, subcmd:0x%02x, optype:0x%02x, len:0x%02x\n", cmd, subcmd, optype,
             static_cast<unsigned>(payload.size()));
    OutputReport report;
    if (!FramePacket(cmd, subcmd, optype, payload, report)) {
        DebugLog("payload of %zu bytes does not fit one report, not sent\n", payload.size());
        return false;
    }
    DebugLog("begain to write data to devices:\n");
    logHexPiece(report);
    DebugLog("set WRITE_ROPRT = TRUE\n");
    HidConnection* conn = connection();
    if (conn == nullptr || !mOpen.load()) {
        DebugLog("mHidHandle is NULL, can't send cmd\n");
        return false;
    }
    const int n = conn->write(report.data(), report.size());
    // The time of the last write is recorded whether the write succeeded or not. PingMsg reads it
    // to skip pings on a link that was written to recently.
    mLastWriteTime.store(mClock->now());
    if (n < 0) {
        DebugLog("Write HidDeviceObject = %p errot = %s\n", static_cast<void*>(conn),
                 conn->errorText().c_str());
        return false;
    }
    DebugLog("write data ok! HidDeviceObject = %p\n", static_cast<void*>(conn));
    return true;
}

bool DspDevice::readLocked(std::uint8_t* buffer, int timeoutMs) {
    const Clock::Ms t0 = mClock->now();
    // A negative timeout counts as zero, which gives a single read with a zero timeout.
    const Clock::Ms deadline = t0 + std::max(timeoutMs, 0);
    DebugLog("ReadHIDData timestart = %lld\n", static_cast<long long>(t0));
    int n = kHidReadTimeout;
    while (true) {
        HidConnection* conn = connection();
        if (conn == nullptr || !mOpen.load()) {
            DebugLog("mHidHandle is NULL\n");
            return false;
        }
        // Each retry gets only the time left. For example, with t0 1000 and a limit of 300, a read
        // that fails at 1120 is retried with 180.
        const auto left = static_cast<int>(std::max<Clock::Ms>(deadline - mClock->now(), 0));
        n = conn->read(buffer, kInputReportSize, left);
        if (n >= 0) {
            break; // a report, or the time limit
        }
        if (n == kHidDeviceGone) {
            // Nothing can arrive any more: waiting out the limit would only stall the caller.
            if (mOpen.load()) {
                mGone.store(true);
                DebugLog("read data failed, device gone: %s\n", conn->errorText().c_str());
            }
            break;
        }
        // A read error is retried with what is left of the limit, never with a fresh one.
        if (mClock->now() >= deadline) {
            break;
        }
    }
    DebugLog("ReadHIDData done timeend-timestart = %lld\n", static_cast<long long>(mClock->now() - t0));
    DebugLog("ReadHIDData NumberOfBytesRead = %d\n", std::max(n, 0));
    // Zero bytes means the time limit passed without a report.
    if (n <= 0) {
        return false;
    }
    if (!mOpen.load()) {
        DebugLog("mHidHandle is NULL\n");
        return false;
    }
    std::array<bool, kOutputReportSize> hidden{};
    const std::span<const std::uint8_t> got(buffer, static_cast<std::size_t>(n));
    mReadMask.scan(got, std::span(hidden).first(std::min(got.size(), hidden.size())));
    DebugLogHex("read data: ", buffer, got.size(), hidden);
    // Bytes are appended to the parser, which may already hold part of a packet from an earlier
    // read. ParseReplies then hands each complete packet to onPacket and is also given a check of
    // mOpen.
    for (int i = 0; i < n; ++i) {
        mParser.AppendReplyByte(buffer[i]);
    }
    mParser.ParseReplies([this](std::uint8_t length, std::uint8_t type,
                                std::span<const std::uint8_t> body) { onPacket(length, type, body); },
                         [this] { return mOpen.load(); });
    return true;
}

void DspDevice::drainLocked() {
    HidConnection* conn = connection();
    if (conn == nullptr || !mOpen.load()) {
        return;
    }
    // Whatever waits now answered a request that gave up (or half of one): taken as the answer to
    // this request it would shift every later answer by one. It is logged and dropped, never
    // decoded, and the parser starts clean.
    int stale = 0;
    // Reads with a zero timeout, so only reports already waiting are taken, and at most
    // kMaxStaleReports of them.
    for (; stale < kMaxStaleReports; ++stale) {
        const int n = conn->read(mReceiveBuffer.data(), kInputReportSize, 0);
        if (n == kHidDeviceGone) {
            if (mOpen.load()) {
                mGone.store(true);
                DebugLog("device gone: %s\n", conn->errorText().c_str());
            }
            break;
        }
        if (n <= 0) {
            break;
        }
        DebugLogHex("stale report discarded: ", mReceiveBuffer.data(), static_cast<std::size_t>(n));
    }
    // A non-zero parser position means part of a packet was pending. That part is dropped too.
    if (stale > 0 || mParser.position() != 0) {
        DebugLog("discarded %d stale report(s) before the request\n", stale);
    }
    mParser.reset();
}

void DspDevice::onPacket(std::uint8_t length, std::uint8_t type, std::span<const std::uint8_t> body) {
    // The observer sees every packet, whether or not it answers the current request.
    if (mObserver) {
        mObserver(type, body);
    }
    // A packet is the awaited reply only if a wait is running, its type matches, its first body
    // byte is the expected sub command and the echo check passes against the stored request.
    if (mExpecting && type == mExpectType && !body.empty() && body[0] == mExpectSub) {
        if (!mExpectEcho.matches(std::span(mExpectRequest).first(mExpectRequestSize), body)) {
            // Of our kind, but about another scene, channel or band: the late answer to an earlier
            // request. It is still a true report of the device's state, so it is decoded below.
            DebugLog("reply type %d sub 0x%02x answers another request, still waiting\n", type, body[0]);
        } else {
            mMatched = true;
            // An acknowledgement that is not "ready" answers the request with a no.
            if (body.size() > 2 && body[1] == raw(OpType::Ack) && body[2] != raw(AckStatus::Ready)) {
                mRefusal = body[2];
            }
        }
    }
    // Every packet is decoded, matched or not, so the decoder's state follows everything the
    // device reports.
    mDecoder.packet_process(length, type, body);
}

bool DspDevice::awaitReplyLocked(std::uint8_t type, std::uint8_t subcmd,
                                 std::span<const std::uint8_t> request, const ReplyEcho& echo, int waitMs) {
    mExpecting = true;
    mExpectType = type;
    mExpectSub = subcmd;
    mExpectEcho = echo;
    // Only as much of the request as the buffer holds is kept for the echo comparison.
    mExpectRequestSize = std::min(request.size(), mExpectRequest.size());
    std::copy_n(request.begin(), mExpectRequestSize, mExpectRequest.begin());
    mMatched = false;
    mRefusal.reset();
    const Clock::Ms deadline = mClock->now() + std::max(waitMs, 0);
    // Other packets may come first (a report the device sends on its own, a late reply to an
    // earlier request): they are decoded as they come, and the wait goes on for ours.
    while (!mMatched) {
        const Clock::Ms left = deadline - mClock->now();
        // The wait ends when our reply arrives, when the time is up, or when a read fails (time
        // limit, device gone or closed).
        if (left <= 0 || !readLocked(mReceiveBuffer.data(), static_cast<int>(left))) {
            break;
        }
    }
    mExpecting = false;
    // A matched reply that carries a refusal still counts as a failure. failedWaitEnd tells the
    // two cases apart through mMatched and mRefusal.
    if (mMatched && mRefusal) {
        DebugLog("request type %d sub 0x%02x refused by the device: status 0x%02x\n", type, subcmd,
                 *mRefusal);
        return false;
    }
    return mMatched;
}

// Writes the report and returns without draining stale reports or waiting for a reply.
bool DspDevice::SendCtrlCommand(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype,
                                const std::uint8_t* data, std::size_t len) {
    const Clock::Ms t0 = mClock->now();
    logSendStart(cmd, subcmd, optype, t0);
    if (!IsOpen()) {
        tLastRequestEnd = RequestEnd::NotOpen;
        return false;
    }
    if (!acquireLink(t0 + kWriteWaitMs, true)) {
        tLastRequestEnd = IsOpen() ? RequestEnd::LinkBusy : RequestEnd::NotOpen;
        return false;
    }
    // A null data pointer is sent as an empty payload, whatever len says.
    const bool ok = writeLocked(cmd, subcmd, optype, std::span(data, data != nullptr ? len : 0));
    tLastRequestEnd = ok ? RequestEnd::Ok : (mGone.load() ? RequestEnd::DeviceGone : RequestEnd::WriteFailed);
    releaseLink();
    return ok;
}

// Reads one report under the link. Unlike the other requests, it leaves the last-request-end
// record of this thread unchanged.
bool DspDevice::ReadHIDData(std::uint8_t* buffer, int timeoutMs) {
    const Clock::Ms t0 = mClock->now();
    if (!IsOpen()) {
        DebugLog("mHidHandle is NULL\n");
        return false;
    }
    if (!acquireLink(t0 + std::max(timeoutMs, 0), false)) {
        return false;
    }
    // The time spent waiting for the link is taken off the read timeout.
    const Clock::Ms left = std::max<Clock::Ms>(t0 + timeoutMs - mClock->now(), 0);
    const bool ok = readLocked(buffer, static_cast<int>(left));
    releaseLink();
    return ok;
}

// The steps run in a fixed order under one hold of the link: drain, write, await. A stale report
// left unread would otherwise be taken as the answer.
bool DspDevice::exchange(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype,
                         std::span<const std::uint8_t> payload, int waitMs, const ReplyEcho& echo) {
    const Clock::Ms t0 = mClock->now();
    logSendStart(cmd, subcmd, optype, t0);
    if (!IsOpen()) {
        tLastRequestEnd = RequestEnd::NotOpen;
        return false;
    }
    if (!acquireLink(t0 + kWriteWaitMs, true)) {
        tLastRequestEnd = IsOpen() ? RequestEnd::LinkBusy : RequestEnd::NotOpen;
        return false;
    }
    drainLocked();
    RequestEnd end = RequestEnd::Ok;
    if (mGone.load()) {
        // Nothing written to a device that is gone can be answered.
        DebugLog("device gone, request not sent\n");
        end = RequestEnd::DeviceGone;
    } else if (!writeLocked(cmd, subcmd, optype, payload)) {
        // A request that never went out has no reply to wait for.
        end = RequestEnd::WriteFailed;
    } else if (!awaitReplyLocked(cmd, subcmd, payload, echo, waitMs)) {
        end = failedWaitEnd();
    }
    tLastRequestEnd = end;
    releaseLink();
    return end == RequestEnd::Ok;
}

// A refusal comes first, then a device gone, then NoReply while still open, else NotOpen.
RequestEnd DspDevice::failedWaitEnd() const {
    if (mMatched && mRefusal) {
        return RequestEnd::Refused;
    }
    return mGone.load() ? RequestEnd::DeviceGone : (IsOpen() ? RequestEnd::NoReply : RequestEnd::NotOpen);
}

bool DspDevice::Request(PacketType type, std::uint8_t subcmd, OpType op,
                        std::span<const std::uint8_t> payload, bool immediately, int waitMs,
                        const ReplyEcho& echo) {
    // An immediate request runs the whole exchange on the caller's thread.
    if (immediately) {
        return exchange(raw(type), subcmd, raw(op), payload, waitMs, echo);
    }
    if (payload.size() > kMaxRequestPayload) {
        DebugLog("payload of %zu bytes does not fit one report, not queued\n", payload.size());
        return false;
    }
    {
        std::lock_guard lock(mQueueLock);
        if (!mQueueEnabled.load() || mUpgrading.load() || mStop) {
            // The request is dropped when the queue is disabled, an upgrade holds the link, or the
            // sender is stopping.
            return false; // dropped, payload and all
        }
        mCmdQueue.push_back({raw(type), subcmd, raw(op), {payload.begin(), payload.end()}, echo});
    }
    mQueueWake.notify_one();
    // On the queued path, true only means the request was queued. Its outcome is recorded on the
    // sender thread, not on the caller's.
    return true;
}

bool DspDevice::AwaitReply(PacketType type, std::uint8_t subcmd, int waitMs) {
    const Clock::Ms t0 = mClock->now();
    if (!IsOpen()) {
        tLastRequestEnd = RequestEnd::NotOpen;
        return false;
    }
    if (!acquireLink(t0 + std::max(waitMs, 0), false)) {
        tLastRequestEnd = IsOpen() ? RequestEnd::LinkBusy : RequestEnd::NotOpen;
        return false;
    }
    const int left = static_cast<int>(std::max<Clock::Ms>(t0 + waitMs - mClock->now(), 0));
    RequestEnd end = RequestEnd::Ok;
    // Waits for an unrequested reply, so the echo is checked against an empty request with a
    // default echo.
    if (!awaitReplyLocked(raw(type), subcmd, {}, {}, left)) {
        end = failedWaitEnd();
    }
    tLastRequestEnd = end;
    releaseLink();
    return end == RequestEnd::Ok;
}

void DspDevice::SetUpgrading(bool on) {
    DebugLog("link %s for a firmware upgrade\n", on ? "taken" : "released");
    mUpgrading.store(on);
}

void DspDevice::EnableCmdCtrl() {
    DebugLog("EnableCmdCtrl\n");
    mQueueEnabled.store(true);
}

void DspDevice::DisableCmdCtrl() {
    DebugLog("DisableCmdCtrl\n");
    mQueueEnabled.store(false);
}

bool DspDevice::QueueIdle() const {
    std::lock_guard lock(mQueueLock);
    return mCmdQueue.empty() && !mInFlight;
}

bool DspDevice::WaitQueueIdle(int timeoutMs) {
    std::unique_lock lock(mQueueLock);
    // The sender notifies mIdleChanged after each command, so this returns once the queue is empty
    // and nothing is in flight, or when the time runs out.
    return mClock->waitUntil(lock, mIdleChanged, mClock->now() + timeoutMs,
                             [this] { return mCmdQueue.empty() && !mInFlight; });
}

bool DspDevice::Send(const RequestSpec& request, const PayloadWriter& payload, bool immediately) {
    if (!payload.ok()) {
        DebugLog("payload too long for one report, not sent\n");
        tLastRequestEnd = RequestEnd::NotSent;
        return false;
    }
    // The request's form picks the path. WriteOnly sends without a reply, Immediate always
    // exchanges at once, and Either follows the caller's immediately flag.
    switch (request.form) {
    case RequestForm::WriteOnly: {
        const auto bytes = payload.view();
        return SendCtrlCommand(raw(request.type), request.subcmd, raw(request.op), bytes.data(),
                               bytes.size());
    }
    case RequestForm::Immediate:
        return Request(request.type, request.subcmd, request.op, payload.view(), true, request.waitMs,
                       request.echo);
    case RequestForm::Either:
        return Request(request.type, request.subcmd, request.op, payload.view(), immediately, request.waitMs,
                       request.echo);
    }
    return false;
}

bool DspDevice::PingMsg() {
    // Skips the ping when anything was written within kPingQuietMs. It returns true in every case,
    // whatever the send did.
    if (mClock->now() - mLastWriteTime.load() < kPingQuietMs) {
        DebugLog("skip ping as no need\n");
        return true;
    }
    DebugLog("PingMsg\n");
    Send(kPing, PayloadWriter());
    return true;
}

bool DspDevice::PC_Connect(std::uint8_t state) {
    DebugLog("PC_Connect = %d\n", state);
    return op(kPcConnect, PayloadWriter().u8(state));
}

bool DspDevice::Hand_Connect() {
    DebugLog("Hand_Connect\n");
    // Workers read mode, model id and versions right after this returns: what they read must come
    // from this handshake, not from an earlier device.
    mDecoder.ResetLinkState();
    return op(kHandConnect, PayloadWriter());
}

void DspDevice::SetPacketObserver(PacketObserver observer) {
    std::unique_lock link(mLinkLock);
    // Waits until the link is free, so the observer is never swapped while an exchange is calling
    // it from onPacket.
    mLinkFree.wait(link, [this] { return !mLinkBusy; });
    mObserver = std::move(observer);
}

void DspDevice::logCmd(const McuCmd& cmd) {
    char prefix[96];
    std::snprintf(prefix, sizeof prefix,
                  "get mcmd 0x%02x subcmd 0x%02x optype 0x%02x len 0x%02x cmd_data:", cmd.cmd, cmd.subcmd,
                  cmd.optype, static_cast<unsigned>(cmd.data.size()));
    // For a secret packet every payload byte is hidden in the log.
    const bool secret = IsSecretPacket(cmd.cmd, cmd.subcmd);
    std::array<bool, kOutputReportSize> hidden{};
    hidden.fill(secret);
    DebugLogHex(prefix, cmd.data.data(), cmd.data.size(),
                std::span<const bool>(hidden).first(std::min(cmd.data.size(), hidden.size())));
}

void DspDevice::McuCmdThread() {
    DebugLog("McuCmdThread start\n");
    while (true) {
        McuCmd cmd;
        {
            std::unique_lock lock(mQueueLock);
            mQueueWake.wait(lock, [this] { return mStop || !mCmdQueue.empty(); });
            if (mStop) {
                break;
            }
            cmd = std::move(mCmdQueue.front());
            mCmdQueue.pop_front();
            // mInFlight is set under the same lock as the pop. QueueIdle therefore never sees an
            // empty queue while a command is taken but not yet sent.
            mInFlight = true;
        }
        logCmd(cmd);
        // Queued commands always wait kDefaultReplyWaitMs. The result is not passed on; only the
        // sender thread's own last-request-end records it.
        exchange(cmd.cmd, cmd.subcmd, cmd.optype, cmd.data, kDefaultReplyWaitMs, cmd.echo);
        {
            std::lock_guard lock(mQueueLock);
            mInFlight = false;
        }
        mIdleChanged.notify_all();
    }
    // Commands still queued at stop are logged and dropped, never sent.
    std::deque<McuCmd> rest;
    {
        std::lock_guard lock(mQueueLock);
        rest.swap(mCmdQueue);
    }
    for (const McuCmd& cmd : rest) {
        logCmd(cmd);
    }
    DebugLog("McuCmdThread end\n");
}

} // namespace nevrix::device
