// Any bytes given to the profile file readers must be accepted or refused, never read past an
// array or leave a target half written.

#include "model/ProfileFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto fresh = std::make_unique<nevrix::Profile>();
    static auto profile = std::make_unique<nevrix::Profile>();
    static std::vector<nevrix::Profile> scenes(nevrix::kSceneCount, *fresh);
    static nevrix::SceneNames names{};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    *profile = *fresh;
    nevrix::parseProfileText(text, *profile);
    nevrix::parseWholeConfigText(text, *profile, std::span<nevrix::Profile, nevrix::kSceneCount>(scenes),
                                 names);
    return 0;
}
