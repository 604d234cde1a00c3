// The oscillators of a Nexus layer voice: key-mapped sample zones read with cubic interpolation,
// unison copies of a zone, and the built-in sine.
#include <algorithm>
#include <cmath>

#include "nexus/voice_pool.hpp"

namespace daw::nexus {

namespace {

// Sample positions are unsigned 64-bit fixed point: 28 bits of sample index above 36 bits of
// fraction. Of the fraction, `interpolate` reads the upper 23 bits; the 13 in `kLowBits` only add
// precision while stepping.
constexpr double kFixedOne = 68719476736.0;  // 2^36
constexpr std::uint64_t kLowBits = (std::uint64_t{1} << 13) - 1;

std::uint64_t to_fixed(double rate) noexcept {
    const double v = rate * kFixedOne;
    // Written as a negation so that NaN also gives 0. The next test saturates, because converting
    // a double of 2^64 or more to an integer is undefined.
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551616.0) return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(v);
}

// A sample index past the end wraps into the loop, or holds the last sample.
float sample_at(const std::vector<float>& s, const PreparedZone& z, std::uint64_t i) noexcept {
    const std::uint64_t n = s.size();
    if (i < n) return s[i];
    // With 100 samples and a loop from 60, index 103 reads sample 63. The samples must not be
    // empty, and a loop must start before the end, or the modulo divides by zero.
    if (z.looped) return s[z.loop_start + (i - n) % (n - z.loop_start)];
    return s[n - 1];
}

float interpolate(const std::vector<float>& s, const PreparedZone& z, std::uint64_t position) noexcept {
    const std::uint64_t i = position >> 36;
    const float f = float((position >> 13) & 0x7FFFFF) * (1.0f / 8388608.0f);
    const float p1 = sample_at(s, z, i), p2 = sample_at(s, z, i + 1), p3 = sample_at(s, z, i + 2);
    // Nothing precedes index 0, so a looped zone takes its last sample there and a one-shot
    // repeats its first.
    const float p0 = i == 0 ? (z.looped ? s.back() : s.front()) : sample_at(s, z, i - 1);
    // Catmull-Rom cubic: f = 0 gives exactly p1 and f = 1 gives p2, while p0 and p3 only shape the
    // slopes, so neighbouring segments join smoothly.
    return p1 + 0.5f * f * ((p2 - p0) + f * (2 * p0 - 5 * p1 + 4 * p2 - p3 + f * (3 * (p1 - p2) + p3 - p0)));
}

void advance(SampleVoice& v) noexcept {
    const PreparedZone& z = *v.zone;
    const std::uint64_t end = std::uint64_t(z.left.size()) << 36;
    // Saturates instead of wrapping, since a wrapped sum could land back inside the zone and a
    // one-shot would start again.
    v.position = v.position > ~std::uint64_t{0} - v.increment ? ~std::uint64_t{0} : v.position + v.increment;
    if (v.position < end) return;
    if (!z.looped) {
        v.active = false;
        return;
    }
    const std::uint64_t loop = std::uint64_t(z.loop_start) << 36;
    // The modulo copes with steps longer than the loop and keeps the fraction: with a loop from 60
    // to 100, position 103.25 becomes 63.25.
    v.position = loop + (v.position - loop) % (end - loop);
}

void follow_pitch(SampleVoice& v, double offset) noexcept {
    // Skips the costly `exp2` while the bend is unchanged. This relies on `start_sample` storing
    // offset 0 together with the increment that belongs to it.
    if (offset == v.last_offset) return;
    v.last_offset = offset;
    v.increment = to_fixed(std::exp2((offset + v.pitch) / 12.0) * v.rate_factor);
}

void start_sample(SampleVoice& v, const PreparedZone& zone, double pitch, double rate_factor,
                  std::uint64_t position) noexcept {
    v.zone = &zone;
    v.pitch = pitch;
    v.rate_factor = rate_factor;
    v.position = position;
    v.last_offset = 0;
    v.increment = to_fixed(std::exp2(pitch / 12.0) * rate_factor);
    v.active = true;
}

// Adds (scaled) or writes one sample voice's frames; silence after a one-shot zone ended.
template <bool kAdd>
void play_sample(SampleVoice& v, std::span<float> left, std::span<float> right, float gl, float gr) noexcept {
    const PreparedZone& z = *v.zone;
    const std::vector<float>& r = z.right ? *z.right : z.left;
    for (std::size_t i = 0; i < left.size(); ++i) {
        float a = 0, b = 0;
        // Tested for each frame because `advance` can end a one-shot in mid-block; the remaining
        // frames are then written, or added, as zeros.
        if (v.active) {
            a = interpolate(z.left, z, v.position);
            b = z.right ? interpolate(r, z, v.position) : a;
            advance(v);
        }
        if constexpr (kAdd) {
            left[i] += a * gl;
            right[i] += b * gr;
        } else {
            left[i] = a;
            right[i] = b;
        }
    }
    // Drops the bits that `interpolate` ignores, once per call. Cutting a block into other lengths
    // can therefore shift later positions by a tiny fraction of a sample.
    v.position &= ~kLowBits;
}

float sine_at(double phase) noexcept {
    // Maps phase 0..1 to -pi..pi, the range where the polynomial below follows the sine. The wave
    // thus starts at zero and goes down first: phase 0.25 gives about -1. Callers must keep the
    // phase below 1.
    const double a = 2.0 * 3.141592653589793 * phase - 3.141592653589793;
    const double a2 = a * a;
    const double p = 1.0 + a2 * (-0.16666666666666666 + a2 * (0.008333333333333333 + a2 * (-0.0001984126984126984 +
                     a2 * (2.7557319223985893e-6 + a2 * (-2.5187489532047e-8 + a2 * (1.8729917548443e-10 +
                     a2 * -8.72729881264079e-12))))));
    return float(a * p);
}

// Cycles per sample at 44100 Hz. Pitch 81 gives about 440 Hz and pitch 69 about 220 Hz.
double sine_rate(double pitch) noexcept { return 440.000146784 * std::exp2((pitch - 81.0) / 12.0) / 44100.0; }

}  // namespace

