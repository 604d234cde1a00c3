/*
 * Opens audio and MIDI inputs, chooses the live track, starts and ends takes and plays preview
 * notes. Bodies that need sound coming in or going out bring playback up first through
 * ensure_playback_for_input and stop at its refusal. The live track set in the session ties them
 * together: inputs and previews set it, and a recording reads it to decide whether MIDI is taken.
 */
#include "tools/audio_input_ops.hpp"
#include "gui/command_bodies.hpp"
#include "gui/handler.hpp"
#include "gui/text.hpp"
#include "model/queries.hpp"
#include "script/live_midi.hpp"
#include "script/session_playback.hpp"

namespace daw::gui::detail {

Reply body(Ctx& ctx, cmd::SetAudioInput& c) {
    script::ScriptSession& s = ctx.session();
    if (!c.name) return error_status(tools::close_audio_input(s));
    // Playback, live track and input are set up in that order, so a refusal at either earlier step
    // opens no input.
    if (auto refused = ensure_playback_for_input(ctx.backend, s)) return refused;
    if (auto live = script::set_live_track_op(s, c.live_track); !live) return live.error().message();
    return error_status(tools::open_audio_input_op(s, *c.name, c.first_channel, c.channel_count));
}

Reply body(Ctx& ctx, cmd::SetInputMonitoring& c) {
    tools::set_input_monitoring(ctx.session(), c.on);
    return std::nullopt;
}

namespace {

Reply start_recording(Ctx& ctx) {
    script::ScriptSession& s = ctx.session();
    if (auto refused = ensure_playback_for_input(ctx.backend, s)) return refused;
    const auto& live = s.recording_state.live_track;
    // Null when no live track is chosen or its ID is no longer in the project; either way no MIDI
    // is recorded. MIDI and audio are decided separately, so one take can hold both.
    const model::Track* track = live ? model::project_track_by_id(s.project(), *live) : nullptr;
    const bool midi = track && track->instrument;
    const bool audio = s.audio_input != nullptr;
    if (!midi && !audio) return tr("Nothing to record: give the track an instrument or open an audio input");
    if (midi)
        if (auto armed = script::arm_midi_recording(s); !armed) return armed.error().message();
    if (audio) {
        if (auto started = tools::record_audio_op(s); !started) {
            // Nothing may stay armed when the take cannot start.
            if (midi) (void)script::record_midi_op(s);
            return started.error().message();
        }
    }
    auto state = script::playback_status(s);
    if (!state) return state.error().message();
    // The count-in is played only from a stop. If playback is already running, the take simply
    // joins it.
    if (!state->playing) return error_status(script::play_with_count_in(s));
    return std::nullopt;
}

}  // namespace

Reply body(Ctx& ctx, cmd::SetRecording& c) {
    if (!c.start) {
        const Reply failed = finish_recording(ctx.session());
        return failed ? Reply(framed_refusal("The take was not finished: {}", *failed)) : failed;
    }
    const Reply failed = start_recording(ctx);
    return failed ? Reply(framed_refusal("Recording did not start: {}", *failed)) : failed;
}

}  // namespace daw::gui::detail

namespace daw::gui::detail {

Reply body(Ctx& ctx, cmd::RefreshMidiInputs&) {
    auto names = script::midi_inputs_op(ctx.session());
    if (!names) return names.error().message();
    // The list is replaced only on success; a failed query keeps the names found before.
    ctx.backend.midi_inputs = std::make_shared<const std::vector<std::string>>(std::move(*names));
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::OpenMidiInput& c) {
    script::ScriptSession& s = ctx.session();
    // No input named means close, which needs no playback and leaves the live track as it is.
    if (!c.input) {
        script::close_midi_input_op(s);
        return std::nullopt;
    }
    if (auto refused = ensure_playback_for_input(ctx.backend, s)) return refused;
    if (auto live = script::set_live_track_op(s, c.live_track); !live) return live.error().message();
    return error_status(script::open_midi_input_op(s, *c.input));
}

Reply body(Ctx& ctx, cmd::SetLiveTrack& c) { return error_status(script::set_live_track_op(ctx.session(), c.live_track)); }

}  // namespace daw::gui::detail

namespace daw::gui::detail {

Reply body(Ctx& ctx, cmd::PreviewNote& c) {
    script::ScriptSession& s = ctx.session();
    // Every key pressed and released asks again; the reason is told once.
    if (auto refused = ensure_playback_for_input(ctx.backend, s)) {
        if (ctx.backend.preview_refusal == refused) return std::nullopt;
        ctx.backend.preview_refusal = refused;
        return refused;
    }
    // Forgotten once playback works, so the same refusal is told again if it comes back later.
    ctx.backend.preview_refusal.reset();
    if (auto live = script::set_live_track_op(s, c.track); !live) return live.error().message();
    // A pressed key plays at 100/127, about 0.79 of full velocity; a release is sent as the same
    // key with 0.
    return error_status(script::play_live_note(s, c.key, c.on ? 100.0 / 127.0 : 0.0, 0));
}

Reply body(Ctx& ctx, cmd::SetLiveTrackAndOutput& c) {
    script::ScriptSession& s = ctx.session();
    // Unlike SetLiveTrack, this brings playback up first and leaves the live track unchanged if
    // that is refused.
    if (auto refused = ensure_playback_for_input(ctx.backend, s)) return refused;
    return error_status(script::set_live_track_op(s, c.track));
}

}  // namespace daw::gui::detail
