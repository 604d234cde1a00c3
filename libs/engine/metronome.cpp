/*
 * Mixes short decaying sine clicks into a pair of float buffers, placing them by the absolute
 * frame position instead of counting from block to block. Each call finds the first grid index at
 * or after the block's start and restarts the one sounding click whenever a frame matches. That
 * click lives in the Metronome between calls, so a tail longer than a block carries on in the next
 * one. A click set aside by fade_out_click has its own slot and is mixed beside new clicks, or
 * alone by metronome_run_out.
 */
#include "engine/metronome.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/float_cast.hpp"

namespace daw::engine {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::uint64_t nearest_frame(double v) { return core::saturating_cast<std::uint64_t>(std::round(v)); }

// The click's next sample; it ends after its length.
float next_sample(Click& c) noexcept {
    // The first 24 samples ramp up linearly: index 0 gives 0, index 12 gives 0.5, and from index
    // 24 on the factor is 1.
    const float attack = std::min(static_cast<float>(c.index) / 24.0f, 1.0f);
    const float v = std::sin(c.phase) * c.amplitude * attack * std::exp(-static_cast<float>(c.index) / c.decay);
    // Wrapping at a full turn keeps the float phase small, so adding the step loses no precision
    // over the click.
    c.phase = std::fmod(c.phase + c.phase_step, static_cast<float>(kTwoPi));
    ++c.index;
    if (c.index >= c.click_length) c.sounding = false;
    return v;
}

// The fading click's next sample, its fade applied.
float next_faded_sample(Metronome& m) noexcept {
    if (!m.fading.sounding) return 0.0f;
    ++m.fade_done;
    // fade_done was raised first, so the last sample reaches zero: a fade of 4 samples gives 0.75,
    // 0.5, 0.25, 0. The click may also end earlier by its own length.
    const float keep = 1.0f - static_cast<float>(static_cast<double>(m.fade_done) / static_cast<double>(m.fade_length));
    const float v = next_sample(m.fading) * keep;
    if (m.fade_done >= m.fade_length) m.fading.sounding = false;
    return v;
}

}  // namespace

Metronome new_metronome(std::uint8_t numerator, std::uint8_t denominator) {
    Metronome m;
    set_time_signature(m, numerator, denominator);
    return m;
}

void set_time_signature(Metronome& metronome, std::uint8_t numerator, std::uint8_t denominator) {
    metronome.beats_per_bar = std::max<std::uint64_t>(1, numerator);
    // A 4/4 beat is 1 quarter note and a 6/8 beat 0.5, so metronome_process can take the tempo as
    // quarter notes per minute.
    metronome.beat_unit = 4.0 / static_cast<double>(std::max<std::uint8_t>(1, denominator));
}

void fade_out_click(Metronome& metronome, std::uint32_t frames) noexcept {
    if (!metronome.click.sounding) return;
    metronome.click.sounding = false;
    if (frames == 0) return;
    // The copy keeps phase and index, so the waveform goes on unbroken. There is one fading slot:
    // a fade still running is replaced.
    metronome.fading = metronome.click;
    metronome.fading.sounding = true;
    metronome.fade_done = 0;
    metronome.fade_length = frames;
}

void metronome_run_out(Metronome& metronome, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t count = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < count && metronome.fading.sounding; ++i) {
        const float v = next_faded_sample(metronome);
        left[i] += v;
        right[i] += v;
    }
}

void metronome_process(Metronome& m, std::uint64_t position, std::uint32_t sample_rate, double tempo,
                       std::span<float> left, std::span<float> right) {
    const MetronomeSettings& s = m.settings;
    // Both clicks are dropped at once, so enabling again does not resume a stale tail.
    if (!s.enabled) {
        m.click.sounding = false;
        m.fading.sounding = false;
        return;
    }
    const std::uint64_t subdivisions = std::clamp<std::uint64_t>(s.subdivisions, 1, 4);
    // Frames between clicks: at 48000 Hz, tempo 120 and a denominator of 8, 24000 * 0.5 gives
    // 12000, and two subdivisions make it 6000.
    const double spacing =
        static_cast<double>(sample_rate) * 60.0 / tempo * m.beat_unit / static_cast<double>(subdivisions);
    // A tempo of zero gives an infinite spacing and a negative one a negative spacing; neither may
    // reach the divisions below.
    if (!std::isfinite(spacing) || spacing < 16.0) return;

    // For spacing 99.6 and position 100 the ceiling gives 2, yet click 1 rounds to frame 100; the
    // step back below returns k to 1.
    std::uint64_t k = core::saturating_cast<std::uint64_t>(std::ceil(static_cast<double>(position) / spacing));
    // A click whose exact time lies just before the position can round up onto it; it belongs
    // to this block, or a block starting there would lose it.
    while (k > 0 && nearest_frame(static_cast<double>(k - 1) * spacing) >= position) --k;
    std::uint64_t next = nearest_frame(static_cast<double>(k) * spacing);
    // Moves on if the rounded frame still lies before the block, and stops at the largest index so
    // that k cannot wrap to 0.
    while (next < position && k != UINT64_MAX) {
        ++k;
        next = nearest_frame(static_cast<double>(k) * spacing);
    }

    const std::size_t count = std::min(left.size(), right.size());
    const double rate = static_cast<double>(sample_rate);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t frame = position + i;
        if (frame == next) {
            float pitch = s.beat_hz;
            float level = s.gain;
            // With two subdivisions and four beats a bar, k = 8 is beat 4 and gets the accent,
            // while k = 9 falls between beats and gets half gain.
            if (k % subdivisions != 0) {
                level = s.gain * 0.5f;
            } else if (s.accent && (k / subdivisions) % m.beats_per_bar == 0) {
                pitch = s.accent_hz;
            }
            // Restarting overwrites a click that still sounds, which happens when clicks are less
            // than 60 ms apart. At 48000 Hz a click lasts 2880 samples and decays with a constant
            // of 576.
            Click& c = m.click;
            c.sounding = true;
            c.index = 0;
            c.phase = 0.0f;
            c.click_length = static_cast<std::uint32_t>(0.06 * rate);
            c.phase_step = static_cast<float>(kTwoPi * std::clamp(static_cast<double>(pitch), 100.0, 8000.0) / rate);
            // A NaN level stays silent rather than poisoning the mix.
            c.amplitude = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 2.0f);
            c.decay = static_cast<float>(0.012 * rate);
            ++k;
            next = nearest_frame(static_cast<double>(k) * spacing);
        }
        const float v = (m.click.sounding ? next_sample(m.click) : 0.0f) + next_faded_sample(m);
        left[i] += v;
        right[i] += v;
    }
}

}  // namespace daw::engine
