#pragma once

// Payloads of the messages that reach the window from the link and the workers.

#include "device/Replies.h"
#include "kit/PostedMessage.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace nevrix {

struct ReplyMessagePayload : kit::MessagePayload {
    explicit ReplyMessagePayload(device::DeviceReply r) : reply(std::move(r)) {}
    device::DeviceReply reply;
};

// Hands every reply of a link to a window as a posted message with the reply as its payload. Runs
// on whichever thread read the reply; posting is all it does.
class WindowReplySink final : public device::ReplySink {
public:
    explicit WindowReplySink(kit::MessageTarget target) : mTarget(std::move(target)) {}
    void post(device::DeviceReply reply) override {
        const auto message = static_cast<unsigned>(reply.message);
        const auto wParam = reply.wParam;
        mTarget.post(message, wParam, 0, std::make_unique<ReplyMessagePayload>(std::move(reply)));
    }

private:
    kit::MessageTarget mTarget;
};

struct ReadDonePayload : kit::MessagePayload {
    ReadDonePayload(int c, bool done, int unanswered = 0, int sent = 0)
        : connect(c), completed(done), missing(unanswered), exchanges(sent) {}
    int connect;
    bool completed;
    int missing;   // requests of the read that got no reply
    int exchanges; // requests of the read sent
};

struct DeviceChangePayload : kit::MessagePayload {
    DeviceChangePayload(std::string p, bool a) : path(std::move(p)), arrived(a) {}
    std::string path;
    bool arrived;
};

// A language text used as a format: its "%d" and "%s" are replaced in order by args (and "%%" by
// "%"), never handed to printf, since the text comes from a file.
QString formatText(const QString& text, const QStringList& args);

} // namespace nevrix
