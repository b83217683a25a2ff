#pragma once

// The frequency grid on which every curve is computed. The device's own rate varies by model, but
// the drawn curves always assume 48000 Hz so that curves of different models compare.

#include <span>

namespace nevrix::dsp {

inline constexpr int kCurvePoints = 512;
inline constexpr double kCurveSampleRate = 48000.0;

// Elements 0 .. count-2 are logarithmically spaced from (fs/2)^(1/(count-1)) up to exactly fs/2;
// the last element is fs itself, which the evaluation folds onto the DC response.
void MakeFreqGrid(double sampleRate, std::span<double> out);

// The grid for (kCurveSampleRate, kCurvePoints), built once for the whole process.
std::span<const double, kCurvePoints> StandardFreqGrid();

} // namespace nevrix::dsp
