/*
 * Drives one source's input-mixer grid over the profile's routing masks and mix-level tables, with
 * the grid's shape taken from the current model record. Level changes from the option, slider,
 * edit or keys all pass through SetLevel, which holds back fast slider moves and otherwise hands
 * over to applyLevel. applyLevel writes the bit and level, queues only the requests whose value
 * changed, follows a bridged partner, and keeps a second-DSP row on one output through its monitor
 * channel. Cross-source partners travel as tags of source * 100 + channel.
 */
#include "controller/MixerLogic.h"

#include "app/DebugLog.h"
#include "app/ModelCfg.h"
#include "controller/EditNumbers.h"
#include "controller/InputRouting.h"
#include "controller/MixEncoding.h"
#include "device/Packet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nevrix {

namespace {

// A negative count in the record is read as no split rows.
int splitRows() {
    return std::max(currentModel().mSPLIT_CROSS_SOURCE_MIX_CH, 0);
}

int mixerInputRows() {
    return std::clamp(currentModel().mMIXER_MAX_INPUT_CH, 0, kInputSlots);
}

// With neither cross-source feature enabled no source mixes across; otherwise aux, high and low
// level follow their own record fields, A2B never does, and every other source does.
bool crossSourceOf(int s) {
    const auto& cfg = currentModel();
    if (!cfg.mENABLE_CROSS_SOURCE_MIX && !cfg.mENABLE_SPLIT_CROSS_SOURCE_MIX) {
        return false;
    }
    switch (s) {
    case kSourceAux:
        return cfg.mSUPPORT_AUX_CROSS_SOURCE_MIXER;
    case kSourceHighLevel:
        return cfg.mSUPPORT_HI_LEVEL_CROSS_SOURCE_MIXER;
    case kSourceLowLevel:
        // The record has a field of its own for the low-level source, as for aux and high level.
        return cfg.mSUPPORT_LOW_LEVEL_CROSS_SOURCE_MIXER;
    case kSourceA2b:
        return false;
    default:
        return true;
    }
}

int inputsOf(int s) {
    const auto& cfg = currentModel();
    int n = sourceInputChannelCount(s);
    // A positive limit caps high level: 8 inputs with a limit of 4 give 4 rows.
    if (s == kSourceHighLevel && cfg.mMIXER_HI_LEVEL_LIMIT_CH_NUM > 0) {
        n = std::min(n, cfg.mMIXER_HI_LEVEL_LIMIT_CH_NUM);
    }
    return std::clamp(n, 0, kInputSlots);
}

} // namespace

// The source index is clamped to a valid one; inputs and the cross-source flag are worked out once
// here, so a change of record afterwards is not picked up.
MixerLogic::MixerLogic(Profile& profile, device::DspDevice& link, int source, MixerView& view,
                       std::function<void(int, bool)> bridge)
    : mProfile(profile), mLink(link), mSource(std::clamp(source, 0, kSourceCount - 1)), mView(view),
      mBridge(std::move(bridge)) {
    mInputs = inputsOf(mSource);
    mCrossSource = crossSourceOf(mSource);
}

int MixerLogic::rows() const {
    return std::min(mixerInputRows() + splitRows(), kInputSlots);
}

int MixerLogic::columns() const {
    return std::clamp(currentModel().mMIXER_MAX_OUTPUT_CH, 0, kChannelSlots);
}

bool MixerLogic::columnShown(int out) const {
    const auto& cfg = currentModel();
    return out >= 0 && out < columns() && (out < cfg.mOUT_CHANNEL_NUMBER || cfg.mMIXER_NO_EXTRA_COLUMN);
}

// Plain rows are active up to the source's input count; split rows only while the source mixes
// across sources.
bool MixerLogic::rowActive(int row) const {
    if (mInputs <= 0 || row < 0 || row >= rows() || rowBit(row) >= kInputSlots) {
        return false;
    }
    const int first = mixerInputRows();
    return row < std::min(mInputs, first) || (mCrossSource && row >= first && row < first + splitRows());
}

// Split rows take the bits after the source's own inputs: with 8 input rows and 6 inputs, grid row
// 8 uses bit 6 and row 9 bit 7.
int MixerLogic::rowBit(int row) const {
    const int first = mixerInputRows();
    return row < first ? row : row + mInputs - first;
}

