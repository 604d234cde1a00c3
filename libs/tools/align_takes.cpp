#include "tools/align_takes.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <fmt/format.h>
#include <set>

#include "analysis/align_path.hpp"
#include "analysis/align_warp.hpp"
#include "tools/clip_tools.hpp"
#include "script/clip_ops.hpp"
#include "script/clip_settings.hpp"
#include "script/errors.hpp"
#include "script/follow_layers.hpp"
#include "script/pitch_notes.hpp"
#include "script/pitch_tracks.hpp"
#include "script/warp_maps.hpp"

namespace daw::tools {

namespace m = model;
namespace ed = model::edits;
using script::AppError;
using script::invalid;

namespace {

// More than this share of the path on the search's edge means the search stopped it.
constexpr double kEdgeShare = 0.1;
constexpr double kWidening = 4.0;
constexpr double kWidestOffsetMs = 2000.0;
constexpr double kLinedUpSec = 0.01;
constexpr double kFarthestOffsetSec = 10.0;
constexpr double kStretchSec = 2.0;
constexpr double kStrayShare = 0.25;

std::unexpected<AppError> align_error(analysis::AlignError error) {
    return std::unexpected(AppError::make(AppError::Kind::Alignment, std::string(analysis::align_error_text(error))));
}

// (source, clip time) pairs as the feature placement reads a warp map.
std::vector<std::pair<double, double>> placement_pairs(const std::vector<m::WarpPoint>& points) {
    std::vector<std::pair<double, double>> out;
    for (const m::WarpPoint& p : points) out.emplace_back(p.source_sec, p.timeline_sec);
    return out;
}

double slope(const m::WarpPoint& a, const m::WarpPoint& b) {
    return (b.timeline_sec - a.timeline_sec) / (b.source_sec - a.source_sec);
}
bool gentle(const m::WarpPoint& a, const m::WarpPoint& b) {
    const double s = slope(a, b);
    return s >= 0.51 && s <= 1.96;
}

m::TrackId track_holding(const m::Project& project, m::ClipId clip) {
    for (const m::Track& track : project.tracks)
        for (const m::Clip& c : track.clips)
            if (c.id == clip) return track.id;
    return m::TrackId{0};
}

// The old clip time at new clip time x of (new, old) pairs ascending in new time: before the first
// pair its old time, past the last one on at the same pace.
double old_time_of(const std::vector<std::pair<double, double>>& pairs, double x) {
    const auto after = std::upper_bound(pairs.begin(), pairs.end(), x,
                                        [](double v, const std::pair<double, double>& p) { return v < p.first; });
    if (after == pairs.begin()) return pairs.front().second;
    if (after == pairs.end()) return pairs.back().second + (x - pairs.back().first);
    const auto& [x0, y0] = *(after - 1);
    const auto& [x1, y1] = *after;
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// A dub at the start of the project cannot move earlier: what it would have moved stays in the
// warp instead. Its opening plays faster (the warp's steepest 1:0.51) until the material is that
// much earlier, and from there the path's own corrections hold. (new clip time, old clip time)
// pairs; `source_of` reads an old clip time as a source time.
AppResult<std::vector<std::pair<double, double>>> keep_early_shift(const std::vector<std::pair<double, double>>& pairs,
                                                                   double early,
                                                                   const std::function<double(double)>& source_of) {
    const auto old_time_at = [&](double x) { return old_time_of(pairs, x); };
    const double end = pairs.back().first;
    double x = early;
    while (x < end && x < 0.51 * (source_of(old_time_at(x) + early) - source_of(0.0))) x *= 1.01;
    if (!(x < end))
        return invalid(fmt::format("the dub would have to start {:.0f} ms before the project does, more than its clip "
                                   "can take up; move it later and align it again",
                                   early * 1000.0));
    std::vector<std::pair<double, double>> out{pairs.front(), {x, old_time_at(x) + early}};
    for (const auto& [px, py] : pairs) {
        if (px > x) out.emplace_back(px, py + early);
    }
    return out;
}

// What one search of a take's path needs: both recordings' features, their clips and warps.
struct PathSearch {
    const analysis::AlignmentFeatures& dub_features;
    const analysis::AlignmentFeatures& guide_features;
    const m::Clip& dub;
    const m::Clip& guide;
    const std::vector<m::WarpPoint>& dub_points;
    const std::vector<m::WarpPoint>& guide_points;
    double frame;         // seconds
    std::uint64_t frames;  // the dub clip's frames
};

struct FoundPath {
    analysis::AlignmentFeatures on_guide;
    analysis::AlignmentFeatures placed;
    std::vector<double> path;
    analysis::WarpPointsResult warped;  // at the timing asked for
    analysis::WarpPointsResult full;    // at full timing: what is checked to line up
};

// The guide's sound over the dub's stretch of the timeline, frame by frame; the dub placed on the
// same frames with room before its start for a path that moves it earlier; the path between them
// and the warp made of it.
AppResult<FoundPath> search_path(const PathSearch& take, const analysis::AlignOptions& options) {
    const double dub_start = std::max(take.dub.timeline_start_sec, 0.0);
    const auto reach = static_cast<std::uint64_t>(std::ceil(options.max_offset_ms / 1000.0 / take.frame)) + 1;
    const std::uint64_t lead = std::min(static_cast<std::uint64_t>(std::floor(dub_start / take.frame)), reach);
    FoundPath found;
    found.on_guide = analysis::features_on_timeline(take.guide_features, take.frames, 0, take.frame,
                                                    take.dub.timeline_start_sec - take.guide.timeline_start_sec,
                                                    take.guide.duration_sec, placement_pairs(take.guide_points));
    found.placed = analysis::features_on_timeline(take.dub_features, lead + take.frames + reach, lead, take.frame, 0.0,
                                                  take.dub.duration_sec, placement_pairs(take.dub_points));
    found.placed.set_start_offset(lead);
    auto path = analysis::align_take(found.on_guide, found.placed, options);
    if (!path) return align_error(path.error());
    found.path = std::move(*path);
    const std::uint64_t samples = take.frames * take.guide_features.hop_frames;
    auto warped = analysis::alignment_warp_points(found.on_guide, found.placed, found.path, samples, options);
    if (!warped) return align_error(warped.error());
    found.warped = std::move(*warped);
    analysis::AlignOptions full = options;
    full.timing = 1.0;
    auto at_full = options.timing == 1.0 ? found.warped
                                         : analysis::alignment_warp_points(found.on_guide, found.placed, found.path, samples, full);
    if (!at_full) return align_error(at_full.error());
    found.full = std::move(*at_full);
    return found;
}

// The warp's match of every guide frame as the path gives it: the dub frame, counted from the
// dub's start, that sounds at the guide frame's time once the dub is moved and warped.
std::vector<double> warped_matches(const analysis::WarpPointsResult& warped, std::size_t frames, double frame) {
    std::vector<double> matches(frames);
    for (std::size_t c = 0; c < frames; ++c)
        matches[c] = old_time_of(warped.points, static_cast<double>(c) * frame + warped.start_shift_sec) / frame;
    return matches;
}

// Why a path and the warp made of it do not line up, or nothing where they do: more than a tenth
// of the path on the search's edge; one offset of the whole take, sought up to `reach_sec`,
// fitting clearly better than the warp; or over two seconds of the guide an offset within the
// search that fits clearly better while a quarter of the warp's matches stray from it. `offset`
// is where the whole take's material lies.
std::optional<std::string> misfit(const FoundPath& found, const analysis::AlignOptions& options, double frame,
                                  double reach_sec, analysis::TakeOffset& offset) {
    const auto tolerance = static_cast<std::int64_t>(std::ceil(std::max(2.0 * frame, kLinedUpSec) / frame));
    const std::vector<double> matches = warped_matches(found.full, found.path.size(), frame);
    offset = analysis::take_offset(found.on_guide, found.placed, matches, options, reach_sec * 1000.0, tolerance);
    if (std::abs(offset.residual_frames) > tolerance)
        return fmt::format("its material lies about {:+.0f} ms from the guide's",
                           static_cast<double>(offset.offset_frames) * frame * 1000.0);
    if (analysis::path_edge_share(found.on_guide, found.path, options) > kEdgeShare)
        return std::string("its match runs along the edge of the search");
    const auto stretch = static_cast<std::size_t>(std::max(1.0, std::round(kStretchSec / frame)));
    for (std::size_t from = 0; from < matches.size(); from += stretch) {
        const analysis::TakeOffset local = analysis::take_offset(found.on_guide, found.placed, matches, options,
                                                                 options.max_offset_ms, tolerance, from, from + stretch);
        if (local.off_share > kStrayShare)
            return fmt::format("from {:.1f} s to {:.1f} s into it the warp strays from its material",
                               static_cast<double>(from) * frame,
                               static_cast<double>(std::min(from + stretch, matches.size())) * frame);
    }
    return std::nullopt;
}

// The search that a path stopped by the first one asks for: to where the whole take's material
// lies, plus the margin first asked for, at most four times as far, within the option's range and
// the cells the search may use. No wider, so the path has no more room to stray than it needs.
double widened_offset_ms(const analysis::AlignOptions& options, double take_offset_sec, double frame,
                         std::uint64_t frames) {
    const double cells_allow = (static_cast<double>(options.max_cells) / static_cast<double>(frames) - 1.0) / 2.0;
    const double allowed_ms = std::floor(cells_allow) * frame * 1000.0;
    const double needed_ms = std::fabs(take_offset_sec) * 1000.0 + options.max_offset_ms;
    return std::max(options.max_offset_ms,
                    std::min({needed_ms, kWidening * options.max_offset_ms, kWidestOffsetMs, allowed_ms}));
}

AppResult<AlignTiming> align_timing(script::ScriptSession& session, m::ClipId dub_id, m::ClipId guide_id,
                               const analysis::AlignOptions& options, const std::vector<m::PitchNote>& notes) {
    if (dub_id == guide_id) return invalid("a clip cannot be aligned to itself");
    const m::Project& project = session.project();
    const m::Clip* dub_found = script::find_audio_clip(project, dub_id);
    if (!dub_found) return script::not_found("clip", dub_id.value);
    const m::Clip* guide_found = script::find_audio_clip(project, guide_id);
    if (!guide_found) return script::not_found("clip", guide_id.value);
    const m::Clip dub = *dub_found, guide = *guide_found;
    const std::uint32_t rate = project.sample_rate;

    graph::AudioMap sources;
    for (const m::Clip* c : {&dub, &guide}) {
        auto audio = script::session_source_audio(session, session.project(), c->source_id);
        if (!audio) return std::unexpected(audio.error());
        sources[c->source_id] = *audio;
    }
    auto dub_audio = script::clip_mono_audio(sources, dub, rate, false);
    if (!dub_audio) return std::unexpected(dub_audio.error());
    auto guide_audio = script::clip_mono_audio(sources, guide, rate, true);
    if (!guide_audio) return std::unexpected(guide_audio.error());
    auto dub_features = analysis::alignment_features(*dub_audio, rate, options);
    if (!dub_features) return align_error(dub_features.error());
    auto guide_features = analysis::alignment_features(*guide_audio, rate, options);
    if (!guide_features) return align_error(guide_features.error());

    const std::uint64_t hop = guide_features->hop_frames;
    const double frame = static_cast<double>(hop) / rate;
    const std::vector<m::WarpPoint> dub_points = script::warp_points_op(session, dub_id).value();
    const std::vector<m::WarpPoint> guide_points = script::warp_points_op(session, guide_id).value();
    const auto frames = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(dub.duration_sec / frame)));
    const PathSearch take{*dub_features, *guide_features, dub, guide, dub_points, guide_points, frame, frames};
    analysis::AlignOptions searched = options;
    auto found = search_path(take, searched);
    if (!found) return std::unexpected(found.error());
    // A path along the search's edge was stopped there, and one that a single offset of the
    // whole take beats matched the wrong material: the take lies further off. The search widens
    // once, and the offset is sought as far as the take is long.
    const double reach_sec = std::max(kWidestOffsetMs / 1000.0, std::min(kFarthestOffsetSec, dub.duration_sec));
    analysis::TakeOffset offset;
    if (misfit(*found, searched, frame, reach_sec, offset)) {
        searched.max_offset_ms =
            widened_offset_ms(options, static_cast<double>(offset.offset_frames) * frame, frame, frames);
        if (searched.max_offset_ms > options.max_offset_ms) found = search_path(take, searched);
        if (!found) return std::unexpected(found.error());
        if (const auto why = misfit(*found, searched, frame, reach_sec, offset))
            return invalid(fmt::format("the dub does not line up with the guide within a search of {:.0f} ms "
                                       "(max_offset_ms is {:.0f}, at most {:.0f}): {}; place it nearer the guide or "
                                       "raise max_offset_ms",
                                       searched.max_offset_ms, options.max_offset_ms, kWidestOffsetMs, *why));
    }
    const analysis::WarpPointsResult* warped = &found->warped;

