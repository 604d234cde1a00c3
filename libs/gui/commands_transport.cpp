// Bodies of the transport and device commands. None talks to the engine directly: the session's
// playback operations push transport commands into the engine's ring, and the position comes
// back in the next status record.
#include <algorithm>
#include <cmath>

#include "engine/devices.hpp"
#include "engine/test_tone.hpp"
#include "reference/audition.hpp"
#include "gui/command_bodies.hpp"
#include "gui/handler.hpp"
#include "gui/text.hpp"
#include "gui/window_utils.hpp"
#include "script/session_playback.hpp"

namespace daw::gui::detail {

namespace {

std::shared_ptr<const std::vector<std::string>> device_names(const std::vector<engine::DeviceInfo>& devices) {
    auto names = std::make_shared<std::vector<std::string>>();
    for (const engine::DeviceInfo& d : devices) names->push_back(d.name);
    return names;
}

}  // namespace

Reply body(Ctx& ctx, cmd::SetLoop& c) {
    if (auto refused = ensure_playback(ctx.backend, ctx.session())) return refused;
    return error_status(script::set_loop(ctx.session(), c.start, c.end));
}

Reply body(Ctx& ctx, cmd::PlayPause&) {
    if (auto refused = ensure_playback(ctx.backend, ctx.session())) return refused;
    auto state = script::playback_status(ctx.session());
    if (!state) return state.error().message();
    if (state->playing) {
        if (auto failed = finish_recording(ctx.session())) return failed;
        return error_status(script::pause(ctx.session()));
    }
    // The count-in belongs to recordings started from a stop; a plain Play starts at once.
    return error_status(script::play(ctx.session()));
}

Reply body(Ctx& ctx, cmd::StopPlayback&) {
    if (auto failed = finish_recording(ctx.session())) return failed;
    ctx.backend.last_position = 0.0;
    if (!ctx.session().playback) return std::nullopt;
    return error_status(script::stop(ctx.session()));
}

Reply body(Ctx& ctx, cmd::SeekPlayhead& c) {
    const double end = content_end_seconds(ctx.session().project().tracks, 0.0);
    // NaN is no position: it counts as the start.
    const double position = std::isnan(c.seconds) ? 0.0 : std::clamp(c.seconds, 0.0, end);
    ctx.backend.last_position = position;
    if (!ctx.session().playback) return std::nullopt;
    return error_status(script::seek(ctx.session(), position));
}

Reply body(Ctx& ctx, cmd::LoopWholeProject& c) {
    if (auto refused = ensure_playback(ctx.backend, ctx.session())) return refused;
    if (c.on) return error_status(script::set_loop(ctx.session(), 0.0, content_end_seconds(ctx.session().project().tracks, 0.0)));
    return error_status(script::clear_loop(ctx.session()));
}

Reply body(Ctx& ctx, cmd::SetMetronome& c) {
    script::set_count_in_bars(ctx.session(), c.count_in_bars);
    return error_status(script::set_metronome_settings(ctx.session(), c.click));
}

Reply body(Ctx& ctx, cmd::RefreshAudioInputs&) {
    auto devices = engine::list_input_devices();
    if (!devices) return devices.error().message();
    ctx.backend.audio_inputs = device_names(*devices);
    auto channels = std::make_shared<std::vector<std::uint16_t>>();
    for (const engine::DeviceInfo& d : *devices) channels->push_back(d.channels.value_or(0));
    ctx.backend.audio_input_channels = std::move(channels);
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::RefreshOutputDevices&) {
    auto devices = engine::list_output_devices();
    if (!devices) return devices.error().message();
    ctx.backend.output_devices = device_names(*devices);
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::SetSessionOutput& c) {
    ctx.backend.output_device_name = c.name;
    script::set_playback_device_name(ctx.session(), std::move(c.name));
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::PlayTestTone& c) {
    script::close_playback(ctx.session());
    ctx.backend.test_tone.reset();
    std::optional<std::uint64_t> device;
    if (const auto& name = ctx.backend.output_device_name) {
        auto devices = engine::list_output_devices();
        if (!devices) return devices.error().message();
        auto found = std::find_if(devices->begin(), devices->end(),
                                  [&](const engine::DeviceInfo& d) { return d.name == *name; });
        if (found == devices->end()) return tr_format("No audio output {}", *name);
        device = found->index;
    }
    auto tone = engine::start_test_tone(device, c.side, ctx.session().project().sample_rate);
    if (!tone) return tone.error().message();
    ctx.backend.test_tone.emplace(std::move(*tone));
    return std::nullopt;
}

// Previews: their outcome is never shown, so a window waiting on a preview is never told off.
// Previews show nothing, not even their failures (a range with nothing to hear, a missing clip).
Reply body(Ctx& ctx, cmd::AuditionClipRange& c) {
    (void)reference::audition_clip_range(ctx.session(), c.clip, c.start, c.end);
    return std::nullopt;
}
Reply body(Ctx& ctx, cmd::AuditionNote& c) {
    (void)reference::audition_pitch_note(ctx.session(), c.clip, c.note);
    return std::nullopt;
}

}  // namespace daw::gui::detail
