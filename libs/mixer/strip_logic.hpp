#pragma once
// The numbers of a channel strip that do not need drawing: how many empty send slots follow the
// sends, how a dragged send level moves, what the master reserves for its inserts, and the
// window's pending values under a gesture.
#include <cstddef>
#include <map>
#include <optional>
#include <cstdint>
#include <string>

#include "model/ids.hpp"
#include "model/project.hpp"

namespace daw::mixer {

// Values under a gesture, by key ("TrackGainDb 3", "send 3 7", "part-level 3 Chorus"): a control
// shows its entry instead of the snapshot's value until the gesture ends and one command goes.
using PendingLevels = std::map<std::string, double>;
std::optional<double> pending_value(const PendingLevels& pending, const std::string& key);
// Removes the key; what it held, if anything.
std::optional<double> take_pending(PendingLevels& pending, const std::string& key);

// "send {track} {bus}".
std::string send_level_key(model::TrackId track, model::TrackId bus);
// Empty slots below n sends: at least four rows in all, one free slot until the eighth send.
std::size_t empty_send_slots(std::size_t sends);
// A level bar w points wide moves 72 dB (the span -60..+12) over w - 18 points.
double send_level_drag(double shown_db, float dx, float width);
// "-6.0", "12.0": one decimal, no unit, no plus sign.
std::string send_value_text(double db);

// The rows every strip gives its insert and send slots, so the strips line up: the most any
// track (not a folder, not a video track) needs, its instrument row counted.
struct StripRows {
    std::size_t inserts = 4, sends = 4;
    bool operator==(const StripRows&) const = default;
};
StripRows strip_rows(const model::Project& project);

// How a strip shares the height `room` between its insert area, its send area (the heights
// their rows ask for; 0 for a list that is not shown) and its fader. The lists take what they ask
// for while the fader keeps kLeastStripFader points; past that they shrink in proportion, each
// keeping a row to scroll in, so the fader stays in view.
inline constexpr float kLeastStripFader = 70.0f;
struct StripHeights {
    float inserts = 0, sends = 0, fader = 0;
    bool operator==(const StripHeights&) const = default;
};
StripHeights strip_heights(float room, float inserts, float sends, float row);

// The master's insert rows: its inserts, at least 3 and at most 15, and one free row.
std::size_t master_insert_rows(std::size_t inserts);
// The master fader's height under the reserved insert height; never below 50 points.
float master_fader_height(float console_height, float reserved);

// The clock's bars value "001.01.000": bar, beat of the denominator's note value and thousandths,
// from a position in seconds; beats are rounded to a millionth first.
std::string bars_beats_text(double seconds, double tempo_bpm, std::uint8_t numerator, std::uint8_t denominator);

}  // namespace daw::mixer
