#pragma once
// Aligning dubs (second takes, doubles) to a guide clip: the dub's features are placed on the
// guide's timeline around the dub, the alignment path becomes a start shift and warp points for
// the dub (snapped to its note edges), and on request the dub's note pitches are matched to the
// guide and its pitch or level set to follow it, all as one edit. Callers hold the session lock.
#include <optional>
#include <vector>

#include "analysis/align_features.hpp"
#include "model/audio_clip.hpp"
#include "model/edit.hpp"
#include "script/pitch_match.hpp"
#include "script/session.hpp"

namespace daw::tools {

using script::AppResult;

struct AlignRequest {
    bool timing = true;
    analysis::AlignOptions options;
    std::optional<double> curve;  // pitch follow strength
    std::optional<double> level;  // level follow strength
    std::optional<script::PitchMatchOptions> pitch;
};

// The dub's new timing: its warp points (source, clip time), the alignment's figures and where
// the clip starts now.
struct AlignTiming {
    std::vector<model::WarpPoint> points;
    double tolerance_ms = 0.0, mean_shift_ms = 0.0, max_shift_ms = 0.0;
    double new_start_sec = 0.0;
    double start_shift_ms = 0.0;  // (new start - old start) x 1000
};

struct AlignSummary {
    model::ClipId dub;
    std::vector<model::Edit> edits;
    std::optional<AlignTiming> timing;  // when timing was asked for
    std::optional<script::PitchMatchReport> match;
    std::optional<double> curve, level;
};

inline constexpr std::size_t kMaxDubs = 64;

// Everything one dub needs; stores nothing.
AppResult<AlignSummary> align_clip_changes(script::ScriptSession& session, model::ClipId dub, model::ClipId guide,
                                           const AlignRequest& request);
// One dub, applied as one edit.
AppResult<AlignSummary> align_op(script::ScriptSession& session, model::ClipId dub, model::ClipId guide,
                                 const AlignRequest& request);
// Every dub planned first ("clip {}: {}" for the first that fails), then one edit for all.
AppResult<std::vector<AlignSummary>> align_all_op(script::ScriptSession& session, model::ClipId guide,
                                                  const std::vector<model::ClipId>& dubs, const AlignRequest& request);

// Inner points within 10 ms of a note edge move onto it when the slopes either side stay within
// 0.51..1.96; points crowding a snapped point within 5 ms give way.
std::vector<model::WarpPoint> snap_warp_points(const std::vector<model::WarpPoint>& points,
                                               const std::vector<double>& edges);

}  // namespace daw::tools
