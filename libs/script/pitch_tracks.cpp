/*
 * Cuts the played span out of a clip's source audio, analyses its pitch and turns the result into
 * notes. Pitch tracks are keyed by source hash, sample rate, span and options; they are sought in
 * the session's stored analyses, then among its recent tracks, and computed only when both miss.
 * Note detection segments such a track and stores no notes. The split into two voices instead
 * starts from first-voice notes already on the clip, works on a mono mix of the same span, and
 * writes the changed list back. Since the analysis sees only the span, note times count from the
 * span's start.
 */
#include "script/pitch_tracks.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "model/time_curves.hpp"
#include "analysis/voice_split.hpp"
#include "graph/audio_import.hpp"
#include "script/clip_ops.hpp"
#include "script/clip_settings.hpp"
#include "script/errors.hpp"
#include "script/pitch_notes.hpp"
#include "script/session_import.hpp"

namespace daw::script {

namespace m = model;

namespace {

// round(x), with negative products (and NaN) counting as 0.
std::uint64_t rounded_frames(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= 1.8e19) return UINT64_MAX;
    return static_cast<std::uint64_t>(std::llround(x));
}

// The result points into the project's own list and is valid only while that list stays unchanged;
// null means no source has the id.
const m::AudioSource* find_source(const m::Project& project, m::AudioSourceId id) {
    for (const m::AudioSource& s : project.audio_sources)
        if (s.id == id) return &s;
    return nullptr;
}

AppError analysis_error(const analysis::PitchAnalysisError& error) {
    return AppError::make(AppError::Kind::Analysis, std::string(error.message()));
}

void sort_by_start(std::vector<m::PitchNote>& notes) { m::sort_pitch_notes(notes); }

m::PitchNote neutral_note(double start, double end, double pitch, std::uint8_t voice) {
    m::PitchNote n;
    n.start_sec = start;
    n.end_sec = end;
    n.pitch_midi = pitch;
    n.voice_id = voice;
    return n;
}

// The list is made on first use, so code that only reads it must first test the pointer for null.
RecentPitchTracks& recent_of(ScriptSession& session) {
    if (!session.recent_pitch_tracks) session.recent_pitch_tracks = std::make_shared<RecentPitchTracks>();
    return *session.recent_pitch_tracks;
}

}  // namespace

// Both the cache key and the analysis take their options from here, which keeps a cached track in
// step with the settings it was made with.
analysis::PitchOptions clip_pitch_options() { return analysis::PitchOptions{}; }

AppResult<ClipSpan> clip_source_span(const m::Clip& clip, std::uint32_t rate, std::uint64_t source_frames) {
    const auto& points = clip.warp_map.points;
    // In a warped clip the last warp point tells how much source is played, which can differ from
    // the clip's duration.
    const double played = points.empty() ? clip.duration_sec : points[points.size() - 1].source_sec;
    const std::uint64_t start = rounded_frames(clip.source_offset_sec * rate);
    const std::uint64_t length = rounded_frames(played * rate);
    // The end is cut to the source, and a sum that would overflow is held at the maximum. An
    // offset of 2 s and 3 s played at 48000 Hz give frames 96000 to 240000, or fewer if the source
    // ends sooner.
    const std::uint64_t end = std::min(source_frames, start > UINT64_MAX - length ? UINT64_MAX : start + length);
    // A returned span therefore has at least one frame and lies within the source, which the
    // sample copies below depend on.
    if (start >= end) return invalid("clip source range is outside the audio");
    return ClipSpan{start, end};
}

