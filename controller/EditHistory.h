#pragma once

// The user's edits of the live setting as steps that can be taken back and done again, and the
// second tune of an A/B comparison. Qt-free: the controller tells it when a user action begins
// and ends, with the profile as it stands then; it keeps whole profiles (a Profile copies as one
// block), so a step restores every member an action touched, however many commands that took.

#include "model/Profile.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace nevrix {

class EditHistory {
public:
    // Steps kept; the oldest goes first.
    static constexpr std::size_t kMaxSteps = 100;
    // Changes of one control within this time join one step: a drag, a wheel turn, a key held.
    static constexpr std::int64_t kJoinMs = 1000;

    // A user action on control `what` starts while the live setting is `now`. Actions nest (a
    // confirmation box inside a click, a modal tool window inside the click that opened it).
    void begin(const Profile& now, const std::string& what);
    // The innermost action ended at time nowMs (any steady clock in ms); the live setting is
    // `now`. Returns true when it became a step or joined the last one. An action that changed
    // something leaves nothing to record for the actions around it.
    bool end(const Profile& now, std::int64_t nowMs);
    // True while an action runs.
    bool acting() const { return !mOpen.empty(); }
    // The setting became `now` by undo, redo or a switch inside an action that is still open (a
    // modal tool window): the actions around it start from here.
    void settle(const Profile& now);

    bool canUndo() const { return !mUndo.empty(); }
    bool canRedo() const { return !mRedo.empty(); }
    // The setting before the last step; `now` becomes the step to do again. Only when canUndo().
    Profile undo(const Profile& now);
    // The setting the last undone step had made; `now` becomes the step to take back.
    Profile redo(const Profile& now);

    // A/B: the other tune, a copy of the live one at first. Switching makes the other tune the
    // live setting and keeps `now` as the other; each tune keeps its own steps.
    Profile switchTune(const Profile& now);
    // Which tune is live: 'A' or 'B'.
    char liveTune() const { return mLiveTune; }

    // The device was read or another device came: what was recorded no longer describes it.
    void clear();

    std::size_t undoSteps() const { return mUndo.size(); }
    std::size_t redoSteps() const { return mRedo.size(); }

private:
    struct Step {
        Profile before;
        std::string what;
        std::int64_t atMs = 0;
        bool joinable = true; // false for steps that undo and redo made
    };
    struct Open {
        Profile before;
        std::string what;
    };
    std::vector<Open> mOpen;
    std::deque<Step> mUndo;
    std::deque<Step> mRedo;
    bool mHasOther = false;
    Profile mOther;
    std::deque<Step> mOtherUndo;
    std::deque<Step> mOtherRedo;
    char mLiveTune = 'A';
};

// True when the two settings are the same in every byte, apart from what is no tuning: the page's
// view state (the shown channel, the curves shown), since choosing what to look at is not an edit,
// and what identifies the device (model, firmware), which a connection or disconnection sets.
bool sameSetting(const Profile& a, const Profile& b);
// `to` with the view state and the device identity of `from`.
void keepUntuned(Profile& to, const Profile& from);

} // namespace nevrix
