/*
 * Converts one channel's EQ to and from a text of "Preamp:" and "Filter N: ON|OFF TYPE Fc … Gain …
 * Q …" lines. exportEqText writes the bands, then each crossover side as a comment naming its
 * characteristic and slope, followed by an HP or LP line. importEqText reads the text line by line
 * into FilterLine records; a comment like the export's attaches a shape to the HP or LP line right
 * after it. An Importer then turns the records into crossover settings and candidate bands fitted
 * to the model's limits. It cuts the candidates down to the channel's band count, fills the
 * remaining bands with defaults and records every deviation as a note. The notes are sorted by
 * line, with channel-wide notes last.
 */
#include "controller/EqText.h"

#include "app/ModelCfg.h"
#include "controller/EqRules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace nevrix {

namespace {

// The index of each name is the crossover type number that the export writes and the import reads
// back.
constexpr std::array<const char*, kPassTypeChebyshev + 1> kPassNames = {"Q1", "Butterworth", "Linkwitz-Riley",
                                                                        "Bessel", "Chebyshev"};
// The Q of the one second-order section each characteristic has at order 2, for HPQ/LPQ lines.
constexpr std::array<double, kPassTypeChebyshev> kSecondOrderQ = {1.0, 0.7071, 0.5, 0.5773};

// Shortest text that reads back as the same float.
std::string floatText(float v, bool withPoint) {
    char buf[32];
    // Without a precision, to_chars writes the shortest text that parses back to the same float.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    // Negative zero is written as "0". withPoint turns "3" into "3.0" but leaves "1e+20" as it is.
    if (s == "-0") {
        s = "0";
    }
    if (withPoint && s.find_first_of(".e") == std::string::npos) {
        s += ".0";
    }
    return s;
}

// For the notes: a few significant digits, no trailing zeros.
std::string num(double v) {
    char buf[32];
    // %.6g keeps six significant digits and drops trailing zeros: 0.70710678 gives "0.707107" and
    // 2.50 gives "2.5".
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf == std::string("-0") ? "0" : buf;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Splits on spaces and tabs only; runs of them give no empty words.
std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') {
            ++i;
        }
        if (i > start) {
            out.emplace_back(s.substr(start, i - start));
        }
    }
    return out;
}

std::optional<double> number(std::string_view s) {
    // The '+' is stripped because from_chars takes a minus sign only.
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
    }
    double v = 0.0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole word must be consumed, and infinities and NaN are refused even where from_chars
    // reads them.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

enum class FilterKind { Peak, AllPass, HighPass, LowPass, LowShelf, HighShelf, Unknown };

// Compares lowercase words: the Q and C variants map to the same kinds as the plain names, and
// "pk", "peq" and "peak" are all peaking.
FilterKind kindOf(const std::string& t) {
    if (t == "pk" || t == "peq" || t == "peak") {
        return FilterKind::Peak;
    }
    if (t == "ap") {
        return FilterKind::AllPass;
    }
    if (t == "hp" || t == "hpq") {
        return FilterKind::HighPass;
    }
    if (t == "lp" || t == "lpq") {
        return FilterKind::LowPass;
    }
    if (t == "ls" || t == "lsc" || t == "lsq") {
        return FilterKind::LowShelf;
    }
    if (t == "hs" || t == "hsc" || t == "hsq") {
        return FilterKind::HighShelf;
    }
    return FilterKind::Unknown;
}

// A crossover side as our own export describes it in the comment above its HP/LP line.
struct PassShape {
    int type = kPassTypeButterworth;
    int slope = 2;
};

struct FilterLine {
    int line = 0;
    bool on = true;
    FilterKind kind = FilterKind::Unknown;
    std::string typeName;
    std::optional<double> fc, gain, q, bw;
    std::optional<PassShape> shape; // from the comment line just above
};

