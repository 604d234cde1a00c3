#pragma once
// The note tool strip: six knobs floating beside one note after a secondary click, each dragged up
// or down to change one value of the note (or of the selected notes it belongs to), double-clicked
// to reset it. These are its rules: where it sits, what a drag makes of the pointer, which edit a
// release or a double-click gives. The canvas draws it and feeds it the pointer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editors/pitch_notes.hpp"

namespace daw::editors {

inline constexpr std::uint8_t kNoKnob = 254;
inline constexpr std::uint8_t kPullKnob = 255;  // pulls the notes toward their nearest semitone

struct ToolKnob {
    std::uint8_t knob = kNoKnob;  // kPullKnob or a ShapeParam's number
    double min = 0.0, max = 0.0;
    double per_point = 1.0;  // value change per point of upward pointer movement
    double reset = 0.0;
    std::string_view description;
    bool operator==(const ToolKnob&) const = default;
};
// Left to right: pull, Straighten, Vibrato, Tilt, Volume, Formant.
extern const std::array<ToolKnob, 6> kToolKnobs;
// The pull knob and Volume always; the shape knobs on a Voice clip.
bool tool_knob_enabled(const ToolKnob& knob, bool voice_clip);
// "Quant.", "Flat.", ... (translated).
std::string_view tool_knob_label(const ToolKnob& knob);
// What the knob shows of the note: 0 for the pull knob.
double tool_knob_note_value(const ToolKnob& knob, const PitchNote& note);
// The value `press_y - pointer_y` points of upward movement make of `start`, within the range.
double tool_knob_dragged(const ToolKnob& knob, double start, double press_y, double pointer_y);
// The value bubble: "50 %" for the pull knob, the shape value's own text for the others.
std::string tool_knob_value_text(const ToolKnob& knob, double value);

inline constexpr double kStripWidth = 285.0, kStripHeight = 22.0;
// Above the note, or below it when that would leave the canvas; moved left to end at the canvas's
// right edge, never left of its left edge.
Rect tool_strip_rect(const Rect& canvas, const Rect& note);
Rect tool_knob_rect(const Rect& strip, std::size_t i);
// A primary press keeps the strip open when it falls inside the strip shown last frame or within
// 6 points of it.
bool press_keeps_tool_strip(const std::optional<Rect>& last_shown, std::optional<std::pair<double, double>> pointer);

// The selected notes when the selection holds the note, else the note alone.
std::vector<std::size_t> tool_strip_targets(const std::set<std::size_t>& selection, std::size_t note);

// The edit a knob's release gives: the pull's shifts, or the value for the targets (nothing when
// one target keeps its value, and then the shown value is dropped).
std::optional<gui::cmd::NoteOp> tool_knob_release(PendingNoteValues& pending, std::span<const PitchNote> notes,
                                                  const std::vector<std::size_t>& targets, const ToolKnob& knob,
                                                  double value, const ShiftPairs& pull_preview);
// The edit of a double-click: the pull all the way, or the knob's reset value.
std::optional<gui::cmd::NoteOp> tool_knob_reset(PendingNoteValues& pending, std::span<const PitchNote> notes,
                                                const std::vector<std::size_t>& targets, const ToolKnob& knob,
                                                const std::vector<int>& scale);

}  // namespace daw::editors
