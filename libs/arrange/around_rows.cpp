// Around the arrange view's rows: the track list's edge, the hint in an empty project, the drop
// geometry for files from the desktop, drops from the audio browser and the scroll and zoom bars.
#include "arrange/view_parts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "arrange/drops.hpp"
#include "arrange/menu_entries.hpp"
#include "arrange/scroll_zoom.hpp"
#include "arrange/track_menu.hpp"
#include "arrange/video_rows.hpp"
#include "arrange/waveform_size.hpp"
#include "gui/text.hpp"
#include "remote/arrange_utils.hpp"
#include "shell/a11y.hpp"
#include "shell/display_names.hpp"
#include "shell/drag_payloads.hpp"
#include "shell/file_drop.hpp"
#include "shell/fonts.hpp"
#include "shell/paint.hpp"
#include "shell/screen_paint.hpp"
#include "shell/input_queue.hpp"
#include "shell/small_panels.hpp"
#include "shell/view_host.hpp"
#include "shell/window_state.hpp"

namespace daw::arrange::view_parts {

// The edge between the track list and the lanes: dragged, it widens or narrows the list.
void list_edge(Frame& fr, ImVec2 mouse) {
    const Rect edge{fr.g.lanes_left - 3.0, fr.g.view_top, fr.g.lanes_left + 3.0, fr.g.view_bottom};
    fr.region(edge, {Target::Kind::ListEdge});
    const bool dragged = fr.s.press && fr.s.press->dragging && fr.s.press->target.kind == Target::Kind::ListEdge;
    const bool hovered = edge.contains(mouse.x, mouse.y) && ImGui::IsWindowHovered();
    if (dragged || hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (!dragged) ImGui::SetTooltip("%s", gui::tr("Drag to widen or narrow the track list").c_str());
    }
    fr.dl->AddLine({fr.g.lanes_left, fr.g.view_top}, {fr.g.lanes_left, fr.g.view_bottom},
                   col(dragged || hovered ? fr.pal.accent : fr.pal.border), dragged || hovered ? 2.0f : 1.0f);
    fr.publish(Role::Slider, "track-list-edge", gui::tr("Track list width"), edge, fmt::format("{:g}", fr.list));
}

void centred_text(Frame& fr, const shell::Fonts* fonts, shell::FontFamily family, float size, ImVec2 centre,
                  const Colour& colour, std::string_view text, float align) {
    ImFont* font = fonts ? fonts->font(family, size) : ImGui::GetFont();
    const float px = fonts ? fonts->pixel_size(family, size) : size;
    const ImVec2 extent = font->CalcTextSizeA(px, 1e9f, 0, text.data(), text.data() + text.size());
    fr.dl->AddText(font, px, {centre.x - extent.x * align, centre.y - extent.y / 2}, col(colour), text.data(),
                   text.data() + text.size());
}

// A project without tracks: how to begin.
void empty_project_hint(Frame& fr) {
    using shell::FontFamily;
    const ImVec2 c{(fr.g.view_left + fr.g.view_right) / 2 + fr.list / 2, (fr.g.view_top + fr.g.view_bottom) / 2};
    shell::paint_glow(fr.dl, c.x, c.y - 40, 190, shell::scale_colour(fr.pal.accent, 0.08f));
    shell::paint_brand_mark(fr.dl, shell::ScreenRect{c.x - 75, c.y - 167, c.x + 75, c.y - 17});
    const std::string title = gui::tr("Your next session starts here");
    const std::string line = gui::tr("Drop in some audio or open a saved project");
    centred_text(fr, fr.f.fonts, FontFamily::Display, 22, {c.x, c.y + 6}, fr.pal.text, title);
    centred_text(fr, fr.f.fonts, FontFamily::Proportional, 14, {c.x, c.y + 38}, fr.pal.text_weak, line);
    fr.publish(Role::Label, "empty-hint", title, Rect{c.x - 200.0, c.y - 10.0, c.x + 200.0, c.y + 50.0}, line);
    const std::pair<const char*, const char*> cards[] = {{"Ctrl+I", "Import audio"}, {"Ctrl+O", "Open project"}};
    for (int k = 0; k < 2; ++k) {
        const ImVec2 mid{c.x + (k == 0 ? -86.0f : 86.0f), c.y + 80};
        const ImVec2 a{mid.x - 80, mid.y - 15}, b{mid.x + 80, mid.y + 15};
        fr.dl->AddRectFilled(a, b, col(fr.pal.control, 0.6f), 15.0f);
        fr.dl->AddRect(a, b, col(fr.pal.border), 15.0f);
        centred_text(fr, fr.f.fonts, FontFamily::Monospace, 11, {a.x + 14, mid.y}, fr.pal.accent, cards[k].first, 0.0f);
        centred_text(fr, fr.f.fonts, FontFamily::Proportional, 12, {b.x - 14, mid.y}, fr.pal.text_weak,
                     gui::tr(cards[k].second), 1.0f);
    }
}

// Files dropped from the desktop land by this frame's rows and time scale (read in the next frame).
void publish_drop_geometry(const Frame& fr, shell::WindowState& window) {
    shell::DropGeometry d;
    d.lanes_left = fr.g.lanes_left;
    d.view_right = fr.g.view_right;
    d.view_top = fr.g.view_top;
    d.ruler_height = fr.g.ruler_height;
    d.view_bottom = fr.g.view_bottom;
    d.rows_top = fr.g.rows_top;
    d.time_origin_x = fr.g.time_origin_x;
    d.view_start_sec = fr.s.view.view_start_sec;
    d.pixels_per_second = fr.s.view.pixels_per_second;
    d.snap = fr.grid.snap;
    d.grid_step_sec = fr.step(false).value_or(0.0);
    for (std::size_t i = 0; i < fr.rows.size() && i < fr.p.tracks.size(); ++i) {
        d.row_tops.push_back(fr.rows[i].top);
        d.row_bottoms.push_back(fr.rows[i].top + fr.rows[i].height);
        d.track_ids.push_back(fr.p.tracks[i].id.value);
    }
    window.ext<shell::DropTimeline>() = {std::move(d), window.frame};
}

// A file from the audio browser released over a track row is imported at the drop time.
void browser_drop(Frame& fr, ImVec2 mouse) {
    if (!fr.f.commands_caught_up || fr.f.project_action_waits) return;
    const std::optional<std::size_t> row = fr.lanes.contains(mouse.x, mouse.y) && mouse.y >= fr.g.view_top + fr.ruler
                                               ? row_under(fr, mouse.y)
                                               : std::nullopt;
    if (!row) return;
    const ImRect spot{mouse.x, mouse.y, mouse.x + 1, mouse.y + 1};
    if (!ImGui::BeginDragDropTargetCustom(spot, ImGui::GetID("audio-drop"))) return;
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(shell::kBrowserFilePayload)) {
        const std::string path(static_cast<const char*>(payload->Data), std::size_t(payload->DataSize));
        const double at = drop_time(fr.map.time(mouse.x), fr.grid.snap ? fr.step(false) : std::nullopt, fr.p.sample_rate);
        fr.f.send(browser_drop_command(fr.p, fr.p.tracks[*row].id, std::filesystem::path(path), at));
    }
    ImGui::EndDragDropTarget();
}

