/*
 * Tests the model table: the built-in record's values, findModel's first-match rule, and
 * changeModel. changeModel stores the new index and, only when the skin folder differs, sets
 * gReloadPending and asks the ReloadTarget to close the window once. TearDown puts the built-in
 * table back, because useModelTable changes state that every test shares.
 */
#include "app/ModelCfg.h"

#include <gtest/gtest.h>

#include <array>

namespace nevrix {
namespace {

// Counts close requests, so a test can prove that no reload was asked for.
struct RecordingWindow : ReloadTarget {
    void postCloseForReload() override { ++closes; }
    int closes = 0;
};

// Copies the built-in record and changes only the id and skin path. The whole path array is
// cleared first so no tail of the old path remains, and the new skin text must fit in mSkinPath.
ModelCfg record(int fwId, const char16_t* skin) {
    ModelCfg c = gModelCfg[0];
    c.mFwModelID = fwId;
    std::u16string_view s(skin);
    std::fill(std::begin(c.mSkinPath), std::end(c.mSkinPath), u'\0');
    std::copy(s.begin(), s.end(), c.mSkinPath);
    return c;
}

class ModelTableTest : public ::testing::Test {
protected:
    void TearDown() override { useModelTable({gModelCfg, static_cast<std::size_t>(gModelCfgCount)}); }
    void install(std::span<const ModelCfg> table) { useModelTable(table); }
    RecordingWindow window;
};

TEST_F(ModelTableTest, BuiltInRecordHasTheTableValues) {
    const ModelCfg& c = currentModel();
    EXPECT_EQ(c.mFwModelID, 96);
    EXPECT_EQ(c.mSwModelID, 131);
    EXPECT_EQ(c.mOUT_CHANNEL_NUMBER, 12);
    EXPECT_FLOAT_EQ(c.mEQ_FACTOR_MAX, 28.852f);
    EXPECT_EQ(c.mDISCONNECT_BUTTON_COLOR, 0xFFFF0000u);
    EXPECT_EQ(std::u16string_view(c.mAlignStr), u"end");
    for (int bands : c.mOUT_CH_EQ_BANDS) {
        EXPECT_EQ(bands, 31);
    }
    EXPECT_EQ(modelCapacityProblem(c), nullptr);
}

TEST_F(ModelTableTest, FindModelReturnsFirstMatchOrMinusOne) {
    const std::array table = {record(96, u"skin\\a\\"), record(97, u"skin\\b\\"), record(97, u"skin\\c\\")};
    install(table);
    EXPECT_EQ(findModel(96), 0);
    EXPECT_EQ(findModel(97), 1);
    EXPECT_EQ(findModel(5), -1);
}

TEST_F(ModelTableTest, ChangeModelRefusesCurrentAndOutOfRangeIndices) {
    const std::array table = {record(96, u"skin\\a\\"), record(97, u"skin\\b\\")};
    install(table);
    // Index 0 is the current model, while -1, 2 and 100 fall outside the two-record table. None of
    // them may change the index, set the flag or close the window.
    for (int index : {0, -1, 2, 100}) {
        EXPECT_FALSE(changeModel(index, &window)) << index;
    }
    EXPECT_EQ(gModelIndex.load(), 0);
    EXPECT_FALSE(gReloadPending.load());
    EXPECT_EQ(window.closes, 0);
}

TEST_F(ModelTableTest, SameSkinSwitchesWithoutReload) {
    const std::array table = {record(96, u"skin\\a\\"), record(97, u"skin\\a\\")};
    install(table);
    // False here means only that no reload is needed: the index still moves to 1, because both
    // records name the same skin folder.
    EXPECT_FALSE(changeModel(1, &window));
    EXPECT_EQ(gModelIndex.load(), 1);
    EXPECT_FALSE(gReloadPending.load());
    EXPECT_EQ(window.closes, 0);
}

TEST_F(ModelTableTest, OtherSkinPostsOneCloseAfterStoringIndexAndFlag) {
    const std::array table = {record(96, u"skin\\a\\"), record(97, u"skin\\B\\")};
    install(table);
    // The window records index and flag at the moment it is asked to close. This proves both are
    // stored before the request, so a window reacting at once sees the new model.
    struct CheckingWindow : ReloadTarget {
        void postCloseForReload() override {
            sawIndex = gModelIndex.load();
            sawFlag = gReloadPending.load();
            ++closes;
        }
        int sawIndex = -1;
        bool sawFlag = false;
        int closes = 0;
    } checking;
    EXPECT_TRUE(changeModel(1, &checking));
    EXPECT_EQ(checking.closes, 1);
    EXPECT_EQ(checking.sawIndex, 1);
    EXPECT_TRUE(checking.sawFlag);
}

TEST_F(ModelTableTest, CapacityProblemsAreNamed) {
    struct Case {
        const char* what;
        void (*spoil)(ModelCfg&);
    };
    const Case cases[] = {
        {"33 outputs", [](ModelCfg& c) { c.mOUT_CHANNEL_NUMBER = 33; }},
        {"monitors past the slots", [](ModelCfg& c) { c.mOUT_CHANNEL_MONITOR_NUMBER = 21; }},
        {"32 bands", [](ModelCfg& c) { c.mOUTPUT_EQ_NUMBER = 32; }},
        {"per-channel bands", [](ModelCfg& c) { c.mOUT_CH_EQ_BANDS[5] = 40; }},
        {"35 inputs", [](ModelCfg& c) { c.mMAX_INPUT_CHANNEL_NUMBER = 35; }},
        {"source above max", [](ModelCfg& c) { c.mHI_INPUT_CHANNEL_NUMBER = 9; }},
        {"mix rows", [](ModelCfg& c) { c.mSPLIT_CROSS_SOURCE_MIX_CH = 27; }},
    };
    for (const Case& k : cases) {
        // Each case spoils a fresh copy of the built-in record in a single field, so each capacity
        // problem must be caught on its own.
        ModelCfg c = gModelCfg[0];
        k.spoil(c);
        EXPECT_NE(modelCapacityProblem(c), nullptr) << k.what;
    }
}

} // namespace
} // namespace nevrix
