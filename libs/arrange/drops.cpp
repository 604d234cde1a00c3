#include "arrange/drops.hpp"

#include <algorithm>
#include <cmath>

#include "gui/reports.hpp"
#include "model/queries.hpp"

namespace daw::arrange {

bool track_holds_audio(const model::Track& t) { return !t.folder && !t.video && !t.bus && !t.instrument && t.midi_clips.empty(); }
bool track_holds_midi(const model::Track& t) {
    return !t.folder && !t.video && !t.bus && (t.instrument || !t.midi_clips.empty() || t.clips.empty());
}

bool track_takes_file(const model::Track& t, const std::filesystem::path& file) {
    return gui::is_midi_path(file) ? track_holds_midi(t) : track_holds_audio(t);
}

double drop_time(double pointer_time, std::optional<double> step, std::uint32_t sample_rate) {
    const double t = std::max(pointer_time, 0.0);
    const double s = step && *step > 0 ? *step : 1.0 / (sample_rate > 0 ? sample_rate : 48000);
    const double snapped = std::round(t / s) * s;
    return std::isfinite(snapped) ? std::max(snapped, 0.0) : t;
}

gui::GuiCommand browser_drop_command(const model::Project& project, std::optional<model::TrackId> row_track,
                                     const std::filesystem::path& file, double time) {
    if (row_track)
        if (const model::Track* t = model::project_track_by_id(project, *row_track); t && track_takes_file(*t, file))
            return gui::cmd::ImportFileToTrack{file, t->id, time};
    return gui::cmd::ImportFileAt{file, time};
}

}  // namespace daw::arrange
