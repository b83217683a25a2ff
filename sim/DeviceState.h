#pragma once

// What the virtual device remembers, in the units the wire carries, so that a get reports exactly
// what a set stored. Scene 0 is the live setting, 1 to 10 the stored scenes; every per-channel
// setting is kept per source as well, as the device keys its requests by scene and source.

#include "device/Packet.h"
#include "sim/CalibrationRun.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace nevrix::sim {

inline constexpr int kSimScenes = 11;    // live + 10 stored
inline constexpr int kSimSources = 10;   // input sources
inline constexpr int kSimChannels = 36;  // output channels a range request may name
inline constexpr int kSimInputs = 36;    // input channels a range request may name
inline constexpr int kSimBands = 31;     // EQ bands per channel
inline constexpr int kSimLinkPairs = 18; // link pairs a link request may carry
inline constexpr int kSimBridges = 32;   // bridge values
inline constexpr int kSimRemapInputs = 37;
inline constexpr std::size_t kSimSceneBlockSize = 4096; // bytes of a scene's profile block image
inline constexpr std::size_t kSimMemoryWords = 1024;    // distinct DSP memory words kept

// What the device answers to the handshake.
struct HandshakeConfig {
    std::uint8_t mode = 0x00; // anything but 0xF0 is normal firmware
    std::uint8_t modelId = 96;
    std::uint8_t masterVersion = 1; // firmware 1.35
    std::uint8_t slaveVersion = 35;

    bool operator==(const HandshakeConfig&) const = default;
};

// The model values that change the device's encodings (from the model record of its model id).
struct SimModel {
    int outChannels = 12;
    int inChannels = 8;
    bool floatTrim = true;
    bool threeDecimalQ = true;
    int swModelId = 131;              // picks the factory crossovers
    int firstSource = 0;              // the first input source the model has: the one it starts on
    std::array<int, 32> bandCounts{}; // EQ bands per output channel; 0 = 31

    bool operator==(const SimModel&) const = default;
};

// One output channel.
struct ChannelWire {
    std::uint8_t mute = 0;
    std::uint8_t phase = 0;
    std::uint8_t solo = 0;
    std::uint8_t eqBypass = 0;
    std::uint8_t compressorOn = 0;
    std::uint8_t type = 0; // speaker role
    std::uint8_t hpfQMode = 0;
    std::uint8_t lpfQMode = 0;
    std::uint8_t bypass = 0;             // processing bypass
    std::array<std::uint8_t, 3> delay{}; // whole ms, thousandths (16 bits)
    std::array<std::uint8_t, 2>
        trim{}; // as replies carry it: whole and hundredths of attenuation, or one signed byte
    std::array<std::uint8_t, 2> distance{}; // hundredths, 16 bits
    std::uint32_t mask = 0;                 // input channels routed here
    std::array<std::uint8_t, 8>
        filter{}; // hpType, hpFreq (16 bits), hpSlope, lpType, lpFreq (16 bits), lpSlope
    // Per band as replies carry it: freq (16 bits), q whole, q fraction (hundredths, or thousandths in
    // 16 bits), gain byte 1 (type and whole dB + 18), gain byte 2 (tenths).
    std::array<std::array<std::uint8_t, 7>, kSimBands> eq{};
    // bypass, threshold + 100 (whole, tenths), ratio (whole, tenths), knee (whole, tenths), attack, release.
    std::array<std::uint8_t, 11> compressor{};
    // threshold (whole, tenths, signed), attack (16 bits), release (seconds, tenths).
    std::array<std::uint8_t, 6> compressor2{};
    std::array<std::uint8_t, 3> crossMix{}; // viceSource, viceChannel, viceGain
    std::array<std::uint8_t, kSimRemapInputs> remap{};
    std::uint8_t remapCount = 0;

    bool operator==(const ChannelWire&) const = default;
};