// "# high-pass: Linkwitz-Riley, 24 dB/oct" (or without the slope for a side that is off).
std::optional<std::pair<bool, PassShape>> parsePassComment(std::string_view body) {
    // Example: "high-pass: Linkwitz-Riley, 24 dB/oct" lowercases to the rest "linkwitz-riley, 24
    // db/oct". The name matches type 2 and the slope is 24 / 6 = 4. Without a comma the slope
    // stays 0, meaning the side is off.
    const std::string s = lower(trimmed(body));
    bool low = false;
    std::string_view rest;
    if (s.rfind("high-pass:", 0) == 0) {
        rest = std::string_view(s).substr(10);
    } else if (s.rfind("low-pass:", 0) == 0) {
        low = true;
        rest = std::string_view(s).substr(9);
    } else {
        return std::nullopt;
    }
    rest = trimmed(rest);
    const std::size_t comma = rest.find(',');
    const std::string name(trimmed(rest.substr(0, comma)));
    PassShape shape;
    shape.type = -1;
    for (int t = 0; t < static_cast<int>(kPassNames.size()); ++t) {
        if (name == lower(kPassNames[static_cast<std::size_t>(t)])) {
            shape.type = t;
        }
    }
    if (shape.type < 0) {
        return std::nullopt;
    }
    shape.slope = 0;
    if (comma != std::string_view::npos) {
        const auto w = words(rest.substr(comma + 1));
        // Exactly two words are required, a number and "db/oct": "24db/oct" written as one word is
        // refused.
        if (w.size() != 2 || w[1] != "db/oct") {
            return std::nullopt;
        }
        const auto db = number(w[0]);
        // Only multiples of 6 from 6 to 6 × kMaxPassSlope are accepted: 18 gives slope 3, while 15
        // or 0 refuse the comment.
        if (!db || *db < 6 || *db > 6 * kMaxPassSlope || std::fmod(*db, 6.0) != 0.0) {
            return std::nullopt;
        }
        shape.slope = static_cast<int>(*db / 6);
    }
    return std::make_pair(low, shape);
}

// The "Filter N:" prefix: returns what follows the colon, or nullopt when the line is no filter line.
std::optional<std::string_view> filterBody(std::string_view line) {
    // The prefix check ignores case, and the number is optional: "Filter:", "filter 3 :" and
    // "FILTER12:" all pass, but "Filters 1:" does not.
    if (line.size() < 7 || lower(line.substr(0, 6)) != "filter") {
        return std::nullopt;
    }
    std::size_t i = 6;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        ++i;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    if (i == line.size() || line[i] != ':') {
        return std::nullopt;
    }
    return line.substr(i + 1);
}

// Reads the words after ON/OFF and the type; an empty string when they are all understood.
std::string readValues(const std::vector<std::string>& w, std::size_t i, FilterLine& f) {
    // Reads key–value pairs. The keys arrive in lowercase because the caller lowercases the line.
    // A repeated key overwrites the earlier value.
    while (i < w.size()) {
        const std::string& key = w[i];
        std::optional<double>* slot = nullptr;
        const char* unit = nullptr;
        if (key == "fc") {
            slot = &f.fc;
            unit = "hz";
        } else if (key == "gain") {
            slot = &f.gain;
            unit = "db";
        } else if (key == "q") {
            slot = &f.q;
        } else if (key == "bw") {
            slot = &f.bw;
            // Both "bw oct 1.5" and "bw 1.5" are accepted.
            if (i + 1 < w.size() && w[i + 1] == "oct") {
                ++i;
            }
        } else {
            return "'" + key + "' is not a filter value";
        }
        if (i + 1 == w.size()) {
            return "'" + key + "' has no value";
        }
        std::string value = w[i + 1];
        // "1000Hz" and "-3dB" as well as "1000 Hz"
        if (unit != nullptr && value.size() > std::char_traits<char>::length(unit) &&
            value.compare(value.size() - std::char_traits<char>::length(unit), std::string::npos, unit) ==
                0) {
            value.resize(value.size() - std::char_traits<char>::length(unit));
        }
        const auto v = number(value);
        if (!v) {
            return "'" + w[i + 1] + "' is not a number";
        }
        *slot = *v;
        i += 2;
        // A separate unit word after the value is skipped: "fc 1000 hz gain -3 db" reads cleanly.
        if (unit != nullptr && i < w.size() && w[i] == unit) {
            ++i;
        }
    }
    return {};
}

