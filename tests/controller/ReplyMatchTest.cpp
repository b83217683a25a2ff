// A reply is the answer to the request it repeats: a late reply to an earlier request of the same kind
// that arrives while a later one waits is decoded, but never taken as the later request's answer.

#include "controller/Connection.h"
#include "sim/VirtualDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

namespace nevrix {
namespace {

using namespace std::chrono_literals;

// Runs f on a thread and moves the clock on whenever someone waits on it, until f returns.
template <typename F>
auto drive(device::ManualClock& clock, F f) {
    auto result = std::async(std::launch::async, f);
    while (result.wait_for(200us) != std::future_status::ready) {
        if (clock.waiters() > 0) {
            clock.advanceAndSettle(1000);
        }
    }
    return result.get();
}

// Every request of the read whose reply repeats something of it, each with a later request of the
// same kind that differs in what the reply repeats.
TEST(ReplyMatchTest, ALateReplyNeverAnswersALaterRequestOfItsKind) {
    struct Row {
        const char* what;
        ReadStep earlier;
        ReadStep later;
        int waitMs = device::kReplyWaitMs;
    };
    const Row rows[] = {
        {"delay ranges", {ReadOp::GetDelay, 0, 0, 0, 5}, {ReadOp::GetDelay, 0, 0, 6, 11}},
        {"delay of one channel and the next", {ReadOp::GetDelay, 0, 0, 0, 0}, {ReadOp::GetDelay, 0, 0, 1, 1}},
        {"delay of another scene", {ReadOp::GetDelay, 0, 0, 0, 11}, {ReadOp::GetDelay, 3, 0, 0, 11}},
        {"roles", {ReadOp::GetChType, 0, 0, 0, 5}, {ReadOp::GetChType, 0, 0, 6, 11}},
        {"solo", {ReadOp::GetChSolo, 0, 0, 0, 5}, {ReadOp::GetChSolo, 0, 0, 6, 11}},
        {"link", {ReadOp::GetChLink, 1}, {ReadOp::GetChLink, 2}},
        {"lock", {ReadOp::GetChLock, 1}, {ReadOp::GetChLock, 2}},
        {"filters", {ReadOp::GetFilter, 0, 0, 0, 3}, {ReadOp::GetFilter, 0, 0, 4, 7}},
        {"compressor", {ReadOp::GetCompressor, 0, 0, 0, 3}, {ReadOp::GetCompressor, 0, 0, 4, 7}},
        {"compressor on", {ReadOp::GetCompressorOn, 0, 0, 0, 5}, {ReadOp::GetCompressorOn, 0, 0, 6, 11}},
        {"second compressor", {ReadOp::GetCompressor2, 0, 0, 0, 0}, {ReadOp::GetCompressor2, 0, 0, 1, 1}},
        {"EQ bypass", {ReadOp::GetPeqBypass, 0, 0, 0, 5}, {ReadOp::GetPeqBypass, 0, 0, 6, 11}},
        {"EQ bands", {ReadOp::GetEq, 0, 0, 2, 0, 6}, {ReadOp::GetEq, 0, 0, 2, 7, 13}},
        {"EQ of another channel", {ReadOp::GetEq, 0, 0, 2, 0, 6}, {ReadOp::GetEq, 0, 0, 3, 0, 6}},
        {"trims", {ReadOp::GetTrim, 0, 0, 0, 5}, {ReadOp::GetTrim, 0, 0, 6, 11}},
        {"mutes", {ReadOp::GetMuteCh, 0, 0, 0, 5}, {ReadOp::GetMuteCh, 0, 0, 6, 11}},
        {"phases", {ReadOp::GetPhase, 0, 0, 0, 5}, {ReadOp::GetPhase, 0, 0, 6, 11}},
        {"routing of another source", {ReadOp::GetMixCh, 0, 1, 0, 8}, {ReadOp::GetMixCh, 0, 2, 0, 8}},
        {"mix trims", {ReadOp::GetInputMixTrim, 0, 1, 0, 0, 11}, {ReadOp::GetInputMixTrim, 0, 1, 1, 0, 11}},
        {"cross mix", {ReadOp::GetCrossMix, 0, 1, 0}, {ReadOp::GetCrossMix, 0, 1, 1}},
        {"cross mix, channel last",
         {ReadOp::GetCrossMixCs47048, 0, 1, 0},
         {ReadOp::GetCrossMixCs47048, 0, 1, 1}},
        {"scene names", {ReadOp::GetSceneName, 1}, {ReadOp::GetSceneName, 2}},
        {"bridges", {ReadOp::GetOutputBridge, 1, 0, 0, 6}, {ReadOp::GetOutputBridge, 2, 0, 0, 6}},
        {"scene switch",
         {ReadOp::ReadScene, 1, 0, 0, 255},
         {ReadOp::ReadScene, 2, 0, 0, 255},
         device::kSceneReplyWaitMs},
    };
    for (const Row& row : rows) {
        auto clock = std::make_shared<device::ManualClock>();
        auto dev = std::make_shared<sim::VirtualDevice>(clock, 0);
        device::DspDevice link(dev, clock);
        std::mutex seenLock; // protects seen: the reading thread adds, the test reads
        int seen = 0;        // packets of the request's kind that were decoded
        std::uint8_t kind = 0;
        link.SetPacketObserver([&](std::uint8_t, std::span<const std::uint8_t> body) {
            std::lock_guard lock(seenLock);
            seen += body[0] == kind ? 1 : 0;
        });
        const auto seenNow = [&] {
            std::lock_guard lock(seenLock);
            return seen;
        };
        link.OpenHIDDevice("");
        ASSERT_TRUE(link.IsOpen()) << row.what;
        // Both answers come late: the earlier one while the later request waits, the later one after
        // its wait has ended.
        sim::Faults faults;
        faults.lateReplies = 2;
        faults.lateByMs = row.waitMs * 3 / 2;
        dev->setFaults(faults);
        EXPECT_FALSE(drive(*clock, [&] { return sendReadStep(link, row.earlier); })) << row.what;
        ASSERT_EQ(dev->received().size(), 1u) << row.what;
        {
            std::lock_guard lock(seenLock);
            kind = dev->received()[0].subcmd;
        }
        EXPECT_EQ(seenNow(), 0) << row.what;
        EXPECT_FALSE(drive(*clock, [&] { return sendReadStep(link, row.later); }))
            << row.what << ": took the earlier request's answer";
        // The earlier answer did arrive during that wait and was decoded all the same.
        EXPECT_EQ(seenNow(), 1) << row.what;
        link.CloseHIDDevice(false);
    }
}

} // namespace
} // namespace nevrix
