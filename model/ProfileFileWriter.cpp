// Building the JSON of the profile files. Key order, integral numbers as integers, booleans as
// 0 and 1 and the 24-character Base64 scene names are what other installations expect byte for
// byte; cJSON's unformatted printer gives exactly that, and it prints a "." whatever the locale.

#include "model/ProfileFile.h"

#include "app/ModelCfg.h"
#include "model/Base64.h"
#include "model/ProfileFileIo.h"

#include <algorithm>
#include <cJSON.h>
#include <cstring>
#include <memory>

namespace nevrix {

namespace {

// Deleting the root frees every item added under it, so JsonPtr only ever owns a document's root.
struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// Counts of the current record, bounded by the arrays so that a writer never reads past them.
struct Counts {
    int n;    // output channels
    int m;    // input channels per source
    int rows; // mix rows
};

// n and m are clamped to the array slot counts, so a model record with larger counts still only
// reads existing slots. The row count comes from mixRowCount() unchanged.
Counts counts() {
    const ModelCfg& cfg = currentModel();
    return {std::clamp(cfg.mOUT_CHANNEL_NUMBER, 0, kChannelSlots),
            std::clamp(cfg.mMAX_INPUT_CHANNEL_NUMBER, 0, kInputSlots), mixRowCount()};
}

// cJSON keeps every number as a double. Its printer writes an integral value such as 3.0 as 3.
void addNumber(cJSON* object, const char* key, double value) {
    cJSON_AddItemToObject(object, key, cJSON_CreateNumber(value));
}

// Booleans go out as the numbers 0 and 1, never as JSON true or false.
void addBool(cJSON* object, const char* key, bool value) {
    addNumber(object, key, value ? 1 : 0);
}

// Writes values[0 .. count), so a count of 0 gives an empty array.
template <typename T>
cJSON* numberArray(const T* values, int count) {
    cJSON* array = cJSON_CreateArray();
    for (int i = 0; i < count; ++i) {
        cJSON_AddItemToArray(array, cJSON_CreateNumber(static_cast<double>(values[i])));
    }
    return array;
}

// [source][0..count) of a per-source table.
template <std::size_t Width>
cJSON* perSourceArray(const std::int32_t (&table)[kSourceCount][Width], int count) {
    // Writes one inner array for each of the kSourceCount rows, each cut to the first count
    // columns. For example, with count 4 and a width of 8, only columns 0 .. 3 appear.
    cJSON* array = cJSON_CreateArray();
    for (const auto& row : table) {
        cJSON_AddItemToArray(array, numberArray(row, count));
    }
    return array;
}

cJSON* passFilterObject(const PassFilter& f) {
    cJSON* o = cJSON_CreateObject();
    addNumber(o, "fs", f.fs);
    addNumber(o, "type", f.type);
    addNumber(o, "slope", f.slope);
    addBool(o, "bypass", f.bypass);
    return o;
}

// eqSize is written as the clamped band count, so it always matches the length of eqArray. A
// negative eqSize is written as 0 with an empty eqArray.
cJSON* channelObject(const Profile& p, int c) {
    const ChannelConfig& ch = p.channels[c];
    const int bands = std::clamp(ch.eqSize, 0, kEqBandSlots);
    cJSON* o = cJSON_CreateObject();
    addNumber(o, "eqSize", bands);
    addNumber(o, "gain", ch.gain);
    addBool(o, "mute", ch.mute);
    addNumber(o, "delay", ch.delay);
    // solo is written as a plain number, so a stored value other than 0 or 1 goes out unchanged.
    addNumber(o, "solo", ch.solo);
    addBool(o, "phase", ch.phase);
    addBool(o, "bypass", ch.bypass);
    cJSON* x = cJSON_CreateObject();
    addNumber(x, "bpType", ch.crossover.bpType);
    cJSON_AddItemToObject(x, "hp", passFilterObject(ch.crossover.hp));
    cJSON_AddItemToObject(x, "lp", passFilterObject(ch.crossover.lp));
    cJSON_AddItemToObject(o, "crossover", x);
    cJSON* eq = cJSON_CreateArray();
    for (int b = 0; b < bands; ++b) {
        // The bands live in the profile's own eqArray table, indexed by channel, not inside
        // ChannelConfig.
        const EqBand& band = p.eqArray[c][b];
        cJSON* bo = cJSON_CreateObject();
        addNumber(bo, "freq", band.freq);
        addNumber(bo, "eqFactor", band.eqFactor);
        addNumber(bo, "eqGain", band.eqGain);
        addBool(bo, "enable", band.enable);
        cJSON_AddItemToArray(eq, bo);
    }
    cJSON_AddItemToObject(o, "eqArray", eq);
    return o;
}

// Writes the header keys that both file kinds share. The model number and name come from the
// current model record, not from the profile.
void addHeader(cJSON* root, const Profile& p) {
    const ModelCfg& cfg = currentModel();
    addNumber(root, "model", cfg.mFwModelID);
    // The record's narrow name goes out as its bytes, as the devices' own tools wrote it.
    const std::string name(cfg.mModelName, strnlen(cfg.mModelName, sizeof cfg.mModelName));
    cJSON_AddItemToObject(root, "model_name", cJSON_CreateString(name.c_str()));
    addNumber(root, "source", p.source);
    addNumber(root, "mainVolume", p.mainVolume);
    addNumber(root, "acc", p.acc);
    addNumber(root, "subVolume", p.subVolume);
    addBool(root, "mainVolumeMute", p.mainVolumeMute);
}

// Every count comes from counts(), so any profile is written in the current model's shape. Keys
// guarded by feature switches are omitted entirely when the switch is off.
void addBody(cJSON* o, const Profile& p) {
    const ModelCfg& cfg = currentModel();
    const Counts k = counts();
    // Always the model's channel count, so that every file written here reads back.
    cJSON* channels = cJSON_CreateArray();
    for (int c = 0; c < k.n; ++c) {
        cJSON_AddItemToArray(channels, channelObject(p, c));
    }
    cJSON_AddItemToObject(o, "channels", channels);
    cJSON_AddItemToObject(o, "inputs", perSourceArray(p.inputs, k.n));
    if (cfg.mENABLE_INPUT_MIXER) {
        cJSON* mix = cJSON_CreateArray();
        for (const auto& source : p.inputMixVolume) {
            cJSON* rows = cJSON_CreateArray();
            for (int j = 0; j < k.rows; ++j) {
                // The mix table is laid out as [source][row][channel], with k.rows rows of k.n
                // values for each source.
                cJSON_AddItemToArray(rows, numberArray(source[j], k.n));
            }
            cJSON_AddItemToArray(mix, rows);
        }
        cJSON_AddItemToObject(o, "inputMixVolume", mix);
    }
    cJSON_AddItemToObject(o, "inMixPhase", perSourceArray(p.inMixPhase, k.m));
    // The three cross-source tables appear together, with k.rows columns each, when either switch
    // is set.
    if (cfg.mENABLE_CROSS_SOURCE_MIX || cfg.mMXIER_CMD_FORMAT_CS47048) {
        cJSON_AddItemToObject(o, "csmViceSource", perSourceArray(p.csmViceSource, k.rows));
        cJSON_AddItemToObject(o, "csmViceCh", perSourceArray(p.csmViceCh, k.rows));
        cJSON_AddItemToObject(o, "csmViceGain", perSourceArray(p.csmViceGain, k.rows));
    }
    cJSON_AddItemToObject(o, "outputs", numberArray(p.outputs, k.n));
    cJSON_AddItemToObject(o, "outputs_bk", numberArray(p.outputs_bk, k.n));
    cJSON_AddItemToObject(o, "linkOutputs", numberArray(p.linkOutputs, k.n));
    // There is one bridge entry per channel pair: 6 channels give 3 entries, and 5 channels give
    // 2.
    cJSON_AddItemToObject(o, "bridgeOutputs", numberArray(p.bridgeOutputs, k.n / 2));
    cJSON_AddItemToObject(o, "showOutChEqualizer", numberArray(p.showOutChEqualizer, k.n));
    addNumber(o, "currOutChannel", p.currOutChannel);
    addBool(o, "linkMode", p.linkMode);
    addBool(o, "lockMode", p.lockMode);
    if (cfg.mENABLE_NOISE_THRESHOLD) {
        addNumber(o, "inputThreshold", p.inputThreshold);
    }
    if (cfg.mENABLE_POWEROFF_DELAY) {
        addNumber(o, "powerOffDelay", p.powerOffDelay);
    }
}

std::string print(const JsonPtr& root) {
    std::string text;
    // The printer returns a heap buffer, or null on failure. The text is copied out and the buffer
    // released with cJSON_free, so a failure leaves an empty string.
    if (char* printed = cJSON_PrintUnformatted(root.get())) {
        text = printed;
        cJSON_free(printed);
    }
    return text;
}

ProfileFileResult writeText(const std::string& text, const std::string& path) {
    // An empty text can only come from a failed build or print, so nothing is written and
    // replaceProfileFile is never called.
    if (text.empty()) {
        return {ProfileFileError::CannotPrint, "the JSON text could not be built"};
    }
    return replaceProfileFile(path, text);
}

} // namespace

std::string profileFileText(const Profile& profile) {
    JsonPtr root(cJSON_CreateObject());
    // A failed root allocation returns the same empty string as a print failure, which writeText
    // reports as CannotPrint.
    if (!root) {
        return {};
    }
    addHeader(root.get(), profile);
    addBody(root.get(), profile);
    return print(root);
}

std::string wholeConfigFileText(const Profile& current, std::span<const Profile, kSceneCount> scenes,
                                const SceneNames& names) {
    JsonPtr root(cJSON_CreateObject());
    if (!root) {
        return {};
    }
    // Keys go out in the order header, sceneName, currentProfile, then sceneArray with one body
    // per scene.
    addHeader(root.get(), current);
    cJSON* sceneName = cJSON_CreateArray();
    for (const SceneName& name : names) {
        // Each 16-bit character becomes two bytes, low byte first, so 0x0041 gives 0x41 0x00. The
        // whole buffer is encoded, so every name yields a string of the same length.
        std::uint8_t bytes[sizeof(SceneName)];
        for (std::size_t i = 0; i < name.size(); ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(name[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
        }
        cJSON_AddItemToArray(sceneName, cJSON_CreateString(base64Encode(bytes).c_str()));
    }
    cJSON_AddItemToObject(root.get(), "sceneName", sceneName);
    cJSON* currentProfile = cJSON_CreateObject();
    // The current profile's body is written here, while its header values were already written at
    // the root.
    addBody(currentProfile, current);
    cJSON_AddItemToObject(root.get(), "currentProfile", currentProfile);
    cJSON* sceneArray = cJSON_CreateArray();
    for (const Profile& scene : scenes) {
        cJSON* body = cJSON_CreateObject();
        addBody(body, scene);
        cJSON_AddItemToArray(sceneArray, body);
    }
    cJSON_AddItemToObject(root.get(), "sceneArray", sceneArray);
    return print(root);
}

ProfileFileResult writeProfileFile(const Profile& profile, const std::string& path) {
    return writeText(profileFileText(profile), path);
}

ProfileFileResult writeWholeConfigFile(const std::string& path, const Profile& current,
                                       std::span<const Profile, kSceneCount> scenes,
                                       const SceneNames& names) {
    return writeText(wholeConfigFileText(current, scenes, names), path);
}

} // namespace nevrix
