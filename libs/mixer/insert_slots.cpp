/*
 * Works out what the insert slots show and what a choice on them does, without drawing. The
 * functions read the project and the run states reported for its inserts, and answer with texts,
 * colours or at most one command for the caller to send; none of them edits the project. What must
 * last between frames, such as the open parameter windows and the note being typed, lives in the
 * SlotWindows the caller passes in. A pick is followed in two stages: pick_watch_new records the
 * inserts present at the click, and pick_watch_step later compares the chain with that record.
 */
#include "mixer/insert_slots.hpp"

#include <algorithm>

#include "model/queries.hpp"
#include "shell/translation.hpp"

namespace daw::mixer {

// An empty chain gives clamp(1, 4, 16) - 0 = 4 free rows, 3 inserts give 4 - 3 = 1, and 15 give 16
// - 15 = 1.
std::size_t empty_insert_slots(std::size_t inserts) {
    // Also keeps the unsigned subtraction below from wrapping round when a chain holds more than
    // 16.
    if (inserts >= 16) return 0;  // the model's maximum
    return std::clamp<std::size_t>(inserts + 1, 4, 16) - inserts;
}

PickerMode empty_slot_picker_mode(std::size_t slot, std::size_t inserts, bool instrument_row, const model::Track* track) {
    // MIDI clips count as well, so a track that has notes but no sound yet is offered instruments
    // first. A null track, which has neither, gets effects.
    const bool wants_instrument = track && (track->instrument || !track->midi_clips.empty());
    return slot == 0 && inserts == 0 && !instrument_row && wants_instrument ? PickerMode::Instruments : PickerMode::Effects;
}

int slot_state_colour(bool bypassed, const std::optional<SlotRunStatus>& status) {
    if (!status) return bypassed ? 14 : 13;
    // A failure outranks bypass: a bypassed insert that failed still shows 22, in line with the
    // order slot_status_text uses.
    if (status->failure) return 22;
    if (bypassed) return 14;
    return status->running ? 16 : 13;
}

std::string slot_status_text(const model::PluginInsert& insert, const std::optional<SlotRunStatus>& status) {
    if (status && status->failure) return *status->failure;
    if (insert.bypass) return std::string(shell::tr("Bypassed"));
    // A missing status and one that is not yet running read the same, so the latency and missed
    // blocks below are read from a running instance.
    if (!status || !status->running) return std::string(shell::tr("Loading…"));
    std::string text(shell::tr("Running"));
    if (status->latency != 0) text += shell::tr_format(" · {} samples latency", status->latency);
    if (status->failed_blocks != 0) text += shell::tr_format(" · {} blocks missed", status->failed_blocks);
    return text;
}

std::optional<SlotRunStatus> slot_run_status(const gui::GuiUpdate& update, model::InsertId insert) {
    // Two cases give none: the update carries no run states at all, or it carries them without
    // this insert.
    if (!update.plugin_status) return std::nullopt;
    const auto found = update.plugin_status->find(insert);
    if (found == update.plugin_status->end()) return std::nullopt;
    return found->second;
}

std::string slot_hover_text(const model::PluginInsert& insert, bool instrument, const std::optional<SlotRunStatus>& status) {
    std::string text = instrument ? shell::tr_format("Instrument: {}", insert.plugin.name) : insert.plugin.name;
    text += "\n" + slot_status_text(insert, status);
    if (!insert.note.empty()) text += "\n\n" + insert.note;
    return text;
}

// The instrument slot has no index, so it can move neither way. The test for moving later adds to
// the index instead of subtracting from the count, which would wrap round at a count of 0.
bool can_move_earlier(const SlotPosition& position) { return position.index && *position.index != 0; }
bool can_move_later(const SlotPosition& position) { return position.index && *position.index + 1 < position.count; }

// The pointers lead into project.tracks, so they hold only as long as that list is left unchanged.
std::vector<const model::Track*> sidechain_sources(const model::Project& project, model::TrackId channel) {
    std::vector<const model::Track*> out;
    for (const model::Track& t : project.tracks)
        if (t.id != channel && !t.folder) out.push_back(&t);
    return out;
}

void toggle_parameters(SlotWindows& windows, model::InsertId insert) {
    auto& open = windows.open_parameters;
    if (auto it = std::find(open.begin(), open.end(), insert); it != open.end()) open.erase(it);
    else open.push_back(insert);
}

PickWatch pick_watch_new(const model::Project& project, model::TrackId track, double now) {
    PickWatch watch{{}, track, now};
    // Takes the inserts of the whole project, not just the track's, so an older insert moved onto
    // the track during the wait is not mistaken for the new one.
    for (const model::PluginInsert* insert : model::iter_project_inserts(project)) watch.known.push_back(insert->id);
    return watch;
}

PickWatchResult pick_watch_step(const PickWatch& watch, const model::Project& project,
                                const gui::PluginRunStatuses* statuses, double now) {
    // Checked before the chain, so the time limit holds whatever state the insert is in: a watch
    // started at 100.0 ends at 130.0 even if the insert is running by then.
    if (now - watch.started >= kPickWatchSeconds) return {PickWatchStep::End, {}};
    std::vector<const model::PluginInsert*> chain;
    if (watch.track.value == 0) {
        for (const model::PluginInsert& insert : project.master_inserts) chain.push_back(&insert);
    } else if (const auto index = model::project_track_index(project, watch.track)) {
        chain = model::track_plugins(project.tracks[*index]);
    }
    for (const model::PluginInsert* insert : chain) {
        if (std::find(watch.known.begin(), watch.known.end(), insert->id) != watch.known.end()) continue;
        // No report yet means wait, and the default result says so: step Wait with an empty insert
        // id. The loop stops at the first unknown insert and does not go on to later ones.
        if (!statuses) return {};
        const auto found = statuses->find(insert->id);
        if (found == statuses->end()) return {};
        const SlotRunStatus& status = found->second;
        if (status.failure) return {PickWatchStep::End, insert->id};
        if (!status.running) return {};
        return {status.has_editor ? PickWatchStep::OpenEditor : PickWatchStep::OpenWindow, insert->id};
    }
    return {};
}

std::optional<gui::GuiCommand> open_slot(SlotWindows& windows, const model::PluginInsert& insert,
                                         const std::optional<SlotRunStatus>& status) {
    if (status && status->running && status->has_editor) return gui::GuiCommand(gui::cmd::OpenPluginEditor{insert.id});
    toggle_parameters(windows, insert.id);
    return std::nullopt;
}

std::optional<gui::GuiCommand> perform_insert_menu_action(SlotWindows& windows, model::TrackId channel,
                                                          const model::PluginInsert& insert, const InsertMenuAction& action) {
    using namespace menu_action;
    if (std::holds_alternative<OpenParameters>(action)) {
        toggle_parameters(windows, insert.id);
    } else if (const auto* move = std::get_if<MoveTo>(&action)) {
        return gui::GuiCommand(gui::cmd::MovePluginInsert{insert.id, channel, move->index});
    } else if (const auto* side = std::get_if<ChooseSidechain>(&action)) {
        // The command carries the source and a flag telling whether there is one. Choosing no
        // source sends an empty track id with false, and the flag is what tells the two apart.
        return gui::GuiCommand(gui::cmd::SetSidechain{insert.id, side->source.value_or(model::TrackId{}), side->source.has_value()});
    } else if (std::holds_alternative<EditNote>(action)) {
        // A second choice closes the field and drops what was typed; another insert's field moves here.
        if (windows.note_insert == insert.id) {
            windows.note_insert.reset();
            windows.note_buffer.clear();
        } else {
            windows.note_insert = insert.id;
            windows.note_buffer = insert.note;
        }
    } else if (std::holds_alternative<Remove>(action)) {
        return gui::GuiCommand(gui::cmd::RemovePluginInsert{insert.id});
    }
    return std::nullopt;
}

std::optional<gui::GuiCommand> commit_insert_note(SlotWindows& windows, const model::PluginInsert& insert) {
    // The field may have moved to another insert by the time this one loses the focus; the text in
    // the buffer then belongs to that other insert and must stay.
    if (windows.note_insert != insert.id) return std::nullopt;
    std::optional<gui::GuiCommand> command;
    // Built before the buffer is cleared below, since the command takes its text from there. An
    // unchanged note closes the field and sends nothing.
    if (windows.note_buffer != insert.note) command = gui::cmd::SetInsertNote{windows.note_buffer, insert.id};
    windows.note_insert.reset();
    windows.note_buffer.clear();
    return command;
}

}  // namespace daw::mixer
