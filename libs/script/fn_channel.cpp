// Script functions of a track's built-in equalizer, cut filters and compressor, and the reader of
// its whole signal preparation.
#include <limits>

#include "script/channel_ops.hpp"
#include "script/errors.hpp"
#include "script/script_args.hpp"
#include "script/script_results.hpp"
#include "script/script_frame.hpp"
#include "script/session_edits.hpp"
#include "core/start_up.hpp"

namespace daw::script {

using rhai::Kind;
using rhai::Value;
namespace m = model;

namespace {

// Peak leaves the switch by break and shares the return below it, so a value outside the named
// shapes also reads as "peak". The switch has no default, which lets a compiler warn when a new
// shape is added without a case here.
const char* shape_text(m::BandShape shape) {
    switch (shape) {
        case m::BandShape::LowShelf: return "low_shelf";
        case m::BandShape::HighShelf: return "high_shelf";
        case m::BandShape::Peak: break;
    }
    return "peak";
}

// A missing filter becomes an empty Value, not a map with zeros, so a script can tell an absent
// filter from one with low settings. signal_prep stores the result under a fixed key either way,
// so that key exists even with no filter.
Value filter_value(const std::optional<m::CutFilter>& filter) {
    if (!filter) return Value();
    rhai::Map map;
    map.emplace("hz", Value(filter->frequency_hz));
    map.emplace("slope", Value(static_cast<std::int64_t>(filter->slope_db)));
    return Value(std::move(map));
}

// Frequency first, then the slope's range, then the track ID.
AppResult<Value> set_cut_filter(ScriptSession& s, ScriptArgs a,
                                AppResult<void> (*op)(ScriptSession&, m::TrackId, m::CutFilter)) {
    // The frequency is registered as Kind::Any, so its type is still open when the handler runs,
    // and number_arg has to convert it or give the error.
    auto hz = number_arg(a[1]);
    if (!hz) return std::unexpected(hz.error());
    const std::int64_t slope = a[2].flat().as_int();
    // This test guards the cast to 32 bits at the end: without it, -1 would turn into 4294967295.
    // It does not apply the range named in the message; a slope of 5 passes here and goes on to
    // op.
    if (slope < 0 || slope > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        return invalid("the slope is 6 to 48 dB per octave");
    auto id = track_id_arg(a[0]);
    if (!id) return std::unexpected(id.error());
    // The edit runs only once all three arguments are converted, so a bad one leaves the session
    // as it was. unit_value turns op's result, which carries no value, into the Value result a
    // handler returns, with op's error kept.
    return unit_value(op(s, *id, m::CutFilter{*hz, static_cast<std::uint32_t>(slope)}));
}

// The two cut filters differ only in the operation passed as op, so the ID conversion and error
// path are kept in one place. op must be a plain function with exactly this signature.
AppResult<Value> remove_cut_filter(ScriptSession& s, ScriptArgs a, AppResult<void> (*op)(ScriptSession&, m::TrackId)) {
    auto id = track_id_arg(a[0]);
    if (!id) return std::unexpected(id.error());
    return unit_value(op(s, *id));
}

// Shared by the equalizer and the compressor. The flag reaches op unchanged, and as_bool needs no
// test of its own because both registrations declare that argument as Kind::Bool.
AppResult<Value> bypass(ScriptSession& s, ScriptArgs a, AppResult<void> (*op)(ScriptSession&, m::TrackId, bool)) {
    auto id = track_id_arg(a[0]);
    if (!id) return std::unexpected(id.error());
    return unit_value(op(s, *id, a[1].flat().as_bool()));
}

}  // namespace

// Each entry pairs a name and a list of argument kinds with a handler, and the two must be changed
// together: the list's length sets which indexes of a may be read, and as_int or as_bool is used
// directly only where the kind is declared. Kind::Any arguments go through a converter that can
// fail.
DAW_START_UP void register_channel_functions(Registrar& r) {
    // The band number is passed on without a range test here, while set_eq_band below tests its
    // number itself.
    r.locked("set_eq", {Kind::Int, Kind::Int, Kind::Any, Kind::Any, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto id = track_id_arg(a[0]);
                 if (!id) return std::unexpected(id.error());
                 double values[3];
                 // Arguments 2, 3 and 4 fill values[0] to values[2]. The first one that is not a
                 // number ends the call before any edit, so a band is not changed in part.
                 for (int i = 0; i < 3; ++i) {
                     auto number = number_arg(a[2 + i]);
                     if (!number) return std::unexpected(number.error());
                     values[i] = *number;
                 }
                 return unit_value(session_set_eq_band(s, *id, a[1].flat().as_int(), values[0], values[1], values[2]));
             });
    r.locked("set_high_pass", {Kind::Int, Kind::Any, Kind::Int},
             [](ScriptSession& s, ScriptArgs a) { return set_cut_filter(s, a, set_high_pass_op); });
    r.locked("set_low_pass", {Kind::Int, Kind::Any, Kind::Int},
             [](ScriptSession& s, ScriptArgs a) { return set_cut_filter(s, a, set_low_pass_op); });
    r.locked("remove_high_pass", {Kind::Int},
             [](ScriptSession& s, ScriptArgs a) { return remove_cut_filter(s, a, remove_high_pass_op); });
    r.locked("remove_low_pass", {Kind::Int},
             [](ScriptSession& s, ScriptArgs a) { return remove_cut_filter(s, a, remove_low_pass_op); });
    // This handler only reads. Optional settings appear as empty values, so the map has the same
    // keys for each track.
    r.locked("signal_prep", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto track = find_track(s, *id);
        if (!track) return std::unexpected(track.error());
        const m::SignalPrep& p = (*track)->effects.prep;
        // The rate is the project's, taken as a double so that the millisecond figures keep their
        // fraction.
        const double rate = static_cast<double>(s.project().sample_rate);
        rhai::Map map;
        map.emplace("invert_left", Value(p.invert_left));
        map.emplace("invert_right", Value(p.invert_right));
        map.emplace("delay_samples", Value(p.delay_samples));
        // Each delay is given in samples and in milliseconds worked out from them: 480 samples at
        // a rate of 48000 give 480 * 1000 / 48000 = 10 ms.
        map.emplace("delay_ms", Value(p.delay_samples * 1000.0 / rate));
        map.emplace("mono_below_hz", p.mono_below_hz ? Value(*p.mono_below_hz) : Value());
        map.emplace("right_delay_samples", Value(p.right_delay_samples));
        map.emplace("right_delay_ms", Value(p.right_delay_samples * 1000.0 / rate));
        map.emplace("high_pass", filter_value(p.high_pass));
        map.emplace("low_pass", filter_value(p.low_pass));
        return Value(std::move(map));
    });
    // The bands are converted before the track ID, so with both wrong the script gets the band's
    // error. If the third of four items is bad, nothing is applied. An empty array passes an empty
    // list to the edit.
    r.locked("set_eq_bands", {Kind::Int, Kind::Array}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        std::vector<m::EqBand> bands;
        for (const Value& item : a[1].flat().as_array()) {
            auto band = eq_band_arg(item);
            if (!band) return std::unexpected(band.error());
            bands.push_back(*band);
        }
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return unit_value(session_set_eq_bands(s, *id, std::move(bands)));
    });
    r.locked("set_eq_band", {Kind::Int, Kind::Int, Kind::Map}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        // The track itself is not used here. The lookup makes an unknown track the first error
        // reported, ahead of a wrong band number or a bad map.
        if (auto track = find_track(s, *id); !track) return std::unexpected(track.error());
        const std::int64_t number = a[1].flat().as_int();
        // Scripts count bands from 1: 1 and 8 are accepted, 0 and 9 are refused.
        if (number < 1 || number > 8) return invalid(kEqBandRange);
        auto band = eq_band_arg(a[2]);
        if (!band) return std::unexpected(band.error());
        // The single band is merged into a full list, which then goes through the same edit as
        // set_eq_bands, so both functions change the equalizer by one path.
        auto bands = eq_bands_with(s, *id, number, *band);
        if (!bands) return std::unexpected(bands.error());
        return unit_value(session_set_eq_bands(s, *id, std::move(*bands)));
    });
    r.locked("eq_bands", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto track = find_track(s, *id);
        if (!track) return std::unexpected(track.error());
        rhai::Array out;
        // Bands come out in their stored order, and a track without bands gives an empty array,
        // not an error.
        for (const m::EqBand& band : (*track)->effects.equalizer.bands) {
            rhai::Map map;
            map.emplace("hz", Value(band.frequency_hz));
            map.emplace("db", Value(band.gain_db));
            map.emplace("q", Value(band.q));
            map.emplace("shape", Value(shape_text(band.shape)));
            out.emplace_back(std::move(map));
        }
        return Value(std::move(out));
    });
    r.locked("bypass_eq", {Kind::Int, Kind::Bool},
             [](ScriptSession& s, ScriptArgs a) { return bypass(s, a, session_bypass_eq); });
    // Arguments 1 to 5 fill the values in order, and all are converted before the edit is made.
    r.locked("set_compressor", {Kind::Int, Kind::Any, Kind::Any, Kind::Any, Kind::Any, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto id = track_id_arg(a[0]);
                 if (!id) return std::unexpected(id.error());
                 double values[5];
                 for (int i = 0; i < 5; ++i) {
                     auto number = number_arg(a[1 + i]);
                     if (!number) return std::unexpected(number.error());
                     values[i] = *number;
                 }
                 // The numbers fill the fields after the leading true by position, so the script's
                 // argument order must follow the order in which CompressorSettings declares them.
                 // Reordering the struct would swap settings without a compile error.
                 return unit_value(session_set_compressor(
                     s, *id, m::CompressorSettings{true, values[0], values[1], values[2], values[3], values[4]}));
             });
    r.locked("bypass_compressor", {Kind::Int, Kind::Bool},
             [](ScriptSession& s, ScriptArgs a) { return bypass(s, a, session_bypass_compressor); });
}

}  // namespace daw::script
