#pragma once

// Applying one device reply to the mirrored state, apart from any control: the window refreshes
// its controls from the change this returns, and the command-line tool uses it without widgets.
// Every value and index from the device is checked before it is stored; a reply that does not
// make sense changes nothing and says so in the log. Replies of stored scenes (1..10) change only
// their scene profile and never ask for a refresh.

#include "controller/DeviceMirror.h"
#include "device/Replies.h"

namespace nevrix {

// What the window must refresh after a reply (or do: disconnect, show a box).
enum class ViewItem : std::uint8_t {
    None,
    Source,         // input source controls
    MainVolume,     // slider and edit
    MainMute,       //
    Filter,         // crossover of channel ch
    EqBand,         // band `band` of channel ch
    Delay,          // channel ch
    Trim,           // channel ch
    MuteCh,         // channel ch
    Phase,          // channel ch
    Solo,           // channel ch
    MixCh,          // input checkboxes of output ch for source `value`
    ChType,         // every output type button
    Link,           //
    Lock,           //
    EqBypass,       // channel ch
    InputThreshold, //
    AutoOn,         //
    AmpMute,        //
    RemOut,         //
    SpkOhm,         //
    SpkOhm13_21,    //
    NoiseGate,      //
    Bridge,         // every pair
    Acc,            //
    UsbOption,      // source menu items
    Handshake,      // value: model id; band: 1 when the model is not in the table
    DspStatus,      // value: on/off; the connection must end
    Compressor,     // channel ch
    Mixer,          // mix levels, input phases or cross-source mix of source `value`
    Clip,           // clip flags of source `value`
    Stored,         // stored, nothing on the page shows it
};

struct ViewChange {
    ViewItem item = ViewItem::None;
    int ch = -1;
    int band = -1;
    int value = 0;
};

// normalMode is the link's normal_mode at the time the reply is handled.
ViewChange applyReply(DeviceMirror& state, const device::DeviceReply& reply, bool normalMode);

} // namespace nevrix
