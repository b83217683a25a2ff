// Whatever a device sends: the first byte of the input chooses the report size, the rest is cut
// into reports of that size and fed through the ring and the parser to the decoders, as the link
// does with every read.

#include "device/ReplyDecoder.h"
#include "device/ReplyParser.h"

#include <cstddef>
#include <cstdint>

namespace {

class DropSink final : public nevrix::device::ReplySink {
public:
    void post(nevrix::device::DeviceReply) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nevrix::device;
    if (size == 0) {
        return 0;
    }
    const std::size_t reportSize = 1 + data[0] % kInputReportSize;
    static DropSink sink;
    ReplyParser parser;
    ReplyDecoder decoder;
    for (auto target : {NotifyTarget::Main, NotifyTarget::Scene, NotifyTarget::AutoCal, NotifyTarget::Noise,
                        NotifyTarget::Mem}) {
        decoder.SetNotifyTarget(target, &sink);
    }
    for (std::size_t at = 1; at < size; at += reportSize) {
        const std::size_t end = at + reportSize < size ? at + reportSize : size;
        for (std::size_t i = at; i < end; ++i) {
            parser.AppendReplyByte(data[i]);
        }
        parser.ParseReplies([&](std::uint8_t length, std::uint8_t type, std::span<const std::uint8_t> body) {
            decoder.packet_process(length, type, body);
        });
    }
    return 0;
}
