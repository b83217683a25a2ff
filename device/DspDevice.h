#pragma once

// The device link: owns the HID connection and every byte that crosses it.
//
// One exchange at a time: writing a request and reading its reply is one transaction under the
// link's own lock (the "write in progress" state), taken alike by the sender thread and by
// immediate requests. The reply ring and the parser belong to the transaction in progress.
// Replies leave the link only through the notify targets (ReplySink); the link never calls into
// the controller. All waiting goes through the injected Clock.

#include "device/Clock.h"
#include "device/HidBackend.h"
#include "device/Packet.h"
#include "device/ReplyDecoder.h"
#include "device/ReplyParser.h"
#include "device/Requests.h"
#include "device/SecretMask.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace nevrix::device {

// One queued command; it owns its payload, which goes with it when the sender thread takes it.
struct McuCmd {
    std::uint8_t cmd = 0;
    std::uint8_t subcmd = 0;
    std::uint8_t optype = 0;
    std::vector<std::uint8_t> data; // 0 to 57 bytes
    ReplyEcho echo;                 // what its reply repeats of it
};

// How a request ended, as the thread that made it saw it.
enum class RequestEnd {
    Ok,          // answered (written, for a request without a reply)
    NotSent,     // refused before it reached the link (a payload that does not fit)
    NotOpen,     // no device was open
    LinkBusy,    // another exchange kept the link past the write wait
    WriteFailed, // the HID layer refused the report
    NoReply,     // written, but no reply of its kind within the wait
    Refused,     // answered with an acknowledgement that is not "ready"
    DeviceGone,  // the device was unplugged or closed before or during the exchange
};
const char* describeRequestEnd(RequestEnd end);

class DspDevice {
public:
    static constexpr int kDefaultReplyWaitMs = kReplyWaitMs;
    // A writer waits this long for the exchange in progress before it gives up.
    static constexpr int kWriteWaitMs = 2000;
    // A ping within this time of the last write is pointless: the device has just heard from us.
    static constexpr int kPingQuietMs = 400;

    // Sees every valid packet before it is decoded (the service console prints them).
    using PacketObserver = std::function<void(std::uint8_t type, std::span<const std::uint8_t> body)>;

    // hidapi and the system's steady clock.
    DspDevice();
    DspDevice(std::shared_ptr<HidBackend> backend, std::shared_ptr<Clock> clock);
    // Closes the device, stops the sender thread (an exchange in progress is cut short) and joins
    // it; commands still queued are logged and dropped, never sent.
    ~DspDevice();
    DspDevice(const DspDevice&) = delete;
    DspDevice& operator=(const DspDevice&) = delete;

    // Empty path: the first device with the vendor and product id. Callers test IsOpen().
    void OpenHIDDevice(const std::string& path);
    bool IsOpen() const { return mOpen.load(); }
    // Tells the device that the PC leaves when notifyDevice is true, then closes. A read running on
    // another thread is made to return first; the connection is released only after it has.
    void CloseHIDDevice(bool notifyDevice);
    // Why the last OpenHIDDevice failed, and the path of the device it opened or tried.
    HidOpenError LastOpenError() const;
    std::string LastOpenErrorText() const;
    std::string DevicePath() const;
    // How long the open device takes to store its scenes, when its HID layer knows; -1 otherwise.
    int SceneStoreMs() const;
    // How long the open device takes to restart into its upgrade mode, when its HID layer knows; -1
    // otherwise.
    int RestartMs() const;
    // True once a read found the device unplugged; cleared by the next open.
    bool DeviceGone() const { return mGone.load(); }

    // Frames and writes one report (no reply read). False when nothing was written.
    bool SendCtrlCommand(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype, const std::uint8_t* data,
                         std::size_t len);
    // Reads one input report into buffer (64 bytes at least) and parses it; true when one arrived.
    bool ReadHIDData(std::uint8_t* buffer, int timeoutMs);

