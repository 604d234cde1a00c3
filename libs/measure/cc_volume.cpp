/*
 * Converts controller changes in a track's MIDI clips into a volume lane in dB around the track's
 * fader. cc_to_volume gathers the listed controllers' changes in time order, keeps a running level
 * per controller and adds these levels to the fader for a point at each distinct time.
 * thin_volume_points then removes points that a straight line already describes. The result and
 * the cleaned clips are prepared before the batch opens, so the session is edited last.
 */
#include "measure/cc_volume.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "model/queries.hpp"
#include "script/automation_ops.hpp"
#include "script/batch.hpp"
#include "script/session_edits.hpp"

namespace daw::measure {

using script::AppError;
using script::AppResult;

std::vector<model::AutomationPoint> thin_volume_points(const std::vector<model::AutomationPoint>& points) {
    std::vector<model::AutomationPoint> kept;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!kept.empty() && i + 1 < points.size()) {
            // The line starts at the last kept point, not at a dropped neighbour. Points of 0,
            // -3.05 and -6 dB at 0, 1 and 2 s put the line at -3 in the middle; the 0.05 dB
            // difference drops that point.
            const model::AutomationPoint& a = kept.back();
            const model::AutomationPoint& b = points[i + 1];
            // Two ends at the same time have no slope, so the line stays at the earlier value and
            // the division by zero is avoided.
            double line = a.value;
            if (b.time_sec != a.time_sec)
                line += (b.value - a.value) * (points[i].time_sec - a.time_sec) / (b.time_sec - a.time_sec);
            if (std::fabs(points[i].value - line) < 0.1) continue;
        }
        kept.push_back(points[i]);
    }
    return kept;
}

AppResult<CcVolumeResult> cc_to_volume(script::ScriptSession& session, model::TrackId id,
                                       const std::vector<std::uint8_t>& controllers, double range_db, bool remove) {
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (!(range_db >= 1.0 && range_db <= 60.0)) return std::unexpected(AppError::invalid("range_db is 1 to 60 dB"));
    const model::Track* track = model::project_track_by_id(session.project(), id);
    if (!track) return std::unexpected(AppError::invalid(fmt::format("track {} not found", id.value)));
    const auto listed = [&](std::uint8_t cc) { return std::find(controllers.begin(), controllers.end(), cc) != controllers.end(); };

    struct Change {
        double time;
        std::uint8_t controller;
        double value;
    };
    // Control times count from their clip's start and are moved to the timeline here. A control
    // after the clip's end is skipped.
    std::vector<Change> changes;
    for (const model::MidiClip& clip : track->midi_clips)
        for (const model::MidiControl& c : clip.controls)
            if (c.time_sec <= clip.duration_sec && listed(c.controller))
                changes.push_back({clip.timeline_start_sec + c.time_sec, c.controller, c.value});
    // Stable, so changes at equal times stay in clip and control order, which decides the one that
    // counts as last.
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.time < b.time; });
    if (changes.empty()) {
        std::string numbers;
        for (std::uint8_t cc : controllers) numbers += (numbers.empty() ? "" : ", ") + std::to_string(cc);
        return std::unexpected(
            AppError::invalid(fmt::format("{} has no changes of controllers [{}]", track->name, numbers)));
    }

    const double fader = track->gain_db;
    // A controller adds 0 dB until its first change. The map also folds a controller listed twice
    // into one entry, so its level is summed once.
    std::map<std::uint8_t, double> level;
    for (std::uint8_t cc : controllers) level[cc] = 0.0;
    std::vector<model::AutomationPoint> points;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const double v = std::clamp(changes[i].value, 0.0, 1.0);
        // Controller 1 is linear in dB: value 0.5 with a range of 12 gives -6 dB. The others
        // follow 40 log10, so 0.5 gives about -12 dB; the 1e-9 keeps a zero value out of the
        // logarithm, and the next line lifts the result to -60.
        const double db = changes[i].controller == 1 ? -range_db * (1.0 - v) : 40.0 * std::log10(std::max(v, 1e-9));
        level[changes[i].controller] = std::max(db, -60.0);
        // The level is stored before this skip, so different controllers changing at one moment
        // all enter the single point made for it.
        if (i + 1 < changes.size() && changes[i + 1].time == changes[i].time) continue;  // the last change at a time
        double sum = fader;
        for (const auto& [cc, l] : level) sum += l;
        points.push_back({changes[i].time, std::max(sum, fader - 60.0), 0.0});
    }
    // Holds the first value from the start of the timeline. `points` can't be empty here, because
    // the last change is not skipped above.
    if (points.front().time_sec > 0.0) points.insert(points.begin(), {0.0, points.front().value, 0.0});
    points = thin_volume_points(points);

    CcVolumeResult result;
    result.points = points.size();
    result.changes = changes.size();
    result.fader_db = fader;
    result.low_db = result.high_db = points.front().value;
    for (const auto& p : points) {
        result.low_db = std::min(result.low_db, p.value);
        result.high_db = std::max(result.high_db, p.value);
    }

    std::vector<model::MidiClip> cleaned;
    if (remove)
        for (const model::MidiClip& clip : track->midi_clips) {
            model::MidiClip copy = clip;
            std::vector<model::MidiControl> kept;
            for (const model::MidiControl& c : clip.controls)
                if (!listed(c.controller)) kept.push_back(c);
            copy.controls = model::CowSeq<model::MidiControl>(std::move(kept));
            cleaned.push_back(std::move(copy));
        }

    script::begin_session_batch(session);
    // Once the batch is open, a failed edit has to leave through here, or the batch would stay
    // open with part of the edits in it.
    const auto fail = [&](AppError error) -> AppResult<CcVolumeResult> {
        (void)script::rollback_batch_in_session(session);
        return std::unexpected(std::move(error));
    };
    if (auto done = script::automate_mixer_parameter(session, id, model::MixerParam::volume(), points); !done)
        return fail(done.error());
    for (model::MidiClip& clip : cleaned) {
        if (auto done = script::apply_session_edit(session, model::edits::ReplaceMidiClip{std::move(clip)}); !done)
            return fail(done.error());
    }
    if (auto committed = script::commit_batch_in_session(session); !committed) return std::unexpected(committed.error());
    return result;
}

}  // namespace daw::measure
