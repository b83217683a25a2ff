#pragma once

// Colours and grid values of the curve, shared by its painting and its defaults. The look is a
// dark studio one; a layout or the model record may override the colours.

#include <QRgb>

#include <array>

namespace nevrix::curve::theme {

// Dark studio look; a layout or the model record may override each of these.
inline constexpr QRgb kDefaultBackground = 0xFF15181C;
inline constexpr QRgb kDefaultGrid = 0xFF3B434D;
inline constexpr QRgb kDefaultZeroLine = 0xFF69737F;
inline constexpr QRgb kDefaultText = 0xFF9AA4B0;
inline constexpr QRgb kDefaultSelected = 0xFFFFB22E;
inline constexpr QRgb kDefaultCurrentCurve = 0xFF2FCBFF;
inline constexpr QRgb kOtherCurve = 0xFF646464;
inline constexpr QRgb kGrayBlueText = 0xFF596274;
inline constexpr QRgb kGrayBlueCurve = 0xFF026DF9;
inline constexpr QRgb kBrandCurve = 0xFF2BBBFF;
inline constexpr QRgb kBypassText = 0x77777777;
inline constexpr QRgb kBandLabel = 0xFFFFFFFF;

// The vertical grid; 20000 closes the list and is the plot's right edge, so it is never drawn.
inline constexpr std::array<int, 28> kFreqLines = {
    20,  30,  40,  50,   60,   70,   80,   90,   100,  200,  300,  400,  500,   600,
    700, 800, 900, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000};
// The model that starts its axis lower shows 15 Hz too.
inline constexpr std::array<int, 28> kFreqLinesLowStart = {
    15,  20,  30,  40,  50,   60,   70,   80,   90,   100,  200,  300,  400,  500,
    600, 700, 800, 900, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000};
inline constexpr int kLowStartModel = 47;
inline constexpr std::array<int, 5> kGainLines = {-15, -10, -5, 5, 10};
inline constexpr std::array<int, 9> kFreqLabels = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};

} // namespace nevrix::curve::theme
