#pragma once

// Input sources and the routing of the active source, without widgets: which sources a record
// offers (with the device's USB option deciding between UDP and SCP), switching the source, a
// routing option of the main page, and copying output channels onto the monitor outputs of records
// whose last inputs run on a second DSP. Every operation writes the profile first and then queues
// its request; while the link is not connected the request is dropped by the link, the profile
// keeps the change.

#include "device/DspDevice.h"
#include "model/Profile.h"

#include <functional>
#include <string>
#include <vector>

namespace nevrix {

// Language key of a source's name ("source_opt"); an index outside 0..9 names the high-level one.
const char* sourceKey(int source);
// Source index of a device code: 81..90 give 0..9, anything else the low-level source.
int sourceOfDeviceCode(int code);
// Whether the current record offers source s: it has inputs, and for UDP and SCP the USB option
// (usbOption true: the USB port is a device port) allows it.
bool sourceOffered(int source, bool usbOption);
std::vector<int> offeredSources(bool usbOption);

// What the routing operations ask of the page.
class RoutingView {
public:
    virtual ~RoutingView() = default;
    // Combo, source label and menu ticks for source s.
    virtual void showSource(int /*source*/) {}
    // The routing options of output ch for the active source: `inputs` shown, bits of mask ticked.
    virtual void showRouting(int /*ch*/, int /*inputs*/, std::uint32_t /*mask*/) {}
    // Which of the combo's and the menu's items exist (after a USB option change).
    virtual void showSourceItems() {}
    // Ask the device for its main volume until it answers (after a source switch).
    virtual void pollMainVolume() {}
    // Send the automatic-effect state again (records with automatic effects, after a switch).
    virtual void resendAutoEffect() {}
};

class InputRouting {
public:
    // usbOption is where the controller keeps the device's USB option; connected says whether the
    // connection has settled (the source switch goes out only then).
    InputRouting(Profile& profile, device::DspDevice& link, RoutingView& view, bool& usbOption,
                 std::function<bool()> connected);

    // The active source becomes s: profile, page, and when connected Source_Switch_Ctrl and the
    // main-volume poll.
    void SetInputSourceTo(int source);
    // The routing option of input `in` (counted from 1) for output ch was (un)ticked.
    void SetInputIn(int in, int ch, bool selected);
    // The USB option as the device reported it; moves off a source it no longer allows.
    void SetUsbOption(bool flag);
    // The page's routing options of every output for the active source.
    void ShowRouting();
    // Monitor outputs of second-DSP records: copies output i onto its monitor channel and queues the
    // monitor channel's settings. Nothing on other records.
    void SendMonitorChCfgs();

private:
    Profile& mProfile;
    device::DspDevice& mLink;
    RoutingView& mView;
    bool& mUsbOption;
    std::function<bool()> mConnected;
};

// The live form of the monitor copy: output i onto monitor channel m of source s, in the profile,
// then m's settings queued (or sent at once with `immediately`) through `send`, which gets a name
// for each request and the request.
using MonitorSend = std::function<void(const std::string& what, const std::function<bool()>& request)>;
void copyOntoMonitorChannel(Profile& p, int i, int m);
void sendMonitorChannel(const Profile& p, device::DspDevice& link, int m, int source, bool immediately,
                        const MonitorSend& send);

} // namespace nevrix