// Split rows never have a monitor channel, so they are never held to a single output.
int MixerLogic::mirrorOfRow(int row) const {
    return row < mixerInputRows() ? monitorChannelOfInput(row) : -1;
}

int MixerLogic::shownColumns() const {
    const auto& cfg = currentModel();
    return cfg.mMIXER_NO_EXTRA_COLUMN ? columns() : std::clamp(cfg.mOUT_CHANNEL_NUMBER, 0, columns());
}

// The chunk is widened to half of the shown columns so that two chunks reach every column, then
// rounded up to even: 14 shown with 6 at once gives max(6, 7) = 7, then 8.
int MixerLogic::columnChunkSize() const {
    const int shown = shownColumns();
    const int atOnce = currentModel().mMIX_MAX_SHOW_OUTPUT_CHANNEL_NUMBER;
    int size = atOnce > 0 ? std::max(atOnce, (shown + 1) / 2) : shown;
    size += size % 2;
    return std::max(size, 2);
}

int MixerLogic::rowChunkSize() const {
    const int first = mixerInputRows();
    const int atOnce = currentModel().mMIX_MAX_SHOW_INPUT_CHANNEL_NUMBER;
    const int size = atOnce > 0 ? std::max(atOnce, (first + 1) / 2) : first;
    return std::max(size, 1);
}

// Split rows always sit in the first row chunk, whatever their index.
int MixerLogic::rowChunkOf(int row) const {
    return row >= mixerInputRows() || row < rowChunkSize() ? 0 : 1;
}

bool MixerLogic::columnChunkUsed(int chunk) const {
    return chunk == 0 || (chunk == 1 && shownColumns() > columnChunkSize());
}

bool MixerLogic::rowChunkUsed(int chunk) const {
    return chunk == 0 || (chunk == 1 && std::min(mInputs, mixerInputRows()) > rowChunkSize());
}

bool MixerLogic::pageUsed(int page) const {
    return page >= 0 && page < kPages && columnChunkUsed(page & 1) && rowChunkUsed(page >> 1);
}

bool MixerLogic::hasChannelMode() {
    return currentModel().mSwModelID == 47;
}

int MixerLogic::routedCountOfMode(int mode) {
    static constexpr int kCounts[] = {1, 2, 4, 2, 3};
    return mode >= 0 && mode < static_cast<int>(std::size(kCounts)) ? kCounts[mode] : 8;
}

// Modes 1 and 3 both route 2 outputs, so a count of 2 reads back as mode 1; a count that matches
// no mode gives mode 5 (8 outputs).
int MixerLogic::channelMode() const {
    for (int mode = 0; mode < kChannelModes; ++mode) {
        if (routedCountOfMode(mode) == mProfile.routedOutCount) {
            return mode;
        }
    }
    return kChannelModes - 1;
}

// Redrawing every crossing is needed because the new count changes which columns take edits.
void MixerLogic::SetChannelMode(int mode) {
    if (!hasChannelMode() || mode < 0 || mode >= kChannelModes) {
        return;
    }
    mProfile.routedOutCount = routedCountOfMode(mode);
    mLink.Mix_Type_Ctrl(0, mSource, mode, false);
    for (int row = 0; row < rows(); ++row) {
        for (int out = 0; out < columns(); ++out) {
            mView.showCrossing(row, out);
        }
    }
}

bool MixerLogic::columnEditable(int out) const {
    if (!columnShown(out)) {
        return false;
    }
    return !hasChannelMode() || mProfile.routedOutCount <= 0 || out < mProfile.routedOutCount;
}

// A set bit with a stored level of 0 reads as 100, so a crossing ticked before any level was
// stored is at full level.
int MixerLogic::effectiveLevel(int row, int out) const {
    const int bit = rowBit(row);
    if (bit < 0 || bit >= 32 || out < 0 || out >= kInputSlots) {
        return 0;
    }
    if (((static_cast<std::uint32_t>(mProfile.inputs[mSource][out]) >> bit) & 1u) == 0) {
        return 0;
    }
    const int stored = mProfile.inputMixVolume[mSource][bit][out];
    return stored == 0 ? 100 : stored;
}

