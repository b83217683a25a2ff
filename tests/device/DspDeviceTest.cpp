// The link against the virtual device on a manual clock: timeouts are provoked by moving the clock,
// never by waiting for them.

#include "device/DspDevice.h"
#include "sim/VirtualDevice.h"

#include "app/DebugLog.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace nevrix::device {
namespace {

using namespace std::chrono_literals;

// Keeps whole replies, so tests can check message, wParam and payload and not just their text.
class RecordingSink final : public ReplySink {
public:
    void post(DeviceReply reply) override {
        std::lock_guard lock(mLock);
        mReplies.push_back(std::move(reply));
    }
    // Returns a copy taken under the lock, so the test can look at it while the reading thread
    // keeps posting.
    std::vector<DeviceReply> replies() {
        std::lock_guard lock(mLock);
        return mReplies;
    }

private:
    std::mutex mLock; // protects mReplies: the reading thread posts, the test reads
    std::vector<DeviceReply> mReplies;
};

// Runs f on a thread and moves the clock on whenever someone waits on it, until f returns.
template <typename F>
auto drive(ManualClock& clock, F f, Clock::Ms step = 1000) {
    // Each wait is answered with a clock step of the given size, 1000 ms by default; a finer step
    // lets replies that arrive a few milliseconds apart land in order.
    auto result = std::async(std::launch::async, f);
    while (result.wait_for(200us) != std::future_status::ready) {
        if (clock.waiters() > 0) {
            clock.advanceAndSettle(step);
        }
    }
    return result.get();
}

// Bounded by real time, not by the manual clock, so a call that hangs fails the test and does not
// block it.
template <typename T>
bool finishes(std::future<T>& f) {
    return f.wait_for(5s) == std::future_status::ready;
}

class LinkTest : public ::testing::Test {
protected:
    // Every packet seen is recorded as its type and first body byte in decimal, for example "3/8"
    // for type 3 with a body starting with 8.
    void SetUp() override {
        link->SetNotifyWindow(&sink);
        link->SetPacketObserver([this](std::uint8_t type, std::span<const std::uint8_t> body) {
            std::lock_guard lock(seenLock);
            // body[0] is read without checking the size, so every packet handed to the observer is
            // expected to carry at least one body byte.
            seen.push_back(std::to_string(type) + "/" + std::to_string(body[0]));
        });
        link->OpenHIDDevice("");
        ASSERT_TRUE(link->IsOpen());
    }
    // link may already have been reset by the test, so it is only touched when it still exists.
    void TearDown() override {
        if (link) {
            link->SetNotifyWindow(nullptr);
        }
    }
    std::vector<std::string> seenPackets() {
        std::lock_guard lock(seenLock);
        return seen;
    }
    // Starts from a default Faults each time, so the device gets only what this change sets and
    // nothing left over from an earlier call.
    void setFaults(auto change) {
        sim::Faults f;
        change(f);
        sim->setFaults(f);
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<sim::VirtualDevice> sim = std::make_shared<sim::VirtualDevice>(clock, 0);
    RecordingSink sink;
    std::mutex seenLock; // protects seen
    std::vector<std::string> seen;
    // Declared last, so it is built after clock and sim, which it takes, and destroyed before
    // them.
    std::unique_ptr<DspDevice> link = std::make_unique<DspDevice>(sim, clock);
};

// The first handshake gets the normal reply: model 96, normal mode, one posted version record, and
// exactly one packet written to the device.
TEST_F(LinkTest, HandshakeNormalThenAbnormal) {
    ASSERT_TRUE(link->Hand_Connect());
    EXPECT_EQ(link->ModelId(), 96);
    EXPECT_EQ(link->normal_mode(), 1);
    auto replies = sink.replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].message, ReplyMessage::ReadMcuValue);
    EXPECT_EQ(replies[0].wParam, 0x08u);
    McuVersionRecord expected;
    expected.modelId = 96;
    expected.masterVersion = 1;
    expected.slaveVersion = 35;
    EXPECT_EQ(std::get<McuVersionRecord>(replies[0].payload), expected);
    const auto got = sim->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 3);
    EXPECT_EQ(got[0].subcmd, 0x08);
    EXPECT_EQ(got[0].optype, 0xBB);

    // From here on the device gives a different handshake reply; the second handshake must not
    // keep model 96 from the first.
    sim->setHandshake({0xF0, 7, 1, 0});
    ASSERT_TRUE(link->Hand_Connect());
    EXPECT_EQ(link->ModelId(), -1) << "the handshake starts afresh and an abnormal reply sets no model id";
    EXPECT_EQ(link->normal_mode(), 0);
    replies = sink.replies();
    // The sink keeps every reply, so the second handshake's reply is the second one posted.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].message, ReplyMessage::ReadMcuUnnormal);
}

