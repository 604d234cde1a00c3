/*
 * Turns the window's state into lists of labelled rows, one list per screen kind, and runs the
 * open list for each frame. hearing_frame takes the open screen out of the window, has
 * build_entries make its rows, applies keys, typing and clicks to the selection, speaks what
 * changed, and then puts the screen back, returns to its parent or hands on the chosen row's
 * action. A row pairs its label with an action carrying an id, path, name or index, so dropping
 * rows by typed text leaves the remaining actions correct. The meaning of the screen's target
 * depends on its kind: a track, clip or insert id.
 */
#include "hearing/lists.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/float_cast.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "gui/text.hpp"
#include "hearing/actions.hpp"
#include "hearing/describe.hpp"
#include "hearing/short_texts.hpp"
#include "model/queries.hpp"
#include "shell/display_names.hpp"
#include "shell/translation.hpp"
#include "shell/value_texts.hpp"

namespace daw::hearing {

namespace {

// The word goes through translation here, so callers pass the English text; the label must already
// be translated.
std::string with_word(std::string label, std::string_view word) {
    return fmt::format("{}, {}", label, gui::tr(word));
}

// Lowers the typed text once and leaves the label's side to row_matches. An empty text keeps the
// whole list, and the order of the rows does not change.
std::vector<ListEntry> filtered(std::vector<ListEntry> entries, std::string_view text) {
    const std::string lowered = core::to_lower(text);
    std::erase_if(entries, [&](const ListEntry& entry) { return !row_matches(entry.label, lowered); });
    return entries;
}

// Callers test the result for null: the id comes from a screen that can stay open after its track
// has been deleted.
const model::Track* track_of(const HearingWindow& window, std::uint64_t id) {
    return model::project_track_by_id(window_project(window), model::TrackId{id});
}

// A missing track gives an empty name, so titles and send rows can still be built.
std::string track_name(const HearingWindow& window, std::uint64_t id) {
    const model::Track* track = track_of(window, id);
    return track ? track->name : std::string();
}

namespace {

// A key chord as the list says it: in a Russian window the keys without a name printed on them
// (the arrows, the space bar, the signs) by their sign or their Russian name; the others, such as
// Ctrl, Shift and F5, as the keyboard shows them.
std::string shown_chord(std::string_view chord) {
    if (shell::language() != shell::Language::Russian) return std::string(chord);
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"Up", "\u2191"},       {"Down", "\u2193"},         {"Left", "\u2190"},        {"Right", "\u2192"},
        {"Space", "Пробел"},   {"Enter", "Ввод"},         {"Escape", "Esc"},         {"Delete", "Del"},
        {"PageUp", "PgUp"},    {"PageDown", "PgDn"},      {"Slash", "/"},            {"Backslash", "\\"},
        {"Comma", ","},        {"Period", "."},           {"Minus", "-"},            {"Plus", "Плюс"},
        {"Equals", "="},       {"Semicolon", ";"},        {"Colon", ":"},            {"Questionmark", "?"},
        {"OpenBracket", "["},  {"CloseBracket", "]"},     {"Backtick", "`"},         {"Pipe", "|"},
    };
    std::string out;
    for (std::size_t at = 0; at <= chord.size();) {
        // Searching from at + 1 lets a "+" that stands at the start of a piece be taken as the key
        // itself instead of as a separator.
        const std::size_t plus = std::min(chord.find('+', at + 1), chord.size());  // a chord's "+" key comes first
        std::string_view key = chord.substr(at, plus - at);
        for (const auto& [english, russian] : kNames)
            if (key == english) key = russian;
        if (!out.empty()) out += '+';
        out += key;
        at = plus + 1;
    }
    return out;
}

}  // namespace

