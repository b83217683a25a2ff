#include "sim/DeviceState.h"

#include "app/ModelCfg.h"

namespace nevrix::sim {

DeviceState::DeviceState()
    : scenes(kSimScenes), sceneBlocks(kSimScenes, std::vector<std::uint8_t>(kSimSceneBlockSize, 0xFF)) {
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
    scenes[i] = SceneWire{};
    sceneNames[i - 1].fill(0xFF);
    sceneBlocks[i].assign(kSimSceneBlockSize, 0xFF);
    validScenes = static_cast<std::uint16_t>(validScenes & ~(1U << (n - 1)));
}

} // namespace nevrix::sim
