#pragma once

// One line of text per reply, with the record's field names: for the service console and for tests.

#include "device/Replies.h"

#include <string>

namespace nevrix::device {

const char* ReplyMessageName(ReplyMessage message);

// "ReadDspValue 0x06 EqBandRecord{scene=0 channel=1 band=3 freq=1000 q=1.41 gain=-3.5 type=3}".
// Arrays are shown up to their last non-zero element.
std::string DescribeReply(const DeviceReply& reply);

} // namespace nevrix::device
