/*
 * Tests reading and writing scene (.spf) and whole-configuration (.wpf) profile files. The
 * parameterised suite runs its round-trip and refusal tests under four model records that
 * flagCases builds from the built-in record, each with feature flags and channel counts changed,
 * and ModelScope installs each record for the test. Seeded profiles from scramble are written,
 * read back and compared with diffProfiles, and a refused file must leave every target
 * byte-identical. Stand-alone tests fix the exact text of a small record's file and check
 * scene-name encoding, legacy code-page model names, clamping of out-of-range values, independence
 * from the locale, failed saves and file kind by extension.
 */
#include "model/ProfileFile.h"

#include "model/Base64.h"
#include "model/LegacyText.h"
#include "model/ProfileDiff.h"

#include "ModelScope.h"
#include "ProfileFileHelpers.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cJSON.h>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sys/resource.h>
#include <vector>

namespace nevrix {
namespace {

using test::builtInRecord;
using test::ModelScope;
using test::mutateJson;
using test::readFile;
using test::scramble;
using test::TempDir;
using test::writeFileText;

// One model record for the suite to run under. name becomes the test-name suffix and is what
// PrintTo shows.
struct FlagCase {
    const char* name;
    ModelCfg cfg;
};

// gtest calls PrintTo to show a parameter. Printing only the name keeps failure messages short;
// otherwise gtest would dump the record's raw bytes.
void PrintTo(const FlagCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<FlagCase> flagCases() {
    std::vector<FlagCase> cases;
    cases.push_back({"BuiltIn", builtInRecord()});

    // Both mixers are off, and the input, link and calibration counts are changed along with the
    // channel count.
    ModelCfg plain = builtInRecord();
    plain.mENABLE_INPUT_MIXER = false;
    plain.mENABLE_CROSS_SOURCE_MIX = false;
    plain.mOUT_CHANNEL_NUMBER = 7; // odd: three bridge pairs
    plain.mOUT_LINK_NUMBER = 7;
    plain.mAUTO_CAL_CHANNEL_NUM = 7;
    plain.mMAX_INPUT_CHANNEL_NUMBER = 4;
    plain.mHI_INPUT_CHANNEL_NUMBER = 4;
    plain.mMIXER_MAX_INPUT_CH = 4;
    cases.push_back({"NoMixerSevenChannels", plain});

    // Cross-source mixing is off but the CS47048 mixer format is on, with two split channels.
    // sceneFailures takes either flag as a reason to accept a file without csmViceGain. The noise
    // threshold and power-off delay members are switched on too.
    ModelCfg cs = builtInRecord();
    cs.mENABLE_CROSS_SOURCE_MIX = false;
    cs.mMXIER_CMD_FORMAT_CS47048 = true;
    cs.mSPLIT_CROSS_SOURCE_MIX_CH = 2;
    cs.mENABLE_NOISE_THRESHOLD = true;
    cs.mENABLE_POWEROFF_DELAY = true;
    cases.push_back({"Cs47048SplitMixThresholdPowerOff", cs});

    // Eight outputs, two monitor outputs, a changed first DSP2 input and a changed mSwModelID.
    // Even channels have 21 bands and odd ones 11, so band counts differ between channels.
    ModelCfg dsp2 = builtInRecord();
    dsp2.mOUT_CHANNEL_NUMBER = 8;
    dsp2.mOUT_CHANNEL_MONITOR_NUMBER = 2;
    dsp2.mFIRST_IN_CH_RUN_ON_DSP2 = 6;
    dsp2.mOUTPUT_EQ_NUMBER = 21;
    // Every one of the kChannelSlots slots is set, not only the eight channels in use.
    for (int c = 0; c < kChannelSlots; ++c) {
        dsp2.mOUT_CH_EQ_BANDS[c] = c % 2 == 0 ? 21 : 11;
    }
    dsp2.mSwModelID = 40;
    cases.push_back({"SecondDspMixedBandCounts", dsp2});
    return cases;
}

// Targets of a whole-configuration load, with something in every part to see that a refused
// file leaves it all alone.
struct Targets {
    std::unique_ptr<Profile> current = std::make_unique<Profile>();
    std::vector<Profile> scenes = std::vector<Profile>(kSceneCount);
    SceneNames names{};

    // The readers and writers take a span of exactly kSceneCount profiles. The vector is built
    // with that many elements, so this view stays inside it.
    std::span<Profile, kSceneCount> sceneSpan() {
        return std::span<Profile, kSceneCount>(scenes.data(), kSceneCount);
    }
};

// Five names fill the first slots: a plain word, one mixing Latin and CJK characters, eight
// letters, an empty name and a single letter. The other slots stay zero. Each text is copied
// without a terminator, so "ABCDEFGH" uses all eight UTF-16 units of a slot.
SceneNames sampleNames() {
    SceneNames names{};
    const std::u16string texts[] = {u"Rock", u"\u00DCber\u65E5\u672C", u"ABCDEFGH", u"", u"x"};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        std::copy(texts[i].begin(), texts[i].end(), names[i].begin());
    }
    return names;
}

// The ModelScope member installs the parameter's record before any test body runs and restores the
// built-in table when the fixture is destroyed. So scramble, the writers and the readers all see
// the record under test.
class ProfileFileSuite : public ::testing::TestWithParam<FlagCase> {
protected:
    ProfileFileSuite() : mScope(GetParam().cfg) {}

