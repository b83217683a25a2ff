/*
 * Simulates the amplifier behind a HID connection. Requests written as output reports are
 * reassembled by a parser, passed through the fault rules and dispatched to the handler tables;
 * the replies are queued as timed input reports that reads hand out once due. The device and every
 * connection it opens share one State under a single mutex, and a connection checks on each call
 * that it is open, the device plugged and its generation current. Unplugging, whether asked for,
 * caused by a fault or by a restart, bumps the generation and empties the queue, so older
 * connections see the device gone while a later open starts fresh.
 */
#include "sim/VirtualDevice.h"

#include "device/ReplyParser.h"
#include "sim/Handlers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace nevrix::sim {

using namespace nevrix::device;

namespace {

// One queued input report and the clock time from which a read may take it.
struct Report {
    Clock::Ms readyAt = 0;
    std::vector<std::uint8_t> bytes;
};

} // namespace

// Held by shared_ptr in the device and in each connection, so a connection keeps the state alive
// even after the device object is destroyed.
struct VirtualDevice::State {
    explicit State(std::shared_ptr<Clock> c, int delay) : clock(std::move(c)), delayMs(delay) {
        parser.setLogging(false);
    }

    std::shared_ptr<Clock> clock;
    // Protects every field below; readers wait on readable.
    mutable std::mutex lock;
    std::condition_variable readable;
    int delayMs;
    Faults faults;
    // The device's settings; on the heap, as its scenes are large.
    std::unique_ptr<DeviceState> values = std::make_unique<DeviceState>();
    bool plugged = true;
    int generation = 0; // bumped by an unplug: connections of an older generation are gone
    std::deque<Report> pending;
    // Ready time of the latest report without its extra delay; the next report is timed from it,
    // which keeps reports in order and spaced.
    Clock::Ms lastReadyAt = 0;
    ReplyParser parser;
    std::vector<RecordedPacket> received;
    std::vector<FaultRule> scheduled; // rules whose first request has not come yet
    // Requests since scheduleFaults; a rule fires on the first request whose count exceeds its
    // after value.
    int requestsSinceSchedule = 0;
    // Each request records this count, so a test can tell which replies had been read before the
    // request came.
    int reportsRead = 0;
    // The latest connection events only: a bridge serving the kernel reads for hours.
    static constexpr std::size_t kMaxEvents = 4096;
    std::deque<std::string> events;
    void note(const char* event) {
        events.emplace_back(event);
        if (events.size() > kMaxEvents) {
            events.pop_front();
        }
    }
    Clock::Ms storingUntil = 0; // the flash is busy with a saved scene until then
    // A restart asked for by the last request: it begins once the device's answers are read (the
    // device acknowledges before it leaves the bus), and it is listed again at replugAt.
    bool restartPending = false;
    // -1 while no replug is due; a manual plug or unplug clears it as well.
    Clock::Ms replugAt = -1;

    // The device back on the bus once its restart time has passed; asked by every look at the bus.
    void settleRestart() {
        if (!plugged && replugAt >= 0 && clock->now() >= replugAt) {
            plugged = true;
            replugAt = -1;
        }
    }
    // Called after a request and after each read: the restart waits until every queued reply has
    // been taken, then unplugs. Example: restartMs 500 at time 1000 gives replugAt 1500, and a
    // look at the bus at 1500 or later lists the device again.
    void beginRestartIfDue() {
        if (restartPending && pending.empty()) {
            restartPending = false;
            unplugLocked();
            replugAt = clock->now() + values->upgrade.restartMs;
        }
    }

    void queueReport(std::vector<std::uint8_t> bytes, Clock::Ms extraDelay = 0) {
        // Reports leave one after another, each a delay after the one before.
        const Clock::Ms readyAt = std::max(clock->now(), lastReadyAt) + delayMs + extraDelay;
        lastReadyAt = std::max(lastReadyAt, readyAt - extraDelay);
        // Longer reports are cut to an input report; shorter ones stay short, which split replies
        // rely on.
        bytes.resize(std::min(bytes.size(), kInputReportSize));
        pending.push_back({readyAt, std::move(bytes)});
        // Sorting by ready time lets reports without extra delay overtake a late one; the stable
        // sort keeps equal times in the order they were queued.
        std::stable_sort(pending.begin(), pending.end(),
                         [](const Report& a, const Report& b) { return a.readyAt < b.readyAt; });
        readable.notify_all();
    }

