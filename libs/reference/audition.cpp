/*
 * Plays a short faded cut of audio through an output device of its own, so that part of a clip can
 * be heard apart from the project. Clip and note requests work on a copy of the project, have the
 * session prepare the clip's channels and pass them to audition_audio. That cuts the range, wraps
 * it in a one-track project, builds a render graph and starts a device owner on it. The player is
 * kept in the session's A/B state, where stop_audition and audition_status find it.
 */
#include "reference/audition.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "measure/ab_compare.hpp"
#include "core/float_cast.hpp"
#include "graph/audio_import.hpp"
#include "graph/source_prep_graph.hpp"
#include "model/time_curves.hpp"
#include "script/errors.hpp"
#include "script/session_playback.hpp"
#include "script/session_sources.hpp"

namespace daw::reference {

namespace m = model;
using script::AppResult;
using script::invalid;

namespace {

constexpr double kNoteContextSec = 0.08;

// The clip and the track holding it in a copy of the project.
struct Found {
    m::Project copy;
    std::size_t track = 0, clip = 0;
};

// Copies the whole project, so callers may rewrite its tracks without touching the session. The
// indices refer to that copy and hold only while its track and clip lists stay unchanged.
AppResult<Found> find_in_copy(script::ScriptSession& session, m::ClipId id) {
    Found found{session.project(), 0, 0};
    for (std::size_t t = 0; t < found.copy.tracks.size(); ++t)
        for (std::size_t c = 0; c < found.copy.tracks[t].clips.size(); ++c)
            if (found.copy.tracks[t].clips[c].id == id) {
                found.track = t;
                found.clip = c;
                return found;
            }
    return invalid(fmt::format("clip {} not found", id.value));
}

// The project passed in may differ from the session's own, which is how an edited copy gets
// prepared; the clip must be in it under the same ID.
AppResult<std::vector<std::vector<float>>> prepared_channels(script::ScriptSession& session, const m::Project& project,
                                                             m::ClipId id) {
    auto prepared = script::prepare_clip_sources_in_session(session, project, {id});
    if (!prepared) return std::unexpected(prepared.error());
    for (auto& [clip, channels] : *prepared)
        if (clip == id) return std::move(channels);
    return invalid(fmt::format("clip {} not found", id.value));
}

}  // namespace

std::vector<float> cut_with_fades(const std::vector<float>& channel, std::uint64_t first, std::uint64_t end,
                                  std::uint64_t fade) {
    // Clamping first before end keeps first <= end <= size, so a range past the end or turned
    // round gives an empty cut, not bad iterators.
    first = std::min<std::uint64_t>(first, channel.size());
    end = std::clamp<std::uint64_t>(end, first, channel.size());
    std::vector<float> cut(channel.begin() + static_cast<std::ptrdiff_t>(first),
                           channel.begin() + static_cast<std::ptrdiff_t>(end));
    const std::size_t n = cut.size();
    // At most half the cut, so the two ramps never overlap. With a fade of 4 the gains run 0,
    // 0.25, 0.5, 0.75 inwards from each end.
    fade = std::min<std::uint64_t>(fade, n / 2);
    for (std::uint64_t j = 0; j < fade; ++j) {
        const float g = static_cast<float>(j) / static_cast<float>(fade);
        cut[j] *= g;
        cut[n - 1 - j] *= g;
    }
    return cut;
}

void stop_audition(script::ScriptSession& session) { measure::close_player(measure::session_ab_state(session).audition); }

std::optional<AuditionStatus> audition_status(script::ScriptSession& session) {
    measure::AbState& state = measure::session_ab_state(session);
    if (!state.audition || !state.audition->owner.controller) return std::nullopt;
    const engine::PlaybackState now = engine::read_transport_state(*state.audition->owner.controller);
    return AuditionStatus{now.playing,
                          now.sample_rate > 0 ? static_cast<double>(now.frame) / static_cast<double>(now.sample_rate) : 0.0};
}

AppResult<void> audition_audio(script::ScriptSession& session, const m::Clip& clip,
                               const std::vector<std::vector<float>>& channels, double start_sec, double end_sec) {
    const std::uint32_t rate = session.project().sample_rate;
    const std::uint64_t n = channels.empty() ? 0 : channels.front().size();
    // Negative seconds count as 0 and times past the end as the last frame: at 48000 Hz, 0.5 to
    // 1.25 s becomes frames 24000 to 60000.
    const std::uint64_t first =
        std::min(core::saturating_cast<std::uint64_t>(std::round(std::max(start_sec, 0.0) * rate)), n);
    const std::uint64_t end = std::min(core::saturating_cast<std::uint64_t>(std::round(std::max(end_sec, 0.0) * rate)), n);
    // Tested before playback is paused and the old player closed, so a refused range leaves both
    // as they were.
    if (!(first + 1 < end)) return invalid("nothing to hear in that range");
    // 5 ms, or half the cut if that is shorter: 240 frames at 48000 Hz.
    const std::uint64_t fade = rate >= 200 ? std::min<std::uint64_t>(rate / 200, (end - first) / 2) : 1;
    std::vector<float> left = cut_with_fades(channels.front(), first, end, fade);
    std::vector<float> right = cut_with_fades(channels.size() > 1 ? channels[1] : channels.front(), first, end, fade);
    const std::uint64_t frames = left.size();

    // A failed pause is ignored. From here on the previous audition is gone, even if a later step
    // fails.
    if (session.playback) (void)script::send_transport_command(session, engine::TransportCommand::pause());
    stop_audition(session);

    m::Project p = m::project_new("audition", rate, 120.0);
    m::AudioSource source;
    source.id = m::AudioSourceId{1};
    source.path = "audition.wav";
    source.content_hash = "audition";
    source.channels = 2;
    source.sample_rate = rate;
    source.duration_frames = frames;
    p.audio_sources.push_back(source);
    graph::AudioMap audio;
    auto decoded = graph::audio_from_channels(rate, {std::move(left), std::move(right)});
    if (!decoded) return invalid(decoded.error().message());
    audio.emplace(source.id, *decoded);
    m::Track track = m::track_new(m::TrackId{1}, clip.name);
    const double duration = static_cast<double>(frames) / rate;
    // Only the name and gain come from the original clip. Warp and pitch edits are left out, since
    // the channels arrive already prepared.
    m::Clip played = script::make_audio_clip(m::ClipId{1}, clip.name, source.id, 0.0, 0.0, duration);
    played.gain_db = clip.gain_db;
    played.warp_map = m::identity_warp_map(duration);
    track.clips.push_back(std::move(played));
    p.tracks.push_back(std::move(track));
    auto prepared = graph::prepare_sources(p, audio);
    if (!prepared) return invalid(prepared.error().message());
    auto owner = engine::spawn_device_owner(std::make_shared<const graph::RenderGraph>(std::move(*prepared)), 120.0,
                                            engine::OutputOptions{});
    if (!owner) return invalid(owner.error().message());
    // The owner is not in the session state yet, so a failed play command has to close it here;
    // stop_audition would not find it.
    if (auto pushed = engine::push_transport_command(*owner->controller, engine::TransportCommand::play()); !pushed) {
        engine::close_device_owner(*owner);
        return invalid(pushed.error().message());
    }
    measure::session_ab_state(session).audition = measure::AbPlayer{std::move(*owner), 0};
    return {};
}

AppResult<void> audition_clip_range(script::ScriptSession& session, m::ClipId id, double start_sec, double end_sec) {
    auto found = find_in_copy(session, id);
    if (!found) return std::unexpected(found.error());
    auto channels = prepared_channels(session, found->copy, id);
    if (!channels) return std::unexpected(channels.error());
    const m::Clip clip = found->copy.tracks[found->track].clips[found->clip];
    return audition_audio(session, clip, *channels, start_sec, end_sec);
}

AppResult<void> audition_pitch_note(script::ScriptSession& session, m::ClipId id, const m::PitchNote& note) {
    auto found = find_in_copy(session, id);
    if (!found) return std::unexpected(found.error());
    const m::Clip original = found->copy.tracks[found->track].clips[found->clip];
    const auto& warp = original.warp_map.points;
    // The note's times are compared with source seconds, so the limit is the last warp point's
    // source time, or the clip's duration without a warp map.
    const double extent = warp.empty() ? original.duration_sec : warp.back().source_sec;
    const double p = std::max(note.start_sec - kNoteContextSec, 0.0);
    // A NaN extent sets no limit. A note from 1.0 to 1.5 s well inside the clip gives a window
    // from 0.92 to 1.58 s, so w is 0.66.
    const double stop = std::isnan(extent) ? note.end_sec + kNoteContextSec : std::min(note.end_sec + kNoteContextSec, extent);
    const double w = stop - p;
    if (!(w >= 0.01)) return invalid("nothing to hear in that range");

    // The note alone with its context: one track, one clip starting at the window.
    m::Track track = found->copy.tracks[found->track];
    m::Clip clip = original;
    clip.source_offset_sec += p;
    clip.timeline_start_sec = 0.0;
    clip.duration_sec = w;
    clip.warp_map = m::WarpMap{};
    clip.pitch_follow.reset();
    clip.level_follow.reset();
    m::PitchNote moved = note;
    // The clip's source offset moved on by p, so the note moves back by p to stay on the same
    // audio: 1.0 to 1.5 s becomes 0.08 to 0.58 s.
    moved.start_sec -= p;
    moved.end_sec -= p;
    clip.pitch_map.notes = {moved};
    track.clips = {clip};
    found->copy.tracks = {track};
    auto channels = prepared_channels(session, found->copy, id);
    if (!channels) return std::unexpected(channels.error());
    // The context serves the preparation only; the range played is the note's own, 0.08 to 0.58 s
    // in the example above.
    return audition_audio(session, original, *channels, note.start_sec - p, note.end_sec - p);
}

}  // namespace daw::reference
