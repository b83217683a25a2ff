/*
 * Decides, for each operation, argument name and model, which numbers an argument may take, and
 * checks the parsed arguments of one call against those ranges before anything is sent.
 * argumentRange first asks byOperation for a range specific to the operation. Failing that, it
 * uses rules keyed on the argument name alone, with channel limits taken from the model's channel
 * counts. checkArgumentRanges parses each numeric argument and checks each value or list entry
 * against its range. It then checks a first/last pair such as ch and chEnd for order and for lists
 * long enough to cover it; the first failure prints one message on err and returns false.
 */
#include "cli/ArgumentRanges.h"

#include "app/Capacities.h"
#include "app/ModelCfg.h"
#include "cli/OpArgs.h"
#include "controller/EqRules.h"
#include "model/Profile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace nevrix::cli {

namespace {

// Bounds of one unsigned byte, a 16-bit word and a signed byte, kept as double because every range
// is compared against parsed doubles.
constexpr double kByteMax = 255;
constexpr double kWordMax = 65535;
constexpr double kSignedMin = -128;
constexpr double kSignedMax = 127;

ArgumentRange whole(double lo, double hi) {
    return {lo, hi, false};
}
ArgumentRange real(double lo, double hi) {
    return {lo, hi, true};
}

// True when op's name equals any of names; strcmp compares by content, so the literals need not be
// the same pointers as op.name.
bool is(const Operation& op, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const char* n) { return std::strcmp(op.name, n) == 0; });
}

// Operations whose ch / chEnd count input channels (mix rows) rather than output channels.
bool onInputChannels(const Operation& op) {
    return is(op, {"Mute_Input_Ch_Ctrl", "Input_Phase_Ctrl", "Input_Trim_Ctrl", "Input_EQ_Ctrl",
                   "Get_Mute_Input_Ch", "Get_Phase_Input_Ch", "Get_InDistort", "Get_Input_Trim",
                   "Get_Input_EQ", "Get_Input_Noise", "Cross_Source_Mix_Ctrl",
                   "Cross_Source_Mix_Ctrl_CS47048", "Get_Mix_Source2", "Get_Mix_Source2_CS47048"});
}

// Output plus monitor channels, clamped to 1..kChannelSlots so the last channel index derived from
// it is never negative.
int outputChannels(const ModelCfg& m) {
    return std::clamp(m.mOUT_CHANNEL_NUMBER + m.mOUT_CHANNEL_MONITOR_NUMBER, 1, kChannelSlots);
}
// Input channels plus the split cross-source mix channels, clamped the same way to 1..kInputSlots.
int inputChannels(const ModelCfg& m) {
    return std::clamp(m.mMAX_INPUT_CHANNEL_NUMBER + m.mSPLIT_CROSS_SOURCE_MIX_CH, 1, kInputSlots);
}

// The device's volume value as the main page computes it from its slider: the model's span of
// decibels below the top with the volume map, else the slider value moved by the model's offset.
ArgumentRange mainVolumeRange(const ModelCfg& m) {
    // With the volume map the range starts at 0: MAX 60 and MIN 20 give 0..40, and a MIN above MAX
    // is held at 0..0 by the max.
    if (m.mVOLUME_MAP) {
        return real(0, std::max(0, m.mMAIN_VOLUME_MAX - m.mMAIN_VOLUME_MIN));
    }
    // a and b come from the two slider ends and may fall in either order, so min and max sort
    // them; MAX 0, slider -60..0 and offset 0 give a = 60, b = 0, range 0..60.
    const double a = m.mMAIN_VOLUME_MAX - (m.mMAIN_VOLUME_SLIDER_MIN + m.mMAIN_VOLUME_VALUE_DIFF_TO_UI);
    const double b = m.mMAIN_VOLUME_MAX - (m.mMAIN_VOLUME_SLIDER_MAX + m.mMAIN_VOLUME_VALUE_DIFF_TO_UI);
    return real(std::min(a, b), std::max(a, b));
}

