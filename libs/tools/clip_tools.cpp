/*
 * Carries out clip edits by preparing the changed data first and sending it to the session as one
 * edit at the end. Splitting and stretching change a copy of the whole project and put it back
 * with ReplaceProject, while mono conversion, fades and mute send narrower edits. An audio cut
 * passes through two time scales: the warp map turns the cut's timeline position into a source
 * position, and that one cuts the pitch notes and moves the source offset. An error on the way
 * returns before the edit is sent.
 */
#include "tools/clip_tools.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <system_error>

#include "core/utf8.hpp"
#include "graph/audio_import.hpp"
#include "graph/wav_writer.hpp"
#include "model/edit.hpp"
#include "model/edit_steps.hpp"
#include "script/clip_ops.hpp"
#include "script/clip_settings.hpp"
#include "script/errors.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "script/warp_maps.hpp"

namespace daw::tools {

namespace m = model;
namespace ed = model::edits;
using script::AppError;
using script::invalid;
namespace fs = std::filesystem;

namespace {

// In seconds of source time. split_pitch_map drops a piece of a cut note that is shorter than
// this.
constexpr double kShortestNotePiece = 0.02;

std::unexpected<AppError> clip_not_found(m::ClipId id) { return script::not_found("clip", id.value); }

// An unwarped clip gets two points that map time to itself, so the splitting and stretching code
// always has a segment to work on and needs no separate case.
std::vector<m::WarpPoint> points_or_identity(const m::Clip& clip) {
    if (clip.warp_map.points.empty()) return {{0.0, 0.0}, {clip.duration_sec, clip.duration_sec}};
    return clip.warp_map.points.to_vector();
}

m::WarpMap warp_map_of(std::vector<m::WarpPoint> points) {
    m::WarpMap map;
    map.points = m::CowSeq<m::WarpPoint>(std::move(points));
    return map;
}

// Where the clip lies: track index and position in its list.
struct ClipPlace {
    std::size_t track = 0;
    // The place does not tell which list it means, clips or midi_clips; the caller has to know. It
    // no longer holds once a clip is inserted before it.
    std::size_t index = 0;
};

template <class List>
std::optional<std::size_t> index_in(const List& list, m::ClipId id) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == id; });
    if (found == list.end()) return std::nullopt;
    return static_cast<std::size_t>(found - list.begin());
}

// The audio clip's place in `project`, a copy of the session's project, by what the session's
// checks know, else by a walk of every track.
std::optional<ClipPlace> audio_clip_place(const ScriptSession& session, const m::Project& project, m::ClipId id) {
    if (auto hint = m::detail::audio_clip_place_hint(project, &session.controller.checks(), id))
        return ClipPlace{hint->track, hint->index};
    for (std::size_t t = 0; t < project.tracks.size(); ++t)
        if (auto i = index_in(std::as_const(project.tracks)[t].clips, id)) return ClipPlace{t, *i};
    return std::nullopt;
}

// A clip without a colour or role leaves the new clip without one as well. Video pieces are called
// with with_role false and take the colour only.
void copy_clip_marks(m::Project& project, m::ClipId from, m::ClipId to, bool with_role) {
    if (auto colour = project.clip_colors.find(from); colour != project.clip_colors.end())
        project.clip_colors.insert_or_assign(to, colour->second);
    if (!with_role) return;
    if (auto role = project.clip_roles.find(from); role != project.clip_roles.end())
        project.clip_roles.insert_or_assign(to, role->second);
}

// Works out the right piece from the full clip before the clip is shortened. A clip at 10 s, 8 s
// long with source offset 2, cut at 13, keeps 3 s; the right piece starts at 13 with offset 5 and
// lasts 5 s. The fades at the cut go, the outer ones stay.
m::VideoClip split_video_piece(m::VideoClip& clip, double time, m::ClipId new_id) {
    const double d = time - clip.timeline_start_sec;
    m::VideoClip right = clip;
    right.id = new_id;
    right.timeline_start_sec = time;
    right.source_offset_sec = clip.source_offset_sec + d;
    right.duration_sec = clip.duration_sec - d;
    right.fade_in_sec = 0.0;
    clip.duration_sec = d;
    clip.fade_out_sec = 0.0;
    return right;
}

