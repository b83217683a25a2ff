/*
 * Turns the virtual device's option texts into values: the fault list into FaultRule entries, the
 * report delay into milliseconds, and the firmware version into a SimFirmware. All three parsers
 * get their digits through parseNumber and stop at the first bad part, leaving a reason in error.
 * The kKinds table backs the name lookup, the list of all kinds, and the kind names an error
 * message offers.
 */
#include "sim/FaultList.h"

#include <charconv>

namespace nevrix::sim {

namespace {

// Pairs each FaultKind with the name the list uses. kKinds keeps the FaultKind order, and
// allFaultKinds and kindList both follow that order.
struct KindName {
    FaultKind kind;
    const char* name;
};

constexpr KindName kKinds[] = {
    {FaultKind::Drop, "drop"},     {FaultKind::Late, "late"},     {FaultKind::Corrupt, "corrupt"},
    {FaultKind::Split, "split"},   {FaultKind::Merge, "merge"},   {FaultKind::ReadError, "read-error"},
    {FaultKind::Silent, "silent"}, {FaultKind::Unplug, "unplug"}, {FaultKind::NotReady, "not-ready"},
};

// A count or a request number: plain decimal digits, nothing else, and small enough that adding
// the two can never overflow.
constexpr int kMaxNumber = 1'000'000;

// Accepts one to seven ASCII digits and nothing else. The digit check rejects a minus sign that
// from_chars would take for an int. The limit lets 1000000 pass and refuses 1000001. Leading zeros
// pass, so "007" gives 7. A value above the limit is still written to out before false is
// returned.
bool parseNumber(std::string_view text, int& out) {
    if (text.empty() || text.size() > 7) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out <= kMaxNumber;
}

// Joins all kind names with ", " ("drop, late, corrupt, …") for the unknown-kind message.
std::string kindList() {
    std::string names;
    for (const KindName& k : kKinds) {
        names += names.empty() ? "" : ", ";
        names += k.name;
    }
    return names;
}

} // namespace

// Searches kKinds in a line; a value not in the table gives "?".
const char* faultKindName(FaultKind kind) {
    for (const KindName& k : kKinds) {
        if (k.kind == kind) {
            return k.name;
        }
    }
    return "?";
}

// Built once, on the first call, from kKinds, so its order matches the names; every later call
// returns the same vector.
const std::vector<FaultKind>& allFaultKinds() {
    static const std::vector<FaultKind> kinds = [] {
        std::vector<FaultKind> v;
        for (const KindName& k : kKinds) {
            v.push_back(k.kind);
        }
        return v;
    }();
    return kinds;
}

// Splits text at each comma and parses the items in turn, stopping at the first bad one. A
// leading, trailing or doubled comma yields an empty item, which is refused as not
// KIND=COUNT[@AFTER]. The same kind may appear in several rules.
std::optional<std::vector<FaultRule>> parseFaultList(std::string_view text, std::string& error) {
    std::vector<FaultRule> rules;
    if (text.empty()) {
        error = "the fault list is empty";
        return std::nullopt;
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // After the last comma, start jumps past the end, so the loop ends after this item.
        start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        const std::string quoted = "'" + std::string(item) + "'";
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            error = quoted + " is not KIND=COUNT[@AFTER]";
            return std::nullopt;
        }
        const std::string_view name = item.substr(0, eq);
        const KindName* kind = nullptr;
        for (const KindName& k : kKinds) {
            if (name == k.name) {
                kind = &k;
            }
        }
        if (kind == nullptr) {
            error = quoted + ": unknown fault kind (kinds: " + kindList() + ")";
            return std::nullopt;
        }
        // For "drop=1@17", rest is "1@17": at is 1, count is 1 and after is 17. For "late=2", at
        // is npos, substr(0, npos) takes all of rest, and after stays 0.
        std::string_view rest = item.substr(eq + 1);
        const std::size_t at = rest.find('@');
        FaultRule rule{kind->kind, 0, 0};
        if (!parseNumber(rest.substr(0, at), rule.count) || rule.count < 1) {
            error = quoted + ": the count must be a whole number from 1 to 1000000";
            return std::nullopt;
        }
        // A trailing "@" leaves an empty AFTER, which parseNumber refuses.
        if (at != std::string_view::npos && !parseNumber(rest.substr(at + 1), rule.after)) {
            error = quoted + ": AFTER must be a whole number of requests from 0 to 1000000";
            return std::nullopt;
        }
        if (rule.kind == FaultKind::Unplug && rule.count != 1) {
            // Nothing plugs the device in again, so a second unplug could never happen.
            error = quoted + ": a device can be unplugged once (unplug=1)";
            return std::nullopt;
        }
        rules.push_back(rule);
    }
    return rules;
}

// Any value from parseNumber up to 60000 passes, 0 included; ms is written only on success.
bool parseSimDelay(std::string_view text, int& ms, std::string& error) {
    constexpr int kMaxDelayMs = 60000;
    int value = 0;
    if (!parseNumber(text, value) || value > kMaxDelayMs) {
        error = "'" + std::string(text) + "' is not a delay in milliseconds from 0 to 60000";
        return false;
    }
    ms = value;
    return true;
}

// Splits at the first dot, so "1.2.3" fails because "2.3" is not all digits. A part up to 1000000
// gets through parseNumber but is then refused above 255.
bool parseSimFirmware(std::string_view text, SimFirmware& out, std::string& error) {
    const auto dot = text.find('.');
    int main = 0;
    int slave = 0;
    if (dot == std::string_view::npos || !parseNumber(text.substr(0, dot), main) ||
        !parseNumber(text.substr(dot + 1), slave) || main > 255 || slave > 255) {
        error = "'" + std::string(text) + "' is not a version MAIN.SLAVE with parts 0 to 255";
        return false;
    }
    out = {main, slave};
    return true;
}

} // namespace nevrix::sim
