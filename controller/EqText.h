#pragma once

// Parametric EQ as plain text lines, the form room-measurement and system-wide EQ tools read and
// write:
//   Preamp: -3.5 dB
//   Filter 1: ON PK Fc 1000 Hz Gain -3.0 dB Q 1.41
// Export writes a channel's bands (PK, or AP for an all-pass band), its level as the preamp and
// its crossover sides as HP/LP lines, each side preceded by a comment that carries the
// characteristic and slope those tools cannot express. Import takes the common variants (Fc with
// or without decimals, Q or BW oct, any case, comments, OFF filters, shelves) and fits them onto
// what the channel can hold; every value it had to change and every filter it merged or dropped is
// named in the result.

#include "model/Profile.h"

#include <string>
#include <string_view>
#include <vector>

namespace nevrix {

struct EqTextNote {
    enum class Kind {
        Changed, // a value was moved onto the device's limits or steps, or a shelf approximated
        Merged,  // two filters of the same frequency and Q became one band
        Dropped, // a filter that found no place on the channel
        Ignored, // a line that is not an EQ line
        Channel, // a change to the channel as a whole (level, crossover side, flat bands)
    };
    Kind kind = Kind::Changed;
    int line = 0; // 1-based line of the text; 0 when the note is about the whole channel
    std::string text;
};

struct EqImportResult {
    bool ok = false;   // false: the channel has no bands; nothing was changed
    std::string error; // why not, when !ok
    int bandsUsed = 0; // bands that took a filter of the text
    std::vector<EqTextNote> notes;
};

// The channel's EQ as text lines; empty when the profile has no such channel.
std::string exportEqText(const Profile& profile, int channel);

// Replaces channel `channel`'s bands by the filters of `text`; an HP or LP line replaces that
// crossover side and a Preamp line the level. Bands the text does not fill become flat default
// bands; a crossover side or level the text does not mention stays as it is, so that an EQ from
// a measurement tool does not take a subwoofer's low-pass away.
EqImportResult importEqText(std::string_view text, Profile& profile, int channel);

// One note as a line for the user: "line 4: dropped: ...".
std::string describeNote(const EqTextNote& note);

} // namespace nevrix