// Every case starts on a new clock, device and link, so the faults and any bytes left in the input
// of one case cannot affect the next.
TEST_F(LinkTest, HandshakeUnderFaults) {
    struct Case {
        const char* what;
        void (*faults)(sim::Faults&);
        bool answered;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"dropped", [](sim::Faults& f) { f.dropReplies = 1; }, false, {}},
        {"corrupt", [](sim::Faults& f) { f.corruptReplies = 1; }, false, {}},
        {"silent", [](sim::Faults& f) { f.silent = true; }, false, {}},
        {"late", [](sim::Faults& f) { f.lateReplies = 1; }, false, {}},
        {"split over two reports", [](sim::Faults& f) { f.splitReplies = 1; }, true, {"3/8"}},
        {"second packet in the report", [](sim::Faults& f) { f.mergeReplies = 1; }, true, {"1/70", "3/8"}},
        {"read errors retried", [](sim::Faults& f) { f.readErrors = 3; }, true, {"3/8"}},
    };
    for (const Case& c : cases) {
        // Detaches the sink from the old link before that link is replaced and destroyed.
        LinkTest::TearDown();
        clock = std::make_shared<ManualClock>();
        sim = std::make_shared<sim::VirtualDevice>(clock, 0);
        link = std::make_unique<DspDevice>(sim, clock);
        // seen is a fixture field that outlives the link, so it is emptied by hand.
        seen.clear();
        LinkTest::SetUp();
        setFaults(c.faults);
        // 1000 ms clock steps make the unanswered cases end by timeout, and the answered ones must
        // still produce model 96.
        EXPECT_EQ(drive(*clock, [&] { return link->Hand_Connect(); }), c.answered) << c.what;
        EXPECT_EQ(seenPackets(), c.seen) << c.what;
        EXPECT_EQ(link->ModelId(), c.answered ? 96 : -1) << c.what;
    }
}

// Runs the password set and get under three ways of cutting up reports, then checks that the log
// file and the console echo both show read data masked with "** ** **" and never the password, in
// text or in hex.
TEST_F(LinkTest, ThePasswordNeverReachesTheLog) {
    test::TempDir dir;
    const std::string logPath = dir.file("save.log");
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    // The console echo goes to a temporary file, so what was written there can be read back below.
    InitConsoleWindow(logPath, console);
    const std::string password = "Qz7#pw!k";
    const std::uint8_t remark[] = {'o', 'k'};
    const std::span<const std::uint8_t> pwd(reinterpret_cast<const std::uint8_t*>(password.data()),
                                            password.size());
    struct Case {
        const char* what;
        void (*faults)(sim::Faults&);
    };
    const Case cases[] = {
        {"whole reports", [](sim::Faults&) {}},
        {"echo split over two reports", [](sim::Faults& f) { f.splitReplies = 1; }},
        {"echo behind another packet", [](sim::Faults& f) { f.mergeReplies = 1; }},
    };
    for (const Case& c : cases) {
        setFaults(c.faults);
        EXPECT_TRUE(drive(*clock, [&] { return link->SetPWD(pwd, 12, remark, 2); })) << c.what;
        // The case's faults are set again before the get, so it runs under the same condition as
        // the set.
        setFaults(c.faults);
        EXPECT_TRUE(drive(*clock, [&] { return link->Get_PWD(); })) << c.what;
    }
    // The log is closed before the file is read, so everything written to it is in the file; the
    // console file is rewound to be read from its start.
    CloseDebugLog();
    std::string echoed;
    std::rewind(console);
    for (int ch; (ch = std::fgetc(console)) != EOF;) {
        echoed.push_back(static_cast<char>(ch));
    }
    std::fclose(console);
    for (const std::string& text : {test::readFile(logPath), echoed}) {
        EXPECT_NE(text.find("read data: "), std::string::npos);
        EXPECT_NE(text.find("** ** **"), std::string::npos);
        EXPECT_EQ(text.find(password), std::string::npos);
        // No run of three password bytes in hex, wherever a report boundary fell.
        for (std::size_t i = 0; i + 3 <= password.size(); ++i) {
            // "xx xx xx" takes 8 characters plus the terminating null, so 16 bytes are enough.
            char hex[16];
            // Lower-case two-digit hex; each byte goes through unsigned char so a high byte still
            // prints as two digits.
            std::snprintf(hex, sizeof hex, "%02x %02x %02x", static_cast<unsigned char>(password[i]),
                          static_cast<unsigned char>(password[i + 1]),
                          static_cast<unsigned char>(password[i + 2]));
            EXPECT_EQ(text.find(hex), std::string::npos) << hex;
        }
    }
}

