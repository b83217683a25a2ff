#include "dsp/ChannelCurve.h"

#include "dsp/GroupResponse.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>

namespace nevrix::dsp {

namespace {

void addCrossoverSide(const CrossoverSide& side, bool isLowPass, ChannelStages& out) {
    if (side.bypass) {
        return;
    }
    std::array<Biquad, kMaxPassSections> biquads;
    const PassDesign design =
        DesignPassFilter(isLowPass, false, side.fs, side.slope, side.type, kCurveSampleRate);
    const int used = PassDesignToBiquads(design, isLowPass, biquads);
    for (int i = 0; i < used; ++i) {
        out.stage[out.count++] = {isLowPass ? StageSource::LowPass : StageSource::HighPass, i,
                                  biquads[i].b2 == 0.0 && biquads[i].a2 == 0.0 ? 1 : 2, biquads[i]};
    }
}

// A channel is put together from fixed groups: the sections of both crossover sides, then the bands
// eight by eight. A drag moves one band or one side, so it invalidates one group of five. Each group
// pays a logarithm and an argument per grid point whatever its size, so fewer, larger groups make a
// curve whose every section is new cheaper, while a drag evaluates eight sections rather than four.
constexpr int kBandsPerGroup = kMaxGroupSections;
constexpr int kChannelGroups = 1 + (kMaxCurveBands + kBandsPerGroup - 1) / kBandsPerGroup;
static_assert(2 * kMaxPassSections <= kMaxGroupSections);

struct GroupKey {
    int count = -1;
    std::array<Biquad, kMaxGroupSections> sections{};

    bool operator==(const GroupKey& o) const {
        // Bit for bit: equal bits give equal responses, which is all the cache has to know. The first
        // section's a1 turns most other groups away before the whole comparison.
        return count == o.count &&
               (count == 0 || std::bit_cast<std::uint64_t>(sections[0].a1) ==
                                  std::bit_cast<std::uint64_t>(o.sections[0].a1)) &&
               std::memcmp(sections.data(), o.sections.data(),
                           static_cast<std::size_t>(count) * sizeof(Biquad)) == 0;
    }
};

// Enough for the groups of every channel the main page shows at once, each group 6 KB. One per
// thread, made on the thread's first curve, so curves of different threads never share it.
constexpr int kCachedGroups = 48;
// A curve's own groups are the most recently used, so looking up one of them never evicts another.
static_assert(kCachedGroups > kChannelGroups);
// Sums of as many recent curves (a few channels shown at once), 8 KB each; a curve that differs from
// all of them in more than kMostChanges groups adds its groups afresh, which costs about as much.
constexpr int kKeptSums = 4;
constexpr std::size_t kMostChanges = 4;

struct GroupCache {
    struct Entry {
        GroupKey key;
        // Changes whenever the entry is given to another group.
        std::uint64_t generation = 0;
        GroupResponse response;
    };
    std::array<Entry, kCachedGroups> entries;
    // What a lookup reads of every entry, side by side: the entries themselves lie 6 KB apart, and
    // walking them touched two cache lines (and a page) per entry.
    struct Slot {
        int count = -1;
        std::uint64_t firstA1 = 0;
        std::uint64_t used = 0;
    };
    std::array<Slot, kCachedGroups> slots;
    std::uint64_t clock = 0;

    // The sums of recent curves with the groups they were made of, so that a curve that differs from
    // one of them in a group or two updates its sums instead of adding all groups again.
    struct Sums {
        std::uint64_t used = 0;
        int count = -1;
        std::array<const Entry*, kChannelGroups> groups{};
        std::array<std::uint64_t, kChannelGroups> generations{};
        GroupSums sums;
    };
    std::array<Sums, kKeptSums> sums;

    // The sections of recent bands, by their settings: a drag changes one band of the 31 per call.
    // A band's shape (three sines and cosines) is kept apart by its frequency and Q, so that a band
    // whose gain alone changed costs an exponential.
    struct BandEntry {
        bool valid = false;
        double freq = 0.0;
        double gain = 0.0;
        double q = 0.0;
        int type = 0;
        Biquad section;
    };
    std::array<BandEntry, 256> bands;
    struct ShapeEntry {
        bool valid = false;
        double freq = 0.0;
        double q = 0.0;
        int type = 0;
        BandShape shape;
    };
    std::array<ShapeEntry, 128> shapes;

    static std::uint64_t mixBits(std::uint64_t h, double v) {
        return (h ^ std::bit_cast<std::uint64_t>(v)) * 0x9E3779B97F4A7C15ull;
    }

