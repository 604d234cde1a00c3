#include "mixer/metronome_settings.hpp"

#include <algorithm>
#include <cmath>

namespace daw::mixer {

MetronomeSettings metronome_defaults(const MetronomeSettings& current) {
    MetronomeSettings d;
    d.on = current.on;
    return d;
}

namespace {
float clamp_or(float v, float lo, float hi, float fallback) {
    return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}
}  // namespace

MetronomeSettings clamp_metronome(const MetronomeSettings& read) {
    const MetronomeSettings d;
    MetronomeSettings s = read;
    s.level_db = clamp_or(s.level_db, -40.0f, 6.0f, d.level_db);
    s.accent_hz = clamp_or(s.accent_hz, 200.0f, 4000.0f, d.accent_hz);
    s.beat_hz = clamp_or(s.beat_hz, 200.0f, 4000.0f, d.beat_hz);
    s.clicks = std::clamp<std::uint8_t>(s.clicks, 1, 4);
    s.count_in_bars = std::clamp<std::uint8_t>(s.count_in_bars, 1, 4);
    return s;
}

MetronomeSend derive_metronome(const MetronomeSettings& s, bool recording) {
    MetronomeSend send;
    send.click.enabled = s.on && (recording ? s.while_recording : s.while_playing);
    send.click.gain = std::pow(10.0f, s.level_db / 20.0f);
    send.click.accent_hz = s.accent_hz;
    send.click.beat_hz = s.beat_hz;
    send.click.subdivisions = s.clicks;
    send.click.accent = s.accent;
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
    return choices.front().name;
}

}  // namespace daw::mixer
