#pragma once
// The track record and its companions. Field names are the keys of the project file, in file
// order; the comments give each key's default when missing from a file and when it is written.
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/audio_clip.hpp"
#include "model/cow.hpp"
#include "model/effects.hpp"
#include "model/ids.hpp"
#include "model/midi.hpp"
#include "model/plugin.hpp"
#include "model/roles.hpp"
#include "model/video_clip.hpp"

namespace daw::model {

// Written as the bare name ("Group", "Effect").
enum class BusKind : std::uint8_t { Group, Effect };

// The mixer parameter a track automation lane drives. Written as "Volume", "Pan", "Mute" or
// Send((id)). Ordered by kind (Volume < Pan < Mute < Send), then Send by target.
struct MixerParam {
    enum class Kind : std::uint8_t { Volume, Pan, Mute, Send };
    Kind kind = Kind::Volume;
    TrackId send_target;  // Send only; 0 for the other kinds

    static constexpr MixerParam volume() { return {Kind::Volume, {}}; }
    static constexpr MixerParam pan() { return {Kind::Pan, {}}; }
    static constexpr MixerParam mute() { return {Kind::Mute, {}}; }
    static constexpr MixerParam send(TrackId target) { return {Kind::Send, target}; }

    friend constexpr std::strong_ordering operator<=>(const MixerParam& a, const MixerParam& b) {
        if (a.kind != b.kind) return a.kind <=> b.kind;
        if (a.kind != Kind::Send) return std::strong_ordering::equal;
        return a.send_target <=> b.send_target;
    }
    friend constexpr bool operator==(const MixerParam& a, const MixerParam& b) { return (a <=> b) == 0; }
};

std::string_view mixer_param_variant_name(MixerParam::Kind kind);

// A send from a track to a bus track.
struct TrackSend {
    TrackId target;          // required; always written
    float gain_db = 0.0f;    // required; always written
    bool pre_fader = false;  // missing: false; written only when true
    bool muted = false;      // missing: false; written only when true
    bool operator==(const TrackSend&) const = default;
};

// The audio-input channels a track records. Both keys required and always written.
struct TrackInput {
    std::uint16_t first = 0;     // zero-based first input channel
    std::uint16_t channels = 0;  // 1 or 2
    bool operator==(const TrackInput&) const = default;
};

// One channel of the mix. The first eleven keys are always written (`instrument` as "None"
// when absent); the rest only under the condition given.
struct Track {
    TrackId id;                         // required
    std::string name;                   // required
    float gain_db = 0.0f;               // required
    float pan = 0.0f;                   // required
    bool muted = false;                 // required
    bool soloed = false;                // required
    CowList<Clip> clips;                // required
    TrackEffects effects;               // missing: the default effects
    CowList<PluginInsert> inserts;      // missing: empty
    std::optional<PluginInsert> instrument;  // missing: absent
    CowList<MidiClip> midi_clips;       // missing: empty
    bool folder = false;                // missing: false; written only when true
    std::optional<TrackId> parent;      // missing: absent; written only when present
    std::optional<Color> color;         // missing: absent; written only when present
    std::optional<BusKind> bus;         // missing: absent; written only when present
    std::optional<TrackId> output;      // missing: absent (the master); written only when present
    std::optional<TrackInput> input;    // missing: absent; written only when present
    std::vector<TrackSend> sends;       // missing: empty; written only when not empty
    std::map<MixerParam, AutomationLane> automation;  // missing: empty; written only when not empty
    std::vector<TrackRole> roles;       // missing: empty; written only when not empty
    std::map<std::string, float> part_levels;  // missing: empty; written only when not empty
    std::string note;                   // missing: empty; written only when not empty
    bool mono = false;                  // missing: false; written only when true
    bool video = false;                 // missing: false; written only when true
    CowList<VideoClip> video_clips;     // missing: empty; written only when not empty
    bool operator==(const Track&) const = default;
};

// A new ordinary audio track: the given identifier and name, every other field at its default
// (gain 0 dB, centre pan, default effects, no clips, inserts or instrument).
Track track_new(TrackId id, std::string_view name);
Track track_new_owned_name(TrackId id, std::string&& name);
Track track_new_cloned_name(TrackId id, const std::string& name);

}  // namespace daw::model
