// Script functions that play the session's project: the output devices, opening and closing
// playback, the transport, the waits on the audio side, the state and meters, and the locators.
#include <cmath>

#include "core/float_cast.hpp"
#include "engine/devices.hpp"
#include "script/errors.hpp"
#include "script/script_args.hpp"
#include "script/script_frame.hpp"
#include "script/script_results.hpp"
#include "script/session_edits.hpp"
#include "script/session_playback.hpp"
#include "core/start_up.hpp"

namespace daw::script {

using rhai::Kind;
using rhai::Value;

namespace {

// Binds script calls to the live playback of a session: arguments are checked and converted first,
// then handed to the session functions, and a failure at any step goes back to the script as an
// error. The opening forms share one helper that fills a set of options and leaves omitted ones
// unset. Status is built from a single reading of the playback state, so position, bar and beat
// agree with each other. Times cross the script boundary in seconds, while lengths and positions
// inside are frames. Locators belong to the project's view, not to the playback state, so they can
// be set and read without opening playback.
constexpr const char* kTimeText =
    "time must be finite, nonnegative and fit in signed 64-bit frames; duration must be positive";

// Passes on the error of count_to_script_int when an unsigned count has no script integer, so a
// huge count is refused instead of turning negative.
AppResult<Value> script_int(std::uint64_t count) {
    auto value = count_to_script_int(count);
    if (!value) return std::unexpected(value.error());
    return Value(*value);
}

// Seconds of an explicit playback length as frames at the project rate, at least one.
AppResult<std::uint64_t> duration_frames(const ScriptSession& s, double seconds) {
    // The conversion uses the project's sample rate, not the device's. For example, 0.5 s in a
    // 48000 Hz project is 24000 frames.
    auto frames = seconds_to_playback_frames(seconds, s.project().sample_rate);
    if (!frames) return std::unexpected(frames.error());
    // A length can convert without error and still come to no frames, as 0 s does. It is refused
    // here because an explicit length has to play something.
    if (*frames == 0) return invalid(kTimeText);
    return *frames;
}

// Device -1 and buffer 0 stand for the defaults.
AppResult<void> device_and_buffer(std::int64_t device, std::int64_t buffer, PlaybackOpenOptions& options) {
    // The range is tested before the casts below, which would otherwise turn a negative device
    // into a huge index.
    if (device < -1 || buffer < 0 || buffer > 65536)
        return invalid("device must be -1 (default) or a nonnegative index; buffer must be 0 (default) or 1..65536");
    // Defaults are expressed by leaving the option untouched. With device -1 and buffer 512 only
    // the buffer is set; with 0 and 0 only the device is, since 0 is a real index.
    if (device >= 0) options.device = static_cast<std::uint64_t>(device);
    if (buffer > 0) options.buffer = static_cast<std::uint32_t>(buffer);
    return {};
}

// A null pointer means the script left that argument out. Device and buffer come as a pair: only
// device is tested before both are read, so a caller that passes one must pass the other.
AppResult<Value> open_with(ScriptSession& s, const Value* device, const Value* buffer, const Value* duration) {
    PlaybackOpenOptions options;
    std::optional<double> seconds;
    // The duration is read as a number first but turned into frames only after the device check. A
    // duration that is no number is therefore reported before a bad device, and one out of range
    // after it.
    if (duration) {
        auto number = number_arg(*duration);
        if (!number) return std::unexpected(number.error());
        seconds = *number;
    }
    if (device) {
        if (auto ok = device_and_buffer(device->flat().as_int(), buffer->flat().as_int(), options); !ok)
            return std::unexpected(ok.error());
    }
    if (seconds) {
        auto frames = duration_frames(s, *seconds);
        if (!frames) return std::unexpected(frames.error());
        options.duration = *frames;
    }
    return unit_value(open_playback(s, options));
}

// Fails as a whole if any part fails, so a script never gets a map with keys missing. The state is
// read first, and its error returns before s.playback is dereferenced for the requested
// generation.
AppResult<Value> status_map(ScriptSession& s) {
    auto state = playback_status(s);
    if (!state) return std::unexpected(state.error());
    const double rate = static_cast<double>(state->sample_rate);
    const double seconds = static_cast<double>(state->frame) / rate;
    // Position in beats at the current tempo, counted from frame 0. Frame 132000 at 48000 Hz is
    // 2.75 s, which at 120 BPM is 5.5 beats.
    const double beats = seconds * state->tempo / 60.0;
    rhai::Map map;
    auto device = playback_device_name(s);
    if (!device) return std::unexpected(device.error());
    map.emplace("device", Value(std::move(*device)));
    const std::pair<const char*, std::uint64_t> counts[] = {
        {"frame", state->frame},
        {"end_frame", state->end_frame},
        {"sample_rate", state->sample_rate},
        {"buffer_frames", state->buffer_frames},
        {"clipped_samples", state->clipped_samples},
        {"callbacks", state->callbacks},
        {"graph_generation", state->graph_generation},
        {"smoothing_frames", state->smoothing_frames},
        {"transition_remaining_frames", state->transition_remaining_frames},
        {"requested_generation", s.playback->graph_generation},
    };
    // Unsigned counts go through script_int one by one; the first that does not fit ends the call
    // with its error.
    for (const auto& [key, count] : counts) {
        auto value = script_int(count);
        if (!value) return std::unexpected(value.error());
        map.emplace(key, std::move(*value));
    }
    // Beats beyond the unsigned range saturate, which the script range then refuses.
    const auto bars = core::saturating_cast<std::uint64_t>(std::floor(beats / 4.0));
    // Bars are four beats long and numbered from 1: 5.5 beats gives floor(1.375) = 1, so bar 2.
    // The saturated value is passed on without adding 1, because the sum would wrap to 0 and look
    // like a valid bar.
    auto bar = script_int(bars == UINT64_MAX ? bars : bars + 1);
    if (!bar) return std::unexpected(bar.error());
    map.emplace("bar", std::move(*bar));
    map.emplace("seconds", Value(seconds));
    map.emplace("tempo", Value(state->tempo));
    // The beat is fractional and runs from 1.0 to just under 5.0; 5.5 beats is 1.5 into its bar,
    // so 2.5.
    map.emplace("beat", Value(std::fmod(beats, 4.0) + 1.0));
    map.emplace("peak_left", Value(static_cast<double>(state->peak_left)));
    map.emplace("peak_right", Value(static_cast<double>(state->peak_right)));
    // Loop bounds read 0.0 while the loop is off. A script has to look at loop_enabled to tell
    // that from a loop that starts at 0.
    map.emplace("loop_start", Value(state->loop_enabled ? static_cast<double>(state->loop_start) / rate : 0.0));
    map.emplace("loop_end", Value(state->loop_enabled ? static_cast<double>(state->loop_end) / rate : 0.0));
    map.emplace("playing", Value(state->playing));
    map.emplace("render_failed", Value(state->render_failed));
    map.emplace("dirty", Value(live_graph_is_stale(s)));
    map.emplace("loop_enabled", Value(state->loop_enabled));
    return Value(std::move(map));
}

// Edits a copy of the whole view and hands it back, so the other view settings keep their values.
// An empty optional clears the locators.
AppResult<Value> set_locators(ScriptSession& s, std::optional<std::pair<double, double>> locators) {
    model::ProjectView view = s.project().view;
    view.locators = locators;
    return unit_value(set_view_keeping_graph(s, std::move(view)));
}

}  // namespace

// Functions registered with r.free get no session, those with r.locked do. Several entries may
// share a name and differ in their parameter kinds. Kind::Any lets a value of any kind in, and
// number_arg then decides whether it is a number.
DAW_START_UP void register_playback_functions(Registrar& r) {
    r.free("playback_devices", {}, [](ScriptArgs) -> AppResult<Value> {
        auto devices = engine::list_output_devices();
        if (!devices) return std::unexpected(engine_error(devices.error()));
        rhai::Array list;
        for (const engine::DeviceInfo& d : *devices) {
            auto index = script_int(d.index);
            if (!index) return std::unexpected(index.error());
            rhai::Map map;
            map.emplace("index", std::move(*index));
            map.emplace("name", Value(d.name));
            // A device that reports no sample rate or channel count shows 0 for it, so the keys
            // are present in every entry.
            map.emplace("sample_rate", Value(static_cast<std::int64_t>(d.sample_rate.value_or(0))));
            map.emplace("channels", Value(static_cast<std::int64_t>(d.channels.value_or(0))));
            list.push_back(Value(std::move(map)));
        }
        return Value(std::move(list));
    });
    r.locked("open_playback", {}, [](ScriptSession& s, ScriptArgs) { return open_with(s, nullptr, nullptr, nullptr); });
    // A single argument is the duration, not the device; choosing a device takes the two-integer
    // form.
    r.locked("open_playback", {Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return open_with(s, nullptr, nullptr, &a[0]); });
    r.locked("open_playback", {Kind::Int, Kind::Int},
             [](ScriptSession& s, ScriptArgs a) { return open_with(s, &a[0], &a[1], nullptr); });
    r.locked("open_playback", {Kind::Int, Kind::Int, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return open_with(s, &a[0], &a[1], &a[2]); });
    r.locked("close_playback", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        return Value(close_playback(s));
    });
    // Tells only whether a playback object exists, not whether the transport is running; the
    // status map has "playing" for that.
    r.locked("playback_is_open", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        return Value(s.playback != nullptr);
    });
    r.locked("play", {}, [](ScriptSession& s, ScriptArgs) { return unit_value(play(s)); });
    r.locked("track_levels", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        rhai::Map levels;
        for (const LiveTrackPeaks& peaks : take_live_track_peaks(s)) {
            // One level per track: the louder side, so 0.25 and 0.5 give 0.5. A right peak of NaN
            // leaves the left one as the level.
            const float level = std::isnan(peaks.right) ? peaks.left : std::max(peaks.left, peaks.right);
            // Map keys are strings, so the track id is written as decimal text. If a track came up
            // twice, the later level would replace the earlier.
            levels.insert_or_assign(std::to_string(peaks.track.value), Value(static_cast<double>(level)));
        }
        return Value(std::move(levels));
    });
    r.locked("pause", {}, [](ScriptSession& s, ScriptArgs) { return unit_value(pause(s)); });
    r.locked("stop", {}, [](ScriptSession& s, ScriptArgs) { return unit_value(stop(s)); });
    r.locked("seek", {Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto seconds = number_arg(a[0]);
        if (!seconds) return std::unexpected(seconds.error());
        return unit_value(seek(s, *seconds));
    });
    // Both ends are read before set_loop is called, so a bad second argument leaves the present
    // loop as it was.
    r.locked("set_loop", {Kind::Any, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto start = number_arg(a[0]);
        if (!start) return std::unexpected(start.error());
        auto end = number_arg(a[1]);
        if (!end) return std::unexpected(end.error());
        return unit_value(set_loop(s, *start, *end));
    });
    r.locked("clear_loop", {}, [](ScriptSession& s, ScriptArgs) { return unit_value(clear_loop(s)); });
    // Gives the script the generation number that the sync returned, under the same range rule as
    // other counts.
    r.locked("sync_playback", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        auto generation = sync_playback(s);
        if (!generation) return std::unexpected(generation.error());
        return script_int(*generation);
    });
    r.locked("playback_status", {}, [](ScriptSession& s, ScriptArgs) { return status_map(s); });
    r.locked("wait_ms", {Kind::Int},
             [](ScriptSession& s, ScriptArgs a) { return unit_value(wait_ms(s, a[0].flat().as_int())); });
    r.locked("wait_for_sync", {Kind::Int},
             [](ScriptSession& s, ScriptArgs a) { return unit_value(wait_for_sync(s, a[0].flat().as_int())); });
    r.locked("set_locators", {Kind::Any, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto start = number_arg(a[0]);
        if (!start) return std::unexpected(start.error());
        auto end = number_arg(a[1]);
        if (!end) return std::unexpected(end.error());
        // Zero is allowed, anything below it is refused before the view is touched; -0.5 gives an
        // error that names -0.5 s.
        if (*start < 0) return invalid(fmt::format("locators are times from 0 s; the left one is at {} s", *start));
        return set_locators(s, std::pair{*start, *end});
    });
    r.locked("clear_locators", {}, [](ScriptSession& s, ScriptArgs) { return set_locators(s, std::nullopt); });
    r.locked("locators", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        const auto& locators = s.project().view.locators;
        // Without locators the script gets an empty value rather than an array, so it must test
        // the result before indexing it.
        if (!locators) return Value();
        return Value(rhai::Array{Value(locators->first), Value(locators->second)});
    });
}

}  // namespace daw::script
