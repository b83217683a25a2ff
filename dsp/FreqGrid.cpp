#include "dsp/FreqGrid.h"

#include <array>
#include <cmath>

namespace nevrix::dsp {

void MakeFreqGrid(double sampleRate, std::span<double> out) {
    if (out.empty()) {
        return;
    }
    const std::size_t last = out.size() - 1;
    // pow of the top frequency itself, so that element count-2 is fs/2 to the last bit.
    const double top = sampleRate / 2.0;
    for (std::size_t k = 0; k < last; ++k) {
        out[k] = std::pow(top, static_cast<double>(k + 1) / static_cast<double>(last));
    }
    out[last] = sampleRate;
}

std::span<const double, kCurvePoints> StandardFreqGrid() {
    static const std::array<double, kCurvePoints> grid = [] {
        std::array<double, kCurvePoints> g{};
        MakeFreqGrid(kCurveSampleRate, g);
        return g;
    }();
    return grid;
}

} // namespace nevrix::dsp