    // How the calling thread's last immediate request (or write) ended; each thread has its own.
    static RequestEnd LastRequestEnd();
    // Reports waiting before an exchange belong to requests that gave up: at most this many are
    // discarded, so that a device that floods the link cannot hold a request.
    static constexpr int kMaxStaleReports = 64;

    // One request in the form chosen by immediately. Immediate: written, then reports are read and
    // decoded until one holds a packet of this type and sub-command or waitMs has passed; returns
    // whether that reply came and was no refusal (an acknowledgement whose status is not "ready"). Queued:
    // handed to the sender thread when queuing is enabled, else dropped; returns whether it was queued.
    // A reply of this type and sub-command that does not repeat what echo names of this request
    // answers another request: it is decoded and posted all the same, but the wait goes on.
    bool Request(PacketType type, std::uint8_t subcmd, OpType op, std::span<const std::uint8_t> payload,
                 bool immediately, int waitMs = kDefaultReplyWaitMs, const ReplyEcho& echo = {});

    // One request operation: its RequestSpec gives the packet, the form and the reply wait; immediately
    // chooses the form of RequestForm::Either requests. A failed payload sends nothing.
    bool Send(const RequestSpec& request, const PayloadWriter& payload, bool immediately = true);

    // Reads reports without writing until a packet of this type and sub-command arrives or waitMs has
    // passed; the same result and LastRequestEnd as an immediate request. For a device that answers
    // "not ready" first and "ready" later: the later answer is awaited without a second request.
    bool AwaitReply(PacketType type, std::uint8_t subcmd, int waitMs);

    // While a firmware upgrade holds the link, queued requests are dropped whatever the queue's
    // switch says: the device in its upgrade mode must hear nothing but the image.
    void SetUpgrading(bool on);
    bool Upgrading() const { return mUpgrading.load(); }

    void EnableCmdCtrl();
    void DisableCmdCtrl();
    bool CmdCtrlEnabled() const { return mQueueEnabled.load(); }
    // True when nothing is queued and no queued command is being sent or awaiting its reply.
    bool QueueIdle() const;
    // Waits (through the clock) until QueueIdle(); false after timeoutMs.
    bool WaitQueueIdle(int timeoutMs);

    bool PingMsg();

    // Tells the device that the PC is connected (1) or leaving (0); written, no reply read.
    bool PC_Connect(std::uint8_t state);
    // The handshake; true when the device's handshake reply arrived. Its values are in ModelId()
    // and normal_mode() and were posted to the main target.
    bool Hand_Connect();

    // ---- Request operations --------------------------------------------------------------------
    // One per device parameter, named as the device's log prefixes name them. Scene 0 is the live
    // setting, 1 to 10 the stored scenes; channel and band numbers are zero-based, ranges inclusive.
    // A trailing `immediately` picks the form (true: sent and answered on this thread; false:
    // queued). Immediate operations return whether their reply came and did not refuse (a refusal
    // also reaches the notify target as ReplyMessage::Refused); queued ones whether they were
    // queued. Defined in DspRequests*.cpp, by family.

    // The model values that encodings and reply decoding depend on; sends nothing.
    void SetModelParams(int fwModelId, int outChannels, int inChannels, bool floatTrim, bool threeDecimalQ,
                        bool noiseToMain);
    ModelParams GetModelParams() const;

    // While set, requests go to capture instead of the device (and count as answered): nevrix-cli
    // frame prints what an operation would send.
    using RequestCapture = std::function<void(const RequestSpec&, std::span<const std::uint8_t> payload)>;
    void SetRequestCapture(RequestCapture capture);