class Importer {
public:
    Importer(Profile& profile, int channel, EqImportResult& result)
        : mProfile(profile), mChannel(channel), mResult(result), mCfg(currentModel()) {}

    void note(EqTextNote::Kind kind, int line, std::string text) {
        mResult.notes.push_back({kind, line, std::move(text)});
    }

    // Clamps to the band's gain range, then rounds to 0.1 dB, noting why whenever the result is
    // off by more than 1e-4. Example: 13.04 gives 12.0, with the limits as the reason; -3.04 gives
    // -3.0, with the step as the reason.
    float fitGain(double g, int line, const char* what) {
        const double limited =
            std::clamp(g, static_cast<double>(kEqGainMin), static_cast<double>(kEqGainMax));
        const auto out = static_cast<float>(std::round(limited * 10.0) / 10.0);
        if (std::fabs(out - g) > 1e-4) {
            note(EqTextNote::Kind::Changed, line,
                 std::string(what) + " gain " + num(g) + " dB -> " + num(out) + " dB" +
                     (limited != g
                          ? " (the band limits are " + num(kEqGainMin) + " to " + num(kEqGainMax) + " dB)"
                          : " (the device's step is 0.1 dB)"));
        }
        return out;
    }

    float fitQ(double q, int line, const char* what) {
        const double lo = mCfg.mEQ_FACTOR_MIN;
        const double hi = mCfg.mEQ_FACTOR_MAX;
        const double limited = std::clamp(q, lo, hi);
        // A precision of 3 means steps of 0.001, anything else 0.01. The second clamp keeps the
        // rounded value inside the model's limits when a limit is not on the step grid.
        const double step = mCfg.mEQ_FACTOR_PRECISION == 3 ? 1000.0 : 100.0;
        auto out = static_cast<float>(std::round(limited * step) / step);
        out = std::clamp(out, mCfg.mEQ_FACTOR_MIN, mCfg.mEQ_FACTOR_MAX);
        // The tolerance grows with Q, so large Q values are not noted for float noise alone.
        if (std::fabs(out - q) > 1e-5 * std::max(1.0, q)) {
            note(EqTextNote::Kind::Changed, line,
                 std::string(what) + " Q " + num(q) + " -> " + num(out) +
                     (limited != q ? " (the Q limits are " + num(lo) + " to " + num(hi) + ")"
                                   : " (the device's step is " + num(1.0 / step) + ")"));
        }
        return out;
    }

    // A frequency is clamped to the model's minimum (at least 1) and 20000, then rounded: 1000.4
    // gives 1000 with a whole-hertz note, and 25000 gives 20000 with a limits note.
    int fitFreq(double fc, int line, const char* what) {
        const int lo = std::max(mCfg.mEQ_FREQ_MIN, 1);
        const double limited = std::clamp(fc, static_cast<double>(lo), static_cast<double>(kEqFreqMax));
        const auto out = static_cast<int>(std::lround(limited));
        if (std::fabs(out - fc) > 1e-6 * fc) {
            note(EqTextNote::Kind::Changed, line,
                 std::string(what) + " Fc " + num(fc) + " Hz -> " + std::to_string(out) + " Hz" +
                     (limited != fc ? " (the frequency limits are " + std::to_string(lo) + " to " +
                                          std::to_string(kEqFreqMax) + " Hz)"
                                    : " (the device takes whole Hz)"));
        }
        return out;
    }

    // Q from "Q x" or "BW oct x"; nullopt with a note when neither is there or the value is no Q.
    std::optional<double> qOf(const FilterLine& f) {
        // Q is preferred when both Q and BW are given.
        if (f.q) {
            if (*f.q <= 0) {
                note(EqTextNote::Kind::Dropped, f.line, "Q " + num(*f.q) + " is not a filter");
                return std::nullopt;
            }
            return *f.q;
        }
        if (f.bw) {
            if (*f.bw <= 0) {
                note(EqTextNote::Kind::Dropped, f.line, "bandwidth " + num(*f.bw) + " oct is not a filter");
                return std::nullopt;
            }
            // BW in octaves N becomes Q = √(2^N) / (2^N − 1): N = 1 gives 1.414, and N = 2 gives 2
            // / 3 ≈ 0.667.
            const double p = std::pow(2.0, *f.bw);
            return std::sqrt(p) / (p - 1.0);
        }
        return std::nullopt;
    }

