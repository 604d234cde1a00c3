#pragma once
// The metronome as the user sets it (kept in the settings file), the click parameters derived from
// it every frame, and the rule that sends them to the control worker only when they change.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/metronome.hpp"

namespace daw::mixer {

struct MetronomeSettings {
    float level_db = -6.0f;      // -40..6
    float accent_hz = 1500.0f;   // 200..4000
    float beat_hz = 1000.0f;     // 200..4000
    std::uint8_t clicks = 1;     // clicks per beat, 1..4
    std::uint8_t count_in_bars = 1;  // 1..4; the panel offers 1, 2 and 4
    bool on = false;
    bool while_playing = true;
    bool while_recording = true;
    bool accent = true;
    bool count_in = false;
    bool operator==(const MetronomeSettings&) const = default;
};

// "Defaults": every field back to its default except `on`.
MetronomeSettings metronome_defaults(const MetronomeSettings& current);
// Values read from a file, kept within their ranges (NaN takes the default).
MetronomeSettings clamp_metronome(const MetronomeSettings& read);

// What SetMetronome carries.
struct MetronomeSend {
    engine::MetronomeSettings click;
    std::uint8_t count_in_bars = 0;  // 0: no count-in
    bool operator==(const MetronomeSend&) const = default;
};
// The click parameters of the settings; `recording` is an audio recording or an armed MIDI one.
MetronomeSend derive_metronome(const MetronomeSettings& settings, bool recording);

// The last parameters the worker received. It starts at the engine's own starting settings, so
// the first frame sends what the file holds unless that derives to exactly those.
class MetronomeSync {
public:
    // The parameters to send this frame, if they differ from the last ones sent.
    std::optional<MetronomeSend> due(const MetronomeSettings& settings, bool recording) const;
    // Only a delivered command becomes the last sent one, so a refused send is tried again.
    void delivered(const MetronomeSend& sent) { last_ = sent; }
    const MetronomeSend& last() const { return last_; }

private:
    MetronomeSend last_{engine::MetronomeSettings{}, 0};
};

struct NamedChoice {
    std::uint8_t value;
    std::string_view name;
};
inline constexpr std::array<NamedChoice, 4> kClickChoices{
    {{1, "Quarter notes"}, {2, "Eighth notes"}, {3, "Triplets"}, {4, "Sixteenth notes"}}};
inline constexpr std::array<NamedChoice, 3> kCountInChoices{{{1, "1 bar"}, {2, "2 bars"}, {4, "4 bars"}}};

// The name shown for a value; a value that is not offered shows the first choice's name.
std::string_view choice_name(std::span<const NamedChoice> choices, std::uint8_t value);

}  // namespace daw::mixer
