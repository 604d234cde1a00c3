#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/number_text.hpp"
#include "gui/text.hpp"
#include "hearing/describe.hpp"
#include "hearing/window.hpp"
#include "model/queries.hpp"

namespace daw::hearing {

namespace {

constexpr double kTolerance = 0.000001;

std::string json_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

void seek_to(HearingWindow& window, double seconds) {
    window.cursor = seconds;
    send_command(window, gui::cmd::SeekPlayhead{seconds});
}

void no_tracks(HearingWindow& window) { say(window, gui::tr("No tracks")); }

void navigate_track(HearingWindow& window, int delta) {
    const model::Project& project = window_project(window);
    if (project.tracks.empty()) return no_tracks(window);
    const std::size_t count = project.tracks.size();
    std::size_t target = 0;
    bool in_range = true;
    std::optional<std::size_t> index;
    if (window.selected_track) index = model::project_track_index(project, *window.selected_track);
    if (index) {
        const auto wanted = static_cast<std::int64_t>(*index) + delta;
        in_range = wanted >= 0 && wanted < static_cast<std::int64_t>(count);
        target = static_cast<std::size_t>(std::clamp<std::int64_t>(wanted, 0, static_cast<std::int64_t>(count) - 1));
    }
    const model::Track& track = project.tracks[target];
    window.selected_track = track.id;
    window.track_navigated = true;
    std::string line = track_line(project, target, track);
    if (!in_range) line = fmt::format("{}, {}", gui::tr(delta < 0 ? "First track" : "Last track"), line);
    say(window, std::move(line));
}

struct ClipStop {
    double start = 0.0;
    model::ClipId id;
    bool midi = false;
};

void navigate_clip(HearingWindow& window, bool forward) {
    const model::Track* track = current_track(window);
    std::vector<ClipStop> stops;
    if (track) {
        for (const model::Clip& clip : track->clips) stops.push_back({clip.timeline_start_sec, clip.id, false});
        for (const model::MidiClip& clip : track->midi_clips) stops.push_back({clip.timeline_start_sec, clip.id, true});
    }
    if (stops.empty()) return say(window, gui::tr("No clips on the track"));
    std::stable_sort(stops.begin(), stops.end(), [](const ClipStop& a, const ClipStop& b) { return a.start < b.start; });
    const double p = current_position(window);
    const char* none = forward ? "No more clips" : "No clips before";
    std::optional<std::size_t> target;
    const auto selected = selected_clip_list(window);
    std::optional<std::size_t> on;
    if (!selected.empty()) {
        for (std::size_t i = 0; i < stops.size(); ++i)
            if (stops[i].id == selected.front() && std::abs(stops[i].start - p) < kTolerance) on = i;
    }
    if (on) {
        if (forward && *on + 1 < stops.size()) target = *on + 1;
        if (!forward && *on > 0) target = *on - 1;
    } else if (forward) {
        for (std::size_t i = 0; i < stops.size() && !target; ++i)
            if (stops[i].start > p + kTolerance) target = i;
    } else {
        for (std::size_t i = stops.size(); i-- > 0 && !target;)
            if (stops[i].start < p - kTolerance) target = i;
    }
    if (!target) return say(window, gui::tr(none));
    const ClipStop& stop = stops[*target];
    if (stop.midi) window.focused_midi_clip = stop.id;
    else window.focused_audio_clip = stop.id;
    window.selected_clips = {stop.id};
    window.track_navigated = false;
    seek_to(window, stop.start);
    if (auto text = clip_description(window_project(window), {stop.id})) say(window, std::move(*text));
}

void move_cursor(HearingWindow& window, double step_beats, bool forward) {
    const model::Project& project = window_project(window);
    const double target = cursor_step_target(project, current_position(window), step_beats, forward);
    seek_to(window, target);
    say(window, position_text(project, target));
}

void step_volume(HearingWindow& window, double delta) {
    const model::Track* track = current_track(window);
    if (!track) return;
    const double gain = std::round(std::clamp(static_cast<double>(track->gain_db) + delta, -120.0, 24.0) * 10.0) / 10.0;
    send_command(window, gui::cmd::SetValue{model::ValueTarget::track_gain_db(track->id), gain});
    say(window, gui::tr_format("{} dB", one_decimal(gain)));
}

void step_pan(HearingWindow& window, double delta) {
    const model::Track* track = current_track(window);
    if (!track) return;
    const double pan = std::round(std::clamp(static_cast<double>(track->pan) + delta, -1.0, 1.0) * 100.0) / 100.0;
    send_command(window, gui::cmd::SetValue{model::ValueTarget::track_pan(track->id), pan});
    say(window, pan_text(pan));
}

void toggle_record(HearingWindow& window) {
    const gui::GuiUpdate& update = window.update;
    if (update.midi_recording_armed || update.audio_recorder_open) {
        send_command(window, gui::cmd::SetRecording{false});
        return;
    }
    const model::Project& project = window_project(window);
    const model::Track* live = update.input_track ? model::project_track_by_id(project, *update.input_track) : nullptr;
    if ((live && live->instrument) || update.audio_input_label) {
        send_command(window, gui::cmd::SetRecording{true});
        return;
    }
    say(window, gui::tr("To record, choose an audio input below (or select an instrument track); the selected track "
                        "records"));
}

void set_track_automation(HearingWindow& window, const model::Track& track, bool read, bool write) {
    const model::Project& project = window_project(window);
    const bool was_read = model::automation_enabled(project, track.id);
    const bool was_write = model::automation_write_armed(project, track.id);
    send_command(window, gui::cmd::SetAutomationModes{track.id, read, write});
    if (read != was_read) say_after_sent(window, gui::tr(read ? "Automation plays" : "Automation does not play"));
    else if (write != was_write) say_after_sent(window, gui::tr(write ? "Automation writes" : "Automation does not write"));
}

void play_or_stop(HearingWindow& window) {
    const bool playing = window.update.playback && window.update.playback->playing;
    if (playing) {
        send_command(window, gui::cmd::PlayPause{});
        if (window.settings.return_on_stop && window.play_start) seek_to(window, *window.play_start);
        return;
    }
    window.play_start = current_position(window);
    send_command(window, gui::cmd::PlayPause{});
}

void call(const std::function<void(HearingWindow&)>& hook, HearingWindow& window) {
    if (hook) hook(window);
}

}  // namespace

const model::Project& window_project(const HearingWindow& window) {
    static const model::Project empty;
    return window.update.snapshot ? *window.update.snapshot : empty;
}

void send_command(HearingWindow& window, gui::GuiCommand command) {
    const bool counted = gui::counts_as_finished(command.index());
    std::optional<std::string> refused = window.sender ? window.sender(std::move(command)) : std::string("closed");
    if (refused) {
        window.status_error = gui::tr_format("Control queue: {}. Please retry.", *refused);
        return;
    }
    if (counted) ++window.sent_commands;
}

void say_after_sent(HearingWindow& window, std::string text) {
    say_after_command(window.speech, window.sent_commands, std::move(text));
}

void say(HearingWindow& window, std::string text) { say_now(window.speech, std::move(text)); }

double current_position(const HearingWindow& window) {
    if (window.dragged_playhead) return *window.dragged_playhead;
    const auto& playback = window.update.playback;
    if (playback && playback->playing) return window.displayed_playhead;
    if (!playback) return window.cursor;
    return playback->sample_rate ? static_cast<double>(playback->frame) / playback->sample_rate : 0.0;
}

const model::Track* current_track(const HearingWindow& window, std::size_t* index) {
    const model::Project& project = window_project(window);
    if (project.tracks.empty()) return nullptr;
    if (const model::Track* track = selected_track(window, index)) return track;
    if (index) *index = 0;
    return &project.tracks.front();
}

const model::Track* selected_track(const HearingWindow& window, std::size_t* index) {
    if (!window.selected_track) return nullptr;
    const model::Project& project = window_project(window);
    auto found = model::project_track_index(project, *window.selected_track);
    if (!found) return nullptr;
    if (index) *index = *found;
    return &project.tracks[*found];
}

std::vector<model::ClipId> selected_clip_list(const HearingWindow& window) {
    return {window.selected_clips.begin(), window.selected_clips.end()};
}

void install_key_bindings(HearingWindow& window, KeyBindings bindings) {
    if (!bindings.warnings.empty()) say(window, fmt::format("{}", fmt::join(bindings.warnings, ". ")));
    window.key_bindings = std::move(bindings);
}

void open_screen(HearingWindow& window, ScreenKind kind, std::uint64_t target) {
    HearingScreen screen;
    screen.kind = kind;
    screen.target = target;
    if (kind == ScreenKind::Rename) {
        if (const model::Track* track = model::project_track_by_id(window_project(window), model::TrackId{target}))
            screen.text = track->name;
    }
    if (window.screen) screen.parent = std::make_shared<HearingScreen>(std::move(*window.screen));
    window.screen = std::move(screen);
}

double cursor_step_target(const model::Project& project, double position, double step_beats, bool forward) {
    const double denominator = project.time_signature.denominator;
    const double step = (4.0 / denominator) * (60.0 / std::max(project.tempo_bpm, 1.0)) * step_beats;
    const double d = position / step;
    const double n = forward ? std::floor(d + kTolerance) + 1.0 : std::ceil(d - kTolerance) - 1.0;
    return std::max(step * n, 0.0);
}

namespace {

// The script option that limits an analysis to the locators; empty when they are not set.
std::string locator_range(const model::Project& project) {
    if (const auto& locators = project.view.locators; locators && locators->first < locators->second)
        return fmt::format("start: {}, end: {}", core::ron_float_text(locators->first),
                           core::ron_float_text(locators->second));
    return {};
}

}  // namespace

std::string loudness_script(const model::Project& project, std::optional<model::TrackId> track) {
    std::string options = locator_range(project);
    std::string name = gui::tr("Mix");
    if (track) {
        if (!options.empty()) options += ", ";
        options += fmt::format("track: {}", track->value);
        const auto index = model::project_track_index(project, *track);
        name = index ? project.tracks[*index].name : std::string();
    }
    std::string said = gui::tr_format("{}: {} LUFS, true peak {} dBTP, range {} LU", "${name}",
                                      "${f(m.integrated_lufs)}", "${f(m.true_peak_dbtp)}",
                                      "${f(m.loudness_range_lu)}");
    std::replace(said.begin(), said.end(), '`', '\'');
    // A measurement that cannot be made (an empty project, a track that is gone) is answered with
    // its reason, spoken like a result, instead of ending the script with an error nobody hears.
    std::string refused = gui::tr_format("{}: {}", "${name}", "${e}");
    std::replace(refused.begin(), refused.end(), '`', '\'');
    std::string script;
    script += fmt::format("let name = {};\n", json_string(name));
    script += fmt::format("let m = ();\ntry {{ m = measure(#{{{}}}); }} catch (e) {{ say(`{}`); }}\n", options, refused);
    script += "fn f(v) { if v == () { \"\u2014\" } else { `${(v * 10.0).round() / 10.0}` } }\n";
    script += fmt::format("if m != () {{ say(`{}`); }}", said);
    return script;
}

std::string describe_track_script(const model::Project& project, const model::Track& track) {
    const std::string range = locator_range(project);
    std::string parts;
    for (std::string_view word : {"drums", "kick", "bass", "pad", "keys", "lead", "vocal", "texture", "silent"}) {
        if (!parts.empty()) parts += ", ";
        parts += fmt::format("{}: {}", word, json_string(gui::tr(word)));
    }
    std::string said = gui::tr_format("{}: {}, {}% sure, level {} dB, {}, {}", "${name}", "${part}",
                                      "${(d.confidence * 100.0).round().to_int()}",
                                      "${(d.level_db * 10.0).round() / 10.0}", "${tonal}", "${rhythm}");
    std::replace(said.begin(), said.end(), '`', '\'');
    std::string script;
    script += fmt::format("let name = {};\n", json_string(track.name));
    script += fmt::format("let d = describe_track({}, #{{{}}});\n", track.id.value, range);
    script += fmt::format("let parts = #{{{}}};\n", parts);
    script += "let part = parts[d.part];\n";
    script += "if part == () { part = d.part; }\n";
    script += fmt::format("let tonal = if d.tonal {{ {} }} else {{ {} }};\n", json_string(gui::tr("tonal")),
                          json_string(gui::tr("atonal")));
    script += fmt::format("let rhythm = if d.rhythmic {{ {} }} else {{ {} }};\n", json_string(gui::tr("rhythmic")),
                          json_string(gui::tr("sustained")));
    script += fmt::format("say(`{}`);", said);
    return script;
}

void run_bound_command(HearingWindow& window, const BoundCommand& command) {
    if (const auto* builtin = std::get_if<KeyCommand>(&command)) return run_key_command(window, *builtin);
    send_command(window, gui::cmd::RunScript{std::get<CustomCommand>(command).rhai});
}

void run_key_command(HearingWindow& window, KeyCommand command) {
    using K = KeyCommand;
    const model::Project& project = window_project(window);
    const double numerator = project.time_signature.numerator == 0 ? 1.0 : project.time_signature.numerator;
    switch (command) {
    case K::PreviousTrack: return navigate_track(window, -1);
    case K::NextTrack: return navigate_track(window, +1);
    case K::PreviousClip: return navigate_clip(window, false);
    case K::NextClip: return navigate_clip(window, true);
    case K::NudgeBack: return move_cursor(window, 0.01, false);
    case K::NudgeForward: return move_cursor(window, 0.01, true);
    case K::NudgeBack10: return move_cursor(window, 0.1, false);
    case K::NudgeForward10: return move_cursor(window, 0.1, true);
    case K::BeatBack: return move_cursor(window, 1.0, false);
    case K::BeatForward: return move_cursor(window, 1.0, true);
    case K::BarBack: return move_cursor(window, numerator, false);
    case K::BarForward: return move_cursor(window, numerator, true);
    case K::ProjectEnd: {
        double end = 0.0;
        for (const model::Track& track : project.tracks) {
            for (const model::Clip& clip : track.clips) end = std::max(end, clip.timeline_start_sec + clip.duration_sec);
            for (const model::MidiClip& clip : track.midi_clips)
                end = std::max(end, clip.timeline_start_sec + clip.duration_sec);
        }
        seek_to(window, end);
        return say(window, fmt::format("{}, {}", gui::tr("Project end"), position_text(project, end)));
    }
    case K::ReportPosition: {
        std::string text = position_text(project, current_position(window));
        if (window.update.playback && window.update.playback->playing) text += ", " + gui::tr("playing");
        return say(window, std::move(text));
    }
    case K::ReportTrack: {
        std::size_t index = 0;
        const model::Track* track = current_track(window, &index);
        if (!track) return no_tracks(window);
        return say(window, track_report(project, index, *track));
    }
    case K::ReportClip: {
        auto text = clip_description(project, selected_clip_list(window));
        return say(window, text ? std::move(*text) : gui::tr("No clip selected"));
    }
    case K::VolumeUp: return step_volume(window, +1.0);
    case K::VolumeDown: return step_volume(window, -1.0);
    case K::PanLeft: return step_pan(window, -0.05);
    case K::PanRight: return step_pan(window, +0.05);
    case K::Mute:
    case K::Solo: {
        const model::Track* track = current_track(window);
        if (!track) return;
        if (command == K::Mute) {
            const bool was = track->muted;
            send_command(window, gui::cmd::SetTrackMuted{track->id, !was});
            return say_after_sent(window, gui::tr(was ? "Unmuted" : "Muted"));
        }
        const bool was = track->soloed;
        send_command(window, gui::cmd::SetTrackSoloed{track->id, !was});
        return say_after_sent(window, gui::tr(was ? "Solo off" : "Solo"));
    }
    case K::Record: return toggle_record(window);
    case K::ActionList: return open_screen(window, ScreenKind::Actions, 0);
    case K::FxChain:
    case K::ContextMenu:
    case K::RenameTrack: {
        const model::Track* track = current_track(window);
        if (!track) return no_tracks(window);
        if (command == K::FxChain) return open_screen(window, ScreenKind::InsertsAndSends, track->id.value);
        if (command == K::RenameTrack) return open_screen(window, ScreenKind::Rename, track->id.value);
        if (!window.selected_clips.empty() && !window.track_navigated)
            return open_screen(window, ScreenKind::ClipMenu, window.selected_clips.begin()->value);
        return open_screen(window, ScreenKind::TrackMenu, track->id.value);
    }
    case K::ReportPeak: {
        const model::Track* track = selected_track(window);
        if (!track) return no_tracks(window);
        HeldPeak peak;
        if (auto it = window.held_peaks.find(track->id); it != window.held_peaks.end()) peak = it->second;
        return say(window, gui::tr_format("{} peak: {}", track->name, peak_text(peak.left, peak.right)));
    }
    case K::ReportMasterPeak: {
        const HeldPeak peak = std::exchange(window.master_peak, HeldPeak{});
        std::string text = gui::tr_format("Master peak: {}", peak_text(peak.left, peak.right));
        if (std::max(peak.left, peak.right) >= 1.0f) text += ", " + gui::tr("clipping");
        return say(window, std::move(text));
    }
    case K::MixLoudness: return call(window.hooks.mix_loudness, window);
    case K::TrackLoudness: {
        const model::Track* track = current_track(window);
        if (!track) return no_tracks(window);
        if (window.hooks.track_loudness) window.hooks.track_loudness(window, track->id);
        return;
    }
    case K::DescribeTrack: {
        const model::Track* track = selected_track(window);
        if (!track) return no_tracks(window);
        say(window, gui::tr("Listening\u2026"));
        return send_command(window, gui::cmd::RunScript{describe_track_script(project, *track)});
    }
    case K::ClipNotes: {
        if (window.selected_clips.empty()) return say(window, gui::tr("No clip selected"));
        return open_screen(window, ScreenKind::Notes, window.selected_clips.begin()->value);
    }
    case K::AutomationRead:
    case K::AutomationWrite:
    case K::AutomationLane: {
        const model::Track* track = current_track(window);
        if (!track || track->folder) return no_tracks(window);
        const bool read = model::automation_enabled(project, track->id);
        const bool write = model::automation_write_armed(project, track->id);
        if (command == K::AutomationRead) return set_track_automation(window, *track, !read, write);
        if (command == K::AutomationWrite) return set_track_automation(window, *track, read, !write);
        const model::TrackId id = track->id;
        if (window.hooks.toggle_lane) window.hooks.toggle_lane(window, id);
        const bool shown = window.hooks.lane_shown && window.hooks.lane_shown(window, id);
        return say(window, gui::tr(shown ? "Automation lane shown" : "Automation lane hidden"));
    }
    case K::PlayStop: return play_or_stop(window);
    case K::Pause:
        if (window.update.playback && window.update.playback->playing) {
            window.speech.pause_requested = true;
            return send_command(window, gui::cmd::PlayPause{});
        }
        return play_or_stop(window);
    case K::ToStart:
        seek_to(window, 0.0);
        return say(window, gui::tr("Start of project"));
    case K::Save: return call(window.hooks.save, window);
    case K::Undo:
        if (!window.update.can_undo) return say(window, gui::tr("Nothing to undo"));
        send_command(window, gui::cmd::Undo{});
        return say_after_sent(window, gui::tr("Undone"));
    case K::Redo:
        if (!window.update.can_redo) return say(window, gui::tr("Nothing to redo"));
        send_command(window, gui::cmd::Redo{});
        return say_after_sent(window, gui::tr("Redone"));
    case K::Metronome: return call(window.hooks.metronome, window);
    case K::AutoScroll: return call(window.hooks.auto_scroll, window);
    case K::Mixer: return call(window.hooks.mixer, window);
    }
}

}  // namespace daw::hearing
