#pragma once

// Every worker that showed the loading window closes it when it ends, however it ends.

#include "app/DebugLog.h"
#include "controller/WindowMessages.h"
#include "kit/PostedMessage.h"

namespace nevrix {

class LoadingCloser {
public:
    LoadingCloser(kit::MessageTarget target, const char* worker)
        : mTarget(std::move(target)), mWorker(worker) {}
    ~LoadingCloser() {
        DebugLog("[trace] %s PostMessage WM_CLOSE_LOADING\n", mWorker);
        mTarget.post(WM_CLOSE_LOADING);
    }
    LoadingCloser(const LoadingCloser&) = delete;
    LoadingCloser& operator=(const LoadingCloser&) = delete;

private:
    kit::MessageTarget mTarget;
    const char* mWorker;
};

} // namespace nevrix
