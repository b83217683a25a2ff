#include "sim/DeviceState.h"

#include "app/ModelCfg.h"

namespace nevrix::sim {

namespace {

// A fresh scene as the device keeps one: every EQ band flat (0 dB, Q 1) at 1 kHz.
SceneWire freshScene() {
    SceneWire scene;
    for (auto& source : scene.sources) {
        for (auto& ch : source.channels) {
            for (auto& band : ch.eq) {
                band = {0x03, 0xE8, 1, 0, 0, 18, 0};
            }
        }
        for (auto& in : source.inputs) {
            for (auto& band : in.eq) {
                band = {0x03, 0xE8, 1, 0, 18, 0};
            }
        }
    }
    return scene;
}

} // namespace

DeviceState::DeviceState()
    : scenes(kSimScenes, freshScene()),
      sceneBlocks(kSimScenes, std::vector<std::uint8_t>(kSimSceneBlockSize, 0xFF)) {
    for (auto& name : sceneNames) {
        name.fill(0xFF);
    }
    adoptModel();
}

void DeviceState::adoptModel() {
    const int index = findModel(handshake.modelId);
    if (index < 0) {
        model = SimModel{};
        return;
    }
    const ModelCfg& m = modelTable()[static_cast<std::size_t>(index)];
    model.outChannels = m.mOUT_CHANNEL_NUMBER;
    model.inChannels = m.mMAX_INPUT_CHANNEL_NUMBER + m.mSPLIT_CROSS_SOURCE_MIX_CH;
    model.floatTrim = m.mSUPPORT_FLOAT_TRIM;
    model.threeDecimalQ = m.mEQ_FACTOR_PRECISION == 3;
}

SceneWire* DeviceState::scene(int n) {
    if (n < 0 || n >= kSimScenes) {
        return nullptr;
    }
    return &scenes[static_cast<std::size_t>(n)];
}

void DeviceState::eraseScene(int n) {
    if (n < 1 || n >= kSimScenes) {
        return;
    }
    const auto i = static_cast<std::size_t>(n);
    scenes[i] = freshScene();
    sceneNames[i - 1].fill(0xFF);
    sceneBlocks[i].assign(kSimSceneBlockSize, 0xFF);
    validScenes = static_cast<std::uint16_t>(validScenes & ~(1U << (n - 1)));
}

} // namespace nevrix::sim