    // Single values and fixed layouts.
    bool Main_Volume_Ctrl(float gain, bool immediately);
    bool Subwoofer_Volume_Ctrl(int volume, bool immediately);
    bool Mute_Ctrl(int mute, bool immediately);
    bool Source_Switch_Ctrl(int source, bool immediately);
    bool Mix_Source_Switch_Ctrl(int source, bool immediately);
    bool Amp_Mute_Ctrl(int t_mute, bool immediately);
    bool Spk_Ohm_Ctrl(int ohm, bool immediately);
    bool Spk_Ohm13_21_Ctrl(int ohm13, int ohm21, bool immediately);
    bool Rem_Out_Ctrl(int remOut1, int remOut2, bool immediately);
    bool Noise_Gate_Ctrl(int onoff, bool immediately);
    bool Noise_Gate_Drc_Gain_Ctrl(int index, bool immediately);
    bool Noise_Gate_Threshold_Ctrl(int index, bool immediately);
    bool Input_Ch_Threshold_Ctrl(int threshold, bool immediately);
    bool Speaker_Config_Ctrl(int config, bool immediately);
    bool Remote_CH_Volume_Ctrl(int volume, bool immediately);
    bool Sel_Remote_CH_Ctrl(int sel_ch, bool immediately);
    bool Auto_On_Ctrl(int scene, int on, bool immediately);
    bool CH_Lock_Ctrl(int scene, int lock, bool immediately);
    bool IRC_Active_Bypass_Ctrl(int scene, int bypass, bool immediately);
    bool IRC_Ctrl(int on, int ircch, int irc_eqmode, bool syncMode);
    bool IRC_Sel_Test_Module(int module, bool syncMode);
    bool IRC_Set_Test_Mic(int on, bool immediately);
    bool Mix_Type_Ctrl(int scene, int source, int type, bool immediately);
    bool Mix_Type2_Ctrl(int scene, int source, int type, bool immediately);
    bool Cross_Source_Mix_Ctrl(int scene, int source, int ch, int vice_source, int vice_ch, int vice_gain,
                               bool immediately);
    bool Cross_Source_Mix_Ctrl_CS47048(int scene, int source, int ch, int vice_source, int vice_ch,
                                       bool immediately);
    bool Filter_Ctrl(int scene, int source, int ch, int iFilter, int freq, int slope, int type,
                     bool immediately);
    bool DSP_Bypass_Ctrl(int scene, int source, int channel, int bypass, bool immediately);
    // The 52-byte automatic settings block, passed through; a shorter block is zero-filled.
    bool CS_Auto_Setting_Ctrl(std::span<const std::uint8_t> block, bool immediately);
    bool Factory_Preset_Ctrl(int mode);
    bool Setup_Mode_Ctrl(int mode);
    bool Set_Acc(int delay, bool immediately);
    bool Set_Usb_Power_Pin(int value, bool immediately);
    bool Set_RemOutDelay(int delay, bool immediately);
    bool Set_Power_Off_Time(int ms, bool immediately);
    // item 0x01 to 0x0A (KtvSub); another item is not sent.
    bool Ktv_Item_Ctrl(int item, int value, bool immediately);
    bool Set_MemData(std::uint32_t addr, std::uint32_t data, bool immediately);