AppResult<std::vector<float>> clip_mono_audio(const graph::AudioMap& sources, const m::Clip& clip, std::uint32_t rate,
                                              bool allow_channels) {
    const auto found = sources.find(clip.source_id);
    if (found == sources.end() || !found->second) return invalid("clip source is not loaded");
    const graph::DecodedAudio& audio = *found->second;
    // Callers that cannot use a mixdown pass false and get an error instead of an average.
    if (!allow_channels && audio.channels.size() != 1) return invalid("the aligned (dub) clip must be mono");
    if (audio.channels.empty()) return invalid("clip source range is outside the audio");
    auto span = clip_source_span(clip, rate, audio.frames());
    if (!span) return std::unexpected(span.error());
    std::vector<float> mono(span->end - span->start, 0.0f);
    if (audio.channels.size() == 1) {
        std::copy(audio.channels[0].begin() + static_cast<std::ptrdiff_t>(span->start),
                  audio.channels[0].begin() + static_cast<std::ptrdiff_t>(span->end), mono.begin());
        return mono;
    }
    // Channels are averaged, not summed, so the mix does not grow louder than the loudest
    // channel's peak.
    const float scale = 1.0f / static_cast<float>(audio.channels.size());
    for (const auto& channel : audio.channels)
        for (std::size_t i = 0; i < mono.size(); ++i) mono[i] += channel[span->start + i];
    for (float& v : mono) v *= scale;
    return mono;
}

AppResult<graph::SharedAudio> session_source_audio(ScriptSession& session, const m::Project& project,
                                                  m::AudioSourceId id) {
    const m::AudioSource* source = find_source(project, id);
    if (!source) return not_found("source", id.value);
    auto audio =
        graph::import_source_list({source}, project.sample_rate, session_audio_cache(session), session.base_folder);
    if (!audio) return std::unexpected(AppError::make(AppError::Kind::Audio, audio.error().message()));
    const auto found = audio->find(id);
    // A missing or null entry becomes an error, so callers may dereference a successful result.
    if (found == audio->end() || !found->second) return invalid("clip source is not loaded");
    return found->second;
}

// Looks in the same order as clip_pitch_track_in but leaves the recent list's order alone, so a
// hit here does not protect an entry from being dropped. Null means neither place has the track.
SharedPitchTrack find_cached_pitch_track(const ScriptSession& session, const PitchTrackKey& key) {
    for (const auto& stored : session.analyses->analyses)
        if (stored && stored->key == key) return stored->track;
    if (!session.recent_pitch_tracks) return nullptr;
    for (const auto& [k, track] : session.recent_pitch_tracks->entries)
        if (k == key) return track;
    return nullptr;
}

void remember_pitch_track(ScriptSession& session, PitchTrackKey key, SharedPitchTrack track) {
    auto& entries = recent_of(session).entries;
    // Entries run from least to most recently used. An entry with the same key goes first, so that
    // storing it again at full capacity does not push out another track.
    std::erase_if(entries, [&](const auto& e) { return e.first == key; });
    if (entries.size() >= kRecentPitchTracks) entries.erase(entries.begin());
    entries.emplace_back(std::move(key), std::move(track));
}

AppResult<ClipPitchTrack> clip_pitch_track(ScriptSession& session, m::ClipId id) {
    return clip_pitch_track_in(session, session.project(), id);
}