    const double new_start = std::max(dub.timeline_start_sec - warped->start_shift_sec, 0.0);
    const auto source_of = [&](double clip_time) { return script::curve_value_at(dub_points, clip_time); };
    std::vector<std::pair<double, double>> pairs = warped->points;
    // Less than a sample of it is beyond what a warp map holds.
    if (const double early = new_start - (dub.timeline_start_sec - warped->start_shift_sec); early * rate >= 1.0) {
        auto kept = keep_early_shift(pairs, early, source_of);
        if (!kept) return std::unexpected(kept.error());
        pairs = std::move(*kept);
    }

    // (new clip time, old clip time) pairs become source times through the dub's current map.
    std::vector<m::WarpPoint> points;
    for (const auto& [x, y] : pairs) points.push_back({source_of(y), x});
    std::vector<double> edges;
    for (const m::PitchNote& n : notes) {
        edges.push_back(n.start_sec);
        edges.push_back(n.end_sec);
    }
    points = snap_warp_points(points, edges);
    const double length = dub_points.back().source_sec;
    const double moved = length - points.back().source_sec;
    points.back().source_sec = length;
    points.back().timeline_sec += moved;
    while (points.size() > 2 && points[points.size() - 2].source_sec > length - 1.0 / rate)
        points.erase(points.end() - 2);

