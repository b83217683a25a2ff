#pragma once

// The curve of one output channel: its high-pass and low-pass crossover filters and its EQ bands,
// combined on the standard grid. The settings structures mirror the channel's stored parameters
// member for member, so that filling them from a profile is a plain copy.

#include "dsp/BandFilter.h"
#include "dsp/Biquad.h"
#include "dsp/FreqGrid.h"
#include "dsp/PassFilterDesign.h"

#include <array>
#include <cstdint>

namespace nevrix::dsp {

inline constexpr int kMaxCurveBands = 31;

// One side of a crossover.
struct CrossoverSide {
    int fs = 20;                 // corner frequency in Hz
    int type = PASS_BUTTERWORTH; // PassType code
    int slope = 0;               // order: slope n is n x 6 dB per octave
    bool bypass = true;          // the side is off and draws flat
};

// One EQ band.
struct BandSetting {
    float eqGain = 0.0f;   // dB
    float eqFactor = 5.8f; // Q
    int freq = 12500;      // centre frequency in Hz
    bool enable = true;    // a disabled band counts with gain 0
    std::uint8_t type = EQ_BAND_PEAK;
};

struct ChannelSetting {
    CrossoverSide hp;
    CrossoverSide lp{20000, PASS_BUTTERWORTH, 0, true};
    std::array<BandSetting, kMaxCurveBands> bands{};
    int eqSize = 0;      // bands in use, from the front; clamped to 0..kMaxCurveBands
    bool bypass = false; // the channel's EQ is bypassed: every band counts with gain 0
};

// The computed curve. phase is in curve units: the total phase wrapped into [-pi, pi] and scaled
// by 12 / pi, so that it shares the dB axis (+pi at +12, -pi at -12).
struct ChannelCurve {
    std::array<double, kCurvePoints> freq{};
    std::array<double, kCurvePoints> magDb{};
    std::array<double, kCurvePoints> phase{};
};

// Where a section of the channel comes from.
enum class StageSource : std::uint8_t { HighPass, LowPass, Band };

struct CurveStage {
    StageSource source = StageSource::Band;
    int index = 0; // section number within its filter, or band number
    int order = 2; // 1 for a first-order section
    Biquad coeffs;
};

inline constexpr int kMaxCurveStages = 2 * kMaxPassSections + kMaxCurveBands;

// Every section that the curve is made of: the used sections of each crossover side that is not
// bypassed, then one section per band in use (a band that draws flat is the identity section).
struct ChannelStages {
    std::array<CurveStage, kMaxCurveStages> stage{};
    int count = 0;
};

ChannelStages CalcChannelStages(const ChannelSetting& channel);

// Fills freq with the standard grid and magDb and phase with the channel's total response.
// Allocates nothing.
void CalcChannelCurve(const ChannelSetting& channel, ChannelCurve& out);

// A total phase in radians as the curve draws it.
double PhaseToCurveUnits(double radians);

} // namespace nevrix::dsp
