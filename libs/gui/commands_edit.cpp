// Bodies of the editing commands: clips, tracks, routing, song parts, MIDI clips, automation,
// the undo history and the watched plug-in inserts. Each calls one session operation, which
// applies its change as one undo step or fails without change.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "tools/clip_tools.hpp"
#include "tools/midi_mapping.hpp"
#include "tools/timing_grid.hpp"
#include "gui/command_bodies.hpp"
#include "script/clip_settings.hpp"
#include "gui/handler.hpp"
#include "gui/text.hpp"
#include "model/queries.hpp"
#include "script/automation_ops.hpp"
#include "script/channel_ops.hpp"
#include "script/clip_ops.hpp"
#include "script/midi_clip_ops.hpp"
#include "script/parts_ops.hpp"
#include "script/routing_ops.hpp"
#include "script/session_edits.hpp"
#include "script/session_playback.hpp"
#include "script/session_window.hpp"

namespace daw::gui::detail {

namespace {

// Order and count are kept, and an empty list gives an empty one. MoveClips and CopyClips share
// this conversion and differ only in the session operation that gets the result.
std::vector<script::ClipPlacement> placements(const std::vector<cmd::ClipMove>& moves) {
    std::vector<script::ClipPlacement> out;
    for (const cmd::ClipMove& m : moves) out.push_back({model::ClipId{m.clip}, m.track, m.start_sec});
    return out;
}

}  // namespace

// A Reply is empty on success and otherwise holds the text to show. error_status makes it from the
// operation's result, so a body with a single call needs no error handling of its own.
Reply body(Ctx& ctx, cmd::MoveClip& c) { return error_status(script::session_move_clip(ctx.session(), c.clip, c.track, c.start)); }
// What trim_clip says of an audio clip with analysed notes or a warp map that is not the identity.
constexpr std::string_view kAnalysedTrimRefusal = "trimming analyzed or warped clips is not supported yet";

// Three routes, tried in order: a video clip is trimmed as video, an unchanged source span becomes
// a move, and the rest is a real trim. The move test must come before trim_clip can refuse a clip
// that was merely shifted.
Reply body(Ctx& ctx, cmd::TrimClip& c) {
    if (script::find_video_clip(ctx.session().project(), c.clip))
        return error_status(script::trim_video_clip(ctx.session(), c.clip, c.timeline_start_sec, c.source_offset_sec,
                                                    c.duration_sec));
    // The same source span somewhere else is a move, which an analysed or warped clip allows.
    for (const model::Track& track : ctx.session().project().tracks)
        for (const model::Clip& clip : track.clips)
            if (clip.id == c.clip && clip.source_offset_sec == c.source_offset_sec && clip.duration_sec == c.duration_sec)
                return error_status(script::session_move_clip(ctx.session(), c.clip, track.id, c.timeline_start_sec));
    // Reached when the offset or the length differs from the stored one. For a clip with offset
    // 1.5 s and length 3 s, a request for start 6, offset 1.5, length 3 has already returned as a
    // move, while offset 1.6 comes here. The comparison is exact, so even a tiny rounding
    // difference counts as a trim.
    auto trimmed = script::trim_clip(ctx.session(), c.clip, c.timeline_start_sec, c.source_offset_sec, c.duration_sec);
    // The script's refusal names what is missing; the window says why the clip stays as it is.
    if (!trimmed && trimmed.error().message() == kAnalysedTrimRefusal)
        return tr("A clip with found notes or warp markers keeps its length and source offset: they are tied to the sound under them; it can still be moved");
    // Success and other refusals go out as trim_clip gave them. The replacement above needs an
    // exact match, so a new wording in trim_clip would end up here instead.
    return error_status(trimmed);
}
Reply body(Ctx& ctx, cmd::RemoveClip& c) { return error_status(script::remove_clip(ctx.session(), c.clip)); }
Reply body(Ctx& ctx, cmd::SetTrackMono& c) { return error_status(script::session_set_track_mono(ctx.session(), c.track, c.mono)); }

// The window's copy of the view brings the locators and pinned tracks; the automation lists stay
// the session's, so a stale window copy never undoes a change made by a script.
Reply body(Ctx& ctx, cmd::SetProjectView& c) {
    // Starting from a copy of the session's view means that whatever is not replaced below keeps
    // its present value. A new view field that the window may change has to be copied here too.
    model::ProjectView view = ctx.session().project().view;
    view.locators = c.view.locators;
    view.pinned = std::move(c.view.pinned);
    return error_status(script::set_view_keeping_graph(ctx.session(), std::move(view)));
}
Reply body(Ctx& ctx, cmd::SetAutomationModes& c) {
    return error_status(script::session_set_automation_mode(ctx.session(), c.track, c.read, c.write));
}
Reply body(Ctx& ctx, cmd::ClipsToNewTrack& c) {
    return error_status(script::new_track_from_clips(ctx.session(), c.track, c.clips, c.copy));
}
Reply body(Ctx& ctx, cmd::AddNumberedTrack& c) {
    const std::string word = tr(c.instrument ? "Instrument" : "Audio");
    // The number is looked up with the translated word that the name begins with, so both agree in
    // any language: "Audio" and 3 give "Audio 3". c.instrument chooses the word and nothing else;
    // both cases go through add_track.
    const std::uint32_t n = next_track_number(ctx.session().project(), word);
    return error_status(script::add_track(ctx.session(), word + " " + std::to_string(n)));
}
Reply body(Ctx& ctx, cmd::AddAudioTrack&) { return error_status(script::add_track(ctx.session(), tr("Audio track"))); }
Reply body(Ctx& ctx, cmd::AddTrack& c) {
    return error_status(script::add_folder_track(ctx.session(), std::move(c.name), c.folder, c.after));
}
Reply body(Ctx& ctx, cmd::AddBusTrack& c) {
    return error_status(script::add_bus_track_below(ctx.session(), std::move(c.name),
                                                    c.effect ? model::BusKind::Effect : model::BusKind::Group, c.after));
}
Reply body(Ctx& ctx, cmd::AddPartMarker& c) {
    return refused("No marker was added: {}", error_status(script::add_marker(ctx.session(), c.at, c.name, c.song_end)));
}
Reply body(Ctx& ctx, cmd::SetSongParts& c) { return error_status(script::set_song_parts(ctx.session(), std::move(c.parts))); }
Reply body(Ctx& ctx, cmd::RenamePart& c) { return error_status(script::rename_part(ctx.session(), c.old_name, c.new_name)); }
Reply body(Ctx& ctx, cmd::SetOutput& c) { return error_status(script::session_set_output(ctx.session(), c.track, c.output)); }
Reply body(Ctx& ctx, cmd::SetTrackInput& c) { return error_status(script::session_set_track_input(ctx.session(), c.track, c.input)); }
// A send's level dragged moves live (boxed), and its moves fold into one undo step as a fader's do.
Reply body(Ctx& ctx, cmd::SetSend& c) {
    // The steady clock does not jump when the system time is set, so the gap between two moves, on
    // which the folding rests, stays true.
    return error_status(tools::move_send_level(ctx.session(), c.track, c.target, c.gain_db, c.pre_fader, ctx.boxed,
                                               std::chrono::steady_clock::now()));
}
Reply body(Ctx& ctx, cmd::SetSendMuted& c) {
    return error_status(script::session_set_send_muted(ctx.session(), c.track, c.target, c.muted));
}
Reply body(Ctx& ctx, cmd::RemoveSend& c) { return error_status(script::session_remove_send(ctx.session(), c.track, c.target)); }
Reply body(Ctx& ctx, cmd::DeleteTrack& c) { return error_status(script::session_remove_track(ctx.session(), c.track)); }
Reply body(Ctx& ctx, cmd::SetTrackFolder& c) { return error_status(script::set_track_folder(ctx.session(), c.track, c.folder)); }
Reply body(Ctx& ctx, cmd::MoveTrackBelow& c) { return error_status(script::move_track_below(ctx.session(), c.track, c.below)); }
Reply body(Ctx& ctx, cmd::SetTrackColor& c) {
    return error_status(script::session_set_track_color(ctx.session(), c.track, c.color.color()));
}
Reply body(Ctx& ctx, cmd::SetClipColor& c) {
    // An empty selection counts as done: no session operation runs, so no undo step can come from
    // it.
    if (c.clips.empty()) return std::nullopt;
    return error_status(script::set_clip_color(ctx.session(), c.clips, c.color.color()));
}
Reply body(Ctx& ctx, cmd::SetClipsGain& c) { return error_status(script::set_clips_gain(ctx.session(), c.clips, c.gain_db)); }
Reply body(Ctx& ctx, cmd::SetClipFades& c) {
    if (const model::VideoClip* video = script::find_video_clip(ctx.session().project(), c.clip)) {
        // ReplaceVideoClip takes a whole clip, so the stored one is copied and its two fades are
        // changed; position, length and the rest go back as they were. The found clip itself is
        // const and belongs to the project.
        model::VideoClip faded = *video;
        faded.fade_in_sec = c.fade_in;
        faded.fade_out_sec = c.fade_out;
        return error_status(script::apply_session_edit(ctx.session(), model::edits::ReplaceVideoClip{std::move(faded)}));
    }
    return error_status(script::apply_session_edit(ctx.session(), model::edits::SetClipFades{c.clip, c.fade_in, c.fade_out}));
}
Reply body(Ctx& ctx, cmd::SizeClip& c) { return error_status(tools::size_clip_edit(ctx.session(), c.clip, c.start, c.length)); }
Reply body(Ctx& ctx, cmd::SetClipsTranspose& c) {
    return error_status(script::set_clip_transpose_op(ctx.session(), c.clips, c.cents));
}
Reply body(Ctx& ctx, cmd::SetClipsMuted& c) { return error_status(tools::set_clip_mute_op(ctx.session(), c.clips, c.muted)); }
Reply body(Ctx& ctx, cmd::SplitClips& c) { return error_status(tools::split_clip_op(ctx.session(), c.clips, c.at)); }
Reply body(Ctx& ctx, cmd::BringClipToFront& c) {
    return error_status(script::apply_session_edit(ctx.session(), model::edits::BringClipToFront{c.clip}));
}
Reply body(Ctx& ctx, cmd::MoveClips& c) { return error_status(script::move_clips_to_tracks(ctx.session(), placements(c.moves))); }
Reply body(Ctx& ctx, cmd::CopyClips& c) { return error_status(script::copy_clips_to_tracks(ctx.session(), placements(c.copies))); }
Reply body(Ctx& ctx, cmd::RemoveClips& c) {
    // The ids are gathered for one call instead of one call per clip, so removing five clips is
    // undone in one step.
    std::vector<model::ClipId> clips;
    for (std::uint64_t id : c.clips) clips.push_back(model::ClipId{id});
    return error_status(script::session_remove_clips(ctx.session(), clips));
}
Reply body(Ctx& ctx, cmd::RenameTrack& c) { return error_status(script::rename_track(ctx.session(), c.track, std::move(c.name))); }
Reply body(Ctx& ctx, cmd::SetValue& c) {
    // When end_fader_move returns a result, it has dealt with the value and that result, good or
    // bad, is the answer; going on would set the value a second time. An empty optional means
    // there was no move to end, and the value becomes an edit of its own.
    if (auto ended = tools::end_fader_move(ctx.session(), c.target, c.value, std::chrono::steady_clock::now()))
        return error_status(*ended);
    return error_status(script::session_set_value(ctx.session(), c.target, c.value));
}
Reply body(Ctx& ctx, cmd::SetTimeSignature& c) {
    return error_status(tools::set_time_signature_op(ctx.session(), c.numerator, c.denominator));
}
Reply body(Ctx& ctx, cmd::SetPartLevel& c) { return error_status(script::set_part_level(ctx.session(), c.track, c.part, c.level_db)); }
Reply body(Ctx& ctx, cmd::SetTrackNote& c) { return error_status(script::set_note(ctx.session(), c.track, c.text)); }
Reply body(Ctx& ctx, cmd::SetInsertNote& c) { return error_status(script::set_plugin_note(ctx.session(), c.insert, c.text)); }
Reply body(Ctx& ctx, cmd::SetTrackMuted& c) { return error_status(script::session_set_track_muted(ctx.session(), c.track, c.muted)); }
Reply body(Ctx& ctx, cmd::SetTrackSoloed& c) {
    return error_status(script::session_set_track_soloed(ctx.session(), c.track, c.soloed));
}
Reply body(Ctx& ctx, cmd::ClearMutesOrSolos& c) {
    return error_status(
        script::session_clear_track_flags(ctx.session(), c.solos ? script::TrackFlag::Soloed : script::TrackFlag::Muted));
}
// The command says enabled and the operation asks for bypass, so the flag is turned round: enabled
// true becomes bypass false. The compressor below does the same.
Reply body(Ctx& ctx, cmd::SetEqEnabled& c) { return error_status(script::session_bypass_eq(ctx.session(), c.track, !c.enabled)); }
Reply body(Ctx& ctx, cmd::SetCompressorEnabled& c) {
    return error_status(script::session_bypass_compressor(ctx.session(), c.track, !c.enabled));
}
Reply body(Ctx& ctx, cmd::SetSignalPrep& c) { return error_status(script::set_track_prep_if_changed(ctx.session(), c.track, c.prep)); }
Reply body(Ctx& ctx, cmd::ToggleTrackRole& c) {
    auto track = script::find_track(ctx.session(), c.track);
    if (!track) return track.error().message();
    // set_track_roles takes the whole list, so a copy is edited and handed back. A role already
    // there is erased, otherwise it is added at the end: with roles A and B, toggling A leaves B,
    // and toggling A again gives B, A. Two toggles restore the set, but not always the order.
    std::vector<model::TrackRole> roles = (*track)->roles;
    if (auto found = std::find(roles.begin(), roles.end(), c.role); found != roles.end()) roles.erase(found);
    else roles.push_back(std::move(c.role));
    return error_status(script::set_track_roles(ctx.session(), c.track, std::move(roles)));
}
// Notes play where the clip lies: on an instrument track or an empty one. An audio track that
// holds audio keeps it uncovered: the clip goes onto a new instrument track below it. A folder, a
// bus or a video track holds no MIDI clip.
Reply body(Ctx& ctx, cmd::AddMidiClip& c) {
    script::ScriptSession& session = ctx.session();
    auto found = script::find_track(session, c.track);
    if (!found) return found.error().message();
    const model::Track& track = **found;
    // These are turned away before the next test, which would otherwise take a folder or bus
    // without audio clips for an empty audio track.
    if (track.folder || track.bus || track.video)
        return tr("A MIDI clip goes on an instrument or audio track: select one of those");
    // Any one of the three facts is enough. A track with audio clips and one MIDI clip still takes
    // the new clip; one with audio clips, no MIDI clip and no instrument falls through to the new
    // track.
    if (track.instrument || !track.midi_clips.empty() || track.clips.empty())
        return error_status(script::add_midi_clip_op(session, c.track, "MIDI", c.start_sec, c.duration_sec));
    const std::string word = tr("Instrument");
    const std::string name = word + " " + std::to_string(next_track_number(session.project(), word));
    // Copied, not referenced: track refers into the project, and adding a track changes that
    // project, so the reference must not be read after the call below.
    const std::string audio_name = track.name;
    // The filled-in clip is handed over together with the track's name, so track and clip are made
    // by one operation and one undo takes both away.
    model::MidiClip clip;
    clip.name = "MIDI";
    clip.timeline_start_sec = c.start_sec;
    clip.duration_sec = c.duration_sec;
    if (auto made = script::add_track_with_midi_clip(session, c.track, name, std::move(clip)); !made)
        return made.error().message();
    // Set only after success. The clip was made, though on another track, so this is a notice and
    // the Reply stays empty.
    ctx.backend.notice_text = tr_format("The MIDI clip is on a new track, {}: {} keeps its audio uncovered.", name, audio_name);
    return std::nullopt;
}
Reply body(Ctx& ctx, cmd::SetMidiNotes& c) {
    return error_status(script::set_midi_notes_op(ctx.session(), model::ClipId{c.clip}, std::move(c.notes)));
}
Reply body(Ctx& ctx, cmd::SetMidiControls& c) {
    return error_status(script::set_midi_controls_op(ctx.session(), model::ClipId{c.clip}, std::move(c.controls)));
}
Reply body(Ctx& ctx, cmd::MoveMidiClip& c) {
    return error_status(script::move_midi_clip_op(ctx.session(), model::ClipId{c.clip}, c.track, c.start_sec));
}
Reply body(Ctx& ctx, cmd::ResizeMidiClip& c) {
    return error_status(script::resize_midi_clip_op(ctx.session(), model::ClipId{c.clip}, c.duration_sec));
}
Reply body(Ctx& ctx, cmd::RemoveMidiClip& c) {
    return error_status(script::remove_midi_clip_op(ctx.session(), model::ClipId{c.clip}));
}
Reply body(Ctx& ctx, cmd::AutomateMixerParam& c) {
    return error_status(script::automate_mixer_parameter(ctx.session(), c.track, c.lane, std::move(c.points)));
}
Reply body(Ctx& ctx, cmd::WatchInserts& c) {
    // The new list replaces the old one whole, so an insert left out is no longer watched.
    // Clearing the refresh time keeps the new list from being held to a refresh made for the old
    // one; WatchParams clears the same time. The project is not touched, so there is no undo step.
    ctx.backend.watched_inserts = std::move(c.inserts);
    ctx.backend.params_refreshed_at.reset();
    return std::nullopt;
}
Reply body(Ctx& ctx, cmd::WatchParams& c) {
    ctx.backend.watched_params = std::move(c.inserts);
    ctx.backend.params_refreshed_at.reset();
    return std::nullopt;
}
// Quick moves of one fader fold into one undo step. A value past an end stops there, as a fader
// does; a track that is not there and a pan of the master are refused with a text, so a phone
// or a control surface learns why nothing moved.
Reply body(Ctx& ctx, cmd::MoveFader& c) {
    // The end of a drag comes through SetValue, which passes the final value to end_fader_move.
    // Both must take their time from the same clock to be comparable.
    return error_status(tools::move_fader(ctx.session(), c.target, c.value, std::chrono::steady_clock::now()));
}
Reply body(Ctx& ctx, cmd::Undo&) {
    (void)script::session_undo(ctx.session());
    // Whatever session_undo answers is dropped, so the command ends as a success even when no step
    // could be undone. Redo works the same way.
    return std::nullopt;
}
Reply body(Ctx& ctx, cmd::Redo&) {
    (void)script::session_redo(ctx.session());
    return std::nullopt;
}

}  // namespace daw::gui::detail