    return AlignTiming{std::move(points), warped->tolerance_ms, warped->mean_shift_ms, warped->max_shift_ms, new_start,
                       (new_start - dub.timeline_start_sec) * 1000.0};
}

}  // namespace

std::vector<m::WarpPoint> snap_warp_points(const std::vector<m::WarpPoint>& points, const std::vector<double>& edges) {
    struct Marked {
        m::WarpPoint point;
        bool snapped;
    };
    const auto on_edge = [&](double x) { return std::find(edges.begin(), edges.end(), x) != edges.end(); };
    if (points.size() < 2) return points;
    std::vector<Marked> out{{points.front(), on_edge(points.front().source_sec)}};
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const m::WarpPoint& p = points[i];
        std::optional<double> nearest;
        for (double e : edges) {
            const double d = std::fabs(e - p.source_sec);
            if (d < 0.01 && (!nearest || d < std::fabs(*nearest - p.source_sec) ||
                             (d == std::fabs(*nearest - p.source_sec) && e < *nearest)))
                nearest = e;
        }
        Marked candidate{p, false};
        if (nearest && *nearest == p.source_sec) {
            candidate.snapped = true;
        } else if (nearest) {
            const m::WarpPoint shifted{*nearest, p.timeline_sec + (*nearest - p.source_sec)};
            const m::WarpPoint& next = points[i + 1];
            if (!(shifted.source_sec > out.back().point.source_sec && gentle(out.back().point, shifted) &&
                  next.source_sec > shifted.source_sec && gentle(shifted, next)))
                continue;
            candidate = {shifted, true};
        }
        if (out.size() > 1 && std::fabs(candidate.point.source_sec - out.back().point.source_sec) < 0.005) {
            if (candidate.snapped && !out.back().snapped) {
                out.pop_back();
                if (candidate.point.source_sec > out.back().point.source_sec && gentle(out.back().point, candidate.point))
                    out.push_back(candidate);
            } else if (candidate.point.source_sec > out.back().point.source_sec &&
                       candidate.snapped == out.back().snapped) {
                out.push_back(candidate);
            }
            continue;
        }
        out.push_back(candidate);
    }
    out.push_back({points.back(), on_edge(points.back().source_sec)});
    std::vector<m::WarpPoint> result;
    for (const Marked& mk : out) result.push_back(mk.point);
    return result;
}