// Lists the built-in commands in enum order, then the user's scripts: those with a key first, then
// those without one.
std::vector<ListEntry> action_entries(const HearingWindow& window) {
    std::vector<BoundCommand> items;
    for (std::size_t i = 0; i < kKeyCommandCount; ++i) items.emplace_back(static_cast<KeyCommand>(i));
    // Scripts are equal when both label and script text agree. One bound to two keys thus gives
    // one row showing both keys, while two scripts that share just a label keep a row each.
    auto add_custom = [&](const CustomCommand& custom) {
        if (std::find(items.begin(), items.end(), BoundCommand(custom)) == items.end()) items.emplace_back(custom);
    };
    for (const auto& [combo, command] : window.key_bindings.bindings)
        if (const auto* custom = std::get_if<CustomCommand>(&command)) add_custom(*custom);
    for (const CustomCommand& custom : window.key_bindings.unbound_custom) add_custom(custom);

    std::vector<ListEntry> out;
    for (const BoundCommand& item : items) {
        std::string label;
        if (const auto* builtin = std::get_if<KeyCommand>(&item)) label = gui::tr(key_command_info(*builtin).description);
        else label = std::get<CustomCommand>(item).label;
        std::vector<std::string> keys = keys_for_command(window.key_bindings, item);
        for (std::string& key : keys) key = shown_chord(key);
        // The keys become part of the label, so typing a key's text in the filter finds the
        // command too.
        if (!keys.empty()) label = fmt::format("{} \u2014 {}", label, fmt::join(keys, ", "));
        out.push_back({std::move(label), action::RunAction{item}});
    }
    return out;
}

// Shows the track's instrument, its numbered inserts, its sends and a row for adding a plugin.
// Once something is typed, the same list also offers matching plugins from the catalog, so one can
// be added without opening another screen.
std::vector<ListEntry> inserts_and_sends(const HearingWindow& window, const HearingScreen& screen) {
    const model::Track* track = track_of(window, screen.target);
    if (!track) return {};
    std::vector<ListEntry> out;
    auto bypassed = [](std::string label, const model::PluginInsert& insert) {
        return insert.bypass ? with_word(std::move(label), "bypassed") : label;
    };
    if (track->instrument)
        out.push_back({bypassed(gui::tr_format("Instrument: {}", track->instrument->plugin.name), *track->instrument),
                       action::OpenInsert{track->instrument->id.value}});
    // Numbering starts at 1 and covers just the inserts; the instrument row above has no number.
    std::size_t number = 1;
    for (const model::PluginInsert& insert : track->inserts)
        out.push_back({bypassed(fmt::format("{} {}", number++, insert.plugin.name), insert),
                       action::OpenInsert{insert.id.value}});
    for (const model::TrackSend& send : track->sends) {
        std::string label = gui::tr_format("Send to {}: {} dB", track_name(window, send.target.value),
                                           one_decimal(send.gain_db));
        if (send.pre_fader) label = with_word(std::move(label), "pre-fader");
        if (send.muted) label = with_word(std::move(label), "off");
        out.push_back({std::move(label), action::Send{send.target.value}});
    }
    out.push_back({gui::tr("Add a plugin\u2026"), action::AddPluginList{}});
    // Text made up of white space counts as nothing typed; otherwise a single space would bring in
    // catalog rows.
    if (core::trim_white_space(screen.text).empty()) return out;
    // The track's own rows are filtered before the catalog rows join them. Those are matched by
    // the plugin's label alone, so typing "add" does not bring up every plugin through the "Add
    // {}" wording.
    out = filtered(std::move(out), screen.text);
    const std::string lowered = core::to_lower(screen.text);
    for (ListEntry& plugin : sorted_plugin_catalog(window)) {
        if (!row_matches(plugin.label, lowered)) continue;
        out.push_back({gui::tr_format("Add {}", plugin.label), std::move(plugin.action)});
    }
    // Added after the filtering, so the notice stays in view whatever was typed and an incomplete
    // result is not taken for the full one.
    if (!window.catalog_loaded) out.push_back({gui::tr("Looking for plugins\u2026"), action::Info{}});
    return out;
}

// Here the target is an insert id. Until the window's cache has an entry for that insert, one
// information row stands in for the list; an entry with no visible parameters gives an empty list
// instead.
std::vector<ListEntry> parameter_entries(const HearingWindow& window, const HearingScreen& screen) {
    auto it = window.parameters.find(model::InsertId{screen.target});
    if (it == window.parameters.end()) return {{gui::tr("Reading the parameters\u2026"), action::Info{}}};
    std::vector<ListEntry> out;
    for (const CachedParameter& parameter : it->second)
        if (!parameter.hidden) out.push_back({parameter_label(parameter), action::Parameter{parameter.id}});
    return out;
}