// The reply comes 15500 ms late: the handshake has given up by then, but the next read, with a
// 10000 ms limit, takes it and decodes it, and the model id becomes 96.
TEST_F(LinkTest, LateReplyIsDecodedByTheNextRead) {
    setFaults([](sim::Faults& f) {
        f.lateReplies = 1;
        f.lateByMs = 15500;
    });
    EXPECT_FALSE(drive(*clock, [&] { return link->Hand_Connect(); }));
    EXPECT_TRUE(drive(*clock, [&] { return link->ReadHIDData(link->ReceiveBuffer(), 10000); }));
    EXPECT_EQ(link->ModelId(), 96);
}

TEST_F(LinkTest, ReplyOfAnotherKindDoesNotSatisfyTheHandshake) {
    // Reports take 5 ms, so the device's own packets arrive while the handshake waits.
    sim->setDelayMs(5);
    setFaults([](sim::Faults& f) { f.dropReplies = 1; });
    // The unsolicited ping is waiting when the handshake starts, and the handshake's own reply is
    // dropped, so the handshake fails even though a packet did arrive.
    sim->sendUnsolicited(PacketType::Mcu, raw(McuSub::Ping), OpType::Update, {});
    EXPECT_FALSE(drive(*clock, [&] { return link->Hand_Connect(); }));
    // ... but it was decoded all the same.
    const auto replies = sink.replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].wParam, raw(McuSub::Ping));
    EXPECT_EQ(link->ModelId(), -1);

    // With 1 ms steps the volume update is decoded first and the handshake is still answered; the
    // observer then shows the earlier ping, the volume update and the handshake reply in arrival
    // order.
    sim->sendUnsolicited(PacketType::Dsp, raw(DspSub::Volume), OpType::Update, {20});
    EXPECT_TRUE(drive(
        *clock, [&] { return link->Hand_Connect(); }, 1));
    EXPECT_EQ(seenPackets(), (std::vector<std::string>{"3/147", "1/2", "3/8"}));
}

// Collects the volume values in the order they were posted, ignoring every other reply.
std::vector<int> volumesPosted(RecordingSink& sink) {
    std::vector<int> values;
    for (const DeviceReply& r : sink.replies()) {
        if (r.message == ReplyMessage::ReadDspValue && r.wParam == raw(DspSub::Volume)) {
            // std::get throws if the volume reply carries a payload other than an int32.
            values.push_back(std::get<std::int32_t>(r.payload));
        }
    }
    return values;
}

