/*
 * Plain value types describe a list-based interface: which list is open, what has been typed and
 * picked in it, and what each row does when chosen. HearingScreen objects link through their
 * parents into a stack, with the open screen at the top. Each ListEntry pairs the text of a row
 * with an EntryAction, a variant whose alternative tells the kind of action and carries just the
 * operands for it. Rows refer to tracks, inserts and folders by number rather than by pointer, so
 * a row built from one snapshot holds no pointer into it.
 */
#pragma once
// The hearing view's screens: a title, for some a text field, and a list of entries that are
// rebuilt from the project snapshot every frame. Only the selection carries over between frames.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hearing/keys.hpp"
#include "model/plugin.hpp"

namespace daw::hearing {

enum class ScreenKind : std::uint8_t {
    Actions, InsertsAndSends, Parameters, AddPlugin, TrackMenu, ClipMenu, MoveIntoFolder, Rename, Notes, Menu,
    RecentProjects, SettingsList, DefaultOutput, DefaultInput,
};
// Screens whose first line is a text field: a filter, or the new name on Rename.
inline bool has_text_field(ScreenKind kind) {
    // Kinds are listed one by one, so a new ScreenKind counts as having no text field until it is
    // added here.
    return kind == ScreenKind::Actions || kind == ScreenKind::InsertsAndSends || kind == ScreenKind::Parameters ||
           kind == ScreenKind::AddPlugin || kind == ScreenKind::Rename;
}

// One struct serves every kind of screen; fields that a kind has no use for keep their defaults.
struct HearingScreen {
    bool looking_for_notes = false;
    std::uint64_t search_command_count = 0;
    ScreenKind kind = ScreenKind::Actions;
    std::uint64_t target = 0;  // a track, insert or clip ID by kind; else 0
    std::string text;
    double edited_value = 0.0;
    std::uint32_t edited_parameter = 0;
    std::optional<double> edited_at;  // seconds on the window's monotonic clock
    // A position, not an identity: when rows come or go between frames, the same number can mean
    // another row or lie past the end, so check it against the current list.
    std::size_t selected = 0;
    // Null when there is no screen to go back to.
    std::shared_ptr<HearingScreen> parent;  // where Escape returns; owned by this screen alone
    bool announced = false;
};

enum class MenuCommand : std::uint8_t {
    RecentProjects, NewProject, Open, Save, SaveAs, Import, ExportDawproject, StartScreen, EmptySession,
    BackToProject, ActionList, Mixer, Settings, Exit,
};
// Shared by track and clip entries; action::TrackOrClip carries either sort.
enum class TrackMenuAction : std::uint8_t {
    AddTrack, Rename, MonoStereo, InsertsAndSends, MoveIntoFolder, OutOfFolder, Delete,
    ClipMute, ClipSplit, ClipToTop, ClipDelete,
};
enum class HearingSetting : std::uint8_t {
    Language, Theme, CursorOnStop, AutoScroll, DefaultOutput, BeepLeft, BeepRight, DefaultInput, ClipsUnderOthers,
};

// Equality covers the path and format too, so two files offering the same id remain different
// choices.
struct PluginChoice {
    std::filesystem::path path;
    model::PluginFormat format = model::PluginFormat::Clap;
    std::string id;
    std::string name;
    bool instrument = false;
    bool operator==(const PluginChoice&) const = default;
};

namespace action {
// Carries nothing to run. As the first alternative of EntryAction, it is also what a default-built
// ListEntry holds.
struct Info { bool operator==(const Info&) const = default; };
struct RunAction { BoundCommand command; bool operator==(const RunAction&) const = default; };
struct OpenInsert { std::uint64_t insert = 0; bool operator==(const OpenInsert&) const = default; };
struct Send { std::uint64_t destination = 0; bool operator==(const Send&) const = default; };
struct AddPluginList { bool operator==(const AddPluginList&) const = default; };
struct PluginToAdd { PluginChoice plugin; bool operator==(const PluginToAdd&) const = default; };
struct Parameter { std::uint32_t id = 0; bool operator==(const Parameter&) const = default; };
struct TrackOrClip {
    TrackMenuAction action = TrackMenuAction::AddTrack;
    std::uint8_t argument = 0;
    bool operator==(const TrackOrClip&) const = default;
};
struct IntoFolder { std::uint64_t folder = 0; bool operator==(const IntoFolder&) const = default; };
struct Note { std::size_t index = 0; bool operator==(const Note&) const = default; };
struct FindNotes { bool operator==(const FindNotes&) const = default; };
struct Menu { MenuCommand command = MenuCommand::RecentProjects; bool operator==(const Menu&) const = default; };
struct RecentProject {
    std::filesystem::path path;
    std::uint8_t flag = 0;
    bool operator==(const RecentProject&) const = default;
};
struct Setting { HearingSetting setting = HearingSetting::Language; bool operator==(const Setting&) const = default; };
// No name is a value of its own, distinct from a device whose name is empty, so test for it before
// reading.
struct OutputDevice { std::optional<std::string> name; bool operator==(const OutputDevice&) const = default; };
struct InputDevice { std::optional<std::string> name; bool operator==(const InputDevice&) const = default; };
}  // namespace action

using EntryAction = std::variant<action::Info, action::RunAction, action::OpenInsert, action::Send,
                                 action::AddPluginList, action::PluginToAdd, action::Parameter, action::TrackOrClip,
                                 action::IntoFolder, action::Note, action::FindNotes, action::Menu,
                                 action::RecentProject, action::Setting, action::OutputDevice, action::InputDevice>;

// Two rows may share a label and still differ by action, so compare whole entries to tell them
// apart.
struct ListEntry {
    std::string label;
    EntryAction action;
    bool operator==(const ListEntry&) const = default;
};

}  // namespace daw::hearing
