// The undo history over whole settings: which user actions make a step, when changes join one,
// nesting of actions in modal windows, undo and redo, and the two tunes of an A/B comparison.

#include "controller/EditHistory.h"

#include <gtest/gtest.h>

#include <memory>

namespace nevrix {
namespace {

class EditHistoryTest : public ::testing::Test {
protected:
    // One user action on control `what` at time ms that sets channel 0's gain.
    bool act(const std::string& what, float gain, std::int64_t ms) {
        history.begin(*p, what);
        p->channels[0].gain = gain;
        return history.end(*p, ms);
    }

    std::unique_ptr<Profile> p = std::make_unique<Profile>();
    EditHistory history;
};

TEST_F(EditHistoryTest, ChangesOfOneControlInQuickSuccessionAreOneStepOthersAreSteps) {
    struct Case {
        const char* name;
        const char* secondControl;
        std::int64_t secondAtMs;
        std::size_t steps;
    };
    const Case cases[] = {
        {"a drag: the same control within the join time", "slider_0", 400, 1},
        {"the same control after a pause", "slider_0", 100 + EditHistory::kJoinMs + 1, 2},
        {"another control", "slider_1", 400, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p = std::make_unique<Profile>();
        history.clear();
        EXPECT_TRUE(act("slider_0", -1.0f, 100));
        EXPECT_TRUE(act(c.secondControl, -2.0f, c.secondAtMs));
        EXPECT_EQ(history.undoSteps(), c.steps);
        // Undoing every step brings back the factory gain.
        while (history.canUndo()) {
            *p = history.undo(*p);
        }
        EXPECT_EQ(p->channels[0].gain, 0.0f);
    }
}

TEST_F(EditHistoryTest, ActionsThatChangeNothingOrOnlyTheViewOrTheDeviceAreNoSteps) {
    history.begin(*p, "ch_enable_3");
    p->currOutChannel = 3;
    p->showOutChEqualizer[3] = true;
    EXPECT_FALSE(history.end(*p, 0));
    // The connect button: the device's identity comes and goes, no tuning changes.
    history.begin(*p, "btnConnect");
    p->model = -1;
    p->fwMainVer = 12;
    EXPECT_FALSE(history.end(*p, 5));
    history.begin(*p, "btn_mute");
    EXPECT_FALSE(history.end(*p, 10));
    // A switch clicked twice in quick succession is back where it began: nothing to take back.
    history.begin(*p, "btn_mute");
    p->channels[0].mute = true;
    EXPECT_TRUE(history.end(*p, 20));
    history.begin(*p, "btn_mute");
    p->channels[0].mute = false;
    history.end(*p, 30);
    EXPECT_FALSE(history.canUndo());
    // A stray end (an observer that came during an action) changes nothing.
    EXPECT_FALSE(history.end(*p, 40));
}

TEST_F(EditHistoryTest, UndoAndRedoWalkTheStepsAndANewEditDropsWhatCouldBeRedone) {
    act("a", -1.0f, 0);
    act("b", -2.0f, 5000);
    act("c", -3.0f, 10000);
    *p = history.undo(*p);
    EXPECT_EQ(p->channels[0].gain, -2.0f);
    *p = history.undo(*p);
    EXPECT_EQ(p->channels[0].gain, -1.0f);
    *p = history.redo(*p);
    EXPECT_EQ(p->channels[0].gain, -2.0f);
    EXPECT_TRUE(history.canRedo());
    // A step made by redo does not join the next edit of the same control.
    act("b", -4.0f, 10001);
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(history.undoSteps(), 3u);
    *p = history.undo(*p);
    EXPECT_EQ(p->channels[0].gain, -2.0f);
}

TEST_F(EditHistoryTest, AnActionInsideAnotherIsItsOwnStepAndTheOuterOneAddsNothing) {
    // The click that opened a modal tool window is still running while the user edits in it.
    history.begin(*p, "btn_mixer");
    EXPECT_TRUE(act("mixer_level_3", -5.0f, 100));
    EXPECT_TRUE(act("mixer_phase_1", -6.0f, 3000));
    EXPECT_FALSE(history.end(*p, 5000));
    EXPECT_EQ(history.undoSteps(), 2u);
    // Undo inside the window: the click around it starts from the restored setting.
    history.begin(*p, "btn_mixer");
    *p = history.undo(*p);
    history.settle(*p);
    EXPECT_FALSE(history.end(*p, 6000));
    EXPECT_EQ(p->channels[0].gain, -5.0f);
}

TEST_F(EditHistoryTest, TheOldestStepsGoFirst) {
    for (std::size_t i = 0; i < EditHistory::kMaxSteps + 5; ++i) {
        act("slider", static_cast<float>(i + 1), static_cast<std::int64_t>(i) * 10000);
    }
    EXPECT_EQ(history.undoSteps(), EditHistory::kMaxSteps);
}

TEST_F(EditHistoryTest, TwoTunesEachWithItsOwnStepsAndTheSwitchBringsBackTheOther) {
    act("slider", -1.0f, 0);
    EXPECT_EQ(history.liveTune(), 'A');
    // The first switch starts B as a copy of A.
    *p = history.switchTune(*p);
    EXPECT_EQ(history.liveTune(), 'B');
    EXPECT_EQ(p->channels[0].gain, -1.0f);
    EXPECT_FALSE(history.canUndo());
    act("slider", -9.0f, 5000);
    *p = history.switchTune(*p);
    EXPECT_EQ(history.liveTune(), 'A');
    EXPECT_EQ(p->channels[0].gain, -1.0f);
    EXPECT_EQ(history.undoSteps(), 1u); // A's own step
    *p = history.switchTune(*p);
    EXPECT_EQ(p->channels[0].gain, -9.0f);
    *p = history.undo(*p);
    EXPECT_EQ(p->channels[0].gain, -1.0f);
    // A new device: one tune again.
    history.clear();
    EXPECT_EQ(history.liveTune(), 'A');
    EXPECT_FALSE(history.canUndo());
}

} // namespace
} // namespace nevrix