    // Builds the file text in memory from a seeded profile, without touching the disk.
    std::string sceneText(unsigned seed) {
        auto p = std::make_unique<Profile>();
        scramble(*p, seed);
        return profileFileText(*p);
    }

    // The current profile uses seed 1 and scene i uses seed 10 + i. WholeConfigRoundTrip rebuilds
    // the same seeds to compare with what was loaded.
    std::string wholeText() {
        Targets t;
        scramble(*t.current, 1);
        for (int i = 0; i < kSceneCount; ++i) {
            scramble(t.scenes[i], 10u + static_cast<unsigned>(i));
        }
        return wholeConfigFileText(*t.current, t.sceneSpan(), sampleNames());
    }

    TempDir mDir;

private:
    ModelScope mScope;
};

TEST_P(ProfileFileSuite, SceneFileRoundTripKeepsEveryStoredMember) {
    auto saved = std::make_unique<Profile>();
    scramble(*saved, 7);
    const std::string path = mDir.file("tune.spf");
    ASSERT_TRUE(writeProfileFile(*saved, path));

    auto loaded = std::make_unique<Profile>();
    loaded->compThreshold[0] = 11.0f; // not stored: the load must leave it
    ProfileFileHeader header;
    const ProfileFileResult r = readProfileFile(path, *loaded, &header);
    ASSERT_TRUE(r) << r.detail;
    // Reports each differing member as its own failure, so a bad round trip names every lost
    // member instead of giving one bare false.
    for (const ProfileDifference& d : diffProfiles(*saved, *loaded)) {
        ADD_FAILURE() << d.member << ": " << d.first << " | " << d.second;
    }
    EXPECT_EQ(loaded->compThreshold[0], 11.0f);
    // The header must read model 96 and "NX-1280" under every parameter, including the record
    // whose mSwModelID was changed.
    EXPECT_EQ(header.model, 96);
    EXPECT_EQ(header.modelName, "NX-1280");

    // Every file we write has the model's channel count and N / 2 bridge pairs.
    cJSON* root = cJSON_Parse(readFile(path).c_str());
    const int n = GetParam().cfg.mOUT_CHANNEL_NUMBER;
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(root, "channels")), n);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(root, "bridgeOutputs")), n / 2);
    cJSON_Delete(root);
}

TEST_P(ProfileFileSuite, WholeConfigRoundTrip) {
    const std::string path = mDir.file("car.wpf");
    ASSERT_EQ(writeFileText(path, wholeText()), true);
    Targets t;
    // The load goes into fresh, default Targets, so only what the file holds can match the seeded
    // profiles.
    const ProfileFileResult r = readWholeConfigFile(path, *t.current, t.sceneSpan(), t.names);
    ASSERT_TRUE(r) << r.detail;
    auto expected = std::make_unique<Profile>();
    scramble(*expected, 1);
    EXPECT_TRUE(diffProfiles(*expected, *t.current).empty());
    for (int i = 0; i < kSceneCount; ++i) {
        scramble(*expected, 10u + static_cast<unsigned>(i));
        EXPECT_TRUE(diffProfiles(*expected, t.scenes[i], false).empty()) << "scene " << i + 1;
    }
    EXPECT_EQ(t.names, sampleNames());
}

TEST_P(ProfileFileSuite, ReaderAcceptsAnyKeyCaseOrderExtraKeysAndReals) {
    const std::string good = sceneText(3);
    // The edits run in order: every key is upper-cased, every object's members are reversed,
    // unknown keys are added at the top level and inside channel 0, and a 0/1 member is replaced
    // by a JSON true.
    std::string text = mutateJson(good, [](cJSON* root) {
        test::upperCaseKeys(root);
        test::reverseMembers(root);
        cJSON_AddItemToObject(root, "writtenBy", cJSON_CreateString("another installation"));
        // A JSON boolean where a 0/1 number is written (channel 0 of seed 3 has its phase inverted).
        cJSON_ReplaceItemInObject(cJSON_GetArrayItem(cJSON_GetObjectItem(root, "CHANNELS"), 0), "PHASE",
                                  cJSON_CreateTrue());
        // After upperCaseKeys the lookups use upper-case names. cJSON_GetObjectItem matches keys
        // case-insensitively, but the added keys keep the case given here.
        cJSON_AddItemToObject(cJSON_GetArrayItem(cJSON_GetObjectItem(root, "CHANNELS"), 0), "extra",
                              cJSON_CreateObject());
    });
    // Every integer written as a real.
    text = std::regex_replace(text, std::regex(R"(([:\[,])(-?\d+)(?=[,\]\}]))"), "$1$2.0");
    // The regex turns ":12," into ":12.0,". It leaves ":-17.9," alone, because a match needs a
    // comma, bracket or brace straight after the digits. This check confirms that the upper-casing
    // reached the keys nested in the channels.
    ASSERT_NE(text.find("\"EQSIZE\":"), std::string::npos);
    auto expected = std::make_unique<Profile>();
    scramble(*expected, 3);
    auto loaded = std::make_unique<Profile>();
    const ProfileFileResult r = parseProfileText(text, *loaded);
    ASSERT_TRUE(r) << r.detail;
    EXPECT_TRUE(diffProfiles(*expected, *loaded).empty());
}

