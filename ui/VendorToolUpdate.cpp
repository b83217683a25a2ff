#include "ui/VendorToolUpdate.h"

#include "app/DebugLog.h"
#include "ui/UpdateWorker.h"
#include "ui/WindowMessages.h"

namespace nevrix {

void startVendorToolUpdate(const std::string& package, const kit::MessageTarget& target) {
    // runVendorToolUpdate(...) takes this place once the vendor-tool piece is in the build.
    DebugLog("vendor tool update of %s: not available in this build\n", package.c_str());
    target.post(WM_UPDATE_LOAD_FAIL, 0, 0,
                std::make_unique<UpdateReason>("the vendor download tool is not available in this build"));
}

} // namespace nevrix
