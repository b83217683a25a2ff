#pragma once

// A reply sink that applies every reply straight to a DeviceMirror, for callers without a window
// (the command-line tool, benchmarks). Replies arrive on whichever thread read them; the lock
// keeps them one at a time.

#include "controller/ReplyApply.h"
#include "device/Replies.h"

#include <functional>
#include <mutex>

namespace nevrix {

class StateSink final : public device::ReplySink {
public:
    explicit StateSink(DeviceMirror& state) : mState(state) {}
    void post(device::DeviceReply reply) override {
        std::lock_guard lock(mLock);
        ++mReplies;
        applyReply(mState, reply, true);
    }
    // Keeps replies out while the caller edits the mirror itself. Only for edits that queue their
    // commands: a request that waits for its reply under this hold would wait for ever.
    [[nodiscard]] std::unique_lock<std::mutex> hold() { return std::unique_lock(mLock); }
    int replies() {
        std::lock_guard lock(mLock);
        return mReplies;
    }

private:
    // Protects mState and mReplies while replies arrive.
    std::mutex mLock;
    DeviceMirror& mState;
    int mReplies = 0;
};

} // namespace nevrix