// A cut on an edge, or within the tolerance of it, is no cut, so no piece of almost no length
// arises. A NaN position fails both comparisons and counts as outside.
bool inside_clip(double d, double duration, double tolerance) { return d > tolerance && d < duration - tolerance; }

// Refuses negative, infinite and NaN lengths. The clip's own length is not compared here.
AppResult<void> check_fades(double fade_in, double fade_out) {
    const auto ok = [](double v) { return std::isfinite(v) && v >= 0.0; };
    if (!ok(fade_in) || !ok(fade_out)) return invalid("fades are lengths from 0 s");
    return {};
}

AppResult<void> apply_edit_step(ScriptSession& session, m::Edit edit) {
    return script::apply_session_edit(session, std::move(edit));
}

// "{stem} mono.wav", then "{stem} mono 2.wav", 3, ...: the first name nothing exists under.
fs::path free_mono_path(const fs::path& folder, const std::string& stem) {
    for (std::uint64_t n = 1;; ++n) {
        const fs::path candidate =
            folder / (n == 1 ? fmt::format("{} mono.wav", stem) : fmt::format("{} mono {}.wav", stem, n));
        // symlink_status does not follow links, so a link whose target is gone still occupies its
        // name. The search ends at the first name whose lookup reports an error.
        std::error_code ec;
        (void)fs::symlink_status(candidate, ec);
        if (ec) return candidate;
    }
}

// Peaks are taken without NaN samples. When both channels are silent neither shortcut applies, and
// the average is silence too. Channels of unequal length are mixed up to the shorter one.
std::vector<float> mono_mix(const std::vector<float>& left, const std::vector<float>& right) {
    const auto peak = [](const std::vector<float>& v) {
        float p = 0.0f;
        for (float s : v)
            if (!std::isnan(s)) p = std::max(p, std::fabs(s));
        return p;
    };
    const float pl = peak(left);
    const float pr = peak(right);
    // A channel under 1% of the other's peak counts as empty, and the louder one is taken at full
    // level; averaging would nearly halve it. With peaks 0.8 and 0.004 the limit is 0.008, so left
    // is returned unchanged.
    if (pr < 0.01f * pl) return left;
    if (pl < 0.01f * pr) return right;
    const std::size_t n = std::min(left.size(), right.size());
    std::vector<float> mixed(n);
    for (std::size_t i = 0; i < n; ++i) mixed[i] = (left[i] + right[i]) * 0.5f;
    return mixed;
}

}  // namespace

// Both positions count from the clip's start, and the points must ascend in timeline time. At
// least two points are needed unless one lies at the cut. With source and timeline points (0, 0)
// and (4, 8), a cut at 6 gives source 3: left is (0, 0), (3, 6) and right is (0, 0), (1, 2).
WarpSplit split_warp_map(const std::vector<m::WarpPoint>& points, double at, double tolerance) {
    WarpSplit split;
    std::optional<double> g;
    // A point already at the cut supplies its source position directly. The loops below leave it
    // out of both halves, and the cut's own point takes its place, so no two points lie almost on
    // top of each other.
    for (const m::WarpPoint& p : points)
        if (std::fabs(p.timeline_sec - at) < tolerance) {
            g = p.source_sec;
            break;
        }
    if (!g) {
        std::size_t h = 0;
        while (h < points.size() && points[h].timeline_sec < at) ++h;
        // Keeps k - 1 and k inside the list. A cut before the first point or after the last one
        // continues the nearest segment.
        const std::size_t k = std::clamp<std::size_t>(h, 1, points.size() - 1);
        const m::WarpPoint& a = points[k - 1];
        const m::WarpPoint& b = points[k];
        // Where the map leaves the time as it is, so does the cut: interpolation could round it an
        // ulp off, and the pieces of a plain clip would then be rendered as warped.
        if (a.source_sec == a.timeline_sec && b.source_sec == b.timeline_sec)
            g = at;
        else
            g = a.source_sec + (b.source_sec - a.source_sec) * (at - a.timeline_sec) / (b.timeline_sec - a.timeline_sec);
    }
    split.cut_source = *g;
    for (const m::WarpPoint& p : points)
        if (p.timeline_sec < at - tolerance) split.left.push_back(p);
    split.left.push_back({*g, at});
    // The right half starts at zero on both scales because split_clip_op adds cut_source to the
    // new clip's source offset.
    split.right.push_back({0.0, 0.0});
    for (const m::WarpPoint& p : points)
        if (p.timeline_sec > at + tolerance) split.right.push_back({p.source_sec - *g, p.timeline_sec - at});
    return split;
}