    // Channel ranges: header scene, source, ch, chEnd, then one entry per channel from values[0].
    bool Mute_Ch_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> mutes,
                      bool immediately);
    bool Phase_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> phases,
                    bool immediately);
    bool Solo_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> solos,
                   bool immediately);
    bool PEQ_Bypass_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> bypasses,
                         bool immediately);
    bool Compressor_Ch_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> ons,
                            bool immediately);
    bool CH_Type_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> types,
                      bool immediately);
    bool HPF_Q_Fact_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> modes,
                         bool immediately);
    bool LPF_Q_Fact_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> modes,
                         bool immediately);
    bool Mute_Input_Ch_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> mutes,
                            bool immediately);
    bool Input_Phase_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> phases,
                          bool immediately);
    bool Input_Trim_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> gains,
                         bool immediately);
    // Delays in ms.
    bool Delay_Ctrl(int scene, int source, int ch, int chEnd, std::span<const float> delays,
                    bool immediately);
    // Trims in dB.
    bool Trim_Ctrl(int scene, int source, int ch, int chEnd, std::span<const float> trims, bool immediately);
    // Distances in hundredths.
    bool Spk_Dist_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint16_t> distances,
                       bool immediately);
    // Bit i of a mask: input channel i feeds that output.
    bool Mix_Ch_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint32_t> masks,
                     bool immediately);
    bool Compressor_Ctrl2(int scene, int source, int ch, int chEnd,
                          std::span<const Compressor2Setting> settings, bool immediately);

    // Other variable layouts.
    bool EQ_Ctrl(int scene, int source, int ch, int band, int freq, float q, float gain, int type,
                 bool immediately);
    bool Input_EQ_Ctrl(int scene, int source, int ch, int band, int bandEnd, std::span<const int> freqs,
                       std::span<const float> qs, std::span<const float> gains, bool immediately);
    bool CH_Link_Ctrl(int scene, int link, int count, std::span<const ChannelPair> pairs, bool immediately);
    bool CH_Trim_Link_Ctrl(int scene, int link, int count, std::span<const ChannelPair> pairs,
                           bool immediately);
    bool CH_Delay_Link_Ctrl(int scene, int link, int count, std::span<const ChannelPair> pairs,
                            bool immediately);
    bool PEQ_Reset_Ctrl(int scene, int source, int count, std::span<const std::uint8_t> channels,
                        bool immediately);
    bool Output_Bridge_Ctrl(int scene, int source, int count, std::span<const int> bridges, bool immediately);
    bool Remap_Ch_Ctrl(int scene, int source, int outCh, std::span<const std::uint8_t> inputs, int count,
                       bool immediately);
    bool Input_Mix_Trim_Ctrl(int scene, int source, int inCh, int outCh, int outChEnd,
                             std::span<const std::uint8_t> trims, bool immediately);
    bool Input_Mix_Trim_Ctrl2(int scene, int source, int inCh, int inChEnd, int outCh,
                              std::span<const std::uint8_t> trims, bool immediately);
    bool Compressor_Ctrl(int scene, int source, int ch, int bypass, float threshold, float ratio, int attack,
                         int release, float knee, bool immediately);

    // Reads. The reply is decoded and posted during the wait.
    bool Get_Source_Config();
    bool Get_Source();
    bool Get_Main_Volume();
    bool Get_Subwoofer_Volume();
    bool Get_Mute();
    bool Get_Amp_Mute();
    bool Get_Mix_Source();
    bool Get_Rem_Out();
    bool Get_Spk_Ohm();
    bool Get_Spk_Ohm13_21();
    bool Get_Noise_Gate();
    bool Get_Noise_Gate_Gain();
    bool Get_Noise_Gate_Threshold();
    bool Get_Speaker_Config();
    bool Get_Factory_Preset();
    bool Get_Setup_Mode();
    bool Get_AUTO_ON();
    bool Get_Sel_Remote_CH();
    bool IRC_Get();
    bool IRC_Get_RTA();
    bool Get_Delay(int scene, int source, int ch, int chEnd);
    bool Get_Trim(int scene, int source, int ch, int chEnd);
    bool Get_Mute_Ch(int scene, int source, int ch, int chEnd);
    bool Get_Phase(int scene, int source, int ch, int chEnd);
    bool Get_Mix_Ch(int scene, int source, int ch, int chEnd);
    bool Get_Remap_Ch(int scene, int source, int ch, int chEnd);
    bool Get_All_Bypass(int scene, int source, int ch, int chEnd);
    bool Get_PEQ_Reset(int scene, int source, int ch, int chEnd);
    bool Get_PEQ_Bypass(int scene, int source, int ch, int chEnd);
    bool Get_InDistort(int scene, int source, int ch, int chEnd);
    bool Get_OutDistort(int scene, int source, int ch, int chEnd);
    bool Get_Compressor_Ch_On(int scene, int source, int ch, int chEnd);
    bool Get_Mute_Input_Ch(int scene, int source, int ch, int chEnd);
    bool Get_Phase_Input_Ch(int scene, int source, int ch, int chEnd);
    bool Get_Filter(int scene, int source, int ch, int chEnd);
    bool Get_CH_Type(int scene, int source, int ch, int chEnd);
    bool Get_Ch_Solo(int scene, int source, int ch, int chEnd);
    bool Get_Input_Trim(int scene, int source, int ch, int chEnd);
    bool Get_HPF_Q_Fact_Mode(int scene, int source, int ch, int chEnd);
    bool Get_LPF_Q_Fact_Mode(int scene, int source, int ch, int chEnd);
    bool Get_Spk_Dist(int scene, int source, int ch, int chEnd);
    bool Get_Compressor(int scene, int source, int ch, int chEnd);
    bool Get_Compressor2(int scene, int source, int ch, int chEnd);
    bool Get_EQ(int scene, int source, int ch, int band, int bandEnd);
    bool Get_Input_EQ(int scene, int source, int ch, int band, int bandEnd);
    bool Get_Input_Mix_CH_Trim(int scene, int source, int inCh, int outCh, int outChEnd);
    bool Get_CH_Link(int scene);
    bool Get_CH_Trim_Link(int scene);
    bool Get_CH_Delay_Link(int scene);
    bool Get_CH_Lock(int scene);
    bool Get_Mix_Type(int scene, int source);
    bool Get_Mix_Type2(int scene, int source);
    bool Get_Input_Threshold(int scene, int source, bool immediately);
    bool Get_Input_Noise(int ch, int chEnd, bool immediately);
    bool Get_Mix_Source2(int scene, int source, int ch);
    bool Get_Mix_Source2_CS47048(int scene, int source, int ch);
    bool Get_Ouput_Bridge(int scene, int source, int count);
    bool Get_MemData(std::uint32_t addr);
    bool IRC_Get_Distance(int ch, int chEnd);
    bool IRC_Get_Trim(int ch, int chEnd);
    bool IRC_Get_Spk_Size(int ch, int chEnd);
    bool IRC_Get_Spk_Phase(int ch, int chEnd);
    bool IRC_Get_Spk_Level(int ch, int chEnd);
    bool IRC_Get_Noise_Level(int ch, int chEnd);
    bool IRC_Get_EQ(int ch, int band, int bandEnd);
    bool IRC_Get_Spectrum(int ch, int band, int bandEnd);
    bool Get_Ktv_Item(int item);
    bool Get_Flash_Version();
    bool Get_Bootloader_Version();
    bool Get_Delay_Power_Off_Time();
    bool Get_Acc();
    bool Get_Usb_Power_Pin();
    bool Get_RemOutDelay();
    bool Get_PWD();
    bool Get_Mcu_Text(bool immediately);
    bool Get_Scene_Name(int scene);
    bool Get_Scene_Id();
    bool Get_Scene_Valid();
    bool Get_Scene_0D(int scene);
    bool GetSceneProfile(int scene, int start, int length);

    // Scenes and service. Always immediate.
    // `immediately` only travels to the device as a byte; the request always waits for its reply.
    bool SaveScene(int scene, bool immediately);
    bool ReadScene(int fromScene, int toScene);
    bool DeleteScene(int scene);
    // Name bytes in the device's code page, no terminator; at most 16 go out.
    bool SetSceneName(int scene, std::span<const std::uint8_t> name, int length);
    // At most 53 data bytes go out.
    bool SetSceneProfile(int scene, int start, std::span<const std::uint8_t> data, int length);
    // At most 12 password and 20 remark bytes go out: what the device keeps and reports back.
    bool SetPWD(std::span<const std::uint8_t> password, int length, std::span<const std::uint8_t> remark,
                int remarkLength);
    bool MCU_Reboot_Ctrl();
    bool MCU_Factory_Default();

    // Where replies go; see NotifyTarget. SetNotifyWindow sets the main target.
    void SetNotifyWindow(ReplySink* sink) { mDecoder.SetNotifyTarget(NotifyTarget::Main, sink); }
    void SetNotifyTarget(NotifyTarget target, ReplySink* sink) { mDecoder.SetNotifyTarget(target, sink); }
    void SetPacketObserver(PacketObserver observer);

    int ModelId() const { return mDecoder.ModelId(); }
    std::uint8_t normal_mode() const { return mDecoder.normal_mode(); }
    std::uint8_t BootloaderVersion() const { return mDecoder.BootloaderVersion(); }

    // The buffer every read goes into; callers of ReadHIDData pass it.
    std::uint8_t* ReceiveBuffer() { return mReceiveBuffer.data(); }
    Clock& clock() { return *mClock; }

