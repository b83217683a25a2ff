// The virtual device's state file: every kept member comes back from the text, and a damaged text
// is refused with its place in the file while the state stays as it was.

#include "sim/StateFile.h"

#include "TempDir.h"

#include <cJSON.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <type_traits>

namespace nevrix::sim {
namespace {

// Every byte of a plain value, padding included, from a pattern: no member keeps its default.
template <class T>
void fillBytes(T& value, unsigned seed) {
    // The bytes are written directly over the object, which the language allows only for trivially
    // copyable types.
    static_assert(std::is_trivially_copyable_v<T>);
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // Byte 0 is the seed and byte 1 is seed+7. Every 251 bytes the pattern also moves up by
        // one; at i = 251 the byte is seed + 1757 + 1, cut to 8 bits.
        bytes[i] = static_cast<unsigned char>(seed + i * 7 + i / 251);
    }
}

// A state in which every kept member differs from a fresh device's.
std::unique_ptr<DeviceState> filledState() {
    auto s = std::make_unique<DeviceState>();
    for (std::size_t n = 0; n < s->scenes.size(); ++n) {
        SceneWire& scene = s->scenes[n];
        // Each scene gets its own seed (1, 32, 63, …), so no two scenes share a byte pattern.
        fillBytes(scene, static_cast<unsigned>(n * 31 + 1));
        // Counts within what the device keeps.
        for (LinkWire* link : {&scene.link, &scene.trimLink, &scene.delayLink}) {
            // Random bytes could give a count larger than the device keeps, and the reader refuses
            // such counts. Taking the count modulo limit+1 keeps it in 0..limit.
            link->count = static_cast<std::uint8_t>(link->count % (kSimLinkPairs + 1));
        }
        for (SourceWire& source : scene.sources) {
            source.bridgeCount = static_cast<std::uint8_t>(source.bridgeCount % (kSimBridges + 1));
            for (ChannelWire& ch : source.channels) {
                ch.remapCount = static_cast<std::uint8_t>(ch.remapCount % (kSimRemapInputs + 1));
            }
        }
        // Each scene block byte is n + 3i, cut to 8 bits.
        for (std::size_t i = 0; i < kSimSceneBlockSize; ++i) {
            s->sceneBlocks[n][i] = static_cast<std::uint8_t>(n + i * 3);
        }
    }
    for (std::size_t i = 0; i < s->sceneNames.size(); ++i) {
        fillBytes(s->sceneNames[i], static_cast<unsigned>(i + 5));
    }
    // Both values lie in the ranges that the damaged-file cases below check: validScenes under
    // 1024 and currentScene at most 10.
    s->validScenes = 0x2A5;
    s->currentScene = 7;
    // Items are filled from index 1 up; item 0 keeps its default.
    for (std::size_t item = 1; item < s->ktv.size(); ++item) {
        s->ktv[item] = static_cast<std::uint16_t>(item * 11);
    }
    s->ktv[static_cast<std::size_t>(device::KtvSub::EchoDelay)] = 0xBEEF;
    // The words include address 0 and all-ones values, the edges of the 8-hex-digit form.
    s->memory = {{0, 1}, {0x12345678, 0x9ABCDEF0}, {0xFFFFFFFF, 0xFFFFFFFF}};

    GlobalWire& g = s->global;
    g.source = 0x53;
    g.mixSource = 2;
    g.volume = 0xF6;
    g.subwooferVolume = 9;
    g.mute = 1;
    g.ampMute = 1;
    g.spkOhm = 0;
    g.spkOhm13_21 = {0, 2};
    g.remOut = {0, 3};
    g.noiseGate = 1;
    g.noiseGateGain = 4;
    g.noiseGateThreshold = 5;
    g.speakerConfig = 6;
    g.remoteVolume = 7;
    g.remoteChannel = 0xA55A;
    g.factoryPreset = 8;
    g.setupMode = 9;
    g.inputThreshold = 0xFE;
    fillBytes(g.csAutoSettings, 40);
    g.ircCtrl = {1, 0x0F, 0xF0, 2};
    g.ircTestModule = 3;
    g.ircTestMic = 4;
    g.sourceList = {9, 0, 7};

    McuWire& m = s->mcu;
    m.acc = 1;
    m.usbPowerPin = 2;
    m.remOutDelay = 3;
    m.powerOffMs = 0xC350;
    m.flashVersion = {9, 8, 7, 6};
    m.bootloaderVersion = 11;
    // The handshake is set away from its default, so the later check can show that a file without
    // "firmware" leaves the default in place.
    s->handshake.masterVersion = 2; // what an upgrade left: firmware 2.07
    s->handshake.slaveVersion = 7;
    m.password = {'p', 'w', 0, 0xFF};
    m.remark = std::vector<std::uint8_t>(20, 'r');
    m.text = {};
    return s;
}

// pcConnected, malformed, reboots and factoryDefaults describe one run and are not kept. The
// reader's own malformed and reboots must survive, factoryDefaults comes back 0, and pcConnected
// comes back false.
TEST(StateFile, EveryKeptMemberComesBackAndTheReadersOwnCountsStay) {
    auto written = filledState();
    // What only this run knows: not kept.
    written->pcConnected = true;
    written->malformed = 5;
    written->mcu.reboots = 2;
    written->mcu.factoryDefaults = 3;

    auto read = std::make_unique<DeviceState>();
    read->malformed = 9;
    read->mcu.reboots = 1;
    std::string error;
    ASSERT_TRUE(parseStateText(stateFileText(*written), *read, error)) << error;

    // The expected state is the written one with the run-only members set to what the reader
    // should end up with.
    auto expected = std::make_unique<DeviceState>(*written);
    expected->pcConnected = false;
    expected->malformed = 9;
    expected->mcu.reboots = 1;
    expected->mcu.factoryDefaults = 0;
    // Located first, so that a failure says which part lost something.
    for (std::size_t n = 0; n < expected->scenes.size(); ++n) {
        // Parts are compared one by one first, so a failure names the part that lost something
        // before the whole-state check at the end.
        EXPECT_TRUE(read->scenes[n] == expected->scenes[n]) << "scene " << n;
    }
    EXPECT_TRUE(read->global == expected->global);
    EXPECT_TRUE(read->mcu == expected->mcu);
    EXPECT_EQ(read->sceneBlocks, expected->sceneBlocks);
    EXPECT_EQ(read->sceneNames, expected->sceneNames);
    EXPECT_EQ(read->ktv, expected->ktv);
    EXPECT_EQ(read->memory, expected->memory);
    EXPECT_TRUE(*read == *expected);
    // And the text of what was read is the text that was written.
    EXPECT_EQ(stateFileText(*read), stateFileText(*written));

    // A file written before the firmware version was kept leaves the device's own.
    std::unique_ptr<cJSON, void (*)(cJSON*)> json(cJSON_Parse(stateFileText(*written).c_str()), cJSON_Delete);
    ASSERT_NE(json, nullptr);
    cJSON_DeleteItemFromObjectCaseSensitive(json.get(), "firmware");
    // cJSON_PrintUnformatted allocates the text, so cJSON_free is its deleter.
    std::unique_ptr<char, void (*)(void*)> older(cJSON_PrintUnformatted(json.get()), cJSON_free);
    auto fresh = std::make_unique<DeviceState>();
    ASSERT_TRUE(parseStateText(older.get(), *fresh, error)) << error;
    EXPECT_EQ(fresh->handshake, HandshakeConfig{});
}

struct JsonDelete {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

// A step that starts with a digit is an array index; any other step is an object key, matched
// case-sensitively. Once a step comes back null, every later step returns null too.
cJSON* at(cJSON* node, std::initializer_list<const char*> path) {
    for (const char* step : path) {
        if (node == nullptr) {
            return nullptr;
        }
        node = std::isdigit(static_cast<unsigned char>(step[0])) != 0
                   ? cJSON_GetArrayItem(node, std::atoi(step))
                   : cJSON_GetObjectItemCaseSensitive(node, step);
    }
    return node;
}

// ASSERT_NE returns only from this helper. A wrong path records a failure and leaves the tree
// unchanged.
void setString(cJSON* node, const std::string& text) {
    ASSERT_NE(node, nullptr);
    cJSON_SetValuestring(node, text.c_str());
}

// cJSON_SetNumberHelper sets the double and the integer views of the number together.
void setNumber(cJSON* node, double v) {
    ASSERT_NE(node, nullptr);
    cJSON_SetNumberHelper(node, v);
}

TEST(StateFile, ADamagedFileIsRefusedWithItsPlaceAndTheStateStays) {
    auto original = filledState();
    const std::string good = stateFileText(*original);
    struct Case {
        const char* says;
        std::function<void(cJSON*)> damage;
    };
    const Case cases[] = {
        {"format version 2; this program reads version 1",
         [](cJSON* r) { setNumber(at(r, {"version"}), 2); }},
        {"written for model id 97, but the virtual device is model id 96",
         [](cJSON* r) { setNumber(at(r, {"modelId"}), 97); }},
        {"global is missing", [](cJSON* r) { cJSON_DeleteItemFromObjectCaseSensitive(r, "global"); }},
        {"firmware[1] ",
         [](cJSON* r) {
             // A firmware entry of 256 does not fit in a byte.
             setNumber(at(r, {"firmware", "1"}), 256);
         }},
        {"scenes has 10 entries, 11 expected",
         [](cJSON* r) { cJSON_DeleteItemFromArray(at(r, {"scenes"}), 10); }},
        {"scenes[2].sources[1].channels[4]: the line ends before remapCount",
         [](cJSON* r) {
             cJSON* line = at(r, {"scenes", "2", "sources", "1", "channels", "4"});
             const std::string text = line->valuestring;
             // Cutting at the last space drops the final group, remapCount, so the line ends
             // early.
             setString(line, text.substr(0, text.rfind(' ')));
         }},
        {"scenes[0].sources[0].inputs[3]: eq1 (group 4) has 14 hex digits where 12 belong",
         [](cJSON* r) {
             cJSON* line = at(r, {"scenes", "0", "sources", "0", "inputs", "3"});
             std::string text = line->valuestring;
             // The groups before eq1: mute, phase, trim.
             text.insert(text.find(' ', text.find(' ', text.find(' ') + 1) + 1) + 1, "00");
             setString(line, text);
         }},
        {"scenes[5].sources[9].channels[35]: remapCount 38 is more than the 37 remap entries",
         [](cJSON* r) {
             cJSON* line = at(r, {"scenes", "5", "sources", "9", "channels", "35"});
             const std::string text = line->valuestring;
             // The last two hex digits become "26", which is 38, one more than the 37 remap
             // entries.
             setString(line, text.substr(0, text.size() - 2) + "26");
         }},
        {"scenes[1].sources[0].channels[0]: mute (group 1) holds a character that is no hex digit",
         [](cJSON* r) {
             cJSON* line = at(r, {"scenes", "1", "sources", "0", "channels", "0"});
             // "zz" replaces the first two digits, the mute group.
             setString(line, "zz" + std::string(line->valuestring).substr(2));
         }},
        {"scenes[3]: linkCount is 19, outside the whole numbers 0 to 18",
         [](cJSON* r) {
             setNumber(at(r, {"scenes", "3", "linkCount"}), 19);
         }},
        {"scenes[4].sources[2]: bridgeCount is 33",
         [](cJSON* r) {
             setNumber(at(r, {"scenes", "4", "sources", "2", "bridgeCount"}), 33);
         }},
        {"currentScene is 11, outside the whole numbers 0 to 10",
         [](cJSON* r) { setNumber(at(r, {"currentScene"}), 11); }},
        {"validScenes is 1024", [](cJSON* r) { setNumber(at(r, {"validScenes"}), 1024); }},
        {"global: volume is 256",
         [](cJSON* r) {
             setNumber(at(r, {"global", "volume"}), 256);
         }},
        {"global: volume is 1.5",
         [](cJSON* r) {
             setNumber(at(r, {"global", "volume"}), 1.5);
         }},
        {"global: sourceList has 22 hex digits; an even number up to 20 belongs",
         [](cJSON* r) {
             setString(at(r, {"global", "sourceList"}), "0001020304050607080900");
         }},
        {"mcu: password has 26 hex digits",
         [](cJSON* r) {
             setString(at(r, {"mcu", "password"}), std::string(26, '1'));
         }},
        {"ktv item 5 is 65536",
         [](cJSON* r) {
             // The file names ktv items from 1, so array index 4 is item 5 and index 0 is item 1.
             // Item 1 is refused already at 256.
             setNumber(at(r, {"ktv", "4"}), 65536);
         }},
        {"ktv item 1 is 256",
         [](cJSON* r) {
             setNumber(at(r, {"ktv", "0"}), 256);
         }},
        {"memory: 1028 words, more than the 1024 the device keeps",
         [](cJSON* r) {
             // The filled state has 3 words. The addresses 0x10000 to 0x10400 miss all three, so
             // 1025 new keys make 1028 words.
             cJSON* memory = at(r, {"memory"});
             for (int i = 0; i < 1025; ++i) {
                 char key[16];
                 std::snprintf(key, sizeof key, "%08x", 0x10000 + i);
                 cJSON_AddNumberToObject(memory, key, i);
             }
         }},
        {"memory: the address \"12345\" is not 8 hex digits",
         [](cJSON* r) { cJSON_AddNumberToObject(at(r, {"memory"}), "12345", 1); }},
        {"sceneNames[9] has 30 hex digits where 32 belong",
         [](cJSON* r) {
             // 32 hex digits are 16 bytes; 30 leave one byte short.
             setString(at(r, {"sceneNames", "9"}), std::string(30, 'f'));
         }},
        {"sceneBlocks[3][63] has 126 hex digits where 128 belong",
         [](cJSON* r) {
             // A block line holds 128 hex digits, 64 bytes; 126 leave one byte short.
             setString(at(r, {"sceneBlocks", "3", "63"}), std::string(126, 'f'));
         }},
    };
    // Each case parses the good text again, so damage from one case never carries into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::unique_ptr<cJSON, JsonDelete> root(cJSON_Parse(good.c_str()));
        ASSERT_NE(root, nullptr);
        c.damage(root.get());
        const std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(root.get()),
                                                                &cJSON_free);
        auto state = std::make_unique<DeviceState>();
        // A copy made before parsing; a refused parse must leave the state equal to it.
        const auto before = std::make_unique<DeviceState>(*state);
        std::string error;
        EXPECT_FALSE(parseStateText(text.get(), *state, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_TRUE(*state == *before);
    }

    auto state = std::make_unique<DeviceState>();
    std::string error;
    // Half a file is not valid JSON. "[]" is valid JSON but not an object, so it is refused as not
    // a state file.
    EXPECT_FALSE(parseStateText(good.substr(0, good.size() / 2), *state, error));
    EXPECT_NE(error.find("not JSON"), std::string::npos) << error;
    EXPECT_FALSE(parseStateText("[]", *state, error));
    EXPECT_NE(error.find("not a state file"), std::string::npos) << error;
}

TEST(StateFile, AFolderThatIsGoneFailsTheLoadOrTheSaveWithTheFileNamed) {
    test::TempDir dir;
    const std::string nowhere = dir.file("no-folder/amp.json");
    auto state = std::make_unique<DeviceState>();
    std::string message;
    StateFile missing(nowhere);
    EXPECT_EQ(missing.load(*state, message), StateFile::Load::Refused);
    // The lock is the file's path plus ".lock". Its folder does not exist, so the load is Refused
    // before any file is read.
    EXPECT_NE(message.find("cannot make the lock " + nowhere + ".lock"), std::string::npos) << message;

    const auto folder = dir.path() / "gone";
    std::filesystem::create_directories(folder);
    StateFile file((folder / "amp.json").string());
    // Fresh means no file exists yet. The folder is then removed under the loaded StateFile, so
    // the save cannot create its file.
    ASSERT_EQ(file.load(*state, message), StateFile::Load::Fresh) << message;
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(file.save(*state, message));
    EXPECT_NE(
        message.find("cannot write the state file " + (folder / "amp.json").string() + ": cannot create"),
        std::string::npos)
        << message;
}

} // namespace
} // namespace nevrix::sim
