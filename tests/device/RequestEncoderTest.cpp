// Golden bytes of the request operations: packet type, sub-command, operation type and payload of
// what each operation hands to the link, captured before anything is written.

#include "device/DspDevice.h"
#include "device/RequestShapes.h"
#include "sim/VirtualDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace nevrix::device {
namespace {

// The head is filled as type, sub-command and operation in hex joined by slashes; payload is the
// hex of the payload bytes.
struct Captured {
    std::string head; // "type sub op form wait"
    std::string payload;
};

// Spaces only between bytes, so there is no trailing space and empty input gives "".
std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    char b[4];
    for (std::uint8_t x : bytes) {
        std::snprintf(b, sizeof b, out.empty() ? "%02X" : " %02X", x);
        out += b;
    }
    return out;
}

struct Case {
    const char* name;
    ModelParams params;
    // Runs one request operation on the device and returns its result; the test requires true.
    std::function<bool(DspDevice&)> call;
    const char* head; // type/sub/op, e.g. "01/06/BB"
    // A null payload skips the payload comparison.
    const char* payload;
};

// Third field 8 with both flags off: one-decimal EQ Q and whole-number trim.
constexpr ModelParams kOneDecimal{96, 12, 8, false, false, false};
// Flags on: three-decimal EQ Q and trim with hundredths.
constexpr ModelParams kFloatTrim{96, 12, 8, true, true, false};
constexpr ModelParams kTwelveInputs{96, 12, 12, true, true, false};
constexpr ModelParams kThirtyInputs{96, 12, 30, true, true, false};

// Four values, fewer than some ranges name, used to check refusal and header-only ranges.
const std::vector<std::uint8_t> kBytes4{1, 0, 1, 0};
const std::vector<float> kDelays{2.5F, 0.0005F, 0.251F};
const std::vector<std::uint32_t> kMasks{0x801, 0x003};
// 20 bytes, longer than the 16 a scene name carries.
const std::vector<std::uint8_t> kLongName(20, 'A');
// 40 entries, more than the 36 phase values one request carries.
const std::vector<std::uint8_t> kManyChannels(40, 1);