// The answer to a request that gave up waits in the input when the next request goes out; taken as
// that request's answer it would shift every later answer by one.
TEST_F(LinkTest, AReplyThatCameAfterItsRequestGaveUpAnswersNothingLater) {
    // Only the first reply is late; every later one comes on time.
    setFaults([](sim::Faults& f) { f.lateReplies = 1; });
    // How a request ended is known to the thread that made it.
    EXPECT_EQ(drive(*clock,
                    [&] {
                        // LastRequestEnd is read on the thread that made the request, inside f;
                        // read on the test thread after drive, it would not show this request's
                        // end.
                        link->Main_Volume_Ctrl(20, true);
                        return DspDevice::LastRequestEnd();
                    }),
              RequestEnd::NoReply);
    // Lets the late answer to the volume 20 set arrive before the next requests go out.
    clock->advance(60000); // the late answer (20) has arrived meanwhile
    // Each get must report its own set: the expected list is 25, 25, 7, 7, with no stale 20 and no
    // shift by one.
    for (const int volume : {25, 7}) {
        EXPECT_TRUE(drive(*clock, [&] { return link->Main_Volume_Ctrl(static_cast<float>(volume), true); }));
        EXPECT_TRUE(drive(*clock, [&] { return link->Get_Main_Volume(); }));
    }
    EXPECT_EQ(volumesPosted(sink), (std::vector<int>{25, 25, 7, 7}));
}

TEST_F(LinkTest, HalfAReplyLeftOverDoesNotSwallowTheNextOne) {
    // The first half of a volume reply whose rest never came (the request gave up on it).
    std::vector<std::uint8_t> packet(kInputReportSize, 0);
    // EncodePacket writes into the buffer and returns the encoded length, which the resize then
    // keeps.
    packet.resize(EncodePacket(raw(PacketType::Dsp), raw(DspSub::Volume), raw(OpType::Update),
                               std::vector<std::uint8_t>{20}, packet));
    // Only the first four bytes are sent; the rest of the packet never comes.
    sim->sendRawReport({packet.begin(), packet.begin() + 4});
    // A limit of 0 reads only what is already there; the call returns true with half a packet
    // taken in.
    EXPECT_TRUE(link->ReadHIDData(link->ReceiveBuffer(), 0)) << "half a packet is in the ring now";
    // The next request must still get its own full answer, and only 25 may be posted.
    EXPECT_TRUE(drive(*clock, [&] { return link->Main_Volume_Ctrl(25, true); }));
    EXPECT_EQ(volumesPosted(sink), (std::vector<int>{25}));
}

TEST_F(LinkTest, MergedReportsCarryALongReplyWhole) {
    bool threeDecimalQ = false;
    sim->withState([&](sim::DeviceState& s) { threeDecimalQ = s.model.threeDecimalQ; });
    ASSERT_TRUE(threeDecimalQ) << "seven bands of three-decimal Q make a reply of 61 bytes";
    // Sets four inputs on the link for this test, in place of the eight that DeviceRequests uses.
    link->SetModelParams(96, 12, 4, true, true, false);
    setFaults([](sim::Faults& f) { f.mergeReplies = 1; });
    // With the status packet first, the EQ reply cannot fit the first report: it continues in the next.
    EXPECT_TRUE(drive(*clock, [&] { return link->Get_EQ(0, 0, 0, 0, 6); }));
    int bands = 0;
    for (const DeviceReply& r : sink.replies()) {
        bands += r.wParam == raw(DspSub::EqCh) ? 1 : 0;
    }
    EXPECT_EQ(bands, 7);
    // The observer sees the status packet first and then the EQ reply, which was carried whole
    // across two reports.
    EXPECT_EQ(seenPackets(), (std::vector<std::string>{"1/70", "1/6"}));
}

// Once the device is gone, a request fails at once with DeviceGone: the clock stays where it was
// and nothing more is written.
TEST_F(LinkTest, ARequestToAnUnpluggedDeviceSaysSoAtOnce) {
    setFaults([](sim::Faults& f) { f.unplugAfter = 0; });
    EXPECT_FALSE(link->Hand_Connect());
    EXPECT_EQ(DspDevice::LastRequestEnd(), RequestEnd::DeviceGone);
    const auto t0 = clock->now();
    EXPECT_FALSE(link->Get_Main_Volume());
    EXPECT_EQ(DspDevice::LastRequestEnd(), RequestEnd::DeviceGone);
    EXPECT_EQ(clock->now(), t0);
    // The one packet counted is the handshake's own write.
    EXPECT_EQ(sim->received().size(), 1u) << "nothing more written to a device that is gone";
}

