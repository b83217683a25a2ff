/*
 * Reads a profile file of either kind and returns only its live setting; for a whole
 * configuration, the scenes and their names are read into locals and then dropped. On refusal, the
 * error name and detail go to ctx.err and the result is nullptr.
 */
#include "cli/ProfileInput.h"

#include "model/ProfileFile.h"

#include <cstdio>
#include <span>
#include <vector>

namespace nevrix::cli {

std::unique_ptr<Profile> readLiveSetting(CliContext& ctx, const std::string& path) {
    auto profile = std::make_unique<Profile>();
    ProfileFileResult result;
    if (profileFileKind(path) == ProfileFileKind::WholeConfig) {
        std::vector<Profile> scenes(kSceneCount);
        SceneNames names{};
        result = readWholeConfigFile(
            path, *profile, std::span<Profile, kSceneCount>(scenes.data(), kSceneCount), names, nullptr);
    } else {
        result = readProfileFile(path, *profile, nullptr);
    }
    if (!result) {
        std::fprintf(ctx.err, "%s: refused: %s: %s\n", path.c_str(), profileFileErrorName(result.error),
                     result.detail.c_str());
        return nullptr;
    }
    return profile;
}

} // namespace nevrix::cli
