// The pitch-note editor's commands: detecting a clip's notes and voices, storing the notes the
// editor holds, one edit of the analysed notes, and notes turned into a MIDI clip. Each calls the
// note tools' session operation; their texts reach the status line unchanged.
#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "tools/clip_tools.hpp"
#include "tools/note_edit_batch.hpp"
#include "gui/command_bodies.hpp"
#include "gui/text.hpp"
#include "script/clip_settings.hpp"
#include "script/note_edits.hpp"
#include "script/note_midi.hpp"
#include "script/note_timing.hpp"
#include "script/pitch_notes.hpp"
#include "script/pitch_tracks.hpp"

namespace daw::gui::detail {

namespace {

std::vector<std::size_t> indices_of(const std::vector<std::uint64_t>& notes) {
    return std::vector<std::size_t>(notes.begin(), notes.end());
}

// An absent list stays absent and is not turned into an empty one, so the session operation can
// still tell "no list given" from "a list with no notes".
std::optional<std::vector<std::size_t>> indices_of(const std::optional<std::vector<std::uint64_t>>& notes) {
    if (!notes) return std::nullopt;
    return indices_of(*notes);
}

// Presence decides, not the number: note 0 is a valid index and must not read as no note at all.
script::NoteTarget target_of(const std::optional<std::uint64_t>& note) {
    if (!note) return std::nullopt;
    return static_cast<std::size_t>(*note);
}

// std::visit calls the overload that fits the operation held in the command. Each kind of
// operation needs one here, or the visit in EditNotes does not compile. The session is held by
// reference, which is enough because the runner lives for one visit.
struct NoteOpRunner {
    script::ScriptSession& session;
    model::ClipId clip;

    // Straighten, vibrato, formants, tilt and gain share this. The value goes on in the unit it
    // came with (cents for formants, semitones for tilt, dB for gain), with no scaling.
    Reply param(script::NoteParam param, const std::optional<std::uint64_t>& note, double value) const {
        return error_status(script::set_note_param_op(session, clip, param, target_of(note), value));
    }

