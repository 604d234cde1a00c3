#pragma once
// The small menus the arrange view and the mixer embed: the time signature rows, the colour
// swatches, and the clip, take and automation menu pieces. Each returns the command a choice
// means; the drawing only shows the entries.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "arrange/menu_entries.hpp"
#include "gui/gui_command.hpp"
#include "model/project.hpp"

namespace daw::mixer {

// ---- time signature
struct Signature {
    std::uint8_t numerator = 4, denominator = 4;
    bool operator==(const Signature&) const = default;
};
inline constexpr std::array<Signature, 10> kSignaturePresets{
    {{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {3, 8}, {6, 8}, {7, 8}, {9, 8}, {12, 8}}};
inline constexpr std::array<std::uint8_t, 5> kBeatNoteValues{2, 4, 8, 16, 32};

// The numerator field shows `dragged` (kept within 1..32): a number other than the stored one is sent.
std::optional<gui::cmd::SetTimeSignature> numerator_change(Signature stored, double dragged);
// A click on a note value: nothing when it is the stored one.
std::optional<gui::cmd::SetTimeSignature> note_value_click(Signature stored, std::uint8_t value);
// A preset is always sent, the current one too.
gui::cmd::SetTimeSignature preset_click(Signature preset);

// ---- colours (shared with the arrange view)
using arrange::ColourChoice;
using arrange::kSwatches;
using arrange::Swatch;

// ---- clip and take menus (shared with the arrange view)
using arrange::clip_colour_command;
using arrange::clip_delete_command;
using arrange::clips_for_clicked;
using arrange::MenuClips;
using arrange::selected_audio_clips;

// ---- the send slot's menu
namespace send_action {
struct SetPreFader { bool pre = false; bool operator==(const SetPreFader&) const = default; };
struct MoveTo { model::TrackId bus; bool operator==(const MoveTo&) const = default; };
struct Remove { bool operator==(const Remove&) const = default; };
}  // namespace send_action
using SendMenuAction = std::variant<send_action::SetPreFader, send_action::MoveTo, send_action::Remove>;

// The buses a send may move to: the offered buses the track does not already send to, the send's
// own bus among them (shown chosen).
std::vector<model::TrackId> send_move_targets(const model::Track& track, const model::TrackSend& send,
                                              const std::vector<model::TrackId>& offered);
// What a menu choice sends, with the stored level and tap (a pending drag value never travels).
// A move adds the new send before removing the old one, so a refused move loses nothing.
std::vector<gui::GuiCommand> send_menu_commands(model::TrackId track, const model::TrackSend& send, const SendMenuAction& action);

// ---- the track's "Automation" submenu (shared with the arrange view)
using arrange::automation_entries;
using arrange::AutomationEntry;

}  // namespace daw::mixer