// The rows depend on the track's state: mono or stereo is offered for tracks that are not folders,
// and leaving a folder for tracks that have a parent.
std::vector<ListEntry> track_menu(const HearingWindow& window, const HearingScreen& screen) {
    const model::Track* track = track_of(window, screen.target);
    if (!track) return {};
    using A = TrackMenuAction;
    auto item = [](std::string_view label, A action, std::uint8_t argument = 0) {
        return ListEntry{gui::tr(label), action::TrackOrClip{action, argument}};
    };
    // The number beside AddTrack selects the kind of track: 0 audio, 1 instrument, 2 folder, 3
    // group, 4 FX. It has to agree with the code that carries out the action.
    std::vector<ListEntry> out{item("Add Audio Track", A::AddTrack, 0), item("Add Instrument Track", A::AddTrack, 1),
                               item("Add Folder Track", A::AddTrack, 2), item("Add Group Channel", A::AddTrack, 3),
                               item("Add FX Channel", A::AddTrack, 4),   item("Rename the track", A::Rename),
                               item("Inserts and sends", A::InsertsAndSends)};
    // The argument is the state wanted, not the present one: 0 asks for stereo, 1 for mono.
    if (!track->folder)
        out.push_back(track->mono ? item("Make the track stereo", A::MonoStereo, 0)
                                  : item("Make the track mono", A::MonoStereo, 1));
    // A temporary screen asks build_entries which folders could take this track, so the menu row
    // appears exactly when the list behind it would have rows. The call ends in folder_entries and
    // does not come back here.
    HearingScreen folders;
    folders.kind = ScreenKind::MoveIntoFolder;
    folders.target = screen.target;
    if (!build_entries(window, folders).empty()) out.push_back(item("Move into Folder", A::MoveIntoFolder));
    if (track->parent) out.push_back(item("Take out of Folder", A::OutOfFolder));
    out.push_back(item(track->folder ? "Delete Folder (keeps its tracks)" : "Delete Track", A::Delete));
    return out;
}

std::vector<ListEntry> clip_menu(const HearingWindow& window, const HearingScreen& screen) {
    const FoundClip found = find_clip(window_project(window), model::ClipId{screen.target});
    if (!found.track) return {};
    using A = TrackMenuAction;
    // find_clip sets exactly one of audio and midi whenever it sets track, so after the check
    // above midi can be read when audio is null.
    const bool muted = found.audio ? found.audio->muted : found.midi->muted;
    std::vector<ListEntry> out;
    // The argument is the new mute state: a muted clip sends 0, an audible one sends 1.
    out.push_back({gui::tr(muted ? "Unmute the clip" : "Mute the clip"),
                   action::TrackOrClip{A::ClipMute, static_cast<std::uint8_t>(muted ? 0 : 1)}});
    out.push_back({gui::tr("Split at the cursor"), action::TrackOrClip{A::ClipSplit, 0}});
    if (found.audio) out.push_back({gui::tr("Bring to the top (the take heard)"), action::TrackOrClip{A::ClipToTop, 0}});
    out.push_back({gui::tr("Delete the clip"), action::TrackOrClip{A::ClipDelete, 0}});
    return out;
}

// Lists the folders that the target track can move into; an empty result also makes track_menu
// leave out its row.
std::vector<ListEntry> folder_entries(const HearingWindow& window, const HearingScreen& screen) {
    const model::Project& project = window_project(window);
    const model::Track* track = track_of(window, screen.target);
    if (!track) return {};
    std::vector<ListEntry> out;
    for (const model::Track& folder : project.tracks) {
        // Skips ordinary tracks, the track itself and the folder it is already in, where a move
        // would change nothing.
        if (!folder.folder || folder.id == track->id || (track->parent && *track->parent == folder.id)) continue;
        // A folder must not go into one of its own descendants, as that would close a loop of
        // parents. If A holds B and A is being moved, B's ancestors include A, so B is not
        // offered.
        const auto above = model::folder_ancestors(project, folder);
        if (std::any_of(above.begin(), above.end(), [&](const model::Track* t) { return t->id == track->id; }))
            continue;
        out.push_back({folder.name, action::IntoFolder{folder.id.value}});
    }
    return out;
}

std::string two_decimals(double value) { return fmt::format("{:.2f}", value); }

