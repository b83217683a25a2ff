#include "sim/DemoDevice.h"

#include "app/ModelCfg.h"
#include "device/DspDevice.h"

namespace nevrix::sim {

std::shared_ptr<VirtualDevice> makeDemoDevice(std::shared_ptr<device::Clock> clock, int modelId) {
    auto device = std::make_shared<VirtualDevice>(clock, 0);
    const int index = modelId >= 0 ? findModel(modelId) : -1;
    if (index >= 0) {
        device->withState([&](DeviceState& s) { s.becomeModel(static_cast<std::uint8_t>(modelId)); });
    }
    {
        // Seeded through the protocol itself, as an installer's earlier session would have left it,
        // so that the values are in whatever encoding the current model uses.
        device::DspDevice link(device, clock);
        link.OpenHIDDevice("");
        const auto& cfg = index >= 0 ? modelTable()[static_cast<std::size_t>(index)] : currentModel();
        link.SetModelParams(cfg.mFwModelID, cfg.mOUT_CHANNEL_NUMBER,
                            cfg.mMAX_INPUT_CHANNEL_NUMBER + cfg.mSPLIT_CROSS_SOURCE_MIX_CH,
                            cfg.mSUPPORT_FLOAT_TRIM, cfg.mEQ_FACTOR_PRECISION == 3, false);
        // Trims are attenuations: 3.5 dB here is a gain of -3.5 dB.
        const float trims[] = {3.5f, 3.5f, 6.0f, 6.0f, 0.0f, 0.0f, 1.5f, 1.5f};
        const float delays[] = {2.25f, 2.25f, 1.1f, 1.1f};
        const std::uint8_t phases[] = {0, 1};
        const std::uint8_t mutes[] = {1};
        link.Trim_Ctrl(0, 0, 0, 7, trims, true);
        link.Delay_Ctrl(0, 0, 0, 3, delays, true);
        link.Phase_Ctrl(0, 0, 0, 1, phases, true);
        link.Mute_Ch_Ctrl(0, 0, 5, 5, mutes, true);
        link.EQ_Ctrl(0, 0, 0, 3, 250, 1.4f, 4.5f, 0, true);
        link.EQ_Ctrl(0, 0, 0, 12, 3150, 3.0f, -6.0f, 0, true);
        link.Filter_Ctrl(0, 0, 0, 1, 80, 4, 2, true);
        link.CloseHIDDevice(false);
    }
    device->setDelayMs(VirtualDevice::kDefaultDelayMs);
    device->withState([](DeviceState& s) { s.sceneStoreMs = kSimSceneStoreMs; });
    return device;
}

} // namespace nevrix::sim
