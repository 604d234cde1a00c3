#pragma once
// The click parameters derived every frame from the metronome as the user sets it, and the rule
// that sends them to the control worker only when they change.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/metronome.hpp"
#include "shell/settings.hpp"

namespace daw::mixer {

// The settings themselves are the window settings' record (shell/settings.hpp), which reads them
// from the file within their ranges.
using shell::MetronomeSettings;

// "Defaults": every field back to its default except `on`.
MetronomeSettings metronome_defaults(const MetronomeSettings& current);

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