// The project is passed apart from the session, so a clip can be analysed in a project other than
// the session's current one while still sharing the session's caches.
AppResult<ClipPitchTrack> clip_pitch_track_in(ScriptSession& session, const m::Project& project, m::ClipId id) {
    const m::Clip* clip = find_audio_clip(project, id);
    if (!clip) return not_found("clip", id.value);
    const m::AudioSource* source = find_source(project, clip->source_id);
    if (!source) return not_found("source", clip->source_id.value);
    const m::Clip clip_copy = *clip;
    const std::string hash = source->content_hash;
    auto audio = session_source_audio(session, project, clip_copy.source_id);
    if (!audio) return std::unexpected(audio.error());
    const graph::DecodedAudio& decoded = **audio;
    // The channel count is known only once the audio is decoded, hence the check after the import.
    // It also comes before the cache lookup.
    if (decoded.channels.size() != 1) return invalid("note detection accepts mono clips only");
    const std::uint32_t rate = project.sample_rate;
    auto span = clip_source_span(clip_copy, rate, decoded.frames());
    if (!span) return std::unexpected(span.error());

    std::optional<PitchTrackKey> key;
    // Without a content hash nothing ties a track to its audio, so it is computed on each call,
    // not remembered, and returned without a key.
    if (!hash.empty()) {
        const analysis::PitchOptions o = clip_pitch_options();
        // The span is part of the key: trimming the clip gives a new track, while clips that play
        // the same span of the same source share one.
        key = PitchTrackKey{hash, rate, span->start, span->end - span->start, o.min_hz, o.max_hz, o.hop_ms,
                            o.threshold, o.gate_dbfs};
        for (const auto& stored : session.analyses->analyses)
            if (stored && stored->key == *key) return ClipPitchTrack{stored->track, key};
        if (session.recent_pitch_tracks) {
            auto& entries = session.recent_pitch_tracks->entries;
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it->first == *key) {
                    // A hit moves to the end of the list, so the next eviction from the front
                    // takes a track that has gone unused for longer. Returning at once matters, as
                    // the erase invalidates the iterator.
                    auto entry = std::move(*it);
                    entries.erase(it);
                    entries.push_back(entry);
                    return ClipPitchTrack{entry.second, key};
                }
        }
    }
    const std::span<const float> samples(decoded.channels[0].data() + span->start, span->end - span->start);
    auto tracked = analysis::track_pitch(samples, rate, clip_pitch_options());
    if (!tracked) return std::unexpected(analysis_error(tracked.error()));
    // The track is shared and const, so the cache and callers can hold the same one without
    // copying it.
    auto track = std::make_shared<const PitchTrack>(std::move(*tracked));
    if (key) remember_pitch_track(session, *key, track);
    return ClipPitchTrack{std::move(track), std::move(key)};
}

AppResult<std::vector<m::PitchNote>> detect_notes_op(ScriptSession& session, m::ClipId clip,
                                                     analysis::NoteOptions options) {
    // A larger limit is lowered without an error, so that detection alone cannot exceed the size
    // check_pitch_notes accepts.
    options.max_notes = std::min<std::uint64_t>(options.max_notes, kMaxPitchNotes);
    auto track = clip_pitch_track(session, clip);
    if (!track) return std::unexpected(track.error());
    auto notes = analysis::segment_notes(*track->track, options);
    if (!notes) return std::unexpected(analysis_error(notes.error()));
    const double rate = static_cast<double>(session.project().sample_rate);
    std::vector<m::PitchNote> out;
    out.reserve(notes->size());
    // Frames become seconds at the project's rate, so frame 24000 at 48000 Hz is 0.5 s. All
    // detected notes go to voice 0.
    for (const analysis::NoteCandidate& n : *notes)
        out.push_back(neutral_note(static_cast<double>(n.start_frame) / rate, static_cast<double>(n.end_frame) / rate,
                                   n.pitch_midi, 0));
    // Listed as they are addressed, whatever order the segmentation found them in.
    sort_by_start(out);
    return out;
}