    std::vector<std::uint8_t> encode(const Reply& r) {
        std::vector<std::uint8_t> bytes(kInputReportSize, 0);
        const std::size_t n = EncodePacket(raw(r.type), r.subcmd, raw(r.op), r.payload, bytes);
        bytes.resize(n);
        return bytes;
    }

    void send(const Reply& r) {
        // Faults apply in this order, each counter used up by one reply: silence drops everything,
        // then drop, corrupt, late, merge, not-ready and split; a late delay also applies to the
        // merged, not-ready and split reports.
        if (faults.silent) {
            return;
        }
        if (faults.dropReplies > 0) {
            --faults.dropReplies;
            return;
        }
        std::vector<std::uint8_t> packet = encode(r);
        if (packet.empty()) {
            return;
        }
        if (faults.corruptReplies > 0) {
            --faults.corruptReplies;
            // Changes one byte near the end of the encoded packet, leaving its length and the
            // bytes before it as they were.
            packet[packet.size() - 2] ^= 0x5A;
        }
        Clock::Ms extra = 0;
        if (faults.lateReplies > 0) {
            --faults.lateReplies;
            extra = faults.lateByMs;
        }
        if (faults.mergeReplies > 0) {
            --faults.mergeReplies;
            // The two packets are one byte stream: what does not fit the first report continues in
            // the next, as a device that packs its reports would send them.
            std::vector<std::uint8_t> stream =
                encode({PacketType::Dsp, raw(DspSub::DspStatus), OpType::Update, {1}});
            // A DSP status update goes ahead of the reply in the stream; the final piece is padded
            // with zeros to a full report.
            stream.insert(stream.end(), packet.begin(), packet.end());
            for (std::size_t at = 0; at < stream.size(); at += kInputReportSize) {
                const std::size_t end = std::min(stream.size(), at + kInputReportSize);
                std::vector<std::uint8_t> report(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                                 stream.begin() + static_cast<std::ptrdiff_t>(end));
                report.resize(kInputReportSize, 0);
                queueReport(std::move(report), extra);
            }
            return;
        }
        // A Ready acknowledgement is preceded by a NotReady copy of itself, so the reader sees the
        // device busy once before the real answer, which is still sent below.
        if (faults.notReadyAcks > 0 && r.op == OpType::Ack && !r.payload.empty() &&
            r.payload[0] == raw(AckStatus::Ready)) {
            --faults.notReadyAcks;
            Reply busy = r;
            busy.payload[0] = raw(AckStatus::NotReady);
            std::vector<std::uint8_t> first = encode(busy);
            first.resize(kInputReportSize, 0);
            queueReport(std::move(first), extra);
        }
        if (faults.splitReplies > 0) {
            --faults.splitReplies;
            // Example: a 30-byte packet goes out as a 15-byte report, then bytes 15 to 29 padded
            // to a full report, both with the same extra delay.
            const auto half = static_cast<std::ptrdiff_t>(packet.size() / 2);
            queueReport({packet.begin(), packet.begin() + half}, extra);
            std::vector<std::uint8_t> rest(packet.begin() + half, packet.end());
            rest.resize(kInputReportSize, 0);
            queueReport(std::move(rest), extra);
            return;
        }
        packet.resize(kInputReportSize, 0);
        queueReport(std::move(packet), extra);
    }

    void unplugLocked() {
        plugged = false;
        ++generation;
        pending.clear();
        // Waiting readers wake and return device-gone at once instead of at their deadline;
        // restart state is left for the caller to settle.
        readable.notify_all();
    }

    void startScheduled();
    void handle(const RecordedPacket& request);
};

// Runs once per request, before the request is handled. Each due rule adds its count to the live
// faults and is erased, so it fires only once. Example: a rule with after 2 fires on the third
// request. An Unplug rule sets unplugAfter to 0, which handle turns into an unplug at this same
// request.
void VirtualDevice::State::startScheduled() {
    ++requestsSinceSchedule;
    bool unplugNow = false;
    for (auto it = scheduled.begin(); it != scheduled.end();) {
        if (it->after >= requestsSinceSchedule) {
            ++it;
            continue;
        }
        switch (it->kind) {
        case FaultKind::Drop:
            faults.dropReplies += it->count;
            break;
        case FaultKind::Late:
            faults.lateReplies += it->count;
            break;
        case FaultKind::Corrupt:
            faults.corruptReplies += it->count;
            break;
        case FaultKind::Split:
            faults.splitReplies += it->count;
            break;
        case FaultKind::Merge:
            faults.mergeReplies += it->count;
            break;
        case FaultKind::ReadError:
            faults.readErrors += it->count;
            break;
        case FaultKind::Silent:
            faults.silentRequests += it->count;
            break;
        case FaultKind::Unplug:
            unplugNow = true;
            break;
        case FaultKind::NotReady:
            faults.notReadyAcks += it->count;
            break;
        }
        it = scheduled.erase(it);
    }
    if (unplugNow) {
        faults.unplugAfter = 0;
    }
}

