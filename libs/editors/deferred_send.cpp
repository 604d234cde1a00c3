/*
 * Holds back counted commands while the worker is busy and turns finished note edits and detection
 * results into follow-up commands. DeferredCommands is the state these functions share. Commands
 * join the queue at the back in send_or_defer and leave from the front in next_deferred. What
 * audition_after returns has to be put in flow.audition_pending before due_audition can act on it.
 */
#include "editors/deferred_send.hpp"

#include <utility>
#include <variant>

#include "editors/pitch_notes.hpp"

namespace daw::editors {

std::optional<gui::GuiCommand> send_or_defer(DeferredCommands& flow, bool caught_up, gui::GuiCommand command) {
    if (caught_up || !gui::counts_as_finished(command.index())) return command;
    flow.deferred_commands.push_back(std::move(command));
    return std::nullopt;
}

std::optional<gui::GuiCommand> next_deferred(DeferredCommands& flow, bool caught_up) {
    if (!caught_up || flow.deferred_commands.empty()) return std::nullopt;
    gui::GuiCommand oldest = std::move(flow.deferred_commands.front());
    flow.deferred_commands.pop_front();
    return oldest;
}

std::optional<AuditionPending> audition_after(const gui::GuiCommand& command, bool hear_notes,
                                              std::optional<std::uint64_t> focused, std::uint64_t commands_sent_after) {
    const auto* edit = std::get_if<gui::cmd::EditNotes>(&command.value);
    if (!edit || !hear_notes) return std::nullopt;
    const auto note = edit_focus_note(edit->op, focused);
    if (!note) return std::nullopt;
    return AuditionPending{commands_sent_after, edit->clip.value, static_cast<std::size_t>(*note)};
}

std::optional<gui::cmd::AuditionClipRange> due_audition(DeferredCommands& flow, std::uint64_t commands_done,
                                                       const model::Clip* clip, bool engine_error) {
    if (!flow.audition_pending || commands_done < flow.audition_pending->after) return std::nullopt;
    // The slot is emptied before the checks below, so an audition that fails one of them is
    // dropped, not tried again on the next call.
    const AuditionPending pending = *std::exchange(flow.audition_pending, std::nullopt);
    if (!clip || engine_error) return std::nullopt;
    // The index was taken when the edit was sent. The clip may have fewer notes by now, so it is
    // checked before it is used.
    if (pending.clip != clip->id.value || pending.note >= clip->pitch_map.notes.size()) return std::nullopt;
    const model::PitchNote& note = clip->pitch_map.notes[pending.note];
    if (note.pitch_midi == 0.0) return std::nullopt;
    const std::vector<WarpPoint> points = warp_map_of_clip(*clip);
    return gui::cmd::AuditionClipRange{clip->id, source_to_clip_time(points, note.start_sec),
                                       source_to_clip_time(points, note.end_sec)};
}

std::optional<gui::GuiCommand> take_detection(DeferredCommands& flow,
                                              const std::shared_ptr<const gui::NoteDetectionSlot>& result,
                                              const model::Clip* clip) {
    std::optional<gui::GuiCommand> store;
    if (result && result->command_number > flow.detection_seen) {
        // Marked as seen before the clip is compared, so a stale result is not stored later if the
        // clip returns to the matching state.
        flow.detection_seen = result->command_number;
        // Notes found for an earlier state of the clip (another source, offset or warp end) would
        // land at the wrong times: they are not stored.
        const bool current = clip && result->made_of == gui::clip_key(*clip);
        if (current && !result->notes.empty()) store = gui::cmd::StoreClipNotes{result->notes, clip->id};
        else flow.empty_detection_notice = result;
    }
    // Runs on calls without a new result too, so the notice also goes when the clip is edited or
    // closed.
    if (flow.empty_detection_notice && !(clip && flow.empty_detection_notice->made_of == gui::clip_key(*clip)))
        flow.empty_detection_notice.reset();
    return store;
}

bool switch_note_clip(DeferredCommands& flow, const model::Clip* clip) {
    const std::optional<std::uint64_t> shown = clip ? std::optional(clip->id.value) : std::nullopt;
    if (flow.note_state_clip == shown) return false;
    flow.note_state_clip = shown;
    // detection_seen is kept, so switching clips does not bring an old result back.
    flow.deferred_commands.clear();
    flow.audition_pending.reset();
    return true;
}

}  // namespace daw::editors