// One input channel.
struct InputWire {
    std::uint8_t mute = 0;
    std::uint8_t phase = 0;
    std::uint8_t trim = 0;
    // Per band: freq (16 bits), q whole, q hundredths, gain whole + 18, gain tenths.
    std::array<std::array<std::uint8_t, 6>, kSimBands> eq{};
    std::array<std::uint8_t, kSimChannels> mixTrims{}; // into each output channel

    bool operator==(const InputWire&) const = default;
};

struct SourceWire {
    std::array<ChannelWire, kSimChannels> channels{};
    std::array<InputWire, kSimInputs> inputs{};
    std::uint8_t mixType = 0;
    std::uint8_t mixType2 = 0;
    std::uint8_t bridgeCount = 0;
    std::array<std::uint8_t, kSimBridges> bridges{};

    bool operator==(const SourceWire&) const = default;
};

struct LinkWire {
    std::uint8_t link = 0;
    std::uint8_t count = 0;
    std::array<std::uint8_t, 2 * kSimLinkPairs> pairs{}; // from, to, from, to ...

    bool operator==(const LinkWire&) const = default;
};

struct SceneWire {
    std::array<SourceWire, kSimSources> sources{};
    LinkWire link;
    LinkWire trimLink;
    LinkWire delayLink;
    std::uint8_t lock = 0;
    std::uint8_t autoOn = 0;
    std::uint8_t ircBypass = 0;

    bool operator==(const SceneWire&) const = default;
};

// Settings of the device as a whole.
struct GlobalWire {
    std::uint8_t source = device::kSourceCodeBase; // as DSP_SOURCE_SWITCH carries it
    std::uint8_t mixSource = 0;
    std::uint8_t volume = 0; // signed byte
    std::uint8_t subwooferVolume = 0;
    std::uint8_t mute = 0;
    std::uint8_t ampMute = 0;
    // Out of the box the remote outputs are on and the speaker switches as a new profile has them.
    std::uint8_t spkOhm = 1;
    std::array<std::uint8_t, 2> spkOhm13_21{1, 1};
    std::array<std::uint8_t, 2> remOut{1, 1};
    std::uint8_t noiseGate = 0;
    std::uint8_t noiseGateGain = 0;
    std::uint8_t noiseGateThreshold = 0;
    std::uint8_t speakerConfig = 0;
    std::uint8_t remoteVolume = 0;
    std::uint16_t remoteChannel = 0;
    std::uint8_t factoryPreset = 0;
    std::uint8_t setupMode = 0;
    std::uint8_t inputThreshold = 0; // input sensitivity, signed byte
    std::array<std::uint8_t, 52> csAutoSettings{};
    std::array<std::uint8_t, 4> ircCtrl{}; // on, channel mask (16 bits), EQ mode
    std::uint8_t ircTestModule = 0;
    std::uint8_t ircTestMic = 0;
    std::vector<std::uint8_t> sourceList{0, 1, 2, 3, 4}; // input sources the device has

    bool operator==(const GlobalWire&) const = default;
};

struct McuWire {
    std::uint8_t acc = 0;
    std::uint8_t usbPowerPin = 0;
    std::uint8_t remOutDelay = 0;
    std::uint16_t powerOffMs = 0;
    std::array<std::uint8_t, 4> flashVersion{1, 2, 3, 4};
    std::uint8_t bootloaderVersion = 5;
    std::vector<std::uint8_t> password;
    std::vector<std::uint8_t> remark;
    std::vector<std::uint8_t> text{'N', 'e', 'v', 'r', 'i', 'x', ' ', 'S', 'I', 'M'};
    int reboots = 0;
    int factoryDefaults = 0;           // factory resets carried out
    bool refuseFactoryDefault = false; // a device that is busy (or locked) answers "not ready"

    bool operator==(const McuWire&) const = default;
};

// The firmware upgrade as the device sees it. Not kept through a power cycle, except what it leaves
// behind: the handshake's version after a good MCU image.
inline constexpr int kSimRestartMs = 300;