void VirtualDevice::State::handle(const RecordedPacket& request) {
    // Every parsed request is recorded, including one that a fault then swallows.
    received.push_back(request);
    startScheduled();
    // unplugAfter counts requests down, and -1 means no unplug. Example: with 2, two more requests
    // are answered and the third unplugs the device with no answer.
    if (faults.unplugAfter == 0) {
        faults.unplugAfter = -1;
        unplugLocked();
        return;
    }
    if (faults.unplugAfter > 0) {
        --faults.unplugAfter;
    }
    // A silent request runs no handler, so the device's settings stay unchanged.
    if (faults.silentRequests > 0) {
        --faults.silentRequests;
        return;
    }
    // Applies only while storingUntil lies ahead; the NotReady acknowledgement repeats the scene
    // number from the request.
    if (request.type == raw(PacketType::Flash) && request.subcmd == raw(FlashSub::ReadScene) &&
        clock->now() < storingUntil && !request.payload.empty()) {
        // Reading scenes needs the flash, which is still storing the last saved scene.
        send({PacketType::Flash,
              raw(FlashSub::ReadScene),
              OpType::Ack,
              {raw(AckStatus::NotReady), request.payload[0]}});
        return;
    }
    // A SaveScene set starts the busy time and is still passed on to its handler below.
    if (request.type == raw(PacketType::Flash) && request.subcmd == raw(FlashSub::SaveScene) &&
        request.optype == raw(OpType::Set)) {
        storingUntil = clock->now() + values->sceneStoreMs;
    }
    // Tables are searched in this order, and the first row matching the type and subcommand
    // handles the request; a request matching no row gets no answer.
    for (const auto table : {dspHandlers(), calibrationHandlers(), serviceHandlers(), upgradeHandlers()}) {
        for (const HandlerRow& row : table) {
            if (raw(row.type) == request.type && row.subcmd == request.subcmd) {
                // A request the device does not understand the type of is received and dropped.
                if (request.optype != raw(OpType::Set) && request.optype != raw(OpType::Get)) {
                    refuse(*values, request, "unknown operation type");
                    return;
                }
                std::vector<Reply> replies;
                // The handler may change the settings and appends its replies, each of which goes
                // through the fault path in send.
                row.handler(*values, request, replies);
                for (const Reply& r : replies) {
                    send(r);
                }
                // A handler asking for a restart, such as entering the upgrade loader, makes the
                // device leave the bus once its replies are read, or at once if send queued
                // nothing.
                if (values->upgrade.restartRequested) {
                    values->upgrade.restartRequested = false;
                    restartPending = true;
                    beginRestartIfDue(); // nothing to hand out first (a silent device)
                }
                return;
            }
        }
    }
}

namespace {

// One open session on the device; every call fails once the session is closed or the device has
// been unplugged since it opened, even if it has been plugged back since.
class VirtualConnection final : public HidConnection {
public:
    VirtualConnection(std::shared_ptr<VirtualDevice::State> state, int generation)
        : mState(std::move(state)), mGeneration(generation) {}
    ~VirtualConnection() override { close(); }

    // The numbers 0 to 4 passed to give let unreadableStrings fail the first n strings. Example: 2
    // makes manufacturer and product fail while the serial still reads.
    bool manufacturer(std::wstring& out) override { return give(0, out, L"Nevrix"); }
    bool product(std::wstring& out) override { return give(1, out, L"Virtual DSP amplifier"); }
    bool serialNumber(std::wstring& out) override { return give(2, out, L"SIM-0001"); }
    bool indexedString(int index, std::wstring& out) override {
        return give(index == 1 ? 3 : 4, out, index == 1 ? L"Nevrix" : L"");
    }
    bool setNonBlocking(bool) override { return usable(); }

