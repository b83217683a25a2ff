// nevrix-cli curve: the curve of one channel of a profile file, as the curve control draws it.

#include "cli/CliCommand.h"
#include "cli/Json.h"
#include "cli/ProfileInput.h"

#include "model/CurveInput.h"
#include "model/ProfileFile.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace nevrix::cli {

namespace {

constexpr const char* kUsage = "usage: nevrix-cli curve FILE --channel N [--sections]\n";

// Gives each section line its label; StageSource::Band, and any value not listed in the switch,
// falls through to "band".
const char* stageName(dsp::StageSource source) {
    switch (source) {
    case dsp::StageSource::HighPass:
        return "highpass";
    case dsp::StageSource::LowPass:
        return "lowpass";
    case dsp::StageSource::Band:
        break;
    }
    return "band";
}

} // namespace

// Arguments may come in any order. The first argument not starting with "--" is the path. A second
// such argument, an unknown option, or "--channel" with no value after it prints the usage and
// returns 2. A file that cannot be read returns 1, and a finished curve returns 0.
int runCurve(CliContext& ctx, Args args) {
    std::string path;
    int channel = -1;
    bool sections = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--channel" && i + 1 < args.size()) {
            char* end = nullptr;
            const long value = std::strtol(args[++i].c_str(), &end, 10);
            // Refuses an empty number, trailing characters, negatives and values over 1000. For
            // example, "3x" leaves end at 'x' and is refused, while "7" passes. The 1000 bound
            // also keeps the cast to int in range.
            if (end == args[i].c_str() || *end != '\0' || value < 0 || value > 1000) {
                std::fprintf(ctx.err, "nevrix-cli curve: bad channel '%s'\n", args[i].c_str());
                return 2;
            }
            channel = static_cast<int>(value);
        } else if (args[i] == "--sections") {
            sections = true;
        } else if (path.empty() && args[i].rfind("--", 0) != 0) {
            path = args[i];
        } else {
            std::fputs(kUsage, ctx.err);
            return 2;
        }
    }
    // channel stays -1 unless "--channel" was given, so a missing option is caught here together
    // with a missing path.
    if (path.empty() || channel < 0) {
        std::fputs(kUsage, ctx.err);
        return 2;
    }

    const auto profile = readLiveSetting(ctx, path);
    // readLiveSetting gives a null result on failure, and this returns 1 without a message of its
    // own.
    if (!profile) {
        return 1;
    }
    // A channel past the file's count, or one with no band array, is refused with the same text.
    // For example, with outChannelCount 4, channel 4 prints "channels 0 to 3".
    if (channel >= profile->outChannelCount || profile->bands(channel) == nullptr) {
        std::fprintf(ctx.err, "nevrix-cli curve: the file has channels 0 to %d\n",
                     profile->outChannelCount - 1);
        return 2;
    }

    const dsp::ChannelSetting setting = channelSettingOf(*profile, channel);
    // The stage lines start with '#' and come before the curve rows, so a reader of the
    // comma-separated rows can skip them.
    if (sections) {
        const dsp::ChannelStages stages = dsp::CalcChannelStages(setting);
        for (int i = 0; i < stages.count; ++i) {
            const dsp::CurveStage& s = stages.stage[i];
            std::fprintf(ctx.out, "# %s %d order %d: b0=%s b1=%s b2=%s a1=%s a2=%s\n", stageName(s.source),
                         s.index, s.order, jsonNumber(s.coeffs.b0).c_str(), jsonNumber(s.coeffs.b1).c_str(),
                         jsonNumber(s.coeffs.b2).c_str(), jsonNumber(s.coeffs.a1).c_str(),
                         jsonNumber(s.coeffs.a2).c_str());
        }
    }
    auto curve = std::make_unique<dsp::ChannelCurve>();
    // CalcChannelCurve fills freq, magDb and phase for each of the kCurvePoints points. Each point
    // becomes one "frequency,dB,phase" row, with every number formatted by jsonNumber.
    dsp::CalcChannelCurve(setting, *curve);
    for (int k = 0; k < dsp::kCurvePoints; ++k) {
        std::fprintf(ctx.out, "%s,%s,%s\n", jsonNumber(curve->freq[k]).c_str(),
                     jsonNumber(curve->magDb[k]).c_str(), jsonNumber(curve->phase[k]).c_str());
    }
    return 0;
}

} // namespace nevrix::cli