using Mutation = std::function<void(cJSON*)>;

// Returns null when channels is missing or c is past its end, since cJSON's lookups give null for
// either.
cJSON* channel(cJSON* body, int c) {
    return cJSON_GetArrayItem(cJSON_GetObjectItem(body, "channels"), c);
}

// Exactly one of mutation and raw is set. raw edits the text itself, for damage that a cJSON round
// trip cannot produce, such as a cut, trailing text or a duplicate key.
struct FailureCase {
    const char* name;
    Mutation mutation; // applied to the parsed good text; null for the raw edits below
    std::function<std::string(const std::string&)> raw;
    ProfileFileError expected;
};

// Members that depend on feature flags get their cases only under records that have those flags
// set.
std::vector<FailureCase> sceneFailures(const ModelCfg& cfg) {
    std::vector<FailureCase> cases = {
        {"another model", [](cJSON* r) { cJSON_ReplaceItemInObject(r, "model", cJSON_CreateNumber(97)); },
         nullptr, ProfileFileError::OtherModel},
        {"truncated", nullptr, [](const std::string& t) { return t.substr(0, t.size() / 2); },
         ProfileFileError::NotJson},
        {"empty", nullptr, [](const std::string&) { return std::string(); }, ProfileFileError::NotJson},
        {"not an object", nullptr, [](const std::string&) { return std::string("[1,2]"); },
         ProfileFileError::NotJson},
        {"text after the object", nullptr, [](const std::string& t) { return t + "{}"; },
         ProfileFileError::NotJson},
        {"one band missing",
         [](cJSON* r) { cJSON_DeleteItemFromArray(cJSON_GetObjectItem(channel(r, 1), "eqArray"), 0); },
         nullptr, ProfileFileError::BadContent},
        {"eqSize beyond the arrays",
         [](cJSON* r) {
             cJSON* ch = channel(r, 0);
             cJSON* eq = cJSON_GetObjectItem(ch, "eqArray");
             // Grows channel 0 to 32 bands using copies of band 0 and sets eqSize to 32. The
             // reader must refuse this with TooLarge, not BadContent.
             while (cJSON_GetArraySize(eq) < 32) {
                 cJSON_AddItemToArray(eq, cJSON_Duplicate(cJSON_GetArrayItem(eq, 0), true));
             }
             cJSON_ReplaceItemInObject(ch, "eqSize", cJSON_CreateNumber(32));
         },
         nullptr, ProfileFileError::TooLarge},
        {"channels beyond the arrays",
         [](cJSON* r) {
             cJSON* chs = cJSON_GetObjectItem(r, "channels");
             // Using <= stops at kChannelSlots + 1 entries, one more than there are channel slots.
             while (cJSON_GetArraySize(chs) <= kChannelSlots) {
                 cJSON_AddItemToArray(chs, cJSON_Duplicate(cJSON_GetArrayItem(chs, 0), true));
             }
         },
         nullptr, ProfileFileError::TooLarge},
        {"one channel too many",
         [](cJSON* r) {
             cJSON* chs = cJSON_GetObjectItem(r, "channels");
             // A single extra channel still fits within kChannelSlots on these records but no
             // longer matches the model's channel count. The case expects BadContent rather than
             // TooLarge.
             cJSON_AddItemToArray(chs, cJSON_Duplicate(cJSON_GetArrayItem(chs, 0), true));
         },
         nullptr, ProfileFileError::BadContent},
        {"no model", [](cJSON* r) { cJSON_DeleteItemFromObject(r, "model"); }, nullptr,
         ProfileFileError::BadContent},
        {"source is text", [](cJSON* r) { cJSON_ReplaceItemInObject(r, "source", cJSON_CreateString("5")); },
         nullptr, ProfileFileError::BadContent},
        {"short inputs row",
         [](cJSON* r) {
             // Row 9 exists because the writer writes one inputs row for each of the kSourceCount
             // sources.
             cJSON_DeleteItemFromArray(cJSON_GetArrayItem(cJSON_GetObjectItem(r, "inputs"), 9), 0);
         },
         nullptr, ProfileFileError::BadContent},
        {"crossover side missing",
         [](cJSON* r) { cJSON_DeleteItemFromObject(cJSON_GetObjectItem(channel(r, 0), "crossover"), "lp"); },
         nullptr, ProfileFileError::BadContent},
        {"band not an object",
         [](cJSON* r) {
             cJSON_ReplaceItemInArray(cJSON_GetObjectItem(channel(r, 0), "eqArray"), 0,
                                      cJSON_CreateNumber(1));
         },
         nullptr, ProfileFileError::BadContent},
        // Keys are found case-insensitively: which of two equal keys counts would be chance.
        {"a key twice", nullptr, [](const std::string& t) { return "{\"mainVolume\":3," + t.substr(1); },
         ProfileFileError::BadContent},
        {"a key twice in another case", nullptr,
         [](const std::string& t) { return "{\"SOURCE\":3," + t.substr(1); }, ProfileFileError::BadContent},
        {"a channel key twice",
         [](cJSON* r) { cJSON_AddItemToObject(channel(r, 2), "Gain", cJSON_CreateNumber(-3)); }, nullptr,
         ProfileFileError::BadContent},
        // The parser ends a key at a NUL, so this one would be read as "mainVolume".
        {"escaped NUL inside a key", nullptr,
         [](const std::string& t) {
             return std::regex_replace(t, std::regex("\"mainVolume\":"), "\"mainVolume\\u0000x\":");
         },
         ProfileFileError::BadContent},
        {"NUL byte inside a key", nullptr,
         [](const std::string& t) {
             // The length 15 keeps the raw NUL byte and the text after it; a C string would stop
             // at the NUL.
             return std::regex_replace(t, std::regex("\"mainVolume\":"),
                                       std::string("\"mainVolume\0x\":", 15));
         },
         ProfileFileError::BadContent},
    };
    // inputMixVolume is a required member only when the record has the input mixer, so its absence
    // is an error only then.
    if (cfg.mENABLE_INPUT_MIXER) {
        cases.push_back({"no inputMixVolume",
                         [](cJSON* r) { cJSON_DeleteItemFromObject(r, "inputMixVolume"); }, nullptr,
                         ProfileFileError::BadContent});
    }
    if (cfg.mENABLE_POWEROFF_DELAY) {
        cases.push_back({"no powerOffDelay", [](cJSON* r) { cJSON_DeleteItemFromObject(r, "powerOffDelay"); },
                         nullptr, ProfileFileError::BadContent});
    }
    if (cfg.mENABLE_CROSS_SOURCE_MIX || cfg.mMXIER_CMD_FORMAT_CS47048) {
        // Older files lack the cross-source partners; they still load.
        cases.push_back({"no csmViceGain", [](cJSON* r) { cJSON_DeleteItemFromObject(r, "csmViceGain"); },
                         nullptr, ProfileFileError::Ok});
    }
    return cases;
}

