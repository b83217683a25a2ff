// Single-value setters, fixed layouts and the variable layouts that are not channel ranges.

#include "app/DebugLog.h"
#include "device/DspDevice.h"
#include "device/RequestShapes.h"

namespace nevrix::device {

namespace {

// Upper bound for the gain index in Noise_Gate_Drc_Gain_Ctrl, which clamps to 0..48. A request for
// 60 goes out as 48, and a request for -3 goes out as 0.
constexpr int kNoiseGateMaxGain = 48;
// Upper bound for the threshold index in Noise_Gate_Threshold_Ctrl, which clamps to 0..31. A
// request for 40 goes out as 31.
constexpr int kNoiseGateMaxThreshold = 31;
// CS_Auto_Setting_Ctrl always sends exactly this many bytes, whatever size of block the caller
// passes.
constexpr std::size_t kCsAutoBlockSize = 52;
// These caps are handed to listCount or rangePayload as the most entries each list request may
// carry.
constexpr int kMaxInputEqBands = 8;
constexpr int kMaxLinkPairs = 18;
constexpr int kMaxResetChannels = 7;
constexpr int kMaxBridges = 17;
constexpr int kMaxRemapInputs = 37;

// Writes one u8 per value, in order. For example, bytesOf({2, 0, 5}) gives the three bytes 2, 0,
// 5. Callers append wider fields to the returned writer.
PayloadWriter bytesOf(std::initializer_list<int> values) {
    PayloadWriter w;
    for (int v : values) {
        w.u8(v);
    }
    return w;
}

// Layout shared by the three link requests: scene, link, the pair count actually written, then a
// from/to byte pair for each. The count byte is n from listCount, not the caller's count, so it
// matches the pairs that follow.
PayloadWriter linkPayload(int scene, int link, int count, std::span<const ChannelPair> pairs) {
    const int n = listCount(count, pairs.size(), kMaxLinkPairs);
    PayloadWriter w = bytesOf({scene, link, n});
    for (int i = 0; i < n; ++i) {
        // Indexing pairs here relies on n being no larger than pairs.size().
        w.u8(pairs[static_cast<std::size_t>(i)].from).u8(pairs[static_cast<std::size_t>(i)].to);
    }
    return w;
}

} // namespace

// Stores one copy of the model parameters and gives the same values to the decoder. This way,
// requests such as EQ_Ctrl are built with the parameters the replies are decoded with. Only the
// low byte of fwModelId is kept, so 0x1234 is stored as 0x34.
void DspDevice::SetModelParams(int fwModelId, int outChannels, int inChannels, bool floatTrim,
                               bool threeDecimalQ, bool noiseToMain) {
    ModelParams p{fwModelId & 0xFF, outChannels, inChannels, floatTrim, threeDecimalQ, noiseToMain};
    {
        // The lock covers only the member write. mDecoder.SetModelParams runs after the lock is
        // released.
        std::lock_guard lock(mParamsLock);
        mModelParams = p;
    }
    mDecoder.SetModelParams(p);
}

// Returns a copy taken under the lock, so a caller reads one consistent set even while
// SetModelParams runs on another thread.
ModelParams DspDevice::GetModelParams() const {
    std::lock_guard lock(mParamsLock);
    return mModelParams;
}

// A capture that tests true diverts every later request made through op away from the link.
// Installing one that tests false restores sending through Send.
void DspDevice::SetRequestCapture(RequestCapture capture) {
    std::lock_guard lock(mParamsLock);
    mCapture = std::move(capture);
}

// Every request in these files passes through here. The capture is copied under mParamsLock and
// called after the lock is released, so the lock is not held while the capture runs. With a
// capture, a payload whose ok() is false is refused and returns false; any other payload goes to
// the capture and returns true without sending. Without a capture, Send receives the payload and
// decides the result.
bool DspDevice::op(const RequestSpec& request, const PayloadWriter& payload, bool immediately) {
    // Until the request reaches the link, this thread's last request is this one, not sent.
    setLastRequestEnd(RequestEnd::NotSent);
    RequestCapture capture;
    {
        std::lock_guard lock(mParamsLock);
        capture = mCapture;
    }
    if (capture) {
        if (!payload.ok()) {
            DebugLog("payload refused, not sent\n");
            return false;
        }
        capture(request, payload.view());
        return true;
    }
    return Send(request, payload, immediately);
}

bool DspDevice::Main_Volume_Ctrl(float gain, bool immediately) {
    DebugLog("Main_Volume_Ctrl: gain(%.1f)\n", static_cast<double>(gain));
    // The gain is passed to requireNumber on the same writer before its scaledTrunc value is
    // written as one signed byte. A capture will refuse the payload whenever ok() reports false.
    return op(dspSet(DspSub::Volume), PayloadWriter().requireNumber(gain).i8(scaledTrunc(gain)), immediately);
}
// The device reports the subwoofer volume, ACC, USB power and remote-out delay as signed bytes:
// these go out as signed bytes too, so that no value beyond the field comes back negated.
bool DspDevice::Subwoofer_Volume_Ctrl(int volume, bool immediately) {
    return op(dspSet(DspSub::SubwooferVolume), PayloadWriter().i8(volume), immediately);
}
bool DspDevice::Mute_Ctrl(int mute, bool immediately) {
    DebugLog("Mute_Ctrl: mute(%d)\n", mute);
    return op(dspSet(DspSub::Mute), bytesOf({mute}), immediately);
}
bool DspDevice::Source_Switch_Ctrl(int source, bool immediately) {
    DebugLog("Source_Switch_Ctrl: source(%d)\n", source);
    return op(dspSet(DspSub::SourceSwitch), bytesOf({source}), immediately);
}
bool DspDevice::Mix_Source_Switch_Ctrl(int source, bool immediately) {
    return op(dspSet(DspSub::MixSourceSwitch), bytesOf({source}), immediately);
}
bool DspDevice::Amp_Mute_Ctrl(int t_mute, bool immediately) {
    return op(dspSet(DspSub::AmpMute), bytesOf({t_mute}), immediately);
}
bool DspDevice::Spk_Ohm_Ctrl(int ohm, bool immediately) {
    return op(dspSet(DspSub::SpkOhm), bytesOf({ohm}), immediately);
}
bool DspDevice::Spk_Ohm13_21_Ctrl(int ohm13, int ohm21, bool immediately) {
    return op(dspSet(DspSub::SpkOhm13_21), bytesOf({ohm13, ohm21}), immediately);
}
bool DspDevice::Rem_Out_Ctrl(int remOut1, int remOut2, bool immediately) {
    return op(dspSet(DspSub::RemOut), bytesOf({remOut1, remOut2}), immediately);
}
bool DspDevice::Noise_Gate_Ctrl(int onoff, bool immediately) {
    return op(dspSet(DspSub::NoiseGate), bytesOf({onoff}), immediately);
}
bool DspDevice::Noise_Gate_Drc_Gain_Ctrl(int index, bool immediately) {
    // The payload is a leading 0 byte followed by the clamped index. For example, an index of 50
    // sends the bytes 0, 48.
    return op(dspSet(DspSub::NoiseGateDrcGain), bytesOf({0, std::clamp(index, 0, kNoiseGateMaxGain)}),
              immediately);
}
bool DspDevice::Noise_Gate_Threshold_Ctrl(int index, bool immediately) {
    // Same two-byte layout as the gain request: a 0 byte, then the clamped index.
    return op(dspSet(DspSub::NoiseGateThreshold), bytesOf({0, std::clamp(index, 0, kNoiseGateMaxThreshold)}),
              immediately);
}
bool DspDevice::Input_Ch_Threshold_Ctrl(int threshold, bool immediately) {
    // Unlike the neighbouring setters, the threshold is written with i8 rather than as an unsigned
    // byte.
    return op(dspSet(DspSub::InputThreshold), PayloadWriter().i8(threshold), immediately);
}
bool DspDevice::Speaker_Config_Ctrl(int config, bool immediately) {
    return op(dspSet(DspSub::SpkChConfig), bytesOf({config}), immediately);
}
bool DspDevice::Remote_CH_Volume_Ctrl(int volume, bool immediately) {
    return op(dspSet(DspSub::RemoteChVolume), bytesOf({volume}), immediately);
}
bool DspDevice::Sel_Remote_CH_Ctrl(int sel_ch, bool immediately) {
    // The selection goes out as two big-endian bytes, so 0x0102 sends 01 02.
    return op(dspSet(DspSub::SelRemoteCh), PayloadWriter().u16be(sel_ch), immediately);
}
bool DspDevice::Auto_On_Ctrl(int scene, int on, bool immediately) {
    return op(dspSet(DspSub::AutoEffectOnOff), bytesOf({scene, on}), immediately);
}
bool DspDevice::CH_Lock_Ctrl(int scene, int lock, bool immediately) {
    return op(dspSet(DspSub::ChLock), bytesOf({scene, lock}), immediately);
}
bool DspDevice::IRC_Active_Bypass_Ctrl(int scene, int bypass, bool immediately) {
    return op(dspSet(DspSub::IrcActiveBypass), bytesOf({scene, bypass}), immediately);
}
bool DspDevice::IRC_Ctrl(int on, int ircch, int irc_eqmode, bool syncMode) {
    DebugLog("IRC_Ctrl: on(%d), ch(0x%x), eqmode(%d)\n", on, ircch, irc_eqmode);
    // The ircch value sits as a 16-bit big-endian field between on and eqmode, giving four bytes
    // in all. syncMode is passed as op's immediately argument.
    return op(dspSet(DspSub::IrcCtrl), PayloadWriter().u8(on).u16be(ircch).u8(irc_eqmode), syncMode);
}
bool DspDevice::IRC_Sel_Test_Module(int module, bool syncMode) {
    return op(dspSet(DspSub::IrcSelTestModule), bytesOf({module}), syncMode);
}
bool DspDevice::IRC_Set_Test_Mic(int on, bool immediately) {
    return op(dspSet(DspSub::IrcTestMic), bytesOf({on}), immediately);
}
bool DspDevice::Mix_Type_Ctrl(int scene, int source, int type, bool immediately) {
    return op(dspSet(DspSub::MixType), bytesOf({scene, source, type}), immediately);
}
bool DspDevice::Mix_Type2_Ctrl(int scene, int source, int type, bool immediately) {
    return op(dspSet(DspSub::MixType2), bytesOf({scene, source, type}), immediately);
}
bool DspDevice::Cross_Source_Mix_Ctrl(int scene, int source, int ch, int vice_source, int vice_ch,
                                      int vice_gain, bool immediately) {
    // All six values are written as unsigned bytes in parameter order. The vice_gain value is the
    // last byte.
    return op(dspSet(DspSub::CrossSourceMix), bytesOf({scene, source, ch, vice_source, vice_ch, vice_gain}),
              immediately);
}
bool DspDevice::Cross_Source_Mix_Ctrl_CS47048(int scene, int source, int ch, int vice_source, int vice_ch,
                                              bool immediately) {
    // This chip takes the channel last.
    return op(dspSet(DspSub::CrossSourceMixCs47048), bytesOf({scene, source, vice_source, vice_ch, ch}),
              immediately);
}
bool DspDevice::Filter_Ctrl(int scene, int source, int ch, int iFilter, int freq, int slope, int type,
                            bool immediately) {
    DebugLog("Filter_Ctrl: scene(%d), channel(%d), filter(%d), freq(%d), slope(%d), type(%d)\n", scene, ch,
             iFilter, freq, slope, type);
    // The payload order is scene, source, ch, iFilter and type, then freq as two big-endian bytes,
    // then slope. Type comes before freq even though it is the last parameter. For example, freq
    // 1000 sends 0x03 0xE8.
    return op(dspSet(DspSub::FilterSet), bytesOf({scene, source, ch, iFilter, type}).u16be(freq).u8(slope),
              immediately);
}
bool DspDevice::DSP_Bypass_Ctrl(int scene, int source, int channel, int bypass, bool immediately) {
    DebugLog("DSP_Bypass_Ctrl: scene(%d), channel(%d), bypass(%d)\n", scene, channel, bypass);
    // The payload holds three bytes: scene, source and bypass.
    return op(dspSet(DspSub::Bypass), bytesOf({scene, source, bypass}), immediately);
}
bool DspDevice::CS_Auto_Setting_Ctrl(std::span<const std::uint8_t> block, bool immediately) {
    // The array is value-initialized, so a block shorter than 52 bytes is padded with zeros. Bytes
    // beyond 52 are dropped, and an empty block sends 52 zero bytes.
    std::array<std::uint8_t, kCsAutoBlockSize> fixed{};
    std::copy_n(block.begin(), std::min(block.size(), fixed.size()), fixed.begin());
    return op(dspSet(DspSub::CsAutoSetting), PayloadWriter().bytes(fixed), immediately);
}
bool DspDevice::Factory_Preset_Ctrl(int mode) {
    // Uses the Immediate form with kPresetReplyWaitMs. op is called without an immediately
    // argument, so the caller has no choice here, and the same holds for Setup_Mode_Ctrl.
    return op(dspSet(DspSub::FactoryPreset, RequestForm::Immediate, kPresetReplyWaitMs), bytesOf({mode}));
}
bool DspDevice::Setup_Mode_Ctrl(int mode) {
    return op(dspSet(DspSub::SetupMode, RequestForm::Immediate, kPresetReplyWaitMs), bytesOf({mode}));
}
bool DspDevice::Set_Acc(int delay, bool immediately) {
    // These three MCU setters share the signed-byte field described above. They differ only in the
    // McuSub they address.
    return op(mcuSet(McuSub::Acc), PayloadWriter().i8(delay), immediately);
}
bool DspDevice::Set_Usb_Power_Pin(int value, bool immediately) {
    return op(mcuSet(McuSub::UsbPowerPin), PayloadWriter().i8(value), immediately);
}
bool DspDevice::Set_RemOutDelay(int delay, bool immediately) {
    return op(mcuSet(McuSub::RemOutDelay), PayloadWriter().i8(delay), immediately);
}
bool DspDevice::Set_Power_Off_Time(int ms, bool immediately) {
    // The time goes out as two big-endian bytes, so 500 sends 0x01 0xF4.
    return op(mcuSet(McuSub::PowerOffDelay), PayloadWriter().u16be(ms), immediately);
}
bool DspDevice::Ktv_Item_Ctrl(int item, int value, bool immediately) {
    // Any item numbered outside MicVol..TrebleGain returns false before op is reached. In that
    // case neither the last request end nor the capture is touched.
    if (item < raw(KtvSub::MicVol) || item > raw(KtvSub::TrebleGain)) {
        DebugLog("Ktv_Item_Ctrl: no KTV item %d, not sent\n", item);
        return false;
    }
    PayloadWriter w;
    // The field width depends on the item. EchoDelay takes two big-endian bytes, BassGain and
    // TrebleGain take a signed byte, and every other item takes one unsigned byte.
    if (item == raw(KtvSub::EchoDelay)) {
        w.u16be(value);
    } else if (item == raw(KtvSub::BassGain) || item == raw(KtvSub::TrebleGain)) {
        w.i8(value); // reported sign-extended
    } else {
        w.u8(value);
    }
    // The Either form lets the caller's immediately flag choose how the request goes.
    return op(ktvSpec(item, OpType::Set, RequestForm::Either), w, immediately);
}
bool DspDevice::Set_MemData(std::uint32_t addr, std::uint32_t data, bool immediately) {
    // Both the address and the data are four little-endian bytes, unlike the big-endian 16-bit
    // fields elsewhere. For example, address 0x1000 sends 00 10 00 00.
    return op(dspSet(DspSub::MemData), PayloadWriter().u32le(addr).u32le(data), immediately);
}

bool DspDevice::EQ_Ctrl(int scene, int source, int ch, int band, int freq, float q, float gain, int type,
                        bool immediately) {
    // The model parameters are read once, and threeDecimalQ then selects one of two Q layouts. The
    // milli form adds a big-endian 16-bit milliPart after the whole byte. The tenths form adds one
    // signed tenthsDigit, so the payloads differ in length by one byte.
    const bool milliQ = GetModelParams().threeDecimalQ;
    PayloadWriter w = bytesOf({scene, source, ch, band});
    // Q is limited by fieldRange to the byte range of the chosen form before it is checked and
    // split.
    const float qField = fieldRange(q, 0.0F, milliQ ? kByteMilliMax : kByteTenthsMax);
    w.requireNumber(q).requireNumber(gain);
    w.u16be(freq).u8(scaledTrunc(qField));
    if (milliQ) {
        w.u16be(milliPart(qField));
    } else {
        w.i8(tenthsDigit(qField));
    }
    // eqGainBytes turns gain and type into two bytes: typeAndWhole, then tenths.
    const EqGainBytes g = eqGainBytes(gain, type);
    w.u8(g.typeAndWhole).u8(g.tenths);
    // The log shows the caller's q and gain as given, not the ranged field values.
    DebugLog("EQ_Ctrl: gain(%.1f), freq(%d), Q(%.3f), type(%d), band(%d), ch(%d), scene(%d)\n",
             static_cast<double>(gain), freq, static_cast<double>(q), type, band, ch, scene);
    return op(dspSet(DspSub::EqCh), w, immediately);
}

bool DspDevice::Input_EQ_Ctrl(int scene, int source, int ch, int band, int bandEnd,
                              std::span<const int> freqs, std::span<const float> qs,
                              std::span<const float> gains, bool immediately) {
    // The three arrays go together: the band count is what all of them hold.
    const std::size_t given = std::min({freqs.size(), qs.size(), gains.size()});
    // The index array holds 0..given-1. rangePayload hands each entry to the lambda, which uses it
    // on freqs, qs and gains together, so no array is read past the shortest one.
    std::vector<int> index(given);
    for (std::size_t i = 0; i < given; ++i) {
        index[i] = static_cast<int>(i);
    }
    // The fixed header is scene, source and ch. Band, bandEnd and the entry cap kMaxInputEqBands
    // are left to rangePayload.
    return op(dspSet(DspSub::InputEqCh),
              rangePayload<int>({scene, source, ch}, band, bandEnd, {}, index, kMaxInputEqBands,
                                [&](PayloadWriter& w, int i) {
                                    const auto k = static_cast<std::size_t>(i);
                                    const float q = fieldRange(qs[k], 0.0F, kByteTenthsMax);
                                    // The gain is shifted by 18 before fieldRange and is then
                                    // written as a signed whole byte and a signed tenths digit.
                                    // For example, -6.0 becomes 12.0 before splitting.
                                    const float g =
                                        fieldRange(gains[k] + 18.0F, kSignedTenthsMin, kSignedTenthsMax);
                                    w.requireNumber(q)
                                        .requireNumber(g)
                                        .u16be(freqs[k])
                                        .u8(scaledTrunc(q))
                                        .i8(tenthsDigit(q))
                                        .i8(scaledTrunc(g))
                                        .i8(tenthsDigit(g));
                                }),
              immediately);
}

bool DspDevice::CH_Link_Ctrl(int scene, int link, int count, std::span<const ChannelPair> pairs,
                             bool immediately) {
    DebugLog("CH_Link_Ctrl: scene(%d), link(%d), count(%d)\n", scene, link, count);
    // CH_Link_Ctrl, CH_Trim_Link_Ctrl and CH_Delay_Link_Ctrl build the same payload and differ
    // only in the DspSub they address.
    return op(dspSet(DspSub::ChLink), linkPayload(scene, link, count, pairs), immediately);
}
bool DspDevice::CH_Trim_Link_Ctrl(int scene, int link, int count, std::span<const ChannelPair> pairs,
                                  bool immediately) {
    return op(dspSet(DspSub::ChTrimLink), linkPayload(scene, link, count, pairs), immediately);
}
bool DspDevice::CH_Delay_Link_Ctrl(int scene, int link, int count, std::span<const ChannelPair> pairs,
                                   bool immediately) {
    return op(dspSet(DspSub::ChDelayLink), linkPayload(scene, link, count, pairs), immediately);
}
bool DspDevice::PEQ_Reset_Ctrl(int scene, int source, int count, std::span<const std::uint8_t> channels,
                               bool immediately) {
    // std::span::first needs n to be no larger than channels.size(). The count byte written is n,
    // not the caller's count.
    const int n = listCount(count, channels.size(), kMaxResetChannels);
    return op(dspSet(DspSub::EqReset),
              bytesOf({scene, source, n}).bytes(channels.first(static_cast<std::size_t>(n))), immediately);
}
bool DspDevice::Output_Bridge_Ctrl(int scene, int source, int count, std::span<const int> bridges,
                                   bool immediately) {
    const int n = listCount(count, bridges.size(), kMaxBridges);
    // Each bridge int is written as one unsigned byte after the n count byte.
    PayloadWriter w = bytesOf({scene, source, n});
    for (int i = 0; i < n; ++i) {
        w.u8(bridges[static_cast<std::size_t>(i)]);
    }
    return op(dspSet(DspSub::OuputBridge), w, immediately);
}
bool DspDevice::Remap_Ch_Ctrl(int scene, int source, int outCh, std::span<const std::uint8_t> inputs,
                              int count, bool immediately) {
    // Unlike the other list setters, no count byte is written. The header is scene, source and
    // outCh, followed by the first n inputs.
    const int n = listCount(count, inputs.size(), kMaxRemapInputs);
    return op(dspSet(DspSub::RemapCh),
              bytesOf({scene, source, outCh}).bytes(inputs.first(static_cast<std::size_t>(n))), immediately);
}
bool DspDevice::Input_Mix_Trim_Ctrl(int scene, int source, int inCh, int outCh, int outChEnd,
                                    std::span<const std::uint8_t> trims, bool immediately) {
    // The fixed bytes are scene, source and inCh, and the range runs over output channels.
    // Input_Mix_Trim_Ctrl2 instead ranges over input channels and passes outCh in rangePayload's
    // fourth argument, where this request passes nothing.
    return op(dspSet(DspSub::InputMixChTrim),
              rangePayload<std::uint8_t>({scene, source, inCh}, outCh, outChEnd, {}, trims,
                                         kMaxInputMixTrimEntries,
                                         [](PayloadWriter& w, std::uint8_t t) { w.u8(t); }),
              immediately);
}
bool DspDevice::Input_Mix_Trim_Ctrl2(int scene, int source, int inCh, int inChEnd, int outCh,
                                     std::span<const std::uint8_t> trims, bool immediately) {
    return op(dspSet(DspSub::InputMixChTrim2),
              rangePayload<std::uint8_t>({scene, source}, inCh, inChEnd, {outCh}, trims,
                                         kMaxInputMixTrimEntries,
                                         [](PayloadWriter& w, std::uint8_t t) { w.u8(t); }),
              immediately);
}
bool DspDevice::Compressor_Ctrl(int scene, int source, int ch, int bypass, float threshold, float ratio,
                                int attack, int release, float knee, bool immediately) {
    // The threshold is raised by 100 before fieldRange, so -30 becomes 70. Each of t, r and k is
    // written as an unsigned whole byte followed by a signed tenths digit, then attack and release
    // follow as two big-endian bytes each.
    const float t = fieldRange(threshold + 100.0F, 0.0F, kByteTenthsMax);
    const float r = fieldRange(ratio, 0.0F, kByteTenthsMax);
    const float k = fieldRange(knee, 0.0F, kByteTenthsMax);
    PayloadWriter w = bytesOf({scene, source, ch, bypass});
    w.requireNumber(t)
        .requireNumber(r)
        .requireNumber(k)
        .u8(scaledTrunc(t))
        .i8(tenthsDigit(t))
        .u8(scaledTrunc(r))
        .i8(tenthsDigit(r))
        .u8(scaledTrunc(k))
        .i8(tenthsDigit(k))
        .u16be(attack)
        .u16be(release);
    return op(dspSet(DspSub::CompressorSetting), w, immediately);
}

} // namespace nevrix::device
