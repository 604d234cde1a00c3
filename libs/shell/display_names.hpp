#pragma once
// The words the window shows for model values: audio inputs, MIDI controller bindings, roles,
// and labels shortened for narrow lists. Texts pass through the translation where the words are
// the window's own. Also where a track header's kind mark stands (display_names_draw.cpp draws it).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/roles.hpp"
#include "model/track.hpp"
#include "shell/themes.hpp"

struct ImDrawList;

namespace daw::shell {

// The process-loopback input, which records what other programs play.
inline constexpr std::string_view kPcSoundInput = "PC sound (without Sonavel)";

// The device of the sound system that plays nothing (the null audio host's, DAW_AUDIO_HOST=null).
inline constexpr std::string_view kNullDevice = "Null audio device";

// The name shown for an audio input or output: the program's own devices (the null device, the
// loopback inputs) in the window's words, every name the sound system reports unchanged.
std::string device_display_name(std::string_view device);

// "CC {}", "Aftertouch" (128) or "Pitch bend" (129), with " · ch {}" (channels from 1) for a
// binding limited to one channel.
std::string midi_controller_name(std::uint8_t controller, std::optional<std::uint8_t> channel);

// The first limit - 1 characters and "…" when the text has more than `limit` characters
// (Unicode scalar values), else the text.
std::string shorten_label(std::string_view text, std::size_t limit);

std::string vocal_role_name(const model::Role& role);

// The small mark at the right of a track header: what the track carries.
struct TrackKindMark {
    enum class Kind : std::uint8_t { None, Video, Notes, Audio };
    Kind kind = Kind::None;
    float x = 0, y = 0;  // the anchor the mark is drawn around
    bool operator==(const TrackKindMark&) const = default;
};
// Folders and buses get none; x = right - 24, y = min(top + 15, vertical centre).
TrackKindMark track_kind_mark(const model::Track& track, float left, float top, float right, float bottom);
// Draws it: a film box in the theme's blue for video tracks, "♪" in violet for tracks with an
// instrument or MIDI clips, else five waveform strokes in `colour` at 85 %.
void draw_track_kind_mark(ImDrawList& painter, const model::Track& track, float left, float top, float right,
                          float bottom, Colour colour);

}  // namespace daw::shell
