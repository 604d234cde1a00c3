#include "editors/note_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "script/note_edits.hpp"

namespace daw::editors {

std::vector<MidiNote> remove_notes_at(const NoteList& notes, const Selection& selection) {
    std::vector<bool> removed(notes.size(), false);
    for (std::size_t i : selection)
        if (i < notes.size()) removed[i] = true;
    std::vector<MidiNote> out;
    out.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!removed[i]) out.push_back(notes[i]);
    return out;
}

Selection find_equal_notes(const NoteList& notes, std::size_t first, std::size_t last,
                           std::span<const MidiNote> wanted) {
    std::vector<bool> claimed(wanted.size(), false);
    Selection out;
    last = std::min(last, notes.size());
    for (std::size_t i = first; i < last; ++i) {
        for (std::size_t w = 0; w < wanted.size(); ++w) {
            if (!claimed[w] && wanted[w] == notes[i]) {
                claimed[w] = true;
                out.push_back(i);
                break;
            }
        }
    }
    return out;
}

std::vector<MidiNote> legato(const NoteList& notes, const Selection& selection, double clip_end) {
    std::vector<MidiNote> out;
    for (std::size_t i : selection) {
        if (i >= notes.size()) continue;
        MidiNote note = notes[i];
        double next = std::numeric_limits<double>::infinity();
        for (const MidiNote& other : notes)
            if (other.start_sec > note.start_sec + 1e-9) next = std::min(next, other.start_sec);
        if (std::isinf(next)) next = std::min(note.start_sec + note.duration_sec, clip_end);
        note.duration_sec = std::max(next - note.start_sec, 0.01);
        out.push_back(note);
    }
    return out;
}

std::pair<Selection, std::vector<MidiNote>> remove_overlaps(const NoteList& notes,
                                                            const Selection& selection) {
    std::pair<Selection, std::vector<MidiNote>> out;
    for (std::size_t i : selection) {
        if (i >= notes.size()) continue;
        MidiNote note = notes[i];
        double next = std::numeric_limits<double>::infinity();
        for (const MidiNote& other : notes)
            if (other.key == note.key && other.start_sec > note.start_sec + 1e-9) next = std::min(next, other.start_sec);
        if (note.start_sec + note.duration_sec > next + 1e-9) {
            note.duration_sec = next - note.start_sec;
            out.first.push_back(i);
            out.second.push_back(note);
        }
    }
    return out;
}

std::vector<MidiNote> set_velocity(const NoteList& notes, const Selection& selection, double value) {
    std::vector<MidiNote> out = copy_notes(notes, selection);
    for (MidiNote& note : out) note.velocity = static_cast<float>(value / 127.0);
    return out;
}

std::vector<MidiNote> set_velocities(const NoteList& notes,
                                     std::span<const std::pair<std::size_t, float>> pairs) {
    std::vector<MidiNote> out;
    for (const auto& [index, velocity] : pairs) {
        if (index >= notes.size()) continue;
        out.push_back(notes[index]);
        out.back().velocity = velocity;
    }
    return out;
}

std::vector<MidiNote> copy_notes(const NoteList& notes, const Selection& selection) {
    std::vector<MidiNote> out;
    for (std::size_t i : selection)
        if (i < notes.size()) out.push_back(notes[i]);
    return out;
}

Selection voiced_notes_in(std::span<const PitchNote> notes, std::size_t first, std::size_t last) {
    Selection out;
    for (std::size_t i = first; i < std::min(last, notes.size()); ++i)
        if (notes[i].pitch_midi != 0.0) out.push_back(i);
    return out;
}

ShiftPairs other_selected_shifts(std::span<const PitchNote> notes, const Selection& selection, std::size_t grabbed) {
    ShiftPairs out;
    for (std::size_t i : selection)
        if (i != grabbed && i < notes.size()) out.emplace_back(i, notes[i].shift_cents);
    return out;
}

ShiftPairs dragged_pitch_shifts(const Selection& selection, std::size_t grabbed, double target_pitch,
                                double delta_cents, const std::map<std::size_t, double>& overrides,
                                std::span<const PitchNote> notes, bool exact) {
    ShiftPairs out;
    for (std::size_t i : selection) {
        if (i >= notes.size()) continue;
        double cents;
        if (i == grabbed) {
            cents = (target_pitch - notes[i].pitch_midi) * 100.0;
        } else {
            auto found = overrides.find(i);
            cents = (found != overrides.end() ? found->second : notes[i].shift_cents) + delta_cents;
        }
        out.emplace_back(i, exact ? cents : std::round(cents));
    }
    return out;
}


ShiftPairs quantize_pitch_shifts(std::span<const PitchNote> notes, const Selection& selection,
                                 const std::vector<int>& scale, double strength) {
    ShiftPairs out;
    for (std::size_t i : selection) {
        if (i >= notes.size()) continue;
        const double p = notes[i].pitch_midi, s = notes[i].shift_cents;
        const double target = scale.empty() ? std::round(p + s / 100.0) : script::nearest_scale_pitch(scale, p + s / 100.0);
        const double full = std::clamp((target - p) * 100.0, -1200.0, 1200.0);
        out.emplace_back(i, s + (full - s) * strength / 100.0);
    }
    return out;
}

std::vector<DrawnLineOfNote> drawn_lines(std::span<const PitchNote> notes, bool enabled) {
    std::vector<DrawnLineOfNote> out;
    if (!enabled) return out;
    for (const PitchNote& note : notes)
        if (note.pitch_midi != 0.0 && !note.drawn.empty())
            out.push_back({note.pitch_midi, note.shift_cents / 100.0, note.drawn});
    return out;
}

}  // namespace daw::editors