// g is a source position, as the notes are timed in source seconds and not on the timeline. Notes
// wholly on one side move there whole, and a note across the cut is divided.
std::pair<std::vector<m::PitchNote>, std::vector<m::PitchNote>> split_pitch_map(const std::vector<m::PitchNote>& notes,
                                                                                double g) {
    std::vector<m::PitchNote> left;
    std::vector<m::PitchNote> right;
    // A drawn point exactly at g goes into both pieces, so each keeps the curve's value at the
    // cut. Points for the right piece are counted from g.
    const auto shifted = [g](std::vector<std::pair<double, double>> drawn, bool keep_after) {
        std::vector<std::pair<double, double>> kept;
        for (auto [t, v] : drawn) {
            if (keep_after && t >= g) kept.emplace_back(t - g, v);
            if (!keep_after && t <= g) kept.emplace_back(t, v);
        }
        return kept;
    };
    for (const m::PitchNote& note : notes) {
        if (note.end_sec <= g) {
            left.push_back(note);
        } else if (note.start_sec >= g) {
            m::PitchNote moved = note;
            moved.start_sec = std::max(note.start_sec - g, 0.0);
            moved.end_sec = note.end_sec - g;
            for (auto& point : moved.drawn) point.first -= g;
            right.push_back(std::move(moved));
        } else {
            // For a note from 1.0 to 2.0 and a cut at 1.99, the left piece of 0.99 s is kept and
            // the right one of 0.01 s is dropped.
            if (g - note.start_sec >= kShortestNotePiece) {
                m::PitchNote piece = note;
                piece.end_sec = g;
                piece.drawn = shifted(note.drawn, false);
                left.push_back(std::move(piece));
            }
            if (note.end_sec - g >= kShortestNotePiece) {
                m::PitchNote piece = note;
                piece.start_sec = 0.0;
                piece.end_sec = note.end_sec - g;
                piece.drawn = shifted(note.drawn, true);
                right.push_back(std::move(piece));
            }
        }
    }
    return {std::move(left), std::move(right)};
}

// d counts from the clip's start and must lie inside it. Shortens the given clip in place and
// returns the rest.
m::MidiClip split_midi_clip(m::MidiClip& clip, double d, m::ClipId new_id) {
    m::MidiClip right;
    right.id = new_id;
    right.name = clip.name;
    right.timeline_start_sec = clip.timeline_start_sec + d;
    right.duration_sec = clip.duration_sec - d;
    right.muted = clip.muted;
    std::vector<m::MidiNote> kept_notes;
    std::vector<m::MidiNote> right_notes;
    for (m::MidiNote note : clip.notes) {
        // A note belongs to the side it starts on. With d = 4, a note at 3 lasting 2 s is cut to 1
        // s and is not continued on the right, while one at 4.5 moves to 0.5 on the right.
        if (note.start_sec >= d) {
            note.start_sec -= d;
            right_notes.push_back(note);
        } else {
            note.duration_sec = std::min(note.duration_sec, d - note.start_sec);
            kept_notes.push_back(note);
        }
    }
    std::vector<m::MidiControl> kept_controls;
    std::vector<m::MidiControl> right_controls;
    for (m::MidiControl control : clip.controls) {
        if (control.time_sec >= d) {
            control.time_sec -= d;
            right_controls.push_back(control);
        } else {
            kept_controls.push_back(control);
        }
    }
    clip.notes = std::move(kept_notes);
    clip.controls = std::move(kept_controls);
    right.notes = std::move(right_notes);
    right.controls = std::move(right_controls);
    clip.duration_sec = d;
    return right;
}

