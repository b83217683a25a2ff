#pragma once

// What each argument of an operation may be on a given model: values outside are refused before
// anything is sent, with a message naming the argument and its range. The encoders would otherwise
// send the nearest end of the field, a setting nobody asked for.

#include "cli/Operations.h"

#include <cstdio>
#include <span>
#include <string>

namespace nevrix {
struct ModelCfg;
}

namespace nevrix::cli {

struct ArgumentRange {
    double lo = 0;
    double hi = 255;
    bool real = false;  // a fraction is meaningful (else the value must be whole)
    double also = -1.0; // one more value taken outside lo..hi (-1: none)

    bool holds(double v) const;
};

// The range of argument `name` of `op` on `model`; for the elements of a list, the range of each.
ArgumentRange argumentRange(const Operation& op, const std::string& name, const ModelCfg& model);

// Checks the parsed arguments of one call: every number within its range, every first..last pair
// in order, every list long enough for the range it fills. Says what is wrong on err.
bool checkArgumentRanges(const Operation& op, std::span<const std::string> names,
                         std::span<const std::string> args, const ModelCfg& model, std::FILE* err);

} // namespace nevrix::cli
