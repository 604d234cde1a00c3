/*
 * Provides the per-sample arithmetic for equaliser filters, fractional delays, bass mono folding
 * and a compressor. Work is split in two: builder functions check their settings and compute
 * coefficients or buffers, then the per-frame functions run those on one stereo frame at a time.
 * All signal memory lives in objects the caller owns and passes by reference, so frames must go
 * through in order. The mono fold is built from the same cut filter and cascade code as the
 * equaliser.
 */
#include "dsp/effects.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/float_cast.hpp"

namespace daw::dsp {

namespace {

constexpr double kPi = std::numbers::pi;
// Lets a decibel value be turned into a linear gain with exp: 6 dB times this is about 0.691, and
// exp of that is about 1.995.
constexpr double kLnPerDb = std::numbers::ln10 / 20.0;
constexpr double kDbPerLn = 20.0 / std::numbers::ln10;
// Far beyond any delay a track can ask for (one second plus one second at 384 kHz); a larger
// request would only exhaust memory.
constexpr std::uint64_t kMaxDelayRing = std::uint64_t{1} << 24;

std::unexpected<EffectError> refuse() { return std::unexpected(EffectError{}); }

// The upper limit is strict: at 48 kHz, 24000 Hz is refused. At Nyquist the tangent used for
// first-order sections would blow up.
bool frequency_ok(std::uint32_t rate, double hz) {
    return rate != 0 && std::isfinite(hz) && hz > 0.0 && hz < static_cast<double>(rate) * 0.5;
}

// The lower bound on q also keeps the later division by 2q away from zero.
bool band_ok(std::uint32_t rate, double hz, double gain_db, double q) {
    return frequency_ok(rate, hz) && std::isfinite(gain_db) && gain_db >= -24.0 && gain_db <= 24.0 &&
           std::isfinite(q) && q >= 0.1 && q <= 18.0;
}

// Used on feedback state, which would otherwise decay into slow subnormal numbers once the input
// goes quiet.
double flush(double v) { return std::fabs(v) < 1e-30 ? 0.0 : v; }

float run_section(const BiquadSection& s, double& s1, double& s2, float in) {
    const double x = in;
    // Transposed direct form II. The output comes first because both states depend on it, and s1
    // must take the old s2 before s2 is overwritten.
    const double y = s.b0 * x + s1;
    s1 = flush(s.b1 * x - s.a1 * y + s2);
    s2 = flush(s.b2 * x - s.a2 * y);
    return static_cast<float>(y);
}

float run_delay(FractionalDelay& d, float in) {
    float out = in;
    if (!d.ring.empty()) {
        // Reading before writing makes the delay exactly the ring's length: a ring of one frame
        // returns the previous input. An empty ring passes the input straight on.
        out = d.ring[d.cursor];
        d.ring[d.cursor] = in;
        if (++d.cursor == d.ring.size()) d.cursor = 0;
    }
    if (d.all_pass) {
        const double x = out;
        // First-order all-pass: it changes phase but not level, which supplies the part of the
        // delay that is not a whole frame.
        const double y = d.coefficient * x + d.x1 - d.coefficient * d.y1;
        d.x1 = x;
        d.y1 = flush(y);
        out = static_cast<float>(y);
    }
    return out;
}

}  // namespace

EffectResult<BiquadSection> peak_eq_coefficients(std::uint32_t sample_rate, double frequency_hz, double gain_db,
                                                 double q) {
    if (!band_ok(sample_rate, frequency_hz, gain_db, q)) return refuse();
    if (gain_db == 0.0) return BiquadSection::identity();
    const double w0 = 2.0 * kPi * frequency_hz / sample_rate;
    const double cw = std::cos(w0), sw = std::sin(w0);
    // Dividing by 40 rather than 20 makes A the square root of the linear gain, as boost and cut
    // each carry one factor. For 12 dB, A is about 1.995 and the gain at the centre is A squared,
    // about 3.98.
    const double A = std::pow(10.0, gain_db / 40.0);
    const double alpha = sw / (2.0 * q);
    const double a0 = 1.0 + alpha / A;
    return BiquadSection{(1.0 + alpha * A) / a0, -2.0 * cw / a0, (1.0 - alpha * A) / a0, -2.0 * cw / a0,
                         (1.0 - alpha / A) / a0, true};
}

EffectResult<BiquadSection> shelf_coefficients(std::uint32_t sample_rate, double frequency_hz, double gain_db, double q,
                                               bool high) {
    if (!band_ok(sample_rate, frequency_hz, gain_db, q)) return refuse();
    if (gain_db == 0.0) return BiquadSection::identity();
    const double w0 = 2.0 * kPi * frequency_hz / sample_rate;
    const double cw = std::cos(w0), sw = std::sin(w0);
    const double A = std::pow(10.0, gain_db / 40.0);
    const double alpha = sw / (2.0 * q);
    const double s = std::sqrt(A);
    // One set of formulas serves both shelves: flipping this sign mirrors the low shelf into the
    // high shelf.
    const double g = high ? -1.0 : 1.0;
    const double a0 = (A + 1.0) + g * (A - 1.0) * cw + 2.0 * s * alpha;
    return BiquadSection{A * ((A + 1.0) - g * (A - 1.0) * cw + 2.0 * s * alpha) / a0,
                         2.0 * g * A * ((A - 1.0) - g * (A + 1.0) * cw) / a0,
                         A * ((A + 1.0) - g * (A - 1.0) * cw - 2.0 * s * alpha) / a0,
                         -2.0 * g * ((A - 1.0) + g * (A + 1.0) * cw) / a0,
                         ((A + 1.0) + g * (A - 1.0) * cw - 2.0 * s * alpha) / a0,
                         true};
}

EffectResult<std::vector<BiquadSection>> cut_filter_sections(std::uint32_t sample_rate, double frequency_hz,
                                                             std::uint32_t slope_db, bool low_pass) {
    if (!frequency_ok(sample_rate, frequency_hz)) return refuse();
    // Accepts 6 to 48 dB in steps of 6, which gives filter orders 1 to 8.
    if (slope_db < 1 || slope_db > 48 || slope_db % 6 != 0) return refuse();
    const std::uint32_t order = slope_db / 6;
    const double w0 = 2.0 * kPi * frequency_hz / sample_rate;
    const double cw = std::cos(w0), sw = std::sin(w0);
    std::vector<BiquadSection> sections;
    // Each pass builds one second-order section, and an odd order gets a first-order one
    // afterwards. A slope of 18 dB is order 3: one pass here plus the extra section.
    for (std::uint32_t k = 0; k < order / 2; ++k) {
        // Butterworth pole angles, which keep the combined passband flat. Order 4 gives pi/8 and
        // 3pi/8, so Q is about 0.54 and 1.31; order 3 gives pi/3, so Q is 1.
        const double theta = order % 2 == 1 ? (k + 1) * kPi / order : (2.0 * k + 1.0) * kPi / (2.0 * order);
        const double alpha = sw * std::cos(theta);  // sin w0 / (2Q) with Q = 1 / (2 cos theta)
        const double a0 = 1.0 + alpha;
        BiquadSection s;
        if (low_pass) {
            // The three b terms sum to the same value as 1 + a1 + a2, so the low-pass leaves a
            // constant signal at unit gain.
            s.b0 = s.b2 = (1.0 - cw) / 2.0 / a0;
            s.b1 = (1.0 - cw) / a0;
        } else {
            s.b0 = s.b2 = (1.0 + cw) / 2.0 / a0;
            s.b1 = -(1.0 + cw) / a0;
        }
        s.a1 = -2.0 * cw / a0;
        s.a2 = (1.0 - alpha) / a0;
        s.active = true;
        sections.push_back(s);
    }
    if (order % 2 == 1) {
        // The tangent corrects for the bilinear transform's frequency warping, so the cutoff lands
        // on the requested frequency.
        const double K = std::tan(w0 / 2.0);
        BiquadSection s;
        if (low_pass) {
            s.b0 = s.b1 = K / (1.0 + K);
        } else {
            // The two b terms cancel for a constant input, so the high-pass blocks DC completely.
            s.b0 = 1.0 / (1.0 + K);
            s.b1 = -1.0 / (1.0 + K);
        }
        s.b2 = 0.0;
        s.a1 = (K - 1.0) / (K + 1.0);
        s.a2 = 0.0;
        s.active = true;
        sections.push_back(s);
    }
    return sections;
}

// Inactive sections are dropped here, and one state entry is made per kept section, so the two
// vectors match by index. An entry holds two values for the left channel and then two for the
// right.
BiquadCascade new_biquad_cascade(const std::vector<BiquadSection>& sections) {
    BiquadCascade c;
    for (const BiquadSection& s : sections) {
        if (s.active) c.sections.push_back(s);
    }
    c.states.assign(c.sections.size(), {0.0, 0.0, 0.0, 0.0});
    return c;
}

StereoFrame process_biquads(BiquadCascade& cascade, float left, float right) {
    // The vectors can be changed separately, so the shorter one sets the limit.
    const std::size_t count = std::min(cascade.sections.size(), cascade.states.size());
    for (std::size_t i = 0; i < count; ++i) {
        const BiquadSection& s = cascade.sections[i];
        if (!s.active) continue;
        auto& st = cascade.states[i];
        // Sections run in series: each takes the previous one's output.
        left = run_section(s, st[0], st[1], left);
        right = run_section(s, st[2], st[3], right);
    }
    return {left, right};
}

void reset_biquads(BiquadCascade& cascade) {
    for (auto& st : cascade.states) st = {0.0, 0.0, 0.0, 0.0};
}

// Builds a 24 dB high-pass, meant for the side signal. An unusable frequency or rate yields
// nullopt instead of an error value.
std::optional<MonoCrossover> mono_below_crossover(std::uint32_t sample_rate, double frequency_hz) {
    auto sections = cut_filter_sections(sample_rate, frequency_hz, 24, false);
    if (!sections) return std::nullopt;
    return MonoCrossover{new_biquad_cascade(*sections)};
}

StereoFrame fold_mono_below(MonoCrossover& crossover, float left, float right) {
    // Filtering the side signal alone removes low-frequency stereo difference and leaves the mid
    // untouched. For left 1 and right 0, mid and side are both 0.5: a fully removed side gives 0.5
    // on both outputs, and a fully kept one gives back 1 and 0.
    const float mid = (left + right) * 0.5f;
    const float side = (left - right) * 0.5f;
    // The side runs through the cascade's left lane, while the right lane is fed silence and
    // ignored.
    const float high_side = process_biquads(crossover.high_pass, side, 0.0f).first;
    return {mid + high_side, mid - high_side};
}

namespace {

// A delay split into whole frames and the fraction an all-pass gives (kept between 0.5 and 1.5
// where it can be, where the all-pass is flattest).
struct DelayParts {
    std::uint64_t whole = 0;
    double fraction = 0.0;
};

DelayParts delay_parts(double delay_samples) {
    // Negative, infinite and NaN delays all count as zero.
    const double d = std::isfinite(delay_samples) ? std::max(delay_samples, 0.0) : 0.0;
    DelayParts parts;
    if (std::floor(d) == d) {
        parts.whole = core::saturating_cast<std::uint64_t>(d);
    } else if (d < 0.5) {
        // Below half a frame there is no whole frame to borrow from, so the fraction stays under
        // the preferred range.
        parts.fraction = d;
    } else {
        // A delay of 3.2 splits into 2 whole frames and 1.2, and 3.7 into 3 and 0.7. Subtracting a
        // half first keeps the fraction at 0.5 or more.
        parts.whole = core::saturating_cast<std::uint64_t>(std::floor(d - 0.5));
        parts.fraction = d - static_cast<double>(parts.whole);
    }
    parts.whole = std::min(parts.whole, kMaxDelayRing);
    return parts;
}

// The newest of `from`'s inputs into `to`'s ring, as far as `from` holds them.
void seed_fractional_delay(FractionalDelay& to, const FractionalDelay& from) {
    const std::size_t m = to.ring.size(), n = from.ring.size();
    // With identical settings the whole state carries over, including the all-pass memory, so the
    // output continues unbroken. Otherwise the ring alone is filled.
    if (m == n && to.all_pass == from.all_pass && to.coefficient == from.coefficient) {
        std::copy(from.ring.begin(), from.ring.end(), to.ring.begin());
        to.cursor = from.cursor;
        to.x1 = from.x1;
        to.y1 = from.y1;
        return;
    }
    // to.ring[k] is next read k frames from now: the input of m - k frames ago.
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t ago = m - k;
        // Adding n before subtracting avoids unsigned wraparound. For m = 2, n = 3 and cursor 1, k
        // = 0 reads index 2 and k = 1 reads index 0, the newest input. Frames older than the
        // source holds become silence, and an empty source never reaches the modulo.
        to.ring[k] = ago <= n ? from.ring[(from.cursor + n - ago) % n] : 0.0f;
    }
    to.cursor = 0;
}

}  // namespace

