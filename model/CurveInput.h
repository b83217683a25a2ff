#pragma once

// The bridge from a stored channel to the filter-response code: the curve code mirrors the stored
// channel member for member, so this is a plain copy, kept in one place for the controller, the
// curve control and the command-line tool.

#include "dsp/ChannelCurve.h"
#include "model/Profile.h"

namespace nevrix {

// The settings of output channel ch; a channel outside the profile's channels draws flat.
dsp::ChannelSetting channelSettingOf(const Profile& profile, int ch);

} // namespace nevrix
