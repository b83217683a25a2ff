#pragma once

// Parametric EQ bands: a peaking band, or an all-pass band that turns the phase only.

#include "dsp/Biquad.h"

#include <cstdint>
#include <span>

namespace nevrix::dsp {

// The band type byte; every value other than EQ_BAND_ALLPASS is a peaking band.
enum EqBandType : std::uint8_t {
    EQ_BAND_PEAK = 0,
    EQ_BAND_ALLPASS = 1,
};

// The band's section. A band with a frequency or Q at or below zero, a peaking band at 0 dB, or a
// band whose coefficients do not come out finite is the identity section (flat, no phase). The
// gain is not used by an all-pass band.
Biquad BandBiquad(double sampleRate, double freqHz, double gainDb, double q, int bandType);

// A band's section in two steps: what depends on its frequency and Q (three sines and cosines),
// then its gain (one exponential). BandBiquad is ShapeToBiquad(MakeBandShape(...), gain), bit for bit,
// so a caller that keeps shapes gets the same sections.
struct BandShape {
    enum Kind : std::uint8_t { Flat, Peak, AllPass };
    Kind kind = Flat;
    double sinW0 = 0.0;
    double cosW0 = 1.0;
    double width = 0.0; // the bandwidth term of a boost; a cut scales it by its linear gain
    Biquad allPass;     // the whole section of an all-pass band
};

BandShape MakeBandShape(double sampleRate, double freqHz, double q, int bandType);
Biquad ShapeToBiquad(const BandShape& shape, double gainDb);

// One band over the grid: dB (floored at -400) and phase in radians.
void CalcBandResponse(double sampleRate, double freqHz, double gainDb, double q, std::span<const double> grid,
                      std::span<double> outMagDb, std::span<double> outPhase, int bandType);

} // namespace nevrix::dsp