FractionalDelay new_fractional_delay(double delay_samples) {
    const DelayParts parts = delay_parts(delay_samples);
    FractionalDelay delay;
    if (parts.fraction != 0.0) {
        delay.all_pass = true;
        // A fraction of 1.2 gives about -0.09, and 0.7 about 0.18; values near zero keep the
        // all-pass delay even across frequencies.
        delay.coefficient = (1.0 - parts.fraction) / (1.0 + parts.fraction);
    }
    delay.ring.assign(parts.whole, 0.0f);
    return delay;
}

// Gives the ring length new_fractional_delay would allocate, cap included, without allocating it.
std::uint64_t delay_ring_frames(double delay_samples) { return delay_parts(delay_samples).whole; }

void seed_delay(StereoDelay& to, const StereoDelay& from) {
    seed_fractional_delay(to.left, from.left);
    seed_fractional_delay(to.right, from.right);
}

StereoDelay new_stereo_delay(double left_samples, double right_samples) {
    return StereoDelay{new_fractional_delay(left_samples), new_fractional_delay(right_samples)};
}

StereoFrame process_delay(StereoDelay& delay, float left, float right) {
    return {run_delay(delay.left, left), run_delay(delay.right, right)};
}

// True when neither channel has a ring or an all-pass, which means run_delay returns its input
// unchanged.
bool delay_is_identity(const StereoDelay& delay) {
    return delay.left.ring.empty() && !delay.left.all_pass && delay.right.ring.empty() && !delay.right.all_pass;
}