// One row per note of an audio or a MIDI clip, in time order, numbered from 1. A clip id that is
// no longer in the project gives an empty list.
std::vector<ListEntry> note_entries(const HearingWindow& window, const HearingScreen& screen) {
    const model::Project& project = window_project(window);
    const FoundClip found = find_clip(project, model::ClipId{screen.target});
    std::vector<ListEntry> out;
    if (found.audio) {
        const model::Clip& clip = *found.audio;
        const auto notes = sorted_clip_notes(clip);
        // Also true when the clip has notes but none with a pitch, see sorted_clip_notes. The row
        // then either offers the search or says that it is running.
        if (notes.empty()) {
            if (screen.looking_for_notes) out.push_back({gui::tr("Looking for notes\u2026"), action::Info{}});
            else out.push_back({gui::tr("Find the notes"), action::FindNotes{}});
            return out;
        }
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const model::PitchNote& note = notes[i];
            std::vector<std::string> parts;
            // A pitch of exactly 0.0 marks an unvoiced note. For the others the shift is included,
            // with 100 cents to a semitone: pitch 60 shifted by 50 is shown as 60.5.
            parts.push_back(fmt::format("{} {}", i + 1, note.pitch_midi == 0.0
                                                           ? gui::tr("unvoiced")
                                                           : pitch_text(note.pitch_midi + note.shift_cents / 100.0)));
            // Smaller shifts would round to zero and read as "shifted +0". At 0.5 std::round goes
            // away from zero, so the first value shown is +1 or -1.
            if (std::abs(note.shift_cents) >= 0.5)
                parts.push_back(gui::tr_format("shifted {}\u00A2",
                                               fmt::format("{:+}", core::saturating_cast<std::int64_t>(
                                                                       std::round(note.shift_cents)))));
            // Note times count from the start of the source audio, so the part cut off the front
            // is taken away before the clip's place is added. A note at 5 s in a clip with offset
            // 2 s placed at 10 s is at 13 s.
            parts.push_back(position_text(project, note.start_sec - clip.source_offset_sec + clip.timeline_start_sec));
            parts.push_back(gui::tr_format("{} s long", two_decimals(note.end_sec - note.start_sec)));
            // The index is the position in the sorted copy, not in the clip's stored notes, so
            // whatever uses it has to sort the same way first.
            out.push_back({fmt::format("{}", fmt::join(parts, ", ")), action::Note{i}});
        }
        return out;
    }
    if (found.midi) {
        const model::MidiClip& clip = *found.midi;
        const auto notes = sorted_midi_notes(clip);
        if (notes.empty()) return {{gui::tr("No notes"), action::Info{}}};
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const model::MidiNote& note = notes[i];
            const std::vector<std::string> parts{
                fmt::format("{} {}", i + 1, shell::key_label(note.key)),
                gui::tr_format("velocity {}", core::saturating_cast<std::int64_t>(std::round(note.velocity * 127.0))),
                position_text(project, clip.timeline_start_sec + note.start_sec),
                gui::tr_format("{} s long", two_decimals(note.duration_sec))};
            out.push_back({fmt::format("{}", fmt::join(parts, ", ")), action::Note{i}});
        }
    }
    return out;
}

// Offers one of two menus, depending on whether the start screen is shown. The shortcuts are fixed
// display text; they are not looked up in the user's key bindings, so a changed shortcut has to be
// changed here as well.
std::vector<ListEntry> menu_entries(const HearingWindow& window) {
    struct Item {
        std::string_view label, shortcut;
        MenuCommand command;
    };
    using M = MenuCommand;
    std::vector<Item> items;
    if (!window.start_screen_shown) {
        items = {{"New project", "Ctrl+N", M::NewProject},
                 {"Recent projects", "", M::RecentProjects},
                 {"Open\u2026", "Ctrl+O", M::Open},
                 {"Save", "Ctrl+S", M::Save},
                 {"Save as\u2026", "Ctrl+Shift+S", M::SaveAs},
                 {"Import audio or MIDI\u2026", "Ctrl+I", M::Import},
                 {"Export DAWproject\u2026", "Ctrl+E", M::ExportDawproject},
                 {"Start screen", "", M::StartScreen},
                 {"Action list", "?", M::ActionList},
                 {"Mixer", "F3", M::Mixer},
                 {"Settings", "Ctrl+,", M::Settings},
                 {"Exit", "Alt+F4", M::Exit}};
    } else {
        items = {{"Recent projects", "", M::RecentProjects}, {"New project", "Ctrl+N", M::NewProject},
                 {"Open other\u2026", "Ctrl+O", M::Open},    {"Empty session", "", M::EmptySession}};
        // Going back makes sense only with something to go back to: a project with a path, or an
        // unsaved one that already has tracks.
        if (window.update.project_path || !window_project(window).tracks.empty())
            items.push_back({"Back to the project", "Esc", M::BackToProject});
        items.push_back({"Settings", "Ctrl+,", M::Settings});
        items.push_back({"Exit", "Alt+F4", M::Exit});
    }
    std::vector<ListEntry> out;
    for (const Item& item : items) out.push_back(menu_row(gui::tr(item.label), item.shortcut, item.command));
    return out;
}

