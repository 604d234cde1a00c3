/*
 * Joins the hearing view's own state to the window's state, once in each direction. Key and
 * character events are translated into the view's form by route_input, and consume_taken then
 * marks the ones the view used, so that other handlers can skip them. State is copied in by
 * sync_from_window, linked_fields records the values that may flow back, and sync_to_window writes
 * back those that differ from that record. The record must therefore be taken after the copy in
 * and before the view acts. Announcements go one way, from the window's queue to the view's
 * speech.
 */
#include "hearing/shell_link.hpp"

#include <algorithm>

#include <GLFW/glfw3.h>

#include "gui/text.hpp"
#include "hearing/lists.hpp"
#include "shell/project_actions.hpp"
#include "shell/start_model.hpp"

namespace daw::hearing {

namespace {

// Char events are left out: they carry a code point instead of a key and take their own branch in
// route_input.
bool is_key(const shell::InputEvent& e) {
    using K = shell::InputEvent::Kind;
    return e.kind == K::KeyPress || e.kind == K::KeyRepeat || e.kind == K::KeyRelease;
}

bool same_event(const InputEvent& a, const InputEvent& b) {
    return a.kind == b.kind && a.key == b.key && a.pressed == b.pressed && a.ctrl == b.ctrl && a.shift == b.shift &&
           a.alt == b.alt && a.command == b.command && a.text == b.text;
}

// Encodes one code point as one to four bytes: the lead byte holds the length mark and the top
// bits, and each further byte holds six bits. For example, U+0416 gives 0xC0 | 0x10 = 0xD0, then
// 0x80 | 0x16 = 0x96.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The window keeps one focused clip whatever its kind, so the kind is found by which of a track's
// lists holds the id. The result is none if the clip is of the other kind, or if the id is no
// longer in the shown project.
std::optional<model::ClipId> focused_of_kind(const shell::WindowState& state, bool midi) {
    if (!state.focused_clip) return std::nullopt;
    const model::Project* project = shown_project(state);
    if (!project) return std::nullopt;
    for (const model::Track& track : project->tracks) {
        for (const model::MidiClip& clip : track.midi_clips)
            if (clip.id == *state.focused_clip) return midi ? state.focused_clip : std::nullopt;
        for (const model::Clip& clip : track.clips)
            if (clip.id == *state.focused_clip) return midi ? std::nullopt : state.focused_clip;
    }
    return std::nullopt;
}

}  // namespace

// Letters, digits and function keys are mapped by their distance from the first of their run,
// which relies on GLFW numbering each run without gaps: C is two past A and gives kA + 2. The
// function key number counts from 1. A key without a counterpart gives none, and route_input then
// leaves it to the window.
std::optional<std::uint8_t> hearing_key(int key) {
    if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return static_cast<std::uint8_t>(keys::kA + (key - GLFW_KEY_A));
    if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) return static_cast<std::uint8_t>(keys::kDigit0 + (key - GLFW_KEY_0));
    if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) return keys::function_key(key - GLFW_KEY_F1 + 1);
    switch (key) {
    case GLFW_KEY_DOWN: return keys::kDown;
    case GLFW_KEY_LEFT: return keys::kLeft;
    case GLFW_KEY_RIGHT: return keys::kRight;
    case GLFW_KEY_UP: return keys::kUp;
    case GLFW_KEY_ESCAPE: return keys::kEscape;
    case GLFW_KEY_TAB: return keys::kTab;
    case GLFW_KEY_BACKSPACE: return keys::kBackspace;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER: return keys::kEnter;
    case GLFW_KEY_SPACE: return keys::kSpace;
    case GLFW_KEY_INSERT: return keys::kInsert;
    case GLFW_KEY_DELETE: return keys::kDelete;
    case GLFW_KEY_HOME: return keys::kHome;
    case GLFW_KEY_END: return keys::kEnd;
    case GLFW_KEY_PAGE_UP: return keys::kPageUp;
    case GLFW_KEY_PAGE_DOWN: return keys::kPageDown;
    case GLFW_KEY_COMMA: return 19;
    case GLFW_KEY_BACKSLASH: return 20;
    case GLFW_KEY_SLASH: return keys::kSlash;
    case GLFW_KEY_LEFT_BRACKET: return 24;
    case GLFW_KEY_RIGHT_BRACKET: return 25;
    case GLFW_KEY_GRAVE_ACCENT: return 26;
    case GLFW_KEY_MINUS: return 27;
    case GLFW_KEY_PERIOD: return 28;
    case GLFW_KEY_EQUAL: return 30;
    case GLFW_KEY_SEMICOLON: return 31;
    default: return std::nullopt;
    }
}