    int write(const std::uint8_t* data, std::size_t size) override {
        std::lock_guard lock(mState->lock);
        // Only a full output report starting with report id 0 is taken. The id byte is skipped and
        // the rest goes to the parser, which can hold part of a packet until a later write
        // completes it.
        if (!usableLocked() || size != kOutputReportSize || data[0] != 0) {
            return -1;
        }
        auto& s = *mState;
        for (std::size_t i = kReportIdSize; i < size; ++i) {
            s.parser.AppendReplyByte(data[i]);
        }
        // A packet's body holds the subcommand, then the operation type, then the payload;
        // handling runs on the writer's thread while the state lock is held.
        s.parser.ParseReplies([&s](std::uint8_t, std::uint8_t type, std::span<const std::uint8_t> body) {
            RecordedPacket p;
            p.type = type;
            p.subcmd = body[0];
            p.optype = body[1];
            p.payload.assign(body.begin() + 2, body.end());
            p.reportsReadBefore = s.reportsRead;
            s.handle(p);
        });
        return static_cast<int>(size);
    }

    int read(std::uint8_t* data, std::size_t size, int timeoutMs) override {
        std::unique_lock lock(mState->lock);
        auto& s = *mState;
        // mReaders lets close wait for reads running on other threads; the last reader to leave
        // wakes it.
        ++mReaders;
        s.note("read-begin");
        const int n = readLocked(lock, data, size, timeoutMs);
        s.note("read-end");
        if (--mReaders == 0) {
            s.readable.notify_all();
        }
        return n;
    }

    void close() override {
        std::unique_lock lock(mState->lock);
        // A second close, such as the destructor's after an explicit close, returns at once.
        if (mClosed) {
            return;
        }
        mClosed = true;
        mState->readable.notify_all();
        // A read running on another thread ends first; only then is the connection released.
        mState->readable.wait(lock, [this] { return mReaders == 0; });
        mState->note("close");
    }

    int restartMs() override {
        std::lock_guard lock(mState->lock);
        return mState->values->upgrade.restartMs;
    }

    int sceneStoreMs() override {
        std::lock_guard lock(mState->lock);
        return mState->values->sceneStoreMs;
    }

    std::string errorText() override {
        std::lock_guard lock(mState->lock);
        return usableLocked() ? "" : "device disconnected";
    }

private:
    int readLocked(std::unique_lock<std::mutex>& lock, std::uint8_t* data, std::size_t size, int timeoutMs) {
        auto& s = *mState;
        if (!usableLocked()) {
            return kHidDeviceGone;
        }
        // Only a read that waits meets the error: a glance at what is already there (timeout 0)
        // would otherwise use up the fault before the reply it was meant for.
        if (s.faults.readErrors > 0 && timeoutMs > 0) {
            --s.faults.readErrors;
            return kHidReadError;
        }
        Clock& clock = *s.clock;
        // A negative timeout counts as 0: one look at what is already due, then a timeout.
        const Clock::Ms deadline = clock.now() + std::max(timeoutMs, 0);
        auto ready = [&] { return !s.pending.empty() && s.pending.front().readyAt <= clock.now(); };
        while (true) {
            if (!usableLocked()) {
                return kHidDeviceGone;
            }
            if (ready()) {
                Report r = std::move(s.pending.front());
                s.pending.pop_front();
                ++s.reportsRead;
                // A buffer smaller than the report receives only its first bytes, and the rest of
                // the report is dropped.
                const std::size_t n = std::min(size, r.bytes.size());
                std::copy_n(r.bytes.begin(), n, data);
                // Taking the last queued reply may start a pending restart, which ends this
                // connection's generation.
                s.beginRestartIfDue();
                return static_cast<int>(n);
            }
            if (clock.now() >= deadline) {
                return kHidReadTimeout;
            }
            // Waits until the deadline or the head report's ready time, whichever comes first,
            // measured on the shared Clock.
            Clock::Ms wake = deadline;
            if (!s.pending.empty()) {
                wake = std::min(wake, s.pending.front().readyAt);
            }
            // A report queued during the wait can be due before the time this wait was set for;
            // the wait then starts again with that report's time, or a reader that began before
            // the request would see its reply only at its own deadline.
            clock.waitUntil(lock, s.readable, wake, [&] {
                return !usableLocked() || ready() || (!s.pending.empty() && s.pending.front().readyAt < wake);
            });
        }
    }

    bool usable() {
        std::lock_guard lock(mState->lock);
        return usableLocked();
    }
    bool usableLocked() const { return !mClosed && mState->plugged && mState->generation == mGeneration; }
    // String number which (0 to 3) as the device gives it.
    bool give(int which, std::wstring& out, const wchar_t* text) {
        std::lock_guard lock(mState->lock);
        out.clear();
        if (!usableLocked() || which < mState->faults.unreadableStrings) {
            return false;
        }
        out = text;
        return true;
    }

    std::shared_ptr<VirtualDevice::State> mState;
    int mGeneration;
    bool mClosed = false; // under mState->lock
    int mReaders = 0;     // under mState->lock
};

} // namespace

