// The ruler over the arrange view's rows: bars or seconds, locators, markers and song parts.
#include "arrange/view_parts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "arrange/menu_entries.hpp"
#include "arrange/time_labels.hpp"
#include "arrange/track_menu.hpp"
#include "arrange/video_rows.hpp"
#include "gui/text.hpp"
#include "remote/arrange_utils.hpp"
#include "shell/a11y.hpp"
#include "shell/display_names.hpp"
#include "shell/file_drop.hpp"
#include "shell/fonts.hpp"
#include "shell/screen_paint.hpp"
#include "shell/input_queue.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"
#include "shell/window_state.hpp"

namespace daw::arrange::view_parts {

// Paints in layers, as later shapes in the draw list cover earlier ones: first the overlays on the
// rows, then the ruler's background, parts, loop, ticks, labels, locators, markers and playhead,
// and last the header cell on the left. Clickable regions and published nodes are registered along
// the way. Each PushClipRect needs its PopClipRect before drawing moves to another area.
void ruler(Frame& fr, const std::vector<GridLine>& bars, const std::vector<GridLine>& secs, double sec_step,
           const std::vector<double>& fine) {
    const float T = fr.g.view_top, R = T + fr.ruler;
    // Positions grow with the ruler's height, text only with its square root. At 40 points both
    // factors are 1; at 160 k is 4 and sk is 2, so a 10.5 label becomes 21 and the rows gain room
    // between them.
    const float k = fr.ruler / 40.0f, sk = std::sqrt(k);
    const float bottom = fr.g.view_bottom;
    const std::vector<model::SongPart> sorted = sorted_parts(fr.p.parts);
    auto marker_time = [&](std::size_t i) {
        // During a drag the marker follows its live time, while the sorted list still holds the
        // part's stored start. The index counts in sorted order, not in the project's.
        return fr.s.marker_drag && fr.s.marker_drag->index == i ? fr.s.marker_drag->live : sorted[i].start_sec;
    };
    // Over the rows: the locators' range and the markers' lines, under the ruler's own drawing.
    fr.dl->PushClipRect({fr.g.lanes_left, R}, {fr.g.view_right, bottom}, true);
    if (fr.f.locators.active) {
        // Far zoom or scroll can put x millions of points away, so it is bounded before it is
        // narrowed to float.
        const float xl = float(std::clamp(fr.map.x(fr.f.locators.left), -1e7, 1e7));
        const float xr = float(std::clamp(fr.map.x(fr.f.locators.right), -1e7, 1e7));
        fr.dl->AddRectFilled({std::max(xl, fr.g.lanes_left), R}, {std::min(xr, fr.g.view_right), bottom}, col(fr.pal.accent, 0.035f));
    }
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const float x = float(std::clamp(fr.map.x(marker_time(i)), -1e7, 1e7));
        const bool dragged = fr.s.marker_drag && fr.s.marker_drag->index == i;
        fr.dl->AddLine({x, R}, {x, bottom}, col(fr.pal.accent, dragged ? 0.5f : 0.18f));
    }
    fr.dl->PopClipRect();
    if (fr.f.locators.active) {
        fr.dl->PushClipRect({fr.g.lanes_left, T}, {fr.g.view_right, bottom}, true);
        for (double t : {fr.f.locators.left, fr.f.locators.right}) {
            const float x = float(std::clamp(fr.map.x(t), -1e7, 1e7));
            fr.dl->AddLine({x, T}, {x, bottom}, col(fr.pal.accent, 0.55f));
        }
        fr.dl->PopClipRect();
    }
    fr.dl->AddRectFilled({fr.g.lanes_left, T}, {fr.g.view_right, R}, col(fr.pal.canvas));
    fr.dl->AddLine({fr.g.lanes_left, R}, {fr.g.view_right, R}, col(fr.pal.window_border));
    fr.dl->PushClipRect({fr.g.lanes_left, T}, {fr.g.view_right, R}, true);
    for (const model::SongPart& part : fr.p.parts) {
        const float xs = float(fr.map.clamped_x(part.start_sec)), xe = float(fr.map.clamped_x(part.end_sec));
        // Parts wholly outside the lanes are skipped.
        if (xe < fr.g.lanes_left || xs > fr.g.view_right) continue;
        // The inset of one point at each side leaves a gap between parts that touch.
        fr.dl->AddRectFilled({xs + 1, T + 27 * k}, {xe - 1, R - 1}, col(fr.pal.accent, 0.12f), 2.0f);
        // When the part's start is scrolled off to the left, its name sticks to the lanes' left
        // edge and stays readable.
        fr.text({std::max(xs, fr.g.lanes_left) + 4, T + 27 * k + 0.5f}, fr.pal.accent, part.name, 9.5f * sk);
    }
    // The engine's loop, while it loops.
    if (fr.f.engine_loop) {
        const float xs = float(std::clamp(fr.map.x(fr.f.engine_loop->first), -1e7, 1000002.0));
        const float xe = float(std::clamp(fr.map.x(fr.f.engine_loop->second), -1e7, 1000002.0));
        fr.dl->AddRectFilled({xs, R - 6}, {xe, R - 2}, col(fr.pal.accent, 0.45f), 2.0f);
    }
    const double origin = fr.map.origin_x - fr.map.view_start * fr.map.pixels_per_second;
    const bool bars_up = fr.grid.time_base == TimeBase::Bars;
    // Fine ticks are 5 points high and the main ones 11. Both keep their size when the ruler
    // grows.
    for (double pts : fine) fr.dl->AddLine({float(origin + pts), R - 5}, {float(origin + pts), R}, col(fr.pal.window_border));
    for (const GridLine& l : bars_up ? bars : secs)
        fr.dl->AddLine({float(origin + l.points), R - 11}, {float(origin + l.points), R}, col(fr.pal.text_weak, 0.6f));
    // Two rows of labels, bars above times or times above bars by the time base, each with its tick.
    ImFont* mono = fr.f.fonts ? fr.f.fonts->font(shell::FontFamily::Monospace, 10.5f * sk) : ImGui::GetFont();
    // The rows must stay clear of the part band, which starts at 27 × k. At k = 1 the upper text
    // spans 3 to 13.5 and the lower 15 to 24; at k = 4 they span 12 to 33 and 60 to 78, with the
    // band at 108.
    auto tick_label = [&](float x, bool upper, const std::string& text) {
        const float top = T + (upper ? 3 : 15) * k, size = (upper ? 10.5f : 9.0f) * sk;
        const Colour& c = upper ? fr.pal.text_weak : fr.pal.text_faint;
        fr.dl->AddLine({x, top + 1}, {x, top + 1 + size}, col(c, 0.5f));
        const float px = fr.f.fonts ? fr.f.fonts->pixel_size(shell::FontFamily::Monospace, size) : size;
        fr.dl->AddText(mono, px, {x + 4, top}, col(c), text.c_str());
    };
    // Indices count from 0, bar labels from 1.
    for (const GridLine& l : bars) tick_label(float(origin + l.points), bars_up, fmt::format("{}", l.index + 1));
    // The label's time comes from index and step rather than from the x position, so scrolling and
    // rounding do not change it.
    for (const GridLine& l : secs)
        tick_label(float(origin + l.points), !bars_up, format_time_position(double(l.index) * sec_step, sec_step));
    // Locators.
    if (fr.f.locators.active) {
        const float xl = float(std::clamp(fr.map.x(fr.f.locators.left), -1e7, 1e7));
        const float xr = float(std::clamp(fr.map.x(fr.f.locators.right), -1e7, 1e7));
        // The fill is stronger while the engine loops, which tells a sounding loop from a range
        // that is only marked.
        fr.dl->AddRectFilled({std::max(xl, fr.g.lanes_left), T}, {std::min(xr, fr.g.view_right), R},
                             col(fr.pal.accent, fr.f.engine_loops ? 0.22f : 0.13f));
        // Both flags point inwards, so the pair shows which side of each line belongs to the
        // range.
        fr.dl->AddTriangleFilled({xl, T}, {xl + 8, T}, {xl, T + 8}, col(fr.pal.accent));
        fr.dl->AddTriangleFilled({xr, T}, {xr - 8, T}, {xr, T + 8}, col(fr.pal.accent));
    }
    // Markers, over the ruler's seek area.
    fr.region({fr.g.lanes_left, T, fr.g.view_right, R}, {Target::Kind::RulerSeek});
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const float x = float(std::clamp(fr.map.x(marker_time(i)), -1e7, 1e7));
        // A name is drawn to the right of its marker's time, so a marker up to 300 points off the
        // left edge is still handled; past the right edge nothing of it could show.
        if (x < fr.lanes.left - 300 || x > fr.lanes.right) continue;
        fr.dl->AddLine({x, T}, {x, R}, col(fr.pal.accent), 1.5f);
        const float w = fr.text_extent(sorted[i].name, 9.5f * sk).x;
        // The hit area covers the line and the name but only in the part band, so a click higher
        // up still seeks. It reaches at least 12 points right of the line, which keeps a marker
        // with an empty name easy to grab.
        const Rect hit{std::max(x - 4.0f, fr.g.lanes_left), T + 27 * k, std::min(x + std::max(w + 10, 12.0f), fr.g.view_right), R};
        // The target carries the index in the sorted list, so the code that handles the press must
        // sort the parts the same way.
        fr.region(hit, {Target::Kind::Marker, {}, {}, Zone::Body, FadeKind::In, HeaderButton::Mute, i}, Role::Button,
                  sorted[i].name);
    }
    // Playhead flag.
    const float px = float(fr.map.clamped_x(fr.f.playhead_sec));
    fr.dl->AddLine({px, T}, {px, R}, col(fr.pal.accent), 1.5f);
    fr.dl->AddTriangleFilled({px - 6, R - 12}, {px + 6, R - 12}, {px, R - 2}, col(fr.pal.accent));
    // The header cell lies left of this clip rectangle and would not show if the pop came later.
    fr.dl->PopClipRect();

    const Rect seek{fr.g.lanes_left, T, fr.g.view_right, R};
    // The ruler is published as a slider whose value is the playhead in seconds, to three
    // decimals.
    fr.publish(Role::Slider, target_identity({Target::Kind::RulerSeek}), gui::tr("Ruler"), seek, fmt::format("{:.3f}", fr.f.playhead_sec));
    if (fr.f.locators.active) {
        for (bool left : {true, false}) {
            const double x = std::clamp(fr.map.x(left ? fr.f.locators.left : fr.f.locators.right), -1e7, 1e7);
            // Ten points wide around the locator and trimmed to the lanes. With the lanes starting
            // at 200, a locator at 198 keeps a handle from 200 to 203; one at 150 would run from
            // 200 back to 155 and is skipped.
            const Rect handle{std::max(x - 5, fr.lanes.left), T, std::min(x + 5, fr.lanes.right), R};
            if (handle.empty()) continue;
            Target t{Target::Kind::Locator};
            // Both handles share one target kind, and this flag tells them apart.
            t.left = left;
            fr.region(handle, t);
            fr.publish(Role::Button, left ? "locator-left" : "locator-right", left ? "Left locator" : "Right locator", handle,
                       fmt::format("{:.3f}", left ? fr.f.locators.left : fr.f.locators.right));
        }
    }
    // Header cell.
    fr.dl->AddRectFilled({fr.g.view_left, T}, {fr.g.lanes_left, R}, col(fr.pal.canvas));
    fr.dl->AddLine({fr.g.view_left, R}, {fr.g.lanes_left, R}, col(fr.pal.window_border));
    fr.text({fr.g.view_left + 14, T + fr.ruler / 2 - 6}, fr.pal.text_faint, std::string(gui::tr("TRACKS")), 10.0f);
    // The button is 84 by 22 points, ends 8 points before the lanes and stays centred in height as
    // the ruler grows.
    const Rect add{fr.g.lanes_left - 92.0, T + fr.ruler / 2 - 11.0, fr.g.lanes_left - 8.0, T + fr.ruler / 2 + 11.0};
    fr.dl->AddRectFilled({float(add.left), float(add.top)}, {float(add.right), float(add.bottom)}, col(fr.pal.control), 6.0f);
    const std::string label = gui::tr("+ Marker");
    fr.text({float(add.left) + 10, float(add.top) + 4}, fr.pal.text, label, 12.0f);
    fr.region(add, {Target::Kind::AddMarker});
    fr.publish(Role::Button, "add-marker", label, add);
    // The strip reaches 3 points to each side of the ruler's lower edge, so it overlaps both the
    // seek area above and the rows below. It spans header and lanes, and its published value is
    // the current height.
    fr.region({fr.g.view_left, R - 3.0, fr.lanes.right, R + 3.0}, {Target::Kind::RulerGrip}, Role::Slider,
              gui::tr("Drag to make the ruler taller or lower"), fmt::format("{:g}", fr.ruler));
    // While a button is down the pressed target decides, not the hovered one. The line stays lit
    // when the pointer runs ahead of the edge, and dragging something else across the strip does
    // not light it.
    const bool grip = fr.s.press ? fr.s.press->target.kind == Target::Kind::RulerGrip : fr.s.hovered.kind == Target::Kind::RulerGrip;
    if (grip) fr.dl->AddLine({fr.g.view_left, R}, {float(fr.lanes.right), R}, col(fr.pal.accent), 2.0f);
}

}  // namespace daw::arrange::view_parts
