#pragma once

// Posted messages: a message value, a word parameter, a value parameter and an owned payload,
// delivered to a window on the user-interface thread. Any thread may post. The payload belongs to
// the message: the window that handles it may take it, and when nobody does (or the window is
// already gone) it is freed with the message.

#include <QEvent>

#include <atomic>
#include <cstdint>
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
    // Called by the window as it is destroyed; no post can reach it afterwards.
    void cut() const;

private:
    struct State {
        std::mutex mutex; // protects target
        QObject* target = nullptr;
    };
    std::shared_ptr<State> mState;
};

} // namespace nevrix::kit
