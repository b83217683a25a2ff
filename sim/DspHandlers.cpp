// The virtual device's answers to CMD_DSP requests.

#include "app/DebugLog.h"
#include "device/ByteReader.h"
#include "sim/Handlers.h"
#include "sim/VirtualDevice.h"

#include <algorithm>
#include <functional>

namespace nevrix::sim {

using namespace nevrix::device;

namespace {

bool isSet(const RecordedPacket& p) {
    return p.optype == raw(OpType::Set);
}

Reply update(DspSub sub, std::vector<std::uint8_t> payload) {
    return {PacketType::Dsp, raw(sub), OpType::Update, std::move(payload)};
}

std::uint8_t b(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// The header of a range request: scene, source, first, last. The range is cut to the channels the
// device has; a scene or source it does not have, or a first channel beyond its channels, makes the
// request malformed.
struct Range {
    SceneWire* scene = nullptr;
    SourceWire* source = nullptr;
    int sceneNo = 0;
    int sourceNo = 0;
    int first = 0;
    int last = 0; // below first: an empty range
    int count() const { return std::max(last - first + 1, 0); }
};

bool readRange(DeviceState& s, const RecordedPacket& p, ByteReader& r, int limit, Range& out) {
    const auto scene = r.u8();
    const auto source = r.u8();
    const auto first = r.u8();
    const auto last = r.u8();
    if (!r.ok()) {
        refuse(s, p, "header too short");
        return false;
    }
    out.scene = s.scene(*scene);
    if (out.scene == nullptr || *source >= kSimSources) {
        refuse(s, p, "no such scene or source");
        return false;
    }
    out.source = &out.scene->sources[*source];
    out.sceneNo = *scene;
    out.sourceNo = *source;
    out.first = *first;
    out.last = std::min<int>(*last, limit - 1);
    if (*last >= *first && *first >= limit) {
        refuse(s, p, "channel beyond the device's channels");
        return false;
    }
    return true;
}

// Header plus as many entries as fit one report; the header's last says where the reply stops.
std::vector<std::uint8_t> rangeReply(std::vector<std::uint8_t> header, int first, int last,
                                     std::size_t entrySize,
                                     const std::function<void(int, std::vector<std::uint8_t>&)>& entry) {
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

// A per-channel field of fixed size, in the same layout in requests and replies.
using ChannelField = std::span<std::uint8_t> (*)(ChannelWire&);
using InputField = std::span<std::uint8_t> (*)(InputWire&);

template <typename Wire, std::size_t Count>
void fieldRange(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out, DspSub sub,
                std::array<Wire, Count> SourceWire::*table, std::span<std::uint8_t> (*field)(Wire&)) {
    ByteReader r(p.payload);
    Range range;
    if (!readRange(s, p, r, static_cast<int>(Count), range)) {
        return;
    }
    auto& wires = range.source->*table;
    const std::size_t size = field(wires[0]).size();
    if (isSet(p)) {
        if (r.remaining() < static_cast<std::size_t>(range.count()) * size) {
            return refuse(s, p, "fewer entries than the range names");
        }
        for (int ch = range.first; ch <= range.last; ++ch) {
            const auto bytes = r.bytes(size);
            std::copy(bytes.begin(), bytes.end(), field(wires[static_cast<std::size_t>(ch)]).begin());
        }
    }
    out.push_back(
        update(sub, rangeReply({b(range.sceneNo), b(range.sourceNo), b(range.first), b(range.last)},
                               range.first, range.last, size, [&](int ch, std::vector<std::uint8_t>& o) {
                                   const auto f = field(wires[static_cast<std::size_t>(ch)]);
                                   o.insert(o.end(), f.begin(), f.end());
                               })));
}

template <std::uint8_t ChannelWire::*F>
std::span<std::uint8_t> channelByte(ChannelWire& c) {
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
    fieldRange<ChannelWire, kSimChannels>(s, p, out, Sub, &SourceWire::channels, &channelByte<F>);
}
template <DspSub Sub, auto F>
void channelArrays(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    fieldRange<ChannelWire, kSimChannels>(s, p, out, Sub, &SourceWire::channels, &channelArray<F>);
}
template <DspSub Sub, std::uint8_t InputWire::*F>
void inputBytes(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    fieldRange<InputWire, kSimInputs>(s, p, out, Sub, &SourceWire::inputs, &inputByte<F>);
}

// A device-wide setting of a few bytes, the same in the set and in the reply.
template <DspSub Sub, auto F>
void globalBytes(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    auto& field = s.global.*F;
    std::span<std::uint8_t> bytes;
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, std::uint8_t>) {
        bytes = {&field, 1};
    } else {
        bytes = field;
    }
    if (isSet(p)) {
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
        s.global.*F = p.payload[1];
    }
    out.push_back(update(Sub, {0, s.global.*F}));
}

void sourceConfig(DeviceState& s, const RecordedPacket&, std::vector<Reply>& out) {
    std::vector<std::uint8_t> payload{b(static_cast<int>(s.global.sourceList.size()))};
    payload.insert(payload.end(), s.global.sourceList.begin(), s.global.sourceList.end());
    out.push_back(update(DspSub::SourceConfig, std::move(payload)));
}

void remoteChannel(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (isSet(p)) {
        ByteReader r(p.payload);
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
        if (!r.ok() || *count > kSimLinkPairs || r.remaining() < 2U * *count) {
            return refuse(s, p, "link pairs malformed");
        }
        l = LinkWire{};
        l.link = *on;
        l.count = *count;
        const auto pairs = r.bytes(2U * *count);
        std::copy(pairs.begin(), pairs.end(), l.pairs.begin());
    }
    // The reply carries one group byte per output pair: here the pair bytes as they were set.
    std::vector<std::uint8_t> payload{*sceneNo, l.link};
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
    SceneWire* scene = sceneNo ? s.scene(*sceneNo) : nullptr;
    if (scene == nullptr || !sourceNo || *sourceNo >= kSimSources) {
        return refuse(s, p, "no such scene or source");
    }
    auto& value = scene->sources[*sourceNo].*F;
    if (isSet(p)) {
        const auto v = r.u8();
        if (!v) {
            return refuse(s, p, "value missing");
        }
        value = *v;
    }
    out.push_back(update(Sub, {*sceneNo, *sourceNo, value}));
}

// Trims: the set carries the attenuation (0 - gain) as signed whole and hundredths, or one signed
// byte. The reply with hundredths carries the attenuation unsigned, which the link negates into the
// gain; the one-byte reply carries the gain itself as a signed byte.
void trim(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    Range range;
    if (!readRange(s, p, r, kSimChannels, range)) {
        return;
    }
    const bool hundredths = s.model.floatTrim;
    const std::size_t size = hundredths ? 2 : 1;
    auto& ch = range.source->channels;
    if (isSet(p)) {
        if (r.remaining() < static_cast<std::size_t>(range.count()) * size) {
            return refuse(s, p, "fewer entries than the range names");
        }
        for (int c = range.first; c <= range.last; ++c) {
            auto& t = ch[static_cast<std::size_t>(c)].trim;
            const int whole = *r.i8();
            if (hundredths) {
                const int frac = *r.i8();
                // Gains above 0 dB (a negative attenuation) have no reply form; they are kept as 0 dB.
                t = whole < 0 || frac < 0 ? std::array<std::uint8_t, 2>{0, 0}
                                          : std::array<std::uint8_t, 2>{b(whole), b(frac)};
            } else {
                t = {b(-whole), 0};
            }
        }
    }
    out.push_back(update(DspSub::TrimCh,
                         rangeReply({b(range.sceneNo), b(range.sourceNo), b(range.first), b(range.last)},
                                    range.first, range.last, size, [&](int c, std::vector<std::uint8_t>& o) {
                                        const auto& t = ch[static_cast<std::size_t>(c)].trim;
                                        o.insert(o.end(), t.begin(),
                                                 t.begin() + static_cast<std::ptrdiff_t>(size));
                                    })));
}

void mixMask(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    Range range;
    if (!readRange(s, p, r, kSimChannels, range)) {
        return;
    }
    const auto width = static_cast<std::size_t>(std::clamp((s.model.inChannels + 7) / 8, 1, 4));
    auto& ch = range.source->channels;
    if (isSet(p)) {
        if (r.remaining() < static_cast<std::size_t>(range.count()) * width) {
            return refuse(s, p, "fewer entries than the range names");
        }
        for (int c = range.first; c <= range.last; ++c) {
            std::uint32_t mask = 0;
            for (std::uint8_t x : r.bytes(width)) {
                mask = (mask << 8) | x;
            }
            ch[static_cast<std::size_t>(c)].mask = mask;
        }
    }
    out.push_back(update(DspSub::MixCh,
                         rangeReply({b(range.sceneNo), b(range.sourceNo), b(range.first), b(range.last)},
                                    range.first, range.last, width, [&](int c, std::vector<std::uint8_t>& o) {
                                        const std::uint32_t m = ch[static_cast<std::size_t>(c)].mask;
                                        for (auto k = static_cast<int>(width) - 1; k >= 0; --k) {
                                            o.push_back(b(static_cast<int>(m >> (8 * k))));
                                        }
                                    })));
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
    SceneWire* scene = s.scene(*sceneNo);
    if (scene == nullptr || *sourceNo >= kSimSources || *chNo >= kSimChannels || *band >= kSimBands) {
        return refuse(s, p, "no such scene, source, channel or band");
    }
    auto& bands = scene->sources[*sourceNo].channels[*chNo].eq;
    const bool milli = s.model.threeDecimalQ;
    int last = *band;
    if (isSet(p)) {
        const auto freq = r.u16be();
        const auto qWhole = r.u8();
        const std::optional<std::uint16_t> qFrac = milli ? r.u16be() : std::optional<std::uint16_t>(r.u8());
        const auto g1 = r.u8();
        const auto g2 = r.u8();
        if (!r.ok()) {
            return refuse(s, p, "band too short");
        }
        const int hundredths = milli ? *qFrac : (static_cast<std::int8_t>(*qFrac) * 10);
        bands[*band] = {
            b(*freq >> 8),         b(*freq), *qWhole, b(milli ? *qFrac >> 8 : std::max(hundredths, 0)),
            b(milli ? *qFrac : 0), *g1,      *g2};
    } else {
        last = std::min<int>(r.u8().value_or(*band), kSimBands - 1);
    }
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
    const auto sceneNo = r.u8();
    const auto sourceNo = r.u8();
    const auto chNo = r.u8();
    const auto band = r.u8();
    const auto bandEnd = r.u8();
    if (!r.ok()) {
        return refuse(s, p, "header too short");
    }
    SceneWire* scene = s.scene(*sceneNo);
    if (scene == nullptr || *sourceNo >= kSimSources || *chNo >= kSimInputs || *band >= kSimBands) {
        return refuse(s, p, "no such scene, source, channel or band");
    }
    auto& bands = scene->sources[*sourceNo].inputs[*chNo].eq;
    const int last = std::min<int>(*bandEnd, kSimBands - 1);
    if (isSet(p)) {
        if (r.remaining() < static_cast<std::size_t>(std::max(last - *band + 1, 0)) * 6) {
            return refuse(s, p, "fewer bands than the range names");
        }
        for (int k = *band; k <= last; ++k) {
            const auto e = r.bytes(6);
            // The Q goes out as a tenths digit and comes back in hundredths.
            bands[static_cast<std::size_t>(k)] = {
                e[0], e[1], e[2], b(std::max(static_cast<std::int8_t>(e[3]) * 10, 0)), e[4], e[5]};
        }
    }
    out.push_back(update(DspSub::InputEqCh, rangeReply({*sceneNo, *sourceNo, *chNo, *band, b(last)}, *band,
                                                       last, 6, [&](int k, std::vector<std::uint8_t>& o) {
                                                           const auto& e = bands[static_cast<std::size_t>(k)];
                                                           o.insert(o.end(), e.begin(), e.end());
                                                       })));
}

// A filter set carries one side (0 high-pass, 1 low-pass); the reply carries both.
void filter(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (!isSet(p)) {
        return channelArrays<DspSub::FilterSet, &ChannelWire::filter>(s, p, out);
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
    SceneWire* scene = s.scene(*sceneNo);
    // The filter is 1 for the high-pass side, 2 for the low-pass side.
    if (scene == nullptr || *sourceNo >= kSimSources || *chNo >= kSimChannels || *side < 1 || *side > 2) {
        return refuse(s, p, "no such scene, source, channel or filter");
    }
    auto& f = scene->sources[*sourceNo].channels[*chNo].filter;
    const std::size_t at = *side == 1 ? 0 : 4;
    f[at] = *type;
    f[at + 1] = b(*freq >> 8);
    f[at + 2] = b(*freq);
    f[at + 3] = *slope;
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
    SceneWire* scene = s.scene(*sceneNo);
    if (scene == nullptr || *sourceNo >= kSimSources || *chNo >= kSimChannels) {
        return refuse(s, p, "no such scene, source or channel");
    }
    auto& c = scene->sources[*sourceNo].channels[*chNo].compressor;
    if (isSet(p)) {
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
    SceneWire* scene = sceneNo ? s.scene(*sceneNo) : nullptr;
    if (scene == nullptr || !sourceNo || *sourceNo >= kSimSources) {
        return refuse(s, p, "no such scene or source");
    }
    if (isSet(p)) {
        const auto count = r.u8();
        if (!count || r.remaining() < *count) {
            return refuse(s, p, "channel list too short");
        }
        for (std::uint8_t c : r.bytes(*count)) {
            if (c < kSimChannels) {
                for (auto& band : scene->sources[*sourceNo].channels[c].eq) {
                    band[5] = 18; // 0 dB, the band type cleared
                    band[6] = 0;
                }
            }
        }
    }
    out.push_back(update(DspSub::EqReset, {*sceneNo, *sourceNo}));
}

void bypass(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (!isSet(p)) {
        return channelBytes<DspSub::Bypass, &ChannelWire::bypass>(s, p, out);
    }
    ByteReader r(p.payload);
    const auto sceneNo = r.u8();
    const auto sourceNo = r.u8();
    const auto on = r.u8();
    SceneWire* scene = sceneNo ? s.scene(*sceneNo) : nullptr;
    if (!r.ok() || scene == nullptr || *sourceNo >= kSimSources) {
        return refuse(s, p, "malformed bypass");
    }
    for (auto& c : scene->sources[*sourceNo].channels) {
        c.bypass = *on;
    }
    out.push_back(update(DspSub::Bypass, {*sceneNo, *sourceNo, *on}));
}

void remap(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto sceneNo = r.u8();
    const auto sourceNo = r.u8();
    const auto chNo = r.u8();
    SceneWire* scene = sceneNo ? s.scene(*sceneNo) : nullptr;
    if (!r.ok() || scene == nullptr || *sourceNo >= kSimSources || *chNo >= kSimChannels) {
        return refuse(s, p, "malformed remap");
    }
    auto& c = scene->sources[*sourceNo].channels[*chNo];
    if (isSet(p)) {
        const std::size_t n = std::min<std::size_t>(r.remaining(), c.remap.size());
        const auto inputs = r.bytes(n);
        std::copy(inputs.begin(), inputs.end(), c.remap.begin());
        c.remapCount = b(static_cast<int>(n));
    }
    std::vector<std::uint8_t> payload{*sceneNo, *sourceNo, *chNo};
    payload.insert(payload.end(), c.remap.begin(), c.remap.begin() + c.remapCount);
    out.push_back(update(DspSub::RemapCh, std::move(payload)));
}

void crossMix(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto head = r.bytes(6);
    if (!r.ok()) {
        return refuse(s, p, "cross mix too short");
    }
    SceneWire* scene = s.scene(head[0]);
    if (scene == nullptr || head[1] >= kSimSources || head[2] >= kSimChannels) {
        return refuse(s, p, "no such scene, source or channel");
    }
    auto& m = scene->sources[head[1]].channels[head[2]].crossMix;
    if (isSet(p)) {
        m = {head[3], head[4], head[5]};
    }
    out.push_back(update(DspSub::CrossSourceMix, {head[0], head[1], head[2], m[0], m[1], m[2]}));
}

// The CS47048 form names the channel last and carries no gain.
void crossMixCs47048(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto head = r.bytes(5);
    if (!r.ok()) {
        return refuse(s, p, "cross mix too short");
    }
    SceneWire* scene = s.scene(head[0]);
    if (scene == nullptr || head[1] >= kSimSources || head[4] >= kSimChannels) {
        return refuse(s, p, "no such scene, source or channel");
    }
    auto& m = scene->sources[head[1]].channels[head[4]].crossMix;
    if (isSet(p)) {
        m[0] = head[2];
        m[1] = head[3];
    }
    out.push_back(update(DspSub::CrossSourceMixCs47048, {head[0], head[1], m[0], m[1], head[4]}));
}

void inputMixTrim(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto sceneNo = r.u8();
    const auto sourceNo = r.u8();
    const auto inCh = r.u8();
    const auto outCh = r.u8();
    const auto outEnd = r.u8();
    if (!r.ok()) {
        return refuse(s, p, "header too short");
    }
    SceneWire* scene = s.scene(*sceneNo);
    if (scene == nullptr || *sourceNo >= kSimSources || *inCh >= kSimInputs || *outCh >= kSimChannels) {
        return refuse(s, p, "no such scene, source or channel");
    }
    auto& trims = scene->sources[*sourceNo].inputs[*inCh].mixTrims;
    const int last = std::min<int>(*outEnd, kSimChannels - 1);
    if (isSet(p)) {
        if (r.remaining() < static_cast<std::size_t>(std::max(last - *outCh + 1, 0))) {
            return refuse(s, p, "fewer trims than the range names");
        }
        for (int c = *outCh; c <= last; ++c) {
            trims[static_cast<std::size_t>(c)] = *r.u8();
        }
    }
    out.push_back(
        update(DspSub::InputMixChTrim, rangeReply({*sceneNo, *sourceNo, *inCh, *outCh, b(last)}, *outCh, last,
                                                  1, [&](int c, std::vector<std::uint8_t>& o) {
                                                      o.push_back(trims[static_cast<std::size_t>(c)]);
                                                  })));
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
    SceneWire* scene = s.scene(*sceneNo);
    if (scene == nullptr || *sourceNo >= kSimSources || *inCh >= kSimInputs || *outCh >= kSimChannels) {
        return refuse(s, p, "no such scene, source or channel");
    }
    auto& inputs = scene->sources[*sourceNo].inputs;
    const int last = std::min<int>(*inEnd, kSimInputs - 1);
    if (r.remaining() < static_cast<std::size_t>(std::max(last - *inCh + 1, 0))) {
        return refuse(s, p, "fewer trims than the range names");
    }
    for (int c = *inCh; c <= last; ++c) {
        inputs[static_cast<std::size_t>(c)].mixTrims[*outCh] = *r.u8();
    }
    out.push_back(update(DspSub::InputMixChTrim2,
                         rangeReply({*sceneNo, *sourceNo, *inCh, b(last)}, *inCh, last, 1,
                                    [&](int c, std::vector<std::uint8_t>& o) {
                                        if (c == *inCh) {
                                            o.push_back(*outCh);
                                        }
                                        o.push_back(inputs[static_cast<std::size_t>(c)].mixTrims[*outCh]);
                                    })));
}

void bridge(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto sceneNo = r.u8();
    const auto sourceNo = r.u8();
    const auto count = r.u8();
    SceneWire* scene = sceneNo ? s.scene(*sceneNo) : nullptr;
    if (!r.ok() || scene == nullptr || *sourceNo >= kSimSources) {
        return refuse(s, p, "malformed bridge request");
    }
    SourceWire& src = scene->sources[*sourceNo];
    int n = std::min<int>(*count, kSimBridges);
    if (isSet(p)) {
        if (r.remaining() < static_cast<std::size_t>(n)) {
            return refuse(s, p, "fewer bridge values than counted");
        }
        src.bridges.fill(0);
        const auto v = r.bytes(static_cast<std::size_t>(n));
        std::copy(v.begin(), v.end(), src.bridges.begin());
        src.bridgeCount = b(n);
    }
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
        s.global.inputThreshold = p.payload[0];
    }
    out.push_back(update(DspSub::InputThreshold, {s.global.inputThreshold}));
}

// Measured values: no microphone and no signal in the virtual car.
void inputNoise(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto first = r.u8();
    const auto last = r.u8();
    if (!r.ok()) {
        return refuse(s, p, "range missing");
    }
    const int end = std::min<int>(*last, 15);
    out.push_back(update(DspSub::InputNoise,
                         rangeReply({*first, b(end)}, *first, end, 2, [](int, std::vector<std::uint8_t>& o) {
                             o.push_back(40); // -60 dB
                             o.push_back(0);
                         })));
}

template <DspSub Sub>
void distort(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    Range range;
    if (!readRange(s, p, r, kSimChannels, range)) {
        return;
    }
    out.push_back(
        update(Sub, rangeReply({b(range.sourceNo), b(range.first), b(range.last)}, range.first, range.last, 1,
                               [](int, std::vector<std::uint8_t>& o) { o.push_back(0); })));
}

void memData(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto addr = r.u32le();
    const auto data = r.u32le();
    if (!r.ok()) {
        return refuse(s, p, "address or data missing");
    }
    if (isSet(p)) {
        if (s.memory.size() < kSimMemoryWords || s.memory.count(*addr) != 0) {
            s.memory[*addr] = *data;
        } else {
            DebugLog("virtual device: memory window full, word 0x%08x not kept\n", *addr);
        }
    }
    const auto it = s.memory.find(*addr);
    const std::uint32_t v = it == s.memory.end() ? 0 : it->second;
    std::vector<std::uint8_t> payload;
    for (int k = 0; k < 4; ++k) {
        payload.push_back(b(static_cast<int>(*addr >> (8 * k))));
    }
    for (int k = 0; k < 4; ++k) {
        payload.push_back(b(static_cast<int>(v >> (8 * k))));
    }
    out.push_back(update(DspSub::MemData, std::move(payload)));
}

void ircCtrl(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    if (isSet(p)) {
        if (p.payload.size() < 4) {
            return refuse(s, p, "calibration command too short");
        }
        std::copy_n(p.payload.begin(), 4, s.global.ircCtrl.begin());
    }
    // A started run is done at once: status 10 with full progress; otherwise the run has exited.
    const bool running = s.global.ircCtrl[0] == 1;
    out.push_back(update(DspSub::IrcCtrl, {b(running ? 10 : 12), 0, 0, b(running ? 100 : 0), 0}));
}

template <DspSub Sub, std::size_t EntrySize>
void ircChannels(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto first = r.u8();
    const auto last = r.u8();
    if (!r.ok()) {
        return refuse(s, p, "range missing");
    }
    out.push_back(
        update(Sub, rangeReply({*first, *last}, *first, std::min<int>(*last, kSimChannels - 1), EntrySize,
                               [](int, std::vector<std::uint8_t>& o) { o.resize(o.size() + EntrySize); })));
}

template <DspSub Sub, std::size_t EntrySize>
void ircBands(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto ch = r.u8();
    const auto first = r.u8();
    const auto last = r.u8();
    if (!r.ok()) {
        return refuse(s, p, "range missing");
    }
    out.push_back(
        update(Sub, rangeReply({*ch, *first, *last}, *first, *last, EntrySize,
                               [](int, std::vector<std::uint8_t>& o) { o.resize(o.size() + EntrySize); })));
}

template <DspSub Sub>
void noData(DeviceState&, const RecordedPacket&, std::vector<Reply>& out) {
    out.push_back(update(Sub, {}));
}

template <DspSub Sub, auto F>
void globalBlock(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    auto& block = s.global.*F;
    if (isSet(p)) {
        if (p.payload.size() < block.size()) {
            return refuse(s, p, "block too short");
        }
        std::copy_n(p.payload.begin(), block.size(), block.begin());
    }
    out.push_back(update(Sub, {block.begin(), block.end()}));
}

#define ROW(SUB, HANDLER)                                                                                    \
    { PacketType::Dsp, raw(DspSub::SUB), HANDLER }

const HandlerRow kDspHandlers[] = {
    ROW(SourceConfig, sourceConfig),
    ROW(SourceSwitch, (globalBytes<DspSub::SourceSwitch, &GlobalWire::source>)),
    ROW(Volume, (globalBytes<DspSub::Volume, &GlobalWire::volume>)),
    ROW(SubwooferVolume, (globalBytes<DspSub::SubwooferVolume, &GlobalWire::subwooferVolume>)),
    ROW(Mute, (globalBytes<DspSub::Mute, &GlobalWire::mute>)),
    ROW(FilterSet, filter),
    ROW(EqCh, eq),
    ROW(DelayCh, (channelArrays<DspSub::DelayCh, &ChannelWire::delay>)),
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
    ROW(IrcCtrl, ircCtrl),
    ROW(IrcDistance, (ircChannels<DspSub::IrcDistance, 2>)),
    ROW(IrcTrim, (ircChannels<DspSub::IrcTrim, 1>)),
    ROW(IrcEq, (ircBands<DspSub::IrcEq, 6>)),
    ROW(IrcSpkSize, (ircChannels<DspSub::IrcSpkSize, 1>)),
    ROW(IrcSpkPhase, (ircChannels<DspSub::IrcSpkPhase, 1>)),
    ROW(IrcSpkLevel, (ircChannels<DspSub::IrcSpkLevel, 1>)),
    ROW(IrcSpectrum, (ircBands<DspSub::IrcSpectrum, 5>)),
    ROW(IrcNoiseLevel, (ircChannels<DspSub::IrcNoiseLevel, 1>)),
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
    ROW(SpkDist, (channelArrays<DspSub::SpkDist, &ChannelWire::distance>)),
    ROW(MixSourceSwitch, (globalBytes<DspSub::MixSourceSwitch, &GlobalWire::mixSource>)),
    ROW(RemOut, (globalBytes<DspSub::RemOut, &GlobalWire::remOut>)),
    ROW(CrossSourceMix, crossMix),
    ROW(CompressorOnCh, (channelBytes<DspSub::CompressorOnCh, &ChannelWire::compressorOn>)),
    ROW(CompressorSetting2, (channelArrays<DspSub::CompressorSetting2, &ChannelWire::compressor2>)),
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

std::span<const HandlerRow> dspHandlers() {
    return kDspHandlers;
}

} // namespace nevrix::sim