    void takePass(const FilterLine& f, bool low) {
        const char* side = low ? "low-pass" : "high-pass";
        // The flag lives in the Importer, so the first high-pass and the first low-pass in the
        // whole text win.
        bool& seen = low ? mLowSeen : mHighSeen;
        if (seen) {
            note(EqTextNote::Kind::Dropped, f.line,
                 std::string("a second ") + side + " (the channel has one; the first one was taken)");
            return;
        }
        // A line without Fc is dropped before the side is marked seen, so a later complete line
        // for that side can still be taken.
        if (!f.fc) {
            note(EqTextNote::Kind::Dropped, f.line, std::string(side) + " without Fc");
            return;
        }
        seen = true;
        PassFilter& pf =
            low ? mProfile.channels[mChannel].crossover.lp : mProfile.channels[mChannel].crossover.hp;
        PassShape shape;
        // A shape from the side comment wins over a Q on the line; with neither, the default is
        // Butterworth at slope 2 (12 dB/oct).
        if (f.shape) {
            shape = *f.shape;
        } else if (f.q && *f.q > 0) {
            // A second-order side: the characteristic whose section has the nearest Q.
            int best = kPassTypeButterworth;
            for (int t = 0; t < static_cast<int>(kSecondOrderQ.size()); ++t) {
                // Distances are compared as log ratios. Example: Q 0.6 is 0.04 from 0.5773, 0.16
                // from 0.7071 and 0.18 from 0.5, so index 3 wins and a note is written.
                if (std::fabs(std::log(*f.q / kSecondOrderQ[static_cast<std::size_t>(t)])) <
                    std::fabs(std::log(*f.q / kSecondOrderQ[static_cast<std::size_t>(best)]))) {
                    best = t;
                }
            }
            shape.type = best;
            // A ratio within about 1 % counts as an exact match and gets no note.
            if (std::fabs(std::log(*f.q / kSecondOrderQ[static_cast<std::size_t>(best)])) > 0.01) {
                note(EqTextNote::Kind::Changed, f.line,
                     std::string(side) + " Q " + num(*f.q) + " -> " +
                         kPassNames[static_cast<std::size_t>(best)] + ", 12 dB/oct (Q " +
                         num(kSecondOrderQ[static_cast<std::size_t>(best)]) +
                         ", the nearest the device's crossover has)");
            }
        }
        if (f.gain && std::fabs(*f.gain) > 1e-9) {
            note(EqTextNote::Kind::Changed, f.line,
                 std::string(side) + " gain " + num(*f.gain) + " dB left out (a crossover has none)");
        }
        const int fs = fitFreq(*f.fc, f.line, side);
        pf.setType(shape.type);
        pf.setFs(fs);
        // An OFF line sets slope 0, turning the side off whatever its comment says.
        pf.setSlope(f.on ? shape.slope : 0);
        // An ON line whose comment had no slope is also turned off, with a note.
        if (f.on && shape.slope == 0) {
            note(EqTextNote::Kind::Changed, f.line,
                 std::string(side) + " is ON but its comment has no slope: off");
        }
    }

    struct Candidate {
        int line = 0;
        EqBand band;
    };

