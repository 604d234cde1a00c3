#pragma once
// The clip editors' sending rule: while the worker is still busy with the window's own edits,
// further counted commands for the shown clip wait in order and go out one per frame once it has
// caught up, so each edit applies to the project the user saw. A note edit sent while Hear notes
// is on is heard once the worker has applied it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "gui/backend.hpp"
#include "gui/gui_command.hpp"
#include "model/audio_clip.hpp"

namespace daw::editors {

// A note edit waiting to be heard: once `commands_done` reaches `after`.
struct AuditionPending {
    std::uint64_t after = 0;
    std::uint64_t clip = 0;
    std::size_t note = 0;
};

struct DeferredCommands {
    std::deque<gui::GuiCommand> deferred_commands;
    std::optional<AuditionPending> audition_pending;
    std::uint64_t detection_seen = 0;  // the last detection result looked at; only grows
    // A detection of the shown clip that found no notes: "No notes found" until Escape, another
    // clip or a new result.
    std::shared_ptr<const gui::NoteDetectionSlot> empty_detection_notice;
    std::optional<std::uint64_t> note_state_clip;  // the clip the note editor's per-clip state is of
};

// A detection result not looked at yet: the notes to store when it found some for the clip as it
// is now (`clip`: the shown clip, none while no audio editor is open); otherwise it becomes the
// notice, which is dropped at once unless it belongs to the clip as it is now.
std::optional<gui::GuiCommand> take_detection(DeferredCommands& flow,
                                              const std::shared_ptr<const gui::NoteDetectionSlot>& result,
                                              const model::Clip* clip);

// True when the note editor's per-clip state must start over because the shown clip changed (or
// the audio editor closed, `clip` none): the held-back commands and the edit to hear go with it.
bool switch_note_clip(DeferredCommands& flow, const model::Clip* clip);

// The command to send now, or none when it was queued behind the worker.
std::optional<gui::GuiCommand> send_or_defer(DeferredCommands& flow, bool caught_up, gui::GuiCommand command);

// The oldest held-back command, taken off the queue, once the worker has caught up.
std::optional<gui::GuiCommand> next_deferred(DeferredCommands& flow, bool caught_up);

// The audition a command asks for once it has gone out: a note edit sent while Hear notes is on,
// heard when the worker's done count reaches `commands_sent_after`; `focused` is the note the
// editor had in focus.
std::optional<AuditionPending> audition_after(const gui::GuiCommand& command, bool hear_notes,
                                              std::optional<std::uint64_t> focused, std::uint64_t commands_sent_after);

// The pending audition once the worker has done the edit: cleared then, and heard as the edited
// note's range on the timeline unless no clip is shown or it is another one, the note is gone or
// unvoiced, or playback reports an engine error.
std::optional<gui::cmd::AuditionClipRange> due_audition(DeferredCommands& flow, std::uint64_t commands_done,
                                                       const model::Clip* clip, bool engine_error);

}  // namespace daw::editors
