// Reply decoding, table-driven: a packet body in hex, and every reply it posts, by target, as text.

#include "device/ReplyDecoder.h"
#include "device/ReplyText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace nevrix::device {
namespace {

// Reply sink that records each posted reply as "<target>: <description>"; every test sink shares
// one vector, so the order of posts across targets is kept.
class TextSink final : public ReplySink {
public:
    TextSink(const char* target, std::vector<std::string>& out) : mTarget(target), mOut(out) {}
    void post(DeviceReply reply) override {
        mOut.push_back(std::string(mTarget) + ": " + DescribeReply(reply));
    }

private:
    const char* mTarget;
    // Borrowed vector; it has to outlive the sink.
    std::vector<std::string>& mOut;
};

// Parses whitespace-separated hex tokens, so the extra spaces inside case bodies are harmless;
// std::stoul throws on a token that is not hex.
std::vector<std::uint8_t> bytes(const char* hex) {
    std::istringstream in(hex);
    std::vector<std::uint8_t> out;
    for (std::string b; in >> b;) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
    }
    return out;
}

// Third field 8; the cases show this gives one-byte hundredths for EQ Q, a signed whole byte for
// trim and one-byte mix masks.
constexpr ModelParams kPlain{96, 12, 8, false, false, false};
// Third field 12 and two flags set: EQ Q becomes a two-byte thousandths word (01 01 9A is 1 +
// 410/1000 = 1.41), trim a magnitude with hundredths that is posted negated (05 32 is 5.5, posted
// -5.5), and masks two bytes wide.
constexpr ModelParams kFine{96, 12, 12, true, true, false};

struct Case {
    const char* name;
    ModelParams params;
    PacketType type;
    const char* body; // sub-command, operation type, payload
    // Expected lines in posting order; an empty list means the reply must post nothing, as for
    // acknowledgements the decoder ignores, unknown sub-commands or statuses, and ranges lying
    // wholly outside the payload or arrays.
    std::vector<std::string> posted;
};

