// Script functions of a track's channel strip: fader, pan, switches, signal preparation, sends.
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
namespace ed = model::edits;

namespace {

// Shared by the functions that only read a track: it converts the id, finds the track and hands it
// to read by reference. The double dereference goes through the result and then the pointer in it.
// A reader should return a value of its own, not something that points into the track, since the
// project may change after the call.
template <class Read>
AppResult<Value> read_track(ScriptSession& s, const Value& id_value, Read read) {
    auto id = track_id_arg(id_value);
    if (!id) return std::unexpected(id.error());
    auto track = find_track(s, *id);
    if (!track) return std::unexpected(track.error());
    return read(**track);
}

// The value target of the track's fader or pan, set from a number argument.
AppResult<Value> set_track_value(ScriptSession& s, ScriptArgs a, m::ValueTarget (*target)(m::TrackId)) {
    auto id = track_id_arg(a[0]);
    if (!id) return std::unexpected(id.error());
    auto number = number_arg(a[1]);
    if (!number) return std::unexpected(number.error());
    // The caller passes the function that makes a ValueTarget out of a track id, so fader and pan
    // differ only in that argument and share the checks and the session_set_value call.
    return unit_value(session_set_value(s, target(*id), *number));
}

// The delay functions convert their number first, then check the track.
template <class Change>
AppResult<Value> set_delay(ScriptSession& s, ScriptArgs a, bool milliseconds, Change change) {
    auto number = number_arg(a[1]);
    if (!number) return std::unexpected(number.error());
    double samples = *number;
    // Delays are stored in samples, so milliseconds are converted with the project's sample rate
    // at the time of the call. At 48000 Hz, 10 ms gives 48000 * 10 / 1000 = 480 samples; at 44100
    // Hz, 1.5 ms gives 66.15, and the fraction is kept.
    if (milliseconds) samples = static_cast<double>(s.project().sample_rate) * *number / 1000.0;
    auto id = track_id_arg(a[0]);
    if (!id) return std::unexpected(id.error());
    // The function passed on holds references to change and samples, both local here, so it may
    // run only within this call and must not be kept for later.
    return unit_value(session_update_prep(s, *id, [&](m::SignalPrep& prep) { change(prep, samples); }));
}

// Both ids go through the same conversion: position 0 is the sending track and position 1 the bus.
// The choice between pre and post fader is a parameter because only the longer form of set_send
// has an argument for it.
AppResult<Value> set_send(ScriptSession& s, ScriptArgs a, bool pre_fader) {
    auto id = track_id_arg(a[0]);
    if (!id) return std::unexpected(id.error());
    auto bus = track_id_arg(a[1]);
    if (!bus) return std::unexpected(bus.error());
    auto level = number_arg(a[2]);
    if (!level) return std::unexpected(level.error());
    return unit_value(session_set_send(s, *id, *bus, *level, pre_fader));
}

}  // namespace

