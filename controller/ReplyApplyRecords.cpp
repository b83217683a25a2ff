#include "controller/ReplyApplyRecords.h"

#include "app/DebugLog.h"

namespace nevrix {

ViewChange applyDspRecord(DeviceState&, const device::DeviceReply&) {
    return {};
}

ViewChange applySceneRecord(DeviceState&, const device::DeviceReply&) {
    return {};
}

} // namespace nevrix