const Case kCases[] = {
    {"volume truncated", kOneDecimal, [](DspDevice& d) { return d.Main_Volume_Ctrl(20.9F, true); },
     "01/02/BB", "14"},
    {"volume towards zero", kOneDecimal, [](DspDevice& d) { return d.Main_Volume_Ctrl(-0.5F, true); },
     "01/02/BB", "00"},
    {"EQ one-decimal Q", kOneDecimal,
     [](DspDevice& d) { return d.EQ_Ctrl(0, 0, 2, 5, 1000, 1.41F, -3.5F, 0, true); }, "01/06/BB",
     "00 00 02 05 03 E8 01 04 0E 05"},
    {"EQ three-decimal Q", kFloatTrim,
     [](DspDevice& d) { return d.EQ_Ctrl(0, 0, 2, 5, 1000, 1.41F, -3.5F, 0, true); }, "01/06/BB",
     "00 00 02 05 03 E8 01 01 9A 0E 05"},
    {"EQ gain floor with type", kOneDecimal,
     [](DspDevice& d) { return d.EQ_Ctrl(0, 0, 0, 0, 100, 1, -18, 3, true); }, "01/06/BB",
     "00 00 00 00 00 64 01 00 60 00"},
    {"EQ gain above the top clamps, type kept", kOneDecimal,
     [](DspDevice& d) { return d.EQ_Ctrl(0, 0, 0, 0, 100, 1, 14, 3, true); }, "01/06/BB",
     "00 00 00 00 00 64 01 00 7F 09"},
    {"EQ gain below the floor clamps", kOneDecimal,
     [](DspDevice& d) { return d.EQ_Ctrl(0, 0, 0, 0, 100, 1, -30, 7, true); }, "01/06/BB",
     "00 00 00 00 00 64 01 00 E0 00"},
    {"EQ tenths from the whole value", kOneDecimal,
     [](DspDevice& d) { return d.EQ_Ctrl(0, 0, 0, 0, 100, 28.8F, 0, 0, true); }, "01/06/BB",
     "00 00 00 00 00 64 1C 08 12 00"},
    {"EQ Q thousandths lose no unit", kFloatTrim,
     [](DspDevice& d) { return d.EQ_Ctrl(0, 0, 0, 0, 100, 0.502F, 0, 0, true); }, "01/06/BB",
     "00 00 00 00 00 64 00 01 F6 12 00"},
    {"delays", kOneDecimal, [](DspDevice& d) { return d.Delay_Ctrl(0, 0, 1, 3, kDelays, true); }, "01/07/BB",
     "00 00 01 03 02 01 F4 00 00 00 00 00 FB"},
    {"trim with hundredths", kFloatTrim,
     [](DspDevice& d) {
         // Whole part and hundredths each go out as a signed byte: -5.5 is FB CE (-5, -50) and
         // -0.25 is 00 E7 (0, -25).
         const float t[] = {-5.5F, -0.25F};
         return d.Trim_Ctrl(0, 0, 0, 1, t, true);
     },
     "01/08/BB", "00 00 00 01 FB CE 00 E7"},
    {"trim whole", kOneDecimal,
     [](DspDevice& d) {
         // Without hundredths the value truncates toward zero, -5 as FB.
         const float t[] = {-5.5F};
         return d.Trim_Ctrl(0, 0, 0, 0, t, true);
     },
     "01/08/BB", "00 00 00 00 FB"},
    {"noise gate gain clamp", kOneDecimal, [](DspDevice& d) { return d.Noise_Gate_Drc_Gain_Ctrl(60, true); },
     "01/4F/BB", "00 30"},
    {"noise gate threshold clamp", kOneDecimal,
     [](DspDevice& d) { return d.Noise_Gate_Threshold_Ctrl(99, true); }, "01/50/BB", "00 1F"},
    {"masks for 12 inputs", kTwelveInputs,
     [](DspDevice& d) { return d.Mix_Ch_Ctrl(0, 0, 0, 1, kMasks, true); }, "01/0B/BB",
     "00 00 00 01 08 01 00 03"},
    {"masks for 30 inputs", kThirtyInputs,
     [](DspDevice& d) { return d.Mix_Ch_Ctrl(0, 0, 4, 4, kMasks, true); }, "01/0B/BB",
     "00 00 04 04 00 00 08 01"},
    {"range with chEnd below ch", kOneDecimal,
     [](DspDevice& d) { return d.Mute_Ch_Ctrl(1, 0, 5, 2, kBytes4, true); }, "01/09/BB", "01 00 05 02"},
    {"cross mix CS47048 puts the channel last", kOneDecimal,
     [](DspDevice& d) { return d.Cross_Source_Mix_Ctrl_CS47048(1, 2, 3, 4, 5, true); }, "01/4D/BB",
     "01 02 04 05 03"},
    {"compressor second form", kOneDecimal,
     [](DspDevice& d) {
         // Threshold -20.5 is a signed whole byte and signed tenths, EC FB; attack 10 is the word
         // 00 0A.
         const Compressor2Setting s[] = {{-20.5F, 10, 1500}};
         return d.Compressor_Ctrl2(0, 0, 1, 1, s, true);
     },
     "01/4A/BB", "00 00 01 01 EC FB 00 0A 01 05"},
    {"compressor first form", kOneDecimal,
     [](DspDevice& d) { return d.Compressor_Ctrl(0, 0, 2, 1, -20.5F, 4.5F, 10, 300, 6.8F, true); },
     "01/3E/BB", "00 00 02 01 4F 05 04 05 06 08 00 0A 01 2C"},
    {"filter", kOneDecimal, [](DspDevice& d) { return d.Filter_Ctrl(0, 0, 3, 1, 80, 2, 1, true); },
     "01/05/BB", "00 00 03 01 01 00 50 02"},
    {"input EQ", kOneDecimal,
     [](DspDevice& d) {
         // The band bytes after the five header bytes match the one-decimal EQ case: 1000 as 03 E8
         // and Q 1.41 as 01 04.
         const int f[] = {1000};
         const float q[] = {1.41F};
         const float g[] = {-3.5F};
         return d.Input_EQ_Ctrl(0, 1, 2, 3, 3, f, q, g, true);
     },
     "01/23/BB", "00 01 02 03 03 03 E8 01 04 0E 05"},
    {"link pairs cut to the count given", kOneDecimal,
     [](DspDevice& d) {
         // A count of 5 with only two pairs sends the count byte 02.
         const ChannelPair p[] = {{0, 1}, {2, 3}};
         return d.CH_Link_Ctrl(0, 1, 5, p, true);
     },
     "01/0E/BB", "00 01 02 00 01 02 03"},
    {"input mix trims 2 range in the middle", kOneDecimal,
     [](DspDevice& d) {
         const std::uint8_t t[] = {7, 8};
         return d.Input_Mix_Trim_Ctrl2(0, 0, 2, 3, 9, t, true);
     },
     "01/28/BB", "00 00 02 03 09 07 08"},
    {"memory word little-endian", kOneDecimal,
     [](DspDevice& d) { return d.Set_MemData(0x12345678, 1, true); }, "01/42/BB", "78 56 34 12 01 00 00 00"},
    {"memory read", kOneDecimal, [](DspDevice& d) { return d.Get_MemData(0x0A0B0C0D); }, "01/42/66",
     "0D 0C 0B 0A 00 00 00 00"},
    {"KTV echo delay is 16 bits", kOneDecimal, [](DspDevice& d) { return d.Ktv_Item_Ctrl(5, 300, true); },
     "07/05/BB", "01 2C"},
    {"power-off time", kOneDecimal, [](DspDevice& d) { return d.Set_Power_Off_Time(1000, true); }, "03/91/BB",
     "03 E8"},
    {"scene name cut to 16", kOneDecimal, [](DspDevice& d) { return d.SetSceneName(2, kLongName, 20); },
     "02/0B/BB", "02 10 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41"},
    {"scene name length beyond the buffer", kOneDecimal,
     [](DspDevice& d) {
         // A length of 9 over a two-byte buffer sends length 02 and the two bytes.
         const std::uint8_t n[] = {'A', 'B'};
         return d.SetSceneName(2, n, 9);
     },
     "02/0B/BB", "02 02 41 42"},
    {"password and remark cut", kOneDecimal,
     [](DspDevice& d) {
         // The password is cut to 12 bytes (0C) and the remark to 20 (0x14), a 34-byte payload in
         // all.
         const std::vector<std::uint8_t> p(14, '1');
         const std::vector<std::uint8_t> r(25, 'r');
         return d.SetPWD(p, 14, r, 25);
     },
     "03/0D/BB",
     "0C 31 31 31 31 31 31 31 31 31 31 31 31 14 72 72 72 72 72 72 72 72 72 72 72 72 72 72 72 72 72 72 72 72"},
    {"save scene carries the flag", kOneDecimal, [](DspDevice& d) { return d.SaveScene(3, false); },
     "02/08/BB", "03 00"},
    {"scene profile read", kOneDecimal, [](DspDevice& d) { return d.GetSceneProfile(1, 300, 53); },
     "02/0C/66", "01 01 2C 35"},
    {"remote channel 16 bits", kOneDecimal, [](DspDevice& d) { return d.Sel_Remote_CH_Ctrl(0x0102, true); },
     "01/32/BB", "01 02"},
    {"calibration control", kOneDecimal, [](DspDevice& d) { return d.IRC_Ctrl(1, 0x0FFF, 2, true); },
     "01/13/BB", "01 0F FF 02"},
    {"cross mix source read", kOneDecimal, [](DspDevice& d) { return d.Get_Mix_Source2(0, 1, 2); },
     "01/47/66", "00 01 02 00 00 00"},
    // Values beyond their field go out as the field's nearest end; cut to their low bits they
    // would be other settings (-129 would be +127, a delay of -3 ms 253 ms).
    {"volume below a signed byte", kOneDecimal, [](DspDevice& d) { return d.Main_Volume_Ctrl(-129, true); },
     "01/02/BB", "80"},
    {"volume far beyond a float's integers", kOneDecimal,
     [](DspDevice& d) { return d.Main_Volume_Ctrl(1e30F, true); }, "01/02/BB", "7F"},
    {"negative delay", kOneDecimal,
     [](DspDevice& d) {
         // Sent as 0 rather than wrapping to a large delay.
         const float ms[] = {-3.0F};
         return d.Delay_Ctrl(0, 0, 0, 0, ms, true);
     },
     "01/07/BB", "00 00 00 00 00 00 00"},
    {"delay beyond its byte", kOneDecimal,
     [](DspDevice& d) {
         // Both values clamp to the top of each field, 255 whole and 999 thousandths, FF 03 E7.
         const float ms[] = {1e38F, 256.0F};
         return d.Delay_Ctrl(0, 0, 0, 1, ms, true);
     },
     "01/07/BB", "00 00 00 01 FF 03 E7 FF 03 E7"},
    {"trim beyond a signed byte", kFloatTrim,
     [](DspDevice& d) {
         // Clamps to -128 whole and -99 hundredths, 80 9D.
         const float t[] = {-200.0F};
         return d.Trim_Ctrl(0, 0, 0, 0, t, true);
     },
     "01/08/BB", "00 00 00 00 80 9D"},
    {"subwoofer volume is a signed byte", kOneDecimal,
     [](DspDevice& d) { return d.Subwoofer_Volume_Ctrl(-5, true); }, "01/03/BB", "FB"},
    {"subwoofer volume beyond a signed byte", kOneDecimal,
     [](DspDevice& d) { return d.Subwoofer_Volume_Ctrl(200, true); }, "01/03/BB", "7F"},
    {"byte fields", kOneDecimal, [](DspDevice& d) { return d.Rem_Out_Ctrl(-1, 256, true); }, "01/45/BB",
     "00 FF"},
    {"16-bit fields", kOneDecimal, [](DspDevice& d) { return d.Filter_Ctrl(0, 0, 3, 1, 70000, 2, 1, true); },
     "01/05/BB", "00 00 03 01 01 FF FF 02"},
    {"EQ Q and type beyond their fields", kOneDecimal,
     [](DspDevice& d) { return d.EQ_Ctrl(0, 0, 0, 0, 100, 300.0F, 0, 9, true); }, "01/06/BB",
     "00 00 00 00 00 64 FF 09 F2 00"},
    {"compressor values beyond their bytes", kOneDecimal,
     [](DspDevice& d) { return d.Compressor_Ctrl(0, 0, 2, 1, -150.0F, 400.0F, -1, 70000, -2.0F, true); },
     "01/3E/BB", "00 00 02 01 00 00 FF 09 00 00 00 00 FF FF"},
    {"compressor second form beyond its bytes", kOneDecimal,
     [](DspDevice& d) {
         // Threshold clamps to -128 (80) and attack 70000 to FF FF.
         const Compressor2Setting s[] = {{-300.0F, 70000, 4000000}};
         return d.Compressor_Ctrl2(0, 0, 1, 1, s, true);
     },
     "01/4A/BB", "00 00 01 01 80 F7 FF FF FF 09"},
};

