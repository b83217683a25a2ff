#pragma once

// The input mixer of one source, without widgets: which input rows and output columns exist, the
// level of each crossing and how it is shown, input phases, the cross-source partner of an input,
// bridges and the clip flags. Every edit is written to the profile at once and queued to the
// device; the mixer never waits for the device. The levels a slider drags are throttled like the
// channel volumes: at most one send per 200 ms, the last value flushed by the window's timer.

#include "device/DspDevice.h"
#include "model/Profile.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nevrix {

// What the mixer asks of its window.
class MixerView {
public:
    virtual ~MixerView() = default;
    // Option, slider and edit of one crossing from the logic's state.
    virtual void showCrossing(int /*row*/, int /*out*/) {}
    virtual void showPhase(int /*row*/) {}
    virtual void showVice(int /*row*/) {}
    virtual void showBridge(int /*pair*/) {}
    // A slider or edit change went through: the crossing's edit takes the focus, text selected.
    virtual void focusEdit(int /*row*/, int /*out*/) {}
    // A throttled level waits to be sent: the window's flush timer must run.
    virtual void startFlushTimer() {}
    // A typed text was refused: the edit shows the stored value again, marked.
    virtual void showRefused(int /*row*/, int /*out*/) {}
};

class MixerLogic {
public:
    static constexpr int kThrottleMs = 200;
    static constexpr int kMinViceGain = -32;

    enum class Origin { Option, Slider, Edit, Key, Partner };

    // bridge: the controller's bridge setter (pair, on): flag, roles, channel copy and requests.
    MixerLogic(Profile& profile, device::DspDevice& link, int source, MixerView& view,
               std::function<void(int, bool)> bridge);

    int source() const { return mSource; }
    // Input channels of the source (n); 0 means nothing is editable.
    int inputs() const { return mInputs; }
    // Input rows of the grid and output columns.
    int rows() const;
    int columns() const;
    bool columnShown(int out) const;
    bool crossSource() const { return mCrossSource; }
    bool rowActive(int row) const;
    // The bit of the routing mask and the mix-level row of a grid row.
    int rowBit(int row) const;
    // Output channel that mirrors a second-DSP input row, or -1.
    int mirrorOfRow(int row) const;

    // Pages. The output columns fall into two column chunks and the input rows into two row
    // chunks; page b shows column chunk b & 1 and row chunk b >> 1. A chunk holds what the record
    // shows at once, widened where two chunks would not reach every crossing; a column chunk is
    // even, so that a bridged pair never spans two pages. The split cross-source rows go with the
    // first row chunk.
    static constexpr int kPages = 4;
    int columnChunkSize() const;
    int rowChunkSize() const;
    int columnChunkOf(int out) const { return out < columnChunkSize() ? 0 : 1; }
    int rowChunkOf(int row) const;
    // A chunk that holds something to edit: the second column chunk when a shown column lies in
    // it, the second row chunk when an input of the source does.
    bool columnChunkUsed(int chunk) const;
    bool rowChunkUsed(int chunk) const;
    bool pageUsed(int page) const;
    // Output columns shown (the others hidden for good) and input rows of the source.
    int shownColumns() const;

    // Model 47 chooses with a mode how many outputs take their inputs (mode 0: 1, 1: 2, 2: 4, 3: 2,
    // 4: 3, any other: 8); the crossings of the outputs past that count cannot be edited. The
    // mode is the source's mixing type on the device.
    static constexpr int kChannelModes = 6;
    static bool hasChannelMode();
    static int routedCountOfMode(int mode);
    // The mode the profile's count stands for (the first with that count; the last when unset).
    int channelMode() const;
    void SetChannelMode(int mode);
    // A shown column whose crossings take edits.
    bool columnEditable(int out) const;

    // Level of a crossing: 0 when its bit is clear, else the stored percent, or 100 for 0.
    int effectiveLevel(int row, int out) const;
    bool crossingOn(int row, int out) const { return effectiveLevel(row, out) > 0; }
    // What the edit shows for a percent ("-12dB" or "40").
    static std::string levelText(int percent);
    // A typed level as a percent within the slider's range; nothing for a text that is no number.
    static std::optional<int> percentOfText(const std::string& text);

    // The crossing's option was ticked or cleared.
    void ToggleCrossing(int row, int out, bool on);
    // A level from the slider (throttled), the edit or a key.
    void SetLevel(int row, int out, int percent, Origin origin);
    // The edit's text (Enter or focus change); false when it was refused.
    bool TypeLevel(int row, int out, const std::string& text);
    // Up and down keys in the edit.
    void StepLevel(int row, int out, int delta);
    // Sends what the throttle held back (the window's timer).
    void FlushLevels();
    bool levelsPending() const { return !mPending.empty(); }
    // "btn_reset_input": every crossing of every output off.
    void ResetInputs();

    void SetPhase(int row, bool inverted);

    // Cross-source partners: the items of a row's combo as (tag, language key, channel from 1);
    // the last item is "none".
    struct ViceItem {
        int tag;
        std::string key; // "source_bt", or "" for none
        int channel;     // from 1; 0 for none
    };
    std::vector<ViceItem> viceItems() const;
    // The item index a row's stored partner selects (the last one when none matches).
    int viceItemIndex(int row) const;
    // Profile column of a row's cross-source partner: the row itself, or n + row with the
    // CS47048 command form.
    int viceIndex(int row) const;
    void SetVice(int row, int tag);
    // The gain of a row's partner in dB, clamped to -32 .. mCROSS_SOURCE_MIX_MAX_GAIN.
    void SetViceGain(int row, int gainDb);
    bool TypeViceGain(int row, const std::string& text);
    void StepViceGain(int row, int delta);
    int viceGain(int row) const;

    void SetBridge(int pair, bool on);
    // Asks the device for the clip flags of the source's inputs and of the outputs (queued).
    void RequestClipFlags();

private:
    void applyLevel(int row, int out, int level, Origin origin);
    void sendLevel(int row, int out, int level);
    void sendMask(int out);
    void setBit(int row, int out, bool on);
    void sendVice(int row);

    Profile& mProfile;
    device::DspDevice& mLink;
    int mSource;
    MixerView& mView;
    std::function<void(int, bool)> mBridge;
    int mInputs = 0;
    bool mCrossSource = false;
    bool mBusy = false; // a level change is running: the controls it updates must not start another
    device::Clock::Ms mLastSend = -1000000;
    std::set<std::pair<int, int>> mPending; // (row, out) held back by the throttle
};

} // namespace nevrix
