/*
 * Measures one stereo sound and returns its profile: levels, timing, brightness, pitch, harmonics
 * and stereo image. Running sums of power give a fast and a smooth level envelope with frames of
 * about 1 ms. The top of the smooth one is the reference for the timing thresholds, and the onset,
 * release and end frames bound the body on which spectrum, pitch and stereo image are measured.
 * The order is fixed, as later stages use the frame indexes found by earlier ones, and silent
 * input returns before a step that needs at least one frame.
 */
#include "analysis/sound_profile.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/loudness.hpp"
#include "analysis/sound_profile_spectrum.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {
namespace {

using std::size_t;
using std::uint64_t;

uint64_t to_u64(double v) { return core::saturating_cast<uint64_t>(v); }

double power_db(double p) { return 10.0 * std::log10(std::max(p, 1e-20)); }

struct Envelopes {
    std::vector<double> fast;
    std::vector<double> smooth;
};

Envelopes level_envelopes(const std::vector<double>& power, size_t n, size_t frames, size_t hop,
                          size_t fast_window, size_t smooth_window) {
    // `power` holds running sums in n + 1 entries, so the sum over samples [lo, hi) is power[hi] -
    // power[lo] and a window costs the same whatever its length.
    Envelopes env;
    env.fast.resize(frames);
    env.smooth.resize(frames);
    const auto clamp_index = [n](long double v) {
        return static_cast<size_t>(std::clamp<long double>(v, 0.0L, static_cast<long double>(n)));
    };
    const size_t half = smooth_window / 2;
    for (size_t k = 0; k < frames; ++k) {
        const size_t a = k * hop;
        // Fast: the window ending at the frame; its divisor stays the full window length.
        const long double start = static_cast<long double>(a) - static_cast<long double>(fast_window);
        const size_t lo = clamp_index(start);
        const size_t hi = std::min(std::max<size_t>(a, 1), n);
        // At 48 kHz frame 2 ends at sample 96, so a steady power of 1 gives 96 / 240, about -4 dB:
        // the level climbs over the first 5 ms.
        const long double divisor = static_cast<long double>(std::max<size_t>(a, 1)) - start;
        env.fast[k] = lo < hi ? power_db(static_cast<double>((power[hi] - power[lo]) / divisor)) : -200.0;
        // Smooth: centred on the frame.
        const size_t slo = clamp_index(static_cast<long double>(a) - static_cast<long double>(half));
        const size_t shi = clamp_index(static_cast<long double>(a) + static_cast<long double>(half));
        env.smooth[k] = slo < shi ? power_db((power[shi] - power[slo]) / static_cast<double>(2 * half)) : -200.0;
    }
    return env;
}

// Brightness, band shares and (when asked) pitch and harmonics of the body samples [bs, be).
void measure_body(const std::vector<float>& mono, std::uint32_t sample_rate, size_t bs, size_t be,
                  const SoundProfileOptions& options, SoundProfile& out) {
    const double rate = sample_rate;
    const PowerSpectrum body = power_spectrum(mono, bs, be, 16384, sample_rate);
    if (const auto c = spectrum_centroid(body, sample_rate)) out.brightness_hz = c->hz;
    const double total = centroid_total(body, sample_rate);
    out.bands_db = band_shares(body, total, sample_rate);
    if (options.analyse_pitch) {
        out.pitch = sound_pitch(mono, sample_rate, bs, be, options.key_hz);
        if (out.pitch) {
            HarmonicMeasures h = harmonic_measures(body.powers, body.bin_width, out.pitch->hz,
                                                   static_cast<double>(be - bs) / rate, sample_rate);
            out.harmonics_db = std::move(h.harmonics_db);
            out.odd_even_db = h.odd_even_db;
            out.noise_db = h.noise_db;
        }
    }
    out.tonal = out.pitch.has_value();
}

// Correlation and side-to-mid level of the body.
void stereo_image(std::span<const float> left, std::span<const float> right, SoundProfile& out) {
    double x = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < left.size(); ++i) {
        const double l = left[i], rr = right[i];
        x += l * rr;
        aa += l * l;
        bb += rr * rr;
    }
    if (!left.empty()) {
        out.correlation = aa > 0.0 && bb > 0.0 ? std::clamp(x / std::sqrt(aa * bb), -1.0, 1.0) : 0.0;
        // Side is (l - r) / 2 and mid is (l + r) / 2, their powers expanded from the three sums.
        // Sound in one channel only makes them equal, hence 0 dB.
        out.side_to_mid_db =
            std::max(power_db((aa + bb - 2.0 * x) / 4.0) - power_db((aa + bb + 2.0 * x) / 4.0), -120.0);
    } else {
        out.correlation = 0.0;
        out.side_to_mid_db = 0.0;
    }
}