    Reply operator()(const cmd::note::SetNoteShift& op) const {
        return error_status(script::set_note_shift_op(session, clip, op.note, op.cents));
    }
    Reply operator()(const cmd::note::SplitNote& op) const {
        return error_status(script::split_note_op(session, clip, op.note, op.at));
    }
    Reply operator()(const cmd::note::MergeNotes& op) const {
        return error_status(script::merge_notes_op(session, clip, op.note));
    }
    Reply operator()(const cmd::note::SetNoteBounds& op) const {
        return error_status(script::set_note_edges_op(session, clip, op.note, op.start_sec, op.end_sec));
    }
    Reply operator()(const cmd::note::QuantizePitch& op) const {
        return error_status(script::quantize_pitch_op(session, clip, op.scale, op.strength));
    }
    Reply operator()(const cmd::note::RetimeNote& op) const {
        // Mode 0 gives Move, 1 gives SetDuration, and any other number, 2 or 7 alike, gives
        // MoveStart, so no mode is refused here.
        const script::NoteTimingKind kind = op.mode == 0   ? script::NoteTimingKind::Move
                                            : op.mode == 1 ? script::NoteTimingKind::SetDuration
                                                           : script::NoteTimingKind::MoveStart;
        return error_status(script::retime_note(session, clip, op.note, kind, op.value));
    }
    Reply operator()(const cmd::note::Straighten& op) const {
        return param(script::NoteParam::Straighten, op.note, op.amount);
    }
    Reply operator()(const cmd::note::Vibrato& op) const { return param(script::NoteParam::Vibrato, op.note, op.amount); }
    Reply operator()(const cmd::note::ShiftFormants& op) const {
        return param(script::NoteParam::Formants, op.note, op.cents);
    }
    Reply operator()(const cmd::note::TiltNotes& op) const {
        return param(script::NoteParam::Tilt, op.note, op.semitones);
    }
    Reply operator()(const cmd::note::NoteGain& op) const { return param(script::NoteParam::Gain, op.note, op.gain_db); }
    Reply operator()(const cmd::note::SetNoteShifts& op) const {
        std::vector<std::pair<std::size_t, double>> shifts(op.shifts.begin(), op.shifts.end());
        return error_status(script::set_note_shifts_op(session, clip, shifts));
    }
    Reply operator()(const cmd::note::SetNotesParam& op) const {
        // The codes follow the order of the shape values: straighten, vibrato, formants, tilt, gain.
        if (op.param > static_cast<std::uint8_t>(script::NoteParam::Gain))
            return fmt::format("unknown note value {}", op.param);
        // Codes above Gain have already returned, so they never reach the cast. The code is the
        // enum's own value: reordering NoteParam would change what an existing code means.
        return error_status(script::set_notes_param_op(session, clip, indices_of(op.notes),
                                                        static_cast<script::NoteParam>(op.param), op.value));
    }
    Reply operator()(const cmd::note::ResetNotes& op) const {
        return error_status(script::reset_notes_op(session, clip, indices_of(op.notes)));
    }
    Reply operator()(const cmd::note::SetStraightenVibrato& op) const {
        // Both values go in one call so that they are undone together; two calls of param would be
        // two operations.
        return error_status(script::set_notes_straighten_vibrato_op(session, clip, indices_of(op.notes), op.straighten,
                                                                    op.vibrato));
    }
    Reply operator()(const cmd::note::DrawNotes& op) const {
        std::vector<std::pair<std::size_t, script::DrawnLine>> lines;
        lines.reserve(op.lines.size());
        for (const cmd::DrawnLine& line : op.lines) lines.emplace_back(line.note, line.points);
        return error_status(script::draw_note_op(session, clip, lines));
    }
    Reply operator()(const cmd::note::QuantizeToMidi& op) const {
        return error_status(script::quantize_to_midi_op(session, clip, op.track, op.strength, indices_of(op.notes)));
    }
};

}  // namespace

// The notes go to the window through the detection slot; the window stores them with
// StoreClipNotes once it has them, so a detection alone changes only a stereo clip's source.
Reply body(Ctx& ctx, cmd::DetectClipNotes& c) {
    script::ScriptSession& session = ctx.session();
    // This has to come first: it can change the clip's source, and the lookup, the key and the
    // detection below must see the clip as it is afterwards.
    if (auto mono = tools::make_clip_mono_op(session, c.clip); !mono) return mono.error().message();
    auto found = script::find_audio_clip_checked(session, c.clip);
    if (!found) return found.error().message();
    // Taken before anything is stored, while found still points at the clip. The slot carries it
    // to tell which state of the clip the notes belong to.
    const ClipKey made_of = clip_key(**found);
    auto notes = script::detect_notes_op(session, c.clip, analysis::NoteOptions{});
    if (!notes) return notes.error().message();
    // The clip keeps what was found even when the editor never sends its edits back.
    if (auto stored = script::set_clip_pitch_notes(session, c.clip, *notes); !stored) return stored.error().message();
    // Published last, so a failure in an earlier step leaves the previous slot in place. The notes
    // can be moved now because the store above is done with them. This command is not yet counted
    // in finished_commands, hence the + 1: after 41 finished commands the slot carries 42.
    ctx.backend.note_detection = std::make_shared<const NoteDetectionSlot>(
        NoteDetectionSlot{c.clip, std::move(*notes), ctx.backend.finished_commands + 1, made_of});
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::DetectClipVoices& c) {
    auto second = script::detect_voices_op(ctx.session(), c.clip, tools::kVoiceMinSeconds);
    if (!second) return second.error().message();
    // An empty result is a finding, not a failure: the command succeeds and a notice says so.
    if (second->empty()) ctx.backend.notice_text = tr("No double stops found: the clip plays one note at a time.");
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::StoreClipNotes& c) {
    script::ScriptSession& session = ctx.session();
    auto found = script::find_audio_clip_checked(session, c.clip);
    if (!found) return found.error().message();
    const model::Clip& clip = **found;
    const model::Project& project = session.project();
    const auto source = std::find_if(project.audio_sources.begin(), project.audio_sources.end(),
                                     [&](const model::AudioSource& s) { return s.id == clip.source_id; });
    // A voice needs the voice algorithm, which works on one channel only.
    const bool switch_to_voice =
        source != project.audio_sources.end() && source->channels == 1 && clip.algorithm != model::ClipAlgorithm::Voice;
    // Notes sent back without their second voice had it before: find it again in the same step.
    const auto& stored = clip.pitch_map.notes;
    // Stored voices 0, 0, 1 and sent voices 0, 0 give true; sent voices 0, 1 give false. An empty
    // sent list also counts as lacking the second voice. This must be worked out before c.notes is
    // moved away below.
    const bool redetect = std::any_of(stored.begin(), stored.end(), [](const auto& n) { return n.voice_id == 1; }) &&
                          std::none_of(c.notes.begin(), c.notes.end(), [](const auto& n) { return n.voice_id != 0; });
    // Notes, algorithm switch and voice search go into one operation, so one undo takes back all
    // of them. clip and stored refer into the project and must not be read after this call.
    auto stored_ok = tools::batch_detect_voices(session, c.clip, std::move(c.notes), switch_to_voice, redetect);
    if (!stored_ok) return stored_ok.error().message();
    // Cleared once the notes are stored, since the detection has then served its purpose; a failed
    // store returns earlier and leaves the slot.
    ctx.backend.note_detection.reset();
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::EditNotes& c) { return std::visit(NoteOpRunner{ctx.session(), c.clip}, c.op); }

Reply body(Ctx& ctx, cmd::ExtractMidi& c) {
    // The options start from their defaults and three are set from the command; a field added to
    // ExtractMidiOptions keeps its default until it is copied here.
    script::ExtractMidiOptions options;
    options.notes = indices_of(c.notes);
    options.bend = static_cast<script::PitchBendMode>(c.bend);
    options.bend_range = c.bend_range;
    return error_status(script::extract_midi_op(ctx.session(), c.clip, options));
}

}  // namespace daw::gui::detail