// The percent is mapped linearly onto the record's range: with -40..0 dB, 70 percent gives 0.7 *
// 40 - 40 = -12, shown as "-12dB".
std::string MixerLogic::levelText(int percent) {
    const auto& cfg = currentModel();
    const double shown = std::round(
        percent * static_cast<double>(cfg.mMixerVol_Max - cfg.mMixerVol_Min) / 100.0 + cfg.mMixerVol_Min);
    char text[32];
    std::snprintf(text, sizeof text, cfg.mMixerVol_ShowdB ? "%ddB" : "%d", static_cast<int>(shown));
    return text;
}

// The inverse of levelText: "-12dB" on a -40..0 range gives (-12 + 40) * 100 / 40 = 70. A range of
// zero width yields 0, and results are clamped to 0..100.
std::optional<int> MixerLogic::percentOfText(const std::string& text) {
    const auto& cfg = currentModel();
    const auto v = parseEditNumber(text, {"dB"});
    if (!v) {
        return std::nullopt;
    }
    const int span = cfg.mMixerVol_Max - cfg.mMixerVol_Min;
    if (span == 0) {
        return 0;
    }
    const double percent = std::round((*v - cfg.mMixerVol_Min) * 100.0 / span);
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

void MixerLogic::ToggleCrossing(int row, int out, bool on) {
    if (!rowActive(row) || !columnEditable(out)) {
        return;
    }
    const int bit = rowBit(row);
    // Ticking brings back the stored level, or 100 when none is stored; clearing sends 0 through
    // the same path as the slider.
    const int stored = mProfile.inputMixVolume[mSource][bit][out];
    SetLevel(row, out, on ? (stored > 0 ? stored : 100) : 0, Origin::Option);
}

void MixerLogic::SetLevel(int row, int out, int percent, Origin origin) {
    // mBusy is set while a change updates the view, so a control that fires on being redrawn comes
    // back here and is dropped instead of starting a second change.
    if (mBusy) {
        DebugLog("quit as re-entry\n");
        return;
    }
    if (!rowActive(row) || !columnEditable(out)) {
        return;
    }
    percent = std::clamp(percent, 0, 100);
    // Only slider moves on rows without a monitor channel are throttled; a second-DSP row must go
    // through applyLevel at once to clear its other outputs.
    if (origin == Origin::Slider && mirrorOfRow(row) < 0) {
        const auto now = mLink.clock().now();
        if (now - mLastSend <= kThrottleMs) {
            // Shown and stored now; the device hears the last value when the window's timer flushes.
            mBusy = true;
            const int bit = rowBit(row);
            mProfile.inputMixVolume[mSource][bit][out] = percent;
            setBit(bit, out, percent > 0);
            mView.showCrossing(row, out);
            // The bridge flag is kept per pair out / 2, and out ^ 1 is the other channel of that
            // pair: output 5 pairs with 4.
            const int partner = out ^ 1;
            if (out / 2 < 16 && mProfile.bridgeOutputs[out / 2] > 0 && partner < columns()) {
                mProfile.inputMixVolume[mSource][bit][partner] = percent;
                setBit(bit, partner, percent > 0);
                mView.showCrossing(row, partner);
            }
            // The pending set stores (row, out) only; the level sent later is read from the
            // profile, so the last value stored before the flush is the one that goes out.
            mPending.insert({row, out});
            mView.startFlushTimer();
            mBusy = false;
            return;
        }
        mLastSend = now;
    }
    mPending.erase({row, out});
    applyLevel(row, out, percent, origin);
}

void MixerLogic::FlushLevels() {
    if (mPending.empty()) {
        return;
    }
    // Restarting the send clock here means a slider move within 200 ms of the flush is held back
    // again.
    mLastSend = mLink.clock().now();
    const auto pending = std::move(mPending);
    mPending.clear();
    for (const auto& [row, out] : pending) {
        const int bit = rowBit(row);
        sendLevel(row, out, mProfile.inputMixVolume[mSource][bit][out]);
        sendMask(out);
        const int partner = out ^ 1;
        if (out / 2 < 16 && mProfile.bridgeOutputs[out / 2] > 0 && partner < columns()) {
            sendLevel(row, partner, mProfile.inputMixVolume[mSource][bit][partner]);
            sendMask(partner);
        }
    }
}

void MixerLogic::applyLevel(int row, int out, int level, Origin origin) {
    mBusy = true;
    const int bit = rowBit(row);
    // Each crossing sends its level only when it differs from the effective level, and its mask
    // only when it turns on or off. From 0 to 40, both go out and the lambda returns true.
    const auto changeOne = [&](int o) {
        const int before = effectiveLevel(row, o);
        if (level != before) {
            sendLevel(row, o, level);
        }
        mProfile.inputMixVolume[mSource][bit][o] = level;
        const bool wasOn = before > 0;
        setBit(bit, o, level > 0);
        if (wasOn != (level > 0)) {
            sendMask(o);
        }
        mView.showCrossing(row, o);
        return !wasOn && level > 0;
    };
    const bool turnedOn = changeOne(out);
    const int mirror = mirrorOfRow(row);
    // The send callback runs each request at once, so the monitor channel's settings go out before
    // the trims below.
    if (turnedOn && mirror >= 0) {
        // A second-DSP input reaches its output through the output's monitor copy.
        mProfile.mix2monitorChIdx(mSource, bit, out);
        copyOntoMonitorChannel(mProfile, out, mirror);
        sendMonitorChannel(mProfile, mLink, mirror, mSource, false,
                           [](const std::string&, const std::function<bool()>& request) { request(); });
    }
    const bool bridged = out / 2 < 16 && mProfile.bridgeOutputs[out / 2] > 0;
    const int partner = out ^ 1;
    if (bridged && partner < columns()) {
        changeOne(partner);
    }
    if (mirror >= 0 && row < mixerInputRows()) {
        const std::uint8_t level8 = mixLevelByte(effectiveLevel(row, out));
        // The trim also goes to the mirror column, with the output's effective level, so the
        // monitor copy carries the input at the same level.
        mLink.Input_Mix_Trim_Ctrl(0, mSource, bit, mirror, mirror, std::span(&level8, 1), false);
        // A second-DSP input feeds one output (and its bridge partner) at a time.
        const int last = std::min(currentModel().mMIXER_MAX_OUTPUT_CH, kInputSlots);
        for (int x = 0; x < last; ++x) {
            if (x == out || (bridged && x == partner) || !crossingOn(row, x)) {
                continue;
            }
            mProfile.inputMixVolume[mSource][bit][x] = 0;
            setBit(bit, x, false);
            sendLevel(row, x, 0);
            sendMask(x);
            mView.showCrossing(row, x);
        }
    }
    // Option and key changes do not take the focus; slider and edit changes move it to the
    // crossing's edit.
    if (origin == Origin::Slider || origin == Origin::Edit) {
        mView.focusEdit(row, out);
    }
    mBusy = false;
}

void MixerLogic::sendLevel(int row, int out, int level) {
    const std::uint8_t byte = mixLevelByte(level);
    mLink.Input_Mix_Trim_Ctrl(0, mSource, rowBit(row), out, out, std::span(&byte, 1), false);
}

void MixerLogic::sendMask(int out) {
    // Columns at or past the record's output count keep their mask in the profile, but no
    // Mix_Ch_Ctrl is sent for them.
    if (out < 0 || out >= std::min(currentModel().mOUT_CHANNEL_NUMBER, kInputSlots)) {
        return;
    }
    const std::uint32_t mask = routingMaskWord(mProfile.inputs[mSource][out]);
    mLink.Mix_Ch_Ctrl(0, mSource, out, out, std::span(&mask, 1), false);
}

void MixerLogic::setBit(int bit, int out, bool on) {
    // Bits outside 0..31 and columns outside the table are ignored, since a shift by 32 or more
    // would not fit the 32-bit mask.
    if (bit < 0 || bit >= 32 || out < 0 || out >= kInputSlots) {
        return;
    }
    auto mask = static_cast<std::uint32_t>(mProfile.inputs[mSource][out]);
    mask = on ? (mask | (1u << bit)) : (mask & ~(1u << bit));
    mProfile.inputs[mSource][out] = static_cast<std::int32_t>(mask);
}

bool MixerLogic::TypeLevel(int row, int out, const std::string& text) {
    const auto percent = percentOfText(text);
    if (!percent) {
        mView.showRefused(row, out);
        mView.showCrossing(row, out);
        return false;
    }
    SetLevel(row, out, *percent, Origin::Edit);
    // A value equal to the stored one changes nothing, but the edit shows it in its own form.
    mView.showCrossing(row, out);
    return true;
}

void MixerLogic::StepLevel(int row, int out, int delta) {
    // The sum is clamped in SetLevel: 98 plus 5 becomes 100.
    SetLevel(row, out, effectiveLevel(row, out) + delta, Origin::Key);
}

void MixerLogic::ResetInputs() {
    if (mInputs <= 0) {
        return;
    }
    // Clearing the queue first keeps a later flush from sending levels that this reset has just
    // zeroed.
    mPending.clear();
    const int cols = std::min(columns(), kInputSlots);
    for (int o = 0; o < cols; ++o) {
        // The old mask is read before it is cleared, so a zero level and a mask go out only for
        // crossings and columns that were on.
        const auto old = static_cast<std::uint32_t>(mProfile.inputs[mSource][o]);
        mProfile.inputs[mSource][o] = 0;
        for (int row = 0; row < rows(); ++row) {
            if (!rowActive(row)) {
                continue;
            }
            const int bit = rowBit(row);
            mProfile.inputMixVolume[mSource][bit][o] = 0;
            if (bit < 32 && ((old >> bit) & 1u) != 0) {
                mView.showCrossing(row, o);
                sendLevel(row, o, 0);
            }
        }
        if (old != 0) {
            sendMask(o);
        }
    }
    // On second-DSP records the mirrored rows also get a zero trim on their monitor column before
    // the profile's monitor indexes are reset.
    if (currentModel().mFIRST_IN_CH_RUN_ON_DSP2 > 0) {
        for (int row = 0; row < mixerInputRows(); ++row) {
            const int mirror = mirrorOfRow(row);
            if (mirror >= 0 && rowActive(row)) {
                const std::uint8_t zero = 0;
                mLink.Input_Mix_Trim_Ctrl(0, mSource, rowBit(row), mirror, mirror, std::span(&zero, 1),
                                          false);
            }
        }
        mProfile.mix2monitorChIdxs();
    }
}

void MixerLogic::SetPhase(int row, bool inverted) {
    if (!rowActive(row)) {
        return;
    }
    const int in = rowBit(row);
    mProfile.inMixPhase[mSource][in] = inverted ? 1 : 0;
    const std::uint8_t phase = inverted ? 1 : 0;
    mLink.Input_Phase_Ctrl(0, mSource, in, in, std::span(&phase, 1), false);
    mView.showPhase(row);
}

// Each tag is source * 100 + channel from 0: source 2, channel 3 gives tag 203, shown as channel
// 4. The source's own inputs are left out unless the record forces them in.
std::vector<MixerLogic::ViceItem> MixerLogic::viceItems() const {
    std::vector<ViceItem> items;
    for (int v = 0; v < kSourceCount; ++v) {
        if (v == mSource && !currentModel().mFORCE_SPLIT_CROSS_SOURCE_MIX_SAME_SOURCE) {
            continue;
        }
        for (int c = 0; c < inputsOf(v); ++c) {
            items.push_back({v * 100 + c, sourceKey(v), c + 1});
        }
    }
    items.push_back({kNoViceSource * 100, "", 0});
    return items;
}

int MixerLogic::viceIndex(int row) const {
    return currentModel().mMXIER_CMD_FORMAT_CS47048 ? mInputs + row : row;
}

int MixerLogic::viceItemIndex(int row) const {
    const auto items = viceItems();
    const int j = viceIndex(row);
    if (j < 0 || j >= kInputSlots) {
        return static_cast<int>(items.size()) - 1;
    }
    // The stored partner is rebuilt into a tag the same way; no match falls back to the last item
    // (none).
    const int tag = mProfile.csmViceSource[mSource][j] * 100 + mProfile.csmViceCh[mSource][j];
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (items[k].tag == tag) {
            return static_cast<int>(k);
        }
    }
    DebugLog("WARNING: no combox item found for %s\n", sourceKey(mSource));
    return static_cast<int>(items.size()) - 1;
}

