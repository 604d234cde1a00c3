#pragma once
// The pitch track (F0 frames) of the stretch of a source an audio clip plays, analysed on demand
// and kept by the session: the curves stored with the project (the session's analysis store) and
// the eight most recently analysed others, keyed by the source's content and the span. Every
// pitch tool reads clip audio and pitch tracks through here. Callers hold the session lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/note_segments.hpp"
#include "analysis/pitch_track.hpp"
#include "graph/source_prep.hpp"
#include "model/audio_clip.hpp"
#include "script/session.hpp"

namespace daw::script {

using PitchTrack = analysis::PitchAnalysis;
using SharedPitchTrack = std::shared_ptr<const PitchTrack>;

// What one analysis was made from. Numbers compare as numbers (a NaN never matches), the hash
// byte for byte. The stored analysis files call the same record their key.
struct PitchTrackKey {
    std::string content_hash;
    std::uint32_t sample_rate = 0;
    std::uint64_t start_sample = 0;
    std::uint64_t sample_count = 0;
    double min_hz = 65.0;
    double max_hz = 1000.0;
    std::uint32_t hop_ms = 10;
    double threshold = 0.15;
    double gate_db = -60.0;

    bool operator==(const PitchTrackKey&) const = default;
};

// One curve of the project's analysis store.
struct StoredPitchAnalysis {
    PitchTrackKey key;
    SharedPitchTrack track;
};

// The most recently analysed tracks that are not stored with the project, oldest first.
struct RecentPitchTracks {
    std::vector<std::pair<PitchTrackKey, SharedPitchTrack>> entries;
};
inline constexpr std::size_t kRecentPitchTracks = 8;

// The tracker settings every clip analysis uses.
analysis::PitchOptions clip_pitch_options();

// The span of a source a clip plays, in frames at the rate: from round(offset × rate) over
// round(rate × the last warp point's source time, or the duration), cut at the source's end.
struct ClipSpan {
    std::uint64_t start = 0, end = 0;
};
AppResult<ClipSpan> clip_source_span(const model::Clip& clip, std::uint32_t rate, std::uint64_t source_frames);

// The clip's span as one mono signal, the mean of the channels; with several channels not
// allowed a source of more than one channel fails with "the aligned (dub) clip must be mono".
AppResult<std::vector<float>> clip_mono_audio(const graph::AudioMap& sources, const model::Clip& clip,
                                              std::uint32_t rate, bool allow_channels);

// The decoded audio of one source of the project, whole, through the session's cache.
AppResult<graph::SharedAudio> session_source_audio(ScriptSession& session, const model::Project& project,
                                                  model::AudioSourceId source);

struct ClipPitchTrack {
    SharedPitchTrack track;
    std::optional<PitchTrackKey> key;  // none for a source without a content hash
};
// The clip's pitch track from the store or the recent list, or analysed now and remembered.
// Fails with "clip {} not found", "source {} not found", "clip source is not loaded", "note
// detection accepts mono clips only", "clip source range is outside the audio" or the tracker's
// error.
AppResult<ClipPitchTrack> clip_pitch_track(ScriptSession& session, model::ClipId clip);
// The same for a clip of the given project (a copy being prepared, say).
AppResult<ClipPitchTrack> clip_pitch_track_in(ScriptSession& session, const model::Project& project, model::ClipId clip);

SharedPitchTrack find_cached_pitch_track(const ScriptSession& session, const PitchTrackKey& key);
void remember_pitch_track(ScriptSession& session, PitchTrackKey key, SharedPitchTrack track);

// Detected notes of the clip, neutral edits and voice 0; at most 1024. Changes nothing.
AppResult<std::vector<model::PitchNote>> detect_notes_op(ScriptSession& session, model::ClipId clip,
                                                         analysis::NoteOptions options);
// Moves the second notes of double stops into voice 1, reshapes the first voice around them and
// stores the list when it changed; returns the voice-1 notes.
AppResult<std::vector<model::PitchNote>> detect_voices_op(ScriptSession& session, model::ClipId clip,
                                                          double min_seconds);

}  // namespace daw::script