OscillatorOutcome render_oscillator(LayerOscillator& osc, std::size_t slot, double offset, std::uint8_t key,
                                    bool start, std::span<float> left, std::span<float> right) noexcept {
    // `k` chooses the zone and has to be a valid key, so semitones cut off by the clamp move into
    // `offset`. Key 120 with transpose 12 and a bend of -7 gives k = 127 and offset -2, hence
    // pitch 125, the same as 132 - 7. The second clamp keeps k + offset within 0..127.
    const int k = std::clamp(int(key) + osc.transpose, 0, 127);
    if (osc.transpose != 0 || osc.fine_tune != 0) offset += double(int(key) + osc.transpose - k) + osc.fine_tune / 100.0;
    offset = std::clamp(offset, double(-k), double(127 - k));

    switch (osc.kind) {
        case OscillatorKind::Wave: {
            WaveVoice& w = osc.waves[slot];
            if (start) {
                w = WaveVoice{true, std::uint8_t(k), sine_rate(k), 0.0, 0.0};
            }
            // An Idle result leaves both channels unwritten, so their contents must not be mixed.
            // A sine has no end of its own and goes on reporting Sounding.
            if (!w.playing) return OscillatorOutcome::Idle;
            if (offset != w.last_offset) {
                w.last_offset = offset;
                w.rate = sine_rate(k + offset);
            }
            for (std::size_t i = 0; i < left.size(); ++i) {
                left[i] = right[i] = sine_at(w.phase);
                const double next = w.phase + w.rate;
                w.phase = next - std::floor(next);
            }
            return OscillatorOutcome::Sounding;
        }
        case OscillatorKind::Sample: {
            SampleVoice& v = osc.samples[slot];
            if (start) {
                // Cleared before the lookup, so a key without a zone stays silent and the slot's
                // previous note does not carry on.
                v.active = false;
                const auto zone = osc.source->key_zone[std::size_t(k)];
                if (zone) {
                    const PreparedZone& z = osc.source->zones[*zone];
                    // A key 12 above the root plays at double speed; a 48000 Hz zone is stepped
                    // about 1.088 times faster to sound right at 44100.
                    start_sample(v, z, double(k) - double(z.root_key), double(z.sample_rate) / 44100.0, 0);
                }
            }
            if (!v.active) return OscillatorOutcome::Idle;
            follow_pitch(v, offset);
            play_sample<false>(v, left, right, 1, 1);
            // Finished comes with the call in which the zone ran out, whose buffers still hold its
            // last frames; later calls return Idle.
            return v.active ? OscillatorOutcome::Sounding : OscillatorOutcome::Finished;
        }
        case OscillatorKind::Unison: {
            UnisonVoice& u = osc.unisons[slot];
            if (start) {
                u.active = false;
                const auto zone = osc.source->key_zone[std::size_t(k)];
                if (zone) {
                    const PreparedZone& z = osc.source->zones[*zone];
                    // Every zone was tried with this unison when the layer was prepared.
                    if (auto voices = zone_note_voices(*osc.unison, z, unsigned(k), 44100)) {
                        for (std::size_t i = 0; i < 5; ++i) {
                            const NoteVoice& nv = voices->voices[i];
                            u.subs[i].active = false;
                            if (nv.state != 1) continue;
                            start_sample(u.subs[i], z, nv.semitones, nv.rate_factor, nv.position);
                        }
                        u.gains = voices->gains;
                        u.active = true;
                    }
                }
            }
            if (!u.active) return OscillatorOutcome::Idle;
            // The copies are added on top of each other, so the buffers must start at zero.
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            bool any = false;
            for (std::size_t i = 0; i < 5; ++i) {
                SampleVoice& v = u.subs[i];
                if (!v.active) continue;
                follow_pitch(v, offset);
                play_sample<true>(v, left, right, u.gains[i][0], u.gains[i][1]);
                any = any || v.active;
            }
            // The note lasts until its last copy ends, as copies with different rates or start
            // positions run out at different times.
            u.active = any;
            return any ? OscillatorOutcome::Sounding : OscillatorOutcome::Finished;
        }
    }
    return OscillatorOutcome::Idle;
}

// Clears the flags only. Zone pointers and positions stay behind, but they are not read again
// until a start has set them anew.
void silence_oscillator(LayerOscillator& osc) noexcept {
    for (auto& v : osc.samples) v.active = false;
    for (auto& u : osc.unisons) {
        u.active = false;
        for (auto& s : u.subs) s.active = false;
    }
    for (auto& w : osc.waves) w.playing = false;
}

}  // namespace daw::nexus
