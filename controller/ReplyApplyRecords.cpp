#include "controller/ReplyApplyRecords.h"

#include "app/DebugLog.h"

namespace nevrix {

ViewChange applyDspRecord(DeviceMirror&, const device::DeviceReply&) {
    return {};
}

ViewChange applySceneRecord(DeviceMirror&, const device::DeviceReply&) {
    return {};
}

} // namespace nevrix
