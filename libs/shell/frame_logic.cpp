#include "shell/frame_logic.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "gui/control_pipes.hpp"
#include "gui/handler.hpp"
#include "gui/text.hpp"
#include "shell/project_actions.hpp"
#include "shell/screens.hpp"
#include "shell/themes.hpp"
#include "shell/translation.hpp"

namespace daw::shell {

std::size_t take_updates(WindowState& state) {
    std::size_t count = 0;
    while (auto update = state.control.updates.try_recv()) {
        ++count;
        if (update->finished_commands >= state.commands_sent) state.idle_position = update->last_position;
        for (const script::LiveTrackPeaks& levels : update->track_peaks) {
            auto& peak = state.peaks[levels.track];
            peak.first = std::max(peak.first, levels.left);
            peak.second = std::max(peak.second, levels.right);
        }
        gui::set_render_cancel_slot(update->progress);
        state.update = std::move(*update);
    }
    if (state.update.status_quiet && state.update.status_text && state.update.status_serial != state.toasted_status) {
        state.toasted_status = state.update.status_serial;
        push_toast(state, gui::tr_message(*state.update.status_text));
    }
    return count;
}

const std::optional<std::string>& status_error(const WindowState& state) {
    static const std::optional<std::string> none;
    return state.update.status_quiet ? none : state.update.status_text;
}

void send_watched_parameters(WindowState& state) {
    std::vector<model::InsertId> wanted = std::exchange(state.wanted_parameters, {});
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted != state.watched_parameters && send_command(state, gui::cmd::WatchInserts{wanted}))
        state.watched_parameters = std::move(wanted);
}

std::string window_title_for(const gui::GuiUpdate& update) {
    if (!update.snapshot) return kAppName;
    return fmt::format("{}{} — {}", update.snapshot->name, update.unsaved ? " *" : "", kAppName);
}

void open_project_command(WindowState& state, const std::filesystem::path& path) {
    auto text = gui::path_as_text(path);
    if (!text) {
        state.start_error = text.error();
        show_start_screen(state);
        return;
    }
    if (!send_command(state, gui::cmd::OpenProject{path})) return;
    state.start_error.reset();
    state.opening_command = state.commands_sent;
    state.opening_path = path;
    // Every open shows its progress: from the start screen, from the command line and from a
    // project, whose screen stays until the worker has the new one.
    note_opening(state, path);
    if (state.screen != Screen::Project) {
        state.screen = Screen::Waiting;
        state.awaited_command = state.commands_sent;
    }
}

void show_start_screen(WindowState& state) {
    state.screen = Screen::Start;
    state.start_opened_unsaved = state.update.unsaved;
}

void update_playhead(WindowState& state, std::chrono::steady_clock::time_point now) {
    using Seconds = std::chrono::duration<double>;
    const auto& pb = state.update.playback;
    if (pb && pb->playing && pb->sample_rate > 0) {
        const double reported = double(pb->frame) / double(pb->sample_rate);
        if (!state.play_started) {
            state.play_started = true;
            state.play_start_position = state.last_idle_position;
        }
        if (!state.reported_sample || state.reported_sample->position != reported)
            state.reported_sample = WindowState::PlayheadSample{reported, now};
        const double extrapolated = state.reported_sample->position + Seconds(now - state.reported_sample->at).count();
        double shown = extrapolated;
        if (state.shown_sample) {
            const double expected = state.shown_sample->position + Seconds(now - state.shown_sample->at).count();
            if (std::abs(extrapolated - expected) <= 0.25) shown = expected + (extrapolated - expected) * 0.12;
        }
        state.shown_sample = WindowState::PlayheadSample{shown, now};
        state.display_position = shown;
        return;
    }
    const double position = pb && pb->sample_rate > 0 ? double(pb->frame) / double(pb->sample_rate) : state.idle_position;
    state.play_started = false;
    state.last_idle_position = position;
    state.display_position = position;
    state.reported_sample.reset();
    state.shown_sample.reset();
}

void update_selection(WindowState& state) {
    const model::Project* project = shown_project(state);
    if (!project) return;
    if (state.selected_track) {
        const bool exists = std::any_of(project->tracks.begin(), project->tracks.end(),
                                        [&](const model::Track& t) { return t.id == *state.selected_track; });
        if (!exists) state.selected_track.reset();
    }
    if (!state.selected_track && !project->tracks.empty()) select_track(state, project->tracks.front().id);
    live_track_follows_selection(state);
    // Audio, MIDI and video clips are all selectable.
    const auto holds = [](const auto& clips, model::ClipId id) {
        return std::any_of(clips.begin(), clips.end(), [&](const auto& c) { return c.id == id; });
    };
    if (!state.selected_clips.empty())
        std::erase_if(state.selected_clips, [&](model::ClipId id) {
            return std::none_of(project->tracks.begin(), project->tracks.end(), [&](const model::Track& t) {
                return holds(t.clips, id) || holds(t.midi_clips, id) || holds(t.video_clips, id);
            });
        });
}

void note_recent_project(WindowState& state) {
    const auto& path = state.update.project_path;
    if (!path || (state.seen_project_path && std::equal(path->begin(), path->end(), state.seen_project_path->begin(),
                                                        state.seen_project_path->end())))
        return;
    state.seen_project_path = path;
    add_recent_project(state.recent, *path);
}

void apply_loaded_settings(WindowState& state, Settings settings) {
    set_language(settings.language);
    set_current_theme(settings.theme);
    state.settings = std::move(settings);
    if (state.settings.output_device) send_command(state, gui::cmd::SetSessionOutput{*state.settings.output_device});
    if (const auto& input = state.settings.input_device)
        send_command(state, gui::cmd::SetAudioInput{std::nullopt, input->name, input->first, input->second});
}

void update_screen(WindowState& state) {
    switch (state.screen) {
        case Screen::Waiting:
            if (state.update.finished_commands >= state.commands_sent &&
                state.update.finished_commands >= state.awaited_command) {
                if (status_error(state)) {
                    state.start_error = status_error(state);
                    show_start_screen(state);
                } else {
                    state.screen = Screen::Project;
                }
            }
            break;
        case Screen::Start:
            if (state.update.unsaved && !state.start_opened_unsaved) state.screen = Screen::Project;
            break;
        case Screen::Project: break;
    }
}

std::vector<float> stacked_heights(const std::vector<StackedPanel>& panels, float room, float least) {
    float fixed = 0.0f, yielding = 0.0f;
    for (const StackedPanel& p : panels) (p.yields ? yielding : fixed) += p.size;
    const float left = std::max(room - least - fixed, 0.0f);
    const float scale = yielding > left ? left / yielding : 1.0f;
    std::vector<float> heights;
    heights.reserve(panels.size());
    // A view is never given no height at all, which the toolkit would take as "fit the content".
    for (const StackedPanel& p : panels) heights.push_back(p.yields ? std::max(p.size * scale, 1.0f) : p.size);
    return heights;
}

}  // namespace daw::shell
