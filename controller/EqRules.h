#pragma once

// The rules of EQ and crossover editing that need no control: the arrow steps, the limits of a
// band, the default bands, and which channels an edit of one channel reaches (partner, link group,
// monitor outputs). Shared by the page and the tests. Typed numbers are read in EditNumbers.h.

#include "model/Profile.h"

#include <array>

namespace nevrix {

inline constexpr float kEqGainMin = -18.0f; // dB
inline constexpr float kEqGainMax = 12.0f;  // dB
inline constexpr int kEqFreqMax = 20000;    // Hz
inline constexpr int kFreqArrowSteps = 200; // logarithmic steps from mEQ_FREQ_MIN to 20000 Hz

// One arrow step of a frequency within [fmin, 20000]: 1 Hz with `small`, else one of 200
// logarithmic steps (two where rounding would repeat the value). At a limit the value stays.
int stepFreq(int f, bool up, int fmin, bool small);

// One arrow step of a Q within [qmin, qmax]; the value stays when it is within half a step of the
// limit it moves towards.
float stepQ(float q, bool up, float step, float qmin, float qmax);

// Band limits of the current model: Q, gain and frequency clamped.
EqBand clampedBand(EqBand band);

// Centre frequency of band i among `bandCount` default bands.
int defaultBandFreq(int bandCount, int i);
// The default band i of a channel with `bandCount` bands: 0 dB, Q 5.8, enabled, peaking.
EqBand defaultBand(int bandCount, int i);

// Channels an edit reaches, as a short list.
struct ChannelList {
    std::array<int, kChannelSlots> ch{};
    int count = 0;
    void add(int c) {
        if (count < kChannelSlots) {
            ch[count++] = c;
        }
    }
    const int* begin() const { return ch.data(); }
    const int* end() const { return ch.data() + count; }
};

// The left/right partner of c while linking is on, else the bridged neighbour, else -1.
int eqPartnerOf(const Profile& p, int c);
// The other members of c's link group (only with mHAS_LINK_SEL_CH_BUTTON); with `linkableOnly`
// only those below mOUT_LINK_NUMBER on c's side of mOUT_LINK_STAGE1_NUM.
ChannelList eqLinkMembers(const Profile& p, int c, bool linkableOnly);
// The monitor outputs of the second DSP that mirror c and take every band and filter c takes.
ChannelList eqMonitorMirrors(const Profile& p, int c);

} // namespace nevrix
