#pragma once

// The virtual device's calibration run. Starting it measures the cabin (sim/Cabin.h) at once and
// lays out the statuses the device then reports, one per status poll, with the run's progress: the
// speaker check, level, location (a distance update per channel), trims, EQ (an EQ update per
// channel), the response test (a spectrum update per channel) and the end. The result waits for
// apply, which writes trims, delays, phases and EQ into the live setting, or for discard.

#include "sim/Cabin.h"

#include <array>
#include <cstdint>
#include <vector>

namespace nevrix::sim {

// Calibration statuses and failure reasons as the device reports them.
enum IrcStatus : std::uint8_t {
    kIrcStart = 0,
    kIrcSpeakerCheck = 1,
    kIrcLevel = 2,
    kIrcLocation = 3,
    kIrcTrim = 4,
    kIrcEq = 5,
    kIrcResponse = 6,
    kIrcSpectrumReady = 7,
    kIrcEqReady = 8,
    kIrcTestData = 9,
    kIrcDone = 10,
    kIrcFail = 11,
    kIrcExit = 12,
    kIrcDistanceReady = 14,
};
enum IrcFailReason : std::uint8_t {
    kIrcFailLevel = 0,
    kIrcFailNoMic = 1,
    kIrcFailNoSpeaker = 2,
};

struct IrcStep {
    std::uint8_t status = kIrcExit;
    std::uint8_t data = 0; // the channel of a data update
    std::uint8_t progress = 0;
    std::uint8_t reason = 0;
    bool operator==(const IrcStep&) const = default;
};

struct IrcChannelResult {
    double distanceM = 0;
    int attenuationDb = 0; // the trim, whole dB
    double delayMs = 0;
    bool inverted = false;
    int levelDb = 0; // measured, before the trim
    std::array<CorrectionBand, kCabinCorrectionBands> bands{};
    std::array<double, kCabinSpectrumPoints> spectrumDb{}; // after the trim, before the correction
    bool operator==(const IrcChannelResult&) const = default;
};

inline constexpr int kIrcChannels = 16; // the channel mask's width

struct IrcRun {
    // Set-up of the cabin and its faults (tests and demo set-ups change them).
    std::uint32_t seed = 19;
    bool noMicrophone = false;
    std::uint32_t silentSpeakers = 0; // bit c: channel c's speaker plays nothing

    // The run.
    std::vector<IrcStep> steps;
    std::size_t next = 0;
    IrcStep current;      // what a status poll reports
    bool pending = false; // a completed result waits for apply or discard
    std::uint16_t mask = 0;
    std::uint8_t modules = 7; // bit 0 EQ, 1 delay, 2 phase
    std::array<IrcChannelResult, kIrcChannels> results{};

    bool operator==(const IrcRun&) const = default;
};

} // namespace nevrix::sim
