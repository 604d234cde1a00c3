#pragma once
// The track context menu's items and the rule that names and places a new track of a kind.
// Labels are the English texts; the drawing translates them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/gui_command.hpp"
#include "model/project.hpp"

namespace daw::arrange {

using model::TrackId;

enum class TrackKind : std::uint8_t { Audio = 0, Instrument = 1, Folder = 2, Group = 3, Fx = 4, Video = 5 };

// The menu's order: Audio, Instrument, Folder, Video, Group, FX.
inline constexpr TrackKind kAddTrackOrder[] = {TrackKind::Audio, TrackKind::Instrument, TrackKind::Folder,
                                               TrackKind::Video, TrackKind::Group,      TrackKind::Fx};
std::string_view add_track_label(TrackKind kind);
// "Audio", "Instrument", ... "FX" (the only one never translated).
std::string_view track_base_name(TrackKind kind);

// The number of a name made of `base` and a number ("Audio 7", "Audio7", "Audio +7"); none else.
std::optional<std::uint32_t> track_number_after(std::string_view base, std::string_view name);
// "{base} {n:02}" with n one above the largest number among the tracks named after the base.
std::string next_track_name(const model::Project& project, std::string_view base);
// The command that adds the track after `anchor` (at the end without one).
gui::GuiCommand add_track_command(TrackKind kind, std::optional<TrackId> anchor, std::string name);
// The same with the next free name of the kind ("Video 03"), its base name in the interface
// language ("FX" reads the same in every language).
gui::GuiCommand add_track_of_kind_command(const model::Project& project, TrackKind kind, std::optional<TrackId> anchor);

inline constexpr std::size_t kMaxPinnedTracks = 3;

struct RoleItem {
    std::string_view key, label;  // label translated except "DI"
};
inline constexpr RoleItem kRoleItems[] = {
    {"lead_vocal", "Lead vocal"}, {"double", "Double"}, {"harmony", "Harmony"}, {"backing_vocal", "Backing vocal"},
    {"adlib", "Ad-lib"},          {"di", "DI"},         {"mic", "Mic"},         {"reference", "Reference"}};

// The whole menu for a track (or, without one, the add items alone), top to bottom.
struct MenuItem {
    enum class Kind : std::uint8_t {
        AddTrack, Separator, Pin, Unpin, Colour, MoveIntoFolder, TakeOutOfFolder, Role, Automation, Delete
    } kind = Kind::AddTrack;
    std::string label;
    bool enabled = true;
    std::string hover;                       // shown while disabled
    TrackKind add_kind = TrackKind::Audio;   // AddTrack
    std::vector<TrackId> folders;            // MoveIntoFolder: the folders offered
};
std::vector<MenuItem> track_menu_items(const model::Project& project, std::optional<TrackId> track,
                                       const std::vector<TrackId>& pinned);

// Folders a track may move into: folders other than itself and its present folder, not inside it.
std::vector<TrackId> folder_choices(const model::Project& project, const model::Track& track);

}  // namespace daw::arrange
