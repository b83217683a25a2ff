// Reading the profile files. Keys are found case-insensitively and in any order, extra keys are
// ignored, and a real where an integer is expected is taken by its integer part, because other
// installations write all of that. Counts must match the current model exactly: a file with
// fewer entries cannot fill the profile, and one with more cannot be held by it.

#include "model/ProfileFile.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "model/Base64.h"
#include "model/LegacyText.h"
#include "model/ProfileFileIo.h"
#include "model/ProfileRanges.h"

#include <algorithm>
#include <cJSON.h>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <memory>
#include <vector>

namespace nevrix {

namespace {

// Lets unique_ptr free a parsed cJSON tree, so every return path of the parsers releases it.
struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// Saturates rather than casting out-of-range values: 3e9 gives INT32_MAX, while 7.9 gives 7 and
// -7.9 gives -7, since the cast truncates toward zero.
std::int32_t toInt(double d) {
    if (d >= 2147483647.0) {
        return INT32_MAX;
    }
    if (d <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(d);
}

// Clamped to the float range, so 1e300 becomes FLT_MAX.
float toFloat(double d) {
    return static_cast<float>(std::clamp(d, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

// Negative values become 0 and values above 4294967295 become that maximum; fractions are cut off.
std::uint32_t toUint(double d) {
    return static_cast<std::uint32_t>(std::clamp(d, 0.0, 4294967295.0));
}

// Stores read values through these so that the same templates fill int, float and bool fields.
void store(std::int32_t& field, double d) {
    field = toInt(d);
}
void store(float& field, double d) {
    field = toFloat(d);
}
// Any nonzero value reads as true, including 0.5.
void store(bool& field, double d) {
    field = d != 0.0;
}
void store(std::uint32_t& field, double d) {
    field = toUint(d);
}

// A number, or a JSON boolean where a writer used one for a 0/1 value.
bool numericValue(const cJSON* item, double& value) {
    if (cJSON_IsNumber(item)) {
        value = item->valuedouble;
        return true;
    }
    if (cJSON_IsBool(item)) {
        value = cJSON_IsTrue(item) ? 1.0 : 0.0;
        return true;
    }
    return false;
}

// Reads one body into a profile, recording the first failure with the path of the key.
class Reader {
public:
    // Keeps a reference to the caller's result, so failures recorded here are what the parse
    // functions return.
    explicit Reader(ProfileFileResult& result) : mResult(result) {}

    // Only the first failure is kept, so the reported path is where reading first stopped; the
    // constant false return lets callers write return fail(...).
    bool fail(ProfileFileError error, std::string detail) {
        if (mResult.ok()) {
            mResult.error = error;
            mResult.detail = std::move(detail);
        }
        return false;
    }

    // where is empty or ends in '.', giving paths such as channels[2].gain; cJSON_GetObjectItem
    // matches keys regardless of case.
    const cJSON* member(const cJSON* object, const char* key, const std::string& where) {
        const cJSON* item = cJSON_GetObjectItem(object, key);
        if (item == nullptr) {
            fail(ProfileFileError::BadContent, where + key + " is missing");
        }
        return item;
    }

    // Fails on a missing key or a value that is neither a number nor a boolean; otherwise the
    // store overload for T converts the value.
    template <typename T>
    bool number(const cJSON* object, const char* key, T& field, const std::string& where) {
        const cJSON* item = member(object, key, where);
        if (item == nullptr) {
            return false;
        }
        double value = 0;
        if (!numericValue(item, value)) {
            return fail(ProfileFileError::BadContent, where + key + " is not a number");
        }
        store(field, value);
        return true;
    }

    // An array of exactly count items of the given kind.
    const cJSON* array(const cJSON* item, int count, const std::string& name) {
        if (!cJSON_IsArray(item)) {
            fail(ProfileFileError::BadContent, name + " is not an array");
            return nullptr;
        }
        // The size must equal count exactly: 7 entries where 8 are expected fail as BadContent
        // with "has 7 entries, expected 8".
        const int size = cJSON_GetArraySize(item);
        if (size != count) {
            fail(ProfileFileError::BadContent,
                 name + " has " + std::to_string(size) + " entries, expected " + std::to_string(count));
            return nullptr;
        }
        return item;
    }

    // out must hold at least count elements; array has already checked the size, so the loop
    // writes out[0..count) only.
    template <typename T>
    bool numbers(const cJSON* item, T* out, int count, const std::string& name) {
        if (array(item, count, name) == nullptr) {
            return false;
        }
        int i = 0;
        // Stops at the first non-number, leaving the entries before it already stored in out.
        for (const cJSON* e = item->child; e != nullptr; e = e->next, ++i) {
            if (!cJSON_IsNumber(e)) {
                return fail(ProfileFileError::BadContent,
                            name + "[" + std::to_string(i) + "] is not a number");
            }
            store(out[i], e->valuedouble);
        }
        return true;
    }

    template <typename T>
    bool numberArray(const cJSON* object, const char* key, T* out, int count, const std::string& where) {
        const cJSON* item = member(object, key, where);
        return item != nullptr && numbers(item, out, count, where + key);
    }

    // [source][0..count): ten arrays of count numbers.
    template <std::size_t Width>
    bool perSource(const cJSON* object, const char* key, std::int32_t (&table)[kSourceCount][Width],
                   int count, const std::string& where) {
        // Rows must be exactly count wide, but the table may be wider; columns from count to Width
        // keep their previous values.
        const cJSON* item = member(object, key, where);
        if (item == nullptr || array(item, kSourceCount, where + key) == nullptr) {
            return false;
        }
        int s = 0;
        // The outer array has exactly kSourceCount entries, so s never passes the table's first
        // dimension.
        for (const cJSON* e = item->child; e != nullptr; e = e->next, ++s) {
            if (!numbers(e, table[s], count, where + key + "[" + std::to_string(s) + "]")) {
                return false;
            }
        }
        return true;
    }

    bool ok() const { return mResult.ok(); }

private:
    ProfileFileResult& mResult;
};

// n output channels, m input channels and rows mix rows of the current model.
struct Counts {
    int n;
    int m;
    int rows;
};

// Clamped as in diffProfiles, so reading and comparing agree on how much of each table a model
// uses.
Counts counts() {
    const ModelCfg& cfg = currentModel();
    return {std::clamp(cfg.mOUT_CHANNEL_NUMBER, 0, kChannelSlots),
            std::clamp(cfg.mMAX_INPUT_CHANNEL_NUMBER, 0, kInputSlots), mixRowCount()};
}

// The four keys are read in order, and a failing key stops the rest, leaving the later fields of f
// unchanged.
bool readPassFilter(Reader& r, const cJSON* crossover, const char* key, PassFilter& f,
                    const std::string& where) {
    const cJSON* item = r.member(crossover, key, where);
    if (item == nullptr) {
        return false;
    }
    const std::string at = where + key + ".";
    if (!cJSON_IsObject(item)) {
        return r.fail(ProfileFileError::BadContent, where + key + " is not an object");
    }
    return r.number(item, "fs", f.fs, at) && r.number(item, "type", f.type, at) &&
           r.number(item, "slope", f.slope, at) && r.number(item, "bypass", f.bypass, at);
}

// Writes straight into p, which the callers pass as a copy, so a failure partway leaves the
// caller's profile untouched.
bool readChannel(Reader& r, const cJSON* object, Profile& p, int c) {
    const std::string at = "channels[" + std::to_string(c) + "].";
    if (!cJSON_IsObject(object)) {
        return r.fail(ProfileFileError::BadContent, "channels[" + std::to_string(c) + "] is not an object");
    }
    ChannelConfig& ch = p.channels[c];
    std::int32_t eqSize = 0;
    if (!r.number(object, "eqSize", eqSize, at)) {
        return false;
    }
    // The count is checked before any band is read, so eqArray cannot write past the band slots;
    // too many bands is TooLarge and a negative count BadContent.
    if (eqSize > kEqBandSlots) {
        return r.fail(ProfileFileError::TooLarge, at + "eqSize is " + std::to_string(eqSize) +
                                                      ", a channel holds " + std::to_string(kEqBandSlots));
    }
    if (eqSize < 0) {
        return r.fail(ProfileFileError::BadContent, at + "eqSize is negative");
    }
    ch.eqSize = eqSize;
    if (!r.number(object, "gain", ch.gain, at) || !r.number(object, "mute", ch.mute, at) ||
        !r.number(object, "delay", ch.delay, at) || !r.number(object, "solo", ch.solo, at) ||
        !r.number(object, "phase", ch.phase, at) || !r.number(object, "bypass", ch.bypass, at)) {
        return false;
    }
    const cJSON* crossover = r.member(object, "crossover", at);
    if (crossover == nullptr) {
        return false;
    }
    if (!cJSON_IsObject(crossover)) {
        return r.fail(ProfileFileError::BadContent, at + "crossover is not an object");
    }
    const std::string xat = at + "crossover.";
    if (!r.number(crossover, "bpType", ch.crossover.bpType, xat) ||
        !readPassFilter(r, crossover, "hp", ch.crossover.hp, xat) ||
        !readPassFilter(r, crossover, "lp", ch.crossover.lp, xat)) {
        return false;
    }
    const cJSON* eq = r.member(object, "eqArray", at);
    // eqArray must have exactly eqSize entries: eqSize 10 with 9 band objects fails.
    if (eq == nullptr || r.array(eq, eqSize, at + "eqArray") == nullptr) {
        return false;
    }
    int b = 0;
    for (const cJSON* e = eq->child; e != nullptr; e = e->next, ++b) {
        const std::string bat = at + "eqArray[" + std::to_string(b) + "].";
        if (!cJSON_IsObject(e)) {
            return r.fail(ProfileFileError::BadContent,
                          at + "eqArray[" + std::to_string(b) + "] is not an object");
        }
        // b stays below eqSize, and so below kEqBandSlots, because array checked the count.
        EqBand& band = p.eqArray[c][b];
        if (!r.number(e, "freq", band.freq, bat) || !r.number(e, "eqFactor", band.eqFactor, bat) ||
            !r.number(e, "eqGain", band.eqGain, bat) || !r.number(e, "enable", band.enable, bat)) {
            return false;
        }
    }
    return true;
}

// Header keys sit at the root in both file kinds; in a whole configuration they fill the current
// profile only.
bool readHeader(Reader& r, const cJSON* root, Profile& p) {
    return r.number(root, "mainVolume", p.mainVolume, "") && r.number(root, "source", p.source, "") &&
           r.number(root, "acc", p.acc, "") && r.number(root, "subVolume", p.subVolume, "") &&
           r.number(root, "mainVolumeMute", p.mainVolumeMute, "");
}

// The order of the reads decides which failure is reported when several keys are wrong; optional
// tables are read only when the current model enables them.
bool readBody(Reader& r, const cJSON* body, Profile& p, const std::string& where) {
    const ModelCfg& cfg = currentModel();
    const Counts k = counts();
    if (!r.perSource(body, "inputs", p.inputs, k.n, where)) {
        return false;
    }
    if (cfg.mENABLE_INPUT_MIXER) {
        const cJSON* mix = r.member(body, "inputMixVolume", where);
        if (mix == nullptr || r.array(mix, kSourceCount, where + "inputMixVolume") == nullptr) {
            return false;
        }
        int s = 0;
        for (const cJSON* source = mix->child; source != nullptr; source = source->next, ++s) {
            const std::string at = where + "inputMixVolume[" + std::to_string(s) + "]";
            // Each source holds exactly rows arrays of n numbers.
            if (r.array(source, k.rows, at) == nullptr) {
                return false;
            }
            int j = 0;
            for (const cJSON* row = source->child; row != nullptr; row = row->next, ++j) {
                if (!r.numbers(row, p.inputMixVolume[s][j], k.n, at + "[" + std::to_string(j) + "]")) {
                    return false;
                }
            }
        }
    }
    if (cfg.mENABLE_CROSS_SOURCE_MIX || cfg.mMXIER_CMD_FORMAT_CS47048) {
        DebugLog("Load csmViceXxx\n");
        // Files of older installations lack these; what is there is taken, the rest stays.
        ProfileFileResult ignored;
        // Failures of this Reader go to a discarded result, so a malformed csmVice entry neither
        // refuses the file nor replaces a failure already recorded.
        Reader lenient(ignored);
        for (auto* table : {&p.csmViceSource, &p.csmViceCh, &p.csmViceGain}) {
            const char* key = table == &p.csmViceSource ? "csmViceSource"
                              : table == &p.csmViceCh   ? "csmViceCh"
                                                        : "csmViceGain";
            const cJSON* item = cJSON_GetObjectItem(body, key);
            if (!cJSON_IsArray(item)) {
                continue;
            }
            int s = 0;
            // Sources past kSourceCount are ignored and an inner array of the wrong size is
            // skipped; one with a non-number stops at that entry, with the values before it
            // already stored.
            for (const cJSON* e = item->child; e != nullptr && s < kSourceCount; e = e->next, ++s) {
                if (cJSON_IsArray(e) && cJSON_GetArraySize(e) == k.rows) {
                    lenient.numbers(e, (*table)[s], k.rows, key);
                }
            }
        }
    }
    // bridgeOutputs holds one entry per channel pair, so its count is n / 2.
    if (!r.numberArray(body, "outputs", p.outputs, k.n, where) ||
        !r.numberArray(body, "outputs_bk", p.outputs_bk, k.n, where) ||
        !r.numberArray(body, "linkOutputs", p.linkOutputs, k.n, where) ||
        !r.numberArray(body, "bridgeOutputs", p.bridgeOutputs, k.n / 2, where) ||
        !r.numberArray(body, "showOutChEqualizer", p.showOutChEqualizer, k.n, where) ||
        !r.number(body, "currOutChannel", p.currOutChannel, where) ||
        !r.number(body, "linkMode", p.linkMode, where) || !r.number(body, "lockMode", p.lockMode, where)) {
        return false;
    }
    if (cfg.mENABLE_NOISE_THRESHOLD && !r.number(body, "inputThreshold", p.inputThreshold, where)) {
        return false;
    }
    if (cfg.mENABLE_POWEROFF_DELAY && !r.number(body, "powerOffDelay", p.powerOffDelay, where)) {
        return false;
    }
    if (!r.perSource(body, "inMixPhase", p.inMixPhase, k.m, where)) {
        return false;
    }
    const cJSON* channels = r.member(body, "channels", where);
    if (channels == nullptr) {
        return false;
    }
    // Reporting an oversized channel list as TooLarge must come before the exact-count check,
    // which would call it BadContent.
    if (cJSON_IsArray(channels) && cJSON_GetArraySize(channels) > kChannelSlots) {
        return r.fail(ProfileFileError::TooLarge,
                      where + "channels has " + std::to_string(cJSON_GetArraySize(channels)) +
                          " entries, a profile holds " + std::to_string(kChannelSlots));
    }
    if (r.array(channels, k.n, where + "channels") == nullptr) {
        return false;
    }
    int c = 0;
    // c stays below n, which is at most kChannelSlots, because the array size was just checked.
    for (const cJSON* e = channels->child; e != nullptr; e = e->next, ++c) {
        if (!readChannel(r, e, p, c)) {
            return false;
        }
    }
    return true;
}

// Keys are found case-insensitively, so keys of one object that differ only in case are one key
// given twice; which of them a lookup finds would decide what the file means. The first such key
// below item, by its path; empty when there is none.
std::string duplicateKey(const cJSON* item, const std::string& where) {
    if (cJSON_IsObject(item)) {
        // Keys are lowered and sorted so equal ones become neighbours: "Gain" and "gain" both
        // become "gain", and adjacent_find reports where + "gain".
        std::vector<std::string> keys;
        for (const cJSON* e = item->child; e != nullptr; e = e->next) {
            std::string key = e->string != nullptr ? e->string : "";
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            keys.push_back(std::move(key));
        }
        std::sort(keys.begin(), keys.end());
        const auto twice = std::adjacent_find(keys.begin(), keys.end());
        if (twice != keys.end()) {
            return where + *twice;
        }
    }
    // Recurses into every child that has children, objects and arrays alike, so a duplicate deep
    // inside a scene body is found too.
    int i = 0;
    for (const cJSON* e = item->child; e != nullptr; e = e->next, ++i) {
        // Empty objects and arrays have no child either, so they are skipped as well.
        if (e->child == nullptr) {
            continue; // a number or a text: no keys below
        }
        // For array elements the trailing '.' is dropped so the index attaches to the name: where
        // "channels." with i 2 gives "channels[2].".
        const std::string parent =
            !where.empty() && where.back() == '.' ? where.substr(0, where.size() - 1) : where;
        const std::string at =
            e->string != nullptr ? where + e->string + "." : parent + "[" + std::to_string(i) + "].";
        std::string found = duplicateKey(e, at);
        if (!found.empty()) {
            return found;
        }
    }
    return {};
}

// A key with a NUL byte in it, raw or escaped as \u0000: the parser ends the key there, so
// "mainVolume\u0000x" would be taken for "mainVolume". The offset of the key's opening quote, or
// npos.
std::size_t keyWithNul(std::string_view text) {
    // open is the offset of the quote that started the string being scanned, npos between strings;
    // nul records whether that string held a NUL so far.
    std::size_t open = std::string_view::npos;
    bool nul = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (open == std::string_view::npos) {
            if (c == '"') {
                open = i;
                nul = false;
            }
            continue;
        }
        // A backslash consumes the next character, so an escaped quote does not end the string;
        // only the escape u0000 sets nul.
        if (c == '\\') {
            if (text.substr(i + 1, 5) == "u0000") {
                nul = true;
            }
            ++i;
        } else if (c == '\0') {
            nul = true;
        } else if (c == '"') {
            // A string is a key when the next non-blank character is a colon, so a NUL inside a
            // value string is not reported.
            std::size_t next = i + 1;
            while (next < text.size() &&
                   (text[next] == ' ' || text[next] == '\t' || text[next] == '\r' || text[next] == '\n')) {
                ++next;
            }
            if (nul && next < text.size() && text[next] == ':') {
                return open;
            }
            open = std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

// Runs the checks that do not depend on the model, in order: syntax, trailing text, object root,
// NUL in keys, duplicate keys; root keeps the tree even when a later check fails.
ProfileFileResult parseRoot(std::string_view text, JsonPtr& root) {
    const char* end = nullptr;
    // The length-taking call needs no terminating zero in text, and false lets text follow the
    // object so the loop below can decide what may follow.
    root.reset(cJSON_ParseWithLengthOpts(text.data(), text.size(), &end, false));
    if (!root) {
        // end points at the byte where parsing failed when the parser sets it; otherwise the
        // offset is reported as 0.
        const std::size_t at = end != nullptr ? static_cast<std::size_t>(end - text.data()) : 0;
        return {ProfileFileError::NotJson, "the text does not parse (at byte " + std::to_string(at) + ")"};
    }
    // Some writers add a line end or a terminating zero; anything else after the object is not ours.
    for (const char* c = end; c != nullptr && c < text.data() + text.size(); ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n' && *c != '\0') {
            return {ProfileFileError::NotJson, "text follows the JSON object"};
        }
    }
    if (!cJSON_IsObject(root.get())) {
        return {ProfileFileError::NotJson, "the text is not a JSON object"};
    }
    if (const std::size_t at = keyWithNul(text); at != std::string_view::npos) {
        return {ProfileFileError::BadContent, "the key at byte " + std::to_string(at) + " holds a NUL byte"};
    }
    if (const std::string key = duplicateKey(root.get(), ""); !key.empty()) {
        return {ProfileFileError::BadContent, key + " is given more than once"};
    }
    return {};
}

// Shortest text of the double, so a model of 12.5 is reported as 12.5 and not cut to 12.
std::string numberText(double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// The model check and the header; fills the header description when asked.
bool checkModel(Reader& r, const cJSON* root, ProfileFileHeader* header) {
    const cJSON* model = cJSON_GetObjectItem(root, "model");
    const cJSON* name = cJSON_GetObjectItem(root, "model_name");
    // The header is filled before the model is checked, so a caller learns the model and name even
    // of a refused file; a missing or non-numeric model gives -1.
    if (header != nullptr) {
        header->model = cJSON_IsNumber(model) ? toInt(model->valuedouble) : -1;
        header->modelName =
            cJSON_IsString(name) ? narrowToUtf8(name->valuestring, legacyCodePage()) : std::string();
    }
    if (!cJSON_IsNumber(model)) {
        return r.fail(ProfileFileError::BadContent,
                      model == nullptr ? "model is missing" : "model is not a number");
    }
    const int fwModelId = currentModel().mFwModelID;
    // The double comparison refuses a fractional model such as 12.5 even when its integer part
    // matches the current id.
    if (toInt(model->valuedouble) != fwModelId || model->valuedouble != static_cast<double>(fwModelId)) {
        DebugLog("read profile file error! error1\n");
        return r.fail(ProfileFileError::OtherModel, "the file is for model " +
                                                        numberText(model->valuedouble) + ", this is model " +
                                                        std::to_string(fwModelId));
    }
    return true;
}

// Every refusal is logged with its name and detail; OtherModel skips the generic error lines.
void logFailure(const ProfileFileResult& result) {
    if (result.error != ProfileFileError::OtherModel) {
        DebugLog("read profile file error! error\n");
        DebugLog("read profile file error! error1\n");
    }
    DebugLog("read profile file refused: %s: %s\n", profileFileErrorName(result.error),
             result.detail.c_str());
}

} // namespace

// On success the whole copy, after bringIntoRange, replaces profile; on any failure profile is
// untouched and the result holds the first failure.
ProfileFileResult parseProfileText(std::string_view text, Profile& profile, ProfileFileHeader* header) {
    JsonPtr root;
    ProfileFileResult result = parseRoot(text, root);
    if (!result) {
        DebugLog("read profile file refused: %s\n", result.detail.c_str());
        return result;
    }
    Reader r(result);
    // The copy carries the members that files do not store, so that committing it changes only
    // what the file holds.
    auto copy = std::make_unique<Profile>(profile);
    if (checkModel(r, root.get(), header) && readHeader(r, root.get(), *copy) &&
        readBody(r, root.get(), *copy, "")) {
        bringIntoRange(*copy, "read profile file");
        profile = *copy;
        DebugLog("read profile file ok\n");
        return result;
    }
    // A BadContent failure in a text that has a sceneArray key gets a hint that the other reader
    // was meant.
    if (result.error == ProfileFileError::BadContent &&
        cJSON_GetObjectItem(root.get(), "sceneArray") != nullptr) {
        result.detail += " (this is a whole configuration, not a scene profile)";
    }
    logFailure(result);
    return result;
}

// Reads the header, the scene names, the current body and every scene body in that order into
// copies, and assigns all targets only after every part was accepted.
ProfileFileResult parseWholeConfigText(std::string_view text, Profile& current,
                                       std::span<Profile, kSceneCount> scenes, SceneNames& names,
                                       ProfileFileHeader* header) {
    JsonPtr root;
    ProfileFileResult result = parseRoot(text, root);
    if (!result) {
        DebugLog("read profile file refused: %s\n", result.detail.c_str());
        return result;
    }
    Reader r(result);
    auto currentCopy = std::make_unique<Profile>(current);
    // Each scene copy starts from the caller's scene, so members the file does not store carry
    // over.
    std::vector<Profile> sceneCopies(scenes.begin(), scenes.end());
    SceneNames namesCopy = names;
    const cJSON* base = root.get();
    bool ok = checkModel(r, base, header) && readHeader(r, base, *currentCopy);
    if (ok) {
        const cJSON* sceneName = r.member(base, "sceneName", "");
        ok = sceneName != nullptr && r.array(sceneName, kSceneCount, "sceneName") != nullptr;
        int i = 0;
        // ok is also in the loop condition, so the loop ends at the first failed entry.
        for (const cJSON* e = ok ? sceneName->child : nullptr; e != nullptr && ok; e = e->next, ++i) {
            if (!cJSON_IsString(e)) {
                ok = r.fail(ProfileFileError::BadContent,
                            "sceneName[" + std::to_string(i) + "] is not a string");
                break;
            }
            // Decoded with a limit of sizeof(SceneName), 16 bytes, taken as little-endian UTF-16;
            // a shorter result leaves the remaining units zero from fill.
            const std::vector<std::uint8_t> bytes = base64Decode(e->valuestring, sizeof(SceneName));
            SceneName& slot = namesCopy[i];
            slot.fill(0);
            for (std::size_t b = 0; b < bytes.size(); ++b) {
                // Even bytes form the low half of a unit and odd bytes the high half: bytes 0x41,
                // 0x00 give 0x0041.
                slot[b / 2] = static_cast<char16_t>(slot[b / 2] | (b % 2 == 0 ? bytes[b] : bytes[b] << 8));
            }
        }
    }
    if (ok) {
        const cJSON* body = r.member(base, "currentProfile", "");
        // fail returns false, so a non-object currentProfile ends the chain with BadContent before
        // readBody runs.
        ok = body != nullptr &&
             (cJSON_IsObject(body) ||
              r.fail(ProfileFileError::BadContent, "currentProfile is not an object")) &&
             readBody(r, body, *currentCopy, "currentProfile.");
    }
    if (ok) {
        const cJSON* array = r.member(base, "sceneArray", "");
        ok = array != nullptr && r.array(array, kSceneCount, "sceneArray") != nullptr;
        int j = 0;
        for (const cJSON* e = ok ? array->child : nullptr; e != nullptr && ok; e = e->next, ++j) {
            const std::string at = "sceneArray[" + std::to_string(j) + "]";
            ok = (cJSON_IsObject(e) || r.fail(ProfileFileError::BadContent, at + " is not an object")) &&
                 readBody(r, e, sceneCopies[j], at + ".");
        }
    }
    if (!ok) {
        // A BadContent failure in a text with a top-level channels key gets a hint that this is a
        // scene profile.
        if (result.error == ProfileFileError::BadContent &&
            cJSON_GetObjectItem(base, "channels") != nullptr) {
            result.detail += " (this is a scene profile, not a whole configuration)";
        }
        logFailure(result);
        return result;
    }
    // Ranges are applied only once everything was read, and then all three targets are assigned
    // together.
    bringIntoRange(*currentCopy, "read whole config");
    for (Profile& scene : sceneCopies) {
        bringIntoRange(scene, "read whole config scene");
    }
    current = *currentCopy;
    std::copy(sceneCopies.begin(), sceneCopies.end(), scenes.begin());
    names = namesCopy;
    DebugLog("read profile file ok\n");
    return result;
}

// A read failure such as a missing or oversized file is returned without parsing, leaving profile
// untouched.
ProfileFileResult readProfileFile(const std::string& path, Profile& profile, ProfileFileHeader* header) {
    std::string text;
    ProfileFileResult result = readProfileFileText(path, text);
    if (!result) {
        return result;
    }
    return parseProfileText(text, profile, header);
}

// As readProfileFile, but a read failure leaves current, scenes and names untouched.
ProfileFileResult readWholeConfigFile(const std::string& path, Profile& current,
                                      std::span<Profile, kSceneCount> scenes, SceneNames& names,
                                      ProfileFileHeader* header) {
    std::string text;
    ProfileFileResult result = readProfileFileText(path, text);
    if (!result) {
        return result;
    }
    return parseWholeConfigText(text, current, scenes, names, header);
}

} // namespace nevrix
