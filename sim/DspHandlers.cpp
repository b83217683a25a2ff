// The virtual device's answers to CMD_DSP requests.

#include "app/DebugLog.h"
#include "device/ByteReader.h"
#include "device/RequestShapes.h"
#include "sim/Handlers.h"
#include "sim/VirtualDevice.h"

#include <algorithm>
#include <functional>

namespace nevrix::sim {

using namespace nevrix::device;

namespace {

// Every optype other than Set is handled as a get: the handler only reports.
bool isSet(const RecordedPacket& p) {
    return p.optype == raw(OpType::Set);
}

// All handlers answer with an Update reply of the request's own DSP sub code.
Reply update(DspSub sub, std::vector<std::uint8_t> payload) {
    return {PacketType::Dsp, raw(sub), OpType::Update, std::move(payload)};
}

// Keeps the low 8 bits. For example, b(0x1234) is 0x34 and b(-3) is 0xFD.
std::uint8_t b(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// The header of a range request: scene, source, for the ranges of one channel (EQ bands, mix
// trims) that channel, then the first and last entry. The range is cut to the entries the device
// has; a scene, source or channel it does not have, or a first entry beyond its entries, makes the
// request malformed.
struct Range {
    SourceWire* source = nullptr;
    int sceneNo = 0;
    int sourceNo = 0;
    int channel = -1; // none: a range of channels
    int first = 0;
    int last = 0; // below first: an empty range
    // An inverted range counts as empty. For example, first 2 and last 5 give 4 entries, while
    // first 5 and last 2 give 0.
    int count() const { return std::max(last - first + 1, 0); }
    // A device's buffer holds this many entries of the kind: a longer range ends where it is full.
    void limitTo(int maxEntries) { last = std::min(last, first + maxEntries - 1); }
    // The reply's header is the request's own; rangeReply cuts its last to the entries it carries.
    std::vector<std::uint8_t> header() const {
        // Scene and source come first. The channel byte is present only for a range inside one
        // channel.
        std::vector<std::uint8_t> h{b(sceneNo), b(sourceNo)};
        if (channel >= 0) {
            h.push_back(b(channel));
        }
        h.push_back(b(first));
        h.push_back(b(last));
        return h;
    }
};

// The source a request names, or null when the device has no such scene or source.
SourceWire* sourceOf(DeviceState& s, int sceneNo, int sourceNo) {
    SceneWire* scene = s.scene(sceneNo);
    // Scene bounds are checked by DeviceState::scene. The source byte is unsigned, so only its
    // upper bound needs a check.
    if (scene == nullptr || sourceNo >= kSimSources) {
        return nullptr;
    }
    return &scene->sources[static_cast<std::size_t>(sourceNo)];
}

// channels: 0 for a range of channels; otherwise the range is one channel's entries and its header
// names that channel, which must be below channels. A range of channels may be empty anywhere; one
// channel's entries must start at one the device has.
bool readRange(DeviceState& s, const RecordedPacket& p, ByteReader& r, int limit, Range& out,
               int channels = 0) {
    const bool ofChannel = channels > 0;
    const auto scene = r.u8();
    const auto source = r.u8();
    // A range of channels has no channel byte, so the reader does not consume one.
    const auto channel = ofChannel ? r.u8() : std::optional<std::uint8_t>(0);
    const auto first = r.u8();
    const auto last = r.u8();
    // ByteReader fails the whole read if any field ran short, so one check covers all five bytes.
    if (!r.ok()) {
        refuse(s, p, "header too short");
        return false;
    }
    SourceWire* sourceWire = sourceOf(s, *scene, *source);
    if (sourceWire == nullptr || (ofChannel && *channel >= channels)) {
        refuse(s, p, "no such scene, source or channel");
        return false;
    }
    // An empty range of channels passes even with a first entry past the end. Any other range
    // needs its first entry to exist.
    if ((ofChannel || *last >= *first) && *first >= limit) {
        refuse(s, p, "first entry beyond the device's entries");
        return false;
    }
    // The last entry is cut to the device's entries. For example, with limit 36, first 30 and last
    // 40 become the range 30 to 35.
    out = {sourceWire, *scene, *source, ofChannel ? *channel : -1, *first, std::min<int>(*last, limit - 1)};
    return true;
}

// The output channel a request names, or null when the device has no such scene, source or channel.
ChannelWire* channelOf(DeviceState& s, int sceneNo, int sourceNo, int chNo) {
    SourceWire* source = sourceOf(s, sceneNo, sourceNo);
    return source != nullptr && chNo < kSimChannels ? &source->channels[static_cast<std::size_t>(chNo)]
                                                    : nullptr;
}

// The entries of a set, `size` bytes each, handed to store(n, bytes) for n over the range; a set
// that holds fewer entries than its range names is refused and changes nothing.
template <typename F>
bool storeEntries(DeviceState& s, const RecordedPacket& p, ByteReader& r, const Range& range,
                  std::size_t size, F store) {
    // The size check comes before any store, so a short set leaves every entry as it was.
    if (r.remaining() < static_cast<std::size_t>(range.count()) * size) {
        refuse(s, p, "fewer entries than the range names");
        return false;
    }
    for (int n = range.first; n <= range.last; ++n) {
        store(static_cast<std::size_t>(n), r.bytes(size));
    }
    return true;
}

// Header plus as many entries as fit one report; the header's last says where the reply stops.
std::vector<std::uint8_t> rangeReply(std::vector<std::uint8_t> header, int first, int last,
                                     std::size_t entrySize,
                                     const std::function<void(int, std::vector<std::uint8_t>&)>& entry) {
    // Room counts only whole entries after the header. If room is 5 and the range is 0 to 9, the
    // header's last byte becomes 4 and only entries 0 to 4 follow. With no entries to send, the
    // header keeps the request's own last byte.
    const std::size_t room = (kMaxReplyPayload - header.size()) / std::max<std::size_t>(entrySize, 1);
    const int n = std::min<int>(std::max(last - first + 1, 0), static_cast<int>(room));
    if (n > 0) {
        header.back() = b(first + n - 1);
    }
    for (int i = 0; i < n; ++i) {
        entry(first + i, header);
    }
    return header;
}

std::vector<std::uint8_t>
rangeReply(const Range& range, std::size_t entrySize,
           const std::function<void(std::size_t, std::vector<std::uint8_t>&)>& entry) {
    // Adapts the int index of the general form to the size_t index that per-channel tables use.
    return rangeReply(range.header(), range.first, range.last, entrySize,
                      [&](int n, std::vector<std::uint8_t>& o) { entry(static_cast<std::size_t>(n), o); });
}

// A range of per-channel entries of `size` bytes: a set stores each through store(wire, bytes), and
// every request is answered with the range's entries through load(wire, reply).
template <typename Wire, std::size_t Count, typename Store, typename Load>
void entryRange(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out, DspSub sub,
                std::array<Wire, Count> SourceWire::*table, std::size_t size, int maxEntries, Store store,
                Load load) {
    ByteReader r(p.payload);
    Range range;
    // The limit is the table's length: 36 output or input channels.
    if (!readRange(s, p, r, static_cast<int>(Count), range)) {
        return;
    }
    // A range that fits the table can still be longer than the device's buffer for this kind.
    // limitTo cuts it again.
    range.limitTo(maxEntries);
    auto& wires = range.source->*table;
    // A refused set returns without a reply. A get, or a set that stored its entries, is answered
    // with what the state now holds.
    if (isSet(p) && !storeEntries(s, p, r, range, size, [&](std::size_t n, std::span<const std::uint8_t> e) {
            store(wires[n], e);
        })) {
        return;
    }
    out.push_back(update(sub, rangeReply(range, size, [&](std::size_t n, std::vector<std::uint8_t>& o) {
                             load(wires[n], o);
                         })));
}

// A per-channel field of fixed size, in the same layout in requests and replies.
template <typename Wire, std::size_t Count>
void fieldRange(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out, DspSub sub,
                std::array<Wire, Count> SourceWire::*table, std::span<std::uint8_t> (*field)(Wire&),
                int maxEntries) {
    // A default Wire is used only to learn the field's byte count, which is the same for every
    // Wire.
    Wire probe;
    entryRange(
        s, p, out, sub, table, field(probe).size(), maxEntries,
        [&](Wire& w, std::span<const std::uint8_t> e) { std::copy(e.begin(), e.end(), field(w).begin()); },
        [&](Wire& w, std::vector<std::uint8_t>& o) {
            const auto f = field(w);
            o.insert(o.end(), f.begin(), f.end());
        });
}

template <std::uint8_t ChannelWire::*F>
std::span<std::uint8_t> channelByte(ChannelWire& c) {
    // Exposes one byte field as a one-byte span, so single bytes and byte arrays share the range
    // code.
    return {&(c.*F), 1};
}
template <std::uint8_t InputWire::*F>
std::span<std::uint8_t> inputByte(InputWire& c) {
    return {&(c.*F), 1};
}
template <auto F>
std::span<std::uint8_t> channelArray(ChannelWire& c) {
    return c.*F;
}

template <DspSub Sub, std::uint8_t ChannelWire::*F>
void channelBytes(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    // Single-byte channel fields are capped at kMaxByteEntries per request.
    fieldRange<ChannelWire, kSimChannels>(s, p, out, Sub, &SourceWire::channels, &channelByte<F>,
                                          kMaxByteEntries);
}
template <DspSub Sub, auto F, int MaxEntries>
void channelArrays(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    fieldRange<ChannelWire, kSimChannels>(s, p, out, Sub, &SourceWire::channels, &channelArray<F>,
                                          MaxEntries);
}
template <DspSub Sub, std::uint8_t InputWire::*F>
void inputBytes(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    fieldRange<InputWire, kSimInputs>(s, p, out, Sub, &SourceWire::inputs, &inputByte<F>, kMaxByteEntries);
}

// A device-wide setting of a few bytes, the same in the set and in the reply.
template <DspSub Sub, auto F>
void globalBytes(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    auto& field = s.global.*F;
    std::span<std::uint8_t> bytes;
    // A single byte field becomes a one-byte span, and an array field spans all its bytes.
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, std::uint8_t>) {
        bytes = {&field, 1};
    } else {
        bytes = field;
    }
    if (isSet(p)) {
        // A set must carry the whole value. Extra payload bytes are ignored.
        if (p.payload.size() < bytes.size()) {
            return refuse(s, p, "value missing");
        }
        std::copy_n(p.payload.begin(), bytes.size(), bytes.begin());
    }
    out.push_back(update(Sub, {bytes.begin(), bytes.end()}));
}

// Noise gate steps: the request and the reply carry the gate number first.
template <DspSub Sub, std::uint8_t GlobalWire::*F>
void gateStep(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (isSet(p)) {
        if (p.payload.size() < 2) {
            return refuse(s, p, "value missing");
        }
        // payload[0], the gate number, is skipped. The reply always carries 0 in that place.
        s.global.*F = p.payload[1];
    }
    out.push_back(update(Sub, {0, s.global.*F}));
}

void sourceConfig(DeviceState& s, const RecordedPacket&, std::vector<Reply>& out) {
    // The reply is a count, then the source list itself.
    std::vector<std::uint8_t> payload{b(static_cast<int>(s.global.sourceList.size()))};
    payload.insert(payload.end(), s.global.sourceList.begin(), s.global.sourceList.end());
    out.push_back(update(DspSub::SourceConfig, std::move(payload)));
}

void remoteChannel(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (isSet(p)) {
        ByteReader r(p.payload);
        // The channel travels as 16 bits, high byte first.
        const auto v = r.u16be();
        if (!v) {
            return refuse(s, p, "value missing");
        }
        s.global.remoteChannel = *v;
    }
    out.push_back(update(DspSub::SelRemoteCh, {b(s.global.remoteChannel >> 8), b(s.global.remoteChannel)}));
}

// Scene-wide bytes: requests carry the scene first; the get of auto-on names none (the live scene).
template <DspSub Sub, std::uint8_t SceneWire::*F>
void sceneByte(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    // Sets and ChLock requests carry the scene byte. If it is missing, 0xFF stands in, names no
    // scene, and the request is refused. Other gets use the live scene 0.
    const int sceneNo = isSet(p) || Sub == DspSub::ChLock ? r.u8().value_or(0xFF) : 0;
    SceneWire* scene = s.scene(sceneNo);
    if (scene == nullptr) {
        return refuse(s, p, "no such scene");
    }
    if (isSet(p)) {
        const auto v = r.u8();
        if (!v) {
            return refuse(s, p, "value missing");
        }
        scene->*F = *v;
    }
    // The AutoEffectOnOff reply carries only the value, without the scene byte.
    if constexpr (Sub == DspSub::AutoEffectOnOff) {
        out.push_back(update(Sub, {scene->*F}));
    } else {
        out.push_back(update(Sub, {b(sceneNo), scene->*F}));
    }
}

template <DspSub Sub, LinkWire SceneWire::*F>
void link(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto sceneNo = r.u8();
    SceneWire* scene = sceneNo ? s.scene(*sceneNo) : nullptr;
    if (scene == nullptr) {
        return refuse(s, p, "no such scene");
    }
    LinkWire& l = scene->*F;
    if (isSet(p)) {
        const auto on = r.u8();
        const auto count = r.u8();
        // The count may not exceed 18 pairs, and the payload must hold two bytes for each pair it
        // counts.
        if (!r.ok() || *count > kSimLinkPairs || r.remaining() < 2U * *count) {
            return refuse(s, p, "link pairs malformed");
        }
        // The link is cleared first, so pairs left over from a longer earlier set read back as 0.
        l = LinkWire{};
        l.link = *on;
        l.count = *count;
        const auto pairs = r.bytes(2U * *count);
        std::copy(pairs.begin(), pairs.end(), l.pairs.begin());
    }
    // The reply carries one group byte per output pair: here the pair bytes as they were set.
    std::vector<std::uint8_t> payload{*sceneNo, l.link};
    // One byte per output pair, from 0 to 16 bytes. On a 12-output model the reply carries
    // pairs[0] to pairs[5].
    const int groups = std::clamp(s.model.outChannels / 2, 0, 16);
    for (int i = 0; i < groups; ++i) {
        payload.push_back(l.pairs[static_cast<std::size_t>(i)]);
    }
    out.push_back(update(Sub, std::move(payload)));
}

template <DspSub Sub, std::uint8_t SourceWire::*F>
void mixType(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto sceneNo = r.u8();
    const auto sourceNo = r.u8();
    // When the header is short, the scene and source are never dereferenced and the request is
    // refused as naming none.
    SourceWire* source = r.ok() ? sourceOf(s, *sceneNo, *sourceNo) : nullptr;
    if (source == nullptr) {
        return refuse(s, p, "no such scene or source");
    }
    auto& value = source->*F;
    if (isSet(p)) {
        const auto v = r.u8();
        if (!v) {
            return refuse(s, p, "value missing");
        }
        value = *v;
    }
    // The reply echoes scene and source, then the stored value.
    out.push_back(update(Sub, {*sceneNo, *sourceNo, value}));
}

// Trims: the set carries the attenuation (0 - gain) as signed whole and hundredths, or one signed
// byte. The reply with hundredths carries the attenuation unsigned, which the link negates into the
// gain; the one-byte reply carries the gain itself as a signed byte.
void trim(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    // The model's trim form decides the entry size: 2 bytes with hundredths, otherwise 1.
    const bool hundredths = s.model.floatTrim;
    const std::size_t size = hundredths ? 2 : 1;
    entryRange(
        s, p, out, DspSub::TrimCh, &SourceWire::channels, size, kMaxTrimEntries,
        [&](ChannelWire& c, std::span<const std::uint8_t> e) {
            // Both bytes are read as signed, so a negative attenuation can be told apart.
            const int whole = static_cast<std::int8_t>(e[0]);
            if (hundredths) {
                const int frac = static_cast<std::int8_t>(e[1]);
                // Gains above 0 dB (a negative attenuation) have no reply form; they are kept as 0 dB.
                c.trim = whole < 0 || frac < 0 ? std::array<std::uint8_t, 2>{0, 0}
                                               : std::array<std::uint8_t, 2>{b(whole), b(frac)};
            } else {
                // Stores the negated attenuation, which is the gain. For example, an attenuation
                // byte of 3 is kept as 0xFD.
                c.trim = {b(-whole), 0};
            }
        },
        [&](ChannelWire& c, std::vector<std::uint8_t>& o) {
            // Only the model's entry size is sent, so the one-byte form drops the unused second
            // byte.
            o.insert(o.end(), c.trim.begin(), c.trim.begin() + static_cast<std::ptrdiff_t>(size));
        });
}

void mixMask(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    // Each entry takes as many bytes as maskWidth gives for the model's input count.
    const auto width = static_cast<std::size_t>(maskWidth(s.model.inChannels));
    entryRange(
        s, p, out, DspSub::MixCh, &SourceWire::channels, width, kMaxMaskEntries,
        [](ChannelWire& c, std::span<const std::uint8_t> e) {
            std::uint32_t mask = 0;
            for (std::uint8_t x : e) {
                // Bytes are assembled most significant first. For example, 0x01 0x80 gives the
                // mask 0x0180.
                mask = (mask << 8) | x;
            }
            c.mask = mask;
        },
        [&](ChannelWire& c, std::vector<std::uint8_t>& o) {
            // Writes the mask back most significant byte first, the same order the set uses.
            for (auto k = static_cast<int>(width) - 1; k >= 0; --k) {
                o.push_back(b(static_cast<int>(c.mask >> (8 * k))));
            }
        });
}

// Output EQ: the set carries one band with a tenths digit (or thousandths) of Q; replies carry
// hundredths (or thousandths).
void eq(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto sceneNo = r.u8();
    const auto sourceNo = r.u8();
    const auto chNo = r.u8();
    const auto band = r.u8();
    if (!r.ok()) {
        return refuse(s, p, "header too short");
    }
    ChannelWire* c = channelOf(s, *sceneNo, *sourceNo, *chNo);
    // The band must be one of the 31 kept per channel.
    if (c == nullptr || *band >= kSimBands) {
        return refuse(s, p, "no such scene, source, channel or band");
    }
    auto& bands = c->eq;
    const bool milli = s.model.threeDecimalQ;
    int last = *band;
    if (isSet(p)) {
        const auto freq = r.u16be();
        const auto qWhole = r.u8();
        // Models with thousandths carry a 16-bit Q fraction. Others carry one signed tenths byte.
        const std::optional<std::uint16_t> qFrac = milli ? r.u16be() : std::optional<std::uint16_t>(r.u8());
        const auto g1 = r.u8();
        const auto g2 = r.u8();
        if (!r.ok()) {
            return refuse(s, p, "band too short");
        }
        // A tenths digit becomes hundredths. For example, 5 becomes 50, and a negative digit is
        // stored as 0. The thousandths form is kept as sent.
        const int hundredths = milli ? *qFrac : (static_cast<std::int8_t>(*qFrac) * 10);
        bands[*band] = {
            b(*freq >> 8),         b(*freq), *qWhole, b(milli ? *qFrac >> 8 : std::max(hundredths, 0)),
            b(milli ? *qFrac : 0), *g1,      *g2};
    } else {
        // A get may name a last band in a fifth byte. Without one, only the named band comes back.
        // The last band is cut to band 30.
        last = std::min<int>(r.u8().value_or(*band), kSimBands - 1);
    }
    // The non-thousandths reply leaves out the second fraction byte, so bytes 0 to 3, 5 and 6 make
    // 6 bytes.
    const std::size_t size = milli ? 7 : 6;
    out.push_back(update(DspSub::EqCh, rangeReply({*sceneNo, *sourceNo, *chNo, *band, b(last)}, *band, last,
                                                  size, [&](int k, std::vector<std::uint8_t>& o) {
                                                      const auto& e = bands[static_cast<std::size_t>(k)];
                                                      o.insert(o.end(), e.begin(), e.begin() + 4);
                                                      if (milli) {
                                                          o.push_back(e[4]);
                                                      }
                                                      o.push_back(e[5]);
                                                      o.push_back(e[6]);
                                                  })));
}

void inputEq(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    Range range;
    // The channel byte names an input below 36, and the range covers its bands below 31.
    if (!readRange(s, p, r, kSimBands, range, kSimInputs)) {
        return;
    }
    // readRange has already checked the channel against kSimInputs, so indexing the inputs array
    // is in range.
    auto& bands = range.source->inputs[static_cast<std::size_t>(range.channel)].eq;
    if (isSet(p) && !storeEntries(s, p, r, range, 6, [&](std::size_t k, std::span<const std::uint8_t> e) {
            // The Q goes out as a tenths digit and comes back in hundredths.
            bands[k] = {e[0], e[1], e[2], b(std::max(static_cast<std::int8_t>(e[3]) * 10, 0)), e[4], e[5]};
        })) {
        return;
    }
    out.push_back(
        update(DspSub::InputEqCh, rangeReply(range, 6, [&](std::size_t k, std::vector<std::uint8_t>& o) {
                   // The reply carries the stored six bytes, with the Q in hundredths.
                   o.insert(o.end(), bands[k].begin(), bands[k].end());
               })));
}

// A filter set carries one side (1 high-pass, 2 low-pass); the reply carries both.
void filter(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (!isSet(p)) {
        // A get reads both sides of a range of channels in the 8-byte layout that is stored.
        return channelArrays<DspSub::FilterSet, &ChannelWire::filter, kMaxFilterEntries>(s, p, out);
    }
    ByteReader r(p.payload);
    const auto sceneNo = r.u8();
    const auto sourceNo = r.u8();
    const auto chNo = r.u8();
    const auto side = r.u8();
    const auto type = r.u8();
    const auto freq = r.u16be();
    const auto slope = r.u8();
    if (!r.ok()) {
        return refuse(s, p, "filter too short");
    }
    ChannelWire* c = channelOf(s, *sceneNo, *sourceNo, *chNo);
    // Only the two filter side codes are accepted. Any other side is refused.
    if (c == nullptr || (*side != device::kFilterHighPass && *side != device::kFilterLowPass)) {
        return refuse(s, p, "no such scene, source, channel or filter");
    }
    auto& f = c->filter;
    // The high-pass side takes bytes 0 to 3 and the low-pass side takes bytes 4 to 7.
    const std::size_t at = *side == device::kFilterHighPass ? 0 : 4;
    f[at] = *type;
    f[at + 1] = b(*freq >> 8);
    f[at + 2] = b(*freq);
    f[at + 3] = *slope;
    // The reply has the form of a one-channel range: the channel appears as both first and last,
    // followed by all 8 filter bytes.
    std::vector<std::uint8_t> payload{*sceneNo, *sourceNo, *chNo, *chNo};
    payload.insert(payload.end(), f.begin(), f.end());
    out.push_back(update(DspSub::FilterSet, std::move(payload)));
}

// The first compressor form: one channel per request in both directions.
void compressor(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto sceneNo = r.u8();
    const auto sourceNo = r.u8();
    const auto chNo = r.u8();
    if (!r.ok()) {
        return refuse(s, p, "header too short");
    }
    ChannelWire* ch = channelOf(s, *sceneNo, *sourceNo, *chNo);
    if (ch == nullptr) {
        return refuse(s, p, "no such scene, source or channel");
    }
    auto& c = ch->compressor;
    if (isSet(p)) {
        // A set must carry the whole 11-byte block.
        const auto block = r.bytes(c.size());
        if (!r.ok()) {
            return refuse(s, p, "compressor block too short");
        }
        std::copy(block.begin(), block.end(), c.begin());
    }
    std::vector<std::uint8_t> payload{*sceneNo, *sourceNo, *chNo, *chNo};
    payload.insert(payload.end(), c.begin(), c.end());
    out.push_back(update(DspSub::CompressorSetting, std::move(payload)));
}

void eqReset(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto sceneNo = r.u8();
    const auto sourceNo = r.u8();
    SourceWire* source = r.ok() ? sourceOf(s, *sceneNo, *sourceNo) : nullptr;
    if (source == nullptr) {
        return refuse(s, p, "no such scene or source");
    }
    if (isSet(p)) {
        const auto count = r.u8();
        // A set carries a count, then that many channel numbers.
        if (!count || r.remaining() < *count) {
            return refuse(s, p, "channel list too short");
        }
        for (std::uint8_t c : r.bytes(*count)) {
            // Channel numbers of 36 or more are skipped without refusing the request.
            if (c < kSimChannels) {
                for (auto& band : source->channels[c].eq) {
                    // Only the gain bytes are reset. Frequencies and Q stay as they were.
                    band[5] = 18; // 0 dB, the band type cleared
                    band[6] = 0;
                }
            }
        }
    }
    // The reply only echoes scene and source.
    out.push_back(update(DspSub::EqReset, {*sceneNo, *sourceNo}));
}

void bypass(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (!isSet(p)) {
        // A get reads a per-channel range, while a set carries one byte for the whole source.
        return channelBytes<DspSub::Bypass, &ChannelWire::bypass>(s, p, out);
    }
    ByteReader r(p.payload);
    const auto sceneNo = r.u8();
    const auto sourceNo = r.u8();
    const auto on = r.u8();
    SourceWire* source = r.ok() ? sourceOf(s, *sceneNo, *sourceNo) : nullptr;
    if (source == nullptr) {
        return refuse(s, p, "malformed bypass");
    }
    for (auto& c : source->channels) {
        // All 36 channels of the source get the value, whatever the model's output count.
        c.bypass = *on;
    }
    out.push_back(update(DspSub::Bypass, {*sceneNo, *sourceNo, *on}));
}

void remap(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto sceneNo = r.u8();
    const auto sourceNo = r.u8();
    const auto chNo = r.u8();
    ChannelWire* ch = r.ok() ? channelOf(s, *sceneNo, *sourceNo, *chNo) : nullptr;
    if (ch == nullptr) {
        return refuse(s, p, "malformed remap");
    }
    auto& c = *ch;
    if (isSet(p)) {
        // Every remaining byte is an input number, up to 37. An empty set leaves a count of 0.
        const std::size_t n = std::min<std::size_t>(r.remaining(), c.remap.size());
        const auto inputs = r.bytes(n);
        std::copy(inputs.begin(), inputs.end(), c.remap.begin());
        c.remapCount = b(static_cast<int>(n));
    }
    std::vector<std::uint8_t> payload{*sceneNo, *sourceNo, *chNo};
    // Only the stored count of inputs is sent back.
    payload.insert(payload.end(), c.remap.begin(), c.remap.begin() + c.remapCount);
    out.push_back(update(DspSub::RemapCh, std::move(payload)));
}

// Both cross mix forms: a head of `size` bytes that starts with scene and source and names the
// channel at head[chAt]. Null (the request refused) when the head is short or names no channel.
std::array<std::uint8_t, 3>* crossMixOf(DeviceState& s, const RecordedPacket& p,
                                        std::span<const std::uint8_t> head, std::size_t size,
                                        std::size_t chAt) {
    // Both forms are refused unless the whole head is present.
    if (head.size() < size) {
        refuse(s, p, "cross mix too short");
        return nullptr;
    }
    ChannelWire* c = channelOf(s, head[0], head[1], head[chAt]);
    if (c == nullptr) {
        refuse(s, p, "no such scene, source or channel");
        return nullptr;
    }
    return &c->crossMix;
}

void crossMix(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    const auto head = ByteReader(p.payload).bytes(6);
    auto* m = crossMixOf(s, p, head, 6, 2);
    if (m == nullptr) {
        return;
    }
    // The last three bytes of the head are stored as vice source, vice channel and vice gain.
    if (isSet(p)) {
        *m = {head[3], head[4], head[5]};
    }
    out.push_back(update(DspSub::CrossSourceMix, {head[0], head[1], head[2], (*m)[0], (*m)[1], (*m)[2]}));
}

// The CS47048 form names the channel last and carries no gain.
void crossMixCs47048(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    const auto head = ByteReader(p.payload).bytes(5);
    auto* m = crossMixOf(s, p, head, 5, 4);
    if (m == nullptr) {
        return;
    }
    // Only vice source and vice channel are written. The gain byte stays as it was.
    if (isSet(p)) {
        (*m)[0] = head[2];
        (*m)[1] = head[3];
    }
    // The reply keeps this form's layout, with the channel last.
    out.push_back(update(DspSub::CrossSourceMixCs47048, {head[0], head[1], (*m)[0], (*m)[1], head[4]}));
}

void inputMixTrim(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    Range range;
    // Here the channel is an input below 36, and the entries are the output channels it feeds.
    if (!readRange(s, p, r, kSimChannels, range, kSimInputs)) {
        return;
    }
    range.limitTo(kMaxInputMixTrimEntries);
    // The trims come from the named input's row, one byte per output channel.
    auto& trims = range.source->inputs[static_cast<std::size_t>(range.channel)].mixTrims;
    if (isSet(p) && !storeEntries(s, p, r, range, 1,
                                  [&](std::size_t c, std::span<const std::uint8_t> e) { trims[c] = e[0]; })) {
        return;
    }
    out.push_back(update(
        DspSub::InputMixChTrim,
        rangeReply(range, 1, [&](std::size_t c, std::vector<std::uint8_t>& o) { o.push_back(trims[c]); })));
}

// Several inputs into one output; answered in the request's own layout.
void inputMixTrim2(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto sceneNo = r.u8();
    const auto sourceNo = r.u8();
    const auto inCh = r.u8();
    const auto inEnd = r.u8();
    const auto outCh = r.u8();
    if (!r.ok()) {
        return refuse(s, p, "header too short");
    }
    SourceWire* source = sourceOf(s, *sceneNo, *sourceNo);
    if (source == nullptr || *inCh >= kSimInputs || *outCh >= kSimChannels) {
        return refuse(s, p, "no such scene, source or channel");
    }
    // The entries run over inputs, with the output channel fixed. The range has no channel byte.
    Range range{source, *sceneNo, *sourceNo, -1, *inCh, 0};
    range.last = std::min<int>(*inEnd, kSimInputs - 1);
    auto& inputs = range.source->inputs;
    // Gets and sets alike must carry one trim byte per input in the range, and that byte is stored
    // into each input's trim for outCh.
    if (!storeEntries(s, p, r, range, 1, [&](std::size_t c, std::span<const std::uint8_t> e) {
            inputs[c].mixTrims[*outCh] = e[0];
        })) {
        return;
    }
    out.push_back(update(DspSub::InputMixChTrim2,
                         rangeReply(range, 1, [&](std::size_t c, std::vector<std::uint8_t>& o) {
                             if (c == static_cast<std::size_t>(range.first)) {
                                 // The output channel goes just before the first trim, after the
                                 // range header.
                                 o.push_back(*outCh);
                             }
                             o.push_back(inputs[c].mixTrims[*outCh]);
                         })));
}

void bridge(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto sceneNo = r.u8();
    const auto sourceNo = r.u8();
    const auto count = r.u8();
    SourceWire* source = r.ok() ? sourceOf(s, *sceneNo, *sourceNo) : nullptr;
    if (source == nullptr) {
        return refuse(s, p, "malformed bridge request");
    }
    SourceWire& src = *source;
    // The count is capped at the 32 values kept.
    int n = std::min<int>(*count, kSimBridges);
    if (isSet(p)) {
        if (r.remaining() < static_cast<std::size_t>(n)) {
            return refuse(s, p, "fewer bridge values than counted");
        }
        // The unused tail is zeroed, so values from an earlier longer set don't come back.
        src.bridges.fill(0);
        const auto v = r.bytes(static_cast<std::size_t>(n));
        std::copy(v.begin(), v.end(), src.bridges.begin());
        src.bridgeCount = b(n);
    }
    // A get answers the count its own request names, not bridgeCount. The count is cut so that
    // scene, source, count and values fit one report.
    n = std::min<int>(n, static_cast<int>(kMaxReplyPayload) - 3);
    std::vector<std::uint8_t> payload{*sceneNo, *sourceNo, b(n)};
    payload.insert(payload.end(), src.bridges.begin(), src.bridges.begin() + n);
    out.push_back(update(DspSub::OuputBridge, std::move(payload)));
}

void inputThreshold(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (isSet(p)) {
        if (p.payload.empty()) {
            return refuse(s, p, "value missing");
        }
        // The first byte is stored as sent, a signed byte.
        s.global.inputThreshold = p.payload[0];
    }
    out.push_back(update(DspSub::InputThreshold, {s.global.inputThreshold}));
}

// Measured noise of each input: whole dB + 100, then tenths.
void inputNoise(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto first = r.u8();
    const auto last = r.u8();
    if (!r.ok()) {
        return refuse(s, p, "range missing");
    }
    // Noise is reported for inputs 0 to 15 at most, whatever last the request names.
    const int end = std::min<int>(*last, 15);
    out.push_back(
        update(DspSub::InputNoise,
               rangeReply({*first, b(end)}, *first, end, 2, [&s](int ch, std::vector<std::uint8_t>& o) {
                   // Inputs past the kept array report -600, the same as an input with no signal.
                   const int noise = ch < kSimInputs ? s.inputNoise[static_cast<std::size_t>(ch)] : -600;
                   // -60 dB (-600 tenths) plus 100 dB is 400 tenths, which goes out as 40, 0. The
                   // clamp keeps the whole byte within 0 to 255.
                   const int tenths = std::clamp(noise + 1000, 0, 2559);
                   o.push_back(b(tenths / 10));
                   o.push_back(b(tenths % 10));
               })));
}

template <DspSub Sub>
void distort(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    Range range;
    // The range is over channels with limit 36, for inputs and outputs alike.
    if (!readRange(s, p, r, kSimChannels, range)) {
        return;
    }
    // The flags come from the named source. The scene is checked but not otherwise used.
    const auto& flags = Sub == DspSub::InputChDistort
                            ? s.inputClip[static_cast<std::size_t>(range.sourceNo)]
                            : s.outputClip[static_cast<std::size_t>(range.sourceNo)];
    // The reply's header carries source, first and last, but no scene.
    out.push_back(update(Sub, rangeReply({b(range.sourceNo), b(range.first), b(range.last)}, range.first,
                                         range.last, 1, [&flags](int c, std::vector<std::uint8_t>& o) {
                                             o.push_back(flags[static_cast<std::size_t>(c)]);
                                         })));
}

void memData(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    // The address and the data are both 32-bit little-endian.
    const auto addr = r.u32le();
    const auto data = r.u32le();
    if (!r.ok()) {
        return refuse(s, p, "address or data missing");
    }
    if (isSet(p)) {
        // A new address is kept only while fewer than 1024 words are held. Addresses already held
        // are always rewritten.
        if (s.memory.size() < kSimMemoryWords || s.memory.count(*addr) != 0) {
            s.memory[*addr] = *data;
        } else {
            DebugLog("virtual device: memory window full, word 0x%08x not kept\n", *addr);
        }
    }
    const auto it = s.memory.find(*addr);
    // A word that was never kept reads back as 0.
    const std::uint32_t v = it == s.memory.end() ? 0 : it->second;
    std::vector<std::uint8_t> payload;
    for (int k = 0; k < 4; ++k) {
        // The reply repeats the address and then the value, both little-endian.
        payload.push_back(b(static_cast<int>(*addr >> (8 * k))));
    }
    for (int k = 0; k < 4; ++k) {
        payload.push_back(b(static_cast<int>(v >> (8 * k))));
    }
    out.push_back(update(DspSub::MemData, std::move(payload)));
}

template <DspSub Sub>
void noData(DeviceState&, const RecordedPacket&, std::vector<Reply>& out) {
    // Answers with an empty Update, and no state changes.
    out.push_back(update(Sub, {}));
}

template <DspSub Sub, auto F>
void globalBlock(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    auto& block = s.global.*F;
    if (isSet(p)) {
        // Unlike globalBytes, this is meant for array fields and needs the whole block in one set.
        if (p.payload.size() < block.size()) {
            return refuse(s, p, "block too short");
        }
        std::copy_n(p.payload.begin(), block.size(), block.begin());
    }
    out.push_back(update(Sub, {block.begin(), block.end()}));
}

#define ROW(SUB, HANDLER)                                                                                    \
    { PacketType::Dsp, raw(DspSub::SUB), HANDLER }

// Maps each DSP sub code to its handler. The templated handlers bind the sub code and the field
// they serve at compile time.
const HandlerRow kDspHandlers[] = {
    ROW(SourceConfig, sourceConfig),
    ROW(SourceSwitch, (globalBytes<DspSub::SourceSwitch, &GlobalWire::source>)),
    ROW(Volume, (globalBytes<DspSub::Volume, &GlobalWire::volume>)),
    ROW(SubwooferVolume, (globalBytes<DspSub::SubwooferVolume, &GlobalWire::subwooferVolume>)),
    ROW(Mute, (globalBytes<DspSub::Mute, &GlobalWire::mute>)),
    ROW(FilterSet, filter),
    ROW(EqCh, eq),
    ROW(DelayCh, (channelArrays<DspSub::DelayCh, &ChannelWire::delay, kMaxDelayEntries>)),
    ROW(TrimCh, trim),
    ROW(MuteCh, (channelBytes<DspSub::MuteCh, &ChannelWire::mute>)),
    ROW(PhaseCh, (channelBytes<DspSub::PhaseCh, &ChannelWire::phase>)),
    ROW(MixCh, mixMask),
    ROW(RemapCh, remap),
    ROW(ChType, (channelBytes<DspSub::ChType, &ChannelWire::type>)),
    ROW(ChLink, (link<DspSub::ChLink, &SceneWire::link>)),
    ROW(ChLock, (sceneByte<DspSub::ChLock, &SceneWire::lock>)),
    ROW(Bypass, bypass),
    ROW(EqReset, eqReset),
    ROW(EqBypass, (channelBytes<DspSub::EqBypass, &ChannelWire::eqBypass>)),
    ROW(IrcRta, noData<DspSub::IrcRta>),
    ROW(IrcTestMic, (globalBytes<DspSub::IrcTestMic, &GlobalWire::ircTestMic>)),
    ROW(IrcSelTestModule, (globalBytes<DspSub::IrcSelTestModule, &GlobalWire::ircTestModule>)),
    ROW(InputTrimCh, (inputBytes<DspSub::InputTrimCh, &InputWire::trim>)),
    ROW(InputChMute, (inputBytes<DspSub::InputChMute, &InputWire::mute>)),
    ROW(InputChPhase, (inputBytes<DspSub::InputChPhase, &InputWire::phase>)),
    ROW(InputEqCh, inputEq),
    ROW(InputMixChTrim, inputMixTrim),
    ROW(InputThreshold, inputThreshold),
    ROW(InputNoise, inputNoise),
    ROW(InputMixChTrim2, inputMixTrim2),
    ROW(ChTrimLink, (link<DspSub::ChTrimLink, &SceneWire::trimLink>)),
    ROW(ChDelayLink, (link<DspSub::ChDelayLink, &SceneWire::delayLink>)),
    ROW(SelRemoteCh, remoteChannel),
    ROW(RemoteChVolume, (globalBytes<DspSub::RemoteChVolume, &GlobalWire::remoteVolume>)),
    ROW(ChSolo, (channelBytes<DspSub::ChSolo, &ChannelWire::solo>)),
    ROW(SpkChConfig, (globalBytes<DspSub::SpkChConfig, &GlobalWire::speakerConfig>)),
    ROW(MixType, (mixType<DspSub::MixType, &SourceWire::mixType>)),
    ROW(HpfQFactMode, (channelBytes<DspSub::HpfQFactMode, &ChannelWire::hpfQMode>)),
    ROW(LpfQFactMode, (channelBytes<DspSub::LpfQFactMode, &ChannelWire::lpfQMode>)),
    ROW(FactoryPreset, (globalBytes<DspSub::FactoryPreset, &GlobalWire::factoryPreset>)),
    ROW(SetupMode, (globalBytes<DspSub::SetupMode, &GlobalWire::setupMode>)),
    ROW(AutoEffectOnOff, (sceneByte<DspSub::AutoEffectOnOff, &SceneWire::autoOn>)),
    ROW(IrcActiveBypass, (sceneByte<DspSub::IrcActiveBypass, &SceneWire::ircBypass>)),
    ROW(CsAutoSetting, (globalBlock<DspSub::CsAutoSetting, &GlobalWire::csAutoSettings>)),
    ROW(CompressorSetting, compressor),
    ROW(AmpMute, (globalBytes<DspSub::AmpMute, &GlobalWire::ampMute>)),
    ROW(InputChDistort, distort<DspSub::InputChDistort>),
    ROW(OutputChDistort, distort<DspSub::OutputChDistort>),
    ROW(MemData, memData),
    ROW(SpkDist, (channelArrays<DspSub::SpkDist, &ChannelWire::distance, kMaxDistEntries>)),
    ROW(MixSourceSwitch, (globalBytes<DspSub::MixSourceSwitch, &GlobalWire::mixSource>)),
    ROW(RemOut, (globalBytes<DspSub::RemOut, &GlobalWire::remOut>)),
    ROW(CrossSourceMix, crossMix),
    ROW(CompressorOnCh, (channelBytes<DspSub::CompressorOnCh, &ChannelWire::compressorOn>)),
    ROW(CompressorSetting2,
        (channelArrays<DspSub::CompressorSetting2, &ChannelWire::compressor2, kMaxCompressorEntries>)),
    ROW(SpkOhm, (globalBytes<DspSub::SpkOhm, &GlobalWire::spkOhm>)),
    ROW(OuputBridge, bridge),
    ROW(CrossSourceMixCs47048, crossMixCs47048),
    ROW(NoiseGate, (globalBytes<DspSub::NoiseGate, &GlobalWire::noiseGate>)),
    ROW(NoiseGateDrcGain, (gateStep<DspSub::NoiseGateDrcGain, &GlobalWire::noiseGateGain>)),
    ROW(NoiseGateThreshold, (gateStep<DspSub::NoiseGateThreshold, &GlobalWire::noiseGateThreshold>)),
    ROW(SpkOhm13_21, (globalBytes<DspSub::SpkOhm13_21, &GlobalWire::spkOhm13_21>)),
    ROW(MixType2, (mixType<DspSub::MixType2, &SourceWire::mixType2>)),
};

#undef ROW

} // namespace

// Exposes the table for lookup by packet type and sub code.
std::span<const HandlerRow> dspHandlers() {
    return kDspHandlers;
}

} // namespace nevrix::sim
