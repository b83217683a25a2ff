#pragma once

// Valid ranges of the profile members that index an array or reach the device. Values from a
// file or from the device pass through here before they are used; each value that had to be
// changed is logged with where it came from.

#include "model/Profile.h"

namespace nevrix {

// Every member a file stores: the main volume within the model's slider and decibel spans, ACC within 0..127,
// the subwoofer volume and input threshold within a signed byte, the power-off delay within 16 bits, output
// types within 0..28, link partners and the current channel within the model's channels, the source within
// 0..9, routing masks within the model's inputs, mix levels within 0..100 %, cross-source partners within
// their arrays and gains within -32..mCROSS_SOURCE_MIX_MAX_GAIN, switches (solo, bridges, mix phases) 0 or 1,
// channel levels within -60..0 dB, delays within 0..mMAX_DELAY_MS, crossover sides through the setters, band
// frequencies, Q and gains within the limits of the equalizer. Booleans and counts are whole when read.
void bringIntoRange(Profile& profile, const char* where);

} // namespace nevrix