struct UpgradeWire {
    bool inLoader = false; // restarted into its upgrade mode: the handshake says 0xF0
    bool blMode = false;   // the application takes a bootloader image
    std::uint8_t kind = 0; // image being received: 1 DSP, 2 MCU, 3 bootloader, 0 none
    std::array<std::uint8_t, 4> startParams{};
    std::vector<std::uint8_t> image; // reassembled so far (an MCU image's short first block padded)
    std::int64_t nextOffset = -1;    // where the next block must go; -1 before the first
    bool outOfOrder = false;         // a block came where none was due
    int blocks = 0;
    // What the last finished upgrade left.
    std::uint8_t lastKind = 0;
    std::vector<std::uint8_t> lastImage;
    bool lastGood = false;
    int finished = 0;
    // How long a restart takes, and the version a good MCU image gives (0.0: the start parameters'
    // first two bytes).
    int restartMs = kSimRestartMs;
    std::array<std::uint8_t, 2> versionAfter{};
    bool restartRequested = false; // set by a handler, taken by the device

    bool operator==(const UpgradeWire&) const = default;
};

// The whole device. Scenes are large, so the state lives on the heap.
inline constexpr int kSimSceneStoreMs = 300;

struct DeviceState {
    DeviceState();

    HandshakeConfig handshake;
    bool pcConnected = false;
    SimModel model;
    GlobalWire global;
    McuWire mcu;
    UpgradeWire upgrade;
    std::vector<SceneWire> scenes;                             // kSimScenes
    std::array<std::array<std::uint8_t, 16>, 10> sceneNames{}; // erased: 0xFF
    std::uint16_t validScenes = 0;                             // bit n-1: stored scene n holds a setting
    std::uint8_t currentScene = 0;
    std::vector<std::vector<std::uint8_t>> sceneBlocks; // per scene, kSimSceneBlockSize bytes
    std::array<std::uint16_t, 11> ktv{};                // by item 1..10
    std::map<std::uint32_t, std::uint32_t> memory;      // DSP memory words written
    int malformed = 0;                                  // requests refused as malformed
    // Clip flags the device reports for each source's inputs and outputs (1: clipping). Present
    // state, not kept through a power cycle; tests set them.
    std::array<std::array<std::uint8_t, kSimInputs>, kSimSources> inputClip{};
    std::array<std::array<std::uint8_t, kSimChannels>, kSimSources> outputClip{};
    // The noise each input measures, in tenths of a dB (-600: -60 dB, no signal in the virtual car).
    // Present state like the clip flags; tests set it to see the meters move.
    std::array<std::int16_t, kSimInputs> inputNoise = filledNoise();
    static std::array<std::int16_t, kSimInputs> filledNoise() {
        std::array<std::int16_t, kSimInputs> n{};
        n.fill(-600);
        return n;
    }
    // How long storing a saved scene in flash takes; reading scenes before then is refused as "not
    // ready". 0 (stored at once) unless set; the window's demo device uses kSimSceneStoreMs, small
    // so that nobody waits long for it.
    int sceneStoreMs = 0;
    // The calibration run and the cabin it measures; not kept through a power cycle.
    IrcRun irc;

    bool operator==(const DeviceState&) const = default;

    // Model values from the model record of the handshake's model id (defaults when it has none).
    void adoptModel();
    // Reports this model id from now on, with its model values and as the factory leaves it.
    void becomeModel(std::uint8_t modelId);
    // Every scene as the factory leaves it for the adopted model: default roles with their
    // crossovers, flat EQ bands at the default band frequencies.
    void resetScenes();
    // One scene in that state.
    SceneWire factoryScene() const;
    // The scenes and the active source as the factory leaves them for the adopted model.
    void resetToFactory();

    // The scene a request names, or null when it names none that exists.
    SceneWire* scene(int n);
    // Stored scene n (1..10) back to its erased state.
    void eraseScene(int n);
};

} // namespace nevrix::sim
