#pragma once

// The update path of the models that use the vendor's download tool. Its package handling and the
// configured command are a piece of their own; until that piece is part of the build, the path says
// so through the window's own failure message instead of running anything.

#include "ui/kit/PostedMessage.h"

#include <string>

namespace nevrix {

// Starts the vendor-tool update of package for the window behind target; it posts the update
// window messages (WM_UPDATE_LOAD_FAIL with a reason when it cannot run).
void startVendorToolUpdate(const std::string& package, const kit::MessageTarget& target);

} // namespace nevrix