private:
    static void setLastRequestEnd(RequestEnd end);
    // Sends one operation: to the capture when one is set, else in its own form.
    bool op(const RequestSpec& request, const PayloadWriter& payload, bool immediately = true);

    bool exchange(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype,
                  std::span<const std::uint8_t> payload, int waitMs, const ReplyEcho& echo);
    void logSendStart(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype, Clock::Ms t0);
    bool acquireLink(Clock::Ms deadline, bool forWrite);
    void releaseLink();
    bool writeLocked(std::uint8_t cmd, std::uint8_t subcmd, std::uint8_t optype,
                     std::span<const std::uint8_t> payload);
    bool readLocked(std::uint8_t* buffer, int timeoutMs);
    void drainLocked();
    // Why a wait for a reply ended without one: refused, gone, silent or closed.
    RequestEnd failedWaitEnd() const;
    bool awaitReplyLocked(std::uint8_t type, std::uint8_t subcmd, std::span<const std::uint8_t> request,
                          const ReplyEcho& echo, int waitMs);
    void onPacket(std::uint8_t length, std::uint8_t type, std::span<const std::uint8_t> body);
    HidConnection* connection();
    void McuCmdThread();
    static void logCmd(const McuCmd& cmd);

    std::shared_ptr<HidBackend> mBackend;
    std::shared_ptr<Clock> mClock;
    ReplyDecoder mDecoder;

    // Protects mLinkBusy: the one exchange in progress (the log calls it WRITE_ROPRT). Whoever set
    // it owns mParser, mReadMask, mReceiveBuffer, mExpect*, mMatched, mRefusal and the use of the connection.
    std::mutex mLinkLock;
    std::condition_variable mLinkFree;
    bool mLinkBusy = false;
    ReplyParser mParser;
    SecretMask mReadMask; // follows the reports as the parser does, so it is reset with it
    std::array<std::uint8_t, kOutputReportSize> mReceiveBuffer{};
    bool mExpecting = false;
    std::uint8_t mExpectType = 0;
    std::uint8_t mExpectSub = 0;
    ReplyEcho mExpectEcho; // what the awaited reply repeats of the request
    std::array<std::uint8_t, kMaxRequestPayload> mExpectRequest{}; // the request's payload
    std::size_t mExpectRequestSize = 0;
    bool mMatched = false;
    std::optional<std::uint8_t> mRefusal; // status of an acknowledgement that said "not ready"
    PacketObserver mObserver;             // set before use, called by the owner of the exchange

    // Protects mCapture and mModelParams' copy that encoders read (set rarely, read per request).
    mutable std::mutex mParamsLock;
    RequestCapture mCapture;
    ModelParams mModelParams;

    // Protects mHidHandle (the pointer, not the device behind it), mDevicePath and the open error.
    mutable std::mutex mHandleLock;
    std::unique_ptr<HidConnection> mHidHandle;
    std::string mDevicePath;
    HidOpenError mOpenError = HidOpenError::None;
    std::string mOpenErrorText;
    std::atomic<bool> mOpen{false};
    std::atomic<bool> mGone{false};
    std::atomic<Clock::Ms> mLastWriteTime{0};

    // Protects mCmdQueue, mInFlight and mStop; mQueueWake wakes the sender, mIdleChanged the
    // threads waiting for the queue to drain.
    mutable std::mutex mQueueLock;
    std::condition_variable mQueueWake;
    std::condition_variable mIdleChanged;
    std::deque<McuCmd> mCmdQueue;
    bool mInFlight = false;
    bool mStop = false;
    std::atomic<bool> mQueueEnabled{false};
    std::atomic<bool> mUpgrading{false};

    // Started by the constructor, told to stop by mStop, joined by the destructor.
    std::thread mSender;
};

} // namespace nevrix::device
