/*
 * Exercises ReplyParser, which takes reply bytes one at a time and, on each ParseReplies call,
 * hands each complete packet whose checksum holds to a callback with its type and body, the body
 * being the bytes after the type and before the checksum. The feed helper mimics the link: it
 * appends a whole report, then parses once, and tags each packet with the index of the report that
 * completed it, so a packet split across reports shows up under the later one. The table covers
 * resynchronising on the AA 55 marks, refused lengths and checksums, and a half packet left
 * waiting; separate tests cover ring wraparound and reset().
 */
#include "device/ReplyParser.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace nevrix::device {
namespace {

std::vector<std::uint8_t> bytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    std::istringstream in(hex);
    std::string item;
    while (in >> item) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(item, nullptr, 16)));
    }
    return out;
}

// Each item is followed by a space, so a repeated run can be placed before another hex string
// without the tokens merging.
std::string repeat(const std::string& item, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += item + " ";
    }
    return s;
}

// Feeds reports one by one as the link does; each packet is noted as "report#: type: body".
struct FeedResult {
    std::vector<std::string> packets;
    unsigned position = 0;
};

FeedResult feed(ReplyParser& parser, const std::vector<std::string>& reports) {
    FeedResult run;
    for (std::size_t r = 0; r < reports.size(); ++r) {
        for (std::uint8_t b : bytes(reports[r])) {
            parser.AppendReplyByte(b);
        }
        // Parsing once per report, after all its bytes are in, is what lets a packet split across
        // two reports complete on the second call; the first callback argument is not used.
        parser.ParseReplies([&](std::uint8_t, std::uint8_t type, std::span<const std::uint8_t> body) {
            std::string s = std::to_string(r) + ": " + std::to_string(type) + ":";
            char buf[4];
            for (std::uint8_t b : body) {
                std::snprintf(buf, sizeof buf, " %02X", b);
                s += buf;
            }
            run.packets.push_back(s);
        });
    }
    // position() is 0 when no packet is in progress and counts the bytes of an unfinished one, 5
    // in the "half a packet waits" case.
    run.position = parser.position();
    return run;
}

constexpr const char* kVolume20 = "AA 55 04 01 02 DD 14 08";
constexpr const char* kVolume21 = "AA 55 04 01 02 DD 15 07";
constexpr const char* kHandshake = "AA 55 07 03 08 DD 00 60 01 23 8D";

TEST(ReplyParser, Cases) {
    struct Case {
        const char* what;
        std::vector<std::string> reports;
        std::vector<std::string> packets;
        unsigned position;
    };
    const std::string zeros = repeat("00", 40);
    // Worked checks: in "longest accepted packet", 0x3D+01+02+DD is 0x11D, whose low byte 0x1D
    // needs the checksum 0xE3 to reach 0x100; in the failing case, 15 with checksum 08 sums to
    // 0x101.
    const Case cases[] = {
        {"two packets in one report, in order",
         {std::string(kVolume20) + " " + kVolume21 + " 00 00"},
         {"0: 1: 02 DD 14", "0: 1: 02 DD 15"},
         0},
        {"last three bytes in the next report", {"AA 55 04 01 02", "DD 14 08"}, {"1: 1: 02 DD 14"}, 0},
        {"zero tail ignored", {std::string(kVolume20) + " " + zeros}, {"0: 1: 02 DD 14"}, 0},
        {"single AA then filler: the next packet's 55 starts it",
         {"AA 00 00 00", kVolume20},
         {"1: 1: 02 DD 14"},
         0},
        {"bytes and AA between the marks", {"AA 00 AA 55 04 01 02 DD 14 08"}, {"0: 1: 02 DD 14"}, 0},
        {"bytes before a start mark skipped", {std::string("12 34 56 ") + kVolume20}, {"0: 1: 02 DD 14"}, 0},
        {"L 0x3E dropped after 60 body bytes, then a new packet found",
         {"AA 55 3E 01 " + repeat("11", 50), repeat("11", 11) + kVolume20},
         {"1: 1: 02 DD 14"},
         0},
        {"changed payload byte fails the checksum", {"AA 55 04 01 02 DD 15 08"}, {}, 0},
        {"length 1 refused at once, next packet not swallowed",
         {std::string("AA 55 01 ") + kVolume20},
         {"0: 1: 02 DD 14"},
         0},
        {"length 0 refused at once", {std::string("AA 55 00 ") + kVolume20}, {"0: 1: 02 DD 14"}, 0},
        {"short packet after a long one carries only its own body",
         {std::string(kHandshake) + " AA 55 04 03 08 DD 00 14"},
         {"0: 3: 08 DD 00 60 01 23", "0: 3: 08 DD 00"},
         0},
        {"longest accepted packet, L 61",
         {"AA 55 3D 01 02 DD " + repeat("00", 58) + "E3"},
         {"0: 1: 02 DD " + repeat("00", 57) + "00"},
         0},
        {"packet type outside the table still parsed", {"AA 55 03 09 01 DD 16"}, {"0: 9: 01 DD"}, 0},
        {"half a packet waits", {"AA 55 04 01 02"}, {}, 5},
    };
    for (const Case& c : cases) {
        ReplyParser parser;
        // A new parser per case, so no leftover bytes leak between rows.
        const FeedResult run = feed(parser, c.reports);
        EXPECT_EQ(run.packets, c.packets) << c.what;
        EXPECT_EQ(run.position, c.position) << c.what;
    }
}

TEST(ReplyParser, RingWrapsOverManyReports) {
    ReplyParser parser;
    std::vector<std::string> reports;
    // 40 reports of 64 bytes are 2560 bytes pushed through the ring.
    for (int i = 0; i < 40; ++i) { // 40 x 64 bytes: the 1024-byte ring wraps twice
        reports.push_back(std::string(kVolume20) + " " + repeat("00", 56));
    }
    EXPECT_EQ(feed(parser, reports).packets.size(), 40u);
    // Every byte was consumed, none left behind.
    EXPECT_EQ(parser.unparsed(), 0u);
}

TEST(ReplyParser, ResetDropsHalfAPacket) {
    ReplyParser parser;
    feed(parser, {"AA 55 07 03 08"});
    ASSERT_NE(parser.position(), 0u);
    // Without the reset the next bytes would be taken as the rest of the seven-byte handshake.
    parser.reset();
    EXPECT_EQ(feed(parser, {kVolume20}).packets, std::vector<std::string>{"0: 1: 02 DD 14"});
}

} // namespace
} // namespace nevrix::device
