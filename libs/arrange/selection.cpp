#include "arrange/selection.hpp"

#include <algorithm>

#include "arrange/clips.hpp"
#include "model/queries.hpp"

namespace daw::arrange {

bool is_selected(const ClipSelection& selection, ClipId clip) {
    return std::find(selection.begin(), selection.end(), clip) != selection.end();
}

void clip_click_select(ClipSelection& selection, ClipId clip, SelectPress press, bool shift_or_ctrl) {
    const bool selected = is_selected(selection, clip);
    if (press == SelectPress::DragStart) {
        if (selected) return;
        if (!shift_or_ctrl) selection.clear();
        selection.push_back(clip);
        return;
    }
    if (!shift_or_ctrl) {
        selection.assign(1, clip);
    } else if (selected) {
        std::erase(selection, clip);
    } else {
        selection.push_back(clip);
    }
}

std::vector<gui::cmd::ClipMove> selection_moves(const model::Project& project, const ClipSelection& selection,
                                                ClipId clip, TrackId target_track, double new_start) {
    const std::vector<ClipEntry> entries = clip_entries(project);
    auto dragged = std::find_if(entries.begin(), entries.end(), [&](const ClipEntry& e) { return e.clip == clip; });
    if (dragged == entries.end()) return {};
    if (selection.size() < 2 || !is_selected(selection, clip)) return {{clip.value, target_track, new_start}};

    const auto target_index = model::project_track_index(project, target_track);
    const auto own_index = model::project_track_index(project, dragged->track);
    const std::ptrdiff_t row_offset =
        target_index && own_index ? std::ptrdiff_t(*target_index) - std::ptrdiff_t(*own_index) : 0;

    std::vector<const ClipEntry*> kept;
    double earliest = 0.0;
    for (const ClipEntry& e : entries)
        if (is_selected(selection, e.clip)) {
            earliest = kept.empty() ? e.start : std::min(earliest, e.start);
            kept.push_back(&e);
        }
    const double shift = std::max(new_start - dragged->start, -earliest);

    std::vector<gui::cmd::ClipMove> moves;
    moves.reserve(kept.size());
    for (const ClipEntry* e : kept) {
        TrackId track = e->track;
        const auto own = model::project_track_index(project, e->track);
        if (own) {
            const std::ptrdiff_t landed = std::ptrdiff_t(*own) + row_offset;
            if (landed >= 0 && landed < std::ptrdiff_t(project.tracks.size())) {
                const model::Track& to = project.tracks[std::size_t(landed)];
                if (!to.folder && to.video == project.tracks[*own].video) track = to.id;
            }
        }
        moves.push_back({e->clip.value, track, std::max(e->start + shift, 0.0)});
    }
    return moves;
}

}  // namespace daw::arrange