// Clips that the time does not fall inside are passed over without an error, but an unknown ID
// fails the whole call and nothing is changed. The result holds the right pieces' IDs in the order
// of the input. A clip listed twice is cut once, since its left piece then ends at the cut.
AppResult<std::vector<m::ClipId>> split_clip_op(ScriptSession& session, const std::vector<m::ClipId>& clips,
                                                double time) {
    // One sample in seconds, about 0.0000208 at 48 kHz. It serves as the tolerance for clip edges
    // and warp points.
    const double e = 1.0 / static_cast<double>(session.project().sample_rate);
    m::Project copy = session.project();
    std::vector<m::ClipId> made;
    for (m::ClipId id : clips) {
        bool handled = false;
        for (std::size_t t = 0; t < copy.tracks.size() && !handled; ++t) {
            const auto at = index_in(std::as_const(copy.tracks)[t].video_clips, id);
            if (!at) continue;
            handled = true;
            const m::VideoClip& clip = std::as_const(copy.tracks)[t].video_clips[*at];
            // The break leaves handled set, so a video clip that is not cut is skipped and does
            // not end up as "not found" below.
            if (!inside_clip(time - clip.timeline_start_sec, clip.duration_sec, e)) break;
            auto new_id = script::next_id(session.next_clip_id);
            if (!new_id) return std::unexpected(new_id.error());
            m::Track& track = copy.tracks[t];
            m::VideoClip right = split_video_piece(track.video_clips[*at], time, m::ClipId{*new_id});
            track.video_clips.insert_at(*at + 1, std::move(right));
            copy_clip_marks(copy, id, m::ClipId{*new_id}, false);
            made.push_back(m::ClipId{*new_id});
        }
        if (handled) continue;

        std::optional<ClipPlace> audio;
        std::optional<ClipPlace> midi;
        audio = audio_clip_place(session, copy, id);
        for (std::size_t t = 0; t < copy.tracks.size() && !audio && !midi; ++t)
            if (auto j = index_in(std::as_const(copy.tracks)[t].midi_clips, id)) midi = ClipPlace{t, *j};
        if (!audio && !midi) return clip_not_found(id);

        const ClipPlace place = audio ? *audio : *midi;
        // Read through const access first; the writable track is taken only when the clip is
        // really cut.
        const m::Track& read = std::as_const(copy.tracks)[place.track];
        const double start = audio ? read.clips[place.index].timeline_start_sec
                                   : read.midi_clips[place.index].timeline_start_sec;
        const double duration = audio ? read.clips[place.index].duration_sec : read.midi_clips[place.index].duration_sec;
        const double d = time - start;
        if (!inside_clip(d, duration, e)) continue;
        auto taken = script::next_id(session.next_clip_id);
        if (!taken) return std::unexpected(taken.error());
        const m::ClipId new_id{*taken};
        m::Track& track = copy.tracks[place.track];
        if (midi) {
            m::MidiClip right = split_midi_clip(track.midi_clips[place.index], d, new_id);
            track.midi_clips.insert_at(place.index + 1, std::move(right));
        } else {
            m::Clip& left = track.clips[place.index];
            // From here d is a timeline distance and warp.cut_source the matching source distance.
            // They differ in a stretched clip, and the pitch notes have to be cut at the second.
            const WarpSplit warp = split_warp_map(points_or_identity(left), d, e);
            auto [left_notes, right_notes] = split_pitch_map(left.pitch_map.notes.vec(), warp.cut_source);
            // Copied before the left clip is trimmed, so the right one inherits the full clip's
            // settings, its fade-out included.
            m::Clip right = left;
            right.id = new_id;
            right.timeline_start_sec = left.timeline_start_sec + d;
            right.source_offset_sec = left.source_offset_sec + warp.cut_source;
            right.duration_sec = left.duration_sec - d;
            right.warp_map = warp_map_of(warp.right);
            right.pitch_map.notes = std::move(right_notes);
            // The two pieces play on as one: a fade at the cut would dip where nothing moved.
            right.fade_in_sec = 0.0;
            left.fade_out_sec = 0.0;
            left.duration_sec = d;
            left.warp_map = warp_map_of(warp.left);
            left.pitch_map.notes = std::move(left_notes);
            track.clips.insert_at(place.index + 1, std::move(right));
        }
        copy_clip_marks(copy, id, new_id, true);
        made.push_back(new_id);
    }
    // With no clip cut there is no edit to send.
    if (made.empty()) return made;
    if (auto ok = script::edit_clip_settings(session, ed::ReplaceProject{std::move(copy)}); !ok)
        return std::unexpected(ok.error());
    return made;
}