// Worked values: a delay 02 01 F4 is 2 plus 0x01F4 = 500 thousandths, 2.5; a 12-input mask 08 01
// is 2049; the memory address 78 56 34 12 is little-endian 0x12345678 = 305419896; a remote
// channel word 01 05 is big-endian 261; a flash scene-name index is the byte minus one, so 00 has
// no scene and is dropped; input mutes 02..03 land at array slots 2 and 3, giving [0,0,1,1].
const std::vector<Case> kCases = {
    {"EQ bands 3 to 5 of channel 1, hundredths Q",
     kPlain,
     PacketType::Dsp,
     "06 DD 00 00 01 03 05  03 E8 01 29 6E 05  00 64 00 32 12 00  27 10 0A 00 1F 09",
     {"Main: ReadDspValue 0x06 EqBandRecord{scene=0 channel=1 band=3 freq=1000 q=1.41 gain=-3.5 type=3}",
      "Main: ReadDspValue 0x06 EqBandRecord{scene=0 channel=1 band=4 freq=100 q=0.5 gain=0 type=0}",
      "Main: ReadDspValue 0x06 EqBandRecord{scene=0 channel=1 band=5 freq=10000 q=10 gain=13.9 type=0}"}},
    {"EQ band with thousandths Q",
     kFine,
     PacketType::Dsp,
     "06 DD 00 00 02 05 05 03 E8 01 01 9A 0E 05",
     {"Main: ReadDspValue 0x06 EqBandRecord{scene=0 channel=2 band=5 freq=1000 q=1.41 gain=-3.5 type=0}"}},
    {"EQ band range past the payload posts what is there",
     kPlain,
     PacketType::Dsp,
     "06 DD 00 00 01 00 FF 03 E8 01 29 6E 05 00 64",
     {"Main: ReadDspValue 0x06 EqBandRecord{scene=0 channel=1 band=0 freq=1000 q=1.41 gain=-3.5 type=3}"}},
    {"EQ channel past the arrays", kPlain, PacketType::Dsp, "06 DD 00 00 40 00 00 03 E8 01 29 6E 05", {}},
    {"EQ scene past the stored scenes",
     kPlain,
     PacketType::Dsp,
     "06 DD 0B 00 01 00 00 03 E8 01 29 6E 05",
     {}},
    {"delay",
     kPlain,
     PacketType::Dsp,
     "07 DD 00 00 02 02 02 01 F4",
     {"Main: ReadDspValue 0x07 ChFloatRecord{scene=0 channel=2 value=2.5}"}},
    {"trim with hundredths is negated",
     kFine,
     PacketType::Dsp,
     "08 DD 00 00 00 00 05 32",
     {"Main: ReadDspValue 0x08 ChFloatRecord{scene=0 channel=0 value=-5.5}"}},
    {"trim whole is signed",
     kPlain,
     PacketType::Dsp,
     "08 DD 00 00 00 00 FB",
     {"Main: ReadDspValue 0x08 ChFloatRecord{scene=0 channel=0 value=-5}"}},
    {"channel range stops at the array end",
     kPlain,
     PacketType::Dsp,
     "09 DD 00 00 1F 22 01 01 01 01",
     {"Main: ReadDspValue 0x09 ChValueRecord{scene=0 channel=31 value=1}"}},
    {"range with last below first posts nothing", kPlain, PacketType::Dsp, "09 DD 00 00 05 02 01", {}},
    {"short header is dropped", kPlain, PacketType::Dsp, "09 DD 00 00", {}},
    {"phase sign-extended",
     kPlain,
     PacketType::Dsp,
     "0A DD 01 00 03 03 FF",
     {"Main: ReadDspValue 0x0a ChValueRecord{scene=1 channel=3 value=-1}"}},
    {"masks two bytes wide for 12 inputs",
     kFine,
     PacketType::Dsp,
     "0B DD 00 00 00 01 08 01 00 03",
     {"Main: ReadDspValue 0x0b MixMaskRecord{scene=0 source=0 channel=0 mask=2049}",
      "Main: ReadDspValue 0x0b MixMaskRecord{scene=0 source=0 channel=1 mask=3}"}},
    {"link groups by output count",
     kPlain,
     PacketType::Dsp,
     "0E DD 00 01 01 02 03 04 05 06 07 08",
     {"Main: ReadDspValue 0x0e LinkRecord{scene=0 link=1 groups=[1,2,3,4,5,6]}"}},
    {"input mutes indexed by channel number",
     kPlain,
     PacketType::Dsp,
     "21 DD 00 04 02 03 01 01",
     {"Main: ReadDspValue 0x21 InputChRecord{scene=0 source=4 first=2 last=3 values=[0,0,1,1]}"}},
    {"input noise goes to the noise target",
     kPlain,
     PacketType::Dsp,
     "27 DD 00 01 3C 05 28 00",
     {"Noise: ReadDspValue 0x27 InputNoiseRecord{first=0 last=1 noise=[-39.5,-60]}"}},
    {"input noise channel past 16 is cut",
     kPlain,
     PacketType::Dsp,
     "27 DD 0F 10 3C 05 28 00",
     {"Noise: ReadDspValue 0x27 InputNoiseRecord{first=15 last=16 "
      "noise=[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,-39.5]}"}},
    {"compressor block",
     kPlain,
     PacketType::Dsp,
     "3E DD 00 00 02 02 01 4F 05 04 05 06 08 00 0A 01 2C",
     {"Main: ReadDspValue 0x3e CompressorRecord{scene=0 channel=2 bypass=1 threshold=-20.5 ratio=4.5 "
      "attack=10 "
      "release=300 knee=6.8}"}},
    {"compressor second form",
     kPlain,
     PacketType::Dsp,
     "4A DD 00 00 01 01 EC FB 00 0A 01 05",
     {"Main: ReadDspValue 0x4a Compressor2Record{scene=0 channel=1 threshold=-20.5 attack=10 release=1500}"}},
    {"memory word to the memory target",
     kPlain,
     PacketType::Dsp,
     "42 DD 78 56 34 12 01 00 00 00",
     {"Mem: ReadMemValue 0x42 MemDataRecord{address=305419896 data=1}"}},
    {"CS47048 cross mix reordered",
     kPlain,
     PacketType::Dsp,
     "4D DD 01 02 04 05 03",
     {"Main: ReadDspValue 0x4d CrossMixRecord{scene=1 source=2 channel=3 viceSource=4 viceChannel=5 "
      "viceGain=0}"}},
    {"bridge count past the payload",
     kPlain,
     PacketType::Dsp,
     "4C DD 00 00 30 01 00 01",
     {"Main: ReadDspValue 0x4c BridgeRecord{scene=0 source=0 count=3 bridges=[1,0,1]}"}},
    {"noise gate value is the second byte",
     kPlain,
     PacketType::Dsp,
     "4F DD 00 30",
     {"Main: ReadDspValue 0x4f value=48"}},
    {"remote channel word", kPlain, PacketType::Dsp, "32 DD 01 05", {"Main: ReadDspValue 0x32 value=261"}},
    {"volume signed", kPlain, PacketType::Dsp, "02 DD F6", {"Main: ReadDspValue 0x02 value=-10"}},
    {"volume acknowledgement posts nothing", kPlain, PacketType::Dsp, "02 EE 0A", {}},
    {"unsupported DSP reply", kPlain, PacketType::Dsp, "1D DD 01", {}},
    {"calibration progress",
     kPlain,
     PacketType::Dsp,
     "13 DD 03 00 00 2A 00",
     {"AutoCal: ReadIrcValue 0x03 value=42"}},
    {"calibration failure reason",
     kPlain,
     PacketType::Dsp,
     "13 DD 0B 00 00 00 01",
     {"AutoCal: ReadIrcValue 0x0b value=1"}},
    {"calibration failure with unknown reason", kPlain, PacketType::Dsp, "13 DD 0B 00 00 00 07", {}},
    {"calibration spectrum ready names its channel",
     kPlain,
     PacketType::Dsp,
     "13 DD 07 03 00 40 00",
     {"AutoCal: ReadIrcValue 0x07 value=3"}},
    {"calibration distances ready names its channel",
     kPlain,
     PacketType::Dsp,
     "13 DD 0E 05 00 40 00",
     {"AutoCal: ReadIrcValue 0x0e value=5"}},
    {"calibration status beyond the known ones", kPlain, PacketType::Dsp, "13 DD 0D 05 00 40 00", {}},
    {"calibration distance",
     kPlain,
     PacketType::Dsp,
     "14 DD 00 00 01 32",
     {"AutoCal: ReadIrcValue 0x14 IrcValueRecord{channel=0 value=1.5}"}},
    {"flash version",
     kPlain,
     PacketType::Mcu,
     "0B DD 01 02 03 04",
     {"Main: ReadMcuValue 0x0b McuVersionRecord{modelId=0 masterVersion=0 slaveVersion=0 "
      "flashVersion=[1,2,3,4]}"}},
    {"power-off delay", kPlain, PacketType::Mcu, "91 DD 03 E8", {"Main: ReadMcuValue 0x91 value=1000"}},
    {"ACC delay signed", kPlain, PacketType::Mcu, "92 DD FF", {"Main: ReadMcuValue 0x92 value=-1"}},
    {"password lengths cut to the record",
     kPlain,
     PacketType::Mcu,
     "0D DD 0E 31 31 31 31 31 31 31 31 31 31 31 31 31 31 02 41 42",
     {"Main: ReadMcuValue 0x0d PasswordRecord{passwordLength=12 remarkLength=2 remark=[65,66]}"}},
    {"device text cut to 16",
     kPlain,
     PacketType::Mcu,
     "41 DD 14 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41",
     {"Main: ReadMcuValue 0x41 McuTextRecord{length=16 "
      "text=[65,65,65,65,65,65,65,65,65,65,65,65,65,65,65,65]}"}},
    {"scene name erased",
     kPlain,
     PacketType::Flash,
     "0B DD 01 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
     {"Main: SaveSence 0x0b SceneNameRecord{index=0 name=[]}"}},
    {"scene name with an even first byte kept",
     kPlain,
     PacketType::Flash,
     "0B DD 02 42 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
     {"Main: SaveSence 0x0b SceneNameRecord{index=1 "
      "name=[66,255,255,255,255,255,255,255,255,255,255,255,255,255,"
      "255,255]}"}},
    {"scene name with an odd first byte cleared",
     kPlain,
     PacketType::Flash,
     "0B DD 02 41 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
     {"Main: SaveSence 0x0b SceneNameRecord{index=1 name=[]}"}},
    {"scene name for scene 0 dropped",
     kPlain,
     PacketType::Flash,
     "0B DD 00 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41",
     {}},
    {"scene name too short dropped", kPlain, PacketType::Flash, "0B DD 01 41 42", {}},
    {"stored-scene mask", kPlain, PacketType::Flash, "0F DD 01 05", {"Main: SaveSence 0x0f value=261"}},
    {"scene id", kPlain, PacketType::Flash, "0E DD 03", {"Scene: SceneId 0x0e value=3"}},
    {"save acknowledged", kPlain, PacketType::Flash, "08 EE 0A 04", {"Scene: SaveSence 0x04 value=0"}},
    {"save refused",
     kPlain,
     PacketType::Flash,
     "08 EE 60 0B",
     {"Scene: Refused 0x08 RefusalRecord{type=2 sub=8 status=96 scene=11}"}},
    {"delete acknowledged", kPlain, PacketType::Flash, "0A EE 0A 02", {"Scene: SceneAck 0x02 value=0"}},
    {"delete refused",
     kPlain,
     PacketType::Flash,
     "0A EE 60 00",
     {"Scene: Refused 0x0a RefusalRecord{type=2 sub=10 status=96 scene=0}"}},
    {"read scene refused",
     kPlain,
     PacketType::Flash,
     "09 EE 61 03",
     {"Scene: Refused 0x09 RefusalRecord{type=2 sub=9 status=97 scene=3}"}},
    {"read scene done", kPlain, PacketType::Flash, "09 EE 0A 03", {}},
    {"acknowledgement without its scene", kPlain, PacketType::Flash, "08 EE 60", {}},
    {"KTV echo delay 16 bits", kPlain, PacketType::Ktv, "05 DD 01 2C", {"Main: ReadKtvValue 0x05 value=300"}},
    {"KTV bass gain signed", kPlain, PacketType::Ktv, "09 DD FD", {"Main: ReadKtvValue 0x09 value=-3"}},
    {"KTV unknown item", kPlain, PacketType::Ktv, "0B DD 01", {}},
};

class ReplyDecoderTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReplyDecoderTest, Posts) {
    const Case& c = GetParam();
    // A fresh decoder per case, so no link state such as the model id carries over between rows.
    ReplyDecoder decoder;
    decoder.SetModelParams(c.params);
    std::vector<std::string> posted;
    // Five sinks, one per notify target, so the prefix of each line shows which target a reply was
    // routed to.
    TextSink main("Main", posted), scene("Scene", posted), autoCal("AutoCal", posted), noise("Noise", posted),
        mem("Mem", posted);
    decoder.SetNotifyTarget(NotifyTarget::Main, &main);
    decoder.SetNotifyTarget(NotifyTarget::Scene, &scene);
    decoder.SetNotifyTarget(NotifyTarget::AutoCal, &autoCal);
    decoder.SetNotifyTarget(NotifyTarget::Noise, &noise);
    decoder.SetNotifyTarget(NotifyTarget::Mem, &mem);
    const auto body = bytes(c.body);
    // The length argument counts the type byte plus the body, matching the frame's length byte:
    // the body 02 DD F6 is 3 bytes, so 4 is passed.
    decoder.packet_process(static_cast<std::uint8_t>(body.size() + 1), raw(c.type), body);
    EXPECT_EQ(posted, c.posted);
}

// Parameterized test names may hold only letters, digits and underscores, so every other character
// becomes '_'; case names must therefore stay distinct after the replacement.
INSTANTIATE_TEST_SUITE_P(Table, ReplyDecoderTest, ::testing::ValuesIn(kCases), [](const auto& param) {
    std::string n = param.param.name;
    for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return n;
});