    std::optional<Candidate> bandOf(const FilterLine& f) {
        const bool shelf = f.kind == FilterKind::LowShelf || f.kind == FilterKind::HighShelf;
        // An all-pass needs only Fc; every other band, shelves included, needs both Fc and Gain.
        if (!f.fc || (f.kind != FilterKind::AllPass && !f.gain)) {
            note(EqTextNote::Kind::Dropped, f.line,
                 f.typeName + (f.fc ? " without Gain" : " without Fc") + " (not a complete filter)");
            return std::nullopt;
        }
        Candidate c;
        c.line = f.line;
        c.band.enable = f.on;
        if (shelf) {
            const bool low = f.kind == FilterKind::LowShelf;
            // A gain below 0.05 dB would round to 0.0 at the device's 0.1 dB step.
            if (std::fabs(*f.gain) < 0.05) {
                note(EqTextNote::Kind::Dropped, f.line,
                     std::string(low ? "low" : "high") + " shelf of " + num(*f.gain) +
                         " dB (it does nothing)");
                return std::nullopt;
            }
            // The device has no shelves. A wide peaking band an octave beyond the corner reaches
            // about half its gain at the corner and keeps most of it over the shelf's octaves
            // inside the audio band.
            const double centre = low ? *f.fc / 2.0 : *f.fc * 2.0;
            constexpr double kShelfQ = 0.5;
            c.band.type = 0;
            // The fitting notes for the shelf are erased and replaced by the single note below,
            // which describes the whole conversion.
            const std::size_t before = mResult.notes.size();
            c.band.freq = fitFreq(centre, f.line, "shelf");
            c.band.eqFactor = fitQ(kShelfQ, f.line, "shelf");
            c.band.eqGain = fitGain(*f.gain, f.line, "shelf");
            mResult.notes.erase(mResult.notes.begin() + static_cast<std::ptrdiff_t>(before),
                                mResult.notes.end());
            note(EqTextNote::Kind::Changed, f.line,
                 std::string(low ? "low" : "high") + " shelf Fc " + num(*f.fc) + " Hz Gain " + num(*f.gain) +
                     " dB -> peaking band Fc " + std::to_string(c.band.freq) + " Hz Gain " +
                     num(c.band.eqGain) + " dB Q " + num(c.band.eqFactor) + " (the device has no shelves)");
            return c;
        }
        const auto q = qOf(f);
        if (!q) {
            // When qOf returned nothing because of a bad value it has already noted why; this note
            // is added only when neither Q nor BW was given.
            if (!f.q && !f.bw) {
                note(EqTextNote::Kind::Dropped, f.line,
                     f.typeName + " without Q or BW (not a complete filter)");
            }
            return std::nullopt;
        }
        const char* what = f.kind == FilterKind::AllPass ? "all-pass" : "band";
        c.band.type = f.kind == FilterKind::AllPass ? 1 : 0;
        c.band.freq = fitFreq(*f.fc, f.line, what);
        c.band.eqFactor = fitQ(*q, f.line, what);
        if (c.band.type == 1) {
            if (f.gain && std::fabs(*f.gain) > 1e-9) {
                note(EqTextNote::Kind::Changed, f.line,
                     "all-pass gain " + num(*f.gain) + " dB left out (it has none)");
            }
            c.band.eqGain = 0.0f;
        } else {
            c.band.eqGain = fitGain(*f.gain, f.line, what);
        }
        return c;
    }

    // More filters than bands: first those of the same frequency and Q become one, then what
    // changes the sound least goes: filters that are off, then the smallest gains.
    void fitCount(std::vector<Candidate>& c, int bands) {
        // First pass: enabled peaking bands with equal frequency and Q after fitting are merged,
        // their gains summed, clamped and rounded. Example: two 1000 Hz bands at Q 1.41 with +3
        // and +2.5 dB become one band at +5.5 dB. Merging stops as soon as the count fits.
        for (std::size_t i = 0; i < c.size() && static_cast<int>(c.size()) > bands; ++i) {
            for (std::size_t j = i + 1; j < c.size() && static_cast<int>(c.size()) > bands;) {
                EqBand& a = c[i].band;
                const EqBand& b = c[j].band;
                if (a.type == 0 && b.type == 0 && a.enable && b.enable && a.freq == b.freq &&
                    a.eqFactor == b.eqFactor) {
                    const double sum = static_cast<double>(a.eqGain) + b.eqGain;
                    const auto merged =
                        static_cast<float>(std::round(std::clamp(sum, static_cast<double>(kEqGainMin),
                                                                 static_cast<double>(kEqGainMax)) *
                                                      10.0) /
                                           10.0);
                    note(EqTextNote::Kind::Merged, c[j].line,
                         "merged into the filter of line " + std::to_string(c[i].line) + " (same Fc " +
                             std::to_string(a.freq) + " Hz and Q " + num(a.eqFactor) + "): gain " +
                             num(a.eqGain) + " + " + num(b.eqGain) + " -> " + num(merged) + " dB");
                    a.eqGain = merged;
                    c.erase(c.begin() + static_cast<std::ptrdiff_t>(j));
                } else {
                    ++j;
                }
            }
        }
        // Then the lightest bands are dropped: bands that are off weigh −1, peaking bands weigh
        // their absolute gain, and all-pass bands weigh 1e9, so they go last.
        while (static_cast<int>(c.size()) > bands) {
            auto weight = [](const Candidate& x) {
                if (!x.band.enable) {
                    return -1.0;
                }
                return x.band.type == 1 ? 1e9 : std::fabs(static_cast<double>(x.band.eqGain));
            };
            std::size_t victim = c.size() - 1;
            // The search runs from the back and replaces only on a strictly smaller weight, so
            // among equal weights the later line is dropped.
            for (std::size_t k = c.size(); k-- > 0;) {
                if (weight(c[k]) < weight(c[victim])) {
                    victim = k;
                }
            }
            const EqBand& b = c[victim].band;
            note(EqTextNote::Kind::Dropped, c[victim].line,
                 std::string(b.enable ? "" : "OFF ") + (b.type == 1 ? "all-pass" : "band") + " Fc " +
                     std::to_string(b.freq) + " Hz Gain " + num(b.eqGain) + " dB Q " + num(b.eqFactor) +
                     ": the channel has " + std::to_string(bands) + " bands");
            c.erase(c.begin() + static_cast<std::ptrdiff_t>(victim));
        }
    }