TEST_P(ProfileFileSuite, RefusedSceneFilesChangeNothing) {
    const std::string good = sceneText(5);
    for (const FailureCase& c : sceneFailures(GetParam().cfg)) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same good text, written with seed 5, and is saved over the
        // same case.spf path.
        const std::string text = c.raw ? c.raw(good) : mutateJson(good, c.mutation);
        const std::string path = mDir.file("case.spf");
        ASSERT_TRUE(writeFileText(path, text));
        auto target = std::make_unique<Profile>();
        // The target is filled with seed 99 beforehand, so a partial load would show up as a
        // difference from the copy.
        scramble(*target, 99);
        const auto before = std::make_unique<Profile>(*target);
        const ProfileFileResult r = readProfileFile(path, *target);
        EXPECT_EQ(r.error, c.expected) << r.detail;
        // The Ok case checks only the error code, because a file that loads is allowed to change
        // the target.
        if (c.expected != ProfileFileError::Ok) {
            EXPECT_FALSE(r.detail.empty());
            EXPECT_TRUE(diffProfiles(*before, *target).empty());
            // memcmp over the whole Profile also covers members that diffProfiles ignores, such as
            // compThreshold, which the files do not store.
            EXPECT_EQ(std::memcmp(before.get(), target.get(), sizeof(Profile)), 0);
        }
    }
}

