/*
 * Turns a DeviceReply into one line of text: the message name, wParam in hex, then the payload's
 * active alternative, rendered by the describe overload that std::visit selects. Most records go
 * through Fields, which builds "Type{name=value name=value}" by chained calls. Values are
 * formatted by type: floats through %g, bools and integers as decimal numbers, and arrays in
 * brackets. An empty payload shows as "0" and a bare int32 as "value=N".
 */
#include "device/ReplyText.h"

#include <cstdio>
#include <type_traits>

namespace nevrix::device {

namespace {

// Holds the growing text. Each call appends one name=value pair and returns *this, so calls chain
// on a temporary. done() returns a copy with the closing brace added.
class Fields {
public:
    explicit Fields(const char* type) : mText(type) { mText += '{'; }

    template <typename T>
    Fields& operator()(const char* name, const T& v) {
        sep();
        mText += name;
        mText += '=';
        put(v);
        return *this;
    }
    std::string done() { return mText + '}'; }

private:
    void sep() {
        // The text ends in '{' only right after the type name, because put never leaves a brace
        // last. The first field therefore gets no leading space and each later one gets one.
        if (mText.back() != '{') {
            mText += ' ';
        }
    }
    void put(float v) {
        char b[32];
        // %g keeps six significant digits, so 1.41F prints "1.41" instead of its stored value
        // 1.40999997. A 32-byte buffer holds any %g form of a double.
        std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
        mText += b;
    }
    // For a bool argument, this non-template overload is preferred over the integral template.
    void put(bool v) { mText += v ? "1" : "0"; }
    // Every other integral type, char-sized ones included, is widened to long long before
    // printing. A std::uint8_t of 200 thus prints "200" rather than a character.
    template <typename T>
    requires std::is_integral_v<T>
    void put(T v) { mText += std::to_string(static_cast<long long>(v)); }
    template <typename T, std::size_t N>
    void put(const std::array<T, N>& a) {
        // Trailing elements equal to T{} are dropped before printing. For example, {3,0,5,0,0}
        // gives "[3,0,5]", an all-zero array gives "[]", and zeros between non-zero elements stay.
        // Each element goes back through put, so its own type picks its format.
        std::size_t end = N;
        while (end > 0 && a[end - 1] == T{}) {
            --end;
        }
        mText += '[';
        for (std::size_t i = 0; i < end; ++i) {
            if (i > 0) {
                mText += ',';
            }
            put(a[i]);
        }
        mText += ']';
    }