    void takePreamp(double db, int line) {
        // A preamp is applied as channel level: a positive one becomes 0 dB and one below −60
        // becomes −60.
        const double limited = std::clamp(db, -60.0, 0.0);
        // The level control moves in tenths of a decibel; without fractional trims the device
        // takes whole decibels.
        const double step = mCfg.mSUPPORT_FLOAT_TRIM ? 10.0 : 1.0;
        const auto level = static_cast<float>(std::round(limited * step) / step);
        if (std::fabs(level - db) > 1e-4) {
            note(EqTextNote::Kind::Changed, line,
                 "preamp " + num(db) + " dB -> channel level " + num(level) + " dB" +
                     (limited != db ? " (the level spans -60 to 0 dB)"
                                    : " (the device's step is " + num(1.0 / step) + " dB)"));
        }
        mProfile.channels[mChannel].gain = level;
    }

    bool mHighSeen = false;
    bool mLowSeen = false;

private:
    Profile& mProfile;
    int mChannel;
    EqImportResult& mResult;
    const ModelCfg& mCfg;
};

const char* sideLine(const PassFilter& f) {
    // A slope of 0 is how a crossover side is off.
    return f.slope > 0 ? "ON" : "OFF";
}

} // namespace

std::string exportEqText(const Profile& profile, int channel) {
    const EqBand* bands = profile.bands(channel);
    const int n = profile.shownBandCount(channel);
    // Empty text when the channel has no bands or is not an output slot.
    if (bands == nullptr || channel >= kOutputSlots) {
        return {};
    }
    const ChannelConfig& ch = profile.channels[channel];
    std::string out = "# Nevrix EQ: " + std::to_string(n) + " bands\n";
    if (ch.bypass) {
        out += "# the channel's EQ is bypassed on the device: these bands are kept but not heard\n";
    }
    // The channel level is written as the Preamp, with a point so that it reads as a decimal.
    out += "Preamp: " + floatText(ch.gain, true) + " dB\n";
    int number = 1;
    // number keeps counting after the bands, so the HP and LP lines follow on.
    for (int b = 0; b < n; ++b, ++number) {
        const EqBand& e = bands[b];
        out += "Filter " + std::to_string(number) + ": " + (e.enable ? "ON" : "OFF");
        if (e.type == 1) {
            out += " AP Fc " + std::to_string(e.freq) + " Hz Q " + floatText(e.eqFactor, false) + "\n";
        } else {
            out += " PK Fc " + std::to_string(e.freq) + " Hz Gain " + floatText(e.eqGain, true) + " dB Q " +
                   floatText(e.eqFactor, false) + "\n";
        }
    }
    for (const bool low : {false, true}) {
        const PassFilter& f = low ? ch.crossover.lp : ch.crossover.hp;
        // The type is clamped so that even an out-of-range value names a characteristic in the
        // comment.
        const int type = std::clamp(f.type, 0, kPassTypeChebyshev);
        out += std::string("# ") + (low ? "low-pass: " : "high-pass: ") +
               kPassNames[static_cast<std::size_t>(type)];
        // A side that is off gets no slope, which the import reads back as slope 0.
        if (f.slope > 0) {
            out += ", " + std::to_string(f.slope * 6) + " dB/oct";
        }
        out += "\nFilter " + std::to_string(number++) + ": " + sideLine(f) + (low ? " LP" : " HP") + " Fc " +
               std::to_string(f.fs) + " Hz\n";
    }
    return out;
}