RoutedInput route_input(const shell::InputFrame& input, std::optional<shell::KeyChord> keep) {
    RoutedInput routed;
    const auto& events = input.events();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const shell::InputEvent& e = events[i];
        if (e.consumed) continue;
        InputEvent out;
        if (is_key(e)) {
            // The kept chord is neither routed nor marked consumed, so it stays available to the
            // window.
            if (keep && e.key == keep->key && shell::chord_matches(*keep, e.mods)) continue;
            const auto key = hearing_key(e.key);
            if (!key) continue;
            out.key = *key;
            // A repeat counts as pressed, so holding a key down acts again and again.
            out.pressed = e.kind != shell::InputEvent::Kind::KeyRelease;
            out.ctrl = e.mods & shell::kModCtrl;
            out.shift = e.mods & shell::kModShift;
            out.alt = e.mods & shell::kModAlt;
            out.command = e.mods & shell::kModSuper;
        } else if (e.kind == shell::InputEvent::Kind::Char) {
            out.kind = InputEvent::Kind::Text;
            out.text = utf8(e.codepoint);
        } else {
            continue;
        }
        routed.events.push_back(std::move(out));
        // Filled in step with events: origin[n] is the place in the window's list of routed event
        // n. With a consumed event, a mouse move and a key press in the frame, the press is routed
        // event 0 with origin 2.
        routed.origin.push_back(i);
    }
    return routed;
}

// Walks both lists together and marks each routed event that does not match the next remaining
// one. With A, B, C routed and only B remaining, A and C become consumed. The input frame must
// still hold the same events in the same places as when route_input ran, since origin indexes into
// it.
void consume_taken(shell::InputFrame& input, const RoutedInput& routed, const std::vector<InputEvent>& remaining) {
    // What is left is what was routed minus what was taken, in the same order.
    std::size_t next = 0;
    auto& events = input.events();
    for (std::size_t i = 0; i < routed.events.size(); ++i) {
        if (next < remaining.size() && same_event(routed.events[i], remaining[next])) {
            ++next;
            continue;
        }
        events[routed.origin[i]].consumed = true;
    }
}

void sync_from_window(HearingWindow& hearing, const shell::WindowState& state) {
    hearing.update = state.update;
    hearing.status_error = state.window_notice;
    hearing.selected_track = state.selected_track;
    hearing.selected_clips = std::set<model::ClipId>(state.selected_clips.begin(), state.selected_clips.end());
    hearing.focused_audio_clip = focused_of_kind(state, false);
    hearing.focused_midi_clip = focused_of_kind(state, true);
    // Without an edit cursor the view shows the idle position; sync_to_window writes it back only
    // if the view moves it, so merely looking does not set one.
    hearing.cursor = state.edit_cursor.value_or(state.idle_position);
    hearing.displayed_playhead = state.display_position;
    hearing.play_start = state.play_started ? std::optional<double>(state.play_start_position) : std::nullopt;
    hearing.sent_commands = state.commands_sent;
    hearing.start_screen_shown = state.screen != shell::Screen::Project;

    const shell::Settings& s = state.settings;
    hearing.settings.russian = s.language == shell::Language::Russian;
    hearing.settings.theme = static_cast<std::uint8_t>(s.theme);
    hearing.settings.return_on_stop = s.stop_returns;
    hearing.settings.auto_scroll = s.follow;
    hearing.settings.output_device = s.output_device;
    hearing.settings.input = s.input_device ? std::optional<std::string>(s.input_device->name) : std::nullopt;
    hearing.settings.clips_under_others = s.overlap_opacity;

    // The files' ages are read from the disk: only while a list may show them.
    hearing.recent_projects.clear();
    const auto now = std::chrono::system_clock::now();
    // With no hearing screen open the loop runs over an empty list, so start_rows is not called.
    for (const shell::StartRow& row : hearing.screen ? shell::start_rows(state.recent) : std::vector<shell::StartRow>{}) {
        // A project whose file is gone still gets its row, but without an age.
        RecentProjectEntry entry{row.path, 0, std::nullopt};
        if (row.exists) {
            const shell::AgeText age = shell::time_ago(row.modified, now);
            entry.age = age.translated ? gui::tr_format(age.key, age.count) : age.key;
        }
        hearing.recent_projects.push_back(std::move(entry));
    }
    const auto texts = [](const gui::SharedTexts& list) {
        return list ? *list : std::vector<std::string>{};
    };
    // The records are copied only when a different list arrives, told by its pointer and not its
    // contents. While there is none, the parameters from the last one stay.
    if (state.update.param_records && state.update.param_records != hearing.parameters_source) {
        hearing.parameters = *state.update.param_records;
        hearing.parameters_source = state.update.param_records;
    }
    hearing.output_devices = texts(state.update.output_devices);
    hearing.inputs = texts(state.update.audio_inputs);
    hearing.catalog.clear();
    // Kept apart from the list itself, so an empty catalog that has loaded can be told from one
    // still to come.
    hearing.catalog_loaded = state.update.plugin_catalog && state.update.plugin_catalog->loaded;
    if (state.update.plugin_catalog) {
        for (const plugin::PluginDescriptor& d : state.update.plugin_catalog->plugins)
            hearing.catalog.push_back(catalog_plugin(d));
    }
}