AppResult<std::vector<m::PitchNote>> detect_voices_op(ScriptSession& session, m::ClipId id, double min_seconds) {
    // The argument is in seconds while the message speaks of milliseconds: 0.1 to 10 s is 100 to
    // 10000 ms. NaN is refused too.
    if (!(min_seconds >= 0.1 && min_seconds <= 10.0)) return invalid("min_ms is 100 to 10000");
    const m::Clip* clip = find_audio_clip(session, id);
    if (!clip) return not_found("clip", id.value);
    const m::Clip clip_copy = *clip;
    const std::vector<m::PitchNote> stored = clip_copy.pitch_map.notes.vec();
    // Only pitched first-voice notes guide the split; notes of an earlier second voice and
    // unpitched notes are left out.
    std::vector<analysis::NoteSpan> first_voice;
    for (const m::PitchNote& n : stored)
        if (n.voice_id == 0 && n.pitch_midi != 0.0) first_voice.push_back({n.start_sec, n.end_sec, n.pitch_midi});
    if (first_voice.empty())
        return invalid(fmt::format("clip {} has no analysed notes; apply detect_notes first", id.value));
    auto audio = session_source_audio(session, session.project(), clip_copy.source_id);
    if (!audio) return std::unexpected(audio.error());
    const std::uint32_t rate = session.project().sample_rate;
    // Allowing more channels here means a stereo clip is mixed down, where note detection refuses
    // it.
    auto mono = clip_mono_audio(graph::AudioMap{{clip_copy.source_id, *audio}}, clip_copy, rate, true);
    if (!mono) return std::unexpected(mono.error());
    const analysis::VoiceSplit split = analysis::split_voices(*mono, rate, first_voice, min_seconds);

    std::vector<m::PitchNote> second;
    for (const analysis::NoteSpan& s : split.new_voice) second.push_back(neutral_note(s.start_sec, s.end_sec, s.pitch_midi, 1));

    constexpr double kShortest = 0.15;  // a shorter head or tail joins the middle piece
    // Second-voice notes of an earlier split are found again, not kept beside the new ones.
    std::vector<m::PitchNote> notes;
    for (const m::PitchNote& n : stored)
        if (n.voice_id == 0) notes.push_back(n);
    // Each segment works on the list the previous one left, so a note cut by one segment can have
    // its pieces cut again by the next.
    for (const analysis::NoteSpan& seg : split.own_voice) {
        std::vector<m::PitchNote> rebuilt;
        bool overlapped = false;
        for (const m::PitchNote& n : notes) {
            // Unpitched notes and notes that only touch the segment's edge pass through unchanged.
            if (n.pitch_midi == 0.0 || !(n.start_sec < seg.end_sec && n.end_sec > seg.start_sec)) {
                rebuilt.push_back(n);
                continue;
            }
            overlapped = true;
            m::PitchNote piece = n;
            // A line drawn for the whole note could reach outside a shorter piece, which
            // check_pitch_notes refuses. Other edits, such as shift and gain, carry over to each
            // piece.
            piece.drawn.clear();
            const double cut_in = std::max(n.start_sec, seg.start_sec);
            const double cut_out = std::min(seg.end_sec, n.end_sec);
            // Take a note at 1.0..2.0 and a segment at 1.1..1.6. The head of 0.1 s is too short
            // and joins the middle, while the tail of 0.4 s stands alone. The result is 1.0..1.6
            // with the segment's pitch and 1.6..2.0 with the old one.
            const bool head = cut_in - n.start_sec >= kShortest;
            const bool tail = n.end_sec - cut_out >= kShortest;
            if (head) {
                m::PitchNote h = piece;
                h.end_sec = cut_in;
                rebuilt.push_back(h);
            }
            m::PitchNote middle = piece;
            middle.pitch_midi = seg.pitch_midi;
            middle.start_sec = head ? cut_in : n.start_sec;
            middle.end_sec = tail ? cut_out : n.end_sec;
            rebuilt.push_back(middle);
            if (tail) {
                m::PitchNote t = piece;
                t.start_sec = cut_out;
                rebuilt.push_back(t);
            }
        }
        // A segment that meets no pitched note becomes a new first-voice note without edits.
        if (!overlapped) rebuilt.push_back(neutral_note(seg.start_sec, seg.end_sec, seg.pitch_midi, 0));
        sort_by_start(rebuilt);
        notes = std::move(rebuilt);
    }
    notes.insert(notes.end(), second.begin(), second.end());
    sort_by_start(notes);
    // When the split gives back exactly the stored list, nothing is written. The second voice is
    // returned either way, and is empty when none was found.
    if (notes != stored)
        if (auto set = set_clip_pitch_notes_op(session, id, std::move(notes)); !set) return std::unexpected(set.error());
    return second;
}

}  // namespace daw::script