void MixerLogic::SetVice(int row, int tag) {
    const auto& cfg = currentModel();
    if ((!cfg.mENABLE_CROSS_SOURCE_MIX && !cfg.mENABLE_SPLIT_CROSS_SOURCE_MIX) || !mCrossSource ||
        !rowActive(row)) {
        return;
    }
    const int j = viceIndex(row);
    if (j < 0 || j >= kInputSlots || tag < 0) {
        return;
    }
    // A tag whose hundreds go past the last source selects none, with channel 0; tag 305 selects
    // source 3, channel 5.
    const int viceSource = tag / 100 > kSourceCount - 1 ? kNoViceSource : tag / 100;
    mProfile.csmViceSource[mSource][j] = viceSource;
    mProfile.csmViceCh[mSource][j] = viceSource == kNoViceSource ? 0 : tag % 100;
    sendVice(row);
    mView.showVice(row);
}

int MixerLogic::viceGain(int row) const {
    const int j = viceIndex(row);
    return j >= 0 && j < kInputSlots ? mProfile.csmViceGain[mSource][j] : 0;
}

void MixerLogic::SetViceGain(int row, int gainDb) {
    const auto& cfg = currentModel();
    const int j = viceIndex(row);
    // The gain needs the plain cross-source feature; the split feature alone allows a partner but
    // no gain.
    if (!cfg.mENABLE_CROSS_SOURCE_MIX || !mCrossSource || !rowActive(row) || j < 0 || j >= kInputSlots) {
        return;
    }
    mProfile.csmViceGain[mSource][j] = std::clamp(gainDb, kMinViceGain, cfg.mCROSS_SOURCE_MIX_MAX_GAIN);
    sendVice(row);
    mView.showVice(row);
}

