#pragma once
// The voices of one Nexus layer: their oscillators (sample zones, unison copies, the built-in
// sine), envelopes, filter and gain smoothing, the 1 ms control tick that applies note events,
// and the note and controller handling. Everything here runs on the audio thread over state
// allocated when the sampler was built.
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "nexus/amp_voice.hpp"
#include "nexus/live_sampler.hpp"
#include "nexus/sampler_zones.hpp"

namespace daw::nexus {

inline constexpr std::size_t kVoiceSlots = 164;
inline constexpr std::size_t kMaxChunk = 46;
inline constexpr float kGainSnap = 0.000061035156f;  // 2^-14
inline constexpr float kSilentLevel = 3.0517578e-05f;  // 2^-15

// One playback position over a zone: 36 fraction bits, advanced by a fixed-point step.
struct SampleVoice {
    const PreparedZone* zone = nullptr;
    std::uint64_t position = 0, increment = 0;
    double pitch = 0;        // semitones from the zone's root (C), plus a unison copy's own
    double rate_factor = 1;  // zone rate over the core rate (B), times a unison copy's detune
    double last_offset = 0;
    bool active = false;
};

struct UnisonVoice {
    std::array<SampleVoice, 5> subs;
    std::array<std::array<float, 2>, 5> gains{};
    bool active = false;
};

struct WaveVoice {
    bool playing = false;
    std::uint8_t key = 0;
    double rate = 0, phase = 0, last_offset = 0;
};

enum class OscillatorKind : std::uint8_t { Sample, Unison, Wave };

// A prepared source of the layer with the voice state of each slot.
struct LayerOscillator {
    OscillatorKind kind = OscillatorKind::Sample;
    const LoadedNxsSource* source = nullptr;  // null for the sine
    std::optional<UnisonSpec> unison;
    float left_gain = 0, right_gain = 0;
    std::int8_t transpose = 0, fine_tune = 0;  // semitones, cents
    std::vector<SampleVoice> samples;
    std::vector<UnisonVoice> unisons;
    std::vector<WaveVoice> waves;
};

enum class OscillatorOutcome { Sounding, Finished, Idle };

// Writes (not adds) `left` and `right` for one voice slot.
OscillatorOutcome render_oscillator(LayerOscillator& osc, std::size_t slot, double offset, std::uint8_t key,
                                    bool start, std::span<float> left, std::span<float> right) noexcept;
void silence_oscillator(LayerOscillator& osc) noexcept;

struct GainSmoother {
    bool ramping = false;
    float target = 0, coefficient = 0.0075f, current = 0;
};

struct VoiceFilter {
    float gc = 0, gt = 0, qc = 0, qt = 0, g0 = 0;
    std::uint32_t ramp_length = 0, ramp_count = 0;
    bool ramp_pending = false;
    std::array<std::array<float, 5>, 2> channel{};  // s1, s2, s3, s4, previous input
};

struct PoolVoice {
    GainSmoother left, right;
    std::uint64_t age = 0;
    VoiceFilter filter;
    float cutoff_base = 0;
    VoiceEnvelope filter_envelope;
    bool has_filter_envelope = false;
    VoiceEnvelope amp_envelope;
    float velocity_gain = 0, pan_offset = 0, key_pan = 0;
    float pan_left = 0, pan_right = 0;
    float target_left = 0, target_right = 0;
    float current_pitch = 0, target_pitch = 0, glide_step = 0;
    std::uint32_t ticks = 0;
    bool key_down = false, pedal_held = false, stolen = false, active = false, start_pending = false;
    std::uint8_t key = 0;
};

struct ControllerMemory {
    bool received = false;
    float value = 0;
};

struct VoicePool {
    std::array<PoolVoice, kVoiceSlots> voices{};
    std::array<NoteEvent, kMaxBlockEvents> queue{};
    std::size_t queued = 0;
    std::uint64_t ticks_remaining = 0;
    float tick_remainder = 0;

    std::array<std::uint8_t, 128> stack{};
    std::size_t stack_size = 0;
    std::bitset<128> deferred, repressed;

    float volume = 1, expression = 1;
    std::uint8_t output_level = 0;
    float cc24_gain = 1, bend_target = 0, bend = 0;
    bool pedal = false;
    ControllerMemory cc8, cc10, attack_cc, decay_cc, release_cc;
    float last_note = 60;
    std::uint64_t note_counter = 0;
    bool pan_flip = false;
    std::uint32_t random = 1;

    // Settings, fixed when the layer is prepared.
    AmpVoiceState amp;
    std::optional<FilterSettings> filter;  // a filter that acts (type code below kFilterOff)
    VoiceEnvelope filter_envelope;
    std::uint8_t mono_mode = 0;
};

Result<VoicePool> build_voice_pool(const PreparedLayer& layer, std::uint8_t output_level);

// The master stage the sampler runs after each chunk of the last layer, over the mixed buffers.
struct ChunkStage {
    void (*run)(void* context, std::size_t from, std::size_t count) noexcept = nullptr;
    void* context = nullptr;
};

// Adds the layer's block into `left` and `right`. Null, or the reason the block was refused.
const char* render_layer_block(VoicePool& pool, std::span<LayerOscillator> oscillators,
                               std::span<const NoteEvent> events, std::span<float> left, std::span<float> right,
                               ChunkStage stage) noexcept;

void handle_note_event(VoicePool& pool, const NoteEvent& event) noexcept;
void control_tick(VoicePool& pool) noexcept;

}  // namespace daw::nexus
