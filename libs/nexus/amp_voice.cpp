/*
 * Turns an amplifier record and its layer's settings into the factors the voices play with, all
 * worked out once up front. A core rate other than 44100, or a checked field of 128 or more, ends
 * the build with an error and no state.
 */
#include "nexus/amp_voice.hpp"

#include <algorithm>
#include <cmath>

namespace daw::nexus {

Result<AmpVoiceState> build_amp_voice_state(std::uint32_t core_rate, const AmpVoiceInput& in) {
    if (core_rate != 44100) return fail("audio envelope is verified only at 44100 Hz core rate");
    const auto& f = in.amplifier.fields;
    for (const std::size_t i : {0, 3, 4, 5, 6, 12})
        if (f[i] >= 128) return fail("invalid amplifier field");

    AmpVoiceState s;
    s.input = in;
    s.envelope = make_envelope(in.amp_envelope);
    s.pan_gains = pan_law(in.pan);
    const GlideSettings& g = in.glide;
    // Other timings start from 240000 / tempo, the milliseconds of four beats: at 120 BPM with
    // factor 1 and note value 4 the glide lasts 500 ms.
    if (g.timing == 0) s.glide_ms = 0;
    else if (g.timing == 1) s.glide_ms = g.duration;
    else s.glide_ms = 240000.0f / in.tempo_bpm * g.factor / g.note_value;

    if (f[1] >= 128 || in.preset_value_32 >= 128 || in.level >= 128) return fail("invalid 7-bit level");
    const float a0 = f[0] / 127.0f;
    const float p32 = in.preset_value_32 / 127.0f, f1 = f[1] / 127.0f, lv = in.level / 127.0f;
    s.curve_peak = 40.0f * a0 * a0 * a0 * a0;
    s.curve = (1.0f + s.curve_peak) * (1.0f - 0.8f * a0);
    s.drive = p32 * p32 * f1 * f1 * 4.0f;
    s.level_gain = lv * lv * 1.4142135f;
    s.tone = 1.0f - 0.9925f * f[6] / 127.0f;
    s.depth = std::min(4.0f * f[12] / 127.0f, 2.0f);
    // The minimum of 22 also keeps a negative result away from the unsigned cast: field 0 gives
    // -56 before it, field 127 gives 101.
    s.taps = std::uint32_t(std::max(std::floor(1.229 * f[12] - 55.06), 22.0));
    const float v = 1.0f + 3.0f * in.layer_value_69 / 127.0f;
    s.shape = v * v;
    s.random_state = in.random_seed | 1u;
    return s;
}

}  // namespace daw::nexus
