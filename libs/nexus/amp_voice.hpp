#pragma once
// The amplifier side of a layer's voices: the envelope every voice starts from, the layer's pan
// gains and the level, drive and boost factors the player derives from the amplifier record.
#include <array>
#include <cstdint>

#include "nexus/envelope.hpp"
#include "nexus/simple_preset.hpp"

namespace daw::nexus {

struct AmpVoiceInput {
    std::array<float, 5> amp_envelope{};
    GlideSettings glide;
    float tempo_bpm = 120;
    std::uint32_t random_seed = kPlayerRandomSeed;
    std::uint16_t preset_value_52 = 0;
    AmpSettings amplifier;  // fields [0]..[6], [12] and [13] are used
    std::uint8_t preset_value_32 = 0, level = 0;
    std::int8_t pan = 0;  // 0 when the layer's voices carry their own unison pan
    std::uint8_t layer_value_69 = 0;
};

struct AmpVoiceState {
    VoiceEnvelope envelope;            // every voice slot starts from this
    std::array<float, 2> pan_gains{};  // left, right
    AmpVoiceInput input;
    float drive = 0;       // N: the layer's level at full velocity
    float tone = 0;        // R: the gain smoother's rise over a voice's first ticks
    float curve = 0;       // O: soft-clip gain
    float curve_peak = 0;  // E: soft-clip knee
    float level_gain = 0;  // Q
    float depth = 0;       // P: boost over the first ticks
    std::uint32_t taps = 0;  // S: how many ticks the boost lasts
    std::uint32_t random_state = 0;
    float shape = 0;     // V: the layer's level boost
    float glide_ms = 0;  // G
};

Result<AmpVoiceState> build_amp_voice_state(std::uint32_t core_rate, const AmpVoiceInput& input);

}  // namespace daw::nexus