// Silences the stored signal but keeps the delay lengths and coefficients.
void reset_delay(StereoDelay& delay) {
    for (FractionalDelay* d : {&delay.left, &delay.right}) {
        std::fill(d->ring.begin(), d->ring.end(), 0.0f);
        d->cursor = 0;
        d->x1 = 0.0;
        d->y1 = 0.0;
    }
}

EffectResult<CompressorCoefficients> compressor_coefficients(std::uint32_t sample_rate, double threshold_db,
                                                             double ratio, double attack_ms, double release_ms,
                                                             double makeup_db) {
    const auto within = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    if (sample_rate == 0 || !within(threshold_db, -60.0, 0.0) || !within(ratio, 1.0, 20.0) ||
        !within(attack_ms, 0.0, 1000.0) || !within(release_ms, 0.0, 5000.0) || !within(makeup_db, -24.0, 24.0)) {
        return refuse();
    }
    // A time of 0 gives coefficient 0, an immediate jump, and avoids dividing by zero. At 48 kHz,
    // 10 ms gives about 0.9979, which covers some 63 percent of the way in 10 ms.
    const auto smoothing = [&](double ms) { return ms == 0.0 ? 0.0 : std::exp(-1000.0 / (ms * sample_rate)); };
    CompressorCoefficients c;
    c.threshold_db = threshold_db;
    c.ratio = ratio;
    c.attack = smoothing(attack_ms);
    c.release = smoothing(release_ms);
    c.makeup_db = makeup_db;
    // A relative margin far wider than the logarithm's rounding keeps the skip exact.
    c.below_threshold = std::exp(threshold_db * kLnPerDb) * (1.0 - 1e-9);
    // A ratio of 1 without makeup changes nothing, so compressor_step can return its input
    // untouched.
    c.active = !(ratio == 1.0 && makeup_db == 0.0);
    return c;
}

