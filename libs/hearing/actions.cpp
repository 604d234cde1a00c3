#include "hearing/actions.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "core/white_space.hpp"
#include "gui/text.hpp"
#include "hearing/describe.hpp"
#include "hearing/lists.hpp"
#include "model/queries.hpp"
#include "shell/value_texts.hpp"

namespace daw::hearing {

namespace {

constexpr Modifiers kCtrl{false, true, false, true};
constexpr Modifiers kShift{false, false, true, false};

void go_back(HearingWindow& window, const HearingScreen& screen) {
    window.screen.reset();
    if (!screen.parent) return;
    HearingScreen parent = *screen.parent;
    parent.announced = false;
    window.screen = std::move(parent);
}

// Opens a screen that replaces the whole chain.
void open_alone(HearingWindow& window, ScreenKind kind, std::uint64_t target) {
    window.screen.reset();
    open_screen(window, kind, target);
}

void call(const std::function<void(HearingWindow&)>& hook, HearingWindow& window) {
    if (hook) hook(window);
}

void track_action(HearingWindow& window, std::uint64_t target, const action::TrackOrClip& chosen) {
    const model::Track* track = model::project_track_by_id(window_project(window), model::TrackId{target});
    if (!track) return;
    const model::TrackId id = track->id;
    switch (chosen.action) {
    case TrackMenuAction::AddTrack:
        if (window.hooks.add_track_of_kind) window.hooks.add_track_of_kind(window, chosen.argument, id);
        return say_after_sent(window, gui::tr("Track added"));
    case TrackMenuAction::Rename: return open_alone(window, ScreenKind::Rename, target);
    case TrackMenuAction::MonoStereo:
        send_command(window, gui::cmd::SetTrackMono{id, chosen.argument == 1});
        return say_after_sent(window, gui::tr(chosen.argument == 1 ? "Mono" : "Stereo"));
    case TrackMenuAction::InsertsAndSends: return open_alone(window, ScreenKind::InsertsAndSends, target);
    case TrackMenuAction::MoveIntoFolder: return open_alone(window, ScreenKind::MoveIntoFolder, target);
    case TrackMenuAction::OutOfFolder:
        send_command(window, gui::cmd::SetTrackFolder{std::nullopt, id});
        return say_after_sent(window, gui::tr("Out of the folder"));
    case TrackMenuAction::Delete: {
        const std::string name = track->name;
        send_command(window, gui::cmd::DeleteTrack{id});
        return say_after_sent(window, gui::tr_format("{} deleted", name));
    }
    default: return;
    }
}

void clip_action(HearingWindow& window, std::uint64_t target, const action::TrackOrClip& chosen) {
    const model::ClipId id{target};
    const FoundClip found = find_clip(window_project(window), id);
    if (!found.track) return;
    switch (chosen.action) {
    case TrackMenuAction::ClipMute:
        send_command(window, gui::cmd::SetClipsMuted{{id}, chosen.argument == 1});
        return say_after_sent(window, gui::tr(chosen.argument == 1 ? "clip muted" : "Unmuted"));
    case TrackMenuAction::ClipSplit: {
        const double start = found.audio ? found.audio->timeline_start_sec : found.midi->timeline_start_sec;
        const double duration = found.audio ? found.audio->duration_sec : found.midi->duration_sec;
        const double time = current_position(window);
        if (!(start < time && time < start + duration)) return say(window, gui::tr("The cursor is not inside the clip"));
        send_command(window, gui::cmd::SplitClips{{id}, time});
        return say_after_sent(window, gui::tr("Split"));
    }
    case TrackMenuAction::ClipToTop:
        send_command(window, gui::cmd::BringClipToFront{id});
        return say_after_sent(window, gui::tr("On top"));
    case TrackMenuAction::ClipDelete:
        if (found.midi) send_command(window, gui::cmd::RemoveMidiClip{id.value});
        else send_command(window, gui::cmd::RemoveClip{id});
        window.selected_clips.erase(id);
        return say_after_sent(window, gui::tr("Clip deleted"));
    default: return;
    }
}

void menu_command(HearingWindow& window, MenuCommand command) {
    using M = MenuCommand;
    auto& hooks = window.hooks;
    switch (command) {
    case M::RecentProjects:
        open_alone(window, ScreenKind::Menu, 0);
        return open_screen(window, ScreenKind::RecentProjects, 0);
    case M::NewProject:
        if (hooks.show_start_screen) hooks.show_start_screen(window, true);
        return say(window, fmt::format("{}. {}", gui::tr("New project"), gui::tr("What shall we call it?")));
    case M::Open: return call(hooks.open_project, window);
    case M::Save: return call(hooks.save, window);
    case M::SaveAs: return call(hooks.save_as, window);
    case M::Import: return call(hooks.import_media, window);
    case M::ExportDawproject: return call(hooks.export_dawproject, window);
    case M::StartScreen:
        if (hooks.show_start_screen) hooks.show_start_screen(window, false);
        return say(window, gui::tr("Start screen. Alt opens the menu"));
    case M::EmptySession:
        if (window.update.project_path || !window_project(window).tracks.empty()) {
            if (hooks.new_project_request) hooks.new_project_request(window, std::nullopt);
            return;
        }
        [[fallthrough]];
    case M::BackToProject: return call(hooks.close_start_screen, window);
    case M::ActionList: return open_alone(window, ScreenKind::Actions, 0);
    case M::Mixer: return run_key_command(window, KeyCommand::Mixer);
    case M::Settings: return open_alone(window, ScreenKind::SettingsList, 0);
    case M::Exit: return call(hooks.exit, window);
    }
}

void play_note(HearingWindow& window, const HearingScreen& screen, std::size_t index) {
    const FoundClip found = find_clip(window_project(window), model::ClipId{screen.target});
    if (found.audio) {
        const model::Clip& clip = *found.audio;
        const auto notes = sorted_clip_notes(clip);
        if (index >= notes.size()) return;
        const double from = std::max(notes[index].start_sec - clip.source_offset_sec, 0.0);
        const double to = std::min(notes[index].end_sec - clip.source_offset_sec, clip.duration_sec);
        return send_command(window, gui::cmd::AuditionClipRange{clip.id, from, to});
    }
    if (!found.midi) return;
    if (!found.track->instrument) return say(window, gui::tr("The track has no instrument"));
    const auto notes = sorted_midi_notes(*found.midi);
    if (index >= notes.size()) return;
    if (window.note_preview)
        send_command(window, gui::cmd::PreviewNote{window.note_preview->track, window.note_preview->key, false});
    const model::TrackId track = found.track->id;
    send_command(window, gui::cmd::PreviewNote{track, notes[index].key, true});
    window.note_preview = HearingWindow::NotePreview{
        track, notes[index].key, window.now + std::clamp(notes[index].duration_sec, 0.12, 1.5)};
}

// The first of the keys pressed, in the order given.
template <std::size_t N>
std::optional<std::size_t> first_pressed(std::vector<InputEvent>& events,
                                         const std::array<std::pair<std::uint8_t, Modifiers>, N>& wanted) {
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < N; ++i)
        if (consume_key_press(events, wanted[i].first, wanted[i].second) && !first) first = i;
    return first;
}

void insert_keys(HearingWindow& window, HearingScreen& screen, std::uint64_t insert_id,
                 std::vector<InputEvent>& events) {
    const model::Project& project = window_project(window);
    const model::PluginInsert* insert = find_insert(project, model::InsertId{insert_id});
    if (!insert) return;
    const model::InsertId id = insert->id;
    const std::string name = insert->plugin.name;
    const bool bypassed = insert->bypass;
    if (consume_key_press(events, keys::letter('B'), kCtrl)) {
        send_command(window, gui::cmd::SetPluginBypass{id, !bypassed});
        say_after_sent(window, gui::tr(bypassed ? "On" : "Bypassed"));
    }
    if (screen.text.empty() && consume_key_press(events, keys::kDelete, {})) {
        send_command(window, gui::cmd::RemovePluginInsert{id});
        say_after_sent(window, gui::tr_format("{} removed", name));
    }
    const bool up = consume_key_press(events, keys::kUp, kCtrl);
    const bool down = consume_key_press(events, keys::kDown, kCtrl);
    if (const model::Track* track = model::project_track_by_id(project, model::TrackId{screen.target});
        track && (up || down)) {
        std::optional<std::size_t> p;
        for (std::size_t i = 0; i < track->inserts.size(); ++i)
            if (track->inserts[i].id == id) p = i;
        std::optional<std::size_t> n;
        if (p && up && *p > 0) n = *p - 1;
        else if (p && down && *p + 1 < track->inserts.size()) n = *p + 1;
        if (n) {
            send_command(window, gui::cmd::MovePluginInsert{id, track->id, *n});
            const auto moved = static_cast<std::int64_t>(screen.selected) + static_cast<std::int64_t>(*n) -
                               static_cast<std::int64_t>(*p);
            screen.selected = static_cast<std::size_t>(std::max<std::int64_t>(moved, 0));
            say(window, gui::tr_format("{} to place {}", name, *n + 1));
        }
    }
    if (consume_key_press(events, keys::kEnter, kCtrl)) send_command(window, gui::cmd::OpenPluginEditor{id});
}

void send_keys(HearingWindow& window, const HearingScreen& screen, std::uint64_t destination,
               std::vector<InputEvent>& events) {
    const model::Track* track = model::project_track_by_id(window_project(window), model::TrackId{screen.target});
    if (!track) return;
    auto send = std::find_if(track->sends.begin(), track->sends.end(),
                             [&](const model::TrackSend& s) { return s.target.value == destination; });
    if (send == track->sends.end()) return;
    const model::TrackSend current = *send;
    const model::TrackId id = track->id;
    const bool left = consume_key_press(events, keys::kLeft, {});
    const bool right = consume_key_press(events, keys::kRight, {});
    if (left || right) {
        const double level = std::clamp(static_cast<double>(current.gain_db) + (right ? 1.0 : -1.0), -120.0, 24.0);
        send_command(window, gui::cmd::SetSend{id, current.target, level, current.pre_fader});
        say(window, gui::tr_format("{} dB", one_decimal(level)));
    }
    if (consume_key_press(events, keys::letter('M'), kCtrl)) {
        send_command(window, gui::cmd::SetSendMuted{id, current.target, !current.muted});
        say_after_sent(window, gui::tr(current.muted ? "On" : "Off"));
    }
}

const CachedParameter* cached_parameter(const HearingWindow& window, std::uint64_t insert, std::uint32_t id) {
    auto it = window.parameters.find(model::InsertId{insert});
    if (it == window.parameters.end()) return nullptr;
    for (const CachedParameter& parameter : it->second)
        if (parameter.id == id) return &parameter;
    return nullptr;
}

void parameter_keys(HearingWindow& window, HearingScreen& screen, std::uint32_t id, std::vector<InputEvent>& events) {
    const auto pressed = first_pressed<4>(events, {{{keys::kLeft, {}}, {keys::kRight, {}}, {keys::kPageDown, {}},
                                                     {keys::kPageUp, {}}}});
    if (!pressed) return;
    const CachedParameter* parameter = cached_parameter(window, screen.target, id);
    if (!parameter) return;
    if (parameter->read_only) return say(window, gui::tr("read-only"));
    static constexpr double kSteps[] = {-1.0, 1.0, -10.0, 10.0};
    const double unit = parameter->stepped ? 1.0 : (parameter->max - parameter->min) / 100.0;
    // A plug-in may report its bounds the wrong way round; they still bound the value.
    const double lo = std::min(parameter->min, parameter->max), hi = std::max(parameter->min, parameter->max);
    const double value = std::clamp(parameter->value + kSteps[*pressed] * unit, lo, hi);
    if (!std::isfinite(value)) return;
    if (value != parameter->value) {
        send_command(window, gui::cmd::SetPluginParameter{model::InsertId{screen.target}, id, value, {}});
        screen.edited_value = parameter->value;
        screen.edited_parameter = id;
        screen.edited_at = window.now;
        return;
    }
    say(window, parameter_label(*parameter));
}

void note_keys(HearingWindow& window, const HearingScreen& screen, std::size_t index, std::vector<InputEvent>& events) {
    const auto pressed = first_pressed<4>(
        events, {{{keys::kLeft, {}}, {keys::kRight, {}}, {keys::kLeft, kShift}, {keys::kRight, kShift}}});
    if (!pressed) return;
    static constexpr double kSteps[] = {-1.0, 1.0, -0.1, 0.1};
    const double step = kSteps[*pressed];
    const FoundClip found = find_clip(window_project(window), model::ClipId{screen.target});
    if (found.audio) {
        const auto notes = sorted_clip_notes(*found.audio);
        if (index >= notes.size()) return;
        const model::PitchNote& note = notes[index];
        if (note.pitch_midi == 0.0) return say(window, gui::tr("unvoiced"));
        const double shift = std::clamp(note.shift_cents + step * 100.0, -2400.0, 2400.0);
        send_command(window, gui::cmd::EditNotes{gui::cmd::note::SetNoteShift{index, shift}, found.audio->id});
        return say(window, pitch_text(note.pitch_midi + shift / 100.0));
    }
    if (!found.midi) return;
    // The list shows the notes sorted; the clip keeps its own order, which the edit preserves.
    std::vector<model::MidiNote> notes(found.midi->notes.begin(), found.midi->notes.end());
    std::vector<std::size_t> order(notes.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (notes[a].start_sec != notes[b].start_sec) return notes[a].start_sec < notes[b].start_sec;
        return notes[a].key < notes[b].key;
    });
    if (index >= order.size()) return;
    model::MidiNote& note = notes[order[index]];
    const int key = std::clamp(static_cast<int>(note.key) + static_cast<int>(std::round(step)), 0, 127);
    if (key == note.key) return;
    note.key = static_cast<std::uint8_t>(key);
    send_command(window, gui::cmd::SetMidiNotes{std::move(notes), found.midi->id.value});
    say(window, shell::key_label(key));
}

