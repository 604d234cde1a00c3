/*
 * Converts the user's metronome settings into engine click parameters and detects when they differ
 * from the last delivered ones. due() leaves last_ alone, so it keeps returning the parameters
 * until delivered() records them.
 */
#include "mixer/metronome_settings.hpp"

#include <algorithm>
#include <cmath>

namespace daw::mixer {

MetronomeSettings metronome_defaults(const MetronomeSettings& current) {
    MetronomeSettings d;
    d.on = current.on;
    return d;
}

MetronomeSend derive_metronome(const MetronomeSettings& s, bool recording) {
    MetronomeSend send;
    send.click.enabled = s.on && (recording ? s.while_recording : s.while_playing);
    // Decibels to linear amplitude: 0 dB gives 1.0 and -20 dB gives 0.1.
    send.click.gain = std::pow(10.0f, s.level_db / 20.0f);
    send.click.accent_hz = s.accent_hz;
    send.click.beat_hz = s.beat_hz;
    send.click.subdivisions = s.division;
    send.click.accent = s.accent_first_beat;
    send.count_in_bars = s.count_in ? s.count_in_bars : 0;
    return send;
}

std::optional<MetronomeSend> MetronomeSync::due(const MetronomeSettings& settings, bool recording) const {
    MetronomeSend now = derive_metronome(settings, recording);
    if (now == last_) return std::nullopt;
    return now;
}

std::string_view choice_name(std::span<const NamedChoice> choices, std::uint8_t value) {
    for (const NamedChoice& c : choices)
        if (c.value == value) return c.name;
    // front() requires a non-empty list, so callers must pass at least one choice.
    return choices.front().name;
}

}  // namespace daw::mixer