class RequestEncoderTest : public ::testing::TestWithParam<Case> {};

TEST_P(RequestEncoderTest, GoldenBytes) {
    const Case& c = GetParam();
    auto clock = std::make_shared<ManualClock>();
    // The simulated device and manual clock give the encoder a link; the capture sees each request
    // before anything is written to it.
    DspDevice link(std::make_shared<sim::VirtualDevice>(clock, 0), clock);
    link.SetModelParams(c.params.fwModelId, c.params.outChannels, c.params.inChannels, c.params.floatTrim,
                        c.params.threeDecimalQ, c.params.noiseToMain);
    std::vector<Captured> seen;
    // Records the type, sub-command, operation and payload of each request handed to the link.
    link.SetRequestCapture([&](const RequestSpec& request, std::span<const std::uint8_t> payload) {
        char head[16];
        std::snprintf(head, sizeof head, "%02X/%02X/%02X", raw(request.type), request.subcmd,
                      raw(request.op));
        seen.push_back({head, hex(payload)});
    });
    ASSERT_TRUE(c.call(link));
    // Each operation in the table must produce exactly one request.
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].head, c.head);
    if (c.payload != nullptr) {
        EXPECT_EQ(seen[0].payload, c.payload);
    }
}

// Same name sanitising as the decoder table: characters other than letters and digits become '_'.
INSTANTIATE_TEST_SUITE_P(Table, RequestEncoderTest, ::testing::ValuesIn(kCases), [](const auto& param) {
    std::string n = param.param.name;
    for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return n;
});

