#pragma once
// The levels-by-song-part grid: which tracks get a row, the key each cell's value waits under
// while it is edited, and the value a cell shows.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/gui_command.hpp"
#include "model/project.hpp"

namespace daw::mixer {

inline constexpr double kPartLevelLimitDb = 24.0;

struct PartLevelRow {
    model::TrackId track;
    std::size_t position = 0;  // in the project's track list; picks the automatic colour
    bool operator==(const PartLevelRow&) const = default;
};
// The tracks that are not folders and are buses or already carry a part level, in project order.
std::vector<PartLevelRow> part_level_rows(const model::Project& project);

// "part-level {track} {part}": two parts of one name share a cell, two tracks never do.
std::string part_level_key(model::TrackId track, std::string_view part);

// The pending value when the cell is being edited, else the track's level for the part, else 0.
double part_level_shown(const model::Track& track, std::string_view part,
                        const std::map<std::string, double>& pending);

double clamp_part_level(double db);

// What one cell saw in a frame.
struct PartLevelCellEvents {
    bool double_clicked = false;
    bool changed = false;     // the field's value changed to `value`
    double value = 0.0;
    bool editing = false;     // dragged or typed into, still held
    bool ended = false;       // let go: the drag stopped or the field lost the keyboard
};
// One frame of a cell: a double click resets the part's level to 0 dB and drops the gesture; a
// change waits in `pending` until the gesture ends, and is then sent once.
std::optional<gui::cmd::SetPartLevel> part_level_cell_frame(std::map<std::string, double>& pending, model::TrackId track,
                                                            const std::string& part, const PartLevelCellEvents& events);

}  // namespace daw::mixer