void setting_keys(HearingWindow& window, HearingSetting setting, std::vector<InputEvent>& events) {
    const auto n = static_cast<std::uint8_t>(setting);
    if (n >= 4 && n <= 7) return;
    const bool left = consume_key_press(events, keys::kLeft, {});
    const bool right = consume_key_press(events, keys::kRight, {});
    if (right) adjust_setting(window, setting, +1);
    else if (left) adjust_setting(window, setting, -1);
}

}  // namespace

void perform_entry_action(HearingWindow& window, HearingScreen screen, const EntryAction& chosen) {
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, action::Info>) {
                if (screen.kind != ScreenKind::Rename) {
                    window.screen = std::move(screen);
                    return;
                }
                const std::string name(core::trim_white_space(screen.text));
                if (!name.empty()) {
                    send_command(window, gui::cmd::RenameTrack{name, model::TrackId{screen.target}});
                    say_after_sent(window, gui::tr_format("Renamed to {}", name));
                }
                go_back(window, screen);
            } else if constexpr (std::is_same_v<A, action::RunAction>) {
                window.screen.reset();
                run_bound_command(window, a.command);
            } else if constexpr (std::is_same_v<A, action::OpenInsert>) {
                window.screen = std::move(screen);
                open_screen(window, ScreenKind::Parameters, a.insert);
            } else if constexpr (std::is_same_v<A, action::AddPluginList>) {
                if (!window.catalog_loaded) send_command(window, gui::cmd::RefreshPlugins{false});
                const std::uint64_t track = screen.target;
                window.screen = std::move(screen);
                open_screen(window, ScreenKind::AddPlugin, track);
            } else if constexpr (std::is_same_v<A, action::PluginToAdd>) {
                const model::TrackId track{screen.target};
                const PluginChoice& plugin = a.plugin;
                if (plugin.instrument) send_command(window, gui::cmd::SetInstrument{plugin.path, plugin.id, track});
                else send_command(window, gui::cmd::AddPluginInsert{plugin.path, plugin.id, track});
                say_after_sent(window, gui::tr_format("{} added", plugin.name));
                if (screen.kind == ScreenKind::InsertsAndSends) {
                    screen.text.clear();
                    screen.selected = 0;
                    window.screen = std::move(screen);
                } else {
                    go_back(window, screen);
                }
            } else if constexpr (std::is_same_v<A, action::TrackOrClip>) {
                window.screen.reset();
                if (screen.kind == ScreenKind::TrackMenu && a.action <= TrackMenuAction::Delete)
                    track_action(window, screen.target, a);
                if (screen.kind == ScreenKind::ClipMenu && a.action >= TrackMenuAction::ClipMute)
                    clip_action(window, screen.target, a);
            } else if constexpr (std::is_same_v<A, action::IntoFolder>) {
                window.screen.reset();
                const model::Project& project = window_project(window);
                const model::Track* folder = model::project_track_by_id(project, model::TrackId{a.folder});
                if (!folder || !model::project_track_by_id(project, model::TrackId{screen.target})) return;
                const std::string name = folder->name;
                send_command(window, gui::cmd::SetTrackFolder{model::TrackId{a.folder}, model::TrackId{screen.target}});
                say_after_sent(window, gui::tr_format("Moved into {}", name));
            } else if constexpr (std::is_same_v<A, action::Note>) {
                play_note(window, screen, a.index);
                window.screen = std::move(screen);
            } else if constexpr (std::is_same_v<A, action::FindNotes>) {
                send_command(window, gui::cmd::DetectClipNotes{model::ClipId{screen.target}});
                screen.looking_for_notes = true;
                screen.search_command_count = window.sent_commands;
                say(window, gui::tr("Looking for notes\u2026"));
                window.screen = std::move(screen);
            } else if constexpr (std::is_same_v<A, action::Menu>) {
                window.screen.reset();
                menu_command(window, a.command);
            } else if constexpr (std::is_same_v<A, action::RecentProject>) {
                auto recent = std::find_if(window.recent_projects.begin(), window.recent_projects.end(),
                                           [&](const RecentProjectEntry& r) { return r.path == a.path; });
                if (recent == window.recent_projects.end() || !recent->age) {
                    say(window, gui::tr("The file is gone"));
                    window.screen = std::move(screen);
                    return;
                }
                const RecentProjectEntry entry = *recent;
                window.screen.reset();
                if (window.hooks.new_project_request) window.hooks.new_project_request(window, entry);
            } else if constexpr (std::is_same_v<A, action::Setting>) {
                window.screen = std::move(screen);
                adjust_setting(window, a.setting, +1);
            } else if constexpr (std::is_same_v<A, action::OutputDevice>) {
                window.settings.output_device = a.name;
                call(window.hooks.save_settings, window);
                send_command(window, gui::cmd::SetSessionOutput{a.name});
                go_back(window, screen);
            } else if constexpr (std::is_same_v<A, action::InputDevice>) {
                window.settings.input = a.name;
                window.settings.input_channels = 0;
                call(window.hooks.save_settings, window);
                send_command(window, gui::cmd::SetAudioInput{window.selected_track, a.name, 0, 0});
                go_back(window, screen);
            } else {
                // Send and Parameter entries change with keys only.
                window.screen = std::move(screen);
            }
        },
        chosen);
}

