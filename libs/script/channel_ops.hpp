#pragma once
// Session operations on a track's built-in equalizer, compressor and cut filters. Value limits
// are the model's to enforce when the edit is applied; these add only their own rules. Callers
// hold the session lock.
#include <cstdint>
#include <vector>

#include "model/effects.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::script {

// Sets band `band` (1 to 8) to a Peak band, filling a short list with flat 1 kHz bands, and
// switches the EQ on.
AppResult<void> session_set_eq_band(ScriptSession& session, model::TrackId track, std::int64_t band,
                                    double frequency_hz, double gain_db, double q);
// Replaces the whole band list and switches the EQ on.
AppResult<void> session_set_eq_bands(ScriptSession& session, model::TrackId track, std::vector<model::EqBand> bands);
// The track's bands with band `band` (1 to 8) replaced whole, after filling a short list.
AppResult<std::vector<model::EqBand>> eq_bands_with(const ScriptSession& session, model::TrackId track,
                                                    std::int64_t band, const model::EqBand& value);
AppResult<void> session_bypass_eq(ScriptSession& session, model::TrackId track, bool bypass);
// The settings as given; an unknown track is the model's not-found error.
AppResult<void> session_set_compressor(ScriptSession& session, model::TrackId track,
                                       model::CompressorSettings settings);
AppResult<void> session_bypass_compressor(ScriptSession& session, model::TrackId track, bool bypass);

AppResult<void> set_high_pass_op(ScriptSession& session, model::TrackId track, model::CutFilter filter);
AppResult<void> set_low_pass_op(ScriptSession& session, model::TrackId track, model::CutFilter filter);
AppResult<void> remove_high_pass_op(ScriptSession& session, model::TrackId track);
AppResult<void> remove_low_pass_op(ScriptSession& session, model::TrackId track);

inline constexpr const char* kEqBandRange = "EQ band must be 1 to 8";

}  // namespace daw::script
