#pragma once
// Synthesized clicks on the beat grid of the transport, added to the audio callback's work
// buffers while playing and during a count-in. The grid starts at frame 0 of the song and follows
// the single tempo and the live graph's time signature. Runs inside the callback: no allocation.
#include <cstdint>
#include <span>

namespace daw::engine {

struct MetronomeSettings {
    float gain = 0.5f;          // beat click amplitude; subdivision clicks use half
    float accent_hz = 1500.0f;  // first beat of a bar
    float beat_hz = 1000.0f;
    std::uint8_t subdivisions = 1;  // clicks per beat; 0 counts as 1, above 4 as 4
    bool enabled = false;
    bool accent = true;

    bool operator==(const MetronomeSettings&) const = default;
};

// One click as it sounds: a decaying sine, carried over from call to call.
struct Click {
    bool sounding = false;
    std::uint32_t index = 0;  // samples since the click started
    std::uint32_t click_length = 0;
    float phase = 0.0f;
    float phase_step = 0.0f;
    float amplitude = 0.0f;
    float decay = 1.0f;  // samples
};

struct Metronome {
    MetronomeSettings settings;
    std::uint64_t beats_per_bar = 4;  // at least 1
    double beat_unit = 1.0;           // quarter notes per beat: 4 / denominator

    Click click;  // the one that is sounding
    // What playing left sounding when it left its place, fading out over `fade_length` samples
    // beside the clicks of the new place.
    Click fading;
    std::uint32_t fade_done = 0;
    std::uint32_t fade_length = 0;
};

// A metronome with the default settings for a time signature (0 counts as 1 in both places).
Metronome new_metronome(std::uint8_t numerator, std::uint8_t denominator);
// Adopts the bar geometry of a new time signature.
void set_time_signature(Metronome& metronome, std::uint8_t numerator, std::uint8_t denominator);
// The sounding click fades out over `frames` samples from here on (is cut when 0): playing leaves
// its place, and a click cut off in one sample would be heard as a tick.
void fade_out_click(Metronome& metronome, std::uint32_t frames) noexcept;

// Adds the clicks that fall into [position, position + count) and the tail of a sounding click to
// both buffers, count being the shorter buffer's length.
void metronome_process(Metronome& metronome, std::uint64_t position, std::uint32_t sample_rate, double tempo,
                       std::span<float> left, std::span<float> right);
// Adds what is left of a fading click while the transport stands.
void metronome_run_out(Metronome& metronome, std::span<float> left, std::span<float> right) noexcept;
// The samples the fading click still sounds.
inline std::uint32_t click_fade_left(const Metronome& m) noexcept {
    return m.fading.sounding ? m.fade_length - m.fade_done : 0;
}

}  // namespace daw::engine