TEST_P(ProfileFileSuite, RefusedWholeConfigFilesChangeNothing) {
    const std::string good = wholeText();
    // Each mutation breaks one part of the whole file: the names array, a name's type, the last
    // scene, the current profile, the model number, or a duplicate key in one scene.
    const std::vector<std::pair<const char*, Mutation>> cases = {
        {"nine scene names",
         [](cJSON* r) { cJSON_DeleteItemFromArray(cJSON_GetObjectItem(r, "sceneName"), 9); }},
        {"scene name not text",
         [](cJSON* r) {
             cJSON_ReplaceItemInArray(cJSON_GetObjectItem(r, "sceneName"), 2, cJSON_CreateNumber(1));
         }},
        {"band missing in the last scene",
         [](cJSON* r) {
             cJSON* scene = cJSON_GetArrayItem(cJSON_GetObjectItem(r, "sceneArray"), 9);
             cJSON_DeleteItemFromArray(cJSON_GetObjectItem(channel(scene, 0), "eqArray"), 0);
         }},
        {"no current profile", [](cJSON* r) { cJSON_DeleteItemFromObject(r, "currentProfile"); }},
        {"another model", [](cJSON* r) { cJSON_ReplaceItemInObject(r, "model", cJSON_CreateNumber(95.5)); }},
        {"a scene's key twice",
         [](cJSON* r) {
             cJSON* scene = cJSON_GetArrayItem(cJSON_GetObjectItem(r, "sceneArray"), 4);
             cJSON_AddItemToObject(scene, "LINKMODE", cJSON_CreateNumber(1));
         }},
    };
    for (const auto& [name, mutation] : cases) {
        SCOPED_TRACE(name);
        Targets t;
        scramble(*t.current, 40);
        for (int i = 0; i < kSceneCount; ++i) {
            scramble(t.scenes[i], 50u + static_cast<unsigned>(i));
        }
        // Name 0 is marked, and name 1 is left zero from Targets' value-initialisation. An
        // overwritten name and a filled-in name would both show.
        t.names[0][0] = u'Z';
        const auto before = std::make_unique<Profile>(*t.current);
        const std::vector<Profile> scenesBefore = t.scenes;
        const ProfileFileResult r =
            parseWholeConfigText(mutateJson(good, mutation), *t.current, t.sceneSpan(), t.names);
        EXPECT_FALSE(r);
        // All targets are compared as raw bytes, the current profile and all kSceneCount scenes,
        // so a refused file must not have written into any of them.
        EXPECT_EQ(std::memcmp(before.get(), t.current.get(), sizeof(Profile)), 0);
        EXPECT_EQ(std::memcmp(scenesBefore.data(), t.scenes.data(), sizeof(Profile) * kSceneCount), 0);
        EXPECT_EQ(t.names[0][0], u'Z');
        EXPECT_EQ(t.names[1][0], 0);
    }
}

