/*
 * Implements the RowScale arithmetic and the ParamRows operations built on it. Every user action,
 * whether a slide, typed text or an arrow, first becomes a slider position within the row's range.
 * rowValueAt turns that position into a value, which goes to the row's set. Reads go the other
 * way, from get through rowPositionOf or rowText.
 */
#include "controller/ParameterRows.h"

#include "app/DebugLog.h"
#include "controller/EditNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nevrix {

namespace {

// A format counts as integer when it contains %d anywhere. "%.1fdB" does not, so such rows print a
// double.
bool intFormat(const char* format) {
    return std::string_view(format).find("%d") != std::string_view::npos;
}

} // namespace

double rowValueAt(const RowScale& scale, int pos) {
    return scale.offset + static_cast<double>(pos) * scale.unit;
}

int rowPositionOf(const RowScale& scale, double value) {
    if (!std::isfinite(value)) {
        return scale.minPos;
    }
    // Rounds first, then clamps. On the tenths threshold row, -12.34 becomes position -123, and
    // -95.0 clamps to -900.
    const double pos = std::round((value - scale.offset) / scale.unit);
    return static_cast<int>(
        std::clamp(pos, static_cast<double>(scale.minPos), static_cast<double>(scale.maxPos)));
}

std::string rowText(const RowScale& scale, double value) {
    // minText replaces the format whenever the value's position is the lowest one.
    if (!scale.minText.empty() && rowPositionOf(scale, value) == scale.minPos) {
        return scale.minText;
    }
    char buf[64];
    // The formats are the rows' own constants, each checked by the rows' tests.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (intFormat(scale.format)) {
        std::snprintf(buf, sizeof buf, scale.format, static_cast<int>(std::lround(value)));
    } else {
        std::snprintf(buf, sizeof buf, scale.format, value);
    }
#pragma GCC diagnostic pop
    return buf;
}

std::optional<int> rowTypedPosition(const RowScale& scale, std::string_view text) {
    if (!scale.minText.empty() && text == scale.minText) {
        return scale.minPos;
    }
    // Tries a bare number first, then the number followed by each unit in turn, and stops at the
    // first one that parses.
    std::optional<double> typed = parseEditNumber(text);
    for (const std::string& unit : scale.units) {
        if (typed) {
            break;
        }
        typed = parseEditNumber(text, {unit});
    }
    if (!typed) {
        return std::nullopt;
    }
    return rowPositionOf(scale, *typed);
}

std::optional<int> rowArrowPosition(const RowScale& scale, int pos, bool up) {
    if ((up && pos >= scale.maxPos) || (!up && pos <= scale.minPos)) {
        return std::nullopt;
    }
    int next = pos + (up ? scale.step : -scale.step);
    // Uses floor instead of truncation: stepping down by 10 from -25 gives -35, floored to -40,
    // where truncation would give -30.
    if (scale.stepRoundsDown && scale.step > 1) {
        // Floor, also for negative positions.
        next = static_cast<int>(std::floor(static_cast<double>(next) / scale.step)) * scale.step;
    }
    return std::clamp(next, scale.minPos, scale.maxPos);
}

int ParamRows::find(std::string_view control) const {
    for (int i = 0; i < size(); ++i) {
        const ParamRow& r = row(i);
        // An empty slider name never matches, so searching for an empty string does not find a
        // slider-less row by its slider.
        if ((!r.slider.empty() && r.slider == control) || r.edit == control) {
            return i;
        }
    }
    return -1;
}

std::string ParamRows::text(int i) const {
    const ParamRow& r = row(i);
    return rowText(r.scale, r.get());
}

int ParamRows::position(int i) const {
    const ParamRow& r = row(i);
    return rowPositionOf(r.scale, r.get());
}

void ParamRows::Slide(int i, int pos) {
    const ParamRow& r = row(i);
    pos = std::clamp(pos, r.scale.minPos, r.scale.maxPos);
    const double v = rowValueAt(r.scale, pos);
    DebugLog("set %s slider to %g\n", r.slider.empty() ? r.edit.c_str() : r.slider.c_str(), v);
    r.set(v);
}

bool ParamRows::Type(int i, std::string_view text) {
    const ParamRow& r = row(i);
    const auto pos = rowTypedPosition(r.scale, text);
    if (!pos) {
        DebugLog("%s: text refused\n", r.edit.c_str());
        return false;
    }
    const double v = rowValueAt(r.scale, *pos);
    DebugLog("SetEdit %g %s\n", v, r.edit.c_str());
    r.set(v);
    return true;
}

bool ParamRows::Step(int i, bool up) {
    const ParamRow& r = row(i);
    // Steps from the position of the stored value, not from what the edit currently shows.
    const auto pos = rowArrowPosition(r.scale, position(i), up);
    if (!pos) {
        return false;
    }
    DebugLog("SetSliderUp %s\n", r.edit.c_str());
    r.set(rowValueAt(r.scale, *pos));
    return true;
}

} // namespace nevrix
