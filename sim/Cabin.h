#pragma once

// A small model of a car cabin for the virtual device's calibration: each output channel's speaker
// sits at a distance from the driver's seat, plays at its own level and polarity, and has a response
// with a roll-off fitting its role and a few resonances of the cabin. Everything follows from a seed,
// so that a run repeats exactly. The measurement and the correction the device would compute from it
// live here too; the calibration conversation itself is in CalibrationRun.

#include <array>
#include <cstdint>

namespace nevrix::sim {

inline constexpr int kCabinSpectrumPoints = 121; // points of a measured spectrum
inline constexpr int kCabinCorrectionBands = 11; // the device corrects with bands 0..10 only

struct CabinResonance {
    double hz = 1000;
    double db = 0;
    double q = 1;
    bool operator==(const CabinResonance&) const = default;
};

struct CabinSpeaker {
    double distanceM = 1;  // from the listening seat
    double levelDb = 0;    // in its pass band, at equal drive
    bool inverted = false; // wired with reversed polarity
    double lowHz = 20;     // second-order roll-off below
    double highHz = 20000; // second-order roll-off above
    std::array<CabinResonance, 3> resonances{};
    bool operator==(const CabinSpeaker&) const = default;
};

// The speaker an output role (the channel's type) drives, placed for the driver's seat of a
// left-hand drive car; seed varies levels, distances, polarity and resonances.
CabinSpeaker cabinSpeaker(std::uint32_t seed, int channel, int role);

// The speaker's level at hz, in dB.
double cabinResponseDb(const CabinSpeaker& s, double hz);

// The frequency of spectrum point k (0..120): logarithmic from 20 Hz to 20 kHz.
double cabinSpectrumHz(int k);

// The magnitude of a peaking band in dB at hz (48 kHz sampling, as the device filters).
double peakingBandDb(double bandHz, double gainDb, double q, double hz);

struct CorrectionBand {
    int hz = 1000;
    double q = 1;      // 0.5 .. 8
    double gainDb = 0; // -12 .. +6, in tenths
    bool operator==(const CorrectionBand&) const = default;
};

// Bands that bring the measured shape (dB at the spectrum points, level already trimmed) towards a
// flat target inside the speaker's pass band; unused bands stay at 0 dB.
std::array<CorrectionBand, kCabinCorrectionBands>
correctionFor(const std::array<double, kCabinSpectrumPoints>& shapeDb, const CabinSpeaker& s);

} // namespace nevrix::sim
