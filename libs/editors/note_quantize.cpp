#include "editors/note_quantize.hpp"

#include <algorithm>

#include "model/queries.hpp"
#include "script/note_edits.hpp"
#include "script/note_midi.hpp"

namespace daw::editors {

QuantizeState quantize_state_for_next_clip(const QuantizeState& st) {
    QuantizeState next = st;
    next.snap_to_scale = false;
    next.midi_reference.reset();
    return next;
}

std::vector<int> snap_scale(const QuantizeState& st) {
    if (!st.snap_to_scale) return {};
    return script::parse_scale(scale_text(st.scale_key, st.scale_kind)).value_or(std::vector<int>{});
}

std::vector<ReferenceTrack> midi_reference_tracks(const model::Project& project) {
    std::vector<ReferenceTrack> out;
    for (const model::Track& t : project.tracks)
        if (std::any_of(t.midi_clips.begin(), t.midi_clips.end(),
                        [](const model::MidiClip& c) { return !c.notes.empty(); }))
            out.push_back({t.id, t.name});
    return out;
}

void keep_listed_reference(QuantizeState& st, std::span<const ReferenceTrack> tracks) {
    if (st.midi_reference && std::none_of(tracks.begin(), tracks.end(),
                                          [&](const ReferenceTrack& t) { return t.id == *st.midi_reference; }))
        st.midi_reference.reset();
}

std::optional<std::string> reference_name(const QuantizeState& st, std::span<const ReferenceTrack> tracks) {
    if (!st.midi_reference) return std::nullopt;
    for (const ReferenceTrack& t : tracks)
        if (t.id == *st.midi_reference) return t.name;
    return std::nullopt;
}

std::vector<ReferenceNote> midi_reference_notes(const model::Project& project,
                                                std::optional<model::TrackId> reference, const model::Clip& clip) {
    if (!reference) return {};
    const model::Track* track = model::project_track_by_id(project, *reference);
    if (!track) return {};
    std::vector<ReferenceNote> out;
    for (const script::SoundingMidiNote& n : script::sounding_midi_notes(*track)) {
        const double start = n.start_sec - clip.timeline_start_sec, end = start + n.length_sec;
        if (end > 0.0 && start < clip.duration_sec) out.push_back({start, end, n.key});
    }
    return out;
}

std::optional<Rect> reference_note_rect(const ReferenceNote& note, const Rect& canvas, int lo, int hi,
                                        double view_start, double view_len) {
    if (hi < lo || !(view_len > 0.0)) return std::nullopt;
    const double row_h = canvas.height() / static_cast<double>(hi - lo + 1);
    const auto x_of = [&](double t) { return canvas.x0 + canvas.width() * (t - view_start) / view_len; };
    const double x0 = x_of(note.start), x1 = std::max(x_of(note.end), x0 + 1.5);
    const double y = canvas.y1 - (note.key - lo + 0.5) * row_h, half = std::max(row_h / 2.0, 2.0);
    const Rect r{x0, y - half, x1, y + half};
    if (r.x1 < canvas.x0 || r.x0 > canvas.x1 || r.y1 < canvas.y0 || r.y0 > canvas.y1) return std::nullopt;
    return r;
}

std::optional<gui::cmd::NoteOp> apply_quantize_edit(const QuantizeState& st) {
    if (!(st.strength > 0.0)) return std::nullopt;
    return gui::cmd::note::QuantizePitch{st.strength / 100.0, scale_text(st.scale_key, st.scale_kind)};
}

std::optional<gui::cmd::NoteOp> pull_to_midi_edit(const QuantizeState& st, const std::set<std::size_t>& selection) {
    if (!st.midi_reference || !(st.strength > 0.0)) return std::nullopt;
    std::optional<std::vector<std::uint64_t>> notes;
    if (!selection.empty()) notes.emplace(selection.begin(), selection.end());
    return gui::cmd::note::QuantizeToMidi{*st.midi_reference, st.strength / 100.0, std::move(notes)};
}

}  // namespace daw::editors
