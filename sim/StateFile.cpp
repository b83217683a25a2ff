/*
 * Turns a DeviceState into JSON text with one value a line, reads that text back, and keeps it in
 * a file guarded by an exclusive lock on a companion ".lock" file. The field layout is described
 * once, by templates such as channelGroups and globalFields. Writers (ObjectOut, GroupsOut,
 * GroupNames) and readers (ObjectIn, GroupsIn) both drive these templates, so order and sizes
 * match in both directions. Reading checks every value against the device's limits, keeps the
 * first fault with its place, and changes the state only when no fault came up. StateFile::load
 * must take the lock before save will write.
 */
#include "sim/StateFile.h"

#include "app/DebugLog.h"
#include "app/FileIo.h"
#include "sim/Handlers.h"

#include <cJSON.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <span>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nevrix::sim {

namespace {

// The "format" text must match this exactly for a file to be read at all.
constexpr char kFormatName[] = "nevrix virtual device state";
constexpr std::size_t kBlockLineBytes = 64; // a scene block is written as lines of this many bytes
constexpr std::size_t kPasswordBytes = 12;  // as the password request accepts them
constexpr std::size_t kRemarkBytes = 20;
constexpr std::size_t kTextBytes = kMaxReplyPayload - 1; // the text reply carries its length first
// The one KTV item stored with 16 bits; every other item is capped at 255 when read.
constexpr std::uint8_t kWideKtvItem = static_cast<std::uint8_t>(device::KtvSub::EchoDelay);

// Two lowercase digits per byte, high nibble first: {0x0A, 0xFF} gives "0aff", and an empty span
// gives an empty string.
std::string hexOf(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

// Accepts both letter cases, so a hand-edited file may use either; -1 marks any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Exactly out.size() bytes from text; false for any other length or a character that is no digit.
bool decodeHex(std::string_view text, std::span<std::uint8_t> out) {
    // An odd length fails here too, since no byte count matches it. A failure part way leaves out
    // written up to the bad pair.
    if (text.size() != out.size() * 2) {
        return false;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hexDigit(text[2 * i]);
        const int lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

// Most significant byte first: 0x12345678 gives 12 34 56 78, which hexOf turns into 8 digits.
std::array<std::uint8_t, 4> bigEndian(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// A one-byte span over a field. For a const byte the span is read-only, so one description serves
// both writing const state and reading into a mutable one.
template <class T>
auto one(T& byte) {
    return std::span(&byte, 1);
}

// ---- What is stored, described once for the writer and the reader ----

// The groups of a channel line, in order.
template <class Io, class C>
void channelGroups(Io& io, C& c) {
    // The order of these calls is the column order of each channel line and of channelFields.
    // Moving or adding a group changes the file format for the writer and the reader at once.
    io.bytes("mute", one(c.mute));
    io.bytes("phase", one(c.phase));
    io.bytes("solo", one(c.solo));
    io.bytes("eqBypass", one(c.eqBypass));
    io.bytes("compressorOn", one(c.compressorOn));
    io.bytes("type", one(c.type));
    io.bytes("hpfQMode", one(c.hpfQMode));
    io.bytes("lpfQMode", one(c.lpfQMode));
    io.bytes("bypass", one(c.bypass));
    io.bytes("delay", c.delay);
    io.bytes("trim", c.trim);
    io.bytes("distance", c.distance);
    // The 32-bit mask is stored as 8 hex digits, high byte first.
    io.u32("mask", c.mask);
    io.bytes("filter", c.filter);
    // Each EQ band is a group of its own, named eq1, eq2 and so on by the index passed here.
    for (std::size_t b = 0; b < c.eq.size(); ++b) {
        io.bytes("eq", c.eq[b], static_cast<int>(b) + 1);
    }
    io.bytes("compressor", c.compressor);
    io.bytes("compressor2", c.compressor2);
    io.bytes("crossMix", c.crossMix);
    io.bytes("remap", c.remap);
    io.bytes("remapCount", one(c.remapCount));
}

template <class Io, class I>
void inputGroups(Io& io, I& in) {
    io.bytes("mute", one(in.mute));
    io.bytes("phase", one(in.phase));
    io.bytes("trim", one(in.trim));
    for (std::size_t b = 0; b < in.eq.size(); ++b) {
        io.bytes("eq", in.eq[b], static_cast<int>(b) + 1);
    }
    io.bytes("mixTrims", in.mixTrims);
}

template <class Io, class G>
void globalFields(Io& io, G& g) {
    // Plain fields become JSON numbers, capped at 255 or 65535 on reading; arrays become hex
    // strings of their exact size.
    io.u8("source", g.source);
    io.u8("mixSource", g.mixSource);
    io.u8("volume", g.volume);
    io.u8("subwooferVolume", g.subwooferVolume);
    io.u8("mute", g.mute);
    io.u8("ampMute", g.ampMute);
    io.u8("spkOhm", g.spkOhm);
    io.bytes("spkOhm13_21", g.spkOhm13_21);
    io.bytes("remOut", g.remOut);
    io.u8("noiseGate", g.noiseGate);
    io.u8("noiseGateGain", g.noiseGateGain);
    io.u8("noiseGateThreshold", g.noiseGateThreshold);
    io.u8("speakerConfig", g.speakerConfig);
    io.u8("remoteVolume", g.remoteVolume);
    io.u16("remoteChannel", g.remoteChannel);
    io.u8("factoryPreset", g.factoryPreset);
    io.u8("setupMode", g.setupMode);
    io.u8("inputThreshold", g.inputThreshold);
    io.bytes("csAutoSettings", g.csAutoSettings);
    io.bytes("ircCtrl", g.ircCtrl);
    io.u8("ircTestModule", g.ircTestModule);
    io.u8("ircTestMic", g.ircTestMic);
    // A list of variable length, holding up to kSimSources bytes.
    io.list("sourceList", g.sourceList, static_cast<std::size_t>(kSimSources));
}

// Not the counts of reboots and factory defaults: they count this run's requests.
template <class Io, class M>
void mcuFields(Io& io, M& m) {
    io.u8("acc", m.acc);
    io.u8("usbPowerPin", m.usbPowerPin);
    io.u8("remOutDelay", m.remOutDelay);
    io.u16("powerOffMs", m.powerOffMs);
    io.bytes("flashVersion", m.flashVersion);
    io.u8("bootloaderVersion", m.bootloaderVersion);
    // The caps match the password request's 12 and 20 bytes and the room in the text reply.
    io.list("password", m.password, kPasswordBytes);
    io.list("remark", m.remark, kRemarkBytes);
    io.list("text", m.text, kTextBytes);
}

template <class Io, class L>
void linkFields(Io& io, L& l, const char* on, const char* count, const char* pairs) {
    io.u8(on, l.link);
    // The count may not exceed kSimLinkPairs when read; the writer ignores the cap.
    io.u8(count, l.count, static_cast<std::uint8_t>(kSimLinkPairs));
    io.bytes(pairs, l.pairs);
}

template <class Io, class S>
void sceneFields(Io& io, S& s) {
    linkFields(io, s.link, "link", "linkCount", "linkPairs");
    linkFields(io, s.trimLink, "trimLink", "trimLinkCount", "trimLinkPairs");
    linkFields(io, s.delayLink, "delayLink", "delayLinkCount", "delayLinkPairs");
    io.u8("lock", s.lock);
    io.u8("autoOn", s.autoOn);
    io.u8("ircBypass", s.ircBypass);
}

template <class Io, class S>
void sourceFields(Io& io, S& s) {
    io.u8("mixType", s.mixType);
    io.u8("mixType2", s.mixType2);
    // bridgeCount is read only up to kSimBridges.
    io.u8("bridgeCount", s.bridgeCount, static_cast<std::uint8_t>(kSimBridges));
    io.bytes("bridges", s.bridges);
}

// ---- Writing ----

// JSON with one value a line, so that a diff shows which value changed. Keys and strings are the
// program's own names and hex digits: nothing needs escaping.
class JsonWriter {
public:
    // mFirst has one entry per open bracket, true until that bracket's first item; the entry
    // decides whether a comma is needed.
    void begin(char bracket) {
        mText += bracket;
        mFirst.push_back(true);
    }
    void end(char bracket) {
        // A container that got no items closes on the same line, as "[]". Otherwise the bracket
        // goes on a line of its own at the parent's indent, because the pop comes before newLine.
        const bool empty = mFirst.back();
        mFirst.pop_back();
        if (!empty) {
            newLine();
        }
        mText += bracket;
    }
    // A key is an item of its object, so it gets the comma and the line break too.
    void key(std::string_view name) {
        item();
        mText += '"';
        mText += name;
        mText += "\": ";
    }
    // Starts an element of an array.
    void item() {
        if (!mFirst.back()) {
            mText += ',';
        }
        mFirst.back() = false;
        newLine();
    }
    void number(std::uint64_t v) { mText += std::to_string(v); }
    void string(std::string_view s) {
        mText += '"';
        mText += s;
        mText += '"';
    }
    // Ends the text with a newline and moves it out; this is meant as the writer's last call.
    std::string take() {
        mText += '\n';
        return std::move(mText);
    }

private:
    // Indents two spaces per open bracket, so a key inside the top object and one array sits at 4.
    void newLine() {
        mText += '\n';
        mText.append(2 * mFirst.size(), ' ');
    }
    std::string mText;
    std::vector<bool> mFirst;
};

struct ObjectOut {
    JsonWriter& w;
    // The cap matters only for reading; the writer accepts it so both can share the field
    // descriptions.
    void u8(const char* name, std::uint8_t v, std::uint8_t = 0xFF) {
        w.key(name);
        w.number(v);
    }
    void u16(const char* name, std::uint16_t v) {
        w.key(name);
        w.number(v);
    }
    void bytes(const char* name, std::span<const std::uint8_t> v) {
        w.key(name);
        w.string(hexOf(v));
    }
    // Written exactly like a fixed array: a hex string of the list's current length.
    void list(const char* name, const std::vector<std::uint8_t>& v, std::size_t) { bytes(name, v); }
};

struct GroupsOut {
    std::string text;
    // Groups are separated by one space, which GroupsIn splits on.
    void bytes(const char*, std::span<const std::uint8_t> v, int = 0) {
        if (!text.empty()) {
            text += ' ';
        }
        text += hexOf(v);
    }
    // A u32 becomes 8 hex digits, high byte first.
    void u32(const char* name, std::uint32_t v) { bytes(name, bigEndian(v)); }
};

// The names of the groups, for the person reading the file.
struct GroupNames {
    std::string text;
    // Numbered groups get their index appended: "eq" with index 1 gives "eq1".
    void bytes(const char* name, std::span<const std::uint8_t>, int index = 0) {
        if (!text.empty()) {
            text += ' ';
        }
        text += name;
        if (index > 0) {
            text += std::to_string(index);
        }
    }
    void u32(const char* name, std::uint32_t) { bytes(name, {}); }
};

template <class T, class F>
std::string groupsOf(const T& value, F describe) {
    GroupsOut out;
    describe(out, value);
    return out.text;
}

// A default-made value only drives the description; the names do not depend on any values.
template <class T, class F>
std::string namesOf(F describe) {
    GroupNames names;
    const T value{};
    describe(names, value);
    return names.text;
}

// Generic lambdas, so one callable fits every Io type and both const and mutable values.
const auto kChannelGroups = [](auto& io, auto& c) { channelGroups(io, c); };
const auto kInputGroups = [](auto& io, auto& in) { inputGroups(io, in); };

// ---- Reading ----

// The first fault found, with the place in the file where it is.
struct Fault {
    std::string text;
    bool any() const { return !text.empty(); }
    // Keeps only the first fault and ignores every later call, so the message names the first
    // problem met.
    void set(const std::string& where, const std::string& what) {
        if (text.empty()) {
            text = where.empty() ? what : where + ": " + what;
        }
    }
};

// Accepts only finite numbers from 0 to max without a fraction; 3.5, -1 or max + 1 fail.
bool wholeNumber(const cJSON* item, double max, double& out) {
    if (!cJSON_IsNumber(item)) {
        return false;
    }
    out = item->valuedouble;
    return std::isfinite(out) && out >= 0 && out <= max && std::floor(out) == out;
}

// %.17g prints a whole number as it is (256 as "256") and keeps enough digits to show a fraction
// such as 3.5 exactly.
std::string numberText(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// Checks a number against what the device keeps in its place and says what is wrong.
bool readNumber(const cJSON* item, const std::string& name, double max, double& out, const std::string& where,
                Fault& fault) {
    // Three different messages tell apart a missing value, a non-number and a value out of range.
    if (item == nullptr) {
        fault.set(where, name + " is missing");
        return false;
    }
    if (!cJSON_IsNumber(item)) {
        fault.set(where, name + " is not a number");
        return false;
    }
    if (!wholeNumber(item, max, out)) {
        fault.set(where, name + " is " + numberText(item->valuedouble) + ", outside the whole numbers 0 to " +
                             numberText(max));
        return false;
    }
    return true;
}

const char* stringOf(const cJSON* item, const std::string& name, const std::string& where, Fault& fault) {
    if (item == nullptr) {
        fault.set(where, name + " is missing");
        return nullptr;
    }
    // A null valuestring is refused as well, so callers can hand the result straight to string
    // functions.
    if (!cJSON_IsString(item) || item->valuestring == nullptr) {
        fault.set(where, name + " is not a text");
        return nullptr;
    }
    return item->valuestring;
}

// An array of exactly `count` elements.
const cJSON* arrayOf(const cJSON* item, const std::string& name, int count, const std::string& where,
                     Fault& fault) {
    if (item == nullptr) {
        fault.set(where, name + " is missing");
        return nullptr;
    }
    if (!cJSON_IsArray(item)) {
        fault.set(where, name + " is not a list");
        return nullptr;
    }
    // The count must match exactly, with too few and too many both refused, so each fixed array of
    // the state is filled completely.
    const int n = cJSON_GetArraySize(item);
    if (n != count) {
        fault.set(where,
                  name + " has " + std::to_string(n) + " entries, " + std::to_string(count) + " expected");
        return nullptr;
    }
    return item;
}

const cJSON* objectOf(const cJSON* item, const std::string& name, const std::string& where, Fault& fault) {
    if (item == nullptr) {
        fault.set(where, name + " is missing");
        return nullptr;
    }
    if (!cJSON_IsObject(item)) {
        fault.set(where, name + " is not an object");
        return nullptr;
    }
    return item;
}

// Picks the wording: a wrong length is reported first; otherwise the text holds a non-hex
// character.
std::string hexFault(std::string_view text, std::size_t bytes) {
    if (text.size() != 2 * bytes) {
        return "has " + std::to_string(text.size()) + " hex digits where " + std::to_string(2 * bytes) +
               " belong";
    }
    return "holds a character that is no hex digit";
}

struct ObjectIn {
    const cJSON* object;
    std::string where;
    Fault& fault;

    // Case-sensitive lookup that gives null for an absent key, which readNumber and stringOf
    // report as missing.
    const cJSON* field(const char* name) const { return cJSON_GetObjectItemCaseSensitive(object, name); }

    // On any fault v keeps its earlier value; in that case the copy being read is thrown away
    // anyway.
    void u8(const char* name, std::uint8_t& v, std::uint8_t max = 0xFF) {
        double d = 0;
        if (readNumber(field(name), name, max, d, where, fault)) {
            v = static_cast<std::uint8_t>(d);
        }
    }
    void u16(const char* name, std::uint16_t& v) {
        double d = 0;
        if (readNumber(field(name), name, 0xFFFF, d, where, fault)) {
            v = static_cast<std::uint16_t>(d);
        }
    }
    void bytes(const char* name, std::span<std::uint8_t> v) {
        if (const char* text = stringOf(field(name), name, where, fault)) {
            if (!decodeHex(text, v)) {
                fault.set(where, std::string(name) + " " + hexFault(text, v.size()));
            }
        }
    }
    // The length is checked before decoding: an odd count or more than 2 * max digits is refused,
    // and "" gives an empty list. v is replaced only after the whole text has decoded.
    void list(const char* name, std::vector<std::uint8_t>& v, std::size_t max) {
        const char* text = stringOf(field(name), name, where, fault);
        if (text == nullptr) {
            return;
        }
        const std::size_t digits = std::strlen(text);
        if (digits % 2 != 0 || digits > 2 * max) {
            fault.set(where, std::string(name) + " has " + std::to_string(digits) +
                                 " hex digits; an even number up to " + std::to_string(2 * max) + " belongs");
            return;
        }
        std::vector<std::uint8_t> bytes(digits / 2);
        if (!decodeHex(text, bytes)) {
            fault.set(where, std::string(name) + " holds a character that is no hex digit");
            return;
        }
        v = std::move(bytes);
    }
};

// A line of groups, read in the order the description gives them.
struct GroupsIn {
    std::vector<std::string_view> groups;
    std::size_t next = 0;
    std::string problem;

    // Splits at each single space: "a b" gives two groups, a double space leaves an empty group
    // between, and an empty text gives one empty group.
    explicit GroupsIn(std::string_view text) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t space = text.find(' ', start);
            groups.push_back(text.substr(start, space == std::string_view::npos ? space : space - start));
            if (space == std::string_view::npos) {
                break;
            }
            start = space + 1;
        }
    }
    void bytes(const char* name, std::span<std::uint8_t> v, int index = 0) {
        // After the first problem every later read is skipped, so the message names the first bad
        // group.
        if (!problem.empty()) {
            return;
        }
        const std::string label = index > 0 ? name + std::to_string(index) : std::string(name);
        if (next >= groups.size()) {
            problem = "the line ends before " + label;
            return;
        }
        const std::string_view text = groups[next++];
        if (!decodeHex(text, v)) {
            // next has already been advanced, so the group number counts from 1.
            problem = label + " (group " + std::to_string(next) + ") " + hexFault(text, v.size());
        }
    }
    void u32(const char* name, std::uint32_t& v) {
        // On a problem b stays zero and v becomes 0, but the recorded problem still makes the line
        // fail.
        std::array<std::uint8_t, 4> b{};
        bytes(name, b);
        v = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
            static_cast<std::uint32_t>(b[2]) << 8 | b[3];
    }
    bool finish() {
        // Groups left over after the description has run are a problem too, so a line cannot carry
        // extra data.
        if (problem.empty() && next != groups.size()) {
            problem = "the line has " + std::to_string(groups.size()) + " groups, " + std::to_string(next) +
                      " expected";
        }
        return problem.empty();
    }
};

template <class T, class F>
void readGroups(const cJSON* item, const std::string& where, T& value, F describe, Fault& fault) {
    const char* text = stringOf(item, "the line", where, fault);
    if (text == nullptr) {
        return;
    }
    GroupsIn in{std::string_view(text)};
    describe(in, value);
    if (!in.finish()) {
        fault.set(where, in.problem);
    }
}

// Joins paths: indexed("", "scenes", 2) is "scenes[2]", and indexed("scenes[2]", "sources", 0) is
// "scenes[2].sources[0]".
std::string indexed(const std::string& where, const char* name, int i) {
    return (where.empty() ? std::string() : where + ".") + name + "[" + std::to_string(i) + "]";
}

void readSource(const cJSON* item, const std::string& where, SourceWire& source, Fault& fault) {
    ObjectIn in{objectOf(item, "the source", where, fault), where, fault};
    if (in.object == nullptr) {
        return;
    }
    sourceFields(in, source);
    // Both arrays must have their exact sizes before any line is read.
    const cJSON* channels = arrayOf(in.field("channels"), "channels", kSimChannels, where, fault);
    const cJSON* inputs = arrayOf(in.field("inputs"), "inputs", kSimInputs, where, fault);
    if (channels == nullptr || inputs == nullptr) {
        return;
    }
    for (int c = 0; c < kSimChannels && !fault.any(); ++c) {
        ChannelWire& ch = source.channels[static_cast<std::size_t>(c)];
        const std::string at = indexed(where, "channels", c);
        readGroups(cJSON_GetArrayItem(channels, c), at, ch, kChannelGroups, fault);
        // remapCount is checked against kSimRemapInputs once its line has been read without fault.
        if (!fault.any() && ch.remapCount > kSimRemapInputs) {
            fault.set(at, "remapCount " + std::to_string(ch.remapCount) + " is more than the " +
                              std::to_string(kSimRemapInputs) + " remap entries");
        }
    }
    for (int i = 0; i < kSimInputs && !fault.any(); ++i) {
        readGroups(cJSON_GetArrayItem(inputs, i), indexed(where, "inputs", i),
                   source.inputs[static_cast<std::size_t>(i)], kInputGroups, fault);
    }
}

void readScene(const cJSON* item, const std::string& where, SceneWire& scene, Fault& fault) {
    ObjectIn in{objectOf(item, "the scene", where, fault), where, fault};
    if (in.object == nullptr) {
        return;
    }
    sceneFields(in, scene);
    const cJSON* sources = arrayOf(in.field("sources"), "sources", kSimSources, where, fault);
    for (int s = 0; sources != nullptr && s < kSimSources && !fault.any(); ++s) {
        readSource(cJSON_GetArrayItem(sources, s), indexed(where, "sources", s),
                   scene.sources[static_cast<std::size_t>(s)], fault);
    }
}

// Keys are 8-digit hex addresses, and values are whole numbers up to 0xFFFFFFFF. Words go into a
// local map, so memory changes only when every word is accepted.
void readMemory(const cJSON* item, std::map<std::uint32_t, std::uint32_t>& memory, Fault& fault) {
    const cJSON* words = objectOf(item, "memory", "", fault);
    if (words == nullptr) {
        return;
    }
    std::map<std::uint32_t, std::uint32_t> read;
    int count = 0;
    // Walks the object's children directly, where duplicate keys stay separate entries that a
    // lookup by name would not show.
    for (const cJSON* word = words->child; word != nullptr && !fault.any(); word = word->next) {
        const std::string key = word->string != nullptr ? word->string : "";
        std::array<std::uint8_t, 4> address{};
        if (!decodeHex(key, address)) {
            fault.set("memory", "the address \"" + key + "\" is not 8 hex digits");
            return;
        }
        double value = 0;
        if (!readNumber(word, key, 0xFFFFFFFF, value, "memory", fault)) {
            return;
        }
        const std::uint32_t a = static_cast<std::uint32_t>(address[0]) << 24 |
                                static_cast<std::uint32_t>(address[1]) << 16 |
                                static_cast<std::uint32_t>(address[2]) << 8 | address[3];
        // emplace fails for an address already read. "0000000a" and "0000000A" are different keys
        // but the same address, so they count as a duplicate.
        if (!read.emplace(a, static_cast<std::uint32_t>(value)).second) {
            fault.set("memory", "the address " + key + " is there twice");
            return;
        }
        ++count;
    }
    // The limit is checked only after all words have been read.
    if (count > static_cast<int>(kSimMemoryWords)) {
        fault.set("memory", std::to_string(count) + " words, more than the " +
                                std::to_string(kSimMemoryWords) + " the device keeps");
        return;
    }
    memory = std::move(read);
}

void readState(const cJSON* root, DeviceState& s, Fault& fault) {
    ObjectIn top{root, "", fault};
    double number = 0;
    // currentScene may be anything from 0, the live setting, up to kSimScenes - 1.
    if (!readNumber(top.field("currentScene"), "currentScene", kSimScenes - 1, number, "", fault)) {
        return;
    }
    s.currentScene = static_cast<std::uint8_t>(number);
    // Files written before the firmware version was kept have none: the device keeps its own.
    if (const cJSON* firmware = top.field("firmware"); firmware != nullptr) {
        // When present, firmware must be a list of exactly two bytes, master then slave.
        const cJSON* parts = arrayOf(firmware, "firmware", 2, "", fault);
        double main = 0;
        double slave = 0;
        if (parts == nullptr ||
            !readNumber(cJSON_GetArrayItem(parts, 0), "firmware[0]", 0xFF, main, "", fault) ||
            !readNumber(cJSON_GetArrayItem(parts, 1), "firmware[1]", 0xFF, slave, "", fault)) {
            return;
        }
        s.handshake.masterVersion = static_cast<std::uint8_t>(main);
        s.handshake.slaveVersion = static_cast<std::uint8_t>(slave);
    }
    // One bit per stored scene: the cap (1 << (kSimScenes - 1)) - 1 has every such bit set and no
    // other.
    if (!readNumber(top.field("validScenes"), "validScenes", (1U << (kSimScenes - 1)) - 1, number, "",
                    fault)) {
        return;
    }
    s.validScenes = static_cast<std::uint16_t>(number);

    // Exactly 10 names, each a hex string of the name array's exact size; sceneNames[0] belongs to
    // scene 1.
    const cJSON* names = arrayOf(top.field("sceneNames"), "sceneNames", 10, "", fault);
    for (int i = 0; names != nullptr && i < 10 && !fault.any(); ++i) {
        const std::string name = "sceneNames[" + std::to_string(i) + "]";
        if (const char* text = stringOf(cJSON_GetArrayItem(names, i), name, "", fault)) {
            auto& target = s.sceneNames[static_cast<std::size_t>(i)];
            if (!decodeHex(text, target)) {
                fault.set("", name + " " + hexFault(text, target.size()));
            }
        }
    }
    const cJSON* ktv = arrayOf(top.field("ktv"), "ktv", 10, "", fault);
    // List entry i holds KTV item i + 1, because the writer skips slot 0 of s.ktv.
    for (int i = 0; ktv != nullptr && i < 10 && !fault.any(); ++i) {
        const int item = i + 1;
        if (readNumber(cJSON_GetArrayItem(ktv, i), "ktv item " + std::to_string(item),
                       item == kWideKtvItem ? 0xFFFF : 0xFF, number, "", fault)) {
            s.ktv[static_cast<std::size_t>(item)] = static_cast<std::uint16_t>(number);
        }
    }
    // Reading goes on after a fault, but since Fault keeps only the first, the message still names
    // where reading first went wrong.
    readMemory(top.field("memory"), s.memory, fault);

    ObjectIn global{objectOf(top.field("global"), "global", "", fault), "global", fault};
    if (global.object != nullptr) {
        globalFields(global, s.global);
    }
    ObjectIn mcu{objectOf(top.field("mcu"), "mcu", "", fault), "mcu", fault};
    if (mcu.object != nullptr) {
        mcuFields(mcu, s.mcu);
    }

    const cJSON* scenes = arrayOf(top.field("scenes"), "scenes", kSimScenes, "", fault);
    for (int n = 0; scenes != nullptr && n < kSimScenes && !fault.any(); ++n) {
        readScene(cJSON_GetArrayItem(scenes, n), indexed("", "scenes", n),
                  s.scenes[static_cast<std::size_t>(n)], fault);
    }

    constexpr int kBlockLines = static_cast<int>(kSimSceneBlockSize / kBlockLineBytes);
    const cJSON* blocks = arrayOf(top.field("sceneBlocks"), "sceneBlocks", kSimScenes, "", fault);
    for (int n = 0; blocks != nullptr && n < kSimScenes && !fault.any(); ++n) {
        const std::string where = indexed("", "sceneBlocks", n);
        const cJSON* lines = arrayOf(cJSON_GetArrayItem(blocks, n), where, kBlockLines, "", fault);
        auto& block = s.sceneBlocks[static_cast<std::size_t>(n)];
        // The block is first refilled with 0xFF. Each line must then hold exactly kBlockLineBytes
        // bytes, 128 hex digits, written at its own offset.
        block.assign(kSimSceneBlockSize, 0xFF);
        for (int l = 0; lines != nullptr && l < kBlockLines && !fault.any(); ++l) {
            const std::string line = where + "[" + std::to_string(l) + "]";
            if (const char* text = stringOf(cJSON_GetArrayItem(lines, l), line, "", fault)) {
                const std::span<std::uint8_t> part(
                    block.data() + static_cast<std::size_t>(l) * kBlockLineBytes, kBlockLineBytes);
                if (!decodeHex(text, part)) {
                    fault.set("", line + " " + hexFault(text, kBlockLineBytes));
                }
            }
        }
    }
}

// Lets unique_ptr free the parsed tree on every return path.
struct JsonFree {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

std::string systemError(int error) {
    return std::strerror(error);
}

} // namespace

// Writes the keys in a fixed order, one value a line: format, version, model, firmware, field
// names, scene bookkeeping, KTV, memory, global, MCU, scenes and scene blocks.
std::string stateFileText(const DeviceState& s) {
    JsonWriter w;
    ObjectOut top{w};
    w.begin('{');
    w.key("format");
    w.string(kFormatName);
    w.key("version");
    w.number(kStateFileVersion);
    w.key("modelId");
    w.number(s.handshake.modelId);
    // What an upgrade left behind; --sim-firmware still has the last word.
    w.key("firmware");
    // Firmware is a two-element list, master then slave, as readState expects.
    w.begin('[');
    w.item();
    w.number(s.handshake.masterVersion);
    w.item();
    w.number(s.handshake.slaveVersion);
    w.end(']');
    // The group names of a channel line and an input line, for a person reading the file;
    // readState does not read them.
    w.key("channelFields");
    w.string(namesOf<ChannelWire>(kChannelGroups));
    w.key("inputFields");
    w.string(namesOf<InputWire>(kInputGroups));
    w.key("currentScene");
    w.number(s.currentScene);
    w.key("validScenes");
    w.number(s.validScenes);
    w.key("sceneNames");
    w.begin('[');
    for (const auto& name : s.sceneNames) {
        w.item();
        w.string(hexOf(name));
    }
    w.end(']');
    w.key("ktv");
    w.begin('[');
    // Slot 0 of s.ktv is not written, so entry 0 of the list is item 1.
    for (std::size_t item = 1; item < s.ktv.size(); ++item) {
        w.item();
        w.number(s.ktv[item]);
    }
    w.end(']');
    w.key("memory");
    w.begin('{');
    // std::map iterates in ascending address order, so the same memory always produces the same
    // text.
    for (const auto& [address, value] : s.memory) {
        w.key(hexOf(bigEndian(address)));
        w.number(value);
    }
    w.end('}');
    w.key("global");
    w.begin('{');
    globalFields(top, s.global);
    w.end('}');
    w.key("mcu");
    w.begin('{');
    mcuFields(top, s.mcu);
    w.end('}');
    w.key("scenes");
    w.begin('[');
    for (const SceneWire& scene : s.scenes) {
        w.item();
        w.begin('{');
        sceneFields(top, scene);
        w.key("sources");
        w.begin('[');
        for (const SourceWire& source : scene.sources) {
            w.item();
            w.begin('{');
            sourceFields(top, source);
            w.key("channels");
            w.begin('[');
            for (const ChannelWire& ch : source.channels) {
                w.item();
                w.string(groupsOf(ch, kChannelGroups));
            }
            w.end(']');
            w.key("inputs");
            w.begin('[');
            for (const InputWire& in : source.inputs) {
                w.item();
                w.string(groupsOf(in, kInputGroups));
            }
            w.end(']');
            w.end('}');
        }
        w.end(']');
        w.end('}');
    }
    w.end(']');
    w.key("sceneBlocks");
    w.begin('[');
    for (const auto& block : s.sceneBlocks) {
        w.item();
        w.begin('[');
        // Lines of kBlockLineBytes bytes each; min keeps the last subspan inside the block.
        for (std::size_t at = 0; at < block.size(); at += kBlockLineBytes) {
            w.item();
            w.string(hexOf(std::span(block).subspan(at, std::min(kBlockLineBytes, block.size() - at))));
        }
        w.end(']');
    }
    w.end(']');
    w.end('}');
    return w.take();
}

// The text is parsed with its length given, so it needs no terminating null, and end points at the
// byte where parsing stopped.
bool parseStateText(std::string_view text, DeviceState& state, std::string& error) {
    const char* end = nullptr;
    const std::unique_ptr<cJSON, JsonFree> root(
        cJSON_ParseWithLengthOpts(text.data(), text.size(), &end, false));
    if (!root) {
        const std::size_t at =
            end != nullptr && end >= text.data() ? static_cast<std::size_t>(end - text.data()) : 0;
        error = "not JSON (the text breaks off or goes wrong at byte " + std::to_string(at) + ")";
        return false;
    }
    if (!cJSON_IsObject(root.get())) {
        error = "not a state file: the JSON is no object";
        return false;
    }
    const cJSON* format = cJSON_GetObjectItemCaseSensitive(root.get(), "format");
    // A missing or non-string format fails before valuestring is used.
    if (!cJSON_IsString(format) || std::strcmp(format->valuestring, kFormatName) != 0) {
        error = std::string("not a state file: \"format\" is not \"") + kFormatName + "\"";
        return false;
    }
    Fault fault;
    double number = 0;
    // The version is read as any whole number, so an unknown version gets its own message below
    // rather than a range error.
    if (!readNumber(cJSON_GetObjectItemCaseSensitive(root.get(), "version"), "version", 1e9, number, "",
                    fault)) {
        error = fault.text;
        return false;
    }
    if (number != kStateFileVersion) {
        error = "format version " + numberText(number) + "; this program reads version " +
                std::to_string(kStateFileVersion);
        return false;
    }
    if (!readNumber(cJSON_GetObjectItemCaseSensitive(root.get(), "modelId"), "modelId", 0xFF, number, "",
                    fault)) {
        error = fault.text;
        return false;
    }
    // The file must be for the model the device already is, so the handshake must be set before
    // loading.
    if (number != state.handshake.modelId) {
        error = "written for model id " + numberText(number) + ", but the virtual device is model id " +
                std::to_string(state.handshake.modelId) + " (--sim-model " + numberText(number) +
                " makes it that model)";
        return false;
    }
    // Reads into a heap copy of state, so fields the file leaves out (such as firmware) keep their
    // values, and state is replaced only when no fault came up.
    auto next = std::make_unique<DeviceState>(state);
    readState(root.get(), *next, fault);
    if (fault.any()) {
        error = fault.text;
        return false;
    }
    state = std::move(*next);
    return true;
}

StateFile::StateFile(std::string path) : mPath(std::move(path)) {}

StateFile::~StateFile() {
    if (mLockFd >= 0) {
        ::close(mLockFd); // drops the lock
    }
}

StateFile::Load StateFile::load(DeviceState& state, std::string& message) {
    const std::string lockPath = mPath + ".lock";
    // The lock lives in a companion file, the path plus ".lock", which is created if missing and
    // not removed here.
    mLockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (mLockFd < 0) {
        message =
            "cannot make the lock " + lockPath + " of the state file " + mPath + ": " + systemError(errno);
        return Load::Refused;
    }
    // Not waited for: the other program holds it for its whole run.
    if (::flock(mLockFd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved before close, which may change it.
        const int error = errno;
        ::close(mLockFd);
        // Reset so that save refuses to write without the lock.
        mLockFd = -1;
        // EWOULDBLOCK means another holder has the lock; any other failure is reported as refused.
        if (error == EWOULDBLOCK) {
            message = "the state file " + mPath + " is in use by another program";
            return Load::Busy;
        }
        message = "cannot lock " + lockPath + ": " + systemError(error);
        return Load::Refused;
    }
    struct stat st {};
    // Only a missing file counts as fresh, and the lock stays held so a later save can create the
    // file. Any other stat failure goes on to the read, which reports it.
    if (::stat(mPath.c_str(), &st) != 0 && errno == ENOENT) {
        DebugLog("virtual device: no state file %s, starting as the factory left it\n", mPath.c_str());
        return Load::Fresh;
    }
    std::string text;
    // The read is capped at kMaxStateFileBytes.
    const FileIoResult read = readWholeFile(mPath, text, kMaxStateFileBytes);
    std::string error;
    if (!read) {
        error = read.detail;
    } else if (!parseStateText(text, state, error)) {
        DebugLog("virtual device: state file %s refused\n", mPath.c_str());
    } else {
        DebugLog("virtual device: state read from %s\n", mPath.c_str());
        return Load::Loaded;
    }
    // After a refusal the lock stays held, and state keeps what it had before the call.
    message = "the state file " + mPath + " cannot be used: " + error + " (the file is left as it is)";
    return Load::Refused;
}

bool StateFile::save(const DeviceState& state, std::string& message) {
    // Writing needs the lock from a load that got past flock.
    if (mLockFd < 0) {
        message = "the state file " + mPath + " was not locked; not written";
        return false;
    }
    // The whole text is rebuilt from state and handed to writeFileReplacing.
    const FileIoResult written = writeFileReplacing(mPath, stateFileText(state));
    if (!written) {
        message = "cannot write the state file " + mPath + ": " + written.detail;
        return false;
    }
    DebugLog("virtual device: state written to %s\n", mPath.c_str());
    return true;
}

} // namespace nevrix::sim
