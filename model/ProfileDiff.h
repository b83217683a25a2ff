#pragma once

// Member-by-member comparison of two profiles over what the profile files store: what an
// installer needs to compare two tunes, and what a round trip through a file must keep.

#include "model/Profile.h"

#include <string>
#include <vector>

namespace nevrix {

struct ProfileDifference {
    std::string member; // "channel 3 band 5 eqGain", "inputs source 2 channel 4", "mainVolume"
    std::string first;  // the value in the first profile
    std::string second;
};

// Bands are compared up to the smaller band count of the two channels; a differing eqSize is
// itself a difference. Scene profiles inside a whole configuration have no header keys (source,
// volumes, acc): compare those without it.
std::vector<ProfileDifference> diffProfiles(const Profile& a, const Profile& b, bool withHeader = true);

// Shortest decimal text that reads back as the same float ("5.8", "-0.25").
std::string formatFloat(float value);

} // namespace nevrix
