// nevrix-cli profile: create, check and compare profile files without a device.

#include "cli/CliCommand.h"
#include "cli/Json.h"

#include "app/ModelCfg.h"
#include "app/Settings.h"
#include "model/ProfileDiff.h"
#include "model/ProfileFile.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nevrix::cli {

namespace {

// Printed on err by runProfile whenever the words match none of the three forms, followed by exit
// code 2.
constexpr const char* kUsage = "usage: nevrix-cli profile new FILE | check FILE | diff A B\n";

// Everything one file holds: a scene file fills only the current profile.
struct LoadedFile {
    // load sets kind from the path before either reader runs, so this default only stands for a
    // file that was never loaded.
    ProfileFileKind kind = ProfileFileKind::Scene;
    ProfileFileHeader header;
    // Held through a unique_ptr, so the Profile itself is allocated on the heap rather than inside
    // the LoadedFile.
    std::unique_ptr<Profile> current = std::make_unique<Profile>();
    // Sized to kSceneCount up front, so the fixed-extent span that load builds over it covers
    // exactly the vector's elements; a scene profile file leaves them all default.
    std::vector<Profile> scenes = std::vector<Profile>(kSceneCount);
    // Value-initialised, so for a scene profile file every name reads as empty.
    SceneNames names{};
};

// Chooses the reader from profileFileKind of the path. A whole configuration fills the current
// profile, every scene, the scene names and the header; any other kind fills only the current
// profile and the header. The returned result tells the caller whether the file was refused.
ProfileFileResult load(const std::string& path, LoadedFile& file) {
    file.kind = profileFileKind(path);
    if (file.kind == ProfileFileKind::WholeConfig) {
        return readWholeConfigFile(path, *file.current,
                                   std::span<Profile, kSceneCount>(file.scenes.data(), kSceneCount),
                                   file.names, &file.header);
    }
    return readProfileFile(path, *file.current, &file.header);
}

const char* kindName(ProfileFileKind kind) {
    return kind == ProfileFileKind::WholeConfig ? "whole configuration" : "scene profile";
}

// A scene name is a fixed-size UTF-16 array that ends at its first zero unit, or at the array's
// end when there is none; for example, the units 'A', 'b', 0, ... give "Ab".
std::string sceneNameText(const SceneName& name) {
    std::size_t size = 0;
    while (size < name.size() && name[size] != 0) {
        ++size;
    }
    return toUtf8(std::u16string_view(name.data(), size));
}

// Writes the error name, its detail and the error's message key in ${...} form to err.
void printRefusal(CliContext& ctx, const std::string& path, const ProfileFileResult& result) {
    std::fprintf(ctx.err, "%s: refused: %s: %s (message \"${%s}\")\n", path.c_str(),
                 profileFileErrorName(result.error), result.detail.c_str(),
                 profileFileErrorKey(result.error));
}

// An existing path is refused with exit 1, so nothing gets overwritten. The error_code overload
// keeps exists from throwing, and a failed check counts as "does not exist".
int runNew(CliContext& ctx, const std::string& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        std::fprintf(ctx.err, "%s: exists already; remove it first or choose another name\n", path.c_str());
        return 1;
    }
    auto profile = std::make_unique<Profile>();
    ProfileFileResult result;
    const ProfileFileKind kind = profileFileKind(path);
    if (kind == ProfileFileKind::WholeConfig) {
        // A whole configuration gets each of its kSceneCount scenes as a copy of the default
        // profile, and every scene name is empty.
        const std::vector<Profile> scenes(kSceneCount, *profile);
        result = writeWholeConfigFile(
            path, *profile, std::span<const Profile, kSceneCount>(scenes.data(), kSceneCount), SceneNames{});
    } else {
        result = writeProfileFile(*profile, path);
    }
    if (!result) {
        std::fprintf(ctx.err, "%s: %s: %s\n", path.c_str(), profileFileErrorName(result.error),
                     result.detail.c_str());
        return 1;
    }
    // The model printed is the program's current model record, not anything read back from the
    // written file.
    const ModelCfg& cfg = currentModel();
    std::fprintf(ctx.out, "%s: default %s written for model %d \"%s\"\n", path.c_str(), kindName(kind),
                 cfg.mFwModelID, cfg.mModelName);
    return 0;
}

