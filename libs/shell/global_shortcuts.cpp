#include "shell/global_shortcuts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <GLFW/glfw3.h>

#include "gui/text.hpp"
#include "shell/project_actions.hpp"
#include "shell/shortcut_keys.hpp"

namespace daw::shell {

namespace {

bool playing(const WindowState& state) { return state.update.playback && state.update.playback->playing; }

double reported_playhead(const WindowState& state) {
    const auto& pb = state.update.playback;
    if (pb && pb->sample_rate > 0) return double(pb->frame) / double(pb->sample_rate);
    return state.idle_position;
}

void save(const ViewHost& host, FrameContext& ctx, bool save_as) {
    commit_track_rename(ctx.state);
    if (!save_as && ctx.update().project_path) ctx.send(gui::cmd::SaveProject{*ctx.update().project_path});
    else host.run_action(kActionSaveAsDialog, ctx);
}

void undo_or_redo(FrameContext& ctx, bool redo) {
    WindowState& state = ctx.state;
    const bool allowed = redo ? state.update.can_redo : state.update.can_undo;
    if (!allowed) {
        announce(state, gui::tr(redo ? "Nothing to redo" : "Nothing to undo"));
        return;
    }
    if (redo) ctx.send(gui::cmd::Redo{});
    else ctx.send(gui::cmd::Undo{});
    announce(state, gui::tr(redo ? "Redone" : "Undone"), state.commands_sent);
}

void select_all_clips(WindowState& state) {
    state.selected_clips.clear();
    if (const model::Project* project = shown_project(state))
        for (const model::Track& track : project->tracks)
            for (const model::Clip& clip : track.clips) state.selected_clips.push_back(clip.id);
    std::sort(state.selected_clips.begin(), state.selected_clips.end());
    state.selected_clips.erase(std::unique(state.selected_clips.begin(), state.selected_clips.end()),
                               state.selected_clips.end());
}

void delete_selection(FrameContext& ctx) {
    WindowState& state = ctx.state;
    if (state.header_focus) {
        if (state.selected_track) {
            ctx.send(gui::cmd::DeleteTrack{*state.selected_track});
            state.selected_track.reset();
            state.header_focus = false;
        }
        return;
    }
    if (state.selected_clips.empty()) return;
    std::vector<std::uint64_t> clips;
    for (model::ClipId id : state.selected_clips) clips.push_back(id.value);
    ctx.send(gui::cmd::RemoveClips{std::move(clips)});
    state.selected_clips.clear();
    state.focused_clip.reset();
}

void locators_from_selection(FrameContext& ctx) {
    WindowState& state = ctx.state;
    const auto span = selection_span(state);
    if (!span) return;
    const auto [start, end] = *span;
    state.locators_active = end - start >= 0.01;
    state.locator_left = start;
    state.locator_right = end;
    // The project keeps them: they are saved with it, and undo sees them.
    if (const model::Project* project = shown_project(state)) {
        model::ProjectView view = project->view;
        view.locators = state.locators_active ? std::optional{std::pair{start, end}} : std::nullopt;
        ctx.send(gui::cmd::SetProjectView{std::move(view)});
    }
    if (state.update.playback && state.update.playback->loop_enabled) {
        if (end - start >= 0.01) ctx.send(gui::cmd::SetLoop{start, end});
        else ctx.send(gui::cmd::LoopWholeProject{true});
    }
}

}  // namespace

std::optional<std::pair<double, double>> selection_span(const WindowState& state) {
    const model::Project* project = shown_project(state);
    if (!project) return std::nullopt;
    double start = std::numeric_limits<double>::infinity(), end = -std::numeric_limits<double>::infinity();
    auto take = [&](double s, double e) {
        start = std::min(start, std::max(s, 0.0));
        end = std::max(end, e);
    };
    const bool any_clip = !state.selected_clips.empty() || state.focused_clip;
    const auto picked = [&](model::ClipId id) {
        return state.focused_clip == id || std::binary_search(state.selected_clips.begin(), state.selected_clips.end(), id);
    };
    for (const model::Track& track : project->tracks) {
        const bool whole_track = !any_clip && state.selected_track == track.id;
        for (const model::Clip& clip : track.clips)
            if (whole_track || picked(clip.id)) take(clip.timeline_start_sec, clip.timeline_start_sec + clip.duration_sec);
        for (const model::MidiClip& clip : track.midi_clips)
            if (whole_track || picked(clip.id)) take(clip.timeline_start_sec, clip.timeline_start_sec + clip.duration_sec);
        for (const model::VideoClip& clip : track.video_clips)
            if (picked(clip.id)) take(clip.timeline_start_sec, clip.timeline_start_sec + clip.duration_sec);
    }
    if (!std::isfinite(start) || !std::isfinite(end)) return std::nullopt;
    return std::pair{start, end};
}

void play_or_stop(FrameContext& ctx) {
    WindowState& state = ctx.state;
    if (playing(state)) {
        const double start = state.play_started ? state.play_start_position : state.last_idle_position;
        ctx.send(gui::cmd::PlayPause{});
        if (state.settings.stop_returns) {
            state.idle_position = start;
            ctx.send(gui::cmd::SeekPlayhead{start});
        }
        return;
    }
    const double start = state.edit_cursor ? *state.edit_cursor
                         : state.update.playback ? reported_playhead(state)
                                                 : state.idle_position;
    state.play_started = true;
    state.play_start_position = start;
    ctx.send(gui::cmd::SeekPlayhead{start});
    ctx.send(gui::cmd::PlayPause{});
}

void play_or_pause(FrameContext& ctx) {
    if (playing(ctx.state)) {
        ctx.state.pause_announced = true;
        ctx.send(gui::cmd::PlayPause{});
        return;
    }
    play_or_stop(ctx);
}

void project_screen_keys(const ViewHost& host, FrameContext& ctx, bool text_focus, int held_mods) {
    WindowState& state = ctx.state;
    InputFrame& input = ctx.input;
    if (state.prompt) return;
    const FileKeys keys = global_file_keys(input, text_focus);
    if (keys.open) host.run_action(kActionOpenDialog, ctx);
    if (keys.save || keys.save_as) save(host, ctx, keys.save_as);
    if (keys.import) host.run_action(kActionImportDialog, ctx);
    if (keys.undo) undo_or_redo(ctx, false);
    if (keys.redo) undo_or_redo(ctx, true);
    if (keys.play_stop) play_or_stop(ctx);
    if (keys.play_pause) play_or_pause(ctx);
    if (keys.to_start) {
        state.idle_position = 0.0;
        ctx.send(gui::cmd::SeekPlayhead{0.0});
        announce(state, gui::tr("Start of project"));
    }
    if (keys.export_dawproject) host.run_action(kActionExportDawprojectDialog, ctx);
    if (input.take_key({GLFW_KEY_N, kModCtrl})) {
        commit_track_rename(state);
        state.start_opened_unsaved = state.update.unsaved;
        state.screen = Screen::Start;
        host.run_action(kActionNewProjectWizard, ctx);
    }
    if (input.take_key({GLFW_KEY_F3, 0})) host.run_action(kActionToggleVodadovevu, ctx);
    if (auto_scroll_key(input, text_focus, held_mods)) host.run_action(kActionToggleAutoScroll, ctx);
    if (metronome_key(input, text_focus, held_mods)) host.run_action(kActionToggleMetronome, ctx);
    if (loop_key(input, text_focus, held_mods)) locators_from_selection(ctx);
    if (!text_focus) {
        if (input.take_key({GLFW_KEY_I, kModAlt})) state.inspector_shown = !state.inspector_shown;
        if (input.take_key({GLFW_KEY_R, kModAlt})) host.run_action(kActionToggleReference, ctx);
        // Alt and a digit plays that variant of the A/B set; without a set, or past its last
        // variant, the key is left to others.
        const std::size_t variants = state.update.audition ? state.update.audition->variants.size() : 0;
        for (int n = 0; n < 9 && static_cast<std::size_t>(n) < variants; ++n)
            if (input.take_key({GLFW_KEY_1 + n, kModAlt})) ctx.send(gui::cmd::AbPlayVariant{std::uint64_t(n)});
        // Tools: 1 flips between selection and time stretch; the others pick their tool.
        if (!host.editor_tab_current(ctx, kEditorTabMidi)) {
            if (input.take_key({GLFW_KEY_1, 0})) state.tool = state.tool == 0 ? 1 : 0;
            if (auto tool = tool_keys(input)) state.tool = *tool;
            if (state.tool != 0 && !state.dragging && input.take_key({GLFW_KEY_ESCAPE, 0})) state.tool = 0;
        }
        if (!host.editor_keys_current(ctx, kEditorTabAudio) && !host.editor_keys_current(ctx, kEditorTabMidi)) {
            const SelectDeleteKeys sel = select_and_delete_keys(input);
            if (sel.select_all) select_all_clips(state);
            if (sel.remove) delete_selection(ctx);
        }
    }
    if (input.take_key({GLFW_KEY_F8, 0})) state.set_window_open(kVideoWindow, !state.window_open(kVideoWindow));
    if (!text_focus && input.take_key({GLFW_KEY_INSERT, 0})) host.run_action(kActionAddMarker, ctx);
}

void save_keys(const ViewHost& host, FrameContext& ctx) {
    if (ctx.state.prompt) return;
    const bool save_as = ctx.input.take_key({GLFW_KEY_S, kModCtrl | kModShift});
    if (save_as || ctx.input.take_key({GLFW_KEY_S, kModCtrl})) save(host, ctx, save_as);
}

void start_screen_shortcuts(const ViewHost& host, FrameContext& ctx, bool text_focus) {
    WindowState& state = ctx.state;
    if (!worker_caught_up(state) || state.prompt || text_focus) return;
    const StartScreenKeys keys = start_screen_keys(ctx.input);
    if (keys.open) host.run_action(kActionOpenDialog, ctx);
    if (keys.new_project) host.run_action(kActionNewProjectWizard, ctx);
    if (keys.close) {
        const model::Project* project = shown_project(state);
        if (state.update.project_path || (project && !project->tracks.empty())) state.screen = Screen::Project;
    }
}

void every_screen_keys(const ViewHost& host, FrameContext& ctx) {
    WindowState& state = ctx.state;
    if (ctx.input.take_key({GLFW_KEY_COMMA, kModCtrl})) state.set_window_open(kSettingsWindow, !state.window_open(kSettingsWindow));
    if (ctx.input.take_key({GLFW_KEY_F11, 0})) host.run_action(kActionToggleFullscreen, ctx);
    if (ctx.input.has_key({GLFW_KEY_ESCAPE, 0})) {
        bool closed = false;
        for (const char* id : {kSettingsWindow, kVersionsWindow, kStemsWindow})
            if (state.window_open(id)) {
                state.set_window_open(id, false);
                closed = true;
            }
        if (closed) ctx.input.take_key({GLFW_KEY_ESCAPE, 0});
    }
}

}  // namespace daw::shell
