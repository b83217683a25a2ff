#pragma once

// Posted messages: a message value, a word parameter, a value parameter and an owned payload,
// delivered to a window on the user-interface thread. Any thread may post. The payload belongs to
// the message: the window that handles it may take it, and when nobody does (or the window is
// already gone) it is freed with the message.
//
// A window's messages wait in its target's own queue, in the order they were posted; one Qt event
// tells the window that some wait. The window then handles them in turns of a few milliseconds, so
// that a burst (every reply of a read) never keeps the event loop from its timers and painting.

#include <QEvent>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace nevrix::kit {

// Base of every record that travels with a message.
struct MessagePayload {
    virtual ~MessagePayload() = default;
};

template <class T>
struct ValuePayload : MessagePayload {
    explicit ValuePayload(T v) : value(std::move(v)) {}
    T value;
};

class PostedMessage : public QEvent {
public:
    PostedMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                  std::unique_ptr<MessagePayload> payload);
    static QEvent::Type eventType();

    unsigned message() const { return mMessage; }
    std::uintptr_t wParam() const { return mWParam; }
    std::intptr_t lParam() const { return mLParam; }
    MessagePayload* payload() const { return mPayload.get(); }
    std::unique_ptr<MessagePayload> takePayload() { return std::move(mPayload); }
    // The payload as T, or nullptr when there is none or it is of another type.
    template <class T>
    T* payloadAs() const {
        return dynamic_cast<T*>(mPayload.get());
    }

    // The hand-over between the posting thread and the window's thread, made visible to thread
    // checkers (Qt's own queue synchronises in code they do not see): the poster publishes the
    // finished message, the receiver takes it before reading it.
    void publish() { mPublished.store(true, std::memory_order_release); }
    void take() const { (void)mPublished.load(std::memory_order_acquire); }

private:
    unsigned mMessage;
    std::uintptr_t mWParam;
    std::intptr_t mLParam;
    std::unique_ptr<MessagePayload> mPayload;
    std::atomic<bool> mPublished{false};
};

// A handle to a window that other threads may keep and post to. When the window goes, the handle
// is cut: later posts return false and their payloads are freed at once.
class MessageTarget {
public:
    MessageTarget() = default;
    explicit MessageTarget(QObject* target);

    bool post(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0,
              std::unique_ptr<MessagePayload> payload = {}) const;
    bool alive() const;
    // Called by the window as it is destroyed; no post can reach it afterwards, and the messages
    // still waiting are freed with their payloads.
    void cut() const;

    // The Qt event that tells the target that messages wait for it.
    static QEvent::Type waitingEventType();
    // How long one turn of delivery may go on before the rest waits for the next turn of the loop.
    static constexpr int kTurnMs = 4;
    // On the target's thread, when it gets the waiting event: hands the waiting messages to
    // `deliver` one by one in the order they were posted, at least one and then while the turn
    // lasts. What is left gets its own waiting event behind the events the loop already has, and so
    // does a message posted while `deliver` runs a loop of its own (a modal window): that loop
    // delivers it. Stops when the target is cut, even by `deliver` itself.
    void deliverWaiting(const std::function<void(PostedMessage&)>& deliver) const;
    // The messages that wait for any target, posted and neither delivered nor freed yet.
    static int waitingEverywhere();

private:
    struct State {
        std::mutex mutex; // protects target, waiting and announced
        QObject* target = nullptr;
        std::deque<std::unique_ptr<PostedMessage>> waiting;
        // A waiting event is queued for the target and has not started yet.
        bool announced = false;
    };
    // With the lock held: queues a waiting event unless one is queued already.
    static void announce(State& state);
    std::shared_ptr<State> mState;
};

} // namespace nevrix::kit
