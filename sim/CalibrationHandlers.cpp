// The virtual device's answers to the calibration requests, over the run of CalibrationRun.h.

#include "app/DebugLog.h"
#include "device/ByteReader.h"
#include "sim/Handlers.h"
#include "sim/VirtualDevice.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace nevrix::sim {

using namespace nevrix::device;

namespace {

// Values of the first payload byte of a calibration Set.
constexpr std::uint8_t kCmdStop = 0;
constexpr std::uint8_t kCmdStart = 1;
constexpr std::uint8_t kCmdApply = 2;
constexpr std::uint8_t kCmdDiscard = 3;
// Bits of run.modules; each is tested on its own with &.
constexpr std::uint8_t kModuleEq = 1;
constexpr std::uint8_t kModuleDelay = 2;
constexpr std::uint8_t kModulePhase = 4;
// Sound travels 0.343 m per millisecond (343 m/s).
constexpr double kSoundMetresPerMs = 0.343;

// Keeps the low 8 bits, so a negative value becomes its two's complement byte: b(-3) is 0xFD.
std::uint8_t b(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

Reply update(DspSub sub, std::vector<std::uint8_t> payload) {
    return {PacketType::Dsp, raw(sub), OpType::Update, std::move(payload)};
}

bool selected(const IrcRun& run, int ch) {
    // Bit ch of the run's mask; a negative channel or one at or beyond kIrcChannels is never
    // selected.
    return ch >= 0 && ch < kIrcChannels && (run.mask >> ch & 1U) != 0;
}

// Header, then the entries first..last that fit one report; the header's last byte says where the
// reply stops.
std::vector<std::uint8_t> entries(std::vector<std::uint8_t> header, int first, int last, std::size_t size,
                                  const std::function<void(int, std::vector<std::uint8_t>&)>& entry) {
    // room is how many entries of `size` bytes fit after the header. last is cut to the last entry
    // that fits, and the header's last byte is overwritten with it; when last ends up below first,
    // the byte says first and the reply carries no entries.
    const int room = static_cast<int>((kMaxReplyPayload - header.size()) / size);
    last = std::min(last, first + room - 1);
    header.back() = b(std::max(last, first));
    for (int k = first; k <= last; ++k) {
        entry(k, header);
    }
    return header;
}

// Measures every selected channel and lays out the statuses of the run.
void startRun(DeviceState& s, std::uint16_t mask, std::uint8_t modules) {
    // Every run starts from an empty status list with nothing pending, whatever the previous run
    // left.
    IrcRun& run = s.irc;
    run.mask = mask;
    run.modules = modules;
    run.pending = false;
    run.steps.clear();
    run.next = 0;
    // Roles come from scene 0, source 0, the same setting applyResult later writes.
    const SourceWire& live = s.scenes[0].sources[0];
    std::vector<int> channels;
    bool silent = false;
    // Only channels below both kIrcChannels and the model's output count are measured.
    for (int c = 0; c < std::min(kIrcChannels, s.model.outChannels); ++c) {
        if (!selected(run, c)) {
            continue;
        }
        channels.push_back(c);
        // No speaker answers on a channel without a role or one whose speaker is silent.
        silent = silent || live.channels[static_cast<std::size_t>(c)].type == 0 ||
                 (run.silentSpeakers >> c & 1U) != 0;
    }
    // Progress stays 0 here and is filled in below once the number of statuses is known.
    auto step = [&](std::uint8_t status, int data = 0, std::uint8_t reason = 0) {
        run.steps.push_back({status, b(data), 0, reason});
    };
    // A successful run over two channels without EQ has 12 statuses: start, speaker check, level,
    // location, two distances, trim, response, two spectra, test data and done. A failed run has
    // 3.
    step(kIrcStart);
    step(kIrcSpeakerCheck);
    if (run.noMicrophone) {
        step(kIrcFail, 0, kIrcFailNoMic);
    } else if (silent || channels.empty()) {
        step(kIrcFail, 0, kIrcFailNoSpeaker);
    } else {
        step(kIrcLevel);
        step(kIrcLocation);
        for (int c : channels) {
            step(kIrcDistanceReady, c);
        }
        step(kIrcTrim);
        if ((modules & kModuleEq) != 0) {
            step(kIrcEq);
            for (int c : channels) {
                step(kIrcEqReady, c);
            }
        }
        step(kIrcResponse);
        for (int c : channels) {
            step(kIrcSpectrumReady, c);
        }
        step(kIrcTestData);
        step(kIrcDone);
    }
    const std::size_t n = run.steps.size();
    // Progress climbs to 100 at the last status: with 12 statuses, status k = 5 gets 500/11 = 45.
    // n is always at least 3, so n - 1 is never zero; a failure keeps progress 0.
    for (std::size_t k = 0; k < n; ++k) {
        auto& st = run.steps[k];
        st.progress = st.status == kIrcFail ? st.progress : b(static_cast<int>(100 * k / (n - 1)));
    }

    // The measurement: levels are matched to the quietest speaker, arrival times to the farthest.
    double farthest = 0;
    int quietest = 0;
    bool first = true;
    for (int c : channels) {
        auto& r = run.results[static_cast<std::size_t>(c)];
        const CabinSpeaker sp = cabinSpeaker(run.seed, c, live.channels[static_cast<std::size_t>(c)].type);
        r = {};
        // Distance is kept to whole centimetres and level to whole dB.
        r.distanceM = std::round(sp.distanceM * 100) / 100;
        r.inverted = sp.inverted;
        r.levelDb = static_cast<int>(std::lround(sp.levelDb));
        farthest = std::max(farthest, r.distanceM);
        quietest = first ? r.levelDb : std::min(quietest, r.levelDb);
        first = false;
    }
    for (int c : channels) {
        auto& r = run.results[static_cast<std::size_t>(c)];
        const CabinSpeaker sp = cabinSpeaker(run.seed, c, live.channels[static_cast<std::size_t>(c)].type);
        // Levels of 2, -1 and 3 dB give a quietest of -1 and attenuations of 3, 0 and 4.
        r.attenuationDb = r.levelDb - quietest;
        // A speaker at 0.95 m, with the farthest at 1.52 m, waits 0.57 / 0.343 = 1.662 ms, rounded
        // to microseconds.
        r.delayMs = std::round((farthest - r.distanceM) / kSoundMetresPerMs * 1000) / 1000;
        for (int k = 0; k < kCabinSpectrumPoints; ++k) {
            r.spectrumDb[static_cast<std::size_t>(k)] =
                std::round((cabinResponseDb(sp, cabinSpectrumHz(k)) - sp.levelDb) * 100) / 100;
        }
        if ((modules & kModuleEq) != 0) {
            // Without the EQ module the bands stay as the reset above left them.
            r.bands = correctionFor(r.spectrumDb, sp);
        }
    }
    DebugLog("virtual device: calibration of mask 0x%x, modules %d, %d statuses\n", mask, modules,
             static_cast<int>(run.steps.size()));
}

// Writes the kept result into the live setting, where the main page reads it.
void applyResult(DeviceState& s) {
    // Uses the mask, modules and results of the last startRun.
    IrcRun& run = s.irc;
    auto& live = s.scenes[0].sources[0].channels;
    for (int c = 0; c < kIrcChannels; ++c) {
        if (!selected(run, c)) {
            continue;
        }
        const auto& r = run.results[static_cast<std::size_t>(c)];
        auto& ch = live[static_cast<std::size_t>(c)];
        // Models with floatTrim take the attenuation as it is; others take it negated, so 4 dB
        // becomes 0xFC. The second byte is always 0.
        ch.trim = s.model.floatTrim ? std::array<std::uint8_t, 2>{b(r.attenuationDb), 0}
                                    : std::array<std::uint8_t, 2>{b(-r.attenuationDb), 0};
        if ((run.modules & kModuleDelay) != 0) {
            // 1.662 ms becomes whole 1 and 662 thousandths, stored as {1, 0x02, 0x96}.
            const int whole = static_cast<int>(r.delayMs);
            const int milli = static_cast<int>(std::lround((r.delayMs - whole) * 1000));
            ch.delay = {b(whole), b(milli >> 8), b(milli)};
        }
        if ((run.modules & kModulePhase) != 0) {
            ch.phase = r.inverted ? 1 : 0;
        }
        if ((run.modules & kModuleEq) != 0) {
            for (std::size_t k = 0; k < r.bands.size(); ++k) {
                const auto& band = r.bands[k];
                // Gain in tenths with an offset of 18 dB: -8.3 dB becomes 97 tenths, stored as 9
                // and 7.
                const int tenths = static_cast<int>(std::lround((band.gainDb + 18) * 10));
                const int qWhole = static_cast<int>(band.q);
                // Q 1.4 splits into 1 and 400 thousandths: three-decimal models get 400 as two
                // bytes (0x01, 0x90), others get 40 hundredths in e[3].
                const int qMilli = static_cast<int>(std::lround((band.q - qWhole) * 1000));
                auto& e = ch.eq[k];
                e = {b(band.hz >> 8), b(band.hz), b(qWhole), 0, 0, b(tenths / 10), b(tenths % 10)};
                if (s.model.threeDecimalQ) {
                    e[3] = b(qMilli >> 8);
                    e[4] = b(qMilli);
                } else {
                    e[3] = b(qMilli / 10);
                }
            }
        }
    }
    DebugLog("virtual device: calibration applied to mask 0x%x\n", run.mask);
}

void ircCtrl(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    IrcRun& run = s.irc;
    // A Set carries a command; any other operation is a poll, which advances the run by one
    // status.
    const bool isSet = p.optype == raw(OpType::Set);
    if (isSet) {
        if (p.payload.size() < 4) {
            return refuse(s, p, "calibration command too short");
        }
        std::copy_n(p.payload.begin(), 4, s.global.ircCtrl.begin());
        const std::uint8_t cmd = p.payload[0];
        if (cmd == kCmdStart) {
            // The mask is big-endian in payload bytes 1 and 2; the modules come from the global
            // test-module setting, not from this packet.
            startRun(s, static_cast<std::uint16_t>(p.payload[1] << 8 | p.payload[2]), s.global.ircTestModule);
            // startRun always leaves at least three statuses; the start status is answered now and
            // the first poll returns the speaker check.
            run.current = run.steps.front();
            run.next = 1;
        } else if (cmd == kCmdStop) {
            run.steps.clear();
            run.pending = false;
            // Any other command byte is stored in the global control bytes but changes nothing in
            // the run.
            run.current = {kIrcExit, 0, 0, 0};
        } else if (cmd == kCmdApply || cmd == kCmdDiscard) {
            // A result is written only by Apply while one is pending; Discard, or Apply with
            // nothing pending, only clears the flag.
            if (run.pending && cmd == kCmdApply) {
                applyResult(s);
            }
            run.pending = false;
        }
    } else if (run.next < run.steps.size()) {
        // Each poll finds the run one step further.
        run.current = run.steps[run.next++];
        // Reaching the done status makes the result pending; polls after the last status change
        // neither the status nor the flag.
        run.pending = run.current.status == kIrcDone;
    }
    const IrcStep& st = run.current;
    // Every call answers with the current status as five bytes: status, data, 0, progress and
    // reason.
    out.push_back(update(DspSub::IrcCtrl, {st.status, st.data, 0, st.progress, st.reason}));
}

void ircDistance(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto first = r.u8();
    const auto last = r.u8();
    if (!r.ok()) {
        return refuse(s, p, "range missing");
    }
    out.push_back(update(DspSub::IrcDistance,
                         entries({*first, *last}, *first, std::min<int>(*last, kIrcChannels - 1), 2,
                                 [&](int c, std::vector<std::uint8_t>& o) {
                                     // Two bytes per channel, metres then centimetres: 1.52 m is
                                     // sent as {1, 52}.
                                     const int cm = static_cast<int>(std::lround(
                                         s.irc.results[static_cast<std::size_t>(c)].distanceM * 100));
                                     o.push_back(b(cm / 100));
                                     o.push_back(b(cm % 100));
                                 })));
}

// One byte per channel from Value: the trim, the phase, the level or a constant 0; negative values
// wrap as b() makes them.
template <DspSub Sub, int (*Value)(const IrcChannelResult&)>
void ircChannelBytes(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto first = r.u8();
    const auto last = r.u8();
    if (!r.ok()) {
        return refuse(s, p, "range missing");
    }
    out.push_back(update(Sub, entries({*first, *last}, *first, std::min<int>(*last, kIrcChannels - 1), 1,
                                      [&](int c, std::vector<std::uint8_t>& o) {
                                          o.push_back(b(Value(s.irc.results[static_cast<std::size_t>(c)])));
                                      })));
}

void ircEq(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto ch = r.u8();
    const auto first = r.u8();
    const auto last = r.u8();
    if (!r.ok()) {
        return refuse(s, p, "range missing");
    }
    // The channel and the first band must exist; last is cut to the final band.
    if (*ch >= kIrcChannels || *first >= kCabinCorrectionBands) {
        return refuse(s, p, "no such channel or correction band");
    }
    const auto& bands = s.irc.results[*ch].bands;
    out.push_back(update(
        DspSub::IrcEq, entries({*ch, *first, *last}, *first, std::min<int>(*last, kCabinCorrectionBands - 1),
                               6, [&](int k, std::vector<std::uint8_t>& o) {
                                   const auto& band = bands[static_cast<std::size_t>(k)];
                                   // Six bytes per band: frequency high and low, Q in hundredths
                                   // split (1.4 is sent as {1, 40}) and gain with the +18 dB
                                   // offset in tenths, as in applyResult.
                                   const int q = static_cast<int>(std::lround(band.q * 100));
                                   const int g = static_cast<int>(std::lround((band.gainDb + 18) * 10));
                                   o.insert(o.end(), {b(band.hz >> 8), b(band.hz), b(q / 100), b(q % 100),
                                                      b(g / 10), b(g % 10)});
                               })));
}

void ircSpectrum(DeviceState& s, const RecordedPacket& p, std::vector<Reply>& out) {
    ByteReader r(p.payload);
    const auto ch = r.u8();
    const auto first = r.u8();
    const auto last = r.u8();
    if (!r.ok()) {
        return refuse(s, p, "range missing");
    }
    if (*ch >= kIrcChannels || *first >= kCabinSpectrumPoints) {
        return refuse(s, p, "no such channel or spectrum point");
    }
    const auto& spectrum = s.irc.results[*ch].spectrumDb;
    out.push_back(
        update(DspSub::IrcSpectrum,
               entries({*ch, *first, *last}, *first, std::min<int>(*last, kCabinSpectrumPoints - 1), 5,
                       [&](int k, std::vector<std::uint8_t>& o) {
                           // The frequency is sent as whole hertz in two bytes plus hundredths:
                           // point 60, about 632.46 Hz, becomes {0x02, 0x78, 46}.
                           const int hz100 = static_cast<int>(std::lround(cabinSpectrumHz(k) * 100));
                           // The level is clamped to ±99 dB and sent in hundredths; C++ division
                           // truncates, so -3.25 dB gives -3 and -25, sent as 0xFD and 0xE7.
                           const int db100 = static_cast<int>(std::lround(
                               std::clamp(spectrum[static_cast<std::size_t>(k)], -99.0, 99.0) * 100));
                           o.insert(o.end(), {b(hz100 / 100 >> 8), b(hz100 / 100), b(hz100 % 100),
                                              b(db100 / 100), b(db100 % 100)});
                       })));
}

// Byte sources for the one-byte handlers in the table below.
int trimOf(const IrcChannelResult& r) {
    return r.attenuationDb;
}
int phaseOf(const IrcChannelResult& r) {
    return r.inverted ? 1 : 0;
}
int levelOf(const IrcChannelResult& r) {
    return r.levelDb;
}
int noValue(const IrcChannelResult&) {
    return 0;
}

} // namespace

// One table row: a Dsp packet, its sub-type and the handler that answers it.
#define ROW(SUB, HANDLER)                                                                                    \
    { PacketType::Dsp, raw(DspSub::SUB), HANDLER }

const HandlerRow kCalibrationHandlers[] = {
    ROW(IrcCtrl, ircCtrl),
    ROW(IrcDistance, ircDistance),
    ROW(IrcTrim, (ircChannelBytes<DspSub::IrcTrim, trimOf>)),
    ROW(IrcEq, ircEq),
    ROW(IrcSpkSize, (ircChannelBytes<DspSub::IrcSpkSize, noValue>)),
    ROW(IrcSpkPhase, (ircChannelBytes<DspSub::IrcSpkPhase, phaseOf>)),
    ROW(IrcSpkLevel, (ircChannelBytes<DspSub::IrcSpkLevel, levelOf>)),
    ROW(IrcSpectrum, ircSpectrum),
    ROW(IrcNoiseLevel, (ircChannelBytes<DspSub::IrcNoiseLevel, noValue>)),
};

#undef ROW

// A span over the static table; it stays valid for the whole program.
std::span<const HandlerRow> calibrationHandlers() {
    return kCalibrationHandlers;
}

} // namespace nevrix::sim
