/*
 * Builds the virtual device's state as the factory leaves it for one model. The model record sets
 * the encodings. Each scene then gets default speaker roles, a crossover taken from the software
 * model id, and flat EQ bands whose frequencies depend on each channel's band count. Both the
 * constructor and becomeModel call adoptModel before resetToFactory, because factoryScene reads
 * the adopted outChannels, swModelId and bandCounts. eraseScene returns one stored scene to its
 * factory setting, sets its name and profile block to the erased 0xFF bytes, and clears its valid
 * bit.
 */
#include "sim/DeviceState.h"

#include "app/ModelCfg.h"

#include <algorithm>
#include <span>

namespace nevrix::sim {

namespace {

// The firmware's own factory tables. Roles of channels 0.. by output channel count.
constexpr int kRoles6[] = {6, 12, 15, 18, 22, 23};
constexpr int kRoles8[] = {6, 12, 15, 18, 19, 20, 22, 23};
constexpr int kRoles10[] = {6, 12, 15, 18, 19, 20, 14, 17, 22, 23};
constexpr int kRoles12[] = {1, 7, 2, 8, 3, 9, 13, 16, 14, 17, 22, 23};
constexpr int kRoles16[] = {1, 7, 2, 8, 13, 16, 25, 26, 19, 20, 3, 9, 14, 17, 22, 23};
constexpr int kRoles32[] = {1, 7, 2,  8,  13, 16, 25, 26, 19, 20, 3,  9,  14, 17, 22, 23,
                            4, 5, 10, 11, 6,  12, 15, 18, 27, 27, 28, 28, 21, 21, 24, 24};

// Only these output counts have a role table. Any other count gets an empty span, so factoryScene
// gives every channel role 0.
std::span<const int> factoryRoles(int outChannels) {
    switch (outChannels) {
    case 6:
        return kRoles6;
    case 8:
        return kRoles8;
    case 10:
        return kRoles10;
    case 12:
        return kRoles12;
    case 16:
        return kRoles16;
    case 32:
        return kRoles32;
    default:
        return {};
    }
}

// Crossover of a role: high-pass corner and order, low-pass corner and order.
struct FilterRow {
    int hpHz, hpOrder, lpHz, lpOrder;
};
// Indexed by role 0 to 24. Each row holds the high-pass corner and order, then the low-pass corner
// and order.
constexpr FilterRow kFilters131[25] = {
    {20, 0, 20000, 0},  {3500, 2, 20000, 0}, {500, 2, 3500, 2},   {80, 4, 500, 2},     {500, 2, 20000, 0},
    {80, 4, 500, 2},    {20, 0, 20000, 0},   {3500, 2, 20000, 0}, {500, 2, 3500, 2},   {80, 4, 500, 2},
    {500, 2, 20000, 0}, {80, 4, 500, 2},     {20, 0, 20000, 0},   {3500, 2, 20000, 0}, {80, 4, 500, 2},
    {20, 4, 20000, 0},  {3500, 2, 20000, 0}, {80, 4, 500, 2},     {20, 4, 20000, 0},   {3500, 2, 20000, 0},
    {80, 4, 500, 2},    {20, 4, 20000, 0},   {20, 0, 80, 4},      {20, 0, 80, 4},      {20, 0, 80, 4},
};
constexpr FilterRow kFiltersGeneric[25] = {
    {20, 0, 20000, 0},  {3400, 2, 20000, 0}, {600, 2, 1900, 2},   {70, 3, 320, 2},     {600, 2, 20000, 0},
    {70, 2, 1900, 2},   {20, 0, 20000, 0},   {3400, 2, 20000, 0}, {600, 2, 1900, 2},   {70, 3, 320, 2},
    {600, 2, 20000, 0}, {70, 2, 1900, 2},    {20, 0, 20000, 0},   {3400, 2, 20000, 0}, {70, 3, 320, 2},
    {20, 0, 20000, 0},  {3400, 2, 20000, 0}, {70, 3, 320, 2},     {20, 0, 20000, 0},   {3400, 2, 20000, 0},
    {70, 3, 320, 2},    {20, 0, 20000, 0},   {30, 4, 50, 2},      {30, 4, 50, 2},      {30, 4, 50, 2},
};

// Filter bytes as the device keeps them: type, corner (16 bits), order, for each side.
std::array<std::uint8_t, 8> factoryFilter(int swModelId, int role) {
    // Roles outside 0..24 use row 0. kRoles32 reaches roles 25 to 28, so those channels get the
    // row-0 crossover.
    const int row = role >= 0 && role <= 24 ? role : 0;
    FilterRow r{};
    int type = 3; // Bessel
    // The software model id picks both the table and the type byte. Ids 131 and 122 use
    // kFilters131 with type 2. Ids 36 and 38 use generic row 0 for every role, with type 3. Every
    // other id uses the generic row with type 1 for rows 22 to 24 and type 3 below that.
    if (swModelId == 131 || swModelId == 122) {
        r = kFilters131[row];
        type = 2; // Linkwitz-Riley
    } else if (swModelId == 36 || swModelId == 38) {
        r = kFiltersGeneric[0];
    } else {
        r = kFiltersGeneric[row];
        type = row >= 22 ? 1 : 3;
    }
    const auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
    // Corners go out big-endian, as the wire carries them. For example, 3500 Hz becomes the bytes
    // 0x0D, 0xAC.
    return {u8(type), u8(r.hpHz >> 8), u8(r.hpHz), u8(r.hpOrder),
            u8(type), u8(r.lpHz >> 8), u8(r.lpHz), u8(r.lpOrder)};
}

// Centre frequencies of the default bands, chosen by the channel's band count.
int factoryBandFreq(int bandCount, int band) {
    static constexpr int kOctaves[] = {20, 40, 80, 160, 315, 630, 1250, 2500, 5000, 10000, 20000};
    static constexpr int kHalves[] = {20,  28,   40,   56,   80,   112,  160,  220,   315,   450,  630,
                                      890, 1250, 1800, 2500, 3600, 5000, 7100, 10000, 14000, 20000};
    static constexpr int kThirds[] = {20,   25,   31,   40,   50,   63,    80,    100,   125,  160,  200,
                                      250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                                      3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
    // Up to 11 bands use the octave table, up to 21 the half-octave table, and anything more the
    // third-octave table.
    const std::span<const int> table = bandCount <= 11   ? std::span<const int>(kOctaves)
                                       : bandCount <= 21 ? std::span<const int>(kHalves)
                                                         : std::span<const int>(kThirds);
    // A band past the table's end takes its last frequency. For example, on an 11-band channel,
    // bands 10 to 30 of the 31-entry array all sit at 20000 Hz.
    return table[std::min<std::size_t>(static_cast<std::size_t>(std::max(band, 0)), table.size() - 1)];
}

} // namespace

// Every scene's profile block starts as 4096 bytes of 0xFF, the erased state that eraseScene also
// restores.
DeviceState::DeviceState() : sceneBlocks(kSimScenes, std::vector<std::uint8_t>(kSimSceneBlockSize, 0xFF)) {
    for (auto& name : sceneNames) {
        name.fill(0xFF);
    }
    adoptModel();
    resetToFactory();
}

SceneWire DeviceState::factoryScene() const {
    SceneWire scene;
    const auto roles = factoryRoles(model.outChannels);
    for (auto& source : scene.sources) {
        for (std::size_t c = 0; c < source.channels.size(); ++c) {
            auto& ch = source.channels[c];
            // A channel gets a table role only when it is below both the table's length and the
            // model's output count. On a 12-output model, channels 12 to 35 get role 0.
            const int role = c < roles.size() && static_cast<int>(c) < model.outChannels ? roles[c] : 0;
            ch.type = static_cast<std::uint8_t>(role);
            ch.filter = factoryFilter(model.swModelId, role);
            // A band count of 0 stands for 31, and channels past the 32-entry bandCounts array use
            // 31 as well.
            const int count =
                c < model.bandCounts.size() && model.bandCounts[c] > 0 ? model.bandCounts[c] : kSimBands;
            for (std::size_t b = 0; b < ch.eq.size(); ++b) {
                const int hz = factoryBandFreq(count, static_cast<int>(b));
                // Flat: 0 dB (18 is the zero of the gain byte), Q 1.
                ch.eq[b] = {
                    static_cast<std::uint8_t>(hz >> 8), static_cast<std::uint8_t>(hz), 1, 0, 0, 18, 0};
            }
        }
        for (auto& in : source.inputs) {
            for (auto& band : in.eq) {
                // 0x03E8 is 1000 Hz. The rest is Q 1.00 and a gain byte of 18 with 0 tenths, which
                // is 0 dB in the input band layout.
                band = {0x03, 0xE8, 1, 0, 18, 0};
            }
        }
    }
    return scene;
}

void DeviceState::resetScenes() {
    // The live scene 0 and the ten stored scenes all start out identical.
    scenes.assign(kSimScenes, factoryScene());
}

void DeviceState::resetToFactory() {
    resetScenes();
    // The active source is the model's first source that has inputs, as a DSP_SOURCE_SWITCH code.
    global.source = static_cast<std::uint8_t>(device::kSourceCodeBase + model.firstSource);
}

void DeviceState::adoptModel() {
    const int index = findModel(handshake.modelId);
    // A model id missing from the model table falls back to the default SimModel values.
    if (index < 0) {
        model = SimModel{};
        return;
    }
    const ModelCfg& m = modelTable()[static_cast<std::size_t>(index)];
    model.outChannels = m.mOUT_CHANNEL_NUMBER;
    model.inChannels = m.mMAX_INPUT_CHANNEL_NUMBER + m.mSPLIT_CROSS_SOURCE_MIX_CH;
    model.floatTrim = m.mSUPPORT_FLOAT_TRIM;
    model.threeDecimalQ = m.mEQ_FACTOR_PRECISION == 3;
    model.swModelId = m.mSwModelID;
    // A source without input channels is one the model lacks; the page could not show it.
    model.firstSource = 0;
    // Skips sources for which the model record counts no inputs. The loop stops at the last source
    // even if that one has none either.
    while (model.firstSource < kSimSources - 1 && sourceInputCount(m, model.firstSource) == 0) {
        ++model.firstSource;
    }
    for (std::size_t c = 0; c < model.bandCounts.size(); ++c) {
        model.bandCounts[c] = m.mOUT_CH_EQ_BANDS[c];
    }
}

void DeviceState::becomeModel(std::uint8_t modelId) {
    handshake.modelId = modelId;
    adoptModel();
    resetToFactory();
}

SceneWire* DeviceState::scene(int n) {
    // Scene 0 is the live setting and 1 to 10 are stored scenes. Anything else makes callers
    // refuse the request.
    if (n < 0 || n >= kSimScenes) {
        return nullptr;
    }
    return &scenes[static_cast<std::size_t>(n)];
}

void DeviceState::eraseScene(int n) {
    // Only stored scenes can be erased. A request naming the live scene 0, or one out of range,
    // changes nothing.
    if (n < 1 || n >= kSimScenes) {
        return;
    }
    const auto i = static_cast<std::size_t>(n);
    scenes[i] = factoryScene();
    // Names and valid bits count from stored scene 1, so scene n uses index n-1.
    sceneNames[i - 1].fill(0xFF);
    sceneBlocks[i].assign(kSimSceneBlockSize, 0xFF);
    // For example, erasing scene 3 clears bit 2.
    validScenes = static_cast<std::uint16_t>(validScenes & ~(1U << (n - 1)));
}

} // namespace nevrix::sim
