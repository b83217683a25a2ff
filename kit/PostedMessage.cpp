#include "kit/PostedMessage.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>

namespace nevrix::kit {

namespace {
std::atomic<int> gWaiting{0};
} // namespace

int MessageTarget::waitingEverywhere() {
    return gWaiting.load();
}

PostedMessage::PostedMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                             std::unique_ptr<MessagePayload> payload)
    : QEvent(eventType()), mMessage(message), mWParam(wParam), mLParam(lParam), mPayload(std::move(payload)) {
}

QEvent::Type PostedMessage::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

MessageTarget::MessageTarget(QObject* target) : mState(std::make_shared<State>()) {
    mState->target = target;
}

QEvent::Type MessageTarget::waitingEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void MessageTarget::announce(State& state) {
    if (!state.announced) {
        state.announced = true;
        // Qt deletes the event if the target dies before it is delivered.
        QCoreApplication::postEvent(state.target, new QEvent(waitingEventType()));
    }
}

bool MessageTarget::post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                         std::unique_ptr<MessagePayload> payload) const {
    if (!mState) {
        return false;
    }
    // Made before the lock and, when the target is gone, freed after it (declared before it).
    auto event = std::make_unique<PostedMessage>(message, wParam, lParam, std::move(payload));
    event->publish();
    std::lock_guard lock(mState->mutex);
    if (mState->target == nullptr) {
        return false;
    }
    mState->waiting.push_back(std::move(event));
    ++gWaiting;
    announce(*mState);
    return true;
}

void MessageTarget::deliverWaiting(const std::function<void(PostedMessage&)>& deliver) const {
    // Our own reference: `deliver` may destroy the window that holds this handle.
    const std::shared_ptr<State> state = mState;
    if (!state) {
        return;
    }
    {
        std::lock_guard lock(state->mutex);
        state->announced = false;
    }
    QElapsedTimer turn;
    turn.start();
    do {
        std::unique_ptr<PostedMessage> next;
        {
            std::lock_guard lock(state->mutex);
            if (state->target == nullptr || state->waiting.empty()) {
                return;
            }
            next = std::move(state->waiting.front());
            state->waiting.pop_front();
            --gWaiting;
            // Whatever is left is announced before `deliver` runs, so that a loop it runs (a modal
            // window) delivers the rest, and so that the loop gets its turn when this one ends.
            if (!state->waiting.empty()) {
                announce(*state);
            }
        }
        next->take();
        deliver(*next);
    } while (turn.elapsed() < kTurnMs);
}

bool MessageTarget::alive() const {
    if (!mState) {
        return false;
    }
    std::lock_guard lock(mState->mutex);
    return mState->target != nullptr;
}

void MessageTarget::cut() const {
    if (mState) {
        // Freed after the lock is released: a payload's destructor is none of the lock's business.
        std::deque<std::unique_ptr<PostedMessage>> dropped;
        std::lock_guard lock(mState->mutex);
        mState->target = nullptr;
        dropped.swap(mState->waiting);
        gWaiting -= static_cast<int>(dropped.size());
    }
}

} // namespace nevrix::kit