bool MixerLogic::TypeViceGain(int row, const std::string& text) {
    const auto v = parseEditNumber(text, {"dB"});
    if (!v) {
        mView.showVice(row);
        return false;
    }
    // The parsed value is clamped to +-1000 so that rounding it to int cannot overflow;
    // SetViceGain then clamps it to the record's range.
    SetViceGain(row, static_cast<int>(std::lround(std::clamp(*v, -1000.0, 1000.0))));
    mView.showVice(row);
    return true;
}

void MixerLogic::StepViceGain(int row, int delta) {
    SetViceGain(row, viceGain(row) + delta);
}

void MixerLogic::sendVice(int row) {
    const int j = viceIndex(row);
    const int code = viceSourceDeviceCode(mProfile.csmViceSource[mSource][j]);
    const int ch = mProfile.csmViceCh[mSource][j];
    // The CS47048 command form sends no gain; the other form carries the gain byte.
    if (currentModel().mMXIER_CMD_FORMAT_CS47048) {
        mLink.Cross_Source_Mix_Ctrl_CS47048(0, mSource, j, code, ch, false);
    } else {
        mLink.Cross_Source_Mix_Ctrl(0, mSource, j, code, ch,
                                    crossMixGainByte(mProfile.csmViceGain[mSource][j]), false);
    }
}

