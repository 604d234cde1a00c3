#pragma once
// The patch synthesizer: 16 voices that each run a compiled patch program once per sample, with
// note allocation, glide, a mono mode, controllers, macros and the output gain. Building a
// runtime allocates and happens off the audio thread; everything else is real-time safe.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "dsp/engine_parts.hpp"
#include "dsp/patch_lang.hpp"

namespace daw::dsp {

// One operation of the flat program: arithmetic ops read args[0..2], node ops up to four
// arguments and own the node state at `slot`.
struct PatchOp {
    std::uint8_t is_node = 0;
    std::uint8_t opcode = 0;
    std::uint16_t dest = 0;
    std::array<std::uint16_t, 4> args{};
    std::uint16_t slot = 0;
};

struct NodeState {
    SvfStage stage1, stage2;
    float cached_cutoff = 0, cached_res = 0;
    float time_a = 0, time_b = 0;
    float coef_a = 0, coef_b = 0;
    std::uint64_t write_index = 0;
    float phase = 0;
    float level = 0;
    std::uint32_t noise_state = kNoiseSeed;
    std::uint8_t stage = 0;
    std::uint8_t initialized = 0;
};

struct PatchVoiceState {
    std::vector<float> registers;
    std::vector<NodeState> nodes;
    std::vector<float> buffer;
};

struct PatchRuntime {
    static constexpr std::size_t kVoices = 16;

    std::vector<PatchOp> ops;
    std::vector<PatchConstant> constants;
    std::vector<std::uint64_t> comb_offsets;  // one per node slot
    std::uint64_t voices = 8;
    double glide = 0;
    double bend_range = 2;
    std::uint64_t register_count = 0;
    std::uint64_t buffer_len = 0;
    std::uint16_t left_register = 0, right_register = 0;
    std::array<PatchVoiceState, kVoices> voice_states;
};

// Compiles the text and sizes the 16 voice states; a compile error comes back unchanged.
std::expected<std::unique_ptr<PatchRuntime>, PatchError> build_patch_runtime(std::string_view text);

// The per-sample context a node op sees.
struct PatchContext {
    bool gate = false;
    bool fresh = false;
    double sample_rate = 48000;
    double inverse_rate = 1.0 / 48000;
};

// Runs every op of the program once on one voice's registers, nodes and buffer.
void run_patch_ops(std::span<const PatchOp> ops, PatchVoiceState& voice, std::span<const std::uint64_t> comb_offsets,
                   const PatchContext& context) noexcept;

struct PatchVoice {
    double time = 0;
    std::uint64_t stamp = 0;
    float pitch = 0, target_pitch = 0, velocity = 0, rnd = 0;
    std::uint32_t quiet_count = 0, release_count = 0;
    std::uint8_t key = 0;
    bool active = false, gate = false, sustained = false, fresh = false;
};

class PatchEngine {
public:
    static constexpr std::size_t kVoices = PatchRuntime::kVoices;

    explicit PatchEngine(double sample_rate);

    // Makes every voice silent and takes the new program; the previous one comes back so that
    // the caller can free it off the audio thread.
    std::unique_ptr<PatchRuntime> install(std::unique_ptr<PatchRuntime> runtime) noexcept;
    // Silent voices and controllers at rest; the program, volume, macros and last key stay.
    void reset() noexcept;

    void note_on(std::uint8_t key, float velocity) noexcept;
    void note_off(std::uint8_t key) noexcept;
    void control_change(std::uint8_t controller, float value) noexcept;
    void set_param(std::uint32_t id, double value) noexcept;
    // Overwrites the first min(left, right) samples of both channels.
    void run_patch_voices(std::span<float> left, std::span<float> right) noexcept;
    void render(std::span<float> left, std::span<float> right) noexcept { run_patch_voices(left, right); }

    const PatchVoice& voice(std::size_t i) const noexcept { return voices_[i]; }
    const PatchRuntime* runtime() const noexcept { return runtime_.get(); }
    float macro(std::size_t i) const noexcept { return macros_[i]; }
    double volume_db() const noexcept { return volume_db_; }
    std::size_t active_voices() const noexcept;

private:
    void start_voice(std::size_t slot, std::uint8_t key, float velocity, bool glide_from_last) noexcept;
    void move_legato(std::uint8_t key) noexcept;

    bool has_last_note_ = false;
    float last_key_ = 0;
    OutputGain gain_;
    std::array<PatchVoice, kVoices> voices_{};
    double sample_rate_ = 48000;
    std::unique_ptr<PatchRuntime> runtime_;
    double volume_db_ = -6;
    std::array<float, 8> macros_{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    std::uint64_t note_counter_ = 0, seed_counter_ = 0;
    HeldKeys held_;
    float pitch_bend_ = 0, mod_wheel_ = 0, aftertouch_ = 0, channel_volume_ = 100.0f / 127.0f, expression_ = 1.0f;
    bool sustain_pedal_ = false;
};

}  // namespace daw::dsp
