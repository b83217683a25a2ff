#pragma once

// Valid ranges of the profile members that index an array or reach the device. Values from a
// file or from the device pass through here before they are used; each value that had to be
// changed is logged with where it came from. Values that only look odd are kept.

#include "model/Profile.h"

namespace nevrix {

// Output types within 0..28, link partners and the current channel within the model's channels,
// the source within 0..9, mix levels within 0..100 %, cross-source partners within their arrays,
// channel levels within -60..0 dB, delays within 0..mMAX_DELAY_MS, crossover sides through the
// setters, band frequencies, Q and gains within the limits of the equalizer.
void bringIntoRange(Profile& profile, const char* where);

} // namespace nevrix
