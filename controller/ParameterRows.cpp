#include "controller/ParameterRows.h"

#include "app/DebugLog.h"
#include "controller/EditNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nevrix {

namespace {

bool intFormat(const char* format) {
    return std::string_view(format).find("%d") != std::string_view::npos;
}

} // namespace

double rowValueAt(const RowSpec& spec, int pos) {
    return spec.offset + static_cast<double>(pos) * spec.unit;
}

int rowPositionOf(const RowSpec& spec, double value) {
    if (!std::isfinite(value)) {
        return spec.minPos;
    }
    const double pos = std::round((value - spec.offset) / spec.unit);
    return static_cast<int>(
        std::clamp(pos, static_cast<double>(spec.minPos), static_cast<double>(spec.maxPos)));
}

std::string rowText(const RowSpec& spec, double value) {
    if (!spec.minText.empty() && rowPositionOf(spec, value) == spec.minPos) {
        return spec.minText;
    }
    char buf[64];
    // The formats are the rows' own constants, each checked by the rows' tests.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (intFormat(spec.format)) {
        std::snprintf(buf, sizeof buf, spec.format, static_cast<int>(std::lround(value)));
    } else {
        std::snprintf(buf, sizeof buf, spec.format, value);
    }
#pragma GCC diagnostic pop
    return buf;
}

std::optional<int> rowTypedPosition(const RowSpec& spec, std::string_view text) {
    if (!spec.minText.empty() && text == spec.minText) {
        return spec.minPos;
    }
    std::optional<double> typed = parseEditNumber(text);
    for (const std::string& unit : spec.units) {
        if (typed) {
            break;
        }
        typed = parseEditNumber(text, {unit});
    }
    if (!typed) {
        return std::nullopt;
    }
    return rowPositionOf(spec, *typed);
}

std::optional<int> rowArrowPosition(const RowSpec& spec, int pos, bool up) {
    if ((up && pos >= spec.maxPos) || (!up && pos <= spec.minPos)) {
        return std::nullopt;
    }
    int next = pos + (up ? spec.step : -spec.step);
    if (spec.stepRoundsDown && spec.step > 1) {
        // Floor, also for negative positions.
        next = static_cast<int>(std::floor(static_cast<double>(next) / spec.step)) * spec.step;
    }
    return std::clamp(next, spec.minPos, spec.maxPos);
}

int ParamRows::find(std::string_view control) const {
    for (int i = 0; i < size(); ++i) {
        const ParamRow& r = row(i);
        if ((!r.slider.empty() && r.slider == control) || r.edit == control) {
            return i;
        }
    }
    return -1;
}

std::string ParamRows::text(int i) const {
    const ParamRow& r = row(i);
    return rowText(r.spec, r.get());
}

int ParamRows::position(int i) const {
    const ParamRow& r = row(i);
    return rowPositionOf(r.spec, r.get());
}

void ParamRows::Slide(int i, int pos) {
    const ParamRow& r = row(i);
    pos = std::clamp(pos, r.spec.minPos, r.spec.maxPos);
    const double v = rowValueAt(r.spec, pos);
    DebugLog("set %s slider to %g\n", r.slider.empty() ? r.edit.c_str() : r.slider.c_str(), v);
    r.set(v);
}

bool ParamRows::Type(int i, std::string_view text) {
    const ParamRow& r = row(i);
    const auto pos = rowTypedPosition(r.spec, text);
    if (!pos) {
        DebugLog("%s: text refused\n", r.edit.c_str());
        return false;
    }
    const double v = rowValueAt(r.spec, *pos);
    DebugLog("SetEdit %g %s\n", v, r.edit.c_str());
    r.set(v);
    return true;
}

bool ParamRows::Step(int i, bool up) {
    const ParamRow& r = row(i);
    const auto pos = rowArrowPosition(r.spec, position(i), up);
    if (!pos) {
        return false;
    }
    DebugLog("SetSliderUp %s\n", r.edit.c_str());
    r.set(rowValueAt(r.spec, *pos));
    return true;
}

} // namespace nevrix