    std::string mText;
};

// An empty payload (std::monostate) is shown as "0".
std::string describe(std::monostate) {
    return "0";
}
std::string describe(std::int32_t v) {
    return "value=" + std::to_string(v);
}
std::string describe(const ChValueRecord& r) {
    return Fields("ChValueRecord")("scene", r.scene)("channel", r.channel)("value", r.value).done();
}
std::string describe(const ChFloatRecord& r) {
    return Fields("ChFloatRecord")("scene", r.scene)("channel", r.channel)("value", r.value).done();
}
std::string describe(const FilterRecord& r) {
    return Fields("FilterRecord")("scene", r.scene)("channel", r.channel)("hpType", r.hpType)(
               "hpFreq", r.hpFreq)("hpSlope", r.hpSlope)("lpType", r.lpType)("lpFreq", r.lpFreq)("lpSlope",
                                                                                                 r.lpSlope)
        .done();
}
std::string describe(const EqBandRecord& r) {
    return Fields("EqBandRecord")("scene", r.scene)("channel", r.channel)("band", r.band)("freq", r.freq)(
               "q", r.q)("gain", r.gain)("type", r.type)
        .done();
}
std::string describe(const MixMaskRecord& r) {
    return Fields("MixMaskRecord")("scene", r.scene)("source", r.source)("channel", r.channel)("mask", r.mask)
        .done();
}
std::string describe(const LinkRecord& r) {
    return Fields("LinkRecord")("scene", r.scene)("link", r.link)("groups", r.groups).done();
}
std::string describe(const LockRecord& r) {
    return Fields("LockRecord")("scene", r.scene)("lock", r.lock).done();
}
std::string describe(const InputChRecord& r) {
    return Fields("InputChRecord")("scene", r.scene)("source", r.source)("first", r.first)("last", r.last)(
               "values", r.values)
        .done();
}
std::string describe(const InputMixTrimRecord& r) {
    return Fields("InputMixTrimRecord")("scene", r.scene)("source", r.source)("inCh", r.inCh)(
               "outFirst", r.outFirst)("outLast", r.outLast)("trims", r.trims)
        .done();
}
std::string describe(const InputNoiseRecord& r) {
    return Fields("InputNoiseRecord")("first", r.first)("last", r.last)("noise", r.noise).done();
}
std::string describe(const ByteRangeRecord& r) {
    return Fields("ByteRangeRecord")("scene", r.scene)("source", r.source)("first", r.first)("last", r.last)(
               "values", r.values)
        .done();
}
std::string describe(const SpkDistRecord& r) {
    return Fields("SpkDistRecord")("scene", r.scene)("source", r.source)("first", r.first)("last", r.last)(
               "distances", r.distances)
        .done();
}
std::string describe(const DistortRecord& r) {
    return Fields("DistortRecord")("source", r.source)("first", r.first)("last", r.last)("flags", r.flags)
        .done();
}
std::string describe(const InDistortRecord& r) {
    return Fields("InDistortRecord")("source", r.source)("first", r.first)("last", r.last)("flags", r.flags)
        .done();
}
std::string describe(const CompressorRecord& r) {
    return Fields("CompressorRecord")("scene", r.scene)("channel", r.channel)("bypass", r.bypass)(
               "threshold", r.threshold)("ratio", r.ratio)("attack", r.attack)("release", r.release)("knee",
                                                                                                     r.knee)
        .done();
}
std::string describe(const Compressor2Record& r) {
    return Fields("Compressor2Record")("scene", r.scene)("channel", r.channel)("threshold", r.threshold)(
               "attack", r.attack)("release", r.release)
        .done();
}
std::string describe(const MixTypeRecord& r) {
    return Fields("MixTypeRecord")("scene", r.scene)("source", r.source)("type", r.type).done();
}
std::string describe(const CrossMixRecord& r) {
    return Fields("CrossMixRecord")("scene", r.scene)("source", r.source)("channel", r.channel)(
               "viceSource", r.viceSource)("viceChannel", r.viceChannel)("viceGain", r.viceGain)
        .done();
}
std::string describe(const BridgeRecord& r) {
    return Fields("BridgeRecord")("scene", r.scene)("source", r.source)("count", r.count)("bridges",
                                                                                          r.bridges)
        .done();
}
std::string describe(const BytePairRecord& r) {
    return Fields("BytePairRecord")("first", r.first)("second", r.second).done();
}
std::string describe(const SpkConfigRecord& r) {
    return Fields("SpkConfigRecord")("config", r.config).done();
}
std::string describe(const MemDataRecord& r) {
    return Fields("MemDataRecord")("address", r.address)("data", r.data).done();
}
std::string describe(const IrcValueRecord& r) {
    // Only one value is shown. isFloat decides whether it is floatValue, formatted with %g, or
    // value, formatted as an integer.
    Fields f("IrcValueRecord");
    f("channel", r.channel);
    return r.isFloat ? f("value", r.floatValue).done() : f("value", r.value).done();
}
std::string describe(const IrcEqRecord& r) {
    return Fields("IrcEqRecord")("channel", r.channel)("band", r.band)("freq", r.freq)("q", r.q)("gain",
                                                                                                 r.gain)
        .done();
}
std::string describe(const IrcSpectrumRecord& r) {
    return Fields("IrcSpectrumRecord")("channel", r.channel)("band", r.band)("freq", r.freq)("gain", r.gain)
        .done();
}
std::string describe(const McuVersionRecord& r) {
    return Fields("McuVersionRecord")("modelId", r.modelId)("masterVersion", r.masterVersion)(
               "slaveVersion", r.slaveVersion)("flashVersion", r.flashVersion)
        .done();
}
std::string describe(const PasswordRecord& r) {
    // The console shows that a password is set, never the password.
    return Fields("PasswordRecord")("passwordLength", r.passwordLength)("remarkLength",
                                                                        r.remarkLength)("remark", r.remark)
        .done();
}
std::string describe(const McuTextRecord& r) {
    return Fields("McuTextRecord")("length", r.length)("text", r.text).done();
}
std::string describe(const SceneNameRecord& r) {
    return Fields("SceneNameRecord")("index", r.index)("name", r.name).done();
}
std::string describe(const RefusalRecord& r) {
    // The labels "type" and "sub" print packetType and subcmd; they are shorter than the member
    // names.
    return Fields("RefusalRecord")("type", r.packetType)("sub", r.subcmd)("status", r.status)("scene",
                                                                                              r.scene)
        .done();
}

} // namespace

// Each enumerator has its own case. A value outside the enumeration falls through the switch and
// gets "?".
const char* ReplyMessageName(ReplyMessage message) {
    switch (message) {
    case ReplyMessage::ReadDspValue:
        return "ReadDspValue";
    case ReplyMessage::ReadMcuValue:
        return "ReadMcuValue";
    case ReplyMessage::SaveSence:
        return "SaveSence";
    case ReplyMessage::SceneAck:
        return "SceneAck";
    case ReplyMessage::ReadMcuUnnormal:
        return "ReadMcuUnnormal";
    case ReplyMessage::ReadIrcValue:
        return "ReadIrcValue";
    case ReplyMessage::ReadKtvValue:
        return "ReadKtvValue";
    case ReplyMessage::ReadMemValue:
        return "ReadMemValue";
    case ReplyMessage::SceneId:
        return "SceneId";
    case ReplyMessage::Refused:
        return "Refused";
    }
    return "?";
}

std::string DescribeReply(const DeviceReply& reply) {
    char head[48];
    // The header is "name 0xNN " with at least two hex digits. For example, ReadDspValue with
    // wParam 6 gives "ReadDspValue 0x06 ". snprintf cuts anything longer than 47 characters rather
    // than overrunning the buffer.
    std::snprintf(head, sizeof head, "%s 0x%02x ", ReplyMessageName(reply.message), reply.wParam);
    // std::visit calls the describe overload for whichever alternative the payload holds. Each
    // alternative of the variant therefore needs a matching overload above for this line to
    // compile. Adding a const char* to the resulting std::string yields the full line.
    return head + std::visit([](const auto& p) { return describe(p); }, reply.payload);
}

} // namespace nevrix::device
