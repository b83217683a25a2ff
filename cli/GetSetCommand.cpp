// nevrix-cli get / set / shell: request operations sent to the device (or the virtual one), with
// every reply they bring printed with its field names.

#include "app/ModelCfg.h"
#include "cli/DeviceSession.h"
#include "cli/Operations.h"
#include "device/ReplyText.h"

#include <cctype>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace nevrix::cli {

namespace {

// Collects what every notify target receives while a command runs.
class CollectingSink final : public device::ReplySink {
public:
    // Called on the reading thread. Every reply becomes a text line, and refusals are also kept as
    // records so that run can report the status.
    void post(device::DeviceReply reply) override {
        std::lock_guard lock(mLock);
        mLines.push_back(device::DescribeReply(reply));
        if (const auto* refusal = std::get_if<device::RefusalRecord>(&reply.payload)) {
            mRefusals.push_back(*refusal);
        }
    }
    // Clears the refusals along with the lines, so each command sees only the refusals that
    // arrived since the previous take. run therefore reads refusals() before take().
    std::vector<std::string> take() {
        std::lock_guard lock(mLock);
        mRefusals.clear();
        return std::exchange(mLines, {});
    }
    // The refusals among the replies since the last take().
    std::vector<device::RefusalRecord> refusals() {
        std::lock_guard lock(mLock);
        return mRefusals;
    }

private:
    std::mutex mLock; // protects mLines and mRefusals: the reading thread posts, the command prints
    std::vector<std::string> mLines;
    std::vector<device::RefusalRecord> mRefusals;
};

// For example, status 5 gives "status 0x05", and the NotReady value also gets ", not ready" after
// it.
std::string statusText(int status) {
    char text[48];
    std::snprintf(text, sizeof text, "status 0x%02x%s", status,
                  status == raw(device::AckStatus::NotReady) ? ", not ready" : "");
    return text;
}

// Every target listed here is pointed at the one sink, so all replies end up in one ordered list.
constexpr device::NotifyTarget kTargets[] = {device::NotifyTarget::Main, device::NotifyTarget::Scene,
                                             device::NotifyTarget::AutoCal, device::NotifyTarget::Noise,
                                             device::NotifyTarget::Mem};

// One open connection for any number of commands.
class Console {
public:
    // The sink is registered before the device opens, so replies during the handshake are
    // collected too; open() discards them.
    explicit Console(CliContext& ctx) : mCtx(ctx), mSession(ctx) {
        for (auto t : kTargets) {
            mSession.link->SetNotifyTarget(t, &mSink);
        }
    }
    // mSink is declared after mSession and is destroyed before it. Detaching here keeps the link
    // from holding a pointer to the destroyed sink.
    ~Console() {
        if (mOpen) {
            mSession.link->CloseHIDDevice(true);
        }
        for (auto t : kTargets) {
            mSession.link->SetNotifyTarget(t, nullptr);
        }
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Opens the device and shakes hands, so that encodings follow the device's own model record.
    bool open() {
        if (!mSession.open(mCtx)) {
            return false;
        }
        // Set before the handshake, so the destructor also closes a device whose handshake failed.
        mOpen = true;
        device::DspDevice& link = *mSession.link;
        link.PC_Connect(1);
        if (!link.Hand_Connect()) {
            std::fprintf(mCtx.err, "nevrix-cli: %s\n",
                         handshakeFailure(device::DspDevice::LastRequestEnd()).c_str());
            return false;
        }
        // Drops what the handshake posted, so the first command prints only its own replies.
        mSink.take();
        applyModelParams(link);
        // If the id is not in the table, mModel stays the current record and the link keeps what
        // applyModelParams set.
        const int index = findModel(link.ModelId());
        if (index >= 0) {
            const ModelCfg& m = modelTable()[static_cast<std::size_t>(index)];
            mModel = &m;
            // The input count is the model's input channels plus its split cross-source mix
            // channels, and three-decimal Q is used when the EQ precision is 3.
            link.SetModelParams(m.mFwModelID, m.mOUT_CHANNEL_NUMBER,
                                m.mMAX_INPUT_CHANNEL_NUMBER + m.mSPLIT_CROSS_SOURCE_MIX_CH,
                                m.mSUPPORT_FLOAT_TRIM, m.mEQ_FACTOR_PRECISION == 3, false);
        } else {
            std::fprintf(mCtx.err,
                         "nevrix-cli: model id %d is not in the model table; using the current record\n",
                         link.ModelId());
        }
        return true;
    }

    // "get OP ARGS", "set OP ARGS" or "frame OP ARGS" without the program name; 0 on success.
    int run(const std::string& verb, std::span<const std::string> words) {
        // An empty command prints usage without touching the device; runOne relies on this.
        if (words.empty()) {
            std::fprintf(mCtx.err, "usage: %s OPERATION ARGS...\n", verb.c_str());
            printOperationUsage(mCtx.err, nullptr);
            return 2;
        }
        const Operation* op = findOperation(words[0]);
        if (op == nullptr) {
            std::fprintf(mCtx.err, "nevrix-cli: unknown operation '%s'\n", words[0].c_str());
            printOperationUsage(mCtx.err, nullptr);
            return 2;
        }
        std::vector<std::string> args(words.begin() + 1, words.end());
        if (!resolveSecretArguments(*op, args, mCtx.in, mCtx.err)) {
            return 2;
        }
        // *mModel is the current record unless open() found the device's model in the table.
        const CallResult result = callOperation(*op, *mSession.link, args, true, mCtx.err, *mModel);
        if (!result.called) {
            return 2;
        }
        const std::vector<device::RefusalRecord> refusals = mSink.refusals();
        for (const std::string& line : mSink.take()) {
            std::fprintf(mCtx.out, "%s\n", line.c_str());
        }
        // A refusal takes precedence over the request's end state, and the most recent refusal's
        // status is the one reported.
        if (!result.ok && !refusals.empty()) {
            std::fprintf(mCtx.err, "nevrix-cli: %s: the device refused it (%s)\n", op->name,
                         statusText(refusals.back().status).c_str());
            return 1;
        }
        if (!result.ok) {
            const device::RequestEnd end = device::DspDevice::LastRequestEnd();
            // Only these two end states mark the console as gone; other failures leave the shell
            // running.
            if (end == device::RequestEnd::DeviceGone || end == device::RequestEnd::NotOpen) {
                mGone = true;
            }
            std::fprintf(mCtx.err, "nevrix-cli: %s: %s\n", op->name, device::describeRequestEnd(end));
            return 1;
        }
        return 0;
    }

    // True once a request found the device unplugged: nothing more can reach it.
    bool gone() const { return mGone; }

private:
    CliContext& mCtx;
    DeviceSession mSession;
    CollectingSink mSink;
    bool mOpen = false;
    bool mGone = false;
    // The record arguments are checked against: the device's own once the handshake named it.
    const ModelCfg* mModel = &currentModel();
};

// An empty or unknown operation is reported without opening the device. Only a known operation
// pays for the open and handshake.
int runOne(CliContext& ctx, const char* verb, Args args) {
    Console console(ctx);
    if (args.empty()) {
        return console.run(verb, args);
    }
    if (findOperation(args[0]) == nullptr) {
        return console.run(verb, args);
    }
    if (!console.open()) {
        return 1;
    }
    return console.run(verb, args);
}

} // namespace

int runGet(CliContext& ctx, Args args) {
    return runOne(ctx, "get", args);
}

int runSet(CliContext& ctx, Args args) {
    return runOne(ctx, "set", args);
}

// Reads commands from ctx.in one line at a time over one open connection. It returns the last
// nonzero command result, or 0 if none failed.
int runShell(CliContext& ctx, Args args) {
    if (!args.empty()) {
        std::fprintf(ctx.err, "usage: nevrix-cli shell  (commands on standard input)\n");
        return 2;
    }
    Console console(ctx);
    if (!console.open()) {
        return 1;
    }
    // The prompt is written only when input is a terminal, so piped scripts produce only command
    // output.
    const bool interactive = isatty(fileno(ctx.in)) != 0;
    int rc = 0;
    std::string line;
    while (true) {
        if (interactive) {
            std::fprintf(ctx.out, "nevrix> ");
            std::fflush(ctx.out);
        }
        line.clear();
        int c = 0;
        // A last line with no newline still runs; the loop ends at EOF only once a read returns
        // nothing.
        while ((c = std::fgetc(ctx.in)) != EOF && c != '\n') {
            line += static_cast<char>(c);
        }
        if (c == EOF && line.empty()) {
            break;
        }
        const std::vector<std::string> words = splitShellWords(line);
        // Blank lines and lines whose first word starts with '#' are skipped.
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        if (words[0] == "quit" || words[0] == "exit") {
            break;
        }
        if (words[0] == "help") {
            std::fprintf(ctx.out, "get|set OPERATION ARGS...   send and print the replies\n"
                                  "frame OPERATION ARGS...     print the report without sending\n"
                                  "ops                         list the operations\nquit\n");
            continue;
        }
        if (words[0] == "ops") {
            printOperationUsage(ctx.out, nullptr);
            continue;
        }
        if (words[0] == "frame") {
            // frame builds its own virtual link, so inside the shell it never sends to the open
            // device.
            CliContext inner = ctx;
            std::vector<std::string> rest(words.begin() + 1, words.end());
            const int frc = commandFrame(inner, rest);
            // A success does not reset rc: codes 2, 0, 1 leave 1, and 2, 0 leave 2.
            rc = frc != 0 ? frc : rc;
            continue;
        }
        if (words[0] != "get" && words[0] != "set") {
            std::fprintf(ctx.err, "nevrix-cli: unknown command '%s' (get, set, frame, ops, help, quit)\n",
                         words[0].c_str());
            rc = 2;
            continue;
        }
        // The verb is passed on only for the usage line; the operation words follow it.
        const int one = console.run(words[0], std::span(words).subspan(1));
        rc = one != 0 ? one : rc;
        std::fflush(ctx.out);
        if (console.gone()) {
            // Every later line would fail the same way; saying so once is the honest answer.
            std::fprintf(ctx.err, "nevrix-cli: the device is gone; the rest of the input was not run\n");
            return 1;
        }
    }
    return rc;
}

} // namespace nevrix::cli