LinkedFields linked_fields(const HearingWindow& h) {
    return {h.selected_track, h.selected_clips, h.focused_audio_clip, h.focused_midi_clip, h.cursor, h.play_start,
            h.settings};
}

// Each field is written only if the view changed it. Writing all of them would replace the
// window's selection order with the set's sorted order, and would turn a fallback cursor into a
// fixed one.
void sync_to_window(const HearingWindow& hearing, const LinkedFields& before, shell::WindowState& state) {
    if (hearing.selected_track != before.selected_track) {
        if (hearing.selected_track) shell::select_track(state, *hearing.selected_track);
        else state.selected_track.reset();
    }
    if (hearing.selected_clips != before.selected_clips)
        state.selected_clips.assign(hearing.selected_clips.begin(), hearing.selected_clips.end());
    if (hearing.focused_midi_clip != before.focused_midi_clip) state.focused_clip = hearing.focused_midi_clip;
    else if (hearing.focused_audio_clip != before.focused_audio_clip) state.focused_clip = hearing.focused_audio_clip;
    if (hearing.cursor != before.cursor) state.edit_cursor = hearing.cursor;
    // Only a new start position is carried back; clearing it in the view leaves the window's play
    // state as it was.
    if (hearing.play_start != before.play_start && hearing.play_start) {
        state.play_started = true;
        state.play_start_position = *hearing.play_start;
    }
    shell::Settings& s = state.settings;
    const HearingSettings& now = hearing.settings;
    if (now.russian != before.settings.russian)
        s.language = now.russian ? shell::Language::Russian : shell::Language::English;
    if (now.theme != before.settings.theme) s.theme = now.theme;
    if (now.return_on_stop != before.settings.return_on_stop) s.stop_returns = now.return_on_stop;
    if (now.auto_scroll != before.settings.auto_scroll) s.follow = now.auto_scroll;
    if (now.output_device != before.settings.output_device) s.output_device = now.output_device;
    // The view knows a device by name alone, so a new choice gets zeros for its other two values,
    // while an unchanged one keeps those the window has stored.
    if (now.input != before.settings.input)
        s.input_device = now.input ? std::optional<shell::InputDeviceChoice>(shell::InputDeviceChoice{*now.input, 0, 0})
                                   : std::nullopt;
    if (now.clips_under_others != before.settings.clips_under_others)
        s.overlap_opacity = static_cast<float>(now.clips_under_others);
}

// Empties the window's queue into the view's speech, so each text is handed over once. A command
// number of 0 means speak now; any other number is passed on with the text for say_after_command
// to tie it to that command.
void take_window_announcements(HearingWindow& hearing, shell::WindowState& state) {
    for (shell::Announcement& a : state.announcements) {
        if (a.after_command == 0) say_now(hearing.speech, std::move(a.text));
        else say_after_command(hearing.speech, a.after_command, std::move(a.text));
    }
    state.announcements.clear();
    // Reads and clears the flag in one step, so one pause makes one request; a request already set
    // is not withdrawn here.
    if (std::exchange(state.pause_announced, false)) hearing.speech.pause_requested = true;
}

}  // namespace daw::hearing