std::vector<ListEntry> recent_entries(const HearingWindow& window) {
    if (window.recent_projects.empty()) return {{gui::tr("No projects yet."), action::Info{}}};
    std::vector<ListEntry> out;
    // An entry without an age is one whose file is gone; it stays in the list and says so. The
    // label has just the file name, while the action keeps the full path.
    for (const RecentProjectEntry& recent : window.recent_projects) {
        const std::string name = core::display_path(recent.path.filename());
        out.push_back({fmt::format("{}, {}", name, recent.age ? *recent.age : gui::tr("the file is gone")),
                       action::RecentProject{recent.path, recent.flag}});
    }
    return out;
}

// Serves outputs and inputs alike; the flag picks the setting, the device names, the first row's
// wording and the type of action.
std::vector<ListEntry> device_entries(const HearingWindow& window, bool outputs) {
    const std::optional<std::string>& chosen = outputs ? window.settings.output_device : window.settings.input;
    std::vector<ListEntry> out;
    auto add = [&](std::string label, const std::optional<std::string>& name) {
        // Compares the raw device name, not the display name. No stored choice equals the first
        // row's nullopt, so that row is then marked; if the stored device is not in the list, no
        // row is marked.
        if (name == chosen) label = with_word(std::move(label), "chosen");
        if (outputs) out.push_back({std::move(label), action::OutputDevice{name}});
        else out.push_back({std::move(label), action::InputDevice{name}});
    };
    add(gui::tr(outputs ? "System default" : "None"), std::nullopt);
    for (const std::string& name : outputs ? window.output_devices : window.inputs) add(shell::device_display_name(name), name);
    return out;
}

}  // namespace

// Searches audio clips on every track before any MIDI clip. The result points into the project, so
// it must not be kept across a change to the project; all three pointers are null when nothing
// matches.
FoundClip find_clip(const model::Project& project, model::ClipId id) {
    for (const model::Track& track : project.tracks)
        for (const model::Clip& clip : track.clips)
            if (clip.id == id) return {&track, &clip, nullptr};
    for (const model::Track& track : project.tracks)
        for (const model::MidiClip& clip : track.midi_clips)
            if (clip.id == id) return {&track, nullptr, &clip};
    return {};
}

const model::PluginInsert* find_insert(const model::Project& project, model::InsertId id) {
    // Inserts that come without an owner are passed over even when their id matches. The pointer
    // returned belongs to the project.
    for (const model::OwnedInsert& owned : model::iter_all_inserts(project))
        if (owned.owner && owned.insert->id == id) return owned.insert;
    return nullptr;
}

std::vector<model::PitchNote> sorted_clip_notes(const model::Clip& clip) {
    std::vector<model::PitchNote> notes(clip.pitch_map.notes.begin(), clip.pitch_map.notes.end());
    // Notes without a single pitch among them count as none found, which makes note_entries offer
    // the search. One pitched note is enough to keep them all, unvoiced ones included.
    if (std::none_of(notes.begin(), notes.end(), [](const model::PitchNote& n) { return n.pitch_midi != 0.0; }))
        return {};
    std::stable_sort(notes.begin(), notes.end(),
                     [](const model::PitchNote& a, const model::PitchNote& b) { return a.start_sec < b.start_sec; });
    return notes;
}

// Notes of a chord start together, so the key decides and they are read from low to high. The
// clip's own order is left alone, as the sort works on a copy.
std::vector<model::MidiNote> sorted_midi_notes(const model::MidiClip& clip) {
    std::vector<model::MidiNote> notes(clip.notes.begin(), clip.notes.end());
    std::stable_sort(notes.begin(), notes.end(), [](const model::MidiNote& a, const model::MidiNote& b) {
        if (a.start_sec != b.start_sec) return a.start_sec < b.start_sec;
        return a.key < b.key;
    });
    return notes;
}

std::string parameter_label(const CachedParameter& parameter) {
    std::string label = shell::parameter_line(parameter);
    return parameter.read_only ? with_word(std::move(label), "read-only") : label;
}