// The lambda turns each record's name into the test-name suffix, for example
// Models/ProfileFileSuite.WholeConfigRoundTrip/BuiltIn.
INSTANTIATE_TEST_SUITE_P(Models, ProfileFileSuite, ::testing::ValuesIn(flagCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// A record small enough that its whole file can be checked by eye.
ModelCfg smallRecord() {
    // Two of everything: outputs, links, inputs of each kind, mixer ports and bands, with both the
    // noise-threshold and power-off-delay members switched on.
    ModelCfg c = builtInRecord();
    c.mOUT_CHANNEL_NUMBER = 2;
    c.mOUT_LINK_NUMBER = 2;
    c.mOUT_LINK_STAGE1_NUM = 2;
    c.mAUTO_CAL_CHANNEL_NUM = 2;
    c.mMAX_INPUT_CHANNEL_NUMBER = 2;
    for (int* count :
         {&c.mOPT_INPUT_CHANNEL_NUMBER, &c.mBT_INPUT_CHANNEL_NUMBER, &c.mAUX_INPUT_CHANNEL_NUMBER,
          &c.mHI_INPUT_CHANNEL_NUMBER, &c.mUDP_INPUT_CHANNEL_NUMBER, &c.mSCP_INPUT_CHANNEL_NUMBER}) {
        *count = 2;
    }
    c.mMIXER_MAX_INPUT_CH = 2;
    c.mMIXER_MAX_OUTPUT_CH = 2;
    c.mOUTPUT_EQ_NUMBER = 2;
    for (int& bands : c.mOUT_CH_EQ_BANDS) {
        bands = 2;
    }
    c.mENABLE_NOISE_THRESHOLD = true;
    c.mENABLE_POWEROFF_DELAY = true;
    return c;
}

TEST(ProfileFileGolden, SceneFileMatchesByteForByte) {
    ModelScope scope(smallRecord());
    auto p = std::make_unique<Profile>();
    // A few members are set away from their defaults, so the stored file shows that each kind of
    // value is written.
    p->channels[0].gain = -5.5f;
    p->channels[1].delay = 1.25f;
    p->eqArray[1][1].eqGain = 2.5f;
    p->eqArray[1][1].eqFactor = 0.707f;
    p->eqArray[0][0].enable = false;
    p->mainVolumeMute = true;
    p->powerOffDelay = 3;
    p->linkOutputs[0] = 1;
    p->showOutChEqualizer[1] = true;
    const std::string goldenPath = std::string(NEVRIX_MODEL_TEST_DATA) + "/small.spf";
    // When NEVRIX_UPDATE_GOLDEN is set, the stored file is rewritten from the current writer
    // before the comparison. Without it, a missing file fails the empty check.
    if (std::getenv("NEVRIX_UPDATE_GOLDEN") != nullptr) {
        ASSERT_TRUE(writeProfileFile(*p, goldenPath));
    }
    const std::string golden = readFile(goldenPath);
    ASSERT_FALSE(golden.empty());
    // Both the text built in memory and the file on disk must equal the stored file byte for byte.
    EXPECT_EQ(profileFileText(*p), golden);

    TempDir dir;
    ASSERT_TRUE(writeProfileFile(*p, dir.file("small.spf")));
    EXPECT_EQ(readFile(dir.file("small.spf")), golden) << "the file holds exactly the text, no line end";
}

TEST(ProfileFileNames, SceneNamesAreTwentyFourBase64CharactersOfSixteenBytes) {
    ModelScope scope(smallRecord());
    const std::vector<Profile> scenes(kSceneCount);
    const auto current = std::make_unique<Profile>();
    const std::string text = wholeConfigFileText(
        *current, std::span<const Profile, kSceneCount>(scenes.data(), kSceneCount), sampleNames());
    cJSON* root = cJSON_Parse(text.c_str());
    cJSON* names = cJSON_GetObjectItem(root, "sceneName");
    ASSERT_EQ(cJSON_GetArraySize(names), kSceneCount);
    // A name of eight UTF-16 units is sixteen bytes. Base64 writes these as six groups of four
    // characters, 24 in all, and the last group holds one byte and so ends in two '='.
    EXPECT_STREQ(cJSON_GetArrayItem(names, 0)->valuestring, "UgBvAGMAawAAAAAAAAAAAA==");
    EXPECT_STREQ(cJSON_GetArrayItem(names, 3)->valuestring, "AAAAAAAAAAAAAAAAAAAAAA==");
    for (cJSON* e = names->child; e != nullptr; e = e->next) {
        EXPECT_EQ(std::strlen(e->valuestring), 24u);
    }
    cJSON_Delete(root);

    // Characters outside the alphabet are skipped; output stops at 16 bytes.
    const auto bytes = base64Decode("Ug Bv\nAG*MA awAAAAAAAAAAAA==AAAA", 16);
    // Even after the skipped characters are removed, the input holds more than sixteen bytes of
    // data. So the size limit, not the end of the input, stops the output.
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes[0], 'R');
    EXPECT_EQ(bytes[6], 'k');
}

TEST(ProfileFileText, LegacyModelNameIsReadThroughTheCodePage) {
    TempDir dir;
    test::ScopedConfigHome home(dir.path()); // the default code page, whatever this machine has set
    const std::string good = profileFileText(Profile());
    // "你好" in GBK: not UTF-8.
    const std::string text = std::regex_replace(good, std::regex("NX-1280"), "\xC4\xE3\xBA\xC3");
    // These bytes are not valid UTF-8, so the reader converts the model name through the
    // configured code page. The header must hold the converted UTF-8 text.
    ProfileFileHeader header;
    auto p = std::make_unique<Profile>();
    ASSERT_TRUE(parseProfileText(text, *p, &header));
    EXPECT_EQ(header.modelName, "\xE4\xBD\xA0\xE5\xA5\xBD");
    // Plain ASCII passes through unchanged. With an unknown code page, the byte becomes U+FFFD,
    // whose UTF-8 form is EF BF BD.
    EXPECT_EQ(narrowToUtf8("plain", "GBK"), "plain");
    EXPECT_EQ(narrowToUtf8("\xFF", "NO-SUCH-CODE-PAGE"), "\xEF\xBF\xBD");
    // isValidUtf8 rejects an overlong two-byte form and a cut-off three-byte sequence, and accepts
    // a complete four-byte sequence.
    EXPECT_FALSE(isValidUtf8("\xC0\x80"));
    EXPECT_FALSE(isValidUtf8("\xE4\xBD"));
    EXPECT_TRUE(isValidUtf8("\xF0\x9F\x8E\xB5"));
}

TEST(ProfileFileText, ValuesThatWouldIndexArraysOrReachTheDeviceAreBroughtIntoRange) {
    const std::string good = profileFileText(Profile());
    const std::string text = mutateJson(good, [](cJSON* r) {
        cJSON_ReplaceItemInObject(r, "source", cJSON_CreateNumber(12));
        cJSON_ReplaceItemInObject(r, "currOutChannel", cJSON_CreateNumber(40));
        cJSON_ReplaceItemInArray(cJSON_GetObjectItem(r, "outputs"), 2, cJSON_CreateNumber(29));
        cJSON_ReplaceItemInArray(cJSON_GetObjectItem(r, "linkOutputs"), 3, cJSON_CreateNumber(12));
        cJSON* mix = cJSON_GetArrayItem(cJSON_GetArrayItem(cJSON_GetObjectItem(r, "inputMixVolume"), 0), 0);
        cJSON_ReplaceItemInArray(mix, 0, cJSON_CreateNumber(250));
        cJSON_ReplaceItemInArray(cJSON_GetArrayItem(cJSON_GetObjectItem(r, "csmViceSource"), 1), 0,
                                 cJSON_CreateNumber(-3));
        cJSON* ch = channel(r, 1);
        cJSON_ReplaceItemInObject(ch, "gain", cJSON_CreateNumber(9));
        cJSON_ReplaceItemInObject(ch, "delay", cJSON_CreateNumber(400));
        cJSON* hp = cJSON_GetObjectItem(cJSON_GetObjectItem(ch, "crossover"), "hp");
        cJSON_ReplaceItemInObject(hp, "fs", cJSON_CreateNumber(50000));
        cJSON_ReplaceItemInObject(hp, "type", cJSON_CreateNumber(5));
        cJSON_ReplaceItemInObject(hp, "slope", cJSON_CreateNumber(12));
        cJSON_ReplaceItemInObject(cJSON_GetObjectItem(ch, "crossover"), "bpType", cJSON_CreateNumber(7));
        cJSON* band = cJSON_GetArrayItem(cJSON_GetObjectItem(ch, "eqArray"), 4);
        cJSON_ReplaceItemInObject(band, "freq", cJSON_CreateNumber(5));
        cJSON_ReplaceItemInObject(band, "eqFactor", cJSON_CreateNumber(100));
        cJSON_ReplaceItemInObject(band, "eqGain", cJSON_CreateNumber(-40));
        cJSON_ReplaceItemInObject(ch, "solo", cJSON_CreateNumber(3));
        cJSON_ReplaceItemInArray(cJSON_GetObjectItem(r, "bridgeOutputs"), 1, cJSON_CreateNumber(-2));
        cJSON_ReplaceItemInArray(cJSON_GetArrayItem(cJSON_GetObjectItem(r, "inMixPhase"), 2), 1,
                                 cJSON_CreateNumber(7));
        cJSON_ReplaceItemInArray(cJSON_GetArrayItem(cJSON_GetObjectItem(r, "inputs"), 3), 4,
                                 cJSON_CreateNumber(0x1FF)); // input 8 of 8
        cJSON_ReplaceItemInArray(cJSON_GetArrayItem(cJSON_GetObjectItem(r, "csmViceGain"), 1), 1,
                                 cJSON_CreateNumber(1e9));
        cJSON_ReplaceItemInArray(cJSON_GetArrayItem(cJSON_GetObjectItem(r, "csmViceGain"), 1), 2,
                                 cJSON_CreateNumber(-99));
        // Only odd: kept.
        cJSON_ReplaceItemInObject(r, "subVolume", cJSON_CreateNumber(-77));
    });
    auto p = std::make_unique<Profile>();
    const ProfileFileResult r = parseProfileText(text, *p);
    ASSERT_TRUE(r) << r.detail;
    // Values used as indexes fall back to a fixed value rather than to the nearest bound. source
    // 12, currOutChannel 40 and output type 29 become 0, link 12 becomes -1 and vice source -3
    // becomes kNoViceSource.
    EXPECT_EQ(p->source, 0);
    EXPECT_EQ(p->currOutChannel, 0);
    EXPECT_EQ(p->outputs[2], 0);
    EXPECT_EQ(p->linkOutputs[3], -1);
    EXPECT_EQ(p->inputMixVolume[0][0][0], 100);
    EXPECT_EQ(p->csmViceSource[1][0], kNoViceSource);
    const ChannelConfig& ch = p->channels[1];
    // Measured values are clamped to their range instead. Gain 9 becomes 0, delay 400 becomes 15,
    // fs 50000 becomes 20000, band frequency 5 becomes 20 and eqGain -40 becomes -18.
    EXPECT_EQ(ch.gain, 0.0f);
    EXPECT_EQ(ch.delay, 15.0f);
    EXPECT_EQ(ch.crossover.hp.fs, 20000);
    EXPECT_EQ(ch.crossover.hp.type, 1);
    // The too-steep hp slope of 12 is lowered to 8, and the filter stays unbypassed because the
    // slope is not zero.
    EXPECT_EQ(ch.crossover.hp.slope, 8);
    EXPECT_FALSE(ch.crossover.hp.bypass);
    EXPECT_EQ(ch.crossover.bpType, 1);
    EXPECT_EQ(p->eqArray[1][4].freq, 20);
    EXPECT_FLOAT_EQ(p->eqArray[1][4].eqFactor, 28.852f);
    EXPECT_EQ(p->eqArray[1][4].eqGain, -18.0f);
    // Flags given as other numbers become 1, even the negative bridge value -2. The inputs word
    // 0x1FF loses its ninth bit and becomes 0xFF.
    EXPECT_EQ(ch.solo, 1);
    EXPECT_EQ(p->bridgeOutputs[1], 1);
    EXPECT_EQ(p->inMixPhase[2][1], 1);
    EXPECT_EQ(p->inputs[3][4], 0xFF);
    // csmViceGain is clamped to both sides: 1e9 becomes 6 and -99 becomes -32.
    EXPECT_EQ(p->csmViceGain[1][1], 6);
    EXPECT_EQ(p->csmViceGain[1][2], -32);
    EXPECT_EQ(p->subVolume, -77);
}

// Header numbers the reader used to store as they came: a main volume of 2147483647 or infinity
// reached the volume slider and, from there, the device.
TEST(ProfileFileText, HeaderNumbersAreBroughtIntoRange) {
    // Each case puts one number in place of one header member's value. 1e999 overflows a double
    // and parses as infinity. Every result must end inside mainVolume -60..40, acc 0..127 or
    // subVolume -128..127.
    const struct {
        const char* key;
        const char* number; // as written in the file
        std::int32_t Profile::*field;
        std::int32_t expected;
    } cases[] = {
        {"mainVolume", "2147483647", &Profile::mainVolume, 40},
        {"mainVolume", "1e308", &Profile::mainVolume, 40},
        {"mainVolume", "1e999", &Profile::mainVolume, 40}, // infinity once parsed
        {"mainVolume", "-1e999", &Profile::mainVolume, -60},
        {"mainVolume", "25", &Profile::mainVolume, 25},
        {"mainVolume", "-61", &Profile::mainVolume, -60},
        {"acc", "300", &Profile::acc, 127},
        {"acc", "-1", &Profile::acc, 0},
        {"acc", "7", &Profile::acc, 7},
        {"subVolume", "1e40", &Profile::subVolume, 127},
        {"subVolume", "-129", &Profile::subVolume, -128},
    };
    const std::string good = profileFileText(Profile());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.number);
        const std::string text =
            std::regex_replace(good, std::regex("\"" + std::string(c.key) + "\":-?[0-9.e]+"),
                               "\"" + std::string(c.key) + "\":" + c.number);
        // The regex replaces the key's whole number, including any sign, dot or exponent.
        // ASSERT_NE stops the case if the writer's text no longer matches the pattern.
        ASSERT_NE(text, good);
        auto p = std::make_unique<Profile>();
        const ProfileFileResult r = parseProfileText(text, *p);
        ASSERT_TRUE(r) << r.detail;
        // A pointer to a member lets one loop read mainVolume, acc or subVolume, whichever the
        // case names.
        EXPECT_EQ((*p).*c.field, c.expected);
    }
}

