/*
 * Turns a pitch analysis into polylines for the screen and into a status text. The geometry takes
 * one pass over the frames: it maps time through the warp points to x and pitch to y, and adds the
 * edits. Each frame then extends or cuts three running lists, so a gap in voicing or a pitch off
 * the rows splits a line.
 */
#include "editors/pitch_line.hpp"

#include <cmath>

#include "shell/translation.hpp"

namespace daw::editors {

bool pitch_analysis_matches(const gui::PitchAnalysisSlot& slot, const model::Clip& clip) {
    return gui::ClipKey{slot.clip, slot.source, slot.source_offset, slot.warp_end} == gui::clip_key(clip);
}

std::optional<std::string> pitch_line_status(std::span<const PitchNote> notes, const gui::PitchAnalysisSlot* slot,
                                             const model::Clip& clip) {
    bool voiced = false;
    for (const PitchNote& n : notes) voiced = voiced || n.pitch_midi != 0.0;
    if (!voiced) return std::nullopt;
    // Tested before the error, so a failure that belongs to an earlier state of the clip is not
    // reported for the current one.
    if (!slot || !pitch_analysis_matches(*slot, clip)) return std::string(shell::tr("Pitch line: analysing…"));
    if (slot->error) return shell::tr_format("Pitch line unavailable: {}", *slot->error);
    return std::nullopt;
}

namespace {

// Points go to the current polyline of a list; a break ends it. A point within half a pixel of the
// last one's x adds nothing to draw and is dropped.
struct Lines {
    std::vector<Polyline> done;
    Polyline current;
    void add(float x, float y) {
        if (current.empty() || std::abs(x - current.back().first) > 0.5f) current.emplace_back(x, y);
    }
    // A lone point is thrown away here. The clear also leaves the moved-from vector empty, ready
    // for the next line.
    void cut() {
        if (current.size() >= 2) done.push_back(std::move(current));
        current.clear();
    }
};

}  // namespace

PitchLineGeometry pitch_line_geometry(const analysis::PitchAnalysis& track, std::span<const double> corrections,
                                      const model::NoteCurve& shifts, std::span<const model::WarpPoint> points,
                                      const PitchRows& rows) {
    Lines unchanged, old, edited;
    const double rate = track.sample_rate > 0 ? static_cast<double>(track.sample_rate) : 1.0;
    // Rows reach half a semitone past their centres: with low 60 and 10 px rows, pitch 60 lies 5
    // px above canvas.y1.
    const auto on_rows = [&](double q) { return q >= rows.low - 0.5 && q <= rows.high + 0.5; };
    const auto y_of = [&](double q) {
        return static_cast<float>(rows.canvas.y1 - (q - (rows.low - 0.5)) * rows.row_height);
    };
    for (std::size_t i = 0; i < track.frames.size(); ++i) {
        const analysis::PitchFrame& frame = track.frames[i];
        const double t = static_cast<double>(frame.center_frame) / rate;
        const auto x = static_cast<float>(rows.canvas.x0 + rows.canvas.width() *
                                                               (source_to_clip_time(points, t) - rows.view_start) /
                                                               rows.view_len);
        const bool voiced = frame.hz && *frame.hz > 0.0;
        const double p = voiced ? 12.0 * std::log2(*frame.hz / 440.0) + 69.0 : 0.0;
        const double c = i < corrections.size() ? corrections[i] : 0.0;
        const double s = model::segment_value_at(shifts, t);
        const bool same = std::abs(c + s) <= 0.0001;
        // A frame feeds one of the two lines and cuts the other, so they never run side by side
        // over the same frame.
        if (voiced && on_rows(p)) {
            (same ? unchanged : old).add(x, y_of(p));
            (same ? old : unchanged).cut();
        } else {
            unchanged.cut();
            old.cut();
        }
        if (voiced && !same && on_rows(p + c + s)) edited.add(x, y_of(p + c + s));
        else edited.cut();
    }
    unchanged.cut();
    old.cut();
    edited.cut();
    return {std::move(unchanged.done), std::move(old.done), std::move(edited.done)};
}

}  // namespace daw::editors