void adjust_setting(HearingWindow& window, HearingSetting setting, int step) {
    HearingSettings& s = window.settings;
    switch (setting) {
    case HearingSetting::Language:
        s.russian = !s.russian;
        call(window.hooks.apply_language, window);
        break;
    case HearingSetting::Theme:
        s.theme = static_cast<std::uint8_t>(((std::min<int>(s.theme, 4) + step) % 5 + 5) % 5);
        call(window.hooks.apply_theme, window);
        break;
    case HearingSetting::CursorOnStop: s.return_on_stop = !s.return_on_stop; break;
    case HearingSetting::AutoScroll: s.auto_scroll = !s.auto_scroll; break;
    case HearingSetting::ClipsUnderOthers:
        s.clips_under_others = std::clamp(std::round((s.clips_under_others + step * 0.1) * 10.0) / 10.0, 0.0, 1.0);
        break;
    case HearingSetting::BeepLeft:
    case HearingSetting::BeepRight:
        if (step >= 1)
            send_command(window, gui::cmd::PlayTestTone{static_cast<std::uint16_t>(setting == HearingSetting::BeepLeft ? 0 : 1)});
        return;
    case HearingSetting::DefaultOutput:
    case HearingSetting::DefaultInput:
        if (step < 1) return;
        if (setting == HearingSetting::DefaultOutput) {
            send_command(window, gui::cmd::RefreshOutputDevices{});
            open_screen(window, ScreenKind::DefaultOutput, 0);
        } else {
            send_command(window, gui::cmd::RefreshAudioInputs{});
            open_screen(window, ScreenKind::DefaultInput, 0);
        }
        return;
    }
    call(window.hooks.save_settings, window);
    say(window, setting_text(window, setting));
}