// The call runs on another thread and must end within real time without the clock ever being
// moved.
TEST_F(LinkTest, UnplugMidExchangeEndsAtOnce) {
    setFaults([](sim::Faults& f) { f.unplugAfter = 0; });
    const auto t0 = clock->now();
    auto call = std::async(std::launch::async, [&] { return link->Hand_Connect(); });
    ASSERT_TRUE(finishes(call));
    EXPECT_FALSE(call.get());
    EXPECT_EQ(clock->now(), t0) << "no waiting for a device that is gone";
    EXPECT_TRUE(link->DeviceGone());
    EXPECT_EQ(sim->received().size(), 1u);
}

// waitForWaiters makes sure the read is already waiting before time moves; 9999 ms leave it
// running and the 10000th ends it.
TEST_F(LinkTest, ReadTimesOutAtItsLimit) {
    setFaults([](sim::Faults& f) { f.silent = true; });
    auto call =
        std::async(std::launch::async, [&] { return link->ReadHIDData(link->ReceiveBuffer(), 10000); });
    clock->waitForWaiters(1);
    clock->advance(9999);
    EXPECT_EQ(call.wait_for(30ms), std::future_status::timeout);
    clock->advance(1);
    ASSERT_TRUE(finishes(call));
    EXPECT_FALSE(call.get());
}

// While the handshake holds the link, the second thread's ping-and-connect gives up after 2000 ms
// without writing anything; the handshake ends after 8000 ms more, 10000 in all, and the link is
// free again.
TEST_F(LinkTest, WriteGivesUpAfter2000msAndLeavesTheExchangeAlone) {
    setFaults([](sim::Faults& f) { f.silent = true; });
    auto reader = std::async(std::launch::async, [&] { return link->Hand_Connect(); });
    clock->waitForWaiters(1);
    auto writer = std::async(std::launch::async, [&] { return link->PingMsg() && link->PC_Connect(1); });
    clock->waitForWaiters(2);
    clock->advance(1999);
    EXPECT_EQ(writer.wait_for(30ms), std::future_status::timeout);
    clock->advance(1);
    ASSERT_TRUE(finishes(writer));
    EXPECT_FALSE(writer.get());
    EXPECT_EQ(sim->received().size(), 1u) << "nothing written under the running exchange";
    EXPECT_EQ(reader.wait_for(30ms), std::future_status::timeout) << "the exchange keeps the link";
    clock->advance(8000);
    ASSERT_TRUE(finishes(reader));
    EXPECT_FALSE(reader.get());
    EXPECT_TRUE(link->PC_Connect(1)) << "the link is free again";
}

// Closing waits for the pending read: the device records the read's end before the close.
TEST_F(LinkTest, CloseDuringAReadWaitsForIt) {
    setFaults([](sim::Faults& f) { f.silent = true; });
    auto reader = std::async(std::launch::async, [&] { return link->Hand_Connect(); });
    clock->waitForWaiters(1);
    link->CloseHIDDevice(false);
    EXPECT_FALSE(link->IsOpen());
    ASSERT_TRUE(finishes(reader));
    EXPECT_FALSE(reader.get());
    const auto events = sim->events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back(), "close");
    EXPECT_EQ(events[events.size() - 2], "read-end");
}

// Requests acknowledged with anything other than ready fail; refusals are counted only from the
// Refused replies, two here, while the calls that succeed post none.
TEST_F(LinkTest, AnAcknowledgementOtherThanReadyFailsTheRequest) {
    link->SetNotifyTarget(NotifyTarget::Scene, &sink);
    EXPECT_FALSE(link->SaveScene(0, true)) << "the live setting is no stored scene";
    EXPECT_FALSE(link->ReadScene(4, 0)) << "scene 4 was never saved";
    EXPECT_TRUE(link->SaveScene(4, true));
    EXPECT_TRUE(link->ReadScene(4, 0));
    EXPECT_TRUE(link->ReadScene(7, 255)) << "readying a scene for its reads copies nothing";
    link->SetNotifyTarget(NotifyTarget::Scene, nullptr);
    std::vector<RefusalRecord> refusals;
    for (const DeviceReply& r : sink.replies()) {
        if (r.message == ReplyMessage::Refused) {
            refusals.push_back(std::get<RefusalRecord>(r.payload));
        }
    }
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(refusals[0], (RefusalRecord{raw(PacketType::Flash), raw(FlashSub::SaveScene), 0x60, 0}));
    EXPECT_EQ(refusals[1], (RefusalRecord{raw(PacketType::Flash), raw(FlashSub::ReadScene), 0x60, 4}));
}

