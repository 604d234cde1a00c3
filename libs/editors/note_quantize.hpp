#pragma once
// The Pitch Tune panel's QUANTIZE and MIDI sections without their drawing: the scale pitch drags
// snap to, the MIDI tracks a reference can be, the reference notes drawn behind the vocal notes,
// and the edits the two buttons give. Both buttons share one strength.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "editors/pitch_notes.hpp"
#include "editors/quantize.hpp"
#include "model/project.hpp"

namespace daw::editors {

struct QuantizeState {
    bool snap_to_scale = false;
    std::uint8_t scale_key = 9;  // C = 0
    ScaleKind scale_kind = ScaleKind::Minor;
    double strength = 100.0;  // percent
    std::optional<model::TrackId> midi_reference;
};

// What another clip starts with: the key, the kind and the strength stay; snapping and the
// reference belong to the clip they were chosen for.
QuantizeState quantize_state_for_next_clip(const QuantizeState& st);

// The pitch classes pitch drags and Up/Down land on: none while snapping is off.
std::vector<int> snap_scale(const QuantizeState& st);

// A track a reference can be: one holding a MIDI clip with a note, in track order.
struct ReferenceTrack {
    model::TrackId id;
    std::string name;
    bool operator==(const ReferenceTrack&) const = default;
};
std::vector<ReferenceTrack> midi_reference_tracks(const model::Project& project);
// Forgets a reference whose track no longer holds MIDI notes (or no longer exists).
void keep_listed_reference(QuantizeState& st, std::span<const ReferenceTrack> tracks);
// The reference track's name, or none when no listed track is chosen.
std::optional<std::string> reference_name(const QuantizeState& st, std::span<const ReferenceTrack> tracks);

// A reference note in the audio clip's own seconds (not warped).
struct ReferenceNote {
    double start = 0.0, end = 0.0;
    std::uint8_t key = 0;
    bool operator==(const ReferenceNote&) const = default;
};
// The notes of the reference track that sound while the clip plays: muted MIDI clips give none, a
// note outlasting its MIDI clip ends with it.
std::vector<ReferenceNote> midi_reference_notes(const model::Project& project,
                                                std::optional<model::TrackId> reference, const model::Clip& clip);
// Where a reference note lies on the canvas (rows lo..hi bottom up), at least 1.5 wide and 4
// high; none when it misses the canvas.
std::optional<Rect> reference_note_rect(const ReferenceNote& note, const Rect& canvas, int lo, int hi,
                                        double view_start, double view_len);

// "Apply quantize": every note toward the scale; none at strength 0.
std::optional<gui::cmd::NoteOp> apply_quantize_edit(const QuantizeState& st);
// "Pull to MIDI": the selected notes (or every note) toward the reference; none without a
// reference or at strength 0.
std::optional<gui::cmd::NoteOp> pull_to_midi_edit(const QuantizeState& st, const std::set<std::size_t>& selection);

}  // namespace daw::editors