// False means the source already has fewer than two channels and nothing was done. Otherwise the
// clip gets a newly written mono source, while the old source stays in the project for other clips
// that use it.
AppResult<bool> make_clip_mono_op(ScriptSession& session, m::ClipId clip_id) {
    // clip and source below point into this copy, so it has to live to the end and stay unchanged.
    const m::Project copy = session.project();
    const m::Clip* clip = script::find_audio_clip(copy, clip_id);
    if (!clip) return clip_not_found(clip_id);
    const m::AudioSource* source = nullptr;
    for (const m::AudioSource& s : copy.audio_sources)
        if (s.id == clip->source_id) source = &s;
    if (!source) return script::not_found("source", clip->source_id.value);
    if (source->channels < 2) return false;

    // Only the clip's own source is decoded, not the takes beside it.
    auto audio = graph::import_source_list({source}, copy.sample_rate, script::session_audio_cache(session), session.base_folder);
    if (!audio) return std::unexpected(AppError::make(AppError::Kind::Audio, audio.error().message()));
    const auto found = audio->find(source->id);
    // The import can succeed without delivering this source. The channel count is tested again
    // because the next step reads channels 0 and 1.
    if (found == audio->end() || !found->second || found->second->channels.size() < 2)
        return invalid("the clip's audio is not loaded");
    const std::vector<float> mono = mono_mix(found->second->channels[0], found->second->channels[1]);

    const fs::path folder = session.base_folder / "Recordings";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(script::io_error(folder, ec));
    // A source path without a file name leads to "Audio mono.wav".
    const std::string stem = source->path.has_filename() ? core::display_path(source->path.stem()) : "Audio";
    const fs::path path = free_mono_path(folder, stem);

    // The writer fills a temporary file beside the destination and renames it only when complete.
    auto writer = graph::WavWriter::create(path, ".orvo-mono-", 1, copy.sample_rate, graph::RenderFormat::Float32);
    const auto cannot_write = [&path](const graph::WavError& error) {
        return std::unexpected(script::cannot_write_error(path, error.message()));
    };
    if (!writer) return cannot_write(writer.error());
    const float* channels[] = {mono.data()};
    if (auto wrote = writer->write_planar(channels, mono.size()); !wrote) return cannot_write(wrote.error());
    // The file has its final name only after finish, so the import below has to follow it.
    if (auto done = writer->finish(); !done) return cannot_write(done.error());

    auto new_id = script::next_id(session.next_source_id);
    if (!new_id) return std::unexpected(new_id.error());
    auto added = script::import_file_to_cache(session, m::AudioSourceId{*new_id}, path);
    if (!added) return std::unexpected(added.error());
    // The mix is made from the decoded source and not just from the clip's part of it, so the
    // clip's offset, warp map and pitch notes still fit.
    m::Clip replaced = *clip;
    replaced.source_id = m::AudioSourceId{*new_id};
    std::vector<m::Edit> edits;
    // The source goes in before the clip that refers to it, and the batch makes both one step.
    edits.emplace_back(ed::AddSource{std::move(*added)});
    edits.emplace_back(ed::ReplaceClip{std::move(replaced)});
    if (auto ok = apply_edit_step(session, ed::Batch{std::move(edits)}); !ok) return std::unexpected(ok.error());
    return true;
}

