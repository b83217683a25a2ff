#pragma once

// The virtual device: the device side of the protocol behind the same HID backend interface as
// hidapi. It takes 65-byte output reports, finds packets in them with the link's own framing code,
// answers from a table of request handlers, and hands its answers out as 64-byte input reports
// after a per-report delay. Faults can be injected to show how the link copes with a real device's
// misbehaviour. Every wait goes through the clock it was given.

#include "device/Clock.h"
#include "device/HidBackend.h"
#include "device/Packet.h"
#include "sim/DeviceState.h"
#include "sim/FaultList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nevrix::sim {

// Faults; each count applies to that many of the next replies (or reads) and then runs out.
struct Faults {
    int dropReplies = 0;       // never sent
    int lateReplies = 0;       // sent lateByMs later than the normal delay
    int lateByMs = 31000;      // past the longest reply wait of the link (30 s)
    int corruptReplies = 0;    // last payload byte changed, so the checksum fails
    int splitReplies = 0;      // spread over two input reports
    int mergeReplies = 0;      // share their report with a DSP status packet sent first
    int readErrors = 0;        // the next reads that wait fail with a read error
    bool silent = false;       // the device answers nothing
    int silentRequests = 0;    // the next this many requests get no answer
    int unplugAfter = -1;      // unplugged right after receiving this many more requests (0: the next)
    int unreadableStrings = 0; // of manufacturer, product, serial and indexed string 1, the first
                               // this many cannot be read
    int notReadyAcks = 0;      // acknowledgements "ready" that first say "not ready" in a report of
                               // their own
};

// A packet the device received, and how many input reports had been read before it arrived.
struct RecordedPacket {
    std::uint8_t type = 0;
    std::uint8_t subcmd = 0;
    std::uint8_t optype = 0;
    std::vector<std::uint8_t> payload;
    int reportsReadBefore = 0;
};

class VirtualDevice final : public device::HidBackend {
public:
    static constexpr const char* kPath = "sim:nevrix-0";
    static constexpr int kDefaultDelayMs = 1;

    explicit VirtualDevice(std::shared_ptr<device::Clock> clock, int delayMs = kDefaultDelayMs);
    ~VirtualDevice() override;
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    bool init() override { return true; }
    std::vector<device::HidDeviceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
    device::HidOpenResult openPath(const std::string& path) override;

    void setDelayMs(int ms);
    void setHandshake(const HandshakeConfig& config);
    void setFaults(const Faults& faults);
    Faults faults() const;
    // Faults that start after a number of requests: each rule adds its count to the matching fault
    // when the device receives request after + 1 (counted from now).
    void scheduleFaults(const std::vector<FaultRule>& rules);

    // Unplugging makes every open connection fail at once and the device vanish from enumeration.
    void unplug();
    void plug();

    // A packet the device sends on its own, as one input report.
    void sendUnsolicited(device::PacketType type, std::uint8_t subcmd, device::OpType op,
                         std::vector<std::uint8_t> payload);
    // Raw bytes as one input report (up to 64), for feeding the link malformed input.
    void sendRawReport(std::vector<std::uint8_t> bytes);

    // Runs f on the device's settings under its lock: tests and demo set-ups read or seed the state
    // that requests see. f must not call back into the device.
    void withState(const std::function<void(DeviceState&)>& f);

    std::vector<RecordedPacket> received() const;
    int reportsRead() const;
    bool pcConnected() const;
    // Connection events in order: "open", "read-begin", "read-end", "close"; the latest 4096.
    std::vector<std::string> events() const;

    struct State; // shared with the open connections

private:
    std::shared_ptr<State> mState;
};

} // namespace nevrix::sim