namespace {

// The gain change the detector asks for at `peak`.
double compressor_target(const CompressorCoefficients& c, float peak) {
    // The floor keeps the logarithm finite on silence, and a NaN peak fails the comparison and
    // lands on it too.
    const double detector = static_cast<double>(peak) > 1e-12 ? static_cast<double>(peak) : 1e-12;
    // Natural logarithms and exponentials in place of log10 and pow: the gain differs by a few
    // units in the last place (far under -100 dB) at a third of the cost, once per sample.
    const double over = detector < c.below_threshold ? 0.0 : std::max(std::log(detector) * kDbPerLn - c.threshold_db, 0.0);
    // With a -20 dB threshold and ratio 4, a peak at -8 dB is 12 dB over and gives -9 dB, so it
    // leaves at -17 dB before makeup.
    return -over * (1.0 - 1.0 / c.ratio);
}

}  // namespace

// Gives the value gain_db would approach in compressor_step if the block's highest peak were held.
// Empty or silent input gives no reduction, and NaN samples are skipped by fmax.
double compressor_settled_gain(const CompressorCoefficients& c, std::span<const float> left,
                               std::span<const float> right) {
    if (!c.active) return 0.0;
    float peak = 0.0f;
    for (float v : left) peak = std::fmax(peak, std::fabs(v));
    for (float v : right) peak = std::fmax(peak, std::fabs(v));
    return compressor_target(c, peak);
}

StereoFrame compressor_step(const CompressorCoefficients& c, double& gain_db, float left, float right) {
    if (!c.active) return {left, right};
    const float peak = std::fmax(std::fabs(left), std::fabs(right));  // a NaN channel is ignored
    const double target = compressor_target(c, peak);
    // A target below the current gain means more reduction is needed, so the attack time applies;
    // recovery uses the release time.
    const double coefficient = target < gain_db ? c.attack : c.release;
    gain_db = coefficient * gain_db + (1.0 - coefficient) * target;
    // Lets a release end at exactly zero instead of approaching it forever.
    if (std::fabs(gain_db) < 1e-12) gain_db = 0.0;
    // Makeup is added outside the smoothed value, so gain_db holds the reduction alone. Both
    // channels get the same gain, which keeps the stereo balance.
    const double gain = std::exp((c.makeup_db + gain_db) * kLnPerDb);
    return {static_cast<float>(left * gain), static_cast<float>(right * gain)};
}

}  // namespace daw::dsp
