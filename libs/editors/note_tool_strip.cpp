#include "editors/note_tool_strip.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "editors/note_rules.hpp"
#include "shell/value_texts.hpp"

namespace daw::editors {

namespace {

constexpr std::uint8_t param_number(ShapeParam p) { return static_cast<std::uint8_t>(p); }

}  // namespace

const std::array<ToolKnob, 6> kToolKnobs{{
    {kPullKnob, 0.0, 100.0, 1.0, 100.0,
     "Pull the note toward its nearest semitone: drag up for more (0–100 %) · double-click: all the way"},
    {param_number(ShapeParam::Straighten), 0.0, 1.0, 0.01, 0.0,
     "Flatten the note's own pitch movement onto its centre (0–100 %)"},
    {param_number(ShapeParam::Vibrato), 0.0, 2.0, 0.01, 1.0,
     "Scale the note's vibrato: 0 % removes it, 100 % keeps it, 200 % doubles it"},
    {param_number(ShapeParam::Tilt), -12.0, 12.0, 0.05, 0.0,
     "Tilt the note's pitch about its middle: the end rises (or falls) this far above the start"},
    {param_number(ShapeParam::Volume), -60.0, 12.0, 0.25, 0.0, "The note's own volume, on top of the clip's (−60 to +12 dB)"},
    {param_number(ShapeParam::Formant), -1200.0, 1200.0, 5.0, 0.0,
     "Shift the note's formants without changing its pitch (−1200 to +1200 cents)"},
}};

bool tool_knob_enabled(const ToolKnob& knob, bool voice_clip) {
    return voice_clip || knob.knob == kPullKnob || knob.knob == param_number(ShapeParam::Volume);
}

std::string_view tool_knob_label(const ToolKnob& knob) { return shell::note_param_label(knob.knob); }

double tool_knob_note_value(const ToolKnob& knob, const PitchNote& note) {
    if (knob.knob == kPullKnob) return 0.0;
    return shape_value(note, static_cast<ShapeParam>(knob.knob));
}

double tool_knob_dragged(const ToolKnob& knob, double start, double press_y, double pointer_y) {
    return std::clamp(start + knob.per_point * (press_y - pointer_y), knob.min, knob.max);
}

std::string tool_knob_value_text(const ToolKnob& knob, double value) {
    if (knob.knob == kPullKnob) return fmt::format("{:.0f} %", value);
    return shell::note_param_value_text(knob.knob, value);
}

Rect tool_strip_rect(const Rect& canvas, const Rect& note) {
    Rect r;
    r.x0 = std::min(std::max(canvas.x1 - kStripWidth, canvas.x0), std::max(canvas.x0, note.x0));
    r.y0 = note.y0 - (kStripHeight + 4.0);
    if (r.y0 < canvas.y0) r.y0 = note.y1 + 4.0;
    r.x1 = r.x0 + kStripWidth;
    r.y1 = r.y0 + kStripHeight;
    return r;
}

Rect tool_knob_rect(const Rect& strip, std::size_t i) {
    const double x0 = strip.x0 + 3.0 + 47.0 * static_cast<double>(i);
    return Rect{x0, strip.y0 + 2.0, x0 + 44.0, strip.y0 + 20.0};
}

bool press_keeps_tool_strip(const std::optional<Rect>& last_shown, std::optional<std::pair<double, double>> pointer) {
    if (!last_shown || !pointer) return false;
    const Rect grown{last_shown->x0 - 6.0, last_shown->y0 - 6.0, last_shown->x1 + 6.0, last_shown->y1 + 6.0};
    return grown.contains(pointer->first, pointer->second);
}

std::vector<std::size_t> tool_strip_targets(const std::set<std::size_t>& selection, std::size_t note) {
    if (selection.contains(note)) return {selection.begin(), selection.end()};
    return {note};
}

std::optional<gui::cmd::NoteOp> tool_knob_release(PendingNoteValues& pending, std::span<const PitchNote> notes,
                                                  const std::vector<std::size_t>& targets, const ToolKnob& knob,
                                                  double value, const ShiftPairs& pull_preview) {
    if (knob.knob == kPullKnob) return shift_edit_from_pairs(pending, notes, pull_preview);
    const auto param = static_cast<ShapeParam>(knob.knob);
    const bool changed = targets.size() >= 2 || (targets.size() == 1 && targets[0] < notes.size() &&
                                                 shape_value(notes[targets[0]], param) != value);
    if (!changed) {
        pending.pending_value_edit.reset();
        return std::nullopt;
    }
    return param_edit_for_notes(pending, targets, param, value);
}

std::optional<gui::cmd::NoteOp> tool_knob_reset(PendingNoteValues& pending, std::span<const PitchNote> notes,
                                                const std::vector<std::size_t>& targets, const ToolKnob& knob,
                                                const std::vector<int>& scale) {
    if (knob.knob == kPullKnob)
        return shift_edit_from_pairs(pending, notes, quantize_pitch_shifts(notes, targets, scale, knob.reset));
    return param_edit_for_notes(pending, targets, static_cast<ShapeParam>(knob.knob), knob.reset);
}

}  // namespace daw::editors
