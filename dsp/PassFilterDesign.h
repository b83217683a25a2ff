#pragma once

// Crossover filters: a high-pass or low-pass of order 1 to 8 built from at most four sections
// (second-order sections first, one first-order section last for odd orders).

#include "dsp/Biquad.h"
#include "dsp/FreqGrid.h"

#include <array>
#include <span>

namespace nevrix::dsp {

// Characteristic codes as the device and the profile files carry them.
enum PassType : int {
    PASS_Q1 = 0,             // one second-order section with Q 1, whatever the slope
    PASS_BUTTERWORTH = 1,    // also stands in for any code outside 0..4
    PASS_LINKWITZ_RILEY = 2, // even orders only; an odd slope is raised by one
    PASS_BESSEL = 3,         // phase-normalised: -45 degrees per order at the corner
    PASS_CHEBYSHEV = 4,      // type I, 0.5 dB pass-band ripple, the corner is the ripple band edge
};

inline constexpr int kMaxPassSections = 4;

// kind of a designed section
inline constexpr double kSectionSecondOrder = 1.0;
inline constexpr double kSectionFirstOrder = 0.0;
inline constexpr double kSectionEmpty = -1.0;

// One designed section: q is its last denominator coefficient (the pole term; for a first-order
// section the a1 of 1 + a1 z^-1), r a cosine term so that a1 = -(1 + q) r for a second-order
// section.
struct PassSection {
    double q = 0.0;
    double r = 1.0;
    double kind = kSectionEmpty;
};

struct PassDesign {
    std::array<PassSection, kMaxPassSections> sections{};
    // Linear gain of the whole filter on top of the sections, which each pass their pass band at
    // exactly 1. Only an even-order Chebyshev sits below 1 there: its pass band starts at the
    // bottom of the ripple, as any type I design does.
    double gain = 1.0;
};

// The order rules: type 0 is always 2, Linkwitz-Riley odd slopes are raised by one, then 1..8.
int EffectiveOrder(int order, int type);

// Designs the filter. cutoffHz is clamped to 0.0025 .. 22000 Hz (at 48 kHz); bypassAll leaves
// every section empty.
PassDesign DesignPassFilter(bool isLowPass, bool bypassAll, double cutoffHz, int order, int type,
                            double sampleRate = kCurveSampleRate);

// The biquads of the used sections, in design order, with the design's gain in the first one.
// Returns how many of out were filled.
int PassDesignToBiquads(const PassDesign& design, bool isLowPass, std::span<Biquad, kMaxPassSections> out);

// which == 1 selects the low-pass, any other value the high-pass. Each section is evaluated on its
// own: outMagDb is the sum of the sections' dB values (each floored at -400 dB) and outPhase the sum
// of their phases in radians, not wrapped.
void CalcPassResponse(int which, double sampleRate, double cutoffHz, int order, int type,
                      std::span<const double> grid, std::span<double> outMagDb, std::span<double> outPhase);

} // namespace nevrix::dsp