// Level (against the envelope's top) and brightness at the shape times after the onset.
std::vector<ShapePoint> shape_points(const std::vector<float>& mono, std::uint32_t sample_rate, size_t hop,
                                     const std::vector<double>& smooth, double top, double onset_ms,
                                     double length_ms) {
    const double rate = sample_rate;
    const size_t frames = smooth.size();
    std::vector<ShapePoint> shape;
    for (double t : kShapeTimesMs) {
        // Times past the end of the sound are left out, so the list can be shorter than the table
        // and its entries have to be matched by `ms`, not by index.
        if (!(length_ms > onset_ms + t)) continue;
        const size_t frame = std::min<size_t>(frames - 1, to_u64(std::floor((onset_ms + t) / 1000.0 * rate)) / hop);
        ShapePoint point;
        point.ms = t;
        point.level_db = std::max(smooth[frame] - top, -120.0);
        if (point.level_db > -60.0) {
            point.brightness_hz = centroid_at(mono, sample_rate, (onset_ms + t) / 1000.0);
        }
        shape.push_back(point);
    }
    return shape;
}

}  // namespace

SoundProfile profile_sound(std::span<const float> left, std::span<const float> right,
                           std::uint32_t sample_rate, const SoundProfileOptions& options) {
    SoundProfile out;
    // Without a rate no time can be told; such a sound is treated as silent rather than
    // filling the record with infinities.
    if (sample_rate == 0) {
        out.peak_db = -200.0;
        out.silent = true;
        return out;
    }
    const double rate = sample_rate;
    const size_t n = std::min(left.size(), right.size());
    std::vector<float> mono(n);
    std::vector<double> power(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) {
        // The mix and the power are kept apart: samples of 0.5 and -0.5 mix to 0 but have a power
        // of 0.25, so an out-of-phase sound still shows a level.
        mono[i] = (left[i] + right[i]) * 0.5f;
        const double l = left[i], r = right[i];
        power[i + 1] = power[i] + (l * l + r * r) / 2.0;
    }
    out.length_ms = static_cast<double>(n) / rate * 1000.0;

    // At 44.1 kHz the hop is 44 samples, a little under 1 ms, so frame numbers aren't milliseconds
    // and have to go through `ms` below: frame 1000 lies at 997.7 ms.
    const size_t hop = std::max<size_t>(1, to_u64(std::floor(0.001 * rate)));
    const size_t fast_window = std::max<size_t>(1, to_u64(std::floor(0.005 * rate)));
    const size_t smooth_window = std::max<size_t>(1, to_u64(std::floor(0.020 * rate)));
    const size_t frames = (n + hop - 1) / hop;
    const Envelopes env = level_envelopes(power, n, frames, hop, fast_window, smooth_window);

    if (n == 0) {
        out.peak_db = -200.0;
    } else {
        double peak = 0.0;
        for (size_t i = 0; i < n; ++i) peak = std::max({peak, static_cast<double>(std::abs(left[i])), static_cast<double>(std::abs(right[i]))});
        out.peak_db = 20.0 * std::log10(std::max(peak, 1e-10));
    }
    double top = -std::numeric_limits<double>::infinity();
    size_t p = 0;
    for (size_t k = 0; k < frames; ++k) {
        if (env.smooth[k] > top) {
            top = env.smooth[k];
            p = k;
        }
    }
    if (frames == 0 || !(top >= -150.0)) {
        out.silent = true;
        return out;
    }

    out.loudness_lufs = measure_loudness(left.first(n), right.first(n), sample_rate).momentary_max_lufs;

    const auto ms = [&](size_t frame) { return static_cast<double>(frame) * static_cast<double>(hop) / rate * 1000.0; };
    const auto first_from = [&](const std::vector<double>& levels, size_t from, double at_least,
                                size_t fallback) {
        for (size_t k = from; k < frames; ++k) {
            if (levels[k] >= at_least) return k;
        }
        return fallback;
    };
    // Each search starts where the last one ended. The thresholds come from the smooth envelope's
    // top, but the crossings are read on the fast one, whose shorter window blurs the attack less.
    const size_t o = first_from(env.fast, 0, top - 40.0, 0);
    const size_t a20 = first_from(env.fast, o, top - 20.0, o);
    const size_t a90 = first_from(env.fast, a20, top - 0.915, p);
    out.onset_ms = ms(o);
    out.attack_ms = ms(a90) - ms(a20);
    // The centred smooth window sees sound before it arrives, so its peak can fall ahead of the
    // onset; the max keeps the result from going negative.
    out.peak_ms = ms(std::max(p, o)) - out.onset_ms;

    const bool held = options.hold_s.has_value();
    // `hold_s` counts from the start of the buffer. Without it r is one past the last frame, so
    // the decay search below runs to the end; with it the fall after the release can't pass as
    // decay.
    const size_t r = held ? std::min<size_t>(frames - 1, to_u64(std::floor(*options.hold_s * rate)) / hop) : frames;

    for (size_t j = p; j < r; ++j) {
        if (env.smooth[j] <= top - 20.0) {
            out.decay_ms = ms(j) - ms(p);
            break;
        }
    }

    size_t e = o;
    // k runs one above the frame it tests, which allows an unsigned countdown and makes e
    // exclusive: a last loud frame of 499 gives e = 500.
    for (size_t k = frames; k > o; --k) {
        if (env.smooth[k - 1] > top - 60.0) {
            e = k;
            break;
        }
    }
    out.sounding_ms = ms(e) - out.onset_ms;

    if (held && o < r) {
        const size_t s0 = std::max(o, std::min<size_t>(frames - 1, to_u64(std::floor((ms(r) - 60.0) / 1000.0 * rate)) / hop));
        const size_t s1 = std::min(frames, std::max(s0 + 1, r));
        double sum = 0.0;
        // Averages power, not decibels, over roughly the last 60 ms before the release.
        for (size_t k = s0; k < s1; ++k) sum += std::pow(10.0, env.smooth[k] / 10.0);
        const double mean = s1 > s0 ? sum / static_cast<double>(s1 - s0) : 0.0;
        const double s = power_db(mean) - top;
        out.sustain_db = std::max(s, -120.0);
        // With e == frames the sound is still above the -60 dB line when the buffer ends, so the
        // length of its release is unknown and stays absent.
        if (s > -60.0 && e < frames) out.release_ms = std::max(0.0, ms(e) - ms(r));
    }

    // Body: from the top of the attack (at least 30 ms after the onset) for at most 2 s.
    const size_t b0 = std::min(e, std::max(a90, o + std::min<size_t>(frames - 1, to_u64(std::floor(0.03 * rate)) / hop)));
    size_t limit = e;
    if (held) {
        limit = std::min(e, r);
    } else {
        for (size_t j = p; j < e; ++j) {
            if (env.smooth[j] <= top - 20.0) {
                limit = j;
                break;
            }
        }
    }
    const size_t longest = std::max<size_t>(1, std::min<size_t>(frames - 1, to_u64(std::floor(2.0 * rate)) / hop));
    const size_t a50 = std::min<size_t>(frames - 1, to_u64(std::floor(0.05 * rate)) / hop);
    const size_t b1 = std::min(b0 + longest, limit);
    size_t body_start = o, body_end = std::min(o + longest, std::max(e, o + 1));
    // A window of about 50 ms or less gives way to one that starts at the onset: with 1 ms frames,
    // b0 = 40 and b1 = 80 fail the test. Adding to b0 avoids an unsigned wrap, as b1 can lie below
    // b0.
    if (b0 + a50 < b1) {
        body_start = b0;
        body_end = b1;
    }
    out.body_ms = {ms(body_start), ms(body_end)};
    // The last frame can be partial: 100 samples at a hop of 48 make 3 frames, and 3 * 48 would
    // run past the end.
    const size_t bs = std::min(n, body_start * hop);
    const size_t be = std::min(n, body_end * hop);

    measure_body(mono, sample_rate, bs, be, options, out);
    out.attack_brightness_hz = centroid_at(mono, sample_rate, out.onset_ms / 1000.0);
    // Brightness 20 ms into the release is taken only if the sound outlasts the release frame.
    if (held && r < e) {
        out.release_brightness_hz =
            centroid_at(mono, sample_rate, static_cast<double>(r * hop) / rate + 0.02);
    }
    out.tonal = out.pitch.has_value();

    stereo_image(left.subspan(bs, be - bs), right.subspan(bs, be - bs), out);

    out.shape = shape_points(mono, sample_rate, hop, env.smooth, top, out.onset_ms, out.length_ms);
    return out;
}

}  // namespace daw::analysis
