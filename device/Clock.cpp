/*
 * Implements the two clocks. SteadyClock maps millisecond deadlines straight onto steady_clock
 * time points and lets the condition variable wait. ManualClock never blocks on a timed wait: it
 * rechecks the predicate every real millisecond against a time that only advance() moves, and
 * counts waiters and polls so a test can block until those waiters have seen a step. sleepFor
 * works on either clock through waitUntil.
 */
#include "device/Clock.h"

#include <thread>

namespace nevrix::device {

// The mutex and condition variable are private and nobody notifies them, and the predicate is
// never true, so this returns only once this clock's now() reaches the deadline. On a ManualClock
// that means after advance() has moved past it.
void Clock::sleepFor(Ms ms) {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    waitUntil(lock, cv, now() + ms, [] { return false; });
}

Clock::Ms SteadyClock::now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SteadyClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Ms deadline,
                            const std::function<bool()>& pred) {
    using namespace std::chrono;
    // Ms values count milliseconds since the steady clock's epoch, as now() returns them, so the
    // deadline converts back to a point on that same clock.
    const auto until = steady_clock::time_point(milliseconds(deadline));
    return cv.wait_until(lock, until, pred);
}

bool ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Ms deadline,
                            const std::function<bool()>& pred) {
    ++mWaiters;
    bool result = false;
    while (true) {
        ++mPolls;
        if (pred()) {
            result = true;
            break;
        }
        if (now() >= deadline) {
            break;
        }
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    --mWaiters;
    return result;
}

void ManualClock::advanceAndSettle(Ms ms) {
    const long long before = mPolls.load();
    const int waiting = mWaiters.load();
    advance(ms);
    // Returns once no thread waits or the polls have grown by twice the waiters counted before
    // advancing. For example, 3 waiters and 500 polls before means it spins until 506 polls.
    while (mWaiters.load() > 0 && mPolls.load() < before + 2 * waiting) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void ManualClock::waitForWaiters(int n) const {
    while (mWaiters.load() < n) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace nevrix::device