TEST(ProfileFileText, NumbersDoNotFollowTheProcessLocale) {
    const char* german = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        // Only LC_NUMERIC changes. That category sets the decimal point that printf and strtod
        // use.
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            german = name;
            break;
        }
    }
    if (german == nullptr) {
        GTEST_SKIP() << "no German locale installed";
    }
    char decimal[16];
    std::snprintf(decimal, sizeof decimal, "%g", 5.5);
    EXPECT_STREQ(decimal, "5,5") << "the locale must really use a comma for this test to mean anything";
    auto p = std::make_unique<Profile>();
    p->channels[0].gain = -5.5f;
    const std::string text = profileFileText(*p);
    auto q = std::make_unique<Profile>();
    const ProfileFileResult r = parseProfileText(text, *q);
    // The locale is set back before the first ASSERT that could end the test, so a failure cannot
    // leave a comma decimal point behind for later tests.
    std::setlocale(LC_NUMERIC, "C");
    // The default 5.8f, widened to double and printed in full, reads 5.8000001907348633. It must
    // appear with a dot even under the German locale.
    EXPECT_NE(text.find("\"eqFactor\":5.8000001907348633"), std::string::npos);
    EXPECT_NE(text.find("\"gain\":-5.5"), std::string::npos);
    ASSERT_TRUE(r) << r.detail;
    EXPECT_EQ(q->channels[0].gain, -5.5f);
    EXPECT_EQ(q->eqArray[0][0].eqFactor, 5.8f);
}