    static bool sameBits(double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    }

    const BandShape& shape(double freq, double q, int type) {
        const std::uint64_t h = mixBits(mixBits(static_cast<std::uint64_t>(type), freq), q);
        ShapeEntry& e = shapes[(h >> 56) % shapes.size()];
        if (!e.valid || !sameBits(e.freq, freq) || !sameBits(e.q, q) || e.type != type) {
            e = {true, freq, q, type, MakeBandShape(kCurveSampleRate, freq, q, type)};
        }
        return e.shape;
    }

    Biquad band(double freq, double gain, double q, int type) {
        const std::uint64_t h = mixBits(mixBits(mixBits(static_cast<std::uint64_t>(type), freq), gain), q);
        BandEntry& e = bands[(h >> 56) % bands.size()];
        if (!e.valid || !sameBits(e.freq, freq) || !sameBits(e.gain, gain) || !sameBits(e.q, q) ||
            e.type != type) {
            e = {true, freq, gain, q, type, ShapeToBiquad(shape(freq, q, type), gain)};
        }
        return e.section;
    }

    // The sections of recent crossover sides, by their settings: a design takes a sine and a cosine
    // per section, and a drag of a band leaves both sides as they were.
    struct SideEntry {
        bool valid = false;
        bool isLowPass = false;
        int fs = 0;
        int type = 0;
        int slope = 0;
        int used = 0;
        std::array<Biquad, kMaxPassSections> sections{};
    };
    std::array<SideEntry, 16> sides;

    const SideEntry& side(const CrossoverSide& setting, bool isLowPass) {
        const auto mix = [](std::uint64_t h, int v) {
            return (h ^ static_cast<std::uint32_t>(v)) * 0x9E3779B97F4A7C15ull;
        };
        const std::uint64_t h = mix(mix(mix(isLowPass ? 1 : 0, setting.fs), setting.type), setting.slope);
        SideEntry& e = sides[(h >> 56) % sides.size()];
        if (!e.valid || e.isLowPass != isLowPass || e.fs != setting.fs || e.type != setting.type ||
            e.slope != setting.slope) {
            const PassDesign design =
                DesignPassFilter(isLowPass, false, setting.fs, setting.slope, setting.type, kCurveSampleRate);
            e = {true, isLowPass, setting.fs, setting.type, setting.slope, 0, {}};
            e.used = PassDesignToBiquads(design, isLowPass, e.sections);
        }
        return e;
    }

    const Entry& lookup(const GroupKey& key) {
        ++clock;
        const std::uint64_t firstA1 = key.count > 0 ? std::bit_cast<std::uint64_t>(key.sections[0].a1) : 0;
        std::size_t oldest = 0;
        // The oldest time kept beside its index, so that the walk does not wait on a load per slot.
        std::uint64_t oldestUsed = slots[0].used;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            Slot& s = slots[i];
            if (s.count == key.count && s.firstA1 == firstA1 && entries[i].key == key) {
                s.used = clock;
                return entries[i];
            }
            if (s.used < oldestUsed) {
                oldest = i;
                oldestUsed = s.used;
            }
        }
        slots[oldest] = {key.count, firstA1, clock};
        Entry& e = entries[oldest];
        e.key = key;
        e.generation = clock;
        EvalGroupResponse(std::span(key.sections).first(static_cast<std::size_t>(key.count)), e.response);
        return e;
    }