TEST(ReplyDecoderState, AbnormalHandshakeAndPingLeaveTheModelId) {
    ReplyDecoder decoder;
    const auto normal = bytes("08 DD 00 60 01 23");
    // Length 7 is the six body bytes plus the type; the payload 00 60 01 23 sets the model id to
    // 0x60 and marks the link normal.
    decoder.packet_process(7, raw(PacketType::Mcu), normal);
    EXPECT_EQ(decoder.ModelId(), 0x60);
    EXPECT_EQ(decoder.normal_mode(), 1);
    // The F0 handshake clears normal mode but leaves the model id from the earlier handshake.
    decoder.packet_process(4, raw(PacketType::Mcu), bytes("08 DD F0"));
    EXPECT_EQ(decoder.ModelId(), 0x60);
    EXPECT_EQ(decoder.normal_mode(), 0);
    decoder.packet_process(7, raw(PacketType::Mcu), normal);
    // A ping reply after a normal handshake clears normal mode as well.
    decoder.packet_process(3, raw(PacketType::Mcu), bytes("93 DD"));
    EXPECT_EQ(decoder.normal_mode(), 0);
    // The 0C reply's single payload byte becomes the bootloader version.
    decoder.packet_process(4, raw(PacketType::Mcu), bytes("0C DD 07"));
    EXPECT_EQ(decoder.BootloaderVersion(), 7);
    // Resetting the link state puts the model id back to -1 and the bootloader version to 0.
    decoder.ResetLinkState();
    EXPECT_EQ(decoder.ModelId(), -1);
    EXPECT_EQ(decoder.BootloaderVersion(), 0);
}

TEST(ReplyDecoderState, NoiseCanGoToTheMainTarget) {
    ReplyDecoder decoder;
    ModelParams p = kPlain;
    // With noiseToMain set, input noise is routed to Main, and Main is the only target given a
    // sink here.
    p.noiseToMain = true;
    decoder.SetModelParams(p);
    std::vector<std::string> posted;
    TextSink main("Main", posted);
    decoder.SetNotifyTarget(NotifyTarget::Main, &main);
    const auto body = bytes("27 DD 00 00 3C 05");
    decoder.packet_process(7, raw(PacketType::Dsp), body);
    ASSERT_EQ(posted.size(), 1U);
    // rfind from position 0 is a prefix test: the single post must start with "Main: ".
    EXPECT_EQ(posted[0].rfind("Main: ", 0), 0U);
}

} // namespace
} // namespace nevrix::device