TEST(ProfileFileSave, FailedSaveLeavesTheOldFileIntact) {
    TempDir dir;
    const std::string path = dir.file("tune.spf");
    auto p = std::make_unique<Profile>();
    ASSERT_TRUE(writeProfileFile(*p, path));
    const std::string old = readFile(path);
    p->channels[0].gain = -3.0f;

    // A file size limit makes the write fail halfway, as a full disk would.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the size limit would otherwise send SIGXFSZ, which ends the process. With the signal
    // ignored, the write fails with an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // The soft limit drops to 1024 bytes so the save fails partway through. The hard limit stays
    // as it was, so the soft limit can be raised back afterwards.
    rlimit small{1024, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const ProfileFileResult r = writeProfileFile(*p, path);
    // The limit and the signal handler are put back straight after the save, before any check
    // runs.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(r.error, ProfileFileError::CannotWrite) << r.detail;
    EXPECT_STREQ(profileFileErrorKey(r.error), "profile_create_error");
    // The old bytes must survive the failed save, and the folder must hold only tune.spf.
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
        << "no temporary file left";

    // A missing parent folder gives CannotCreate. A missing file and a folder passed as a file
    // both give CannotRead.
    EXPECT_EQ(writeProfileFile(*p, dir.file("missing/tune.spf")).error, ProfileFileError::CannotCreate);
    EXPECT_EQ(readProfileFile(dir.file("nothing.spf"), *p).error, ProfileFileError::CannotRead);
    EXPECT_EQ(readProfileFile(dir.path().string(), *p).error, ProfileFileError::CannotRead);
    EXPECT_STREQ(profileFileErrorKey(ProfileFileError::CannotRead), "profile_load_error");
    EXPECT_STREQ(profileFileErrorKey(ProfileFileError::OtherModel), "software_not_match");
}

TEST(ProfileFileKinds, WholeConfigByExtension) {
    EXPECT_EQ(profileFileKind("a/b.WPF"), ProfileFileKind::WholeConfig);
    EXPECT_EQ(profileFileKind("car.wpf"), ProfileFileKind::WholeConfig);
    EXPECT_EQ(profileFileKind("car.spf"), ProfileFileKind::Scene);
    // Only the extension decides, in any letter case. A bare "wpf" has no extension, so it counts
    // as a scene file.
    EXPECT_EQ(profileFileKind("wpf"), ProfileFileKind::Scene);
}

} // namespace
} // namespace nevrix