    // The sums of the given groups, from the kept sums that need the fewest changes.
    const GroupSums& sumsOf(std::span<const Entry* const> groups) {
        ++clock;
        const auto sameAt = [](const Sums& s, std::size_t i, const Entry* e) {
            return s.groups[i] == e && s.generations[i] == e->generation;
        };
        Sums* best = nullptr;
        std::size_t bestChanges = kMostChanges + 1;
        Sums* oldest = &sums[0];
        for (Sums& s : sums) {
            if (s.used < oldest->used) {
                oldest = &s;
            }
            if (s.count != static_cast<int>(groups.size())) {
                continue;
            }
            std::size_t changes = 0;
            bool keptGroupsStillThere = true;
            for (std::size_t i = 0; i < groups.size(); ++i) {
                if (!sameAt(s, i, groups[i])) {
                    ++changes;
                    // A group of these sums that was given away cannot be taken out of them.
                    keptGroupsStillThere =
                        keptGroupsStillThere && s.groups[i]->generation == s.generations[i];
                }
            }
            if (keptGroupsStillThere && changes < bestChanges) {
                best = &s;
                bestChanges = changes;
            }
        }
        std::array<const GroupResponse*, kChannelGroups> out;
        std::array<const GroupResponse*, kChannelGroups> in;
        std::size_t outCount = 0;
        std::size_t inCount = 0;
        if (best == nullptr) {
            best = oldest;
            for (const Entry* e : groups) {
                in[inCount++] = &e->response;
            }
            FormGroupSums(std::span(in).first(inCount), best->sums);
        } else {
            for (std::size_t i = 0; i < groups.size(); ++i) {
                if (!sameAt(*best, i, groups[i])) {
                    out[outCount++] = &best->groups[i]->response;
                    in[inCount++] = &groups[i]->response;
                }
            }
            SubtractGroupResponses(std::span(out).first(outCount), best->sums);
            AddGroupResponses(std::span(in).first(inCount), best->sums);
        }
        best->used = clock;
        best->count = static_cast<int>(groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            best->groups[i] = groups[i];
            best->generations[i] = groups[i]->generation;
        }
        return best->sums;
    }
};

GroupCache& threadGroupCache() {
    thread_local std::unique_ptr<GroupCache> cache;
    if (!cache) {
        cache = std::make_unique<GroupCache>();
    }
    return *cache;
}

// The group of a section: both crossover sides, then the bands eight by eight.
int groupOf(StageSource source, int index) {
    switch (source) {
    case StageSource::HighPass:
    case StageSource::LowPass:
        return 0;
    case StageSource::Band:
        break;
    }
    return 1 + index / kBandsPerGroup;
}

} // namespace

double PhaseToCurveUnits(double radians) {
    return WrapPhase(radians) * 12.0 / std::numbers::pi;
}

ChannelStages CalcChannelStages(const ChannelSetting& channel) {
    ChannelStages out;
    addCrossoverSide(channel.hp, false, out);
    addCrossoverSide(channel.lp, true, out);
    const int bands = std::clamp(channel.eqSize, 0, kMaxCurveBands);
    for (int b = 0; b < bands; ++b) {
        const BandSetting& band = channel.bands[b];
        // Bypass and disable take the gain away but keep the band: an all-pass band still turns
        // the phase.
        const double gain = !channel.bypass && band.enable ? band.eqGain : 0.0;
        out.stage[out.count++] = {StageSource::Band, b, 2,
                                  BandBiquad(kCurveSampleRate, band.freq, gain, band.eqFactor, band.type)};
    }
    return out;
}

void CalcChannelCurve(const ChannelSetting& channel, ChannelCurve& out) {
    const auto grid = StandardFreqGrid();
    std::copy(grid.begin(), grid.end(), out.freq.begin());
    GroupCache& cache = threadGroupCache();
    std::array<GroupKey, kChannelGroups> keys;
    for (GroupKey& k : keys) {
        k.count = 0;
    }
    // The same sections as CalcChannelStages, taken from the caches of sides and bands.
    const auto add = [&keys](int group, const Biquad& section) {
        if (!section.isIdentity()) {
            GroupKey& k = keys[group];
            k.sections[k.count++] = section;
        }
    };
    for (const bool isLowPass : {false, true}) {
        const CrossoverSide& setting = isLowPass ? channel.lp : channel.hp;
        if (!setting.bypass) {
            const GroupCache::SideEntry& side = cache.side(setting, isLowPass);
            for (int i = 0; i < side.used; ++i) {
                add(groupOf(isLowPass ? StageSource::LowPass : StageSource::HighPass, i), side.sections[i]);
            }
        }
    }
    const int bands = std::clamp(channel.eqSize, 0, kMaxCurveBands);
    for (int b = 0; b < bands; ++b) {
        const BandSetting& band = channel.bands[b];
        const double gain = !channel.bypass && band.enable ? band.eqGain : 0.0;
        add(groupOf(StageSource::Band, b), cache.band(band.freq, gain, band.eqFactor, band.type));
    }
    std::array<const GroupCache::Entry*, kChannelGroups> groups;
    std::size_t used = 0;
    for (const GroupKey& k : keys) {
        if (k.count > 0) {
            groups[used++] = &cache.lookup(k);
        }
    }
    // In curve units straight from the binary angles: a half turn is 12.
    FinishGroupSums(cache.sumsOf(std::span(groups).first(used)), out.magDb, out.phase, 12.0);
}

} // namespace nevrix::dsp
