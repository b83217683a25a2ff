#include "controller/Connection.h"

namespace nevrix {

// Filled in once the request operations exist: until then a read sends nothing and every step
// counts as unanswered.
bool sendReadStep(device::DspDevice&, const ReadStep&) {
    return false;
}

void applyModelParams(device::DspDevice&) {}

} // namespace nevrix
