#pragma once
// The insert slots' logic: how many empty slots follow a chain, which picker an empty slot opens,
// the colour that tells a slot's run state, the slot menu's entries and what each does, and the
// parameter windows and note fields the slots open.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/gui_command.hpp"
#include "gui/status.hpp"
#include "model/project.hpp"

namespace daw::mixer {

// What the worker says of an insert's instance (the status record's entry); none while it has
// no instance yet.
using SlotRunStatus = gui::PluginRunStatus;
// The insert's entry in the status record's run states, if any.
std::optional<SlotRunStatus> slot_run_status(const gui::GuiUpdate& update, model::InsertId insert);

// Empty slots below `inserts` chain inserts: at least four rows, one free slot until the 16th.
std::size_t empty_insert_slots(std::size_t inserts);

enum class PickerMode : std::uint8_t { Instruments = 0, Effects = 1 };
// The first empty slot of a track with no chain and no instrument row that has an instrument or a
// MIDI clip picks an instrument; every other empty slot an effect.
PickerMode empty_slot_picker_mode(std::size_t slot, std::size_t inserts, bool instrument_row, const model::Track* track);

// The palette slot of a slot's state colour; `instrument` and the caller's accent decide what
// the running colour (16) turns into, so 16 is returned as it is.
int slot_state_colour(bool bypassed, const std::optional<SlotRunStatus>& status);

// The name area's hover text: the label, the status line and the note.
std::string slot_hover_text(const model::PluginInsert& insert, bool instrument, const std::optional<SlotRunStatus>& status);
// The status in words: the failure, "Bypassed", "Running" with the latency and the missed blocks
// when there are any, or "Loading…".
std::string slot_status_text(const model::PluginInsert& insert, const std::optional<SlotRunStatus>& status);

// Where a slot stands: the instrument slot, or an insert at `index` of `count`.
struct SlotPosition {
    std::optional<std::size_t> index;
    std::size_t count = 0;
    static SlotPosition instrument() { return {}; }
    static SlotPosition insert(std::size_t index, std::size_t count) { return {index, count}; }
    bool is_instrument() const { return !index.has_value(); }
};
bool can_move_earlier(const SlotPosition& position);
bool can_move_later(const SlotPosition& position);

namespace menu_action {
struct OpenParameters {};
struct MoveTo { std::uint64_t index = 0; };
struct ChooseSidechain { std::optional<model::TrackId> source; };
struct EditNote {};
struct Remove {};
}  // namespace menu_action
using InsertMenuAction = std::variant<menu_action::OpenParameters, menu_action::MoveTo, menu_action::ChooseSidechain,
                                      menu_action::EditNote, menu_action::Remove>;

// The side-chain sources of a channel's insert: every track but the channel's own and folders.
std::vector<const model::Track*> sidechain_sources(const model::Project& project, model::TrackId channel);

// After a pick in the plug-in picker the window waits for the new insert to start, then opens
// what lets the user play with it: the plug-in's own editor, or its parameter window.
struct PickWatch {
    std::vector<model::InsertId> known;  // every insert of the project at the click
    model::TrackId track;                // where the pick went (0: the master)
    double started = 0.0;                // the window clock at the click, seconds
};
// What the window keeps for the slots from frame to frame.
struct SlotWindows {
    std::vector<model::InsertId> open_parameters;  // parameter windows, in opening order
    std::optional<model::InsertId> note_insert;    // the insert whose note field is open
    std::string note_buffer;
    std::optional<PickWatch> pick_watch;  // set by a pick in the plug-in picker
};

inline constexpr double kPickWatchSeconds = 30.0;
PickWatch pick_watch_new(const model::Project& project, model::TrackId track, double now);
enum class PickWatchStep : std::uint8_t { Wait, OpenEditor, OpenWindow, End };
struct PickWatchResult {
    PickWatchStep step = PickWatchStep::Wait;
    model::InsertId insert{};
};
// The first insert of the track that was not there at the click decides: running, its editor or
// its window; failed, the watch ends; not yet reported, it waits. The watch ends after 30 s.
PickWatchResult pick_watch_step(const PickWatch& watch, const model::Project& project,
                                const gui::PluginRunStatuses* statuses, double now);

// Opens the parameter window of the insert, or closes it when open.
void toggle_parameters(SlotWindows& windows, model::InsertId insert);
// What "open" on a slot does: the plug-in's own editor while it runs and has one, else the
// parameter window toggles (nothing to send then).
std::optional<gui::GuiCommand> open_slot(SlotWindows& windows, const model::PluginInsert& insert,
                                         const std::optional<SlotRunStatus>& status);
// Carries out a menu action: changes the window's record or returns the one command it sends.
std::optional<gui::GuiCommand> perform_insert_menu_action(SlotWindows& windows, model::TrackId channel,
                                                          const model::PluginInsert& insert, const InsertMenuAction& action);
// The note field lost the focus: closes it and returns the command when the text changed.
std::optional<gui::GuiCommand> commit_insert_note(SlotWindows& windows, const model::PluginInsert& insert);

}  // namespace daw::mixer
