#pragma once

// The faults a user, a test or CI asks the virtual device for, as text: a comma-separated list of
// KIND=COUNT[@AFTER], for example "drop=1@17,unplug=1@100". COUNT is how many replies (or reads, or
// requests for silent) the fault takes; AFTER is how many requests the device answers normally
// before the fault starts (0 when left out).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nevrix::sim {

enum class FaultKind {
    Drop,      // the reply is never sent
    Late,      // the reply comes after its request's wait has run out
    Corrupt,   // the reply's checksum fails
    Split,     // the reply is spread over two input reports
    Merge,     // the reply shares its report with a status packet sent first
    ReadError, // reads that wait fail with a read error (the link retries them)
    Silent,    // requests get no answer at all
    Unplug,    // the device is gone on receiving the request
    NotReady,  // an acknowledgement "ready" is preceded by one "not ready" (a busy device)
};

struct FaultRule {
    FaultKind kind = FaultKind::Drop;
    int count = 1;
    int after = 0;
    bool operator==(const FaultRule&) const = default;
};

// The kind's name as the list writes it ("read-error"); the names in the order of FaultKind.
const char* faultKindName(FaultKind kind);
const std::vector<FaultKind>& allFaultKinds();

// The rules of text, or nothing with a reason in error (which names the faulty item).
std::optional<std::vector<FaultRule>> parseFaultList(std::string_view text, std::string& error);

// The delay of each report of the virtual device, in milliseconds from 0 to 60000.
bool parseSimDelay(std::string_view text, int& ms, std::string& error);

// The firmware version the virtual device reports, "MAIN.SLAVE" with each part 0 to 255.
struct SimFirmware {
    int main = -1; // -1: the device's own
    int slave = -1;
    bool set() const { return main >= 0; }
};
bool parseSimFirmware(std::string_view text, SimFirmware& out, std::string& error);

} // namespace nevrix::sim