// With the last argument false the request goes through the command queue; while the queue is off,
// both before EnableCmdCtrl and after DisableCmdCtrl, it is refused and nothing reaches the
// device.
TEST_F(LinkTest, DisabledQueueDropsCommands) {
    const std::uint8_t volume = 5;
    EXPECT_FALSE(link->Request(PacketType::Dsp, raw(DspSub::Volume), OpType::Set, {&volume, 1}, false));
    EXPECT_TRUE(link->QueueIdle());
    link->EnableCmdCtrl();
    link->DisableCmdCtrl();
    EXPECT_FALSE(link->Request(PacketType::Dsp, raw(DspSub::Volume), OpType::Set, {&volume, 1}, false));
    // With nothing queued, waiting with a limit of 0 returns true at once.
    EXPECT_TRUE(link->WaitQueueIdle(0));
    EXPECT_TRUE(sim->received().empty());
}

// Each report takes 5 ms, so every reply arrives only after the clock moves.
TEST_F(LinkTest, TenQueuedCommandsGoOutInOrderAndIdleOnlyAfterTheLastReply) {
    sim->setDelayMs(5);
    link->EnableCmdCtrl();
    for (std::uint8_t v = 0; v < 10; ++v) {
        ASSERT_TRUE(link->Request(PacketType::Dsp, raw(DspSub::Volume), OpType::Set, {&v, 1}, false));
    }
    EXPECT_FALSE(link->QueueIdle());
    // Let replies through until the tenth request is out and its reply still pending.
    while (!(sim->received().size() == 10 && clock->waiters() > 0)) {
        if (clock->waiters() > 0 && sim->reportsRead() < static_cast<int>(sim->received().size())) {
            clock->advance(5);
        }
        std::this_thread::sleep_for(100us);
    }
    // Nine replies read: the tenth is still on its way.
    EXPECT_EQ(sim->reportsRead(), 9);
    EXPECT_FALSE(link->QueueIdle()) << "the queue is empty, but the last command awaits its reply";
    // One more step lets the last reply in; only then does the queue become idle.
    clock->advance(5);
    EXPECT_TRUE(link->WaitQueueIdle(1000));
    EXPECT_EQ(sim->reportsRead(), 10);
    const auto got = sim->received();
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(got[k].payload.at(0), k);
        // Command k was written after exactly k replies had been read, so commands go out one at a
        // time.
        EXPECT_EQ(got[k].reportsReadBefore, k) << "written only after the previous reply was read";
    }
}

// With a silent device the first command waits for its reply forever; destroying the link must
// still end within real time, write none of the other four and log each of them.
TEST_F(LinkTest, DestroyWithCommandsQueuedSendsNoneOfThem) {
    setFaults([](sim::Faults& f) { f.silent = true; });
    link->EnableCmdCtrl();
    for (std::uint8_t v = 0; v < 5; ++v) {
        link->Request(PacketType::Dsp, raw(DspSub::Volume), OpType::Set, {&v, 1}, false);
    }
    clock->waitForWaiters(1); // the first one is out, waiting for its reply
    // The sink is detached before the link is destroyed.
    link->SetNotifyWindow(nullptr);
    test::TempDir dir;
    InitConsoleWindow(dir.file("save.log"), nullptr);
    auto destroy = std::async(std::launch::async, [&] { link.reset(); });
    ASSERT_TRUE(finishes(destroy)) << "destruction is prompt, without moving the clock";
    CloseDebugLog();
    EXPECT_EQ(sim->received().size(), 1u);
    // The four still queued are logged on their way out.
    const std::string log = test::readFile(dir.file("save.log"));
    std::size_t logged = 0;
    // Counts each occurrence by searching again from one character past the last match.
    for (auto at = log.find("get mcmd 0x01 subcmd 0x02"); at != std::string::npos;
         at = log.find("get mcmd 0x01 subcmd 0x02", at + 1)) {
        ++logged;
    }
    EXPECT_EQ(logged, 4u) << log;
}