// Overrides where one argument name means different things in different operations.
std::optional<ArgumentRange> byOperation(const Operation& op, const std::string& name, const ModelCfg& m) {
    // Tested in order and the first match wins; the entries that test only the operation give one
    // range to every argument of that operation.
    if (is(op, {"Main_Volume_Ctrl"}) && name == "gain") {
        return mainVolumeRange(m);
    }
    if (is(op, {"Input_Trim_Ctrl"}) && name == "gains[]") {
        return whole(0, kByteMax);
    }
    if (is(op, {"Filter_Ctrl"}) && name == "type") {
        return whole(0, kPassTypeChebyshev);
    }
    if (is(op, {"EQ_Ctrl"}) && name == "type") {
        return whole(0, 7); // three bits beside the gain
    }
    if (is(op, {"Compressor_Ctrl"}) && name == "threshold") {
        // Threshold -100 travels as byte 0 and 155 as byte 255.
        return real(-100, kByteMax - 100); // travels as threshold + 100 in one byte
    }
    if (is(op, {"Subwoofer_Volume_Ctrl", "Set_Usb_Power_Pin", "Input_Ch_Threshold_Ctrl"})) {
        return whole(kSignedMin, kSignedMax); // the device reports these as signed bytes
    }
    if (is(op, {"Set_Acc", "Set_RemOutDelay"})) {
        return whole(0, kSignedMax);
    }
    if (is(op, {"Noise_Gate_Drc_Gain_Ctrl"})) {
        return whole(0, 48);
    }
    if (is(op, {"Noise_Gate_Threshold_Ctrl"})) {
        return whole(0, 31);
    }
    if (is(op, {"Ktv_Item_Ctrl"}) && name == "value") {
        return whole(kSignedMin, kWordMax); // the echo delay is 16 bits, bass and treble signed
    }
    return std::nullopt;
}

} // namespace

// The extra value is tested first, so it passes even outside lo..hi; the default -1 fails the >= 0
// test and so adds nothing. A whole range refuses fractions: 3.5 fails 0..255 whole but passes a
// real range.
bool ArgumentRange::holds(double v) const {
    if (also >= 0 && v == also) {
        return true;
    }
    return v >= lo && v <= hi && (real || std::trunc(v) == v);
}

// The operation's override wins; otherwise the name tests below run in order and the first match
// decides. outLast and inLast are computed once because several names use them.
ArgumentRange argumentRange(const Operation& op, const std::string& name, const ModelCfg& m) {
    if (auto r = byOperation(op, name, m)) {
        return *r;
    }
    const double outLast = outputChannels(m) - 1;
    const double inLast = inputChannels(m) - 1;
    if (name == "scene" || name == "fromScene") {
        return whole(0, kSceneCount);
    }
    if (name == "toScene") {
        ArgumentRange r = whole(0, kSceneCount);
        r.also = 255; // readies a stored scene for the reads that name it
        return r;
    }
    if (name == "source") {
        return whole(0, kSourceCount - 1);
    }
    if (name == "vice_source") {
        return whole(0, kNoViceSource);
    }
    // The same names get a different upper bound per operation: mix rows for the input operations,
    // output channels for all others.
    if (name == "ch" || name == "chEnd") {
        return whole(0, onInputChannels(op) ? inLast : outLast);
    }
    if (name == "channel" || name == "outCh" || name == "outChEnd" || name == "channels[]" ||
        name == "from,to[]") {
        return whole(0, outLast);
    }
    if (name == "inCh" || name == "inChEnd" || name == "vice_ch" || name == "inputs[]") {
        return whole(0, inLast);
    }
    if (name == "band" || name == "bandEnd") {
        return whole(0, kEqBandSlots - 1);
    }
    if (name == "freq" || name == "freqs[]") {
        return whole(m.mEQ_FREQ_MIN, kEqFreqMax);
    }
    if (name == "q" || name == "qs[]") {
        // If the model's maximum is below its minimum, the upper bound is raised to the minimum so
        // the range is never inverted.
        return real(m.mEQ_FACTOR_MIN, std::max(m.mEQ_FACTOR_MIN, m.mEQ_FACTOR_MAX));
    }
    if (name == "gain" || name == "gains[]") {
        return real(kEqGainMin, kEqGainMax);
    }
    if (name == "slope") {
        return whole(0, kMaxPassSlope);
    }
    if (name == "iFilter" || name == "state" || name == "asWritten") {
        return whole(0, 1);
    }
    if (name == "delays_ms[]") {
        // A negative maximum delay collapses the range to 0..0.
        return real(0, std::max(0.0f, m.mMAX_DELAY_MS));
    }
    if (name == "attenuations_db[]") {
        // The channel level spans 60 dB; models differ in whether it travels as a gain or an
        // attenuation, so either sign is taken.
        return real(-60, 60);
    }
    if (name == "ratio" || name == "knee") {
        return real(0, kByteMax);
    }
    if (name == "item") {
        return whole(1, 10);
    }
    if (name == "addr" || name == "data") {
        return whole(0, 4294967295.0);
    }
    if (name == "sel_ch" || name == "ircch" || name == "ms" || name == "attack" || name == "release" ||
        name == "start" || name == "distances[]") {
        return whole(0, kWordMax);
    }
    if (name == "masks[]") {
        // One bit per input channel, capped at 32 bits: 8 inputs give 0..255, and 40 inputs give
        // 0..4294967295.
        return whole(0, std::ldexp(1.0, std::min(inputChannels(m), 32)) - 1);
    }
    // Every other number is one byte on the wire.
    return whole(0, kByteMax);
}

