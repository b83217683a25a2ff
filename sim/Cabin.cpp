/*
 * Builds a repeatable simulated speaker for each output channel and evaluates its response.
 * cabinSpeaker seeds a local splitmix64 generator from seed, channel and role, looks up the role's
 * driver and place in kRoles, and varies distance, level, polarity, roll-off corners and three
 * resonances around the table values. cabinResponseDb adds to the level a roll-off term at each
 * corner and the resonances, each computed by peakingBandDb. correctionFor fits peaking bands
 * greedily to a measured shape on the 121-point grid of cabinSpectrumHz. The tables and the
 * generator stay in the anonymous namespace.
 */
#include "sim/Cabin.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nevrix::sim {

namespace {

// splitmix64: the same numbers on every platform and standard library.
class Random {
public:
    // The same seed always yields the same sequence of numbers.
    explicit Random(std::uint64_t seed) : mState(seed) {}
    double next() { // [0, 1)
        // The state advances by a fixed odd increment; the two multiply and xor-shift rounds then
        // mix it.
        std::uint64_t z = (mState += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        // Shifting right by 11 leaves 53 bits; dividing by 2^53 gives a value in [0, 1) that a
        // double holds exactly.
        return static_cast<double>(z >> 11) / 9007199254740992.0;
    }
    // A uniform value in [lo, hi).
    double between(double lo, double hi) { return lo + (hi - lo) * next(); }

private:
    std::uint64_t mState;
};

enum class Driver { Tweeter, Midrange, Woofer, MidTweeter, MidWoofer, Full, Subwoofer };
enum class Place { FrontLeft, FrontRight, RearLeft, RearRight, Center, Trunk };

// Output roles 1..28 by their names: front left tweeter, midrange, woofer, mid-tweeter, mid-woofer,
// full range; the same front right; rear left tweeter, woofer, full; the same rear right; centre
// tweeter, woofer, full; left, right and mono subwoofer; rear left and right midrange; two pairs of
// full-range extras.
struct RoleRow {
    Driver driver;
    Place place;
};
// Indexed by output role 0..28; role 0 maps to a full-range centre speaker, and cabinSpeaker also
// uses entry 0 for any role outside the table. The three subwoofer roles share the trunk.
constexpr RoleRow kRoles[29] = {
    {Driver::Full, Place::Center},           {Driver::Tweeter, Place::FrontLeft},
    {Driver::Midrange, Place::FrontLeft},    {Driver::Woofer, Place::FrontLeft},
    {Driver::MidTweeter, Place::FrontLeft},  {Driver::MidWoofer, Place::FrontLeft},
    {Driver::Full, Place::FrontLeft},        {Driver::Tweeter, Place::FrontRight},
    {Driver::Midrange, Place::FrontRight},   {Driver::Woofer, Place::FrontRight},
    {Driver::MidTweeter, Place::FrontRight}, {Driver::MidWoofer, Place::FrontRight},
    {Driver::Full, Place::FrontRight},       {Driver::Tweeter, Place::RearLeft},
    {Driver::Woofer, Place::RearLeft},       {Driver::Full, Place::RearLeft},
    {Driver::Tweeter, Place::RearRight},     {Driver::Woofer, Place::RearRight},
    {Driver::Full, Place::RearRight},        {Driver::Tweeter, Place::Center},
    {Driver::Woofer, Place::Center},         {Driver::Full, Place::Center},
    {Driver::Subwoofer, Place::Trunk},       {Driver::Subwoofer, Place::Trunk},
    {Driver::Subwoofer, Place::Trunk},       {Driver::Midrange, Place::RearLeft},
    {Driver::Midrange, Place::RearRight},    {Driver::Full, Place::RearLeft},
    {Driver::Full, Place::RearRight},
};

struct DriverRow {
    double lowHz, highHz, levelDb;
};
// Corner frequencies of the pass band and the level in it, in dB relative to equal drive; Full
// falls through to the default row.
DriverRow driverRow(Driver d) {
    switch (d) {
    case Driver::Tweeter:
        return {2200, 19000, -2};
    case Driver::Midrange:
        return {180, 7000, 0};
    case Driver::Woofer:
        return {45, 2500, 1};
    case Driver::MidTweeter:
        return {250, 18000, -1};
    case Driver::MidWoofer:
        return {55, 6000, 1};
    case Driver::Subwoofer:
        return {22, 160, 4};
    case Driver::Full:
        break;
    }
    return {70, 16000, 0};
}

// From the driver's seat: a tweeter sits high on the pillar, a woofer low in the door.
double placeDistanceM(Place p, Driver d) {
    // Only tweeters and mid-tweeters count as high, and only the front places depend on it;
    // distances are in metres.
    const bool high = d == Driver::Tweeter || d == Driver::MidTweeter;
    switch (p) {
    case Place::FrontLeft:
        return high ? 0.72 : 0.95;
    case Place::FrontRight:
        return high ? 1.28 : 1.46;
    case Place::RearLeft:
        return 1.12;
    case Place::RearRight:
        return 1.52;
    case Place::Center:
        return 0.9;
    case Place::Trunk:
        break;
    }
    // The trunk, and any place the switch does not list, is 1.95 m away.
    return 1.95;
}

} // namespace

CabinSpeaker cabinSpeaker(std::uint32_t seed, int channel, int role) {
    const RoleRow row = role >= 0 && role < static_cast<int>(std::size(kRoles)) ? kRoles[role] : kRoles[0];
    // Unsigned arithmetic wraps, so the mix is defined for any input; a change of seed, channel or
    // role gives another stream, while the same triple always gives the same speaker.
    Random rnd(static_cast<std::uint64_t>(seed) * 0x9E3779B97F4A7C15ULL +
               static_cast<std::uint64_t>(channel) * 0xBF58476D1CE4E5B9ULL +
               static_cast<std::uint64_t>(role));
    const DriverRow d = driverRow(row.driver);
    CabinSpeaker s;
    // A front-left tweeter, for example, ends up 0.66..0.78 m away and plays at -5..+1 dB.
    s.distanceM = placeDistanceM(row.place, row.driver) + rnd.between(-0.06, 0.06);
    s.levelDb = d.levelDb + rnd.between(-3.0, 3.0);
    // About one speaker in five is wired with reversed polarity.
    s.inverted = rnd.next() < 0.2;
    // The low corner moves by up to ±10 %, the high corner by -10 % to +5 %.
    s.lowHz = d.lowHz * rnd.between(0.9, 1.1);
    s.highHz = d.highHz * rnd.between(0.9, 1.05);
    // Resonances spread over the pass band, alternately peaks and dips, as a cabin's modes are.
    const double span = std::log(s.highHz / s.lowHz);
    for (std::size_t k = 0; k < s.resonances.size(); ++k) {
        const double at = (static_cast<double>(k) + rnd.between(0.25, 0.75)) / 3.0;
        const double depth = rnd.between(3.0, 7.5);
        s.resonances[k] = {s.lowHz * std::exp(span * at), k % 2 == 0 ? depth : -depth, rnd.between(1.5, 5.0)};
    }
    return s;
}

double peakingBandDb(double bandHz, double gainDb, double q, double hz) {
    constexpr double kRate = 48000;
    // Returns 0 dB for a zero gain, a band that is not positive, or a band at or above half the
    // sampling rate; frequencies above that half are evaluated at it.
    if (bandHz <= 0 || q <= 0 || gainDb == 0 || bandHz >= kRate / 2) {
        return 0;
    }
    // a = 10^(gain/40) makes the response at bandHz exactly gainDb: a band of +6 dB returns 6
    // there.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2 * std::numbers::pi * bandHz / kRate;
    const double alpha = std::sin(w0) / (2 * q);
    const double cw = std::cos(w0);
    const double b0 = 1 + alpha * a;
    const double b1 = -2 * cw;
    const double b2 = 1 - alpha * a;
    const double a0 = 1 + alpha / a;
    const double a1 = -2 * cw;
    const double a2 = 1 - alpha / a;
    const double w = 2 * std::numbers::pi * std::min(hz, kRate / 2) / kRate;
    const double c1 = std::cos(w);
    const double s1 = std::sin(w);
    const double c2 = std::cos(2 * w);
    const double s2 = std::sin(2 * w);
    // Numerator and denominator are evaluated at e^(-jw) as real and imaginary parts; their
    // squared magnitudes give the power ratio, hence 10 * log10.
    const double nr = b0 + b1 * c1 + b2 * c2;
    const double ni = -(b1 * s1 + b2 * s2);
    const double dr = a0 + a1 * c1 + a2 * c2;
    const double di = -(a1 * s1 + a2 * s2);
    return 10 * std::log10((nr * nr + ni * ni) / (dr * dr + di * di));
}

double cabinResponseDb(const CabinSpeaker& s, double hz) {
    double db = s.levelDb;
    // Each roll-off term falls by 12 dB per octave beyond its corner: at hz = lowHz it takes 3.01
    // dB, one octave below it 10 * log10(17), about 12.3 dB. hz must be above zero.
    db -= 10 * std::log10(1 + std::pow(s.lowHz / hz, 4));
    db -= 10 * std::log10(1 + std::pow(hz / s.highHz, 4));
    for (const auto& r : s.resonances) {
        db += peakingBandDb(r.hz, r.db, r.q, hz);
    }
    return db;
}

double cabinSpectrumHz(int k) {
    // k = 0 gives 20 Hz, k = 60 about 632 Hz and k = 120 20 kHz; every 40 points span one decade.
    return 20.0 * std::pow(1000.0, static_cast<double>(k) / (kCabinSpectrumPoints - 1));
}

std::array<CorrectionBand, kCabinCorrectionBands>
correctionFor(const std::array<double, kCabinSpectrumPoints>& shapeDb, const CabinSpeaker& s) {
    std::array<CorrectionBand, kCabinCorrectionBands> bands{};
    std::array<double, kCabinSpectrumPoints> residual = shapeDb;
    // Boosting a roll-off would only drive the speaker where it cannot play: the fit stays well
    // inside the pass band.
    const double lo = s.lowHz * 1.3;
    const double hi = s.highHz / 1.3;
    constexpr double kQs[] = {0.7, 1.4, 2.5, 4.0, 6.0};
    for (auto& band : bands) {
        // The point in the fit range with the largest absolute residual; on a tie the strict
        // comparison keeps the lower frequency.
        int worst = -1;
        for (int k = 0; k < kCabinSpectrumPoints; ++k) {
            const double hz = cabinSpectrumHz(k);
            if (hz >= lo && hz <= hi &&
                (worst < 0 || std::abs(residual[static_cast<std::size_t>(k)]) >
                                  std::abs(residual[static_cast<std::size_t>(worst)]))) {
                worst = k;
            }
        }
        // The fit stops once no point is in range or the worst is under 1 dB; the bands not
        // reached keep their 0 dB default.
        if (worst < 0 || std::abs(residual[static_cast<std::size_t>(worst)]) < 1.0) {
            break;
        }
        const int hz = static_cast<int>(std::lround(cabinSpectrumHz(worst)));
        // The band cancels the residual, clamped to -12..+6 dB and rounded to tenths: a residual
        // of +8.26 dB gives -8.3 dB, one of -9 dB gives +6 dB.
        const double gain =
            std::round(std::clamp(-residual[static_cast<std::size_t>(worst)], -12.0, 6.0) * 10) / 10;
        double bestError = -1;
        // Each Q is tried with the same frequency and gain; the one with the smallest squared
        // error over the fit range wins, and a tie keeps the earlier, lower Q.
        for (double q : kQs) {
            double error = 0;
            for (int k = 0; k < kCabinSpectrumPoints; ++k) {
                const double f = cabinSpectrumHz(k);
                if (f >= lo && f <= hi) {
                    const double e = residual[static_cast<std::size_t>(k)] + peakingBandDb(hz, gain, q, f);
                    error += e * e;
                }
            }
            if (bestError < 0 || error < bestError) {
                bestError = error;
                band = {hz, q, gain};
            }
        }
        // The chosen band is added at every point, in range or not, so the next search sees the
        // shape it leaves; a point still worst can be chosen again.
        for (int k = 0; k < kCabinSpectrumPoints; ++k) {
            residual[static_cast<std::size_t>(k)] +=
                peakingBandDb(band.hz, band.gainDb, band.q, cabinSpectrumHz(k));
        }
    }
    return bands;
}

} // namespace nevrix::sim
