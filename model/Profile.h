#pragma once

// One scene's complete parameter set. A Profile is a plain value: fixed-capacity arrays only, no
// pointers, so a whole profile copies in one assignment and eleven of them live side by side.
// The counts of the current model record say how much of each array is in use.

#include "app/Capacities.h"

#include <cstdint>
#include <type_traits>

namespace nevrix {

// Input sources, the first index of every per-source array.
enum InputSource : int {
    kSourceOptical = 0,
    kSourceCoaxial = 1,
    kSourceBluetooth = 2,
    kSourceAux = 3,
    kSourceLowLevel = 4,
    kSourceHighLevel = 5,
    kSourceDmp = 6,
    kSourceUdp = 7,
    kSourceScp = 8,
    kSourceA2b = 9,
};

// csmViceSource value meaning "no cross-source partner".
inline constexpr int kNoViceSource = kSourceCount;
// Highest output type code (speaker role); 25..28 only with mUSE_KORVA_OUTPUT_TYPE.
inline constexpr int kMaxOutputType = 28;
// Input channels that can run on a second DSP; rows of monitorChIdx.
inline constexpr int kDsp2Inputs = 2;
// Crossover characteristic codes as the filter-response code knows them.
inline constexpr int kPassTypeQ1 = 0;
inline constexpr int kPassTypeButterworth = 1;
inline constexpr int kPassTypeLinkwitzRiley = 2;
inline constexpr int kPassTypeBessel = 3;
inline constexpr int kPassTypeChebyshev = 4;
// Highest filter order; the slope code n means n x 6 dB/octave.
inline constexpr int kMaxPassSlope = 8;
inline constexpr int kMaxCornerHz = 20000;

struct EqBand {
    float eqGain = 0.0f;   // dB
    float eqFactor = 5.8f; // Q
    std::int32_t freq = 12500;
    bool enable = true;
    std::uint8_t type = 0; // 0 peaking, 1 all-pass
};

// One side of a crossover. Setters keep the stored values within what the device and the curve
// code accept; they read mEQ_FREQ_MIN from the current model record.
struct PassFilter {
    std::int32_t fs = 20;                     // corner in Hz
    std::int32_t type = kPassTypeButterworth; // characteristic code 0..4
    std::int32_t slope = 0;                   // order; 0 = off
    bool bypass = true;                       // equals (slope == 0) when set through the setters

    void setFs(int hz);
    void setType(int code);
    void setSlope(int order);
};

struct Crossover {
    std::int32_t bpType = 0; // 0 none, 1 high-pass only, 2 low-pass only, 3 both
    PassFilter hp{};
    PassFilter lp{20000, kPassTypeButterworth, 0, true};
};

struct ChannelConfig {
    std::int32_t eqSize = 0; // bands in use, at most kEqBandSlots
    float gain = 0.0f;       // dB
    bool mute = false;
    float delay = 0.0f; // ms
    bool phase = false; // inverted
    std::int32_t solo = 0;
    bool bypass = true; // EQ bypassed: band gains count as 0
    bool compressorOn = true;
    Crossover crossover{};
};

struct Profile {
    // Sizes from the current model record, then the default state.
    Profile();

    void resetToDefaults();
    // Six- or eight-channel mode of the six-channel models; resets to defaults.
    void setOutChannelMode(bool sixChannels);

    // Column operations used by bridging and linking. Indices outside the arrays do nothing.
    void clearMixConfig(int ch);
    void copyMixConfig(int from, int to);
    void copyOutConfig(int from, int to, bool withDelay);

    // Monitor map of the models whose last inputs run on a second DSP.
    void mix2monitorChIdx(int source, int inCh, int outCh);
    void mix2monitorChIdxs();

    // Whether any of the model's output channels has this output type.
    bool hasOutputType(int type) const;
    // Bands of channel c, or nullptr outside the model's output and monitor channels.
    EqBand* bands(int c);
    const EqBand* bands(int c) const;
    // Band count shown for channel c (0 outside the channels in use).
    int shownBandCount(int c) const;

