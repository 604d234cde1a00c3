// The clip's waveform as the audio editor draws it in both modes: bent by the warp map.
#include <imgui.h>

#include <algorithm>
#include <vector>

#include "arrange/waveform.hpp"
#include "editors/views.hpp"

namespace daw::editors {

void draw_warped_waveform(ImDrawList* draw, const gui::GuiUpdate& update, const model::Clip& clip,
                          std::span<const WarpPoint> points, const Rect& canvas, double band_top, double band_bottom,
                          ViewRange view, shell::Colour colour) {
    if (!update.waveforms) return;
    const auto found = update.waveforms->find(clip.source_id);
    if (found == update.waveforms->end() || !found->second) return;
    const auto x_of = [&](double t) { return canvas.x0 + (t - view.start) / view.len * canvas.width(); };
    const ImU32 wave = colour_u32(colour);
    static thread_local std::vector<arrange::WaveColumn> columns;
    draw->PushClipRect(ImVec2(static_cast<float>(canvas.x0), static_cast<float>(canvas.y0)),
                       ImVec2(static_cast<float>(canvas.x1), static_cast<float>(canvas.y1)), true);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const WarpPoint& a = points[i];
        const WarpPoint& b = points[i + 1];
        arrange::WaveformPlacement wp;
        wp.offset_sec = clip.source_offset_sec + a.source_sec;
        wp.clip_left = x_of(a.timeline_sec);
        wp.clip_right = x_of(b.timeline_sec);
        wp.span_left = std::max(wp.clip_left, canvas.x0);
        wp.span_right = std::min(wp.clip_right, canvas.x1);
        wp.pixels_per_second = (wp.clip_right - wp.clip_left) / (b.source_sec - a.source_sec);
        wp.centre_y = static_cast<float>((band_top + band_bottom) / 2);
        wp.half_height = static_cast<float>(0.43 * (band_bottom - band_top));
        if (!(wp.span_left < wp.span_right)) continue;
        columns.clear();
        arrange::waveform_columns(*found->second, wp, columns);
        for (const arrange::WaveColumn& c : columns)
            draw->AddRectFilled(ImVec2(c.x, std::min(c.top, c.bottom)), ImVec2(c.x + 1, std::max(c.top, c.bottom) + 1),
                                wave);
    }
    draw->PopClipRect();
}

}  // namespace daw::editors