TEST(RequestEncoder, LongRangeIsCutAndItsHeaderSaysSo) {
    auto clock = std::make_shared<ManualClock>();
    DspDevice link(std::make_shared<sim::VirtualDevice>(clock, 0), clock);
    std::vector<std::uint8_t> payload;
    link.SetRequestCapture(
        [&](const RequestSpec&, std::span<const std::uint8_t> p) { payload.assign(p.begin(), p.end()); });
    // Channels 0 to 39 with 40 values still succeed, but only part of the range goes out.
    ASSERT_TRUE(link.Phase_Ctrl(0, 0, 0, 39, kManyChannels, true));
    // Four header bytes and 36 values; the header's last-channel byte is rewritten to 35 so it
    // matches what was sent.
    ASSERT_EQ(payload.size(), 4U + 36U);
    EXPECT_EQ(payload[3], 35) << "last channel of what was sent";
}

// What the read (and any transfer) sends instead of a range too long for one request.
TEST(RequestEncoder, ARangeSplitsIntoPiecesOneRequestCarries) {
    struct Split {
        int first, last, maxEntries;
        std::vector<EntryRange> pieces;
    };
    // Pieces hold at most maxEntries each: the first row shows kMaxMaskEntries is 9 (0..8, then
    // 9..11) and the last shows kMaxEqBandEntries is 7; a range with last below first gives no
    // pieces.
    const Split cases[] = {
        {0, 11, kMaxMaskEntries, {{0, 8}, {9, 11}}},
        {0, 11, kMaxDelayEntries, {{0, 11}}},
        {0, 17, 9, {{0, 8}, {9, 17}}},
        {4, 4, 9, {{4, 4}}},
        {5, 4, 9, {}},
        {0, 2, 0, {{0, 0}, {1, 1}, {2, 2}}}, // a limit below one still moves on
        {0, 30, kMaxEqBandEntries, {{0, 6}, {7, 13}, {14, 20}, {21, 27}, {28, 30}}},
    };
    for (const Split& c : cases) {
        EXPECT_EQ(splitRange(c.first, c.last, c.maxEntries), c.pieces)
            << c.first << ".." << c.last << " by " << c.maxEntries;
    }
}

