// The arrange view's presses, clicks and double-clicks, and the focused lane's keys.
#include "arrange/view_parts.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "arrange/selection.hpp"
#include "arrange/track_menu.hpp"
#include "gui/text.hpp"
#include "model/queries.hpp"
#include "remote/arrange_utils.hpp"
#include "shell/a11y.hpp"
#include "shell/display_names.hpp"
#include "shell/editor_tabs.hpp"
#include "shell/file_drop.hpp"
#include "shell/screen_paint.hpp"
#include "shell/input_queue.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"
#include "shell/window_state.hpp"

namespace daw::arrange::view_parts {

namespace {

void select_track(Frame& fr, model::TrackId track) { fr.f.selected_track = track; }

// A click in a lane focuses it and selects the point hit (toggled with Shift or Ctrl); a click
// beside every point clears the selection.
void click_lane(Frame& fr, model::TrackId track, std::optional<std::size_t> hit, bool modifier) {
    const auto lane = lane_at(fr, track);
    if (!lane) return;
    fr.s.lane_focus = ArrangeState::LaneKey{track, lane->target};
    fr.s.lane_focus_at = std::chrono::steady_clock::now();
    const std::set<std::size_t>* selected = lane_selected(fr.s, track, lane->target);
    fr.s.lane_selection = ArrangeState::LaneSelection{
        track, lane->target, clicked_selection(selected ? *selected : std::set<std::size_t>{}, hit, modifier)};
}

// The focused lane's selected points that still exist.
std::set<std::size_t> focused_selection(const ArrangeState& s, std::size_t count) {
    std::set<std::size_t> out;
    if (!s.lane_focus) return out;
    if (const std::set<std::size_t>* selected = lane_selected(s, s.lane_focus->track, s.lane_focus->target))
        for (std::size_t i : *selected)
            if (i < count) out.insert(i);
    return out;
}

}  // namespace

const model::Clip* audio_clip_by_id(const model::Project& p, model::ClipId id, std::size_t* track_index) {
    for (std::size_t i = 0; i < p.tracks.size(); ++i)
        for (const model::Clip& c : p.tracks[i].clips)
            if (c.id == id) {
                if (track_index) *track_index = i;
                return &c;
            }
    return nullptr;
}

const model::MidiClip* midi_clip_by_id(const model::Project& p, model::ClipId id) {
    for (const model::Track& t : p.tracks)
        for (const model::MidiClip& c : t.midi_clips)
            if (c.id == id) return &c;
    return nullptr;
}

std::optional<FadedClip> faded_clip(const model::Project& p, model::ClipId id) {
    std::size_t index = 0;
    if (const model::Clip* c = audio_clip_by_id(p, id, &index))
        return FadedClip{{c->fade_in_sec, c->fade_out_sec}, c->timeline_start_sec, c->duration_sec, index};
    for (std::size_t i = 0; i < p.tracks.size(); ++i)
        for (const model::VideoClip& c : p.tracks[i].video_clips)
            if (c.id == id) return FadedClip{{c.fade_in_sec, c.fade_out_sec}, c.timeline_start_sec, c.duration_sec, i};
    return std::nullopt;
}

double source_length(const model::Project& p, const model::Clip& clip) {
    for (const model::AudioSource& s : p.audio_sources)
        if (s.id == clip.source_id && s.sample_rate > 0) return double(s.duration_frames) / s.sample_rate;
    return clip.source_offset_sec + clip.duration_sec;
}

std::optional<std::size_t> row_under(const Frame& fr, float y) {
    return track_index_at(fr.s.view, fr.p, fr.rows, y - fr.g.rows_top);
}

// The project's view with the window's locators, and the pinned tracks when they change.
void send_view(Frame& fr, std::optional<std::vector<model::TrackId>> pinned) {
    model::ProjectView view = fr.p.view;
    view.locators = fr.f.locators.active ? std::optional{std::pair{fr.f.locators.left, fr.f.locators.right}} : std::nullopt;
    if (pinned) view.pinned = std::move(*pinned);
    fr.f.send(cmd::SetProjectView{std::move(view)});
}

void send_lane(Frame& fr, model::TrackId track, const LaneTarget& target, std::vector<model::AutomationPoint> points) {
    fr.f.send(lane_command(track, target, std::move(points)));
}

// The focused lane's keys, each edit one command: Delete or Backspace removes the selected points,
// Ctrl+C copies them, Ctrl+X cuts them, Ctrl+V pastes the copied points with the first of them at
// the playhead (on the grid), keeping their spacing, and selects them.
void lane_keys(Frame& fr) {
    ArrangeState& s = fr.s;
    const bool remove = std::exchange(s.lane_remove, false), copy = std::exchange(s.lane_copy, false);
    const bool cut = std::exchange(s.lane_cut, false), paste = std::exchange(s.lane_paste, false);
    if (!s.lane_focus) return;
    const auto shown = s.automation.shown_lanes.find(s.lane_focus->track);
    if (shown == s.automation.shown_lanes.end() || !(shown->second == s.lane_focus->target)) {
        s.lane_focus.reset();  // the track no longer shows that lane
        return;
    }
    const auto lane = lane_at(fr, s.lane_focus->track);
    if (!lane) return;
    const model::TrackId track = s.lane_focus->track;
    const std::set<std::size_t> selected = focused_selection(s, lane->points.size());
    if ((copy || cut) && !selected.empty()) s.lane_clipboard = copy_selected_points(lane->points, selected);
    if ((remove || cut) && !selected.empty()) {
        send_lane(fr, track, lane->target, remove_points(lane->points, selected));
        s.lane_selection.reset();
    } else if (paste && !s.lane_clipboard.empty()) {
        const double at = std::max(snap_time(fr.f.playhead_sec, fr.step(false)), 0.0);
        PastedPoints pasted = paste_lane_points(lane->points, s.lane_clipboard, at, lane->range);
        send_lane(fr, track, lane->target, std::move(pasted.points));
        s.lane_selection = ArrangeState::LaneSelection{track, lane->target, std::move(pasted.pasted)};
    }
}

void on_press(Frame& fr, const Target& t, bool modifier) {
    switch (t.kind) {
    case Target::Kind::Clip:
    case Target::Kind::MidiClip:
    case Target::Kind::VideoClip:
        select_track(fr, t.track);
        fr.f.focused_clip = t.clip;
        if (t.zone != Zone::Body) fr.f.selected_clips.assign(1, t.clip);
        else if (modifier || !fr.selected(t.clip)) clip_click_select(fr.f.selected_clips, t.clip, SelectPress::Click, modifier);
        break;
    case Target::Kind::Header:
    case Target::Kind::TrackName:
        select_track(fr, t.track);
        fr.f.selected_clips.clear();
        break;
    case Target::Kind::Take:
        select_track(fr, t.track);
        fr.f.focused_clip = t.clip;
        fr.f.selected_clips.assign(1, t.clip);
        if (fr.f.window) fr.f.window->header_focus = false;
        break;
    default: break;
    }
}

void on_click(Frame& fr, const Target& t, float x, float y, bool modifier) {
    switch (t.kind) {
    case Target::Kind::Clip:
    case Target::Kind::MidiClip:
    case Target::Kind::VideoClip:
        fr.s.lane_focus.reset();
        if (!modifier && t.zone == Zone::Body) fr.f.selected_clips.assign(1, t.clip);
        break;
    case Target::Kind::LanePoint: click_lane(fr, t.track, t.index, modifier); break;
    case Target::Kind::LaneCurve: click_lane(fr, t.track, std::nullopt, modifier); break;
    case Target::Kind::ClipTool: {
        const double at = time_at_x_snapped(x, fr.map, fr.step(ImGui::GetIO().KeyCtrl));
        if (auto sent = clip_tool_command(fr.p, fr.f.selected_clips, fr.f.tool, t.clip, at, fr.s.paint_colour))
            fr.f.send(std::move(*sent));
        break;
    }
    case Target::Kind::TrackName:
        if (const model::Track* track = model::project_track_by_id(fr.p, t.track))
            fr.s.header_rename = ArrangeState::HeaderRename{track->id, track->name, true, {}};
        break;
    case Target::Kind::TrackPin: {
        std::vector<model::TrackId> pins = fr.s.view.pinned_tracks;
        std::erase(pins, t.track);
        send_view(fr, std::move(pins));
        break;
    }
    case Target::Kind::HeaderButton: {
        const model::Track* track = model::project_track_by_id(fr.p, t.track);
        if (!track) break;
        switch (t.button) {
        case HeaderButton::Mute: fr.f.send(cmd::SetTrackMuted{track->id, !track->muted}); break;
        case HeaderButton::Solo: fr.f.send(cmd::SetTrackSoloed{track->id, !track->soloed}); break;
        case HeaderButton::Read:
            fr.f.send(cmd::SetAutomationModes{track->id, !model::automation_enabled(fr.p, track->id),
                                              model::automation_write_armed(fr.p, track->id)});
            break;
        case HeaderButton::Write:
            fr.f.send(cmd::SetAutomationModes{track->id, model::automation_enabled(fr.p, track->id),
                                              !model::automation_write_armed(fr.p, track->id)});
            break;
        case HeaderButton::Lane: toggle_lane(fr.s.automation, *track); break;
        case HeaderButton::Mono: fr.f.send(cmd::SetTrackMono{track->id, !track->mono}); break;
        case HeaderButton::Takes:
            if (!fr.s.shown_takes.erase(track->id)) fr.s.shown_takes.insert(track->id);
            break;
        }
        break;
    }
    case Target::Kind::FolderToggle:
        if (!fr.s.view.closed_folders.erase(t.track)) fr.s.view.closed_folders.insert(t.track);
        break;
    case Target::Kind::RulerSeek: {
        const double at = seek_time(x, fr.map, project_end_sec(fr.p));
        fr.f.idle_position = at;
        fr.f.send(cmd::SeekPlayhead{at});
        break;
    }
    case Target::Kind::Marker: {
        const auto sorted = sorted_parts(fr.p.parts);
        if (t.index >= sorted.size()) break;
        fr.f.idle_position = sorted[t.index].start_sec;
        fr.f.send(cmd::SeekPlayhead{sorted[t.index].start_sec});
        break;
    }
    case Target::Kind::AddMarker:
        fr.f.send(cmd::AddPartMarker{gui::tr_format("Part {}", fr.p.parts.size() + 1), std::max(fr.f.playhead_sec, 0.0),
                                     project_end_sec(fr.p)});
        break;
    case Target::Kind::Lanes:
        if (!modifier) {
            fr.f.selected_clips.clear();
            fr.f.focused_clip.reset();
        }
        if (auto i = row_under(fr, y)) select_track(fr, fr.p.tracks[*i].id);
        break;
    case Target::Kind::Lane:
        // A click on the line adds a point there.
        // (Not the second click of a double-click, which adds its own point.)
        if (const auto lane = lane_at(fr, t.track); lane && lane->line_hit(x, y) && ImGui::GetIO().MouseClickedLastCount[0] < 2) {
            auto [points, index] = lane->point_added(x, y);
            send_lane(fr, t.track, lane->target, std::move(points));
            click_lane(fr, t.track, index, false);
        } else {
            click_lane(fr, t.track, std::nullopt, modifier);
        }
        break;
    case Target::Kind::LaneMenu:
        fr.s.menu = ArrangeState::Menu{ArrangeState::Menu::Kind::LaneChooser, t.track, {}, 0};
        ImGui::OpenPopup(kMenuPopup);
        break;
    case Target::Kind::LaneHide:
        if (const model::Track* track = model::project_track_by_id(fr.p, t.track)) toggle_lane(fr.s.automation, *track);
        break;
    default: break;
    }
}

void on_double_click(Frame& fr, const Target& t, float x, float y, bool ctrl) {
    switch (t.kind) {
    case Target::Kind::Gain:
        if (const model::Clip* c = audio_clip_by_id(fr.p, t.clip); c && c->gain_db != 0)
            fr.f.send(cmd::SetClipsGain{{c->id}, 0.0});
        break;
    case Target::Kind::Fade:
        if (const auto c = faded_clip(fr.p, t.clip)) {
            if (t.fade == FadeKind::In && c->fades.in > 0) fr.f.send(cmd::SetClipFades{t.clip, 0.0, c->fades.out});
            if (t.fade == FadeKind::Out && c->fades.out > 0) fr.f.send(cmd::SetClipFades{t.clip, c->fades.in, 0.0});
        }
        break;
    case Target::Kind::Lanes:
    case Target::Kind::TracksEmpty:
        if (y - fr.g.rows_top >= fr.rows_total) fr.f.send(cmd::AddNumberedTrack{ctrl});
        break;
    case Target::Kind::Clip:
    case Target::Kind::MidiClip:
        // The clip opens in its editor tab (or that tab's own window comes to the front).
        fr.f.focused_clip = t.clip;
        if (fr.f.window)
            fr.f.window->open_editor_tab = t.kind == Target::Kind::Clip ? shell::kTabAudioEditor : shell::kTabMidiEditor;
        break;
    case Target::Kind::Marker: {
        const auto sorted = sorted_parts(fr.p.parts);
        if (t.index < sorted.size()) fr.s.part_rename = ArrangeState::PartRename{sorted[t.index].name, sorted[t.index].name, true};
        break;
    }
    case Target::Kind::Take: fr.f.send(cmd::BringClipToFront{t.clip}); break;  // also when it is on top already
    case Target::Kind::VideoClip:
        if (fr.f.window) fr.f.window->set_window_open(shell::kVideoWindow, true);
        break;
    case Target::Kind::Lane:
        // Away from the points and the line (a click there already added one): a new point.
        if (const auto lane = lane_at(fr, t.track); lane && !lane->line_hit(x, y)) {
            auto [points, index] = lane->point_added(x, y);
            send_lane(fr, t.track, lane->target, std::move(points));
            click_lane(fr, t.track, index, false);
        }
        break;
    default: break;
    }
}

}  // namespace daw::arrange::view_parts