// Sorts pointers, which avoids copying the catalog entries and leaves the window's catalog in its
// own order. Plugins whose names compare equal keep their catalog order.
std::vector<ListEntry> sorted_plugin_catalog(const HearingWindow& window) {
    std::vector<const CatalogPlugin*> plugins;
    for (const CatalogPlugin& plugin : window.catalog) plugins.push_back(&plugin);
    std::stable_sort(plugins.begin(), plugins.end(), [](const CatalogPlugin* a, const CatalogPlugin* b) {
        return shell::plugin_name_less(a->plugin.name, b->plugin.name);
    });
    std::vector<ListEntry> out;
    for (const CatalogPlugin* plugin : plugins) out.push_back(plugin_row(*plugin));
    return out;
}

// The cast carries the format's number over as it is, so the two format enums must give the same
// number to the same format.
CatalogPlugin catalog_plugin(const plugin::PluginDescriptor& d) {
    return {PluginChoice{d.path, static_cast<model::PluginFormat>(d.format), d.id, d.name, plugin::is_instrument(d)},
            d.vendor};
}

// Vendor and the word "instrument" are part of the label, so the filter can find plugins by either
// of them.
ListEntry plugin_row(const CatalogPlugin& plugin) {
    std::string label = fmt::format("{}, {}", plugin.plugin.name, plugin.vendor);
    if (plugin.plugin.instrument) label = with_word(std::move(label), "instrument");
    return {std::move(label), action::PluginToAdd{plugin.plugin}};
}

// The label must arrive translated; an empty key leaves out the dash as well.
ListEntry menu_row(std::string label, std::string_view key, MenuCommand command) {
    if (!key.empty()) label = fmt::format("{} \u2014 {}", label, key);
    return {std::move(label), action::Menu{command}};
}

// The filter must already be in lower case, since only the label is lowered here: "Gain" as a
// filter would match nothing. The match may be anywhere in the label, so "verb" finds "Reverb".
bool row_matches(std::string_view label, std::string_view lowered_filter) {
    return lowered_filter.empty() || core::to_lower(label).find(lowered_filter) != std::string::npos;
}

// The title is shown and also spoken when the screen opens. If the track, clip or insert is gone,
// its name is empty and the rest of the title stays.
std::string screen_title(const HearingWindow& window, const HearingScreen& screen) {
    const model::Project& project = window_project(window);
    switch (screen.kind) {
    case ScreenKind::Actions: return gui::tr("Actions");
    case ScreenKind::InsertsAndSends: return gui::tr_format("Inserts and sends of {}", track_name(window, screen.target));
    case ScreenKind::Parameters: {
        const model::PluginInsert* insert = find_insert(project, model::InsertId{screen.target});
        return gui::tr_format("Parameters of {}", insert ? insert->plugin.name : std::string());
    }
    case ScreenKind::AddPlugin: return gui::tr_format("Add a plugin to {}", track_name(window, screen.target));
    case ScreenKind::TrackMenu: return gui::tr_format("Track menu: {}", track_name(window, screen.target));
    case ScreenKind::ClipMenu: return gui::tr("Clip menu");
    case ScreenKind::MoveIntoFolder: return gui::tr("Move into folder");
    case ScreenKind::Rename: return gui::tr_format("Rename {}", track_name(window, screen.target));
    case ScreenKind::Notes: {
        const FoundClip found = find_clip(project, model::ClipId{screen.target});
        const std::string name = found.audio ? found.audio->name : found.midi ? found.midi->name : std::string();
        return gui::tr_format("Notes of {}", name);
    }
    case ScreenKind::Menu: return gui::tr("Menu");
    case ScreenKind::RecentProjects: return gui::tr("Recent projects");
    case ScreenKind::SettingsList: return gui::tr("Settings");
    case ScreenKind::DefaultOutput: return gui::tr("Default output");
    case ScreenKind::DefaultInput: return gui::tr("Default input");
    }
    return {};
}

