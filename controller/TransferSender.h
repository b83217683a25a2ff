#pragma once

// How the transfer sends each command: after the link's queue has drained (a queued edit must not
// slip between two commands of the transfer, nor a transfer command between the halves of a queued
// exchange), immediately, counted, and with every range cut to what one request carries. Internal
// to the transfer files.
//
// Given the setting the device holds (`holds`), a sender sends only what differs from it, and
// queues its commands the way an edit does: undo, redo and the A/B switch restore a setting so.

#include "controller/MixEncoding.h"
#include "controller/ProfileTransfer.h"
#include "device/DspDevice.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace nevrix {

class TransferSender {
public:
    // How long a command waits for commands queued before it (user edits, reply echoes): longer
    // than one of them can take, so a queue that does not drain in this time is stuck.
    static constexpr int kQueueDrainWaitMs = 12000;

    TransferSender(device::DspDevice& link, TransferOutcome& outcome, const std::function<bool()>& stop,
                   const Profile* holds = nullptr)
        : mLink(link), mOutcome(outcome), mStop(stop), mHolds(holds) {}

    // False (and the outcome says "not connected") when no device is open: nothing is sent.
    static bool begin(device::DspDevice& link, TransferOutcome& outcome);
    // Waits (bounded) until what was queued meanwhile has reached the device.
    static void finish(device::DspDevice& link, TransferOutcome& outcome);

    TransferOutcome& outcome() { return mOutcome; }
    const std::function<bool()>& stopFunction() const { return mStop; }
    // The setting the device holds, when only differences go out; nullptr for a whole transfer.
    const Profile* holds() const { return mHolds; }
    // The `immediately` flag of the link's requests: false when commands are queued.
    bool immediately() const { return mHolds == nullptr; }
    // Whether `member` of the sent profile needs sending: always in a whole transfer, else when it
    // differs from the held setting's.
    template <class Member>
    bool differs(const Profile& p, const Member& member) const {
        return mHolds == nullptr || !(member(p) == member(*mHolds));
    }

    // One immediate command; what names it in the outcome's list of unanswered commands.
    void send(const std::string& what, const std::function<bool()>& request);

    // Range commands over outputs 0..n-1 of p in pieces of at most limit channels; value(q, c) is
    // what channel c of setting q sends. With a held setting, only the channels from the first to
    // the last that differ.
    template <class T>
    using Value = std::function<T(const Profile&, int)>;
    void byteRange(const char* name, int scene, const Profile& p, int n, int limit,
                   const Value<std::uint8_t>& value,
                   const std::function<bool(int, int, std::span<const std::uint8_t>)>& request);
    void floatRange(const char* name, int scene, const Profile& p, int n, int limit,
                    const Value<float>& value,
                    const std::function<bool(int, int, std::span<const float>)>& request);
    // Routing masks of source for outputs first..first+count-1.
    void maskRange(int scene, int source, const Profile& p, int first, int count,
                   const Value<std::uint32_t>& value,
                   const std::function<bool(int, int, std::span<const std::uint32_t>)>& request);
    // The mix levels of input row j of source for outputs 0..n-1.
    void mixLevels(const Profile& p, int scene, int source, int row, int n);

    bool stopped() const { return !mOutcome.stopReason.empty(); }

private:
    template <class T>
    void range(const std::string& prefix, const Profile& p, int first, int count, int limit,
               const Value<T>& value, const std::function<bool(int, int, std::span<const T>)>& request);

    device::DspDevice& mLink;
    TransferOutcome& mOutcome;
    std::function<bool()> mStop;
    const Profile* mHolds;
    int mSilentInARow = 0;
};

} // namespace nevrix
