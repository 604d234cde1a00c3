#pragma once
// Moving MIDI notes toward a grid with strength and swing, the grid's step for each grid setting,
// the note-off messages that silence the piano roll's sounding notes, and the one-line summary of
// an audio clip's follow settings.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editors/note_rules.hpp"
#include "model/audio_clip.hpp"

namespace daw::editors {

// The ten grid settings, in the order the settings store them.
enum class Grid : std::uint8_t { Bar, Half, Quarter, Eighth, Sixteenth, ThirtySecond, QuarterTriplet,
                                 EighthTriplet, SixteenthTriplet, Adaptive };
inline constexpr std::string_view kGridNames[] = {"bar", "1/2", "1/4", "1/8", "1/16", "1/32",
                                                  "1/4T", "1/8T", "1/16T", "adapt"};
std::optional<Grid> grid_from_name(std::string_view name);

struct Meter {
    double tempo_bpm = 120.0;
    int numerator = 4, denominator = 4;
    double quarter_sec() const { return 60.0 / tempo_bpm; }
    double bar_sec() const { return quarter_sec() * 4.0 / denominator * numerator; }
};

// The step in seconds of a grid setting; the adaptive grid picks the finest step at least
// `min_px` wide at `px_per_sec` (1/16 quarter doubling up to a bar, then whole bars doubling
// below 64). An unknown setting counts as two quarters.
double grid_step_sec(std::uint8_t grid, const Meter& meter, double px_per_sec, double min_px = 24.0);

// Line k of a grid lies at k × step, pushed late by step × swing / 3 on odd k.
double nearest_grid_line(double t, double step, double swing);

// The quantized copy of each selected note, appended to `out` in selection order. Times of the
// grid count from the timeline's origin, so the clip's own start is given.
void quantize_notes(const NoteList& notes, const Selection& selection, double clip_start_sec,
                    double step, double strength, double swing, bool ends, std::vector<MidiNote>& out);

// (channel, key) pairs of sounding notes, ordered by channel and then key.
using HeldNotes = std::set<std::pair<std::uint8_t, std::uint8_t>>;
void note_release_messages(const HeldNotes& held, std::vector<std::vector<std::uint8_t>>& out);

// "follows curve 80 % of clip 3, level 50 % of clip 3", or none without follow settings.
std::optional<std::string> follow_summary(const model::Clip& clip);

// The scale text the worker's scale parser reads: "A minor", "F# major pentatonic", "chromatic".
enum class ScaleKind : std::uint8_t { Major, Minor, HarmonicMinor, MajorPentatonic, MinorPentatonic, Chromatic };
inline constexpr std::string_view kKeyNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
inline constexpr std::string_view kScaleKindNames[] = {"major", "minor", "harmonic minor", "major pentatonic",
                                                       "minor pentatonic", "chromatic"};
std::string scale_text(std::uint8_t key, ScaleKind kind);
// The same in the interface language, for showing: "C major", "chromatic" alone.
std::string scale_kind_name(ScaleKind kind);
std::string scale_name(std::uint8_t root_pitch, ScaleKind kind);

// A pitch moved `steps` semitones up or down, starting from the nearest whole pitch in the step's
// direction (a pitch within 0.05 of a whole one counts as that one); with a scale (pitch classes,
// empty for none) it lands |steps| times on pitches of the scale.
double step_in_scale(double pitch, int steps, std::span<const int> scale);

}  // namespace daw::editors