// Loads the file and reports its kind, the model in its header, the band count of each channel
// and, for a whole configuration, the scene names. The output is JSON when ctx.json is set, and a
// refused file exits 1.
int runCheck(CliContext& ctx, const std::string& path) {
    LoadedFile file;
    const ProfileFileResult result = load(path, file);
    if (!result) {
        printRefusal(ctx, path, result);
        return 1;
    }
    // The channel count comes from the current model record, not from the file's header.
    const int n = currentModel().mOUT_CHANNEL_NUMBER;
    if (ctx.json) {
        std::vector<std::string> bands;
        for (int c = 0; c < n; ++c) {
            bands.push_back(jsonNumber(static_cast<long long>(file.current->channels[c].eqSize)));
        }
        JsonObject json;
        json.add("path", std::string_view(path))
            .add("kind", kindName(file.kind))
            .add("model", static_cast<int>(file.header.model))
            .add("model_name", std::string_view(file.header.modelName))
            .add("channels", n)
            .add("bands_per_channel", jsonArray(bands));
        if (file.kind == ProfileFileKind::WholeConfig) {
            std::vector<std::string> names;
            for (int i = 0; i < kSceneCount; ++i) {
                names.push_back(jsonString(sceneNameText(file.names[i])));
            }
            json.add("scene_names", jsonArray(names));
        }
        std::fprintf(ctx.out, "%s\n", json.text().c_str());
        return 0;
    }
    std::fprintf(ctx.out, "%s: %s\n", path.c_str(), kindName(file.kind));
    std::fprintf(ctx.out, "model: %d \"%s\"\n", file.header.model, file.header.modelName.c_str());
    std::fprintf(ctx.out, "channels: %d\n", n);
    std::fprintf(ctx.out, "bands per channel:");
    for (int c = 0; c < n; ++c) {
        std::fprintf(ctx.out, " %d", file.current->channels[c].eqSize);
    }
    std::fprintf(ctx.out, "\n");
    if (file.kind == ProfileFileKind::WholeConfig) {
        std::fprintf(ctx.out, "scene names:\n");
        for (int i = 0; i < kSceneCount; ++i) {
            const std::string name = sceneNameText(file.names[i]);
            // Scenes are numbered from 1 for the user, and an empty name shows as (none).
            std::fprintf(ctx.out, "  %d: %s\n", i + 1,
                         name.empty() ? "(none)" : ("\"" + name + "\"").c_str());
        }
    }
    return 0;
}

// For each difference, prints one line after the prefix in the form "member: first | second" and
// adds it to count, which lets the caller tell whether anything differed.
void printDiffs(CliContext& ctx, const std::string& prefix, const Profile& a, const Profile& b,
                bool withHeader, int& count) {
    for (const ProfileDifference& d : diffProfiles(a, b, withHeader)) {
        std::fprintf(ctx.out, "%s%s: %s | %s\n", prefix.c_str(), d.member.c_str(), d.first.c_str(),
                     d.second.c_str());
        ++count;
    }
}

// Exit codes are 2 when either file is refused, 1 when they differ and 0 when they match. Both
// files are loaded before giving up, so each refusal is reported.
int runDiff(CliContext& ctx, const std::string& pathA, const std::string& pathB) {
    LoadedFile a;
    LoadedFile b;
    bool refused = false;
    for (auto [path, file] : {std::pair{&pathA, &a}, std::pair{&pathB, &b}}) {
        const ProfileFileResult result = load(*path, *file);
        if (!result) {
            printRefusal(ctx, *path, result);
            refused = true;
        }
    }
    if (refused) {
        return 2;
    }
    int count = 0;
    // Scenes are compared only when both files are whole configurations; with mixed kinds only the
    // current profiles are compared, and their lines carry no prefix.
    const bool bothWhole = a.kind == ProfileFileKind::WholeConfig && b.kind == ProfileFileKind::WholeConfig;
    // The header is compared only along with the current profile; each scene is compared with
    // withHeader false.
    printDiffs(ctx, bothWhole ? "current " : "", *a.current, *b.current, true, count);
    if (bothWhole) {
        for (int i = 0; i < kSceneCount; ++i) {
            // A differing scene name is printed and counted as one difference, on top of the
            // differences in the scene's own profile.
            if (a.names[i] != b.names[i]) {
                std::fprintf(ctx.out, "scene %d name: \"%s\" | \"%s\"\n", i + 1,
                             sceneNameText(a.names[i]).c_str(), sceneNameText(b.names[i]).c_str());
                ++count;
            }
            printDiffs(ctx, "scene " + std::to_string(i + 1) + " ", a.scenes[i], b.scenes[i], false, count);
        }
    }
    if (count == 0) {
        std::fprintf(ctx.out, "no differences\n");
        return 0;
    }
    return 1;
}

} // namespace

// Dispatches on the first word together with the exact word count; anything else prints usage and
// exits 2.
int runProfile(CliContext& ctx, Args args) {
    if (args.size() == 2 && args[0] == "new") {
        return runNew(ctx, args[1]);
    }
    if (args.size() == 2 && args[0] == "check") {
        return runCheck(ctx, args[1]);
    }
    if (args.size() == 3 && args[0] == "diff") {
        return runDiff(ctx, args[1], args[2]);
    }
    std::fprintf(ctx.err, "%s", kUsage);
    return 2;
}

} // namespace nevrix::cli
