// Decoding of CMD_DSP replies: one row per sub-command. Range replies start with scene, source,
// first and last channel; their entries are read only while the payload holds them, and every
// number that will index an array (channel, band, scene, source) is checked first.

#include "app/Capacities.h"
#include "app/DebugLog.h"
#include "device/ReplyDecoder.h"
#include "device/RequestShapes.h"

#include <algorithm>
#include <optional>
#include <string>

namespace nevrix::device {

namespace {

// Also bounds the fixed channel of ChannelRange and SceneChannelRange leads, and the first channel
// of the compressor and mix-trim replies.
constexpr int kRecordChannels = 32; // channels per range record, and the channel limit of any reply
// Entry limit for INPUT_NOISE replies: channel 16 and above stop the walk with a log line, so only
// noise slots 0..15 are ever written.
constexpr int kNoiseChannels = 16;
// Cap on the group bytes dspLink reads, whatever outChannels says; e.g. 40 output channels would
// give 20 groups, clamped to 16.
constexpr int kLinkGroupBytes = 16;
// Cap on the values dspBridge reads regardless of the count byte; a count of 40 reads 32.
constexpr int kBridgeBytes = 32;

// What a range reply puts before its entries, always in this order: scene and source, a fixed
// channel, then the first and last entry.
enum class Lead {
    Range,             // first, last
    SourceRange,       // source, first, last
    ChannelRange,      // channel, first, last
    SceneRange,        // scene, source, first, last
    SceneChannelRange, // scene, source, channel, first, last
};

// Filled by readLead; fields the lead does not carry stay 0, so a Range lead yields scene 0,
// source 0 and channel 0.
struct Header {
    int scene = 0;
    int source = 0;
    int channel = 0;
    int first = 0;
    int last = 0;
};

// Shared log line for replies that end before their fixed fields; every caller returns right after
// it, so nothing is posted.
void dropShort(const char* name) {
    DebugLog("%s reply too short, dropped\n", name);
}

// Scene is accepted up to and including kSceneCount, source only below kSourceCount; both are
// rejected together with one log line.
bool sceneSourceOk(const char* name, int scene, int source) {
    if (scene > kSceneCount || source >= kSourceCount) {
        DebugLog("%s: scene %d / source %d out of range, dropped\n", name, scene, source);
        return false;
    }
    return true;
}

// The one number of a single-value reply, or nothing (and a log line) when the payload is short.
template <typename V>
std::optional<std::int32_t> readNumber(ByteReader& d, const char* name,
                                       std::optional<V> (ByteReader::*read)()) {
    // Calls the given ByteReader member through a member pointer, so one helper serves u8, i8 and
    // u16be; the value is widened to int32 for posting.
    const auto v = (d.*read)();
    if (!v) {
        dropShort(name);
        return std::nullopt;
    }
    return std::int32_t{*v};
}

// The lead of a range reply, or nothing (and a log line) when it is short or names a scene, source
// or fixed channel that would index past the receiver's tables.
std::optional<Header> readLead(ByteReader& d, const char* name, Lead lead) {
    // Which optional fields come before first and last follows from the Lead kind; every kind that
    // has a scene also has a source.
    const bool hasScene = lead == Lead::SceneRange || lead == Lead::SceneChannelRange;
    const bool hasSource = hasScene || lead == Lead::SourceRange;
    const bool hasChannel = lead == Lead::ChannelRange || lead == Lead::SceneChannelRange;
    // Fields are read in wire order; absent ones become an engaged 0 so the dereferences below
    // need no further checks.
    const auto scene = hasScene ? d.u8() : std::optional<std::uint8_t>(0);
    const auto source = hasSource ? d.u8() : std::optional<std::uint8_t>(0);
    const auto channel = hasChannel ? d.u8() : std::optional<std::uint8_t>(0);
    const auto first = d.u8();
    const auto last = d.u8();
    // A single ok() after all the reads, rather than a test of each optional, decides whether the
    // lead was complete.
    if (!d.ok()) {
        dropShort(name);
        return std::nullopt;
    }
    // Scene and source are checked together, and only for leads that carry a scene.
    if (hasScene && !sceneSourceOk(name, *scene, *source)) {
        return std::nullopt;
    }
    // The fixed channel must be below 32, so channel 32 drops the whole reply; first and last are
    // not checked here, forEachEntry bounds them entry by entry.
    if (hasChannel && *channel >= kRecordChannels) {
        DebugLog("%s: channel %d out of range, dropped\n", name, *channel);
        return std::nullopt;
    }
    // Only the two scene-bearing kinds log the decoded lead.
    if (lead == Lead::SceneRange) {
        DebugLog("%s OP=0x%x, scene =%d, source = 0x%x, from ch(%d) to ch_end(%d)\n", name,
                 raw(OpType::Update), *scene, *source, *first, *last);
    } else if (lead == Lead::SceneChannelRange) {
        DebugLog("%s OP=0x%x, scene =%d, source = 0x%x, ch(%d), band %d~%d\n", name, raw(OpType::Update),
                 *scene, *source, *channel, *first, *last);
    }
    return Header{*scene, *source, *channel, *first, *last};
}

// Calls readOne(n) for first..last while n is below limit and readOne could read its entry; says
// in the log where and why it stopped early.
template <typename F>
void forEachEntry(const char* name, int first, int last, int limit, F readOne) {
    // Inclusive loop; when first is above last nothing is read. E.g. first 30, last 33, limit 32:
    // entries 30 and 31 are read, then 32 logs "beyond 31" and the walk ends.
    for (int n = first; n <= last; ++n) {
        // Checked before reading, so an entry past the limit never consumes payload or reaches an
        // array index.
        if (n >= limit) {
            DebugLog("%s: channel %d beyond %d, rest dropped\n", name, n, limit - 1);
            return;
        }
        // readOne returns false when its reads ran short; entries already handled stay posted or
        // stored.
        if (!readOne(n)) {
            DebugLog("%s: payload ends before channel %d, rest dropped\n", name, n);
            return;
        }
    }
}

// A range reply whose entries are posted one by one: readOne(header, n) reads entry n.
template <typename F>
void walkRange(ByteReader& d, const char* name, Lead lead, int limit, F readOne) {
    // A refused lead ends the reply with nothing posted; otherwise readOne posts each entry as it
    // is read, so a short payload still leaves earlier entries posted.
    if (const auto h = readLead(d, name, lead)) {
        forEachEntry(name, h->first, h->last, limit, [&](int n) { return readOne(*h, n); });
    }
}

// Entries first..last, one value each, into values[n] of a record posted once: the array is
// indexed by the entry's own number, so it also bounds the range.
template <typename T, std::size_t N, typename V>
void fillEntries(ByteReader& d, const char* name, int first, int last, std::optional<V> (ByteReader::*read)(),
                 std::array<T, N>& values) {
    // N is the array length, so n never reaches N and the index is in bounds; e.g. a 32-slot array
    // with last 40 stores entries 0..31 only.
    forEachEntry(name, first, last, static_cast<int>(N), [&](int n) {
        const auto v = (d.*read)();
        if (!v) {
            return false;
        }
        // The read value is converted to the record's element type before it is stored.
        values[static_cast<std::size_t>(n)] = static_cast<T>(*v);
        return true;
    });
}

// An EQ band entry: frequency in Hz, Q as whole and hundredths (thousandths on models with a
// three-decimal Q), gain as whole dB above -18 and tenths.
struct BandEntry {
    std::uint16_t freq = 0;
    float q = 0;
    std::uint8_t gainWhole = 0;
    std::uint8_t gainTenths = 0;
};

// milliQ switches the Q fraction from one byte to a big-endian word, so a band entry is 6 bytes,
// or 7 with milliQ.
std::optional<BandEntry> readBand(ByteReader& d, bool milliQ = false) {
    const auto freq = d.u16be();
    const auto qWhole = d.u8();
    // Both branches read, so the gain bytes that follow are always taken from the right offset.
    const std::optional<std::uint16_t> qFrac = milliQ ? d.u16be() : std::optional<std::uint16_t>(d.u8());
    const auto gWhole = d.u8();
    const auto gTenths = d.u8();
    if (!d.ok()) {
        return std::nullopt;
    }
    // Q example: whole 1 and fraction 41 give 1.41; with milliQ, whole 1 and fraction 414 give
    // 1.414.
    return BandEntry{*freq,
                     static_cast<float>(*qWhole) + static_cast<float>(*qFrac) / (milliQ ? 1000.0F : 100.0F),
                     *gWhole, *gTenths};
}

// Gain is offset by -18 dB: whole 15 and tenths 5 give 15.5 - 18 = -2.5 dB; whole 0 and tenths 0
// give -18 dB.
float bandGain(int whole, int tenths) {
    return static_cast<float>(whole) + static_cast<float>(tenths) / 10.0F - 18.0F;
}

// Falls back to the generic name when DspLogName has no entry for sub, so the log calls never
// receive a null string.
const char* nameOf(std::uint8_t sub) {
    const char* n = DspLogName(sub);
    return n != nullptr ? n : "DSP";
}

} // namespace

// Every DSP record goes out as ReadDspValue tagged with its sub-command; the target is passed
// through unchanged.
void ReplyDecoder::postDsp(std::uint8_t sub, ReplyPayload payload, NotifyTarget target) {
    post(target, {ReplyMessage::ReadDspValue, sub, std::move(payload)});
}

// Only logs: source codes are read until count is reached or the payload ends, and nothing is
// posted.
void ReplyDecoder::dspSourceConfig(std::uint8_t, std::uint8_t, ByteReader& d) {
    const auto count = d.u8();
    if (!count) {
        dropShort("DSP_SOURCE_CONFIG");
        return;
    }
    DebugLog("DSP_SOURCE_CONFIG update total source=%d -->\n", *count);
    // A count larger than the payload stops quietly at the first missing byte.
    for (int i = 0; i < *count; ++i) {
        const auto code = d.u8();
        if (!code) {
            break;
        }
        DebugLog("source%d = %d\n", i, *code);
    }
}

void ReplyDecoder::dspValue(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // A single unsigned byte widened to int32 and posted under sub; a short payload logs and posts
    // nothing.
    if (const auto v = readNumber(d, nameOf(sub), &ByteReader::u8)) {
        DebugLog("%s value = %d\n", nameOf(sub), *v);
        postDsp(sub, *v);
    }
}

void ReplyDecoder::dspSignedValue(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Same as dspValue, but the byte is read as signed, so 0xFF posts -1.
    if (const auto v = readNumber(d, nameOf(sub), &ByteReader::i8)) {
        DebugLog("%s value = %d\n", nameOf(sub), *v);
        postDsp(sub, *v);
    }
}

// Noise gate replies: d[0] the gate, d[1] the value.
void ReplyDecoder::dspSecondValue(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // The gate byte is consumed unread; with a one-byte payload the value read then fails and the
    // reply is dropped.
    d.u8();
    if (const auto v = readNumber(d, nameOf(sub), &ByteReader::u8)) {
        postDsp(sub, *v);
    }
}

void ReplyDecoder::dspWordValue(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Two bytes, most significant first: 0x01 0x2C posts 300.
    if (const auto v = readNumber(d, nameOf(sub), &ByteReader::u16be)) {
        postDsp(sub, *v);
    }
}

void ReplyDecoder::dspFilter(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Each entry is 8 bytes: type, big-endian frequency and slope for the high-pass, then the same
    // for the low-pass; scene comes from the lead, channel from the entry number.
    walkRange(d, "DSP_FILTER_SET", Lead::SceneRange, kRecordChannels, [&](const Header& h, int ch) {
        const auto hpType = d.u8();
        const auto hpFreq = d.u16be();
        const auto hpSlope = d.u8();
        const auto lpType = d.u8();
        const auto lpFreq = d.u16be();
        const auto lpSlope = d.u8();
        if (!d.ok()) {
            return false;
        }
        postDsp(sub, FilterRecord{h.scene, ch, *hpType, *hpFreq, *hpSlope, *lpType, *lpFreq, *lpSlope});
        return true;
    });
}

void ReplyDecoder::dspEq(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Read once before the walk, so every band of this reply is decoded with the same entry width.
    const bool milliQ = params().threeDecimalQ;
    // Entry numbers are EQ bands here, bounded by kEqBandSlots; the lead's fixed channel was
    // already checked against 32.
    walkRange(d, "DSP_EQ_CH", Lead::SceneChannelRange, kEqBandSlots, [&](const Header& h, int band) {
        const auto e = readBand(d, milliQ);
        if (!e) {
            return false;
        }
        // The gain byte carries the band type in its top three bits.
        const EqBandRecord r{h.scene,          h.channel, band,
                             e->freq,          e->q,      bandGain(e->gainWhole & 0x1F, e->gainTenths),
                             e->gainWhole >> 5};
        // For the record above: gain byte 0x4F splits into type 2 (0x4F >> 5) and 15 (0x4F &
        // 0x1F), and with tenths 0 the gain is 15 - 18 = -3 dB.
        DebugLog("band(%d), freq(%d), Q(%1.2f), Gain(%.2f) type(%d)\n", band, r.freq,
                 static_cast<double>(r.q), static_cast<double>(r.gain), r.type);
        postDsp(sub, r);
        return true;
    });
}

void ReplyDecoder::dspDelay(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    walkRange(d, "DSP_DELAY_CH", Lead::SceneRange, kRecordChannels, [&](const Header& h, int ch) {
        const auto whole = d.u8();
        const auto milli = d.u16be();
        if (!d.ok()) {
            return false;
        }
        // Whole units plus thousandths from a big-endian word: whole 2 and milli 500 give 2.500.
        const float delay = static_cast<float>(*whole) + static_cast<float>(*milli) / 1000.0F;
        DebugLog("ch(%d), delay(%.3f)\n", ch, static_cast<double>(delay));
        postDsp(sub, ChFloatRecord{h.scene, ch, delay});
        return true;
    });
}

void ReplyDecoder::dspTrim(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Read once: the model flag chooses between two unsigned bytes and one signed byte per channel
    // for the whole reply.
    const bool hundredths = params().floatTrim;
    walkRange(d, "DSP_TRIM_CH", Lead::SceneRange, kRecordChannels, [&](const Header& h, int ch) {
        float trim = 0;
        if (hundredths) {
            // Attenuation as two unsigned bytes, negated here (the request sends signed bytes).
            const auto whole = d.u8();
            const auto frac = d.u8();
            if (!d.ok()) {
                return false;
            }
            // E.g. whole 6 and frac 25 give -6.25.
            trim = -(static_cast<float>(*whole) + static_cast<float>(*frac) / 100.0F);
        } else {
            const auto v = d.i8();
            if (!v) {
                return false;
            }
            // The signed byte is taken as whole units: 0xFA gives -6.
            trim = static_cast<float>(*v);
        }
        DebugLog("ch(%d), trim(%.2f)\n", ch, static_cast<double>(trim));
        postDsp(sub, ChFloatRecord{h.scene, ch, trim});
        return true;
    });
}

void ReplyDecoder::dspChValues(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Only the phase sub-command is treated as signed, so byte 0xFF posts -1 there and 255 for any
    // other sub.
    const bool signedValue = sub == raw(DspSub::PhaseCh);
    walkRange(d, nameOf(sub), Lead::SceneRange, kRecordChannels, [&](const Header& h, int ch) {
        const auto v = d.u8();
        if (!v) {
            return false;
        }
        const std::int32_t value =
            signedValue ? std::int32_t{static_cast<std::int8_t>(*v)} : std::int32_t{*v};
        DebugLog("ch(%d), value(%d)\n", ch, value);
        postDsp(sub, ChValueRecord{h.scene, ch, value});
        return true;
    });
}

void ReplyDecoder::dspMixCh(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Each entry is a bit mask of input channels, as many bytes as maskWidth gives for the model's
    // input count.
    const int width = maskWidth(params().inChannels);
    walkRange(d, "DSP_MIX_CH", Lead::SceneRange, kRecordChannels, [&](const Header& h, int ch) {
        const auto bytes = d.bytes(static_cast<std::size_t>(width));
        if (!d.ok()) {
            return false;
        }
        std::uint32_t mask = 0;
        // Bytes are folded most significant first: 0x01 then 0x80 give 0x0180.
        for (std::uint8_t b : bytes) {
            mask = (mask << 8) | b;
        }
        postDsp(sub, MixMaskRecord{h.scene, h.source, ch, static_cast<std::int32_t>(mask)});
        return true;
    });
}

void ReplyDecoder::dspLink(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Scene and link are required; the group bytes after them are optional, and a short tail still
    // posts the groups read so far.
    const auto scene = d.u8();
    const auto link = d.u8();
    if (!d.ok()) {
        return dropShort(nameOf(sub));
    }
    LinkRecord r;
    r.scene = *scene;
    r.link = *link;
    // One group byte per output pair, clamped to 0..16: 10 outputs read 5 groups, a negative count
    // reads none.
    const int groups = std::clamp(params().outChannels / 2, 0, kLinkGroupBytes);
    for (int i = 0; i < groups; ++i) {
        const auto g = d.u8();
        if (!g) {
            DebugLog("%s: payload ends before group %d\n", nameOf(sub), i);
            break;
        }
        r.groups[static_cast<std::size_t>(i)] = *g;
    }
    postDsp(sub, r);
}

// Two bytes, scene then lock state, posted as read with no range check.
void ReplyDecoder::dspLock(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    const auto scene = d.u8();
    const auto lock = d.u8();
    if (!d.ok()) {
        return dropShort("DSP_CH_LOCK");
    }
    postDsp(sub, LockRecord{*scene, *lock});
}

// Only logs; a missing scene byte logs as scene 0 and nothing is posted.
void ReplyDecoder::dspEqReset(std::uint8_t, std::uint8_t op, ByteReader& d) {
    const auto scene = d.u8();
    DebugLog("DSP_EQ_RESET OP=0x%x, scene =%d, \n", op, scene.value_or(0));
}

void ReplyDecoder::dspIrcCtrl(std::uint8_t, std::uint8_t, ByteReader& d) {
    // Layout is status, data, one skipped byte, progress, then reason.
    const auto status = d.u8();
    const auto data = d.u8();
    d.u8();
    const auto progress = d.u8();
    const auto reason = d.u8();
    // Reason is left out of this check because only the fail status needs it; that branch checks
    // it itself.
    if (!status || !data || !progress) {
        return dropShort("DSP_IRC_CTRL");
    }
    DebugLog("DSP_IRC_CTRL Update Status = 0x%x, progress = %d\n", *status, *progress);
    static constexpr const char* kStatusNames[] = {
        "IRC_RET_START_TEST",       "IRC_RET_SPK_STATUS_TEST",    "IRC_RET_LEVEL_TEST",
        "IRC_RET_DELAY_TEST",       "IRC_RET_TRIM_TEST",          "IRC_RET_EQ_TEST",
        "IRC_RET_SPEAKER_RTA_TEST", "IRC_RET_SPEAKER_RTA_UPDATE", "IRC_RET_EQ_DATA_UPDATE",
        "IRC_RET_TEST_DATA_UPDATE", "IRC_RET_TEST_DONE",          "IRC_RET_TEST_FAIL",
        "IRC_RET_TEST_EXIT",
    };
    static constexpr const char* kFailNames[] = {"IRC_FAIL_NO_VAR", "IRC_FAIL_NO_MIC", "IRC_FAIL_NO_SPEAKER",
                                                 "IRC_FAIL_DELAY",  "IRC_FAIL_TRIM",   "IRC_FAIL_EQ"};
    constexpr std::uint8_t kFail = 11;
    // Distances are ready for the channel in d[1]: the calibration fetches them on this status.
    constexpr std::uint8_t kDistanceUpdate = 14;
    // Checked before the table bound, since 14 lies past the 13 named statuses; the value posted
    // is the data byte.
    if (*status == kDistanceUpdate) {
        DebugLog("IRC_RET_DISTANCE_UPDATE\n");
        return post(NotifyTarget::AutoCal, {ReplyMessage::ReadIrcValue, *status, std::int32_t{*data}});
    }
    // Any other status outside the table, such as 13 or 15, is ignored without a post.
    if (*status >= std::size(kStatusNames)) {
        return;
    }
    // The progress byte is posted unless a case below replaces it.
    std::int32_t value = *progress;
    // Status 11, the fail entry of the table, posts the reason code instead; a reason past the six
    // named ones posts nothing.
    if (*status == kFail) {
        if (!reason) {
            return dropShort("DSP_IRC_CTRL");
        }
        DebugLog("IRC_RET_TEST_FAIL->");
        if (*reason >= std::size(kFailNames)) {
            return;
        }
        DebugLog("%s\n", kFailNames[*reason]);
        value = *reason;
    } else {
        DebugLog("%s\n", kStatusNames[*status]);
        // Statuses 7 and 8, the RTA and EQ data updates in the table, post the data byte instead
        // of progress.
        if (*status == 7 || *status == 8) {
            value = *data;
        }
    }
    // Auto-calibration receives the status as its tag and the value chosen above.
    post(NotifyTarget::AutoCal, {ReplyMessage::ReadIrcValue, *status, value});
}

void ReplyDecoder::dspIrcDistance(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Entries are two bytes, whole and hundredths: 3 and 45 give 3.45; each channel is posted to
    // AutoCal tagged with sub.
    walkRange(d, "DSP_IRC_DISTANCE", Lead::Range, kRecordChannels, [&](const Header&, int ch) {
        const auto whole = d.u8();
        const auto frac = d.u8();
        if (!d.ok()) {
            return false;
        }
        IrcValueRecord r;
        r.channel = ch;
        r.isFloat = true;
        r.floatValue = static_cast<float>(*whole) + static_cast<float>(*frac) / 100.0F;
        post(NotifyTarget::AutoCal, {ReplyMessage::ReadIrcValue, sub, r});
        return true;
    });
}

void ReplyDecoder::dspIrcValues(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Only the speaker phase sub is signed; other subs post bytes as 0..255.
    const bool signedValue = sub == raw(DspSub::IrcSpkPhase);
    walkRange(d, nameOf(sub), Lead::Range, kRecordChannels, [&](const Header&, int ch) {
        const auto v = d.u8();
        if (!v) {
            return false;
        }
        IrcValueRecord r;
        r.channel = ch;
        r.value = signedValue ? std::int32_t{static_cast<std::int8_t>(*v)} : std::int32_t{*v};
        post(NotifyTarget::AutoCal, {ReplyMessage::ReadIrcValue, sub, r});
        return true;
    });
}

void ReplyDecoder::dspIrcEq(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Unlike dspEq, the gain byte has no type bits and Q always uses a one-byte fraction.
    walkRange(d, "DSP_IRC_EQ", Lead::ChannelRange, kEqBandSlots, [&](const Header& h, int band) {
        const auto e = readBand(d);
        if (!e) {
            return false;
        }
        IrcEqRecord r{h.channel, band, e->freq, e->q, bandGain(e->gainWhole, e->gainTenths)};
        post(NotifyTarget::AutoCal, {ReplyMessage::ReadIrcValue, sub, r});
        return true;
    });
}

void ReplyDecoder::dspIrcSpectrum(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Spectrum points are not array slots of the receiver's channel tables: neither the channel
    // nor the point number is checked against them; the payload alone bounds the points.
    const auto ch = d.u8();
    // The channel byte comes before a plain Range lead, so the layout is ch, first, last, then
    // 5-byte points.
    const auto h = readLead(d, "DSP_IRC_SPECTRUM", Lead::Range);
    // A missing channel byte leaves the lead short as well, so either failure ends the reply
    // before any point is read.
    if (!ch || !h) {
        return;
    }
    // The loop has no entry cap. Point example: freq 1000, frac 50, gain -3 and -50 give 1000.5 Hz
    // and -3.5.
    for (int band = h->first; band <= h->last; ++band) {
        const auto freq = d.u16be();
        const auto freqFrac = d.u8();
        const auto gWhole = d.i8();
        const auto gFrac = d.i8();
        if (!d.ok()) {
            DebugLog("DSP_IRC_SPECTRUM: payload ends before point %d, rest dropped\n", band);
            return;
        }
        IrcSpectrumRecord r{*ch, band, static_cast<float>(*freq) + static_cast<float>(*freqFrac) / 100.0F,
                            static_cast<float>(*gWhole) + static_cast<float>(*gFrac) / 100.0F};
        post(NotifyTarget::AutoCal, {ReplyMessage::ReadIrcValue, sub, r});
    }
}

// All entries go into one record: r.values is indexed by channel and posted once even if the
// payload ended early, with unread slots left at zero.
void ReplyDecoder::dspInputCh(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    const char* name = nameOf(sub);
    const auto h = readLead(d, name, Lead::SceneRange);
    if (!h) {
        return;
    }
    InputChRecord r{h->scene, h->source, h->first, h->last, {}};
    fillEntries(d, name, h->first, h->last, &ByteReader::i8, r.values);
    postDsp(sub, r);
}

void ReplyDecoder::dspInputEq(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Same band layout as dspEq, without three-decimal Q or type bits.
    walkRange(d, "DSP_INPUT_EQ_CH", Lead::SceneChannelRange, kEqBandSlots, [&](const Header& h, int band) {
        const auto e = readBand(d);
        if (!e) {
            return false;
        }
        postDsp(sub,
                EqBandRecord{h.scene, h.channel, band, e->freq, e->q, bandGain(e->gainWhole, e->gainTenths)});
        return true;
    });
}

void ReplyDecoder::dspInputMixTrim(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    const auto h = readLead(d, "DSP_INPUT_MIX_CH_TRIM", Lead::SceneChannelRange);
    if (!h) {
        return;
    }
    // The first output must be below 32; the trims array size bounds how many entries follow.
    if (h->first >= kRecordChannels) {
        DebugLog("DSP_INPUT_MIX_CH_TRIM: channel out of range, dropped\n");
        return;
    }
    // E.g. first 4 and last 9 read six trims into trims[0..5]; last below first reads none.
    InputMixTrimRecord r{h->scene, h->source, h->channel, h->first, h->last, {}};
    // trims[0] is the first output: the slot is the position in the range.
    fillEntries(d, "DSP_INPUT_MIX_CH_TRIM", 0, h->last - h->first, &ByteReader::i8, r.trims);
    postDsp(sub, r);
}

void ReplyDecoder::dspInputNoise(std::uint8_t sub, std::uint8_t op, ByteReader& d) {
    const auto h = readLead(d, "INPUT_NOISE", Lead::Range);
    if (!h) {
        return;
    }
    DebugLog("INPUT_NOISE OP=0x%x, ch_x=%d, ch_y = %d\n", op, h->first, h->last);
    InputNoiseRecord r{h->first, h->last, {}};
    // Noise is bounded at 16 channels, not 32, and is stored into one record.
    forEachEntry("INPUT_NOISE", h->first, h->last, kNoiseChannels, [&](int ch) {
        const auto whole = d.u8();
        const auto tenths = d.u8();
        if (!d.ok()) {
            return false;
        }
        // Offset by -100: whole 40 and tenths 5 give -59.5.
        const float noise = static_cast<float>(*whole) - 100.0F + static_cast<float>(*tenths) / 10.0F;
        r.noise[static_cast<std::size_t>(ch)] = noise;
        DebugLog("[%d]=(%f)\n", ch, static_cast<double>(noise));
        return true;
    });
    // Posted once after the loop, to Main or Noise by model flag, even if entries ran short.
    postDsp(sub, r, params().noiseToMain ? NotifyTarget::Main : NotifyTarget::Noise);
}

void ReplyDecoder::dspSpkConfig(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    if (const auto v = readNumber(d, "DSP_SPK_CH_CONFIG", &ByteReader::u8)) {
        postDsp(sub, SpkConfigRecord{*v});
    }
}

void ReplyDecoder::dspMixType(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    const auto scene = d.u8();
    const auto source = d.u8();
    const auto type = d.u8();
    if (!d.ok()) {
        return dropShort(nameOf(sub));
    }
    // The mix type is posted only when scene and source pass the same bounds as range leads.
    if (sceneSourceOk(nameOf(sub), *scene, *source)) {
        postDsp(sub, MixTypeRecord{*scene, *source, *type});
    }
}

void ReplyDecoder::dspByteRange(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    const char* name = nameOf(sub);
    const auto h = readLead(d, name, Lead::SceneRange);
    if (!h) {
        return;
    }
    // Each lead value came from a single u8, so the casts back to bytes keep it.
    ByteRangeRecord r{static_cast<std::uint8_t>(h->scene),
                      static_cast<std::uint8_t>(h->source),
                      static_cast<std::uint8_t>(h->first),
                      static_cast<std::uint8_t>(h->last),
                      {}};
    fillEntries(d, name, h->first, h->last, &ByteReader::u8, r.values);
    postDsp(sub, r);
}

void ReplyDecoder::dspCompressor(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    const auto h = readLead(d, "DSP_COMPRESSOR_SETTING", Lead::SceneRange);
    if (!h) {
        return;
    }
    // Only the first channel is checked, because the single block is stored under it.
    if (h->first >= kRecordChannels) {
        DebugLog("DSP_COMPRESSOR_SETTING: channel %d out of range, dropped\n", h->first);
        return;
    }
    // One 11-byte block: bypass, three whole and tenths pairs, then attack and release as
    // big-endian words.
    const auto bypass = d.u8();
    const auto tWhole = d.u8();
    const auto tTenths = d.u8();
    const auto rWhole = d.u8();
    const auto rTenths = d.u8();
    const auto kWhole = d.u8();
    const auto kTenths = d.u8();
    const auto attack = d.u16be();
    const auto release = d.u16be();
    if (!d.ok()) {
        return dropShort("DSP_COMPRESSOR_SETTING");
    }
    // The device answers one block; it belongs to the first channel asked for.
    CompressorRecord r;
    r.scene = h->scene;
    r.channel = h->first;
    r.bypass = *bypass;
    // Threshold is offset by -100: whole 80 and tenths 5 give -19.5.
    r.threshold = static_cast<float>(*tWhole) + static_cast<float>(*tTenths) / 10.0F - 100.0F;
    r.ratio = static_cast<float>(*rWhole) + static_cast<float>(*rTenths) / 10.0F;
    r.knee = static_cast<float>(*kWhole) + static_cast<float>(*kTenths) / 10.0F;
    r.attack = *attack;
    r.release = *release;
    postDsp(sub, r);
}

void ReplyDecoder::dspInDistort(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    const auto h = readLead(d, "DSP_INPUT_CH_DISTORT", Lead::SourceRange);
    if (!h) {
        return;
    }
    // Entries are indexed by channel into r.flags, whose size bounds the range.
    InDistortRecord r{h->source, h->first, h->last, {}};
    fillEntries(d, "DSP_INPUT_CH_DISTORT", h->first, h->last, &ByteReader::i8, r.flags);
    postDsp(sub, r);
}

void ReplyDecoder::dspOutDistort(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    const auto h = readLead(d, "DSP_OUTPUT_CH_DISTORT", Lead::SourceRange);
    if (!h) {
        return;
    }
    // Scene is set to 0 because a SourceRange lead carries none.
    DistortRecord r{0, h->source, h->first, h->last, {}};
    fillEntries(d, "DSP_OUTPUT_CH_DISTORT", h->first, h->last, &ByteReader::i8, r.flags);
    postDsp(sub, r);
}

void ReplyDecoder::dspMemData(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Address and word are little-endian, unlike the big-endian fields elsewhere, and go to the
    // memory target as ReadMemValue.
    const auto addr = d.u32le();
    const auto data = d.u32le();
    if (!d.ok()) {
        return dropShort("DSP_MEM_DATA");
    }
    post(NotifyTarget::Mem, {ReplyMessage::ReadMemValue, sub, MemDataRecord{*addr, *data}});
}

void ReplyDecoder::dspSpkDist(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    const auto h = readLead(d, "DSP_SPK_DIST", Lead::SceneRange);
    if (!h) {
        return;
    }
    SpkDistRecord r{static_cast<std::uint8_t>(h->scene),
                    static_cast<std::uint8_t>(h->source),
                    static_cast<std::uint8_t>(h->first),
                    static_cast<std::uint8_t>(h->last),
                    {}};
    // One big-endian word per channel, indexed by channel into r.distances.
    fillEntries(d, "DSP_SPK_DIST", h->first, h->last, &ByteReader::u16be, r.distances);
    postDsp(sub, r);
}

void ReplyDecoder::dspBytePair(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    const auto a = d.u8();
    const auto b = d.u8();
    if (!d.ok()) {
        return dropShort(nameOf(sub));
    }
    postDsp(sub, BytePairRecord{*a, *b});
}

void ReplyDecoder::dspCrossMix(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Six bytes copied field for field, in reply order.
    const auto b = d.bytes(6);
    if (!d.ok()) {
        return dropShort("DSP_CROSS_SOURCE_MIX");
    }
    postDsp(sub, CrossMixRecord{b[0], b[1], b[2], b[3], b[4], b[5]});
}

void ReplyDecoder::dspCrossMixCs47048(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    // Five bytes; the last fills the third record field and the sixth field is set to 0.
    const auto b = d.bytes(5);
    if (!d.ok()) {
        return dropShort("DSP_CROSS_SOURCE_MIX_CS47048");
    }
    // This chip reports the channel last; the record keeps the order of the other form.
    postDsp(sub, CrossMixRecord{b[0], b[1], b[4], b[2], b[3], 0});
}

void ReplyDecoder::dspCompressor2(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    walkRange(d, "DSP_COMPRESSOR_SETTING2", Lead::SceneRange, kRecordChannels, [&](const Header& h, int ch) {
        const auto tWhole = d.i8();
        const auto tTenths = d.i8();
        const auto attack = d.u16be();
        const auto seconds = d.u8();
        const auto tenths = d.u8();
        if (!d.ok()) {
            return false;
        }
        Compressor2Record r;
        r.scene = h.scene;
        r.channel = ch;
        // Threshold tenths are signed as well: -12 and -5 give -12.5.
        r.threshold = static_cast<float>(*tWhole) + static_cast<float>(*tTenths) * 0.1F;
        r.attack = *attack;
        // Release in seconds and tenths becomes 100 per tenth: 1 and 5 give (10 + 5) * 100 = 1500.
        r.release = (*seconds * 10 + *tenths) * 100;
        postDsp(sub, r);
        return true;
    });
}

void ReplyDecoder::dspBridge(std::uint8_t sub, std::uint8_t, ByteReader& d) {
    const auto scene = d.u8();
    const auto source = d.u8();
    const auto count = d.u8();
    if (!d.ok()) {
        return dropShort("DSP_OUPUT_BRIDGE");
    }
    BridgeRecord r;
    r.scene = *scene;
    r.source = *source;
    // A count of 40 reads at most 32; a count of 0 posts a record with no values.
    const int n = std::min<int>(*count, kBridgeBytes);
    int got = 0;
    for (; got < n; ++got) {
        const auto v = d.u8();
        if (!v) {
            DebugLog("DSP_OUPUT_BRIDGE: payload ends after %d of %d values\n", got, n);
            break;
        }
        r.bridges[static_cast<std::size_t>(got)] = *v;
    }
    // count holds how many values were actually read, which can be less than the count byte.
    r.count = static_cast<std::uint8_t>(got);
    postDsp(sub, r);
}

} // namespace nevrix::device