TEST(RequestEncoder, FewerValuesThanTheRangeNamesSendNothing) {
    auto clock = std::make_shared<ManualClock>();
    DspDevice link(std::make_shared<sim::VirtualDevice>(clock, 0), clock);
    int sent = 0;
    link.SetRequestCapture([&](const RequestSpec&, std::span<const std::uint8_t>) { ++sent; });
    // Channels 0 to 5 need six values but four are given, so the call fails before any request.
    EXPECT_FALSE(link.Mute_Ch_Ctrl(0, 0, 0, 5, kBytes4, true));
    // 0x0B is not a KTV item the encoder knows, so it is refused as well.
    EXPECT_FALSE(link.Ktv_Item_Ctrl(0x0B, 1, true));
    EXPECT_EQ(sent, 0);
}

TEST(RequestEncoder, NotANumberSendsNothing) {
    auto clock = std::make_shared<ManualClock>();
    DspDevice link(std::make_shared<sim::VirtualDevice>(clock, 0), clock);
    int sent = 0;
    link.SetRequestCapture([&](const RequestSpec&, std::span<const std::uint8_t>) { ++sent; });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The range 0..1 reaches the NaN in the second slot, so one bad entry refuses the whole
    // request.
    const float values[] = {1.0F, nan};
    const Compressor2Setting compressor[] = {{nan, 1, 1}};
    const int freqs[] = {100};
    const float ones[] = {1.0F};
    const float nans[] = {nan};
    EXPECT_FALSE(link.Main_Volume_Ctrl(nan, true));
    EXPECT_FALSE(link.Delay_Ctrl(0, 0, 0, 1, values, true));
    EXPECT_FALSE(link.Trim_Ctrl(0, 0, 0, 1, values, true));
    EXPECT_FALSE(link.EQ_Ctrl(0, 0, 0, 0, 100, nan, 0, 0, true));
    EXPECT_FALSE(link.EQ_Ctrl(0, 0, 0, 0, 100, 1, nan, 0, true));
    EXPECT_FALSE(link.Input_EQ_Ctrl(0, 0, 0, 0, 0, freqs, ones, nans, true));
    EXPECT_FALSE(link.Compressor_Ctrl(0, 0, 0, 0, 0, nan, 1, 1, 0, true));
    EXPECT_FALSE(link.Compressor_Ctrl2(0, 0, 0, 0, compressor, true));
    // Every call above returned false without sending anything.
    EXPECT_EQ(sent, 0);
}

} // namespace
} // namespace nevrix::device
