// Channel-range setters: header scene, source, ch, chEnd, then one entry per channel of the range.

#include "app/DebugLog.h"
#include "device/DspDevice.h"
#include "device/RequestShapes.h"

#include <string>

namespace nevrix::device {

namespace {

// A trim's whole decibels and hundredths each travel in a signed byte.
constexpr float kSignedTrimMin = -128.99F;
constexpr float kSignedTrimMax = 127.99F;

// Shared by every one-byte-per-channel setter below. The header holds scene and source, each value
// is written as a single unscaled u8, and kMaxByteEntries is passed as rangePayload's limit
// argument. These setters therefore differ only in the DspSub they are sent under.
PayloadWriter byteRange(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> values) {
    return rangePayload<std::uint8_t>({scene, source}, ch, chEnd, {}, values, kMaxByteEntries,
                                      [](PayloadWriter& w, std::uint8_t v) { w.u8(v); });
}

void logByteRange(const char* name, int scene, int ch, int chEnd, std::span<const std::uint8_t> values) {
    std::string line;
    for (int c = ch; c <= chEnd && static_cast<std::size_t>(c - ch) < values.size(); ++c) {
        line += std::to_string(values[static_cast<std::size_t>(c - ch)]) + ", ";
    }
    DebugLog("%s: scene(%d), ch %d~%d: %s\n", name, scene, ch, chEnd, line.c_str());
}

} // namespace

bool DspDevice::Mute_Ch_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> mutes,
                             bool immediately) {
    // Logged before the payload is built, so the line appears whatever op then returns; the result
    // is op's, and immediately is passed on unchanged.
    logByteRange("Mute_Ch_Ctrl", scene, ch, chEnd, mutes);
    return op(dspSet(DspSub::MuteCh), byteRange(scene, source, ch, chEnd, mutes), immediately);
}
bool DspDevice::Phase_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> phases,
                           bool immediately) {
    logByteRange("Phase_Ctrl", scene, ch, chEnd, phases);
    return op(dspSet(DspSub::PhaseCh), byteRange(scene, source, ch, chEnd, phases), immediately);
}
bool DspDevice::Solo_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> solos,
                          bool immediately) {
    logByteRange("Solo_Ctrl", scene, ch, chEnd, solos);
    return op(dspSet(DspSub::ChSolo), byteRange(scene, source, ch, chEnd, solos), immediately);
}
bool DspDevice::PEQ_Bypass_Ctrl(int scene, int source, int ch, int chEnd,
                                std::span<const std::uint8_t> bypasses, bool immediately) {
    logByteRange("PEQ_Bypass_Ctrl", scene, ch, chEnd, bypasses);
    return op(dspSet(DspSub::EqBypass), byteRange(scene, source, ch, chEnd, bypasses), immediately);
}
bool DspDevice::Compressor_Ch_Ctrl(int scene, int source, int ch, int chEnd,
                                   std::span<const std::uint8_t> ons, bool immediately) {
    logByteRange("Compressor_Ch_Ctrl", scene, ch, chEnd, ons);
    return op(dspSet(DspSub::CompressorOnCh), byteRange(scene, source, ch, chEnd, ons), immediately);
}
bool DspDevice::CH_Type_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> types,
                             bool immediately) {
    logByteRange("CH_Type_Ctrl", scene, ch, chEnd, types);
    return op(dspSet(DspSub::ChType), byteRange(scene, source, ch, chEnd, types), immediately);
}
bool DspDevice::HPF_Q_Fact_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> modes,
                                bool immediately) {
    // The Q-factor mode, input mute, input phase and input trim setters are built like the ones
    // above but write no log line.
    return op(dspSet(DspSub::HpfQFactMode), byteRange(scene, source, ch, chEnd, modes), immediately);
}
bool DspDevice::LPF_Q_Fact_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> modes,
                                bool immediately) {
    return op(dspSet(DspSub::LpfQFactMode), byteRange(scene, source, ch, chEnd, modes), immediately);
}
bool DspDevice::Mute_Input_Ch_Ctrl(int scene, int source, int ch, int chEnd,
                                   std::span<const std::uint8_t> mutes, bool immediately) {
    return op(dspSet(DspSub::InputChMute), byteRange(scene, source, ch, chEnd, mutes), immediately);
}
bool DspDevice::Input_Phase_Ctrl(int scene, int source, int ch, int chEnd,
                                 std::span<const std::uint8_t> phases, bool immediately) {
    return op(dspSet(DspSub::InputChPhase), byteRange(scene, source, ch, chEnd, phases), immediately);
}
bool DspDevice::Input_Trim_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint8_t> gains,
                                bool immediately) {
    // Unlike Trim_Ctrl, these gains are raw bytes: no limits and no hundredths byte are applied
    // here.
    return op(dspSet(DspSub::InputTrimCh), byteRange(scene, source, ch, chEnd, gains), immediately);
}

bool DspDevice::Delay_Ctrl(int scene, int source, int ch, int chEnd, std::span<const float> delays,
                           bool immediately) {
    // One log line per channel, covering the shorter of the range and the span, printed to three
    // decimals.
    for (int c = ch; c <= chEnd && static_cast<std::size_t>(c - ch) < delays.size(); ++c) {
        DebugLog("Delay_Ctrl: scene(%d), channel(%d), delay(%.3f)\n", scene, c,
                 static_cast<double>(delays[static_cast<std::size_t>(c - ch)]));
    }
    return op(dspSet(DspSub::DelayCh),
              rangePayload<float>({scene, source}, ch, chEnd, {}, delays, kMaxDelayEntries,
                                  [](PayloadWriter& w, float d) {
                                      // Each channel's entry is three bytes: a u8 from scaledTrunc
                                      // and a big-endian u16 from milliPart. Both are taken from
                                      // the delay after fieldRange with the limits 0 and
                                      // kByteMilliMax.
                                      const float ms = fieldRange(d, 0.0F, kByteMilliMax);
                                      w.requireNumber(ms).u8(scaledTrunc(ms)).u16be(milliPart(ms));
                                  }),
              immediately);
}