AppResult<void> set_clip_fades_op(ScriptSession& session, m::ClipId clip, double fade_in, double fade_out) {
    if (auto ok = check_fades(fade_in, fade_out); !ok) return ok;
    // A video clip is replaced as a whole with new fades. Any other ID goes on to SetClipFades.
    if (const m::VideoClip* video = script::find_video_clip(session, clip)) {
        m::VideoClip changed = *video;
        changed.fade_in_sec = fade_in;
        changed.fade_out_sec = fade_out;
        return apply_edit_step(session, ed::ReplaceVideoClip{std::move(changed)});
    }
    return apply_edit_step(session, ed::SetClipFades{clip, fade_in, fade_out});
}

AppResult<void> set_clip_mute_op(ScriptSession& session, const std::vector<m::ClipId>& clips, bool muted) {
    if (clips.empty()) return {};
    if (clips.size() == 1) return apply_edit_step(session, ed::SetClipMuted{clips.front(), muted});
    std::vector<m::Edit> edits;
    for (m::ClipId clip : clips) edits.emplace_back(ed::SetClipMuted{clip, muted});
    return apply_edit_step(session, ed::Batch{std::move(edits)});
}

// Stretches an audio clip by scaling only the timeline side of its warp points. Going from 4 s to
// 6 s gives a scale of 1.5, so a point at source 2, timeline 2 moves to timeline 3. The pitch
// notes are in source time and need no change.
AppResult<void> size_clip_edit(ScriptSession& session, m::ClipId clip_id, double start, double length) {
    m::Project copy = session.project();
    const std::optional<ClipPlace> place = audio_clip_place(session, copy, clip_id);
    if (!place) return clip_not_found(clip_id);
    // Written as a negation so that zero and negative lengths are both refused before the length
    // is used in the scale.
    if (!std::isfinite(start) || start < 0.0 || !std::isfinite(length) || !(length > 0.0))
        return invalid("invalid stretch");
    m::Clip& clip = copy.tracks[place->track].clips[place->index];
    if (auto fits = script::check_timeline_span(session, clip.name, start, length); !fits) return fits;
    std::vector<m::WarpPoint> points = points_or_identity(clip);
    const double scale = length / clip.duration_sec;
    for (m::WarpPoint& p : points) p.timeline_sec *= scale;
    // Scaling can round the last point slightly off, and it has to lie exactly at the clip's new
    // end.
    points.back().timeline_sec = length;
    if (auto ok = script::check_warp_map(points, copy.sample_rate); !ok) return ok;
    clip.timeline_start_sec = start;
    clip.duration_sec = length;
    clip.warp_map = warp_map_of(std::move(points));
    return script::edit_clip_settings(session, ed::ReplaceProject{std::move(copy)});
}

// Only checks the request and builds the value; the session is const and the caller has to store
// the result. The negated range test also refuses NaN.
AppResult<std::optional<m::LevelFollow>> set_level_follow(const ScriptSession& session, m::ClipId clip,
                                                          m::ClipId guide, double strength) {
    if (!(strength >= 0.0 && strength <= 1.0)) return invalid("level follow strength must be 0..1");
    if (clip == guide) return invalid("a clip cannot follow itself");
    if (!script::find_audio_clip(session, clip)) return script::no_audio_clip(session.project(), clip);
    if (!script::find_audio_clip(session, guide)) return script::no_audio_clip(session.project(), guide);
    // Strength 0 succeeds with an empty value, meaning no following. It comes after the checks, so
    // a wrong clip or guide is reported even then.
    if (strength == 0.0) return std::optional<m::LevelFollow>{};
    return std::optional<m::LevelFollow>{m::LevelFollow{guide, strength}};
}

}  // namespace daw::tools
