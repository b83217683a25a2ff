/*
 * Runs each started job on a thread of its own and keeps it in mWorkers until joined: start first
 * joins workers whose done flag is set, each thread sets done after its work returns, and
 * stopAndJoin raises the shared stop flag, joins the rest and lowers the flag again.
 */
#include "controller/WorkerSet.h"

#include "app/DebugLog.h"

namespace nevrix {

void WorkerSet::start(std::string name, std::function<void(const std::atomic<bool>& stop)> work) {
    reap();
    // Starting lowers the shared flag, so a requestStop made before this call no longer reaches
    // any running worker.
    mStop.store(false);
    auto worker = std::make_unique<Worker>();
    worker->name = std::move(name);
    Worker* w = worker.get();
    w->thread = std::thread([this, w, work = std::move(work)] {
        work(mStop);
        w->done.store(true);
    });
    mWorkers.push_back(std::move(worker));
}

void WorkerSet::reap() {
    for (auto it = mWorkers.begin(); it != mWorkers.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = mWorkers.erase(it);
        } else {
            ++it;
        }
    }
}

void WorkerSet::stopAndJoin() {
    mStop.store(true);
    for (auto& w : mWorkers) {
        if (w->thread.joinable()) {
            DebugLog("join worker %s\n", w->name.c_str());
            w->thread.join();
        }
    }
    mWorkers.clear();
    mStop.store(false);
}

int WorkerSet::running() const {
    int n = 0;
    for (const auto& w : mWorkers) {
        n += w->done.load() ? 0 : 1;
    }
    return n;
}

} // namespace nevrix
