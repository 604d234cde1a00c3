#pragma once
// MIDI clips with their notes and controller changes, and MIDI mappings. Field names are the
// keys of the project file, in file order. Times inside a clip count from the clip's start.
// Controllers: 0..127 as in MIDI, 128 channel aftertouch, 129 pitch bend; values and
// velocities on a 0..1 scale; channels from 0.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/cow.hpp"
#include "model/ids.hpp"

namespace daw::model {

inline constexpr std::uint8_t kControllerAftertouch = 128;
inline constexpr std::uint8_t kControllerPitchBend = 129;

// All five keys always written.
struct MidiNote {
    double start_sec = 0.0;     // required
    double duration_sec = 0.0;  // required
    std::uint8_t key = 0;       // required
    float velocity = 0.0f;      // required; 0..1 (MIDI velocity / 127)
    std::uint8_t channel = 0;   // missing: 0
    bool operator==(const MidiNote&) const = default;
};

// All four keys always written.
struct MidiControl {
    double time_sec = 0.0;         // required
    std::uint8_t controller = 0;   // required
    float value = 0.0f;            // required; 0..1 (7-bit / 127, pitch bend's 14-bit / 16383)
    std::uint8_t channel = 0;      // missing: 0
    bool operator==(const MidiControl&) const = default;
};

struct MidiClip {
    ClipId id;                        // required
    std::string name;                 // required
    double timeline_start_sec = 0.0;  // required
    double duration_sec = 0.0;        // required
    CowSeq<MidiNote> notes;           // required; always written, also when empty
    CowSeq<MidiControl> controls;     // missing: empty; left out when empty
    bool muted = false;               // missing: false; left out when false
    bool operator==(const MidiClip&) const = default;
};

// What a mapped controller drives. Written as PluginParam(insert_id: (1), param_id: 7) with
// both fields required, Gain((3)) or Pan((3)); an unknown variant name lists the three.
struct MidiTarget {
    enum class Kind : std::uint8_t { PluginParam, Gain, Pan };
    Kind kind = Kind::Gain;
    InsertId insert_id;           // PluginParam only
    std::uint32_t param_id = 0;   // PluginParam only
    TrackId track;                // Gain and Pan only

    static MidiTarget plugin_param(InsertId insert, std::uint32_t param) {
        return MidiTarget{Kind::PluginParam, insert, param, {}};
    }
    static MidiTarget gain(TrackId track) { return MidiTarget{Kind::Gain, {}, 0, track}; }
    static MidiTarget pan(TrackId track) { return MidiTarget{Kind::Pan, {}, 0, track}; }

    // Same variant and the same data of that variant.
    friend bool operator==(const MidiTarget& a, const MidiTarget& b) {
        if (a.kind != b.kind) return false;
        if (a.kind == Kind::PluginParam) return a.insert_id == b.insert_id && a.param_id == b.param_id;
        return a.track == b.track;
    }
};

std::string_view midi_target_variant_name(MidiTarget::Kind kind);

struct MidiMapping {
    std::uint8_t controller = 0;          // required
    std::optional<std::uint8_t> channel;  // missing: absent (every channel); always written
    MidiTarget target;                    // required
    bool operator==(const MidiMapping&) const = default;
};

}  // namespace daw::model
