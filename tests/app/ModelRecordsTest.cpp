/*
 * Tests model records kept as JSON. Printing a record with modelRecordJson and reading it back
 * with parseModelRecord must give the same text, and a bad record is refused with a message naming
 * its first bad field. loadModelTable joins the built-in record, the demo records, records from
 * given folders and records from the user data folder, naming every file it skips. The tests also
 * drive the command-line tool to list records, print one, and follow the model of the virtual
 * device. Each test points XDG_DATA_HOME at an empty folder and restores the built-in table
 * afterwards.
 */
#include "app/ModelRecords.h"

#include "tests/CliRun.h"
#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace nevrix {
namespace {

// The record's JSON with one field's value replaced (the text after "name": up to the line end).
std::string withField(const std::string& json, const std::string& name, const std::string& value) {
    // The lazy match stops at the first line end, and the optional comma is captured and written
    // back, so a middle field keeps its comma and the last field gets none. For example,
    // "mFwModelID": 96, becomes "mFwModelID": 256, and only the first match is replaced.
    const std::regex field("\"" + name + "\": [^\n]*?(,?)\n");
    return std::regex_replace(json, field, "\"" + name + "\": " + value + "$1\n",
                              std::regex_constants::format_first_only);
}

// Fails the test if the text parses, and returns the message the parser left in error.
std::string parseError(const std::string& json) {
    std::string error;
    const auto cfg = parseModelRecord(json, error);
    EXPECT_FALSE(cfg.has_value());
    return error;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class ModelRecordsTest : public ::testing::Test {
protected:
    // Records of the user's own would join every table the tests build.
    void SetUp() override { setenv("XDG_DATA_HOME", noUserRecords.path().c_str(), 1); }
    // The data folder setting is removed and the built-in table reinstalled, since loading or
    // installing a table in a test replaces the table that all tests use.
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        useModelTable({gModelCfg, static_cast<std::size_t>(gModelCfgCount)});
    }
    test::TempDir noUserRecords;
};

TEST_F(ModelRecordsTest, PrintedRecordsReadBackUnchanged) {
    // Starts from the built-in records and adds every demo record, so each kind is checked to
    // print and parse back.
    std::vector<ModelCfg> records(gModelCfg, gModelCfg + gModelCfgCount);
    for (const DemoRecordText& demo : demoModelRecords()) {
        std::string error;
        const auto cfg = parseModelRecord(demo.json, error);
        ASSERT_TRUE(cfg) << demo.name << ": " << error;
        // The shipped file is exactly what the program prints for it.
        EXPECT_EQ(modelRecordJson(*cfg), demo.json) << demo.name;
        records.push_back(*cfg);
    }
    // A second round trip: printing the parsed record must give the same text, and the float value
    // and the UTF-16 skin path must survive it.
    for (const ModelCfg& cfg : records) {
        std::string error;
        const std::string json = modelRecordJson(cfg);
        const auto back = parseModelRecord(json, error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(modelRecordJson(*back), json);
        EXPECT_FLOAT_EQ(back->mEQ_FACTOR_MAX, cfg.mEQ_FACTOR_MAX);
        EXPECT_EQ(std::u16string_view(back->mSkinPath), std::u16string_view(cfg.mSkinPath));
    }
}

TEST_F(ModelRecordsTest, DemoRecordsUseTheHidPathAndSwitchOnEveryGatedWindow) {
    // An empty folder list leaves only built-in and demo records, because the user data folder is
    // empty. Demo records are recognised by an origin starting with "demo ".
    const ModelTableLoad load = loadModelTable({});
    EXPECT_TRUE(load.refusals.empty()) << load.refusals.front();
    std::vector<ModelCfg> demos;
    for (const ModelRecordEntry& e : load.records) {
        if (e.origin.starts_with("demo ")) {
            demos.push_back(e.cfg);
        }
    }
    ASSERT_EQ(demos.size(), 2u);
    struct Flag {
        const char* name;
        // A pointer to member lets one loop test every gated flag.
        bool ModelCfg::*member;
    };
    const Flag flags[] = {
        {"mENABLE_AUTO_CALIBRATION", &ModelCfg::mENABLE_AUTO_CALIBRATION},
        {"mENABLE_IRC_TARGET_CURVE", &ModelCfg::mENABLE_IRC_TARGET_CURVE},
        {"mENABLE_TARGET_EQ", &ModelCfg::mENABLE_TARGET_EQ},
        {"mENABLE_CUSTOM_EQ", &ModelCfg::mENABLE_CUSTOM_EQ},
        {"mENABLE_COMPRESSOR", &ModelCfg::mENABLE_COMPRESSOR},
        {"mENABLE_COMPRESSOR_ON", &ModelCfg::mENABLE_COMPRESSOR_ON},
        {"mENABLE_COMPRESSOR2", &ModelCfg::mENABLE_COMPRESSOR2},
        {"mENABLE_KTV", &ModelCfg::mENABLE_KTV},
        {"mENABLE_NOISE_THRESHOLD", &ModelCfg::mENABLE_NOISE_THRESHOLD},
        {"mENABLE_POWEROFF_DELAY", &ModelCfg::mENABLE_POWEROFF_DELAY},
        {"mENABLE_CS_AUTO", &ModelCfg::mENABLE_CS_AUTO},
        {"mUPDATE_FLASH_FIRST", &ModelCfg::mUPDATE_FLASH_FIRST},
    };
    for (const Flag& f : flags) {
        // Each flag has to be on in at least one of the two demo records, not necessarily in both.
        EXPECT_TRUE(std::any_of(demos.begin(), demos.end(), [&](const ModelCfg& c) { return c.*f.member; }))
            << f.name;
    }
    for (const ModelCfg& c : demos) {
        EXPECT_EQ(c.mJIELI_PLATFORM, 0) << c.mModelName;
        EXPECT_NE(std::string(c.mModelName).find("Demo"), std::string::npos);
        EXPECT_EQ(modelCapacityProblem(c), nullptr);
        // Another skin folder, so that a device of the model rebuilds the window for it.
        EXPECT_NE(std::u16string_view(c.mSkinPath), std::u16string_view(gModelCfg[0].mSkinPath));
    }
}

TEST_F(ModelRecordsTest, TheFirstBadFieldIsNamed) {
    const std::string good = modelRecordJson(gModelCfg[0]);
    // Builds an array of 31 values, one short of the 32 that mOUT_CH_EQ_BANDS needs. Appending
    // ",32" gives the full length but with a band count one above the allowed 0..31.
    std::string thirtyOne = "[31";
    for (int i = 1; i < 31; ++i) {
        thirtyOne += ",31";
    }
    struct Case {
        std::string json;
        std::string error; // the start of the message
    };
    // The cases cover range, type, length, character and cross-field checks, unknown and repeated
    // names, a missing field, a non-object and cut-off text.
    const Case cases[] = {
        {withField(good, "mOUT_CHANNEL_NUMBER", "33"), "mOUT_CHANNEL_NUMBER: 33 outside 1..32"},
        {withField(good, "mFwModelID", "256"), "mFwModelID: 256 outside 0..255"},
        {withField(good, "mSwModelID", "1.5"), "mSwModelID: 1.5 is not an integer"},
        {withField(good, "mCheckID", "1"), "mCheckID: not true or false"},
        {withField(good, "mMAX_DELAY_MS", "0"), "mMAX_DELAY_MS: 0 outside"},
        {withField(good, "mEQ_FACTOR_MAX", "null"), "mEQ_FACTOR_MAX: not a number"},
        {withField(good, "mOUT_CH_EQ_BANDS", thirtyOne + "]"), "mOUT_CH_EQ_BANDS: not an array of 32"},
        {withField(good, "mOUT_CH_EQ_BANDS", thirtyOne + ",32]"), "mOUT_CH_EQ_BANDS[31]: 32 outside 0..31"},
        {withField(good, "mModelName", "\"" + std::string(32, 'N') + "\""),
         "mModelName: 32 bytes, at most 31"},
        {withField(good, "mProgramTitle", "\"a\\u0001b\""), "mProgramTitle: holds a control character"},
        {withField(good, "mMCU_FILE", "\"../NX_MCU_UPG.bin\""), "mMCU_FILE: not a plain file name"},
        {withField(good, "mAlignStr", "\"fin\""), "mAlignStr: not \"end\""},
        {withField(good, "mHI_INPUT_CHANNEL_NUMBER", "9"),
         "mHI_INPUT_CHANNEL_NUMBER: 9 above mMAX_INPUT_CHANNEL_NUMBER (8)"},
        {withField(good, "mEQ_FACTOR_MIN", "30"), "mEQ_FACTOR_MIN: not below mEQ_FACTOR_MAX"},
        {withField(good, "mMAIN_VOLUME_SLIDER_DEFAULT", "41"), "mMAIN_VOLUME_SLIDER_DEFAULT: 41 above"},
        // Two faults: the first in record order is the one named.
        {withField(withField(good, "mMixerVol_Max", "101"), "mOUT_LINK_NUMBER", "-1"),
         "mOUT_LINK_NUMBER: -1"},
        {"{\"mSomething\": 1, " + good.substr(1), "mSomething: not a field of the model record"},
        {"{\"mCheckID\": true, " + good.substr(1), "mCheckID: given twice"},
        {std::regex_replace(good, std::regex("  \"mLOCK_HIDE\": false,\n"), ""), "mLOCK_HIDE: missing"},
        {"[" + good + "]", "not a JSON object"},
        {good.substr(0, good.size() / 2), "not JSON"},
    };
    for (const Case& c : cases) {
        const std::string error = parseError(c.json);
        // rfind with position 0 only looks for a match at the very start, so this checks that the
        // message begins with the wanted text.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error << "\nwanted: " << c.error;
    }
}

TEST_F(ModelRecordsTest, FoldersAddGoodRecordsAndNameEveryFileSkipped) {
    // The folder holds one good record, one with a field out of range, one repeating the built-in
    // id 96, and a non-JSON file, which is skipped without any refusal.
    test::TempDir dir;
    ModelCfg extra = gModelCfg[0];
    extra.mFwModelID = 150;
    writeFile(dir.file("b-good.json"), modelRecordJson(extra));
    writeFile(dir.file("a-bad.json"), withField(modelRecordJson(extra), "mOUT_CHANNEL_NUMBER", "0"));
    writeFile(dir.file("c-same-id.json"), modelRecordJson(gModelCfg[0]));
    writeFile(dir.file("notes.txt"), "not a record");

    ModelTableLoad load = loadModelTable({dir.path().string(), dir.file("missing")});
    // The table must hold the built-in record, the demo records and the one good file. Refusals
    // name a-bad.json before c-same-id.json, and the missing folder comes last.
    ASSERT_EQ(load.records.size(), 1u + demoModelRecords().size() + 1u);
    EXPECT_EQ(load.records.back().cfg.mFwModelID, 150);
    EXPECT_EQ(load.records.back().origin, dir.file("b-good.json"));
    ASSERT_EQ(load.refusals.size(), 3u);
    EXPECT_EQ(load.refusals[0], dir.file("a-bad.json") + ": mOUT_CHANNEL_NUMBER: 0 outside 1..32; skipped");
    EXPECT_EQ(load.refusals[1],
              dir.file("c-same-id.json") +
                  ": mFwModelID: 96 is already the model id of the record built in; skipped");
    EXPECT_EQ(load.refusals[2], dir.file("missing") + ": not a folder");

    // Installing the table keeps the current index at 0 and puts the folder record last, with its
    // file path as its origin.
    installModelTable(load);
    EXPECT_EQ(findModel(150), static_cast<int>(load.records.size()) - 1);
    EXPECT_EQ(modelRecordOrigin(findModel(150)), dir.file("b-good.json"));
    EXPECT_EQ(modelRecordOrigin(0), "built in");
    EXPECT_EQ(gModelIndex.load(), 0);
}

TEST_F(ModelRecordsTest, TheUserDataFolderIsRead) {
    test::TempDir data;
    std::filesystem::create_directories(data.path() / "nevrix" / "models");
    ModelCfg extra = gModelCfg[0];
    extra.mFwModelID = 151;
    writeFile((data.path() / "nevrix" / "models" / "mine.json").string(), modelRecordJson(extra));
    // Overrides the empty folder from SetUp; records are read from nevrix/models below
    // XDG_DATA_HOME.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const ModelTableLoad load = loadModelTable({});
    EXPECT_TRUE(load.refusals.empty());
    EXPECT_EQ(load.records.back().cfg.mFwModelID, 151);
}

TEST_F(ModelRecordsTest, CliListsEveryRecordWithItsOrigin) {
    test::TempDir dir;
    ModelCfg extra = gModelCfg[0];
    extra.mFwModelID = 152;
    writeFile(dir.file("extra.json"), modelRecordJson(extra));
    writeFile(dir.file("broken.json"), "{");
    // --models adds a folder. The list prints tab-separated index, model id, name, a fourth column
    // and origin, and a broken file is reported on standard error while the exit code stays 0.
    const auto run = test::runCliCommand({"--models", dir.path().string(), "model", "--list"});
    EXPECT_EQ(run.rc, 0) << run.err;
    EXPECT_NE(run.out.find("0\t96\tNX-1280\tvendor-tool\tbuilt in\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\t201\tNX-D16 Demo\thid-upgrade\tdemo models/nx-d16-demo.json\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("\t152\tNX-1280\tvendor-tool\t" + dir.file("extra.json") + "\n"),
              std::string::npos);
    EXPECT_EQ(run.err, "nevrix-cli: model record " + dir.file("broken.json") + ": not JSON; skipped\n");

    // What `model --id` prints is a record file that reads back as the same record.
    const auto one = test::runCliCommand({"model", "--id", "202"});
    EXPECT_EQ(one.rc, 0);
    std::string error;
    const auto back = parseModelRecord(one.out, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->mFwModelID, 202);
}

// A device of a demo model over the command line: the record follows the device (the tool has no
// window to rebuild, so it shakes hands again under the new record) and the read covers its
// channels; a state file keeps the model it was written for.
TEST_F(ModelRecordsTest, CliFollowsTheModelOfTheVirtualDevice) {
    test::TempDir dir;
    // --simulate with --sim-model 201 talks to a virtual device of that model, and the written
    // file must carry model 201 as the first key of an object.
    const auto sync =
        test::runCliCommand({"--simulate", "--sim-model", "201", "sync", "-o", dir.file("d16.spf")});
    EXPECT_EQ(sync.rc, 0) << sync.err;
    std::ifstream in(dir.file("d16.spf"));
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("{\"model\":201,"), std::string::npos) << written.substr(0, 400);

    const auto load = test::runCliCommand({"--simulate", "--sim-model", "201", "load", dir.file("d16.spf")});
    EXPECT_EQ(load.rc, 0) << load.err;
    EXPECT_NE(load.out.find("all "), std::string::npos) << load.out;

    const std::string state = dir.file("amp.json");
    // --sim-state keeps the virtual device's state in a file. After a run with model 202 the file
    // records that id, and a later run without --sim-model refuses the file with exit code 2.
    EXPECT_EQ(test::runCliCommand({"--sim-state", state, "--sim-model", "202", "status"}).rc, 0);
    std::ifstream stateIn(state);
    const std::string stateText((std::istreambuf_iterator<char>(stateIn)), std::istreambuf_iterator<char>());
    EXPECT_NE(stateText.find("\"modelId\": 202"), std::string::npos);
    const auto other = test::runCliCommand({"--sim-state", state, "status"});
    EXPECT_EQ(other.rc, 2);
    EXPECT_NE(other.err.find("written for model id 202"), std::string::npos) << other.err;

    struct Refused {
        std::vector<std::string> args;
        const char* message;
    };
    // Each of these is a usage error with exit code 2: an unknown or malformed model id, and a
    // virtual-device option that has no virtual device to apply to. --sim-model alone still
    // selects the virtual device, while --sim-delay without --simulate is refused.
    const Refused refused[] = {
        {{"--simulate", "--sim-model", "77", "status"}, "no model record has the model id 77"},
        {{"--simulate", "--sim-model", "x", "status"}, "x is not a model id"},
        // Without --simulate too: a model for the virtual device asks for the virtual device.
        {{"--sim-model", "77", "status"}, "no model record has the model id 77"},
        {{"--sim-delay", "5", "status"}, "apply to the virtual device"},
    };
    for (const Refused& r : refused) {
        const auto run = test::runCliCommand(r.args);
        EXPECT_EQ(run.rc, 2) << r.message;
        EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    }
}

} // namespace
} // namespace nevrix