bool DspDevice::Trim_Ctrl(int scene, int source, int ch, int chEnd, std::span<const float> trims,
                          bool immediately) {
    // Read once per call. With floatTrim set, each channel takes two signed bytes, whole decibels
    // then hundredths; without it only the whole byte goes out, so the same trims build payloads
    // of different lengths on different models.
    const bool hundredths = GetModelParams().floatTrim;
    std::string line;
    for (int c = ch; c <= chEnd && static_cast<std::size_t>(c - ch) < trims.size(); ++c) {
        char item[32];
        // snprintf cuts the text at sizeof item, so an unusually large value shortens its own log
        // item instead of writing past the buffer.
        std::snprintf(item, sizeof item, "%.2f, ",
                      static_cast<double>(trims[static_cast<std::size_t>(c - ch)]));
        line += item;
    }
    DebugLog("Trim_Ctrl: scene(%d), ch %d~%d: %s\n", scene, ch, chEnd, line.c_str());
    return op(dspSet(DspSub::TrimCh),
              rangePayload<float>({scene, source}, ch, chEnd, {}, trims, kMaxTrimEntries,
                                  [hundredths](PayloadWriter& w, float t) {
                                      // fieldRange gets the limits -128.99 and 127.99, whose whole
                                      // part and hundredths are the values the signed bytes below
                                      // carry.
                                      const float db = fieldRange(t, kSignedTrimMin, kSignedTrimMax);
                                      const auto whole = scaledTrunc(db);
                                      w.requireNumber(db).i8(whole);
                                      if (hundredths) {
                                          // The remainder keeps the trim's sign: if whole is -3
                                          // for a trim of -3.25, frac is -0.25 and the second byte
                                          // comes from scaledTrunc(-0.25, 100.0).
                                          const float frac = db - static_cast<float>(whole);
                                          w.i8(scaledTrunc(frac, 100.0));
                                      }
                                  }),
              immediately);
}

bool DspDevice::Spk_Dist_Ctrl(int scene, int source, int ch, int chEnd,
                              std::span<const std::uint16_t> distances, bool immediately) {
    // Distances go out as given, two bytes big-endian per channel, with no range check in this
    // function.
    return op(dspSet(DspSub::SpkDist),
              rangePayload<std::uint16_t>({scene, source}, ch, chEnd, {}, distances, kMaxDistEntries,
                                          [](PayloadWriter& w, std::uint16_t d) { w.u16be(d); }),
              immediately);
}

bool DspDevice::Mix_Ch_Ctrl(int scene, int source, int ch, int chEnd, std::span<const std::uint32_t> masks,
                            bool immediately) {
    // width is the number of bytes per channel's mask, taken from maskWidth of the model's input
    // channel count.
    const int width = maskWidth(GetModelParams().inChannels);
    for (int c = ch; c <= chEnd && static_cast<std::size_t>(c - ch) < masks.size(); ++c) {
        DebugLog("Mix_Ch_Ctrl: scene(%d), source(%d), output_channel(%d), input_ch(0x%x)\n", scene, source, c,
                 masks[static_cast<std::size_t>(c - ch)]);
    }
    return op(dspSet(DspSub::MixCh),
              rangePayload<std::uint32_t>({scene, source}, ch, chEnd, {}, masks, kMaxMaskEntries,
                                          [width](PayloadWriter& w, std::uint32_t m) {
                                              // Most significant byte first: with width 2 the mask
                                              // 0x0103 goes out as 0x01, 0x03, and bits above
                                              // width * 8 are not sent. A width of 0 or less
                                              // writes nothing.
                                              for (int b = width - 1; b >= 0; --b) {
                                                  w.u8((m >> (8 * b)) & 0xFFU);
                                              }
                                          }),
              immediately);
}

bool DspDevice::Compressor_Ctrl2(int scene, int source, int ch, int chEnd,
                                 std::span<const Compressor2Setting> settings, bool immediately) {
    return op(dspSet(DspSub::CompressorSetting2),
              rangePayload<Compressor2Setting>(
                  {scene, source}, ch, chEnd, {}, settings, kMaxCompressorEntries,
                  [&](PayloadWriter& w, const Compressor2Setting& s) {
                      // Release travels in seconds and tenths of a second.
                      const float r = fieldRange(static_cast<float>(static_cast<double>(s.release) * 0.001),
                                                 0.0F, kByteTenthsMax);
                      // Threshold is limited with kSignedTenthsMin and kSignedTenthsMax. Release
                      // is multiplied by 0.001 before its fieldRange, so 2500 is handled as 2.5.
                      const float t = fieldRange(s.threshold, kSignedTenthsMin, kSignedTenthsMax);
                      // Entry layout: threshold whole and tenths as signed bytes, attack as an
                      // unchanged big-endian u16, then release whole and tenths as unsigned bytes.
                      w.requireNumber(t)
                          .i8(scaledTrunc(t))
                          .i8(tenthsDigit(t))
                          .u16be(s.attack)
                          .u8(scaledTrunc(r))
                          .u8(tenthsDigit(r));
                      // Logged from inside the writer, so one line appears per entry as the
                      // payload is built, after that entry's bytes were written.
                      DebugLog("Compressor_Ctrl2: scene(%d), channel(%d), threshold(%g), attack(%d), "
                               "release(%u)\n",
                               scene, ch, static_cast<double>(s.threshold), s.attack, s.release);
                  }),
              immediately);
}

} // namespace nevrix::device
