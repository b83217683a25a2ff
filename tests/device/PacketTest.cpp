/*
 * Checks the frame layout against golden bytes: two marks AA 55, a length byte equal to 3 plus the
 * payload size, packet type, sub-command, operation type, payload, and a checksum that makes the
 * bytes from the length through the checksum sum to 0 modulo 256. FramePacket writes that frame
 * into an output report after a leading zero byte and returns false when the payload is longer
 * than kMaxRequestPayload. EncodePacket writes the frame bare into a buffer and returns its
 * length. The hex and trimmed helpers turn bytes into the strings the tables compare against, and
 * the last tests cover PayloadWriter, the name lookups and SecretMask across split reports.
 */
#include "device/Packet.h"
#include "device/Requests.h"
#include "device/SecretMask.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace nevrix::device {
namespace {

// Upper-case two-digit hex joined by single spaces; buf holds the two digits, the space and the
// terminating NUL, the trailing space is popped, and empty input gives an empty string.
std::string hex(std::span<const std::uint8_t> bytes) {
    std::string s;
    char buf[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        s += buf;
    }
    if (!s.empty()) {
        s.pop_back();
    }
    return s;
}

// The report up to its last non-zero byte.
std::string trimmed(const OutputReport& r) {
    std::size_t n = r.size();
    // Stopping at index 1 keeps the leading zero byte even for an all-zero report; every golden
    // frame below ends in a non-zero checksum, so only the unused tail is cut.
    while (n > 1 && r[n - 1] == 0) {
        --n;
    }
    return hex(std::span(r).first(n));
}

TEST(Packet, GoldenFrames) {
    struct Case {
        const char* what;
        std::uint8_t cmd, sub, op;
        std::vector<std::uint8_t> payload;
        const char* report;
    };
    // Worked example, "set master volume 20": the length 04 is 3 plus one payload byte, and
    // 04+01+02+BB+14 is 0xD6, so the checksum 0x2A brings the sum to 0x100.
    const Case cases[] = {
        {"set master volume 20", 1, 0x02, 0xBB, {0x14}, "00 AA 55 04 01 02 BB 14 2A"},
        {"read master volume", 1, 0x02, 0x66, {}, "00 AA 55 03 01 02 66 94"},
        {"handshake", 3, 0x08, 0xBB, {}, "00 AA 55 03 03 08 BB 37"},
        {"delete scene 3", 2, 0x0A, 0xBB, {0x03}, "00 AA 55 04 02 0A BB 03 32"},
        {"PC connected", 3, 0x1F, 0xBB, {0x01}, "00 AA 55 04 03 1F BB 01 1E"},
        {"PC leaving", 3, 0x1F, 0xBB, {0x00}, "00 AA 55 04 03 1F BB 00 1F"},
        {"ping", 3, 0x93, 0xBB, {}, "00 AA 55 03 03 93 BB AC"},
    };
    for (const Case& c : cases) {
        OutputReport report;
        ASSERT_TRUE(FramePacket(c.cmd, c.sub, c.op, c.payload, report)) << c.what;
        EXPECT_EQ(trimmed(report), c.report) << c.what;
    }

    // The device's report of master volume 20, as the device frames it.
    std::uint8_t packet[16] = {};
    // The same layout without the leading zero and with op DD; n is 8, and the checksum 08 is
    // 0x100 minus 04+01+02+DD+14 = 0xF8.
    const std::size_t n = EncodePacket(1, 0x02, 0xDD, std::vector<std::uint8_t>{0x14}, packet);
    EXPECT_EQ(hex(std::span(packet, n)), "AA 55 04 01 02 DD 14 08");
}

TEST(Packet, FullPayloadEndsAtLastByteAndLongerIsRefused) {
    // The length byte check below shows the limit is 57: marks at offsets 1 and 2, length at 3,
    // type, sub and op at 4 to 6, payload at 7 to 63, checksum at 64.
    std::vector<std::uint8_t> payload(kMaxRequestPayload, 0x01);
    OutputReport report;
    ASSERT_TRUE(FramePacket(1, 0x06, 0xBB, payload, report));
    EXPECT_EQ(report[3], 57 + 3);
    // Sum from the length byte to the checksum is 0 modulo 256, checksum at offset 64.
    unsigned sum = 0;
    for (std::size_t i = 3; i < report.size(); ++i) {
        sum += report[i];
    }
    EXPECT_EQ(sum % 256, 0u);
    // The checksum here is 201, since 60+1+6+0xBB+57 is 311, which is 55 modulo 256; a non-zero
    // value proves offset 64 holds it rather than an empty slot.
    EXPECT_NE(report[64], 0);

    payload.push_back(0x01);
    // One byte over the limit, 58, is refused.
    EXPECT_FALSE(FramePacket(1, 0x06, 0xBB, payload, report));
}

TEST(Packet, PayloadWriterByteOrderAndLimit) {
    PayloadWriter w;
    // Each call returns the writer so they chain; -5 goes out as its two's complement FB, 1000
    // big-endian as 03 E8, and the 32-bit value with its low byte first.
    w.u8(0x1F).i8(-5).u16be(1000).u32le(0x12345678);
    EXPECT_EQ(hex(w.view()), "1F FB 03 E8 78 56 34 12");
    PayloadWriter full;
    for (std::size_t i = 0; i < kMaxRequestPayload; ++i) {
        full.u8(1);
    }
    EXPECT_TRUE(full.ok());
    // A byte past the limit clears ok() and is not stored, so the view keeps exactly
    // kMaxRequestPayload bytes.
    full.u8(1);
    EXPECT_FALSE(full.ok());
    EXPECT_EQ(full.view().size(), kMaxRequestPayload);
}

TEST(Packet, ChecksumOfWorkedReply) {
    const std::uint8_t body[] = {0x02, 0xDD, 0x14};
    // The result is the negated sum of length, type and body as a signed value: 4+1+2+0xDD+0x14 is
    // 248, and -248 is 0xFFFFFF08, whose low byte 08 is the frame's checksum.
    EXPECT_EQ(static_cast<unsigned>(packet_checksum(4, 1, body)), 0xffffff08u);
    const std::uint8_t changed[] = {0x02, 0xDD, 0x15};
    // 0x15 raises the sum to 249, so the low byte becomes 07.
    EXPECT_NE(packet_checksum(4, 1, changed) & 0xFF, 0x08);
}

TEST(Packet, DspCommandNames) {
    struct Case {
        unsigned value;
        const char* name;    // DspCommandName
        const char* logName; // DspLogName
    };
    const Case cases[] = {
        {0x00, "DSP_SOURCE_CONFIG", "DSP_SOURCE_CONFIG"},
        {0x02, "DSP_VOLUME", "DSP_VOLUME"},
        {0x1F, "31", "31"},
        {0x29, "41", "41"},
        {0x2F, "47", "47"},
        {0x48, "0x48", "0x48"},
        {0x4C, "DSP_OUPUT_BRIDGE", "DSP_OUPUT_BRIDGE"},
        {0x4D, "DSP_CROSS_SOURCE_MIX_CS47048", "DSP_CROSS_SOURCE_MIX_CS47048"},
        // Named in the table, logged by number.
        {0x4E, "DSP_NOISE_GATE", nullptr},
        {0x51, "DSP_SPK_OHM13_21", nullptr},
        {0x52, nullptr, nullptr},
        {0x83, "DSP_MIX_TYPE2", "DSP_MIX_TYPE2"},
        {0x84, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const char* name = DspCommandName(c.value);
        const char* logName = DspLogName(c.value);
        // A null result maps to "-" on both sides, so a null and a string compare as unequal and a
        // std::string is never built from a null pointer.
        EXPECT_EQ(name ? std::string(name) : "-", c.name ? std::string(c.name) : "-") << c.value;
        EXPECT_EQ(logName ? std::string(logName) : "-", c.logName ? std::string(c.logName) : "-") << c.value;
    }
    EXPECT_STREQ(SubCommandName(3, 0x08), "MCU_HANDSHAKE");
    EXPECT_STREQ(SubCommandName(7, 0x05), "ECHO_DELAY");
    EXPECT_STREQ(SubCommandName(2, 0x0F), "FLASH_SCENE_VALID");
    // The lookup is by packet type and sub-command together; an unknown type gives null.
    EXPECT_EQ(SubCommandName(9, 0x01), nullptr);
}

TEST(SecretMaskTest, HidesEveryPasswordPayloadByteWhereverTheReportsAreCut) {
    // Another packet, then the password echo "pw12" with the remark "r", then another packet.
    std::vector<std::uint8_t> stream(3, 0x00);
    std::array<std::uint8_t, 32> packet{};
    const std::uint8_t volume[] = {0x10};
    // Frames a packet with the Update operation into the scratch buffer and appends its n bytes to
    // the stream.
    auto append = [&](PacketType type, std::uint8_t sub, std::span<const std::uint8_t> payload) {
        const std::size_t n = EncodePacket(raw(type), sub, raw(OpType::Update), payload, packet);
        stream.insert(stream.end(), packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(n));
    };
    append(PacketType::Dsp, raw(DspSub::Volume), volume);
    // Offset of the password packet's first payload byte; kHeaderSize counts the bytes in front of
    // the payload.
    const std::size_t secretFrom = stream.size() + kHeaderSize;
    // A length-prefixed password and a length-prefixed remark; all seven bytes, the length bytes
    // included, must be hidden.
    const std::uint8_t secret[] = {4, 'p', 'w', '1', '2', 1, 'r'};
    append(PacketType::Mcu, raw(McuSub::Password), secret);
    const std::size_t secretTo = secretFrom + sizeof secret;
    append(PacketType::Dsp, raw(DspSub::Volume), volume);

    // Every pair of cuts splits the 33-byte stream (3 + 8 + 14 + 8) into three chunks, some
    // possibly empty, and one mask scans them in order, so its state has to carry a half-seen
    // packet across each cut; 33 fits the 64 slots of part.
    for (std::size_t cut1 = 0; cut1 <= stream.size(); ++cut1) {
        for (std::size_t cut2 = cut1; cut2 <= stream.size(); ++cut2) {
            SecretMask mask;
            std::vector<char> hidden;
            for (auto [from, to] :
                 {std::pair{std::size_t{0}, cut1}, std::pair{cut1, cut2}, std::pair{cut2, stream.size()}}) {
                std::array<bool, 64> part{};
                mask.scan(std::span(stream).subspan(from, to - from), std::span(part).first(to - from));
                hidden.insert(hidden.end(), part.begin(),
                              part.begin() + static_cast<std::ptrdiff_t>(to - from));
            }
            for (std::size_t i = 0; i < stream.size(); ++i) {
                ASSERT_EQ(hidden[i] != 0, i >= secretFrom && i < secretTo)
                    << "byte " << i << " with cuts at " << cut1 << " and " << cut2;
            }
        }
    }
    std::string text;
    const bool hide[] = {false, true, true};
    const std::uint8_t bytes[] = {0xaa, 0x01, 0x02};
    // Shown bytes come out as lower-case hex and hidden ones as "**", separated by spaces.
    AppendMaskedHex(text, bytes, hide);
    EXPECT_EQ(text, "aa ** **");
}

} // namespace
} // namespace nevrix::device
