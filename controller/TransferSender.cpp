/*
 * Sends a profile transfer's commands to the DSP device one at a time, counting each one in a
 * shared TransferOutcome and ending the run by setting its stopReason. begin checks the link
 * before a transfer and finish waits for the link's queue after it. Every command in between goes
 * through send, either directly or through range. range first trims a channel span to what differs
 * from the held setting, then cuts it into request-sized pieces. Once stopReason is set, every
 * later send and range piece returns without doing anything, so callers can go on issuing commands
 * without checking. Two free helpers clamp values into byte ranges.
 */
#include "controller/TransferSender.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "controller/ReadPlan.h"
#include "device/RequestShapes.h"

#include <algorithm>
#include <cstdio>

namespace nevrix {

bool TransferSender::begin(device::DspDevice& link, TransferOutcome& outcome) {
    if (!link.IsOpen() || link.DeviceGone()) {
        outcome.stopReason = "not connected";
        DebugLog("transfer: no device open, nothing sent\n");
        return false;
    }
    return true;
}

void TransferSender::finish(device::DspDevice& link, TransferOutcome& outcome) {
    // Waits only when no stop reason was recorded, so after "not connected" or any other stop it
    // returns at once. WaitQueueIdle is reached only when something is still queued.
    if (outcome.stopReason.empty() && !link.QueueIdle() && !link.WaitQueueIdle(kQueueDrainWaitMs)) {
        DebugLog("transfer: the queue did not drain after the last command\n");
    }
}

void TransferSender::send(const std::string& what, const std::function<bool()>& request) {
    // After any stop, nothing more is counted, sent or logged.
    if (stopped()) {
        return;
    }
    // The stop callback is optional: an empty std::function is skipped.
    if (mStop && mStop()) {
        mOutcome.stopReason = "stopped";
        return;
    }
    if (mLink.DeviceGone() || !mLink.IsOpen()) {
        mOutcome.stopReason = "the device is gone";
        return;
    }
    // In queued mode, request() only reports whether the command was queued, so a true result
    // counts as acknowledged without any reply. The silence streak is left untouched.
    if (!immediately()) {
        // Queued behind the edits before it, like an edit: nothing to wait for here.
        ++mOutcome.commands;
        if (request()) {
            ++mOutcome.acknowledged;
        } else {
            mOutcome.unanswered.push_back(what + " (not queued)");
        }
        return;
    }
    // Commands queued meanwhile (edits, reply echoes) go first and whole; the link lock alone would
    // let the two streams interleave command by command.
    if (!mLink.QueueIdle() && !mLink.WaitQueueIdle(kQueueDrainWaitMs)) {
        DebugLog("transfer: the queue did not drain before %s\n", what.c_str());
    }
    ++mOutcome.commands;
    // Any acknowledged immediate command resets the streak of unanswered ones.
    if (request()) {
        ++mOutcome.acknowledged;
        mSilentInARow = 0;
        return;
    }
    // The request's end is read right after the failure to label the line. Ok means the device
    // answered but refused. NoReply leaves the name bare. Any other end appends its description.
    const device::RequestEnd end = device::DspDevice::LastRequestEnd();
    std::string line = what;
    if (end == device::RequestEnd::Ok) {
        line += " (refused)";
    } else if (end != device::RequestEnd::NoReply) {
        line += std::string(" (") + device::describeRequestEnd(end) + ")";
    }
    DebugLog("transfer: no acknowledgement for %s\n", line.c_str());
    mOutcome.unanswered.push_back(line);
    // Checked again because the failed request may be what revealed that the device has gone.
    if (mLink.DeviceGone() || !mLink.IsOpen()) {
        mOutcome.stopReason = "the device is gone";
        return;
    }
    // One lost acknowledgement costs one reply wait and the transfer goes on; a device that has
    // stopped answering would cost one wait per command, for hundreds of commands.
    mSilentInARow = end == device::RequestEnd::NoReply ? mSilentInARow + 1 : 0;
    if (mSilentInARow >= kMaxConsecutiveTimeouts) {
        mOutcome.stopReason = "the device stopped answering";
    }
}

template <class T>
void TransferSender::range(const std::string& prefix, const Profile& p, int first, int count, int limit,
                           const Value<T>& value,
                           const std::function<bool(int, int, std::span<const T>)>& request) {
    // last is inclusive, so first=0 and count=8 gives channels 0..7.
    int last = first + count - 1;
    if (mHolds != nullptr) {
        // Only unchanged channels at the two ends are dropped, since one request covers a
        // contiguous span. If channels 0..7 differ only at 2 and 5, channels 2..5 are sent,
        // unchanged 3 and 4 included.
        const auto same = [&](int c) { return value(p, c) == value(*mHolds, c); };
        while (first <= last && same(first)) {
            ++first;
        }
        while (last >= first && same(last)) {
            --last;
        }
        if (first > last) {
            return;
        }
    }
    for (const device::EntryRange& piece : device::splitRange(first, last, limit)) {
        // Checked per piece, so a stop between pieces ends the rest of the range.
        if (stopped()) {
            return;
        }
        const int a = piece.first;
        const int b = piece.last;
        std::vector<T> values;
        for (int c = a; c <= b; ++c) {
            values.push_back(value(p, c));
        }
        char what[96];
        std::snprintf(what, sizeof what, "%s ch=%d..%d", prefix.c_str(), a, b);
        // send calls the request before it returns, so the by-reference capture of a, b and values
        // reaches live locals.
        send(what, [&] { return request(a, b, values); });
    }
}

void TransferSender::byteRange(const char* name, int scene, const Profile& p, int n, int limit,
                               const Value<std::uint8_t>& value,
                               const std::function<bool(int, int, std::span<const std::uint8_t>)>& request) {
    // byteRange and floatRange always start at channel 0 and cover n channels.
    range<std::uint8_t>(std::string(name) + " scene=" + std::to_string(scene), p, 0, n, limit, value,
                        request);
}

void TransferSender::floatRange(const char* name, int scene, const Profile& p, int n, int limit,
                                const Value<float>& value,
                                const std::function<bool(int, int, std::span<const float>)>& request) {
    range<float>(std::string(name) + " scene=" + std::to_string(scene), p, 0, n, limit, value, request);
}

void TransferSender::maskRange(int scene, int source, const Profile& p, int first, int count,
                               const Value<std::uint32_t>& value,
                               const std::function<bool(int, int, std::span<const std::uint32_t>)>& request) {
    range<std::uint32_t>("Mix_Ch_Ctrl scene=" + std::to_string(scene) + " source=" + std::to_string(source),
                         p, first, count, device::kMaxMaskEntries, value, request);
}

void TransferSender::mixLevels(const Profile& p, int scene, int source, int row, int n) {
    range<std::uint8_t>(
        "Input_Mix_Trim_Ctrl scene=" + std::to_string(scene) + " source=" + std::to_string(source) +
            " in=" + std::to_string(row),
        p, 0, n, device::kMaxInputMixTrimEntries,
        [source, row](const Profile& q, int c) { return mixLevelByte(q.inputMixVolume[source][row][c]); },
        [&](int a, int b, std::span<const std::uint8_t> v) {
            // immediately() makes the request queued or immediate, matching the path send takes
            // for it.
            return mLink.Input_Mix_Trim_Ctrl(scene, source, row, a, b, v, immediately());
        });
}

int viceSourceDeviceCode(int viceSource) {
    // Clamps to 0..kNoViceSource, then offsets by 81. So -3 gives 81, 2 gives 83, and anything
    // above kNoViceSource gives 81+kNoViceSource.
    return 81 + std::clamp(viceSource, 0, kNoViceSource);
}

int crossMixGainByte(int gainDb) {
    // Always 0 when the model lacks cross-source mixing. Otherwise the gain is offset by 32 and
    // clamped to one byte: -10 gives 22, -40 gives 0, 300 gives 255.
    return currentModel().mENABLE_CROSS_SOURCE_MIX ? std::clamp(gainDb + 32, 0, 255) : 0;
}

} // namespace nevrix