EqImportResult importEqText(std::string_view text, Profile& profile, int channel) {
    EqImportResult result;
    EqBand* bands = profile.bands(channel);
    const int n = profile.shownBandCount(channel);
    // Returns before anything in the profile is touched.
    if (bands == nullptr || channel >= kOutputSlots || n <= 0) {
        result.error = "the profile has no channel " + std::to_string(channel) + " with EQ bands";
        return result;
    }
    Importer in(profile, channel, result);
    std::vector<FilterLine> filters;
    // The side comment of our own export applies to the HP/LP line right after it.
    bool pendingLow = false;
    std::optional<PassShape> pendingSpec;
    std::optional<double> preamp;
    int preampLine = 0;
    int lineNo = 0;
    std::size_t pos = 0;
    // The <= reads a last line that has no newline. find gives npos there, min turns it into the
    // text size, and pos then goes past the end.
    while (pos <= text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view raw = trimmed(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNo;
        if (raw.empty()) {
            continue;
        }
        // Lines starting with #, ;, * or // are comments; only side comments of the export form
        // matter, and the rest are passed over without a note.
        if (raw[0] == '#' || raw[0] == ';' || raw[0] == '*' || raw.substr(0, 2) == "//") {
            const std::string_view body = raw.substr(raw[0] == '/' ? 2 : 1);
            if (auto shape = parsePassComment(body)) {
                pendingLow = shape->first;
                pendingSpec = shape->second;
            }
            continue;
        }
        const std::string low = lower(raw);
        // Accepts "Preamp: -6 dB", "preamp :-6db" and "Preamp: -6dB". After the colon and any "db"
        // are removed, exactly one number must remain.
        if (low.rfind("preamp", 0) == 0) {
            auto w = words(std::string_view(low).substr(6));
            if (!w.empty() && w[0] == ":") {
                w.erase(w.begin());
            } else if (!w.empty() && w[0][0] == ':') {
                w[0].erase(0, 1);
            } else {
                w.clear();
            }
            if (!w.empty() && w.back() == "db") {
                w.pop_back();
            } else if (!w.empty() && w.back().size() > 2 && w.back().ends_with("db")) {
                w.back().resize(w.back().size() - 2);
            }
            const auto v = w.size() == 1 ? number(w[0]) : std::nullopt;
            if (!v) {
                in.note(EqTextNote::Kind::Ignored, lineNo, "not a Preamp line: " + std::string(raw));
                continue;
            }
            if (preamp) {
                in.note(EqTextNote::Kind::Changed, lineNo,
                        "a second Preamp line: the preamps add up to " + num(*preamp + *v) + " dB");
            }
            // Several Preamp lines add up, and the last one's line number is used for the level's
            // note.
            preamp = preamp.value_or(0.0) + *v;
            preampLine = lineNo;
            continue;
        }
        const auto body = filterBody(low);
        if (!body) {
            in.note(EqTextNote::Kind::Ignored, lineNo, "not an EQ line: " + std::string(raw));
            continue;
        }
        const auto w = words(*body);
        if (w.empty() || (w[0] != "on" && w[0] != "off")) {
            in.note(EqTextNote::Kind::Ignored, lineNo,
                    "a filter line without ON or OFF: " + std::string(raw));
            continue;
        }
        FilterLine f;
        f.line = lineNo;
        f.on = w[0] == "on";
        if (w.size() < 2) {
            in.note(EqTextNote::Kind::Ignored, lineNo, "a filter line without a type: " + std::string(raw));
            continue;
        }
        f.typeName = w[1];
        // The type is uppercased only for the notes; kindOf reads the lowercase word.
        for (char& c : f.typeName) {
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        f.kind = kindOf(w[1]);
        if (f.kind == FilterKind::Unknown) {
            in.note(EqTextNote::Kind::Dropped, lineNo,
                    "filter type " + f.typeName +
                        " (the device has peaking and all-pass bands and a high- and "
                        "low-pass crossover)");
            continue;
        }
        if (const std::string bad = readValues(w, 2, f); !bad.empty()) {
            in.note(EqTextNote::Kind::Ignored, lineNo, bad + ": " + std::string(raw));
            continue;
        }
        const bool lowSide = f.kind == FilterKind::LowPass;
        // A side comment attaches only when its side matches the line's kind. Every accepted
        // filter line clears it, so it never reaches past the next filter.
        if ((f.kind == FilterKind::HighPass || lowSide) && pendingSpec && pendingLow == lowSide) {
            f.shape = pendingSpec;
        }
        pendingSpec.reset();
        filters.push_back(std::move(f));
    }

    std::vector<Importer::Candidate> candidates;
    // Crossover lines are handled in text order, so "first one taken" refers to order in the text.
    for (const FilterLine& f : filters) {
        if (f.kind == FilterKind::HighPass || f.kind == FilterKind::LowPass) {
            in.takePass(f, f.kind == FilterKind::LowPass);
        } else if (auto c = in.bandOf(f)) {
            candidates.push_back(*c);
        }
    }
    in.fitCount(candidates, n);
    // Bands beyond the candidates get the default layout for n bands, so no band keeps its old
    // setting.
    for (int b = 0; b < n; ++b) {
        bands[b] = b < static_cast<int>(candidates.size()) ? candidates[static_cast<std::size_t>(b)].band
                                                           : defaultBand(n, b);
    }
    result.bandsUsed = static_cast<int>(candidates.size());
    if (result.bandsUsed < n) {
        in.note(EqTextNote::Kind::Channel, 0,
                result.bandsUsed + 1 == n
                    ? "band " + std::to_string(n) +
                          " set flat (the text has fewer filters than the channel has bands)"
                    : "bands " + std::to_string(result.bandsUsed + 1) + " to " + std::to_string(n) +
                          " set flat (the text has fewer filters than the channel has bands)");
    }
    Crossover& x = profile.channels[channel].crossover;
    // Bit 1 marks an active high-pass and bit 2 an active low-pass: both on gives 3. The value is
    // worked out from the slopes even when the text had no crossover lines.
    x.bpType = (x.hp.slope != 0 ? 1 : 0) | (x.lp.slope != 0 ? 2 : 0);
    // Without a Preamp line the channel level is left as it was.
    if (preamp) {
        in.takePreamp(*preamp, preampLine);
    }
    if (profile.channels[channel].bypass && result.bandsUsed > 0) {
        // Switching the bypass is the installer's call, but an EQ that is not heard must not pass
        // for one that is.
        in.note(EqTextNote::Kind::Channel, 0,
                "the channel's EQ is bypassed: the bands are not heard until it is on");
    }
    std::stable_sort(result.notes.begin(), result.notes.end(), [](const EqTextNote& a, const EqTextNote& b) {
        return (a.line == 0 ? 1 << 30 : a.line) < (b.line == 0 ? 1 << 30 : b.line);
    });
    result.ok = true;
    return result;
}

std::string describeNote(const EqTextNote& note) {
    const char* kind = "";
    switch (note.kind) {
    case EqTextNote::Kind::Changed:
        kind = "changed";
        break;
    case EqTextNote::Kind::Merged:
        kind = "merged";
        break;
    case EqTextNote::Kind::Dropped:
        kind = "dropped";
        break;
    case EqTextNote::Kind::Ignored:
        kind = "ignored";
        break;
    case EqTextNote::Kind::Channel:
        kind = "channel";
        break;
    }
    return (note.line > 0 ? "line " + std::to_string(note.line) + ": " : std::string()) + kind + ": " +
           note.text;
}

} // namespace nevrix