AppResult<AlignSummary> align_clip_changes(script::ScriptSession& session, m::ClipId dub, m::ClipId guide,
                                           const AlignRequest& request) {
    if (dub == guide) return invalid("a clip cannot be aligned to itself");
    const m::Project& project = session.project();
    if (!script::find_audio_clip(project, guide)) return script::not_found("clip", guide.value);
    AlignSummary summary;
    summary.dub = dub;
    std::optional<m::LevelFollow> level;
    if (request.level) {
        auto checked = set_level_follow(session, dub, guide, *request.level);
        if (!checked) return std::unexpected(checked.error());
        level = *checked;
    }
    std::optional<m::PitchFollow> curve;
    if (request.curve) {
        auto checked = script::validate_pitch_follow(project, dub, guide, *request.curve);
        if (!checked) return std::unexpected(checked.error());
        curve = *checked;
    }
    script::MatchingNotes notes;
    if (curve || request.pitch) {
        auto found = script::notes_for_matching(session, dub);
        if (!found) return std::unexpected(found.error());
        notes = std::move(*found);
        if (curve && std::none_of(notes.notes.begin(), notes.notes.end(), [](const m::PitchNote& n) { return n.pitch_midi != 0.0; }))
            return invalid("the dub has no notes to follow the guide's curve inside");
    } else {
        const m::Clip* clip = script::find_audio_clip(session, dub);
        if (!clip) return script::not_found("clip", dub.value);
        notes.notes = clip->pitch_map.notes.vec();
    }

    const m::Clip& clip = *script::find_audio_clip(session, dub);
    std::vector<m::WarpPoint> points = script::warp_points_op(session, dub).value();
    double start = clip.timeline_start_sec;
    if (request.timing) {
        auto timing = align_timing(session, dub, guide, request.options, notes.notes);
        if (!timing) return std::unexpected(timing.error());
        if (auto ok = script::check_warp_map(timing->points, session.project().sample_rate); !ok)
            return std::unexpected(ok.error());
        const m::Clip& now = *script::find_audio_clip(session, dub);
        if (timing->new_start_sec != now.timeline_start_sec)
            summary.edits.push_back(ed::MoveClip{dub, track_holding(session.project(), dub), timing->new_start_sec});
        m::WarpMap map;
        map.points = timing->points;
        summary.edits.push_back(ed::SetClipWarp{dub, std::move(map), timing->points.back().timeline_sec});
        points = timing->points;
        start = timing->new_start_sec;
        summary.timing = std::move(*timing);
    }
    std::vector<m::PitchNote> stored_notes = notes.notes;
    const bool detected = notes.detected;
    if (request.pitch) {
        auto report = script::match_notes_to_guide(session, dub, guide, points, start, std::move(notes), *request.pitch);
        if (!report) return std::unexpected(report.error());
        stored_notes = report->notes;
        summary.match = std::move(*report);
    }
    if (request.pitch || detected) {
        if (auto ok = script::check_pitch_notes(stored_notes); !ok) return std::unexpected(ok.error());
        m::PitchMap map;
        map.notes = std::move(stored_notes);
        summary.edits.push_back(ed::SetClipPitchMap{dub, std::move(map)});
    }
    if (request.curve) {
        summary.edits.push_back(ed::SetClipPitchFollow{dub, curve});
        summary.curve = request.curve;
    }
    if (request.level) {
        summary.edits.push_back(ed::SetClipLevelFollow{dub, level});
        summary.level = request.level;
    }
    return summary;
}

