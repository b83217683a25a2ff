// nevrix-cli eq: a channel's EQ as parametric EQ text, out of a profile file and into one.

#include "cli/CliCommand.h"

#include "app/FileIo.h"
#include "controller/EqText.h"
#include "model/ProfileFile.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace nevrix::cli {

int runLoad(CliContext& ctx, Args args);

namespace {

constexpr const char* kUsage =
    "usage: nevrix-cli eq export FILE.spf --channel N [-o TEXT]\n"
    "       nevrix-cli eq import TEXT FILE.spf --channel N [-o OUT.spf] [--send]\n";
// Far beyond any EQ text; keeps a wrong file name from reading a disk image into memory.
constexpr std::size_t kMaxTextBytes = 1 << 20;

// files holds the arguments not starting with '-', in order. export takes one (the scene), and
// import takes two (the text, then the scene).
struct EqArgs {
    std::vector<std::string> files;
    int channel = -1;
    std::string output;
    bool send = false;
};

// Options may come in any order, with the same channel rules as the curve command. "-o" needs a
// non-empty value after it. An empty argument, an unknown dash argument, or "--channel" or "-o" as
// the last argument prints the usage and returns false.
bool parseArgs(CliContext& ctx, Args args, EqArgs& a) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--channel" && i + 1 < args.size()) {
            char* end = nullptr;
            const long value = std::strtol(args[++i].c_str(), &end, 10);
            if (end == args[i].c_str() || *end != '\0' || value < 0 || value > 1000) {
                std::fprintf(ctx.err, "nevrix-cli eq: bad channel '%s'\n", args[i].c_str());
                return false;
            }
            a.channel = static_cast<int>(value);
        } else if (args[i] == "-o" && i + 1 < args.size() && !args[i + 1].empty()) {
            a.output = args[++i];
        } else if (args[i] == "--send") {
            a.send = true;
        } else if (!args[i].empty() && args[i][0] != '-') {
            a.files.push_back(args[i]);
        } else {
            std::fputs(kUsage, ctx.err);
            return false;
        }
    }
    return true;
}

// Refuses a whole configuration by its kind before reading. After reading, it requires the channel
// to be under outChannelCount and to show at least one band. For example, with 4 channels, channel
// 5 prints "channels 0 to 3".
bool readScene(CliContext& ctx, const std::string& path, Profile& profile, int channel) {
    if (profileFileKind(path) == ProfileFileKind::WholeConfig) {
        std::fprintf(ctx.err, "nevrix-cli eq: %s is a whole configuration; give a scene profile (.spf)\n",
                     path.c_str());
        return false;
    }
    const ProfileFileResult result = readProfileFile(path, profile, nullptr);
    if (!result) {
        std::fprintf(ctx.err, "%s: refused: %s: %s\n", path.c_str(), profileFileErrorName(result.error),
                     result.detail.c_str());
        return false;
    }
    if (channel >= profile.outChannelCount || profile.shownBandCount(channel) <= 0) {
        std::fprintf(ctx.err, "nevrix-cli eq: the file has channels 0 to %d\n", profile.outChannelCount - 1);
        return false;
    }
    return true;
}

int runExport(CliContext& ctx, const EqArgs& a) {
    // "--send" is refused for export because it only applies to a written scene. Without "-o" the
    // text goes to standard output.
    if (a.files.size() != 1 || a.channel < 0 || a.send) {
        std::fputs(kUsage, ctx.err);
        return 2;
    }
    auto profile = std::make_unique<Profile>();
    if (!readScene(ctx, a.files[0], *profile, a.channel)) {
        return 1;
    }
    const std::string text = exportEqText(*profile, a.channel);
    if (a.output.empty()) {
        std::fputs(text.c_str(), ctx.out);
        return 0;
    }
    if (const FileIoResult w = writeFileReplacing(a.output, text); !w) {
        std::fprintf(ctx.err, "nevrix-cli eq: %s: %s\n", a.output.c_str(), w.detail.c_str());
        return 1;
    }
    return 0;
}

// Reads at most kMaxTextBytes of text. An over-long file is named as too large rather than given
// the read's own detail.
int runImport(CliContext& ctx, const EqArgs& a) {
    if (a.files.size() != 2 || a.channel < 0) {
        std::fputs(kUsage, ctx.err);
        return 2;
    }
    const std::string& textPath = a.files[0];
    const std::string& scenePath = a.files[1];
    std::string text;
    if (const FileIoResult r = readWholeFile(textPath, text, kMaxTextBytes); !r) {
        std::fprintf(ctx.err, "nevrix-cli eq: %s: %s\n", textPath.c_str(),
                     r.error == FileIoError::TooLarge ? "larger than an EQ text can be" : r.detail.c_str());
        return 1;
    }
    auto profile = std::make_unique<Profile>();
    if (!readScene(ctx, scenePath, *profile, a.channel)) {
        return 1;
    }
    // importEqText changes the profile only in memory. On failure nothing is written, and the
    // scene file is left as it was.
    const EqImportResult result = importEqText(text, *profile, a.channel);
    if (!result.ok) {
        std::fprintf(ctx.err, "nevrix-cli eq: %s\n", result.error.c_str());
        return 1;
    }
    // Without "-o", the scene file given is rewritten in place.
    const std::string out = a.output.empty() ? scenePath : a.output;
    if (const ProfileFileResult w = writeProfileFile(*profile, out); !w) {
        std::fprintf(ctx.err, "nevrix-cli eq: %s: %s: %s\n", out.c_str(), profileFileErrorName(w.error),
                     w.detail.c_str());
        return 1;
    }
    std::fprintf(ctx.out, "channel %d: %d bands from %s, written to %s\n", a.channel, result.bandsUsed,
                 textPath.c_str(), out.c_str());
    for (const EqTextNote& note : result.notes) {
        std::fprintf(ctx.out, "%s\n", describeNote(note).c_str());
    }
    // The profile file keeps no band type, so an all-pass band would come back as a flat peaking
    // band: say so rather than let the file pass for the text.
    const EqBand* bands = profile->bands(a.channel);
    // Band numbers are printed from 1, so bands[0] is "band 1". Only the bandsUsed bands that the
    // import filled are checked.
    for (int b = 0; b < result.bandsUsed; ++b) {
        if (bands[b].type == 1) {
            std::fprintf(
                ctx.out,
                "band %d: changed: the profile file keeps no band type: the all-pass band at %d Hz is "
                "stored as a flat peaking band\n",
                b + 1, bands[b].freq);
        }
    }
    if (!a.send) {
        return 0;
    }
    // "--send" loads the written file as "load OUT" would, and its result becomes the command's
    // result.
    const std::vector<std::string> loadArgs{out};
    return runLoad(ctx, loadArgs);
}

} // namespace

// The first argument selects export or import. The rest goes to parseArgs through subspan(1), and
// any usage fault returns 2.
int runEq(CliContext& ctx, Args args) {
    if (args.empty() || (args[0] != "export" && args[0] != "import")) {
        std::fputs(kUsage, ctx.err);
        return 2;
    }
    EqArgs a;
    if (!parseArgs(ctx, args.subspan(1), a)) {
        return 2;
    }
    return args[0] == "export" ? runExport(ctx, a) : runImport(ctx, a);
}

} // namespace nevrix::cli
