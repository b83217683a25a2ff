// Texts typed into the edits of the main page: the EQ frequency and the volume and delay edits,
// read through the functions the page calls. The first byte picks the delay unit.

#include "app/ModelCfg.h"
#include "controller/ChannelLogic.h"
#include "controller/EditNumbers.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int unit = data[0] % 3;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    [[maybe_unused]] volatile double number = nevrix::parseEditNumber(text, {"dB"}).value_or(0.0);
    [[maybe_unused]] volatile int sink = nevrix::parseFreqText(text).value_or(0);
    sink = nevrix::ChannelLogic::ParseMainVolume(text, "off").value_or(0);
    sink = nevrix::ChannelLogic::ParseChVolume(text, "off").value_or(0);
    [[maybe_unused]] volatile float delay = nevrix::ChannelLogic::ParseDelay(text, unit).value_or(0.0f);
    return 0;
}