// Lists two devices of our identity; opening goes to the virtual device whatever the path.
class TwoDevices final : public HidBackend {
public:
    explicit TwoDevices(std::shared_ptr<sim::VirtualDevice> device) : mDevice(std::move(device)) {}
    bool init() override { return true; }
    std::vector<HidDeviceInfo> enumerate(std::uint16_t vid, std::uint16_t pid) override {
        // Listed with hidraw3 before hidraw1, so the test shows that the first entry in
        // enumeration order is chosen, not the lowest name.
        return {{"/dev/hidraw3", vid, pid, L"", L"", L""}, {"/dev/hidraw1", vid, pid, L"", L"", L""}};
    }
    // Records the path asked for, then always opens the virtual device at its own path.
    HidOpenResult openPath(const std::string& path) override {
        opened.push_back(path);
        return mDevice->openPath(sim::VirtualDevice::kPath);
    }
    std::vector<std::string> opened;

private:
    std::shared_ptr<sim::VirtualDevice> mDevice;
};

TEST(LinkOpen, FirstDeviceInEnumerationOrderAndItsPath) {
    auto clock = std::make_shared<ManualClock>();
    auto backend = std::make_shared<TwoDevices>(std::make_shared<sim::VirtualDevice>(clock, 0));
    DspDevice link(backend, clock);
    link.OpenHIDDevice("");
    ASSERT_TRUE(link.IsOpen());
    EXPECT_EQ(link.DevicePath(), "/dev/hidraw3");
    EXPECT_EQ(backend->opened, std::vector<std::string>{"/dev/hidraw3"});
}

// Four bytes of an incomplete packet are read into the ring; after closing and reopening, the
// handshake must succeed, so none of those bytes were kept.
TEST_F(LinkTest, HalfAPacketDoesNotSurviveReopening) {
    sim->sendRawReport({0xAA, 0x55, 0x07, 0x03});
    ASSERT_TRUE(link->ReadHIDData(link->ReceiveBuffer(), 100));
    link->CloseHIDDevice(false);
    link->OpenHIDDevice(sim::VirtualDevice::kPath);
    ASSERT_TRUE(link->IsOpen());
    EXPECT_TRUE(link->Hand_Connect());
}

// The connect counts as traffic, so a ping right after it writes nothing; after kPingQuietMs of
// quiet the ping goes out.
TEST_F(LinkTest, PingOnlyAfterQuietTime) {
    ASSERT_TRUE(link->PC_Connect(1));
    link->PingMsg();
    EXPECT_EQ(sim->received().size(), 1u);
    clock->advance(DspDevice::kPingQuietMs);
    link->PingMsg();
    ASSERT_EQ(sim->received().size(), 2u);
    EXPECT_EQ(sim->received()[1].subcmd, raw(McuSub::Ping));
    EXPECT_TRUE(sim->pcConnected());
}

// With two unreadable strings the device stays open; with three or four it is closed again, and
// the device's last event is a close.
TEST_F(LinkTest, DeviceWithoutItsStringsIsNotKeptOpen) {
    for (const auto& [unreadable, keptOpen] :
         {std::pair{2, true}, std::pair{3, false}, std::pair{4, false}}) {
        link->CloseHIDDevice(false);
        setFaults([n = unreadable](sim::Faults& f) { f.unreadableStrings = n; });
        link->OpenHIDDevice("");
        EXPECT_EQ(link->IsOpen(), keptOpen) << unreadable;
    }
    EXPECT_EQ(sim->events().back(), "close");
}

// Closing with true tells the device the PC has left; after an unplug the open fails with
// NoDevice, and both a request and a read fail without waiting.
TEST_F(LinkTest, OpenFailsWithoutDeviceAndRequestsFailClosed) {
    link->CloseHIDDevice(true);
    EXPECT_FALSE(sim->pcConnected()) << "closing told the device";
    sim->unplug();
    link->OpenHIDDevice("");
    EXPECT_FALSE(link->IsOpen());
    EXPECT_EQ(link->LastOpenError(), HidOpenError::NoDevice);
    EXPECT_FALSE(link->Hand_Connect());
    EXPECT_FALSE(link->ReadHIDData(link->ReceiveBuffer(), 10000));
}

} // namespace
} // namespace nevrix::device
