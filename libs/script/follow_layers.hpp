#pragma once
// The per-clip curves that clip preparation needs before it renders: the pitch-correction curve
// of every clip whose notes are straightened, re-vibrated, tilted or drawn or that follows a
// guide's pitch, and the level envelope of every clip that follows a guide's level. They are
// computed afresh on every preparation and handed to the prepared-clip cache. Callers hold the
// session lock.
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "graph/clip_render.hpp"
#include "model/audio_clip.hpp"
#include "model/project.hpp"
#include "script/pitch_tracks.hpp"
#include "script/session.hpp"

namespace daw::script {

using CurveMap = std::map<model::ClipId, graph::SharedCurve>;

// The clip's source time that sounds at a clip time: the warp map read the other way.
double curve_value_at(std::span<const model::WarpPoint> points, double clip_sec);

// The correction (semitones per pitch-track frame) that the clip's note edits ask for:
// straighten, vibrato and tilt, then the drawn lines measured against the notes' shifts.
std::vector<double> clip_pitch_line_notes(const model::Clip& clip, const PitchTrack& track);

// A guide clip with what following reads of it.
struct GuideView {
    const model::Clip* clip = nullptr;
    std::vector<model::WarpPoint> points;  // its warp map, or the identity over its duration
    const PitchTrack* track = nullptr;
    std::vector<double> curve;  // its own note-edit correction
};
GuideView guide_view(const model::Clip& guide, const PitchTrack& track);

// The guide's sounding pitch at a moment of the dub's source, or nothing where it is silent,
// unvoiced or not playing.
std::optional<double> guide_pitch_at(const model::Clip& dub, std::span<const model::WarpPoint> dub_points,
                                     const GuideView& guide, double dub_source_sec);
struct GuidePitch {
    std::optional<double> median;
    double coverage = 0.0;
};
// The median guide pitch over a stretch of dub source time, sampled once per guide frame.
GuidePitch guide_pitch_over(const model::Clip& dub, std::span<const model::WarpPoint> dub_points,
                            const GuideView& guide, double start, double end);

// The dub's correction after following: inside each analysed note the guide's movement around
// its median, faded in and out over 20 ms, by the strength.
std::vector<double> follow_curve(const model::Clip& dub, const PitchTrack& dub_track, std::vector<double> dub_curve,
                                 const GuideView& guide, double strength);

// The correction curves of every clip of the project that needs one.
AppResult<CurveMap> prepare_pitch_follow(ScriptSession& session, const model::Project& project);

// One gain in dB per block of the follower's timeline moving its level contour toward the
// guide's; every value within -12..12.
std::vector<double> level_follow_curve(const model::Clip& follower, std::span<const float> follower_audio,
                                       const model::Clip& guide, std::span<const float> guide_audio,
                                       std::uint64_t block, std::size_t count, std::uint32_t rate, double strength);
// The level envelopes of every clip that follows another clip's level.
AppResult<CurveMap> build_level_envelopes(ScriptSession& session, const model::Project& project);

// Both layers, stored into the session's prepared-clip cache. A project without such clips
// leaves both maps empty.
AppResult<void> prepare_follow_layers(ScriptSession& session, const model::Project& project);
// The same for the listed clips of the project alone: their curves replace theirs in the cache,
// and the other clips' curves stay.
AppResult<void> prepare_follow_layers_of(ScriptSession& session, const model::Project& project,
                                         const std::vector<const model::Clip*>& clips);

}  // namespace daw::script
