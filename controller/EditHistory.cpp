/*
 * Records undo and redo steps as whole Profile snapshots. begin() pushes the setting at the start
 * of a user action onto a stack of open actions; end() pops it and, if the setting changed, pushes
 * a step or joins the previous one. undo and redo move the current setting into the opposite
 * deque. switchTune swaps both deques with a second pair, so each A/B tune keeps its own history.
 * Comparisons ignore view state and device identity, so looking at something or reconnecting never
 * makes a step.
 */
#include "controller/EditHistory.h"

#include <cstring>
#include <memory>
#include <utility>

namespace nevrix {

// Copies exactly the members that sameSetting leaves out of the comparison.
void keepUntuned(Profile& to, const Profile& from) {
    to.currOutChannel = from.currOutChannel;
    std::memcpy(to.showOutChEqualizer, from.showOutChEqualizer, sizeof to.showOutChEqualizer);
    to.model = from.model;
    to.fwMainVer = from.fwMainVer;
    to.fwSlaveVer = from.fwSlaveVer;
    std::memcpy(to.dspFlashVer, from.dspFlashVer, sizeof to.dspFlashVer);
}

namespace {

bool sameUntuned(const Profile& a, const Profile& b) {
    return a.currOutChannel == b.currOutChannel &&
           std::memcmp(a.showOutChEqualizer, b.showOutChEqualizer, sizeof a.showOutChEqualizer) == 0 &&
           a.model == b.model && a.fwMainVer == b.fwMainVer && a.fwSlaveVer == b.fwSlaveVer &&
           std::memcmp(a.dspFlashVer, b.dspFlashVer, sizeof a.dspFlashVer) == 0;
}

} // namespace

bool sameSetting(const Profile& a, const Profile& b) {
    if (!sameUntuned(a, b)) {
        // After keepUntuned the copy matches b in every untuned member, so the recursive call goes
        // straight to the byte comparison and the recursion is one level deep.
        auto viewed = std::make_unique<Profile>(a);
        keepUntuned(*viewed, b);
        return sameSetting(*viewed, b);
    }
    // Profiles are only ever copied whole or changed member by member, so equal members mean equal
    // bytes, padding included.
    return std::memcmp(&a, &b, sizeof(Profile)) == 0;
}

void EditHistory::begin(const Profile& now, const std::string& what) {
    mOpen.push_back({now, what});
}

bool EditHistory::end(const Profile& now, std::int64_t nowMs) {
    if (mOpen.empty()) {
        return false;
    }
    // The innermost action is the last one pushed, so nested actions end in reverse order of
    // begin.
    Open action = std::move(mOpen.back());
    mOpen.pop_back();
    // No change means no step, and the outer actions keep their own starting snapshots.
    if (sameSetting(action.before, now)) {
        return false;
    }
    // Joining needs the same control, a joinable last step and a gap of at most kJoinMs since that
    // step's last change. Example: changes at 0, 400 and 900 ms form one step, because each join
    // moves atMs; a change at 2000 ms starts a new step.
    if (!mUndo.empty() && mUndo.back().joinable && mUndo.back().what == action.what &&
        nowMs - mUndo.back().atMs <= kJoinMs) {
        // The joined step keeps its original before, the setting ahead of the first change in the
        // run.
        mUndo.back().atMs = nowMs;
        if (sameSetting(mUndo.back().before, now)) {
            // Back where the step began (a switch clicked twice): nothing to take back.
            mUndo.pop_back();
        }
    } else {
        mUndo.push_back({action.before, action.what, nowMs, true});
        // The 101st step pushes out the oldest, so the history holds at most kMaxSteps.
        if (mUndo.size() > kMaxSteps) {
            mUndo.pop_front();
        }
    }
    // Any new edit invalidates the steps that could be redone.
    mRedo.clear();
    // Outer actions now start from this setting, so when they end they neither record this inner
    // change again nor compare against a stale snapshot.
    settle(now);
    return true;
}

void EditHistory::settle(const Profile& now) {
    for (Open& outer : mOpen) {
        outer.before = now;
    }
}

Profile EditHistory::undo(const Profile& now) {
    Step step = std::move(mUndo.back());
    mUndo.pop_back();
    // Steps made by undo and redo are not joinable, so a following edit of the same control never
    // merges into them.
    mRedo.push_back({now, step.what, 0, false});
    return step.before;
}

Profile EditHistory::redo(const Profile& now) {
    Step step = std::move(mRedo.back());
    mRedo.pop_back();
    mUndo.push_back({now, step.what, 0, false});
    return step.before;
}

Profile EditHistory::switchTune(const Profile& now) {
    // On the first switch the other tune is a copy of the live one, so the first switch returns
    // the same setting.
    if (!mHasOther) {
        mOther = now;
        mHasOther = true;
    }
    Profile next = mOther;
    mOther = now;
    // Swapping the deques gives each tune its own undo and redo history.
    std::swap(mUndo, mOtherUndo);
    std::swap(mRedo, mOtherRedo);
    mLiveTune = mLiveTune == 'A' ? 'B' : 'A';
    return next;
}

// mOpen is left alone, so actions still running keep their begin snapshots. Resetting mHasOther
// makes the next switch copy the live tune afresh.
void EditHistory::clear() {
    mUndo.clear();
    mRedo.clear();
    mOtherUndo.clear();
    mOtherRedo.clear();
    mHasOther = false;
    mLiveTune = 'A';
}

} // namespace nevrix
