// Every parameter family through the real link against the virtual device: a set followed by its
// get reports the value that was set; scenes are saved, read and deleted as a device does.

#include "device/DspDevice.h"
#include "device/ReplyText.h"
#include "sim/VirtualDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>

namespace nevrix::sim {
namespace {

using namespace nevrix::device;

// Turns every reply the link posts into its DescribeReply text, so the tests compare plain strings
// and not reply payloads; post may run on the link's own thread while the test thread calls take.
class LinesSink final : public ReplySink {
public:
    void post(DeviceReply reply) override {
        std::lock_guard lock(mLock);
        mLines.push_back(DescribeReply(reply));
    }
    // Hands over the lines gathered since the last call and leaves the sink empty, so each call
    // returns only what one step produced; a bare take() before a step discards what came earlier.
    std::vector<std::string> take() {
        std::lock_guard lock(mLock);
        return std::exchange(mLines, {});
    }

private:
    std::mutex mLock; // protects mLines: the link posts, the test reads
    std::vector<std::string> mLines;
};

// Each test gets its own manual clock, virtual device and link; members are built in declaration
// order, so clock exists before sim and link use it, and sink is destroyed first, before link.
class DeviceRequests : public ::testing::Test {
protected:
    void SetUp() override {
        // All five targets post into the one sink, so replies of every kind end up in a single
        // list in the order they were posted.
        for (auto t : {NotifyTarget::Main, NotifyTarget::Scene, NotifyTarget::AutoCal, NotifyTarget::Noise,
                       NotifyTarget::Mem}) {
            link.SetNotifyTarget(t, &sink);
        }
        // The built-in model record: 12 outputs, 8 inputs, trims in hundredths, Q in thousandths.
        link.SetModelParams(96, 12, 8, true, true, false);
        // ASSERT_TRUE in SetUp ends the test when the link did not open, so no request ever runs
        // against a closed link.
        link.OpenHIDDevice("");
        ASSERT_TRUE(link.IsOpen());
    }
    // The targets are cleared here because sink is destroyed before link: without this a reply
    // arriving during teardown would be posted into a sink that no longer exists.
    void TearDown() override {
        for (auto t : {NotifyTarget::Main, NotifyTarget::Scene, NotifyTarget::AutoCal, NotifyTarget::Noise,
                       NotifyTarget::Mem}) {
            link.SetNotifyTarget(t, nullptr);
        }
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // The device and the link share one clock, so advancing it moves the timing of both sides at
    // once.
    std::shared_ptr<VirtualDevice> sim = std::make_shared<VirtualDevice>(clock, 0);
    DspDevice link{sim, clock};
    LinesSink sink;
};

// Runs f while moving the clock on whenever the link waits on it, so that an unanswered request
// times out at once.
template <typename F>
auto drive(ManualClock& clock, F f) {
    using namespace std::chrono_literals;
    // f runs on its own thread so that this one stays free to move the clock; the loop checks on
    // it every 200 microseconds of real time.
    auto result = std::async(std::launch::async, f);
    while (result.wait_for(200us) != std::future_status::ready) {
        // The clock moves only while someone waits on it, so no time passes while a request is
        // still being written; each step is 100 ms, so a request given a 50 ms limit ends after
        // one step.
        if (clock.waiters() > 0) {
            clock.advanceAndSettle(100);
        }
    }
    // Returns f's result, or rethrows whatever f threw on its thread.
    return result.get();
}

// One parameter family: a set call, the get that reads it back, and the exact lines both must
// post.
struct Family {
    const char* name;
    std::function<bool(DspDevice&)> set;
    std::function<bool(DspDevice&)> get;
    // Compared as a whole vector, so the number, order and text of the lines all have to match.
    std::vector<std::string> reported; // what the get posts (and the set's own answer)
};

// Shared by several families; a range of one channel uses only the first value, as solo's single
// channel reports value=1.
const std::vector<std::uint8_t> kOnOff{1, 0, 1};
// Channels 0 and 1 are set to these delays and read back as 1.5 and 0.502.
const std::vector<float> kDelays{1.5F, 0.502F};
// Trims are attenuations (0 - gain); the device reports the gains.
const std::vector<float> kTrims{5.5F, 0.25F};

// Walked in order against a single device, so an entry sees the state earlier entries left behind:
// the low-pass entry expects hpFreq=80, which only the high-pass entry before it set.
const std::vector<Family> kFamilies = {
    {"master volume",
     [](DspDevice& d) { return d.Main_Volume_Ctrl(-12.5F, true); },
     [](DspDevice& d) { return d.Get_Main_Volume(); },
     {"ReadDspValue 0x02 value=-12"}},
    {"subwoofer volume",
     [](DspDevice& d) { return d.Subwoofer_Volume_Ctrl(7, true); },
     [](DspDevice& d) { return d.Get_Subwoofer_Volume(); },
     {"ReadDspValue 0x03 value=7"}},
    {"mute",
     [](DspDevice& d) { return d.Mute_Ctrl(1, true); },
     [](DspDevice& d) { return d.Get_Mute(); },
     {"ReadDspValue 0x04 value=1"}},
    {"source",
     [](DspDevice& d) { return d.Source_Switch_Ctrl(4, true); },
     [](DspDevice& d) { return d.Get_Source(); },
     {"ReadDspValue 0x01 value=4"}},
    {"amplifier",
     [](DspDevice& d) { return d.Amp_Mute_Ctrl(1, true); },
     [](DspDevice& d) { return d.Get_Amp_Mute(); },
     {"ReadDspValue 0x3f value=1"}},
    {"remote outputs",
     [](DspDevice& d) { return d.Rem_Out_Ctrl(1, 0, true); },
     [](DspDevice& d) { return d.Get_Rem_Out(); },
     {"ReadDspValue 0x45 BytePairRecord{first=1 second=0}"}},
    {"2-ohm groups",
     [](DspDevice& d) { return d.Spk_Ohm13_21_Ctrl(0, 1, true); },
     [](DspDevice& d) { return d.Get_Spk_Ohm13_21(); },
     {"ReadDspValue 0x51 BytePairRecord{first=0 second=1}"}},
    {"noise gate gain",
     [](DspDevice& d) { return d.Noise_Gate_Drc_Gain_Ctrl(60, true); },
     [](DspDevice& d) { return d.Get_Noise_Gate_Gain(); },
     {"ReadDspValue 0x4f value=48"}},
    {"input sensitivity",
     [](DspDevice& d) { return d.Input_Ch_Threshold_Ctrl(-3, true); },
     [](DspDevice& d) { return d.Get_Input_Threshold(0, 0, true); },
     {"ReadDspValue 0x26 value=-3"}},
    {"speaker configuration",
     [](DspDevice& d) { return d.Speaker_Config_Ctrl(5, true); },
     [](DspDevice& d) { return d.Get_Speaker_Config(); },
     {"ReadDspValue 0x35 SpkConfigRecord{config=5}"}},
    {"remote channel",
     [](DspDevice& d) { return d.Sel_Remote_CH_Ctrl(0x0105, true); },
     [](DspDevice& d) { return d.Get_Sel_Remote_CH(); },
     {"ReadDspValue 0x32 value=261"}},
    {"auto effect",
     [](DspDevice& d) { return d.Auto_On_Ctrl(0, 1, true); },
     [](DspDevice& d) { return d.Get_AUTO_ON(); },
     {"ReadDspValue 0x3b value=1"}},
    {"lock",
     [](DspDevice& d) { return d.CH_Lock_Ctrl(2, 1, true); },
     [](DspDevice& d) { return d.Get_CH_Lock(2); },
     {"ReadDspValue 0x0f LockRecord{scene=2 lock=1}"}},
    {"mixing type",
     [](DspDevice& d) { return d.Mix_Type2_Ctrl(0, 3, 2, true); },
     [](DspDevice& d) { return d.Get_Mix_Type2(0, 3); },
     {"ReadDspValue 0x83 MixTypeRecord{scene=0 source=3 type=2}"}},
    {"cross mix",
     [](DspDevice& d) { return d.Cross_Source_Mix_Ctrl(0, 1, 2, 3, 4, 5, true); },
     [](DspDevice& d) { return d.Get_Mix_Source2(0, 1, 2); },
     {"ReadDspValue 0x47 CrossMixRecord{scene=0 source=1 channel=2 viceSource=3 viceChannel=4 viceGain=5}"}},
    {"cross mix CS47048",
     [](DspDevice& d) { return d.Cross_Source_Mix_Ctrl_CS47048(0, 1, 2, 3, 4, true); },
     [](DspDevice& d) { return d.Get_Mix_Source2_CS47048(0, 1, 2); },
     {"ReadDspValue 0x4d CrossMixRecord{scene=0 source=1 channel=2 viceSource=3 viceChannel=4 viceGain=0}"}},
    {"high-pass side",
     [](DspDevice& d) { return d.Filter_Ctrl(0, 0, 3, 1, 80, 2, 1, true); },
     [](DspDevice& d) { return d.Get_Filter(0, 0, 3, 3); },
     // The low-pass side is still the factory one of channel 3's role (front-right midrange).
     {"ReadDspValue 0x05 FilterRecord{scene=0 channel=3 hpType=1 hpFreq=80 hpSlope=2 lpType=2 lpFreq=3500 "
      "lpSlope=2}"}},
    {"low-pass side keeps the high-pass",
     [](DspDevice& d) { return d.Filter_Ctrl(0, 0, 3, 2, 5000, 4, 2, true); },
     [](DspDevice& d) { return d.Get_Filter(0, 0, 3, 3); },
     {"ReadDspValue 0x05 FilterRecord{scene=0 channel=3 hpType=1 hpFreq=80 hpSlope=2 lpType=2 lpFreq=5000 "
      "lpSlope=4}"}},
    {"channel mutes",
     [](DspDevice& d) { return d.Mute_Ch_Ctrl(0, 0, 4, 6, kOnOff, true); },
     [](DspDevice& d) { return d.Get_Mute_Ch(0, 0, 4, 6); },
     {"ReadDspValue 0x09 ChValueRecord{scene=0 channel=4 value=1}",
      "ReadDspValue 0x09 ChValueRecord{scene=0 channel=5 value=0}",
      "ReadDspValue 0x09 ChValueRecord{scene=0 channel=6 value=1}"}},
    {"solo",
     [](DspDevice& d) { return d.Solo_Ctrl(1, 0, 0, 0, kOnOff, true); },
     [](DspDevice& d) { return d.Get_Ch_Solo(1, 0, 0, 0); },
     {"ReadDspValue 0x34 ChValueRecord{scene=1 channel=0 value=1}"}},
    {"speaker roles",
     [](DspDevice& d) { return d.CH_Type_Ctrl(0, 0, 2, 2, kOnOff, true); },
     [](DspDevice& d) { return d.Get_CH_Type(0, 0, 2, 2); },
     {"ReadDspValue 0x0d ChValueRecord{scene=0 channel=2 value=1}"}},
    {"Q-factor modes",
     [](DspDevice& d) { return d.HPF_Q_Fact_Ctrl(0, 0, 0, 2, kOnOff, true); },
     [](DspDevice& d) { return d.Get_HPF_Q_Fact_Mode(0, 0, 0, 2); },
     {"ReadDspValue 0x37 ByteRangeRecord{scene=0 source=0 first=0 last=2 values=[1,0,1]}"}},
    {"input trims",
     [](DspDevice& d) { return d.Input_Trim_Ctrl(0, 2, 1, 3, kOnOff, true); },
     [](DspDevice& d) { return d.Get_Input_Trim(0, 2, 1, 3); },
     {"ReadDspValue 0x20 InputChRecord{scene=0 source=2 first=1 last=3 values=[0,1,0,1]}"}},
    {"delays",
     [](DspDevice& d) { return d.Delay_Ctrl(0, 0, 0, 1, kDelays, true); },
     [](DspDevice& d) { return d.Get_Delay(0, 0, 0, 1); },
     {"ReadDspValue 0x07 ChFloatRecord{scene=0 channel=0 value=1.5}",
      "ReadDspValue 0x07 ChFloatRecord{scene=0 channel=1 value=0.502}"}},
    {"trims",
     [](DspDevice& d) { return d.Trim_Ctrl(0, 0, 0, 1, kTrims, true); },
     [](DspDevice& d) { return d.Get_Trim(0, 0, 0, 1); },
     {"ReadDspValue 0x08 ChFloatRecord{scene=0 channel=0 value=-5.5}",
      "ReadDspValue 0x08 ChFloatRecord{scene=0 channel=1 value=-0.25}"}},
    {"distances",
     [](DspDevice& d) {
         // Only channel 5 gets a distance; the record that comes back lists six distances, with
         // the earlier channels still at zero and 1234 last.
         const std::uint16_t v[] = {1234};
         return d.Spk_Dist_Ctrl(0, 0, 5, 5, v, true);
     },
     [](DspDevice& d) { return d.Get_Spk_Dist(0, 0, 5, 5); },
     {"ReadDspValue 0x43 SpkDistRecord{scene=0 source=0 first=5 last=5 distances=[0,0,0,0,0,1234]}"}},
    {"routing masks",
     [](DspDevice& d) {
         // The mask 0x81 is reported in decimal: 8 * 16 + 1 = 129.
         const std::uint32_t m[] = {0x81};
         return d.Mix_Ch_Ctrl(0, 0, 1, 1, m, true);
     },
     [](DspDevice& d) { return d.Get_Mix_Ch(0, 0, 1, 1); },
     {"ReadDspValue 0x0b MixMaskRecord{scene=0 source=0 channel=1 mask=129}"}},
    {"compressor second form",
     [](DspDevice& d) {
         // One setting for channel 1 only; its threshold, attack and release come back unchanged
         // as -20.5, 10 and 1500.
         const Compressor2Setting s[] = {{-20.5F, 10, 1500}};
         return d.Compressor_Ctrl2(0, 0, 1, 1, s, true);
     },
     [](DspDevice& d) { return d.Get_Compressor2(0, 0, 1, 1); },
     {"ReadDspValue 0x4a Compressor2Record{scene=0 channel=1 threshold=-20.5 attack=10 release=1500}"}},
    {"compressor first form",
     [](DspDevice& d) { return d.Compressor_Ctrl(0, 0, 2, 1, -20.5F, 4.5F, 10, 300, 6.8F, true); },
     [](DspDevice& d) { return d.Get_Compressor(0, 0, 2, 2); },
     {"ReadDspValue 0x3e CompressorRecord{scene=0 channel=2 bypass=1 threshold=-20.5 ratio=4.5 attack=10 "
      "release=300 "
      "knee=6.8}"}},
    {"EQ band",
     [](DspDevice& d) { return d.EQ_Ctrl(0, 0, 1, 4, 2500, 2.25F, 3.5F, 2, true); },
     [](DspDevice& d) { return d.Get_EQ(0, 0, 1, 4, 4); },
     {"ReadDspValue 0x06 EqBandRecord{scene=0 channel=1 band=4 freq=2500 q=2.25 gain=3.5 type=2}"}},
    {"input EQ band",
     [](DspDevice& d) {
         // Single-element arrays for band 3 of channel 2; the type is not part of this set and is
         // reported as 0.
         const int f[] = {500};
         const float q[] = {1.5F};
         const float g[] = {-6.0F};
         return d.Input_EQ_Ctrl(0, 1, 2, 3, 3, f, q, g, true);
     },
     [](DspDevice& d) { return d.Get_Input_EQ(0, 1, 2, 3, 3); },
     {"ReadDspValue 0x23 EqBandRecord{scene=0 channel=2 band=3 freq=500 q=1.5 gain=-6 type=0}"}},
    {"links",
     [](DspDevice& d) {
         // The two pairs are reported flattened, in order, as groups=[0,1,2,3].
         const ChannelPair p[] = {{0, 1}, {2, 3}};
         return d.CH_Link_Ctrl(0, 1, 2, p, true);
     },
     [](DspDevice& d) { return d.Get_CH_Link(0); },
     {"ReadDspValue 0x0e LinkRecord{scene=0 link=1 groups=[0,1,2,3]}"}},
    {"bridges",
     [](DspDevice& d) {
         // Three bridge flags for three outputs, reported as count=3 with the same values.
         const int v[] = {1, 0, 1};
         return d.Output_Bridge_Ctrl(0, 0, 3, v, true);
     },
     [](DspDevice& d) { return d.Get_Ouput_Bridge(0, 0, 3); },
     {"ReadDspValue 0x4c BridgeRecord{scene=0 source=0 count=3 bridges=[1,0,1]}"}},
    {"input mix trims",
     [](DspDevice& d) {
         // Two trims for the outputs 0 to 1 of input channel 2, reported back in the same order.
         const std::uint8_t t[] = {5, 6};
         return d.Input_Mix_Trim_Ctrl(0, 0, 2, 0, 1, t, true);
     },
     [](DspDevice& d) { return d.Get_Input_Mix_CH_Trim(0, 0, 2, 0, 1); },
     {"ReadDspValue 0x24 InputMixTrimRecord{scene=0 source=0 inCh=2 outFirst=0 outLast=1 trims=[5,6]}"}},
    {"memory word",
     [](DspDevice& d) { return d.Set_MemData(0x1000, 0xCAFE, true); },
     [](DspDevice& d) { return d.Get_MemData(0x1000); },
     {"ReadMemValue 0x42 MemDataRecord{address=4096 data=51966}"}},
    {"KTV echo delay",
     [](DspDevice& d) { return d.Ktv_Item_Ctrl(5, 300, true); },
     [](DspDevice& d) { return d.Get_Ktv_Item(5); },
     {"ReadKtvValue 0x05 value=300"}},
    {"ACC delay",
     [](DspDevice& d) { return d.Set_Acc(3, true); },
     [](DspDevice& d) { return d.Get_Acc(); },
     {"ReadMcuValue 0x92 value=3"}},
    {"power-off delay",
     [](DspDevice& d) { return d.Set_Power_Off_Time(1500, true); },
     [](DspDevice& d) { return d.Get_Delay_Power_Off_Time(); },
     {"ReadMcuValue 0x91 value=1500"}},
    {"password",
     [](DspDevice& d) {
         // Password and remark, two bytes each; the get reports both lengths and the remark bytes
         // ('h' and 'i' as 104 and 105), but never the password bytes.
         const std::uint8_t p[] = {'1', '2'};
         const std::uint8_t r[] = {'h', 'i'};
         return d.SetPWD(p, 2, r, 2);
     },
     [](DspDevice& d) { return d.Get_PWD(); },
     {"ReadMcuValue 0x0d PasswordRecord{passwordLength=2 remarkLength=2 remark=[104,105]}"}},
};

// Before each set, take() drops whatever is left over, so every comparison sees only the lines of
// that one call.
TEST_F(DeviceRequests, ASetIsReportedBackByItsGet) {
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        sink.take();
        // ASSERT_TRUE ends the whole test at the first failed set, because later families depend
        // on the state earlier ones left.
        ASSERT_TRUE(f.set(link));
        EXPECT_EQ(sink.take(), f.reported) << "a set is answered with what its get reports";
        ASSERT_TRUE(f.get(link));
        EXPECT_EQ(sink.take(), f.reported);
    }
}

// A scene is saved with channel 3 muted, named, and then the live setting is unmuted, so the
// stored and the live values differ.
TEST_F(DeviceRequests, ScenesAreSavedReadAndDeleted) {
    const std::uint8_t on[] = {1};
    const std::uint8_t off[] = {0};
    const std::uint8_t name[] = {'R', 'o', 'c', 'k'};
    ASSERT_TRUE(link.Mute_Ch_Ctrl(0, 0, 3, 3, on, true));
    ASSERT_TRUE(link.SaveScene(2, false));
    ASSERT_TRUE(link.SetSceneName(2, name, 4));
    ASSERT_TRUE(link.Mute_Ch_Ctrl(0, 0, 3, 3, off, true));
    // Drops the answers to these preparing steps; only the queries below are checked.
    sink.take();

    ASSERT_TRUE(link.Get_Scene_Valid());
    ASSERT_TRUE(link.Get_Mute_Ch(2, 0, 3, 3));
    EXPECT_EQ(sink.take(),
              (std::vector<std::string>{"SaveSence 0x0f value=2",
                                        "ReadDspValue 0x09 ChValueRecord{scene=2 channel=3 value=1}"}))
        << "the stored scene kept the live setting of the moment it was saved";

    // After ReadScene(2, 0) the live scene 0 reports channel 3 muted again, so the stored value
    // was copied into it.
    ASSERT_TRUE(link.ReadScene(2, 0));
    ASSERT_TRUE(link.Get_Mute_Ch(0, 0, 3, 3));
    ASSERT_TRUE(link.Get_Scene_Id());
    ASSERT_TRUE(link.Get_Scene_Name(2));
    EXPECT_EQ(sink.take(),
              (std::vector<std::string>{"ReadDspValue 0x09 ChValueRecord{scene=0 channel=3 value=1}",
                                        "SceneId 0x0e value=2",
                                        "SaveSence 0x0b SceneNameRecord{index=1 name=[82,111,99,107]}"}));

    // After deletion the same queries report nothing stored: the valid value drops to 0, the name
    // is empty and scene 2's mute reads 0.
    ASSERT_TRUE(link.DeleteScene(2));
    ASSERT_TRUE(link.Get_Scene_Valid());
    ASSERT_TRUE(link.Get_Scene_Name(2));
    ASSERT_TRUE(link.Get_Mute_Ch(2, 0, 3, 3));
    EXPECT_EQ(sink.take(),
              (std::vector<std::string>{"SceneAck 0x02 value=0", "SaveSence 0x0f value=0",
                                        "SaveSence 0x0b SceneNameRecord{index=1 name=[]}",
                                        "ReadDspValue 0x09 ChValueRecord{scene=2 channel=3 value=0}"}));
}

// Saving to scene 10 is acknowledged with a single reply, while reading scene 3, which holds
// nothing, fails and posts one refusal record.
TEST_F(DeviceRequests, SaveIsAcknowledgedAndAMissingSceneRefused) {
    ASSERT_TRUE(link.SaveScene(10, false));
    EXPECT_EQ(sink.take(), std::vector<std::string>{"SaveSence 0x0a value=0"});
    EXPECT_FALSE(link.ReadScene(3, 0)) << "refused: scene 3 holds nothing";
    EXPECT_EQ(sink.take(),
              std::vector<std::string>{"Refused 0x09 RefusalRecord{type=2 sub=9 status=96 scene=3}"});
}

// Four badly formed requests go out raw through Request; none is answered, each one adds to the
// device's malformed count, and the volume set at the end shows that the device still answers.
TEST_F(DeviceRequests, MalformedRequestsAreRefusedAndTheDeviceGoesOn) {
    const std::uint8_t shortRange[] = {0, 0, 0, 5, 1}; // six channels named, one given
    const std::uint8_t badScene[] = {40, 0, 0, 0};
    const std::uint8_t noChannels[] = {0, 0, 200, 210};
    auto unanswered = [&](PacketType type, std::uint8_t sub, OpType op,
                          std::span<const std::uint8_t> payload) {
        // Runs under drive, so a request left unanswered costs one clock step and not real
        // waiting; the result is negated, so true means no answer came.
        return !drive(*clock, [&] { return link.Request(type, sub, op, payload, true, 50); });
    };
    EXPECT_TRUE(unanswered(PacketType::Dsp, raw(DspSub::MuteCh), OpType::Set, shortRange));
    EXPECT_TRUE(unanswered(PacketType::Dsp, raw(DspSub::DelayCh), OpType::Get, badScene));
    EXPECT_TRUE(unanswered(PacketType::Dsp, raw(DspSub::PhaseCh), OpType::Get, noChannels));
    // The scene name set goes out with an empty payload.
    EXPECT_TRUE(unanswered(PacketType::Flash, raw(FlashSub::SceneName), OpType::Set, {}));
    int malformed = 0;
    // The device's state is read inside withState, and the count is copied out for checking after
    // the call.
    sim->withState([&](DeviceState& s) { malformed = s.malformed; });
    // One for each of the four calls above.
    EXPECT_EQ(malformed, 4);
    // A well-formed request sent right after the four bad ones still succeeds.
    EXPECT_TRUE(link.Main_Volume_Ctrl(3, true));
}

} // namespace
} // namespace nevrix::sim
