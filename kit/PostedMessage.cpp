#include "kit/PostedMessage.h"

#include <QCoreApplication>

namespace nevrix::kit {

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

bool MessageTarget::post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                         std::unique_ptr<MessagePayload> payload) const {
    if (!mState) {
        return false;
    }
    std::lock_guard lock(mState->mutex);
    if (mState->target == nullptr) {
        return false;
    }
    // Qt takes the event and deletes it (with its payload) if the target dies before delivery.
    auto* event = new PostedMessage(message, wParam, lParam, std::move(payload));
    event->publish();
    QCoreApplication::postEvent(mState->target, event);
    return true;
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
        std::lock_guard lock(mState->mutex);
        mState->target = nullptr;
    }
}

} // namespace nevrix::kit
