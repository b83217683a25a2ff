#pragma once

// The replies that carry a record: per-channel values, bands, routing, links, scene names.
// Each record's scene number picks the profile; the indices it carries are checked first.

#include "controller/ReplyApply.h"

namespace nevrix {

ViewChange applyDspRecord(DeviceMirror& state, const device::DeviceReply& reply);
ViewChange applySceneRecord(DeviceMirror& state, const device::DeviceReply& reply);

} // namespace nevrix
