#pragma once

// Reading the profile file a command works on.

#include "cli/CliCommand.h"
#include "model/Profile.h"

#include <memory>
#include <string>

namespace nevrix::cli {

// The live setting of a profile file of either kind (a whole configuration gives its live
// setting); nullptr once ctx.err says why the file was refused.
std::unique_ptr<Profile> readLiveSetting(CliContext& ctx, const std::string& path);

} // namespace nevrix::cli