// The scroll and zoom bars below and at the right of the area: they scroll the view and zoom the
// time (around the lanes' middle) or every track's height (keeping the top row).
void scroll_bars(Frame& fr, float aw, float ah) {
    ArrangeState& s = fr.s;
    const TimelineGeometry& g = fr.g;
    const std::string pps = gui::tr_format("{:g} px/s", s.view.pixels_per_second);
    const ScrollZoomResult h = scroll_zoom_bar(
        "time-bar", {g.view_left, g.view_bottom, g.view_right, g.view_bottom + kBarSize}, g.content_width, aw,
        s.scroll_x, float(time_zoom_position(s.view.pixels_per_second)), fr.pal, fr.f.a11y, {"Horizontal scroll", "Time zoom", pps});
    if (h.scrolled) s.view.scroll_request_x = h.start;
    if (h.zoomed) time_zoom_bar_moved(s.view, fr.p, h.zoom);
    const std::string height = fmt::format("{:.0f}", s.view.default_track_height);
    const ScrollZoomResult v = scroll_zoom_bar(
        "rows-bar", {g.view_right, g.view_top + fr.ruler, g.view_right + kBarSize, g.view_bottom}, g.content_height, ah,
        s.scroll_y, float(height_zoom_position(s.view.default_track_height)), fr.pal, fr.f.a11y,
        {"Vertical scroll", "Track height", height});
    if (v.scrolled) s.view.scroll_request_y = v.start;
    if (v.zoomed) height_zoom_bar_moved(s.view, fr.p, v.zoom, s.scroll_y);

    // Above the right bar, beside the ruler: the waveform size. The settings record takes each
    // value at once; the file is written once the pointer lets go of a changed value.
    shell::Settings& settings = fr.f.settings;
    if (!s.saved_wave_zoom) s.saved_wave_zoom = settings.wave_zoom;
    const WaveSizeResult wave = waveform_size_slider({g.view_right, g.view_top, g.view_right + kBarSize, g.view_top + fr.ruler},
                                                     settings.wave_zoom, 64.0f, fr.pal, fr.f.a11y);
    if (wave.changed) settings.wave_zoom = wave.value;
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) && settings.wave_zoom != *s.saved_wave_zoom) {
        s.saved_wave_zoom = settings.wave_zoom;
        shell::save_settings(settings);
    }
}

void cancel_drags(ArrangeState& s) {
    s.audio_drag.reset();
    s.video_drag.reset();
    if (s.press) s.press->cancelled = true;
}

}  // namespace daw::arrange::view_parts
