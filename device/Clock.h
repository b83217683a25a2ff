#pragma once

// Every wait of the device link and of the virtual device goes through a Clock, so that a test can
// provoke a 10-second timeout without waiting 10 seconds.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace nevrix::device {

class Clock {
public:
    using Ms = std::int64_t; // monotonic milliseconds

    virtual ~Clock() = default;
    virtual Ms now() = 0;
    // Waits on cv (lock held by the caller) until pred() holds or now() reaches deadline; returns
    // pred(). Whoever makes pred() true notifies cv.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Ms deadline,
                           const std::function<bool()>& pred) = 0;
    // Lets ms pass on this clock (a pause of the device's own, shortened by a test's clock).
    void sleepFor(Ms ms);
};

class SteadyClock final : public Clock {
public:
    Ms now() override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Ms deadline,
                   const std::function<bool()>& pred) override;
};

// A clock that stands still until advance() moves it. Waiters poll it every real millisecond, which
// keeps it free of any lock shared with them.
class ManualClock final : public Clock {
public:
    Ms now() override { return mNow.load(); }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Ms deadline,
                   const std::function<bool()>& pred) override;

    void advance(Ms ms) { mNow.fetch_add(ms); }
    // Advances, then blocks (in real time) until the threads waiting have looked at the new time,
    // so that a series of steps cannot outrun them.
    void advanceAndSettle(Ms ms);
    // Threads inside waitUntil right now whose deadline has not passed.
    int waiters() const { return mWaiters.load(); }
    // Blocks (in real time) until at least n threads wait on this clock.
    void waitForWaiters(int n) const;

private:
    std::atomic<Ms> mNow{1'000'000};
    std::atomic<int> mWaiters{0};
    std::atomic<long long> mPolls{0};
};

} // namespace nevrix::device