// The setters convert all their arguments before they touch the session, and the getters go
// through read_track, so an unknown track is an error and not a default value.
DAW_START_UP void register_mixer_functions(Registrar& r) {
    r.locked("set_gain", {Kind::Int, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return set_track_value(s, a, m::ValueTarget::track_gain_db); });
    // The stored gain is widened to a double, the number type that scripts use; the result is in
    // decibels, as the field name and the setter's target both have it.
    r.locked("get_gain", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) {
        return read_track(s, a[0], [](const m::Track& t) -> AppResult<Value> { return Value(static_cast<double>(t.gain_db)); });
    });
    r.locked("set_pan", {Kind::Int, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return set_track_value(s, a, m::ValueTarget::track_pan); });
    r.locked("get_pan", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) {
        return read_track(s, a[0], [](const m::Track& t) -> AppResult<Value> { return Value(static_cast<double>(t.pan)); });
    });
    // The three switches, mute, solo and mono, follow one pattern. The flag can be read with
    // as_bool without a test because the argument is declared as Kind::Bool.
    r.locked("set_mute", {Kind::Int, Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return unit_value(session_set_track_muted(s, *id, a[1].flat().as_bool()));
    });
    r.locked("set_solo", {Kind::Int, Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return unit_value(session_set_track_soloed(s, *id, a[1].flat().as_bool()));
    });
    r.locked("set_track_mono", {Kind::Int, Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return unit_value(session_set_track_mono(s, *id, a[1].flat().as_bool()));
    });
    r.locked("track_mono", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) {
        return read_track(s, a[0], [](const m::Track& t) -> AppResult<Value> { return Value(t.mono); });
    });
    // The short form gives both channels the same polarity, so true inverts left and right
    // together and false restores both.
    r.locked("set_polarity", {Kind::Int, Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        const bool inverted = a[1].flat().as_bool();
        return unit_value(session_update_prep(s, *id, [&](m::SignalPrep& p) { p.invert_left = p.invert_right = inverted; }));
    });
    // The long form sets each channel by itself. Passing true and false inverts the left channel
    // only. Both flags are written in one update, so the pair changes as a single edit of the
    // signal preparation.
    r.locked("set_polarity", {Kind::Int, Kind::Bool, Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        const bool left = a[1].flat().as_bool(), right = a[2].flat().as_bool();
        return unit_value(session_update_prep(s, *id, [&](m::SignalPrep& p) {
            p.invert_left = left;
            p.invert_right = right;
        }));
    });
    // The two setters name the field that a delay goes to: delay_samples for the track and
    // right_delay_samples for the right channel alone. Together with the milliseconds flag of
    // set_delay they make up the four functions below.
    auto track_delay = [](m::SignalPrep& p, double samples) { p.delay_samples = samples; };
    auto channel_delay = [](m::SignalPrep& p, double samples) { p.right_delay_samples = samples; };
    // The setters are captured by copy. The registered functions are called after this function
    // has returned, when references to its local variables would no longer be valid.
    r.locked("set_track_delay", {Kind::Int, Kind::Any},
             [=](ScriptSession& s, ScriptArgs a) { return set_delay(s, a, false, track_delay); });
    r.locked("set_track_delay_ms", {Kind::Int, Kind::Any},
             [=](ScriptSession& s, ScriptArgs a) { return set_delay(s, a, true, track_delay); });
    r.locked("set_channel_delay", {Kind::Int, Kind::Any},
             [=](ScriptSession& s, ScriptArgs a) { return set_delay(s, a, false, channel_delay); });
    r.locked("set_channel_delay_ms", {Kind::Int, Kind::Any},
             [=](ScriptSession& s, ScriptArgs a) { return set_delay(s, a, true, channel_delay); });
    // The frequency is declared Any because an empty value is allowed too and means that the
    // setting is turned off.
    r.locked("set_mono_below", {Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        std::optional<double> below;
        if (!a[1].flat().is_unit()) {
            auto hz = number_arg(a[1]);
            if (!hz) return std::unexpected(hz.error());
            // Zero and negative numbers leave the optional empty, just as an empty value does. So
            // 120 stores 120 Hz, while 0 and -5 both turn the setting off.
            if (*hz > 0.0) below = *hz;
        }
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        // The optional is written in every case; an empty one therefore clears a frequency that
        // was set before.
        return unit_value(session_update_prep(s, *id, [&](m::SignalPrep& p) { p.mono_below_hz = below; }));
    });
    // Without the fourth argument the send is requested as post fader. This holds for an existing
    // send as well: the short form passes false and does not look up the send's present setting.
    r.locked("set_send", {Kind::Int, Kind::Int, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return set_send(s, a, false); });
    r.locked("set_send", {Kind::Int, Kind::Int, Kind::Any, Kind::Bool},
             [](ScriptSession& s, ScriptArgs a) { return set_send(s, a, a[3].flat().as_bool()); });
    // Muting is a call of its own, so a script can silence a send without having to give its level
    // again.
    r.locked("set_send_muted", {Kind::Int, Kind::Int, Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto bus = track_id_arg(a[1]);
        if (!bus) return std::unexpected(bus.error());
        return unit_value(session_set_send_muted(s, *id, *bus, a[2].flat().as_bool()));
    });
    r.locked("remove_send", {Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto bus = track_id_arg(a[1]);
        if (!bus) return std::unexpected(bus.error());
        return unit_value(session_remove_send(s, *id, *bus));
    });
    r.locked("track_sends", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) {
        return read_track(s, a[0], [](const m::Track& t) -> AppResult<Value> {
            // A track without sends gives an empty array. The rows keep the stored order, and
            // "bus" holds the target track's id, which is what the send functions take as their
            // second argument.
            rhai::Array sends;
            for (const m::TrackSend& send : t.sends) {
                rhai::Map map;
                map.emplace("bus", Value(static_cast<std::int64_t>(send.target.value)));
                map.emplace("db", Value(static_cast<double>(send.gain_db)));
                map.emplace("pre_fader", Value(send.pre_fader));
                map.emplace("muted", Value(send.muted));
                sends.emplace_back(std::move(map));
            }
            return Value(std::move(sends));
        });
    });
}

}  // namespace daw::script