VirtualDevice::VirtualDevice(std::shared_ptr<Clock> clock, int delayMs)
    : mState(std::make_shared<State>(std::move(clock), delayMs)) {}

VirtualDevice::~VirtualDevice() = default;

std::vector<HidDeviceInfo> VirtualDevice::enumerate(std::uint16_t vendorId, std::uint16_t productId) {
    std::lock_guard lock(mState->lock);
    // A replug that has come due is applied first, so a restarting device is listed again once the
    // clock passes replugAt; any other vendor or product id lists nothing.
    mState->settleRestart();
    if (!mState->plugged || vendorId != kVendorId || productId != kProductId) {
        return {};
    }
    return {{kPath, kVendorId, kProductId, L"Nevrix", L"Virtual DSP amplifier", L"SIM-0001"}};
}

HidOpenResult VirtualDevice::openPath(const std::string& path) {
    std::lock_guard lock(mState->lock);
    mState->settleRestart();
    if (!mState->plugged || path != kPath) {
        return {nullptr, HidOpenError::NoDevice, "no such device"};
    }
    mState->note("open");
    // A new session starts with nothing half-received on either side.
    mState->parser.reset();
    mState->pending.clear();
    // The connection takes the current generation, so any later unplug makes it stale for good.
    return {std::make_unique<VirtualConnection>(mState, mState->generation), HidOpenError::None, {}};
}

void VirtualDevice::setDelayMs(int ms) {
    std::lock_guard lock(mState->lock);
    // Negative delays are taken as 0.
    mState->delayMs = std::max(ms, 0);
}

void VirtualDevice::setHandshake(const HandshakeConfig& config) {
    std::lock_guard lock(mState->lock);
    mState->values->handshake = config;
    mState->values->adoptModel();
}

void VirtualDevice::setFaults(const Faults& faults) {
    std::lock_guard lock(mState->lock);
    // Replaces every live fault counter at once; scheduled rules add to these counters as requests
    // arrive.
    mState->faults = faults;
}

void VirtualDevice::scheduleFaults(const std::vector<FaultRule>& rules) {
    std::lock_guard lock(mState->lock);
    mState->scheduled = rules;
    // Drops rules not yet fired and restarts the count, so after values count from the next
    // request.
    mState->requestsSinceSchedule = 0;
}

Faults VirtualDevice::faults() const {
    std::lock_guard lock(mState->lock);
    return mState->faults;
}

void VirtualDevice::unplug() {
    std::lock_guard lock(mState->lock);
    mState->unplugLocked();
    // A manual unplug also cancels a pending or running restart, so the device stays off until
    // plug.
    mState->restartPending = false;
    mState->replugAt = -1;
}

void VirtualDevice::plug() {
    std::lock_guard lock(mState->lock);
    // Plugging back leaves the generation as it is, so connections opened before the unplug stay
    // gone.
    mState->plugged = true;
    mState->replugAt = -1;
}

void VirtualDevice::sendUnsolicited(PacketType type, std::uint8_t subcmd, OpType op,
                                    std::vector<std::uint8_t> payload) {
    std::lock_guard lock(mState->lock);
    auto bytes = mState->encode({type, subcmd, op, std::move(payload)});
    // Unsolicited packets are padded to a full report and timed like replies, but they skip the
    // reply faults.
    bytes.resize(kInputReportSize, 0);
    mState->queueReport(std::move(bytes));
}

void VirtualDevice::sendRawReport(std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mState->lock);
    // Raw bytes go out without encoding; longer ones are cut to one report, shorter ones stay
    // short.
    mState->queueReport(std::move(bytes));
}

void VirtualDevice::withState(const std::function<void(DeviceState&)>& f) {
    std::lock_guard lock(mState->lock);
    // f runs while the state lock is held, so it must not call back into this device.
    f(*mState->values);
}

std::vector<RecordedPacket> VirtualDevice::received() const {
    std::lock_guard lock(mState->lock);
    return mState->received;
}

int VirtualDevice::reportsRead() const {
    std::lock_guard lock(mState->lock);
    return mState->reportsRead;
}

bool VirtualDevice::pcConnected() const {
    std::lock_guard lock(mState->lock);
    return mState->values->pcConnected;
}

std::vector<std::string> VirtualDevice::events() const {
    std::lock_guard lock(mState->lock);
    // Returns a copy of the latest events, oldest first, at most kMaxEvents of them.
    return {mState->events.begin(), mState->events.end()};
}

} // namespace nevrix::sim
