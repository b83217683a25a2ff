#pragma once

// One filter section and its frequency response. Every crossover section and every EQ band is a
// biquad H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2); a first-order section has
// b2 = a2 = 0. The leading denominator coefficient is always 1 and is never stored.

#include <span>

namespace nevrix::dsp {

struct Biquad {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    // A section that passes everything unchanged: it adds exactly 0 dB and 0 phase.
    bool isIdentity() const { return b0 == 1.0 && b1 == 0.0 && b2 == 0.0 && a1 == 0.0 && a2 == 0.0; }
};

// A point whose squared magnitude is at or below this (-80 dB) reads kFloorDb with phase 0.
inline constexpr double kFloorPower = 1e-8;
inline constexpr double kFloorDb = -400.0;

// Whether the section's squared magnitude exceeds kFloorPower with room to spare at every frequency,
// so that the floor test cannot fire for it. Peaking bands pass; sections with a zero on the unit
// circle (the crossovers) do not.
bool SectionStaysAboveFloor(const Biquad& section);

// One section at every grid frequency (Hz, evaluated at w = 2 pi f / sampleRate): magnitude in dB
// and phase in radians, atan2 of the response, not unwrapped. The outputs must be as long as grid.
void EvalBiquadResponse(const Biquad& section, double sampleRate, std::span<const double> grid,
                        std::span<double> outMagDb, std::span<double> outPhase);

// A cascade at every grid frequency. The magnitude equals the sum of the sections' own dB values
// (each with its own -400 dB floor); the phase equals the sum of their phases wrapped into
// [-pi, pi]. Identity sections are skipped. Allocates nothing.
void EvalCascadeResponse(std::span<const Biquad> sections, double sampleRate, std::span<const double> grid,
                         std::span<double> outMagDb, std::span<double> outPhaseWrapped);

// x wrapped into [-pi, pi].
double WrapPhase(double x);

} // namespace nevrix::dsp
