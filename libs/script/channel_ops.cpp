/*
 * Turns changes to a track's equalizer, compressor and cut filters into session edits. The
 * equalizer and compressor edits carry complete settings, so a function that changes one part
 * first copies the rest from the track. The cut filters each change one field through
 * session_update_prep.
 */
#include "script/channel_ops.hpp"

#include "model/edit.hpp"
#include "script/errors.hpp"
#include "script/session_edits.hpp"

namespace daw::script {

namespace m = model;
namespace ed = model::edits;

namespace {

// Stands in for bands between the stored ones and the one being set. A peak with 0 dB gain leaves
// the sound as it is.
constexpr m::EqBand kFillBand{1000.0, 0.0, 1.0, m::BandShape::Peak};

// Bands count from 1. The signed type lets 0 and negative numbers be refused before the cast to an
// index.
bool band_in_range(std::int64_t band) { return band >= 1 && band <= 8; }

}  // namespace

// Only builds the list; applying it is left to the caller.
AppResult<std::vector<m::EqBand>> eq_bands_with(const ScriptSession& session, m::TrackId track_id, std::int64_t band,
                                                const m::EqBand& value) {
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    if (!band_in_range(band)) return invalid(kEqBandRange);
    std::vector<m::EqBand> bands = (*track)->effects.equalizer.bands;
    const auto n = static_cast<std::size_t>(band);
    while (bands.size() < n) bands.push_back(kFillBand);
    // Setting band 5 on a track with two bands adds three fillers and then overwrites the last at
    // index 4. Setting band 1 of three replaces it and keeps the other two.
    bands[n - 1] = value;
    return bands;
}

AppResult<void> session_set_eq_band(ScriptSession& session, m::TrackId track_id, std::int64_t band,
                                    double frequency_hz, double gain_db, double q) {
    // The band number is refused before the track is looked up.
    if (!band_in_range(band)) return invalid(kEqBandRange);
    auto bands = eq_bands_with(session, track_id, band, m::EqBand{frequency_hz, gain_db, q, m::BandShape::Peak});
    if (!bands) return std::unexpected(bands.error());
    // The settings are written as enabled, so setting a band also ends a bypass. The band becomes
    // a peak whatever shape it had before.
    return apply_session_edit(session, ed::SetEqualizer{track_id, m::EqualizerSettings{true, std::move(*bands)}});
}

// Replaces the whole band list, so bands missing from the argument are dropped, and enables the
// equalizer too.
AppResult<void> session_set_eq_bands(ScriptSession& session, m::TrackId track_id, std::vector<m::EqBand> bands) {
    if (auto track = find_track(session, track_id); !track) return std::unexpected(track.error());
    return apply_session_edit(session, ed::SetEqualizer{track_id, m::EqualizerSettings{true, std::move(bands)}});
}

AppResult<void> session_bypass_eq(ScriptSession& session, m::TrackId track_id, bool bypass) {
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    // The bands are copied along with the switch, so they are still there when the bypass ends.
    m::EqualizerSettings eq = (*track)->effects.equalizer;
    eq.enabled = !bypass;
    return apply_session_edit(session, ed::SetEqualizer{track_id, std::move(eq)});
}

// No lookup of its own: the edit names a missing track.
AppResult<void> session_set_compressor(ScriptSession& session, m::TrackId track_id, m::CompressorSettings settings) {
    // The settings go in as given, including their enabled switch.
    return apply_session_edit(session, ed::SetCompressor{track_id, settings});
}

AppResult<void> session_bypass_compressor(ScriptSession& session, m::TrackId track_id, bool bypass) {
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    m::CompressorSettings compressor = (*track)->effects.compressor;
    // Only the switch changes; the other compressor settings are kept for when the bypass ends.
    compressor.enabled = !bypass;
    return apply_session_edit(session, ed::SetCompressor{track_id, compressor});
}

AppResult<void> set_high_pass_op(ScriptSession& session, m::TrackId track, m::CutFilter filter) {
    // Sets this filter alone and leaves the low pass untouched.
    return session_update_prep(session, track, [&](m::SignalPrep& p) { p.high_pass = filter; });
}

AppResult<void> set_low_pass_op(ScriptSession& session, m::TrackId track, m::CutFilter filter) {
    return session_update_prep(session, track, [&](m::SignalPrep& p) { p.low_pass = filter; });
}

AppResult<void> remove_high_pass_op(ScriptSession& session, m::TrackId track) {
    // Resetting empties the field, so the filter's settings are not kept as they are in a bypass.
    // With no filter set, the reset has no effect.
    return session_update_prep(session, track, [](m::SignalPrep& p) { p.high_pass.reset(); });
}

AppResult<void> remove_low_pass_op(ScriptSession& session, m::TrackId track) {
    return session_update_prep(session, track, [](m::SignalPrep& p) { p.low_pass.reset(); });
}

}  // namespace daw::script