void handle_entry_keys(HearingWindow& window, HearingScreen& screen, const ListEntry& entry,
                       std::vector<InputEvent>& events) {
    if (screen.kind == ScreenKind::InsertsAndSends) {
        if (const auto* insert = std::get_if<action::OpenInsert>(&entry.action))
            return insert_keys(window, screen, insert->insert, events);
        if (const auto* send = std::get_if<action::Send>(&entry.action))
            return send_keys(window, screen, send->destination, events);
    }
    if (screen.kind == ScreenKind::Parameters)
        if (const auto* parameter = std::get_if<action::Parameter>(&entry.action))
            return parameter_keys(window, screen, parameter->id, events);
    if (screen.kind == ScreenKind::Notes)
        if (const auto* note = std::get_if<action::Note>(&entry.action))
            return note_keys(window, screen, note->index, events);
    if (screen.kind == ScreenKind::SettingsList)
        if (const auto* setting = std::get_if<action::Setting>(&entry.action))
            return setting_keys(window, setting->setting, events);
}

void hearing_echoes(HearingWindow& window, HearingScreen& screen) {
    if (screen.kind == ScreenKind::Parameters && screen.edited_at) {
        const CachedParameter* parameter = cached_parameter(window, screen.target, screen.edited_parameter);
        if (!parameter) {
            screen.edited_at.reset();
        } else if (parameter->value != screen.edited_value || window.now - *screen.edited_at > 1.5) {
            screen.edited_at.reset();
            say(window, parameter_label(*parameter));
        }
    }
    if (screen.kind == ScreenKind::Notes && screen.looking_for_notes &&
        window.update.finished_commands >= screen.search_command_count) {
        screen.looking_for_notes = false;
        const auto& slot = window.update.note_detection;
        if (slot && slot->clip.value == screen.target && slot->command_number >= screen.search_command_count &&
            !slot->notes.empty()) {
            send_command(window, gui::cmd::StoreClipNotes{slot->notes, slot->clip});
            say_after_sent(window, gui::tr_format("{} notes found", slot->notes.size()));
            screen.announced = false;
        } else {
            say(window, gui::tr("No notes found"));
        }
    }
}

void menu_key(HearingWindow& window) {
    if (!window.screen) return open_screen(window, ScreenKind::Menu, 0);
    if (window.screen->kind == ScreenKind::Menu || window.screen->kind == ScreenKind::RecentProjects) {
        window.screen.reset();
        say(window, gui::tr("Menu closed"));
    }
}

}  // namespace daw::hearing
