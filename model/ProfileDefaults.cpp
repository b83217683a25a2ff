/*
 * Supplies the values a new profile starts from, as fixed tables selected by a count or a model
 * id. defaultBandFrequency picks one of three frequency ladders by band count and clamps the band
 * index into it. defaultOutputTypes returns a per-channel type list for six listed channel counts
 * only. defaultRouting takes a mask from an eight-entry family table or a six-entry analogue or
 * digital table, falling back to alternating 1 and 2. defaultCrossover turns one crossover table
 * row into a Crossover with a filter type code and band-pass flags. The functions share no state
 * and can be called in any order.
 */
#include "model/ProfileDefaults.h"

#include <array>
#include <iterator>

namespace nevrix {

namespace {

// Eleven entries, so every band count up to 11 indexes this ladder without running past its end.
constexpr int kOctaveBands[] = {20, 40, 80, 160, 315, 630, 1250, 2500, 5000, 10000, 20000};
// Twenty-one entries, matching the up-to-21 branch of defaultBandFrequency.
constexpr int kHalfOctaveBands[] = {20,  28,   40,   56,   80,   112,  160,  220,   315,   450,  630,
                                    890, 1250, 1800, 2500, 3600, 5000, 7100, 10000, 14000, 20000};
constexpr int kThirdOctaveBands[] = {20,   25,   31,   40,   50,   63,    80,    100,   125,  160,  200,
                                     250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                                     3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
// The third-octave ladder is the fallback for any larger count, so its length must equal the band
// slots of a channel; the build stops if either changes alone.
static_assert(std::size(kThirdOctaveBands) == kEqBandSlots);

// Each kTypesN has exactly N entries, one output type per channel, and defaultOutputTypes returns
// the span unchanged.
constexpr int kTypes6[] = {6, 12, 15, 18, 22, 23};
constexpr int kTypes8[] = {6, 12, 15, 18, 19, 20, 22, 23};
constexpr int kTypes10[] = {6, 12, 15, 18, 19, 20, 14, 17, 22, 23};
constexpr int kTypes12[] = {1, 7, 2, 8, 3, 9, 13, 16, 14, 17, 22, 23};
constexpr int kTypes16[] = {1, 7, 2, 8, 13, 16, 25, 26, 19, 20, 3, 9, 14, 17, 22, 23};
constexpr int kTypes32[] = {1, 7, 2,  8,  13, 16, 25, 26, 19, 20, 3,  9,  14, 17, 22, 23,
                            4, 5, 10, 11, 6,  12, 15, 18, 27, 27, 28, 28, 21, 21, 24, 24};

// Routing masks for channels 0..5; from channel 6 on every table alternates 1, 2.
constexpr int kRoutingDigital[] = {1, 2, 1, 2, 3, 3};
// Used for both low-level and high-level sources; the digital table serves every other source
// except A2B, which skips the tables.
constexpr int kRoutingAnalogue[] = {1, 2, 4, 8, 3, 3};
// Eight-entry variants of two model families.
constexpr int kRouting36Other[] = {1, 2, 1, 2, 1, 2, 1, 2};
// The per-family tables replace the six-entry tables for channels 0..7 on their models.
constexpr int kRouting36Low[] = {1, 2, 4, 8, 16, 32, 21, 42};
constexpr int kRouting36High[] = {1, 2, 4, 8, 1, 2, 4, 8};
constexpr int kRouting13Other[] = {1, 2, 1, 2, 1, 2, 1, 2};
constexpr int kRouting13Low[] = {1, 2, 1, 2, 1, 2, 1, 2};
constexpr int kRouting13High[] = {1, 2, 4, 8, 1, 2, 1, 2};

// One default crossover: high-pass frequency and slope, then low-pass frequency and slope; a slope
// of 0 means that filter starts bypassed.
struct CrossoverRow {
    int hpFs, hpSlope, lpFs, lpSlope;
};

// Built-in model family (software ids 131 and 122), characteristic code 2 throughout.
constexpr CrossoverRow kCrossover131[25] = {
    {20, 0, 20000, 0},   // 0
    {3500, 2, 20000, 0}, // 1
    {500, 2, 3500, 2},   // 2
    {80, 4, 500, 2},     // 3
    {500, 2, 20000, 0},  // 4
    {80, 4, 500, 2},     // 5
    {20, 0, 20000, 0},   // 6
    {3500, 2, 20000, 0}, // 7
    {500, 2, 3500, 2},   // 8
    {80, 4, 500, 2},     // 9
    {500, 2, 20000, 0},  // 10
    {80, 4, 500, 2},     // 11
    {20, 0, 20000, 0},   // 12
    {3500, 2, 20000, 0}, // 13
    {80, 4, 500, 2},     // 14
    {20, 4, 20000, 0},   // 15
    {3500, 2, 20000, 0}, // 16
    {80, 4, 500, 2},     // 17
    {20, 4, 20000, 0},   // 18
    {3500, 2, 20000, 0}, // 19
    {80, 4, 500, 2},     // 20
    {20, 4, 20000, 0},   // 21
    {20, 0, 80, 4},      // 22
    {20, 0, 80, 4},      // 23
    {20, 0, 80, 4},      // 24
};

// Models without a table of their own: code 3 for types 0..21, code 1 for the subwoofers.
constexpr CrossoverRow kCrossoverGeneric[25] = {
    {20, 0, 20000, 0},   // 0
    {3400, 2, 20000, 0}, // 1
    {600, 2, 1900, 2},   // 2
    {70, 3, 320, 2},     // 3
    {600, 2, 20000, 0},  // 4
    {70, 2, 1900, 2},    // 5
    {20, 0, 20000, 0},   // 6
    {3400, 2, 20000, 0}, // 7
    {600, 2, 1900, 2},   // 8
    {70, 3, 320, 2},     // 9
    {600, 2, 20000, 0},  // 10
    {70, 2, 1900, 2},    // 11
    {20, 0, 20000, 0},   // 12
    {3400, 2, 20000, 0}, // 13
    {70, 3, 320, 2},     // 14
    {20, 0, 20000, 0},   // 15
    {3400, 2, 20000, 0}, // 16
    {70, 3, 320, 2},     // 17
    {20, 0, 20000, 0},   // 18
    {3400, 2, 20000, 0}, // 19
    {70, 3, 320, 2},     // 20
    {20, 0, 20000, 0},   // 21
    {30, 4, 50, 2},      // 22
    {30, 4, 50, 2},      // 23
    {30, 4, 50, 2},      // 24
};

// Bypass follows from the slope alone, so the row {20, 0, 20000, 0} gives two bypassed filters.
PassFilter passFilter(int fs, int code, int slope) {
    return PassFilter{fs, code, slope, slope == 0};
}

} // namespace

// Example: bandCount 15 selects the half-octave ladder; band 3 gives 56, band 25 gives the last
// entry 20000 and band -1 the first entry 20.
int defaultBandFrequency(int bandCount, int band) {
    std::span<const int> table = kThirdOctaveBands;
    if (bandCount <= 11) {
        table = kOctaveBands;
    } else if (bandCount <= 21) {
        table = kHalfOctaveBands;
    }
    // Handled before indexing, since a negative index into the span would read outside it.
    if (band < 0) {
        return table.front();
    }
    return band < static_cast<int>(table.size()) ? table[band] : table.back();
}

// Any other count, such as 7 or 24, gives an empty span, so callers must check its size before
// indexing.
std::span<const int> defaultOutputTypes(int outChannelCount) {
    switch (outChannelCount) {
    case 6:
        return kTypes6;
    case 8:
        return kTypes8;
    case 10:
        return kTypes10;
    case 12:
        return kTypes12;
    case 16:
        return kTypes16;
    case 32:
        return kTypes32;
    default:
        return {};
    }
}

int defaultRouting(int swModelId, int source, int channel) {
    // A2B maps channel c to mask c + 1 on every model, e.g. channel 4 gives 5; no table is
    // consulted.
    if (source == kSourceA2b) {
        return channel + 1;
    }
    const bool lowLevel = source == kSourceLowLevel;
    const bool highLevel = source == kSourceHighLevel;
    std::span<const int> eight;
    // Ids 36 and 38 share one family, 13 to 15 another; any other id leaves eight empty and falls
    // through to the generic tables.
    if (swModelId == 36 || swModelId == 38) {
        eight = lowLevel ? kRouting36Low : highLevel ? kRouting36High : kRouting36Other;
    } else if (swModelId >= 13 && swModelId <= 15) {
        eight = lowLevel ? kRouting13Low : highLevel ? kRouting13High : kRouting13Other;
    }
    if (!eight.empty()) {
        // Past the eighth channel the families keep the usual left/right alternation.
        return channel >= 0 && channel < 8 ? eight[channel] : (channel % 2 == 0 ? 1 : 2);
    }
    // Example: a high-level source at channel 2 gives 4 from the analogue table, a digital source
    // gives 1, and channel 7 gives 2 for either.
    const std::span<const int> first = (lowLevel || highLevel) ? kRoutingAnalogue : kRoutingDigital;
    if (channel >= 0 && channel < 6) {
        return first[channel];
    }
    // A negative channel also lands here: -2 gives 1 and -1 gives 2, because % keeps the sign of
    // the channel.
    return channel % 2 == 0 ? 1 : 2;
}

// Example: model 131 with type 3 gives a high-pass at 80 with slope 4 and a low-pass at 500 with
// slope 2, both with the Linkwitz-Riley code, and bpType 3.
Crossover defaultCrossover(int swModelId, int outputType) {
    // An output type outside 0..24 uses row 0, where both filters are bypassed.
    const int row = outputType >= 0 && outputType <= 24 ? outputType : 0;
    CrossoverRow r{};
    // Bessel stays the code for models 36 and 38, whose row is always 0.
    int code = kPassTypeBessel;
    if (swModelId == 131 || swModelId == 122) {
        r = kCrossover131[row];
        code = kPassTypeLinkwitzRiley;
    } else if (swModelId == 36 || swModelId == 38) {
        // These families start with both filters switched off.
        r = kCrossoverGeneric[0];
    } else {
        // Rows 22 to 24 take the Butterworth code and every other row Bessel; e.g. type 22 gives a
        // high-pass at 30 with slope 4 and a low-pass at 50 with slope 2.
        r = kCrossoverGeneric[row];
        code = row >= 22 ? kPassTypeButterworth : kPassTypeBessel;
    }
    Crossover x;
    x.hp = passFilter(r.hpFs, code, r.hpSlope);
    x.lp = passFilter(r.lpFs, code, r.lpSlope);
    // Bit 1 marks an active high-pass and bit 2 an active low-pass: row 0 gives 0, row 1 of either
    // table gives 1 and row 2 gives 3.
    x.bpType = (r.hpSlope != 0 ? 1 : 0) | (r.lpSlope != 0 ? 2 : 0);
    return x;
}

} // namespace nevrix
