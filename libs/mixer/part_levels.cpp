/*
 * Picks the rows of the part-level grid and turns cell edits into commands. A value under edit
 * sits in the caller's `pending` map, under the key that part_level_key builds; part_level_shown
 * looks there before the track's stored levels, so the cell follows the edit before a command
 * exists. Nothing here changes the project: part_level_cell_frame returns the command for its
 * caller to act on.
 */
#include "mixer/part_levels.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "mixer/tempo_item.hpp"

namespace daw::mixer {

std::vector<PartLevelRow> part_level_rows(const model::Project& project) {
    std::vector<PartLevelRow> rows;
    std::size_t position = 0;
    for (const model::Track& t : project.tracks) {
        if (!t.folder && (t.bus || !t.part_levels.empty())) rows.push_back({t.id, position});
        // Skipped tracks count too: a bus after one folder gets position 1, not 0.
        ++position;
    }
    return rows;
}

std::string part_level_key(model::TrackId track, std::string_view part) {
    return fmt::format("part-level {} {}", track.value, part);
}

double part_level_shown(const model::Track& track, std::string_view part,
                        const std::map<std::string, double>& pending) {
    if (const auto p = pending.find(part_level_key(track.id, part)); p != pending.end()) return p->second;
    if (const auto l = track.part_levels.find(std::string(part)); l != track.part_levels.end()) return l->second;
    return 0.0;
}

double clamp_part_level(double db) {
    // std::clamp would let NaN through, as its comparisons are all false.
    if (std::isnan(db)) return 0.0;
    return std::clamp(db, -kPartLevelLimitDb, kPartLevelLimitDb);
}

std::optional<gui::cmd::SetPartLevel> part_level_cell_frame(std::map<std::string, double>& pending, model::TrackId track,
                                                            const std::string& part, const PartLevelCellEvents& events) {
    const std::string key = part_level_key(track, part);
    if (events.double_clicked) {
        // Without the erase, part_level_shown would go on showing the abandoned value instead of
        // the track's own.
        pending.erase(key);
        return gui::cmd::SetPartLevel{part, track, 0.0};
    }
    const auto level = pending_field_frame(pending, key, events.changed, events.value, events.editing, events.ended,
                                           -kPartLevelLimitDb, kPartLevelLimitDb);
    if (!level) return std::nullopt;
    return gui::cmd::SetPartLevel{part, track, *level};
}

}  // namespace daw::mixer