void MixerLogic::SetBridge(int pair, bool on) {
    // Pairs are limited to half the mixer's outputs and to the 16 bridge flags the profile has.
    if (pair < 0 || pair >= currentModel().mMIXER_MAX_OUTPUT_CH / 2 || pair >= 16) {
        return;
    }
    if (mBridge) {
        mBridge(pair, on);
    }
    // The callback changes flags and channels outside this class, so both columns of the pair are
    // redrawn from the profile afterwards.
    for (int row = 0; row < rows(); ++row) {
        mView.showCrossing(row, 2 * pair);
        mView.showCrossing(row, 2 * pair + 1);
    }
    mView.showBridge(pair);
}

void MixerLogic::RequestClipFlags() {
    if (mInputs <= 0) {
        return;
    }
    using device::DspSub;
    const auto get = [this](DspSub sub, int last) {
        // The payload gives the source and the last index of a range that starts at 0: for 6
        // inputs, 5. The output range covers at least one channel.
        const std::uint8_t payload[] = {0, static_cast<std::uint8_t>(mSource), 0,
                                        static_cast<std::uint8_t>(last)};
        mLink.Request(device::PacketType::Dsp, device::raw(sub), device::OpType::Get, payload, false);
    };
    get(DspSub::InputChDistort, mInputs - 1);
    const int outs = std::clamp(currentModel().mMIXER_MAX_OUTPUT_CH, 1, kChannelSlots);
    get(DspSub::OutputChDistort, outs - 1);
}

} // namespace nevrix