std::string setting_text(const HearingWindow& window, HearingSetting setting) {
    const HearingSettings& s = window.settings;
    switch (setting) {
    case HearingSetting::Language:
        return gui::tr_format("Language: {}", s.russian ? "\u0420\u0443\u0441\u0441\u043A\u0438\u0439" : "English");
    case HearingSetting::Theme: {
        static constexpr std::string_view kNames[] = {"Plovatek", "Midnight", "Mint", "Amethyst", "Light"};
        // Limits the stored number to the last name, so a value such as 7 reads as theme 4 and
        // does not index past the table.
        const std::uint8_t theme = std::min<std::uint8_t>(s.theme, 4);
        return gui::tr_format("Colour theme: {}", theme == 0 ? std::string(kNames[0]) : gui::tr(kNames[theme]));
    }
    case HearingSetting::CursorOnStop:
        return gui::tr(s.return_on_stop ? "On stop the cursor goes back to where playback started"
                                        : "On stop the cursor stays where playback stopped");
    case HearingSetting::AutoScroll: return gui::tr(s.auto_scroll ? "Auto-scroll on" : "Auto-scroll off");
    case HearingSetting::DefaultOutput:
        return gui::tr_format("Default output: {}", s.output_device ? shell::device_display_name(*s.output_device) : gui::tr("System default"));
    case HearingSetting::BeepLeft: return gui::tr("Beep on the left");
    case HearingSetting::BeepRight: return gui::tr("Beep on the right");
    case HearingSetting::DefaultInput: return gui::tr_format("Default input: {}", s.input ? shell::device_display_name(*s.input) : gui::tr("None"));
    case HearingSetting::ClipsUnderOthers:
        // The setting is a fraction: 0.25 is shown as 25%.
        return gui::tr_format("Clips under others: {}%",
                              core::saturating_cast<std::int64_t>(std::round(s.clips_under_others * 100.0)));
    }
    return {};
}

// Safe to call repeatedly within a frame, as it changes neither window nor screen. Some screens
// filter by the typed text here, inserts_and_sends does it itself, and the others ignore the text.
std::vector<ListEntry> build_entries(const HearingWindow& window, const HearingScreen& screen) {
    switch (screen.kind) {
    case ScreenKind::Actions: return filtered(action_entries(window), screen.text);
    case ScreenKind::InsertsAndSends: return inserts_and_sends(window, screen);
    case ScreenKind::Parameters: return filtered(parameter_entries(window, screen), screen.text);
    case ScreenKind::AddPlugin: {
        std::vector<ListEntry> out;
        if (!window.catalog_loaded) out.push_back({gui::tr("Looking for plugins\u2026"), action::Info{}});
        for (ListEntry& entry : sorted_plugin_catalog(window)) out.push_back(std::move(entry));
        return filtered(std::move(out), screen.text);
    }
    case ScreenKind::TrackMenu: return track_menu(window, screen);
    case ScreenKind::ClipMenu: return clip_menu(window, screen);
    case ScreenKind::MoveIntoFolder: return folder_entries(window, screen);
    // Renaming has just a text field, so hearing_frame must cope with a screen that has no rows.
    case ScreenKind::Rename: return {};
    case ScreenKind::Notes: return note_entries(window, screen);
    case ScreenKind::Menu: return menu_entries(window);
    case ScreenKind::RecentProjects: return recent_entries(window);
    case ScreenKind::SettingsList: {
        std::vector<ListEntry> out;
        // Rows follow the numeric order of the settings, 0 to 8. A new setting needs a higher
        // bound here and its own case in setting_text, or its row is missing or blank.
        for (std::uint8_t n = 0; n <= 8; ++n) {
            const auto setting = static_cast<HearingSetting>(n);
            out.push_back({setting_text(window, setting), action::Setting{setting}});
        }
        return out;
    }
    case ScreenKind::DefaultOutput: return device_entries(window, true);
    case ScreenKind::DefaultInput: return device_entries(window, false);
    }
    return {};
}

// Handles events in the order they came, so "a", Backspace, "b" leaves "b". Events it uses are
// removed; the rest stay, including Backspace pressed with a modifier.
void apply_typing(std::string& text, std::vector<InputEvent>& events) {
    for (auto it = events.begin(); it != events.end();) {
        if (it->kind == InputEvent::Kind::Text) {
            text += it->text;
            it = events.erase(it);
        } else if (key_event_matches(*it, keys::kBackspace, {})) {
            // Backspace takes off a whole UTF-8 character, since cutting one byte could leave
            // broken text. For a two-byte letter, cut steps from 2 to 1 over the continuation
            // byte, and the resize then drops the lead byte too. Empty text stays empty.
            std::size_t cut = text.size();
            while (cut > 0 && core::is_utf8_continuation(text[cut - 1])) --cut;
            text.resize(cut > 0 ? cut - 1 : 0);
            it = events.erase(it);
        } else {
            ++it;
        }
    }
}