    std::int32_t model = -1; // hardware model id this state came from; -1 none
    std::int32_t fwMainVer = -1;
    std::int32_t fwSlaveVer = -1;
    std::int32_t dspFlashVer[4] = {};
    std::int32_t routedOutCount = 0; // only for mSwModelID 47; not stored in files
    std::int32_t source = 0;
    std::int32_t mainVolume = 0; // main-volume control units
    std::int32_t acc = 0;
    std::int32_t remOutDelay = 0; // not stored in files
    std::int32_t subVolume = 0;
    std::int32_t editScene = 0; // scene number every live "set" carries; 0 = live
    bool mainVolumeMute = false;
    bool ampOn = true;
    bool remOut1On = true;
    bool remOut2On = true;
    bool spkOhm = true;
    bool spkOhm13 = true;
    bool spkOhm21 = true;
    bool noiseGateOn = false;
    float noiseGateThreshold = -30.0f; // dB; device index i means -1.5 i - 30
    float noiseGateDrcGain = 0.0f;     // device index i means i - 32
    std::int32_t autoEffectOn = 0;
    std::int32_t outChannelCount = 0;
    std::int32_t bridgeOutputs[16] = {}; // pair k = channels 2k and 2k+1
    ChannelConfig channels[kOutputSlots];
    std::int32_t soloChannel = -1;
    std::int32_t inputs[kSourceCount][kInputSlots] = {};                      // [S][out]: mask of inputs
    std::int32_t inputMixVolume[kSourceCount][kInputSlots][kInputSlots] = {}; // [S][row][out]: percent
    std::int32_t inMixPhase[kSourceCount][kInputSlots] = {};
    std::int32_t inDistort[kSourceCount][kInputSlots] = {};
    std::int32_t outDistort[kSourceCount][kChannelSlots] = {};
    std::int32_t csmViceSource[kSourceCount][kInputSlots] = {};
    std::int32_t csmViceCh[kSourceCount][kInputSlots] = {};
    std::int32_t csmViceGain[kSourceCount][kInputSlots] = {};
    std::int32_t outputs[kOutputSlots] = {};
    std::int32_t outputs_bk[kChannelSlots] = {};
    std::int32_t linkOutputs[kChannelSlots] = {};
    bool showOutChEqualizer[kChannelSlots] = {};
    std::int32_t currOutChannel = 0;
    bool peqMode = false;
    bool linkMode = false;
    bool lockMode = false;
    std::int32_t linkGroup[kChannelSlots] = {};
    std::int32_t delayLinkGroup[kChannelSlots] = {};
    std::int32_t monitorChIdx[kSourceCount][kDsp2Inputs][kChannelSlots] = {}; // -1 none
    std::int32_t inputThreshold = -60;                                        // dB
    std::uint32_t powerOffDelay = 0;
    std::int32_t ktvHowling = 0;      // KTV item 3
    std::int32_t ktvMicVol = 60;      // item 1
    std::int32_t ktvMusicVol = 60;    // item 2
    std::int32_t ktvVoiceChanger = 0; // item 8
    std::int32_t ktvEchoLevel = 0;    // item 4
    std::int32_t ktvEchoDelay = 0;    // item 5
    std::int32_t ktvReverbLevel = 0;  // item 6
    std::int32_t ktvReverbTime = 0;   // item 7
    std::int32_t ktvBassGain = 0;     // item 9
    std::int32_t ktvTrebleGain = 0;   // item 10
    std::int32_t compBypass[kChannelSlots] = {};
    float compThreshold[kChannelSlots] = {};
    float compRatio[kChannelSlots] = {};
    std::int32_t compAttack[kChannelSlots] = {};   // ms
    std::int32_t compRelease[kChannelSlots] = {};  // ms
    float compSoftKnee[kChannelSlots] = {};        // dB
    std::int32_t eqBandCounts[kChannelSlots] = {}; // from mOUT_CH_EQ_BANDS
    EqBand eqArray[kChannelSlots][kEqBandSlots];
};

static_assert(std::is_trivially_copyable_v<Profile>, "a Profile must copy as one block");
static_assert(std::is_trivially_copyable_v<ChannelConfig> && std::is_trivially_copyable_v<EqBand>);

// Queries on the current model record and the fixed tables.

// The same speaker role on the other side, or -1.
int outputTypeMirror(int type);
// Menu item key of an output type ("output_menu_front_left_high_freq"), or nullptr.
const char* outputTypeMenuKey(int type);
// Input channels of a source on the current model; 0 for an unknown source.
int sourceInputChannelCount(int source);
// Output channel that carries input j of the second DSP, or -1.
int monitorChannelOfInput(int inCh);
// Both channels below mOUT_LINK_STAGE1_NUM, or both at or above it.
bool sameLinkStage(int a, int b);
// Rows of the mix arrays: mMIXER_MAX_INPUT_CH + mSPLIT_CROSS_SOURCE_MIX_CH, bounded by the arrays.
int mixRowCount();

} // namespace nevrix
