#pragma once

// The default tables of a new profile: band frequencies, output types per channel count, input
// routing per source and model, default crossovers per output type and model.

#include "model/Profile.h"

#include <span>

namespace nevrix {

// Centre frequency of band b on a channel with bandCount bands. The table is chosen by the count
// (up to 11: octaves, up to 21: half octaves, else third octaves); a band past the end of the
// chosen table takes its last entry.
int defaultBandFrequency(int bandCount, int band);

// Output types of channels 0.. for an outChannelCount; empty when there is no table for it.
std::span<const int> defaultOutputTypes(int outChannelCount);

// Default routing mask inputs[source][channel] for the software model id.
int defaultRouting(int swModelId, int source, int channel);

// Default crossover of an output type for the software model id. Values are stored as they are,
// without the setters' corrections; a type outside the table gets the crossover of type 0.
Crossover defaultCrossover(int swModelId, int outputType);

} // namespace nevrix