void hearing_frame(HearingWindow& window, std::vector<InputEvent>& events, ListView& view) {
    if (!window.screen) return;
    // From here on window.screen is empty, so each way out has to store a screen again or the view
    // closes.
    HearingScreen screen = std::move(*window.screen);
    window.screen.reset();
    const bool text_field = has_text_field(screen.kind);

    // The navigation keys are taken out of the queue first, so neither the row's own key handling
    // nor the text field sees them.
    const bool up = consume_key_press(events, keys::kUp, {});
    const bool down = consume_key_press(events, keys::kDown, {});
    const bool enter = consume_key_press(events, keys::kEnter, {});
    const bool escape = consume_key_press(events, keys::kEscape, {});
    // With a text field, Home and End stay in the queue for moving within the text.
    const bool home = !text_field && consume_key_press(events, keys::kHome, {});
    const bool end = !text_field && consume_key_press(events, keys::kEnd, {});

    const std::size_t selected_before = screen.selected;
    // This first list serves just to find the row that was selected when the frame began, as that
    // is the row the keys were meant for. The rows are built again below because those keys or the
    // typing can change them.
    const std::vector<ListEntry> first = build_entries(window, screen);
    if (screen.selected < first.size()) handle_entry_keys(window, screen, first[screen.selected], events);
    const std::string title = screen_title(window, screen);

    const std::string text_before = screen.text;
    if (text_field) view.text_field(screen, events);
    const bool text_changed = screen.text != text_before;
    const std::vector<ListEntry> entries = build_entries(window, screen);
    const std::size_t count = entries.size();
    // New text means a new list, so the selection starts at the top. This comes before the arrows:
    // typing and Down in the same frame end on the second row, if there is one.
    if (text_changed) screen.selected = 0;
    if (up && screen.selected > 0) --screen.selected;
    // Written as selected + 1 < count because count - 1 would wrap to a huge number when the list
    // is empty.
    if (down && screen.selected + 1 < count) ++screen.selected;
    if (home) screen.selected = 0;
    if (end) screen.selected = count == 0 ? 0 : count - 1;
    // The list may have become shorter since the last frame: selection 7 with 3 rows left becomes
    // 2.
    screen.selected = count == 0 ? 0 : std::min(screen.selected, count - 1);
    const std::optional<std::size_t> clicked = view.rows(title, entries, screen.selected, up || down || home || end);
    if (clicked && *clicked < count) screen.selected = *clicked;

    const bool rename = screen.kind == ScreenKind::Rename;
    // The first frame of a screen speaks its title, the number of rows and the selected one. Later
    // frames speak just the row, and also after typing that leaves the selection at 0, since
    // another row may now be there.
    if (!screen.announced) {
        if (rename)
            say(window, fmt::format("{}. {}", title, gui::tr("Type the name, then Enter")));
        else if (count > 0)
            say(window, gui::tr_format("{}, {} items. {}", title, count, entries[screen.selected].label));
        else
            say(window, gui::tr_format("{}, empty", title));
    } else if (!rename && (screen.selected != selected_before || text_changed)) {
        say(window, count > 0 ? entries[screen.selected].label : gui::tr("Nothing found"));
    }
    screen.announced = true;
    hearing_echoes(window, screen);

    std::optional<EntryAction> chosen;
    if (enter) {
        // Rename has no row to take an action from, so Info stands in to make sure
        // perform_entry_action is called with the typed name in the screen.
        if (rename) chosen = action::Info{};
        else if (count > 0) chosen = entries[screen.selected].action;
    } else if (clicked && *clicked < count) {
        chosen = entries[*clicked].action;
    }
    // Nothing else in the window reacts to keys or typing while the view is open.
    events.clear();

    // Closing comes before the chosen action, so Escape and Enter in one frame close the view and
    // run nothing.
    if (escape || view.close_clicked()) {
        if (screen.parent) {
            HearingScreen parent = *screen.parent;
            // Makes the parent speak its title and row again on the next frame; its selection and
            // text are as they were when it was left.
            parent.announced = false;
            window.screen = std::move(parent);
        }
        return;
    }
    // The screen is moved into the call while window.screen is empty, so the view stays open after
    // an action only if that call stores a screen again.
    if (chosen) perform_entry_action(window, std::move(screen), *chosen);
    else window.screen = std::move(screen);
}

}  // namespace daw::hearing
