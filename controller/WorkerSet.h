#pragma once

// The controller's worker threads. Each long device conversation runs on a thread of its own; the
// set knows every one it started, can ask them all to stop, and joins them, so that no worker
// outlives the controller (also when the window is rebuilt after a model change).

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>

namespace nevrix {

class WorkerSet {
public:
    WorkerSet() = default;
    ~WorkerSet() { stopAndJoin(); }
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;

    // The work gets the stop flag and should look at it between requests. Started on the
    // user-interface thread only; workers that have ended are joined here first.
    void start(std::string name, std::function<void(const std::atomic<bool>& stop)> work);
    // Raises the stop flag without waiting (the owner then cuts their device waits short).
    void requestStop() { mStop.store(true); }
    // Asks every worker to stop and joins them; the set can be used again afterwards.
    void stopAndJoin();
    // Workers that have not ended yet.
    int running() const;

private:
    struct Worker {
        std::string name;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void reap();

    // Written by the starting thread only; done flags are set by the workers themselves.
    std::list<std::unique_ptr<Worker>> mWorkers;
    std::atomic<bool> mStop{false};
};

} // namespace nevrix