AppResult<AlignSummary> align_op(script::ScriptSession& session, m::ClipId dub, m::ClipId guide,
                                 const AlignRequest& request) {
    auto summary = align_clip_changes(session, dub, guide, request);
    if (!summary) return std::unexpected(summary.error());
    if (auto applied = script::edit_clip_settings(session, ed::Batch{summary->edits}); !applied)
        return std::unexpected(applied.error());
    return summary;
}

AppResult<std::vector<AlignSummary>> align_all_op(script::ScriptSession& session, m::ClipId guide,
                                                  const std::vector<m::ClipId>& dubs, const AlignRequest& request) {
    if (dubs.empty()) return invalid("choose at least one dub");
    if (dubs.size() > kMaxDubs) return invalid(fmt::format("at most {} dubs per batch", kMaxDubs));
    std::set<m::ClipId> seen;
    for (m::ClipId dub : dubs)
        if (dub == guide || !seen.insert(dub).second) return invalid("dubs must be distinct clips other than the guide");
    // a clip that is not there is named alone; a dub that cannot be aligned is named with its fault
    if (!script::find_audio_clip(session.project(), guide)) return script::not_found("clip", guide.value);
    for (m::ClipId dub : dubs)
        if (!script::find_audio_clip(session.project(), dub)) return script::not_found("clip", dub.value);
    std::vector<AlignSummary> summaries;
    std::vector<m::Edit> edits;
    for (m::ClipId dub : dubs) {
        auto summary = align_clip_changes(session, dub, guide, request);
        if (!summary) return invalid(fmt::format("clip {}: {}", dub.value, summary.error().message()));
        edits.insert(edits.end(), summary->edits.begin(), summary->edits.end());
        summaries.push_back(std::move(*summary));
    }
    if (auto applied = script::edit_clip_settings(session, ed::Batch{std::move(edits)}); !applied)
        return std::unexpected(applied.error());
    return summaries;
}

}  // namespace daw::tools