namespace {

// Formats, for example, "0 to 10, whole, or 255" for a range with an extra value; real ranges
// leave out ", whole".
std::string rangeText(const ArgumentRange& r) {
    char text[96];
    std::snprintf(text, sizeof text, "%g to %g%s", r.lo, r.hi, r.real ? "" : ", whole");
    std::string out = text;
    if (r.also >= 0) {
        std::snprintf(text, sizeof text, ", or %g", r.also);
        out += text;
    }
    return out;
}

// The three numbers of one second-form compressor channel: threshold (dB), attack and release (ms).
ArgumentRange compressorPart(std::size_t i) {
    // i is the entry's index in the flat list, so i % 3 picks its place in its triple: entry 4 is
    // the second value of the second channel and takes 0..65535.
    switch (i % 3) {
    case 0:
        return real(kSignedMin, kSignedMax);
    case 1:
        return whole(0, kWordMax);
    default:
        return whole(0, 255900); // seconds and tenths in two bytes
    }
}

// Only names longer than two characters that end in "[]" hold lists, so a bare "[]" counts as a
// single number.
bool isList(const std::string& name) {
    return name.size() > 2 && name.compare(name.size() - 2, 2, "[]") == 0;
}

} // namespace

bool checkArgumentRanges(const Operation& op, std::span<const std::string> names,
                         std::span<const std::string> args, const ModelCfg& model, std::FILE* err) {
    // values and lists are indexed like names; a list argument leaves its values entry at 0, and a
    // single number leaves its list empty.
    std::vector<double> values(names.size(), 0.0);
    std::vector<std::vector<double>> lists(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string& name = names[k];
        // Names ending in $ are neither parsed nor checked.
        if (name.back() == '$') {
            continue;
        }
        const bool list = isList(name);
        if (list) {
            parseNumberList(args[k], lists[k]);
        } else {
            parseNumber(args[k], values[k]);
        }
        // A single number is viewed as a one-element span so both kinds of argument go through the
        // same loop.
        const std::span<const double> items =
            list ? std::span<const double>(lists[k]) : std::span<const double>(&values[k], 1);
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The compressor triple list takes its range by position; every other name has one
            // range for all its entries.
            const ArgumentRange r =
                name == "threshold,attack,release[]" ? compressorPart(i) : argumentRange(op, name, model);
            if (!r.holds(items[i])) {
                std::fprintf(err, "%s: argument %s: %s%g is outside %s\n", op.name, name.c_str(),
                             list ? ("entry " + std::to_string(i) + " ").c_str() : "", items[i],
                             rangeText(r).c_str());
                return false;
            }
        }
    }
    // A range runs from its first number to its last; its lists fill it.
    static constexpr const char* kPairs[][2] = {
        {"ch", "chEnd"}, {"band", "bandEnd"}, {"outCh", "outChEnd"}, {"inCh", "inChEnd"}};
    // The loop checks the first pair whose two names both appear, then leaves at the break, so at
    // most one pair is applied per call.
    for (const auto& pair : kPairs) {
        const auto first = std::find(names.begin(), names.end(), pair[0]);
        const auto last = std::find(names.begin(), names.end(), pair[1]);
        if (first == names.end() || last == names.end()) {
            continue;
        }
        const double a = values[static_cast<std::size_t>(first - names.begin())];
        const double b = values[static_cast<std::size_t>(last - names.begin())];
        if (b < a) {
            std::fprintf(err, "%s: %s %g is below %s %g: a range runs from its first number to its last\n",
                         op.name, pair[1], b, pair[0], a);
            return false;
        }
        // Entries needed: ch 2 and chEnd 5 give count 4, so each list needs 4 entries and the
        // compressor triple list needs 12.
        const auto count = static_cast<std::size_t>(b - a) + 1;
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (!isList(names[k])) {
                continue;
            }
            const std::size_t per = names[k] == "threshold,attack,release[]" ? 3 : 1;
            // Lists longer than needed pass; only a shortfall is refused.
            if (lists[k].size() < count * per) {
                std::fprintf(err, "%s: argument %s holds %zu value%s, the range %g..%g needs %zu\n", op.name,
                             names[k].c_str(), lists[k].size(), lists[k].size() == 1 ? "" : "s", a, b,
                             count * per);
                return false;
            }
        }
        break;
    }
    return true;
}

} // namespace nevrix::cli
