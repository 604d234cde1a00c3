#pragma once
// Hits of a track or of the whole mix of the open project (render, mono fold, 5 ms power envelope
// with its perception bands, rising onsets with a level each), the tempo and grid offset they
// suggest, and the report of that tempo. Callers hold the session lock; nothing here edits.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/band_envelopes.hpp"
#include "analysis/tempo.hpp"
#include "measure/render_options.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::tools {

struct TimingHit {
    double time = 0.0;   // project seconds
    double level = 0.0;  // dB
    bool operator==(const TimingHit&) const = default;
};

// A power envelope with the mono signal it was made from: the envelope finds the hits, the
// signal places each inside its frame. Without a signal a hit stays at its frame's start.
struct TimingSignal {
    analysis::HitEnvelope envelope;
    std::vector<float> mono;
    std::uint32_t sample_rate = 0;
};

// The mix (no track) as heard, or one track alone and dry, over the range.
// The status text of the progress record is "timing".
script::AppResult<TimingSignal> render_timing_envelope(script::ScriptSession& session,
                                                       std::optional<model::TrackId> track,
                                                       const measure::RenderOptions& range);

// The stretch of the signal from `from_sec` to `to_sec` (seconds into it), in whole envelope frames;
// the first frame at or before `from_sec` starts it.
TimingSignal cut_signal(const TimingSignal& signal, double from_sec, double to_sec);

// Onsets of the whole envelope or of one named band, on the project timeline (`start` added).
// "band is one of sub, bass, ..." for any other name.
script::AppResult<std::vector<TimingHit>> hits_in_band(const TimingSignal& signal, std::optional<std::string_view> band,
                                                       double start);

// The hit times of one track, alone and dry.
script::AppResult<std::vector<double>> track_hit_times(script::ScriptSession& session, model::TrackId track,
                                                       const measure::RenderOptions& range);

struct FoundTempo {
    analysis::TempoEstimate estimate;  // its offset refined with the full-band hits
    std::vector<TimingHit> kept;       // the hits the tempo was found from, in time order
};

// The bass band's hits (the whole envelope's when the caller names no band and the bass band has
// fewer than 16), without those more than 10 dB below the loud ones; at least 8 are needed.
script::AppResult<FoundTempo> estimate_tempo_from_envelope(const TimingSignal& signal, double start,
                                                           std::optional<std::string_view> band);

script::AppResult<FoundTempo> find_tempo_op(script::ScriptSession& session, std::optional<model::TrackId> track,
                                            const measure::RenderOptions& range, std::optional<std::string_view> band);

// The map of find_tempo: bpm, offset_sec, beat_sec, hits, fit_ms, on_beat, candidates, text.
nlohmann::json tempo_report(const analysis::TempoEstimate& estimate);

// A JSON number, or null when not finite.
nlohmann::json finite_or_null(double x);

}  // namespace daw::tools
