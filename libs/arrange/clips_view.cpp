// The clips of one track row: audio bodies with their waveforms and fades, MIDI and video clips,
// the take being recorded and a folder's summary of the tracks inside it.
#include "arrange/view_parts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "arrange/menu_entries.hpp"
#include "arrange/recording.hpp"
#include "arrange/track_menu.hpp"
#include "arrange/video_rows.hpp"
#include "arrange/waveform.hpp"
#include "arrange/waveform_size.hpp"
#include "graph/missing_source.hpp"
#include "gui/text.hpp"
#include "model/queries.hpp"
#include "remote/arrange_utils.hpp"
#include "shell/a11y.hpp"
#include "shell/bar_item_texts.hpp"
#include "shell/display_names.hpp"
#include "shell/pointer.hpp"
#include "shell/editor_tabs.hpp"
#include "shell/file_drop.hpp"
#include "shell/fonts.hpp"
#include "shell/screen_paint.hpp"
#include "shell/input_queue.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"
#include "shell/window_state.hpp"

namespace daw::arrange::view_parts {

namespace {

// Returns the area below the 15-point name strip, where the caller draws the clip's content. An
// empty Rect comes back when none of the box lies in the lanes, so callers test empty() before
// drawing. The shapes use the whole box and not its visible part, which keeps the rounded corners
// at the clip's real ends while it is scrolled partly out of view.
Rect draw_clip_box(Frame& fr, const Rect& box, std::string_view name, const Colour& colour, bool selected, float opacity) {
    const Rect v = box.intersect(fr.lanes);
    if (v.empty()) return {};
    fr.dl->AddRectFilled({float(box.left), float(box.top)}, {float(box.right), float(box.bottom)}, col(colour, 0.28f * opacity), 6.0f);
    fr.dl->AddRectFilled({float(box.left), float(box.top)}, {float(box.right), float(box.top + kNameStrip)},
                         col(colour, 0.55f * opacity), 6.0f, ImDrawFlags_RoundCornersTop);
    fr.dl->AddRect({float(box.left), float(box.top)}, {float(box.right), float(box.bottom)},
                   selected ? col(fr.pal.accent, opacity) : col(colour, 0.8f * opacity), 6.0f, 0, selected ? 2.0f : 1.0f);
    // Boxes of 24 points or less get no name. For the others the clip rectangle ends the text at
    // the box's right edge or the lanes' edge, whichever comes first.
    if (box.width() > 24) {
        fr.dl->PushClipRect({float(std::max(box.left, v.left)), float(box.top)}, {float(std::min(box.right, v.right)), float(box.bottom)}, true);
        // The name stays readable when the clip starts left of the view: with the box at -200 and
        // the lanes at 100 it is written at 106, not at -194.
        fr.text({float(std::max(box.left, fr.lanes.left)) + 6, float(box.top) + 1}, fr.pal.text, name, 11.0f);
        fr.dl->PopClipRect();
    }
    return {box.left, box.top + kNameStrip, box.right, box.bottom};
}

// Looks for audio prepared for this very clip first, by clip id, then for the peaks of its source,
// by source id. An entry holding a null pointer counts as absent and falls through to the next
// lookup. own_audio tells the caller which one it got, because the two need different offsets when
// drawn; it is reset here, so its value before the call does not matter. Null means there are no
// peaks to draw yet.
graph::SharedOverview peaks_of(const gui::GuiUpdate& u, const model::Clip& clip, bool& own_audio) {
    own_audio = false;
    if (u.prepared_tracks)
        if (auto it = u.prepared_tracks->find(clip.id); it != u.prepared_tracks->end() && it->second) {
            own_audio = true;
            return it->second;
        }
    if (u.waveforms)
        if (auto it = u.waveforms->find(clip.source_id); it != u.waveforms->end() && it->second) return it->second;
    return nullptr;
}

// Whether the clip's source file was missing when its audio was read: the clip plays silent.
graph::SourceTrouble file_trouble(const gui::GuiUpdate& u, const model::Clip& clip) {
    bool own_audio = false;
    const graph::SharedOverview cache = peaks_of(u, clip, own_audio);
    // Peaks that have not arrived give None, so a clip still waiting for its overview is not
    // announced as having a missing file.
    if (!cache || !cache->audio || !graph::is_missing_source_audio(*cache->audio)) return graph::SourceTrouble::None;
    return cache->audio->trouble;
}

// What the body of a clip that plays silent for want of its file says, and what its value ends with.
std::string_view trouble_label(graph::SourceTrouble trouble) {
    // The default also takes None, so callers must rule that out first, as draw_audio_clip_body
    // does before it calls missing_body.
    switch (trouble) {
        case graph::SourceTrouble::Changed: return "Audio file replaced";
        case graph::SourceTrouble::Unreadable: return "Audio file damaged";
        case graph::SourceTrouble::Denied: return "Audio file not readable";
        default: return "Audio file missing";
    }
}

// The body of a clip whose file is missing: hatched in the error colour with its label, where the
// waveform would be, so that it is told from a quiet clip at a glance.
void missing_body(Frame& fr, const Rect& inner, float opacity, graph::SourceTrouble trouble) {
    // The hatch runs past both ends of the body, so the caller must have pushed a clip rectangle
    // around it.
    const ImU32 hatch = col(fr.pal.error, 0.45f * opacity);
    fr.dl->AddRectFilled({float(inner.left), float(inner.top)}, {float(inner.right), float(inner.bottom)},
                         col(fr.pal.error, 0.12f * opacity));
    const float height = float(inner.height());
    // Lines rise at 45 degrees, 12 points apart. Starting one body height to the left fills the
    // upper left corner too: for a body from 100 to 160 that is 40 high, the first line starts at
    // 60 on the bottom edge and meets the top edge at 100.
    for (float x = float(inner.left) - height; x < float(inner.right); x += 12.0f)
        fr.dl->AddLine({x, float(inner.bottom)}, {x + height, float(inner.top)}, hatch, 1.0f);
    fr.dl->AddRect({float(inner.left), float(inner.top)}, {float(inner.right), float(inner.bottom)},
                   col(fr.pal.error, 0.9f * opacity), 0.0f, 0, 1.5f);
    // A body too small for the label still keeps its hatch and frame.
    if (inner.width() < 40 || inner.height() < 14) return;
    const std::string label = gui::tr(trouble_label(trouble));
    // The width limit of 1e9 and wrap width of 0 measure the label as one line; the plate behind
    // it is sized from the result, so both must use the same 11-point size.
    const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(11.0f, 1e9f, 0.0f, label.c_str());
    const float x = float(std::max(inner.left, fr.lanes.left)) + 6, y = float(inner.top) + 3;
    fr.dl->AddRectFilled({x - 3, y - 1}, {x + size.x + 3, y + size.y + 1}, col(fr.pal.canvas, 0.85f * opacity), 3.0f);
    fr.text({x, y}, fr.pal.error, label, 11.0f);
}

// A clip's position and length for a screen reader, and why it is silent if its file is unusable.
std::string clip_value(const model::Clip& clip, graph::SourceTrouble trouble) {
    // There is no default case, so a compiler that checks switches over enums can point here when
    // a new kind of trouble is added. Until it gets a case of its own, such a value would read as
    // a missing file.
    switch (trouble) {
        case graph::SourceTrouble::None:
            return gui::tr_format("{:.3f} s, {:.3f} s", clip.timeline_start_sec, clip.duration_sec);
        case graph::SourceTrouble::Changed:
            return gui::tr_format("{:.3f} s, {:.3f} s, audio file replaced", clip.timeline_start_sec, clip.duration_sec);
        case graph::SourceTrouble::Unreadable:
            return gui::tr_format("{:.3f} s, {:.3f} s, audio file damaged", clip.timeline_start_sec, clip.duration_sec);
        case graph::SourceTrouble::Denied:
            return gui::tr_format("{:.3f} s, {:.3f} s, audio file not readable", clip.timeline_start_sec,
                                  clip.duration_sec);
        case graph::SourceTrouble::Missing: break;
    }
    return gui::tr_format("{:.3f} s, {:.3f} s, audio file missing", clip.timeline_start_sec, clip.duration_sec);
}

// With scissors, mute or colour the clip's visible box takes a click; the scissors also show
// where they would cut. False with the other tools, so the caller registers the clip's zones.
bool clip_tool_press(Frame& fr, const Target& clip, const Rect& box) {
    // The return value says who owns the click, not whether something was clicked.
    if (!tool_takes_clips(fr.f.tool)) return false;
    const Rect shown = box.intersect(fr.lanes);
    // Still true for a box outside the lanes: the tool owns the clip, and the caller must not
    // register the move and trim zones instead.
    if (shown.empty()) return true;
    const Target tool{Target::Kind::ClipTool, clip.track, clip.clip};
    fr.region(shown, tool, Role::Button, shell::edit_tool_hover(fr.f.tool));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (fr.f.tool == kToolScissors && shown.contains(mouse.x, mouse.y)) {
        shell::set_pointer(shell::Pointer::Crosshair);
        // The pointer is turned into a snapped time and that time back into an x, so the line
        // stands where the snapped cut falls and not under the raw pointer. The state of Ctrl goes
        // into the choice of step.
        const double at = time_at_x_snapped(mouse.x, fr.map, fr.step(ImGui::GetIO().KeyCtrl));
        // The line is left in the frame record and not drawn here; the box's edges go with it.
        fr.cut_line = Frame::CutLine{float(fr.map.clamped_x(at)), float(box.top), float(box.bottom), float(box.left),
                                     float(box.right)};
    } else if (shown.contains(mouse.x, mouse.y)) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return true;
}

// A clip's fades over its box and the two handles that drag them (audio and video clips alike).
void fade_handles(Frame& fr, model::TrackId track, model::ClipId clip, const Rect& box, Fades stored) {
    if (shows_fades(box)) {
        // During a drag the live values replace the stored ones in the ramps, the handles, the
        // tooltip and the published value, since the project keeps the old fades until release.
        const bool dragged = fr.s.fade_drag && fr.s.fade_drag->clip == clip;
        const Fades shown = dragged ? fr.s.fade_drag->live : stored;
        const float strip = float(box.top + kNameStrip), bottom = float(box.bottom);
        const double pps = fr.map.pixels_per_second;
        // The triangle darkens what the fade takes away, above the rising line. At 100 pixels per
        // second a fade in of 0.5 s runs from the bottom left corner to a point 50 points further
        // right, at the lower edge of the name strip.
        if (shown.in > 0) {
            const float x = float(box.left + shown.in * pps);
            fr.dl->AddTriangleFilled({float(box.left), strip}, {x, strip}, {float(box.left), bottom}, col(fr.pal.canvas, 0.45f));
            fr.dl->AddLine({float(box.left), bottom}, {x, strip}, col(fr.pal.text, 0.75f), 1.2f);
        }
        // Mirror image of the fade in, measured back from the right edge of the box.
        if (shown.out > 0) {
            const float x = float(box.right - shown.out * pps);
            fr.dl->AddTriangleFilled({float(box.right), strip}, {x, strip}, {float(box.right), bottom}, col(fr.pal.canvas, 0.45f));
            fr.dl->AddLine({float(box.right), bottom}, {x, strip}, col(fr.pal.text, 0.75f), 1.2f);
        }
        // Both handles are offered also when a fade is 0, which is how a new fade is pulled out of
        // the clip's corner.
        for (FadeKind kind : {FadeKind::In, FadeKind::Out}) {
            const auto [hx, hy] = fade_handle_centre(kind, shown, box, pps);
            // The grab area is 14 points square around a drawn square of 8, so the handle is
            // easier to hit than it looks.
            const Rect hit{hx - 7, hy - 7, hx + 7, hy + 7};
            if (hit.intersect(fr.lanes).empty()) continue;
            const double length = kind == FadeKind::In ? shown.in : shown.out;
            fr.region(hit, {Target::Kind::Fade, track, clip, Zone::Body, kind});
            // The drag is tested besides the hover so that the handle stays lit when the pointer
            // moves off it while dragging.
            const bool active = (dragged && fr.s.fade_drag->kind == kind) || fr.hovers(Target::Kind::Fade, clip, kind);
            if (fr.hovers(Target::Kind::Fade, clip, kind))
                ImGui::SetTooltip("%s", gui::tr_format(kind == FadeKind::In ? "Fade in {} s: drag sideways, double-click removes it"
                                                                            : "Fade out {} s: drag sideways, double-click removes it",
                                                       fmt::format("{:.3f}", length))
                                            .c_str());
            // Filled with the accent colour when the fade has a length, even without the pointer
            // on it; a dark square marks a fade of 0.
            fr.dl->AddRectFilled({float(hx) - 4, float(hy) - 4}, {float(hx) + 4, float(hy) + 4},
                                 length > 0 || active ? col(fr.pal.accent, 0.85f) : col(fr.pal.deep, 0.8f), 2.0f);
            fr.dl->AddRect({float(hx) - 4, float(hy) - 4}, {float(hx) + 4, float(hy) + 4},
                           active ? col(fr.pal.accent) : col(fr.pal.text, 0.6f), 2.0f);
            fr.publish(Role::Button, target_identity({Target::Kind::Fade, track, clip, Zone::Body, kind}),
                       gui::tr(kind == FadeKind::In ? "Fade in" : "Fade out"), hit, gui::tr_format("{:.3f} s", length));
        }
    }
}

// One picture tile: the frame once the thumbnail worker has it, a placeholder until then.
bool video_picture(Frame& fr, const model::VideoSource& source, const VideoTile& tile, bool muted) {
    // The lookup yields either a texture or some other state; whatever is not a texture is drawn
    // as the placeholder. The result tells the caller whether a real picture was drawn, which it
    // counts.
    const remote::OverviewLookup found = remote::cached_overview_at(fr.s.thumbnails, source, tile.source_time);
    if (const auto* texture = std::get_if<remote::TextureHandle>(&found)) {
        // The tint multiplies the picture's colours, so 90 of 255 shows a muted clip at about a
        // third of its brightness.
        fr.dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*texture)),
                        {float(tile.box.left), float(tile.box.top)}, {float(tile.box.right), float(tile.box.bottom)}, {0, 0},
                        {1, 1}, muted ? IM_COL32(90, 90, 90, 255) : IM_COL32_WHITE);
        return true;
    }
    // Inset by one point on each side, so that neighbouring placeholders stay apart as separate
    // tiles.
    fr.dl->AddRectFilled({float(tile.box.left) + 1, float(tile.box.top) + 1}, {float(tile.box.right) - 1, float(tile.box.bottom) - 1},
                         col(fr.pal.deep, 0.6f), 2.0f);
    return false;
}

}  // namespace

// Draws the clip as one or more pieces along its width, split by the spans in `heard`, each with
// its own opacity. Every piece that is drawn is a full clip box with name strip and frame, and its
// waveform is placed relative to the whole clip, so the pieces line up as one continuous wave.
void draw_audio_clip_body(Frame& fr, const model::Clip& clip, const model::Track& track, std::size_t index,
                          const Rect& box, const std::vector<model::TimeSpan>& heard) {
    const bool muted = track.muted || clip.muted;
    const Colour colour = clip_colour(fr.pal, fr.p, clip.id, track, index, muted, track_colour(fr.pal, track, index));
    const bool selected = fr.selected(clip.id);
    bool own_audio = false;
    const graph::SharedOverview cache = peaks_of(fr.f.update, clip, own_audio);
    // The same test as file_trouble, made on the peaks already fetched here; the two must agree,
    // or the drawn body and the spoken value would differ.
    const graph::SourceTrouble trouble = cache && cache->audio && graph::is_missing_source_audio(*cache->audio)
                                             ? cache->audio->trouble
                                             : graph::SourceTrouble::None;
    // The live gain of a running drag is used, so the waveform grows and shrinks with the handle
    // before anything is sent to the project.
    const double gain = fr.s.gain_drag && fr.s.gain_drag->clip == clip.id ? fr.s.gain_drag->live : clip.gain_db;
    const double scale = waveform_scale(gain, fr.f.settings.wave_zoom);
    const Colour light = lighten_for_waveform(colour);
    // Kept between calls to reuse its memory. It holds the columns of the previous lane or clip
    // until it is cleared below.
    static thread_local std::vector<WaveColumn> columns;
    for (const BodyPart& part : clip_body_parts(box.left, box.right, clip.timeline_start_sec, fr.map.pixels_per_second,
                                                heard, fr.f.settings.overlap_opacity)) {
        // Written as a negation so that an opacity that is not a number is skipped as well.
        if (!(part.opacity > 0)) continue;
        const Rect piece{part.left, box.top, part.right, box.bottom};
        if (piece.intersect(fr.lanes).empty()) continue;
        const Rect inner = draw_clip_box(fr, piece, clip.name, colour, selected, part.opacity);
        if (inner.empty()) continue;
        const Rect clip_to = inner.intersect(fr.lanes);
        // Each way out of this iteration from here on has to pop this rectangle, including the
        // early one for a missing file.
        fr.dl->PushClipRect({float(clip_to.left), float(clip_to.top)}, {float(clip_to.right), float(clip_to.bottom)}, true);
        if (trouble != graph::SourceTrouble::None) {
            missing_body(fr, inner, part.opacity, trouble);
            fr.dl->PopClipRect();
            continue;
        }
        const bool two = split_stereo_lanes(cache.get(), inner.height());
        for (int lane = 0; lane < (two ? 2 : 1); ++lane) {
            // Two lanes leave a gap of one point between them: a body from 100 to 180 gives 100 to
            // 139.5 and 140.5 to 180, with centre lines at 119.75 and 160.25.
            const double top = two ? (lane == 0 ? inner.top : (inner.top + inner.bottom) / 2 + 0.5) : inner.top;
            const double bottom = two ? (lane == 0 ? (inner.top + inner.bottom) / 2 - 0.5 : inner.bottom) : inner.bottom;
            const float mid = float((top + bottom) / 2);
            fr.dl->AddLine({float(box.left), mid}, {float(box.right), mid}, col(light, 0.3f * part.opacity));
            // Without peaks the clip shows its centre line alone.
            if (!cache) continue;
            WaveformPlacement wp;
            // Audio prepared for the clip begins where the clip begins, whereas the peaks of a
            // source begin at the start of the file and need the clip's offset into it. Using the
            // offset for both would shift the wave of a prepared clip.
            wp.offset_sec = own_audio ? 0.0 : clip.source_offset_sec;
            wp.clip_left = box.left;
            wp.clip_right = box.right;
            // The span is what gets drawn, this piece cut to the lanes; clip_left and clip_right
            // stay those of the whole clip, because they fix which moment of the audio belongs to
            // which x.
            wp.span_left = std::max(piece.left, clip_to.left);
            wp.span_right = std::min(piece.right, clip_to.right);
            wp.pixels_per_second = fr.map.pixels_per_second;
            wp.centre_y = mid;
            // One point of margin is kept at the top and bottom of the lane, and a very low lane
            // gives 0 and not a negative height. The scale comes after the margin, so a raised
            // gain can go beyond the lane; the clip rectangle cuts what leaves the body.
            wp.half_height = float(std::max((bottom - top) / 2 - 1, 0.0) * scale);
            wp.one_channel = two;
            wp.channel = std::size_t(lane);
            const ImU32 wave = col(light, part.opacity);
            // When zoomed in far enough, single samples are drawn as dots joined by lines.
            // Separate runs of samples are not joined to each other.
            if (draws_samples(*cache, wp.pixels_per_second)) {
                for (const auto& line : waveform_samples(*cache, wp))
                    for (std::size_t i = 0; i < line.size(); ++i) {
                        fr.dl->AddCircleFilled({line[i].x, line[i].y}, 1.5f, wave, 6);
                        if (i + 1 < line.size()) fr.dl->AddLine({line[i].x, line[i].y}, {line[i + 1].x, line[i + 1].y}, wave);
                    }
            } else {
                // Every part of the clip reads the columns of its whole visible width, kept
                // between frames.
                WaveformPlacement visible = wp;
                // Asking for the lanes' whole width gives each piece of the clip the same request,
                // so they can share one kept result; run_columns then picks the piece's own span.
                visible.span_left = fr.lanes.left;
                visible.span_right = fr.lanes.right;
                // Lanes 0 and 1 are the split channels and 2 stands for the undivided wave, so a
                // clip that changes between the two layouts does not pick up columns made for the
                // other.
                const ColumnRun run = fr.s.waves.columns(clip.id.value, two ? lane : 2, cache, visible);
                columns.clear();
                run_columns(run, wp.span_left, wp.span_right, wp.centre_y, wp.half_height, columns);
                // PrimRect writes straight into the reserved space without checking it: 6 indices
                // and 4 vertices for each rectangle. The reservation must match the number of
                // calls in the loop below exactly.
                fr.dl->PrimReserve(int(columns.size()) * 6, int(columns.size()) * 4);
                for (const WaveColumn& c : columns)
                    fr.dl->PrimRect({c.x, std::min(c.top, c.bottom)}, {c.x + 1, std::max(c.top, c.bottom) + 1}, wave);
            }
        }
        fr.dl->PopClipRect();
    }
}

// The order within a clip matters: its zones are registered before the gain and fade handles, and
// the last region registered under the pointer wins. Registered the other way round, the body
// would cover the handles.
void audio_clips(Frame& fr, const model::Track& track, std::size_t index, const Row& row) {
    // Parallel to track.clips: entry k belongs to clip k. An index beyond its end is drawn with an
    // empty list of spans.
    const auto heard = model::clip_visible_spans(track);
    // While this is false, clips are still drawn but their bodies and edges take no press.
    const bool gate = fr.f.commands_caught_up;
    for (std::size_t k = 0; k < track.clips.size(); ++k) {
        const model::Clip& clip = track.clips[k];
        const Rect box = clip_box(fr.map, row, fr.g.rows_top, clip.timeline_start_sec, clip.duration_sec);
        // Clips outside the view are skipped entirely: they get no regions and are not published
        // either.
        if (box.right < fr.lanes.left || box.left >= fr.lanes.right) continue;
        if (gate && !clip_tool_press(fr, {Target::Kind::Clip, track.id, clip.id}, box))
            for (const ZoneSpan& z : audio_clip_zones(box, audio_clip_has_edges(clip, (fr.f.tool == kToolStretch)), fr.lanes)) {
                Target t{Target::Kind::Clip, track.id, clip.id, z.zone};
                fr.region({z.left, box.top, z.right, box.bottom}, t);
            }
        draw_audio_clip_body(fr, clip, track, index, box, k < heard.size() ? heard[k] : std::vector<model::TimeSpan>{});
        fr.publish(Role::Clip, fmt::format("clip-{}", clip.id.value), clip.name, box,
                   clip_value(clip, file_trouble(fr.f.update, clip)),
                   fr.selected(clip.id) ? shell::node_state::kSelected : 0);

        // The gain handle.
        if (shows_gain_handle(box)) {
            const float cx = float(box.left + 10), cy = float(box.bottom - 9);
            const Rect hit{cx - 8.0, cy - 8.0, cx + 8.0, cy + 8.0};
            // Equality means the whole grab area lies within the lanes; a gain handle that would
            // be partly cut off is left out, unlike the fade handles, which need just a part in
            // view.
            if (hit.intersect(fr.lanes) == hit) {
                const bool dragged = fr.s.gain_drag && fr.s.gain_drag->clip == clip.id;
                const double shown = dragged ? fr.s.gain_drag->live : clip.gain_db;
                fr.region(hit, {Target::Kind::Gain, track.id, clip.id});
                const bool hovered = fr.hovers(Target::Kind::Gain, clip.id);
                const bool active = dragged || hovered;
                if (hovered)
                    ImGui::SetTooltip("%s", gui::tr_format("Clip volume {} dB: drag up or down (Shift: finer), double-click for 0 dB",
                                                           signed_one_decimal(shown))
                                                .c_str());
                fr.dl->AddCircleFilled({cx, cy}, active ? 5.0f : 4.0f, active ? col(fr.pal.accent) : col(fr.pal.text, 0.7f));
                fr.dl->AddCircle({cx, cy}, active ? 5.0f : 4.0f,
                                 std::abs(shown) >= 0.05 ? col(fr.pal.accent, 0.8f) : col(fr.pal.deep), 0, 1.2f);
                // Below 0.05 dB the gain counts as zero, in step with the one decimal shown: 0.04
                // would read "+0.0". Such a clip gets its label only while hovered or dragged, and
                // the ring above uses the same limit.
                if (active || std::abs(shown) >= 0.05) {
                    const std::string label = gui::tr_format("{} dB", signed_one_decimal(shown));
                    const ImVec2 size = fr.text_extent(label, 9.5f);
                    const float lx = float(box.left) + 19, ly = cy - size.y / 2;
                    fr.dl->AddRectFilled({lx - 2, ly - 1}, {lx + size.x + 2, ly + size.y + 1}, col(fr.pal.canvas, 0.75f), 3.0f);
                    fr.text({lx, ly}, fr.pal.text, label, 9.5f);
                }
                fr.publish(Role::Button, target_identity({Target::Kind::Gain, track.id, clip.id}), gui::tr("Clip volume"), hit,
                           gui::tr_format("{} dB", signed_one_decimal(shown)));
            }
        }
        // Also drawn for a clip too small for the gain handle, as fade_handles makes its own check
        // of the size.
        fade_handles(fr, track.id, clip.id, box, {clip.fade_in_sec, clip.fade_out_sec});
    }
}

void midi_clips(Frame& fr, const model::Track& track, std::size_t index, const Row& row) {
    for (const model::MidiClip& clip : track.midi_clips) {
        const Rect box = clip_box(fr.map, row, fr.g.rows_top, clip.timeline_start_sec, clip.duration_sec);
        if (box.right < fr.lanes.left || box.left >= fr.lanes.right) continue;
        if (fr.f.commands_caught_up && !clip_tool_press(fr, {Target::Kind::MidiClip, track.id, clip.id}, box))
            for (const ZoneSpan& z : midi_clip_zones(box, fr.lanes))
                fr.region({z.left, box.top, z.right, box.bottom}, {Target::Kind::MidiClip, track.id, clip.id, z.zone});
        const Colour colour = clip_colour(fr.pal, fr.p, clip.id, track, index, track.muted || clip.muted, fr.pal.violet);
        draw_clip_box(fr, box, clip.name, colour, fr.selected(clip.id), 1.0f);
        if (!clip.notes.empty()) {
            // Starts inverted, so that the first note sets both ends of the pitch range.
            int lo = 127, hi = 0;
            for (const model::MidiNote& n : clip.notes) lo = std::min<int>(lo, n.key), hi = std::max<int>(hi, n.key);
            // Notes begin 2 points below the name strip and keep 3 points clear of the bottom.
            const double area_top = box.top + 17, area_bottom = box.bottom - 3, h = area_bottom - area_top;
            // At least 12 rows, an octave, so a clip with few pitches does not spread them over
            // its full height. Keys 60 to 64 span 4 and still get 12 rows; 48 to 72 get 25.
            const int rows = std::max(std::max(hi - lo, 0), 11) + 1;
            // With a height of 60 and 12 rows a note is 5 points high; with 25 rows it is 2.4. The
            // limits keep notes visible in low rows and slim in high ones.
            const double n = std::clamp(h / rows, 1.5, 5.0);
            for (const model::MidiNote& note : clip.notes) {
                const double left = box.left + note.start_sec * fr.map.pixels_per_second;
                // Stopping here relies on the notes being ordered by start time. An unordered list
                // would lose notes that are in view, and would need `continue` instead.
                if (left > fr.lanes.right) break;
                // A note that rings past the clip's end is cut there, and a very short one still
                // gets 1.5 points.
                const double right = std::max(left + 1.5, std::min(box.left + (note.start_sec + note.duration_sec) * fr.map.pixels_per_second, box.right));
                if (left >= box.right || right < fr.lanes.left) continue;
                // Keys count up from the lowest one used, so the clip's own range decides the
                // position: the lowest key sits one row step above the bottom, and each semitone
                // adds another step.
                const double top = area_bottom - (note.key - lo + 1) * (h - n) / rows;
                // Opacity rises with velocity, from 0.45 at 0 to full at 1, so quiet notes remain
                // visible.
                fr.dl->AddRectFilled({float(left), float(top)}, {float(right), float(top + n)},
                                     col(colour, 0.45f + 0.55f * note.velocity), 1.0f);
            }
        }
        fr.publish(Role::Clip, target_identity({Target::Kind::MidiClip, track.id, clip.id}), clip.name, box,
                   gui::tr_format("{:.3f} s, {:.3f} s", clip.timeline_start_sec, clip.duration_sec),
                   fr.selected(clip.id) ? shell::node_state::kSelected : 0);
    }
}

// A video track's clips: boxes filled with pictures of the video, one per tile across the clip.
void video_clips(Frame& fr, const model::Track& track, std::size_t index, const Row& row) {
    const std::optional<VideoDrag>& drag = fr.s.video_drag;
    // Position, length and offset are taken from `v`, which takes a running drag into account; id,
    // name, mute and fades come from the stored clip. Mixing them up would leave the pictures
    // behind while the box moves.
    for (const ShownVideoClip& v : shown_video_clips(fr.p, track.id, drag)) {
        const model::VideoClip& clip = *v.clip;
        const Rect box = clip_box(fr.map, row, fr.g.rows_top, v.start, v.length);
        if (box.right < fr.lanes.left || box.left >= fr.lanes.right) continue;
        // Video clips pass true for the edges, so both ends can be grabbed with whichever tool
        // leaves the zones to the clip.
        if (fr.f.commands_caught_up && !clip_tool_press(fr, {Target::Kind::VideoClip, track.id, clip.id}, box))
            for (const ZoneSpan& z : audio_clip_zones(box, true, fr.lanes))
                fr.region({z.left, box.top, z.right, box.bottom}, {Target::Kind::VideoClip, track.id, clip.id, z.zone});
        const bool muted = track.muted || clip.muted;
        const Colour colour = clip_colour(fr.pal, fr.p, clip.id, track, index, muted, fr.pal.blue);
        const Rect content = draw_clip_box(fr, box, clip.name, colour, fr.selected(clip.id), 1.0f);
        const Rect shown = content.intersect(fr.lanes);
        if (!shown.empty()) {
            fr.dl->PushClipRect({float(shown.left), float(shown.top)}, {float(shown.right), float(shown.bottom)}, true);
            std::size_t tiles = 0, ready = 0;
            // Tiles are laid out from the full content box but requested for the visible stretch,
            // so a long clip does not ask for pictures outside the view.
            for (const VideoTile& tile : video_tiles(content, shown.left, shown.right, v.source->width, v.source->height,
                                                     v.offset, fr.map.pixels_per_second)) {
                ++tiles;
                ready += video_picture(fr, *v.source, tile, muted) ? 1 : 0;
            }
            fr.dl->PopClipRect();
            fr.publish(Role::Image, fmt::format("video-pictures-{}", clip.id.value), gui::tr("Video pictures"), shown,
                       gui::tr_format("{} of {}", ready, tiles));
        }
        // The mark is right-aligned in the name strip, 6 points from the clip's end.
        if (plays_original_file(*v.source)) {
            const std::string mark = gui::tr("original");
            const float w = fr.text_extent(mark, 9.0f).x;
            fr.text({float(box.right) - 6 - w, float(box.top) + 7.5f - 5.5f}, colour, mark, 9.0f);
        }
        fade_handles(fr, track.id, clip.id, box, {clip.fade_in_sec, clip.fade_out_sec});
        fr.publish(Role::Clip, target_identity({Target::Kind::VideoClip, track.id, clip.id}), clip.name, box,
                   gui::tr_format("{:.3f} s, {:.3f} s", v.start, v.length), fr.selected(clip.id) ? shell::node_state::kSelected : 0);
    }
    // The copy an Alt-drag would make.
    if (drag && drag->mode == VideoDrag::Mode::Copy && drag->target == track.id) {
        const Rect ghost = clip_box(fr.map, row, fr.g.rows_top, drag->new_start, drag->new_length);
        fr.dl->AddRect({float(ghost.left), float(ghost.top)}, {float(ghost.right), float(ghost.bottom)}, col(fr.pal.accent), 6.0f, 0, 1.5f);
    }
}

// The take being recorded on this track: a box from where recording began to the playhead, with
// the waveform of the peaks the recorder has delivered so far.
void recording_overlay(Frame& fr, const model::Track& track, const Row& row) {
    const auto& rec = fr.f.update.recording;
    if (!rec || rec->track != track.id || !rec->preview) return;
    // `peaks` below is a reference into the shared preview, so the guard has to live until the
    // last column is computed; it is released on every return.
    std::lock_guard guard(rec->preview->lock);  // held only while drawing
    const std::vector<LivePeak>& peaks = rec->preview->peaks;
    // The span depends on the number of peaks as well as on the playhead; without a span there is
    // nothing to show yet.
    const auto span = recording_span(rec->start_sec, peaks.size(), fr.p.sample_rate, fr.f.playhead_sec);
    if (!span) return;
    const Rect box = clip_box(fr.map, row, fr.g.rows_top, span->start, span->end - span->start);
    if (box.intersect(fr.lanes).empty()) return;
    const std::string name = gui::tr("Recording…");
    const Rect inner = draw_clip_box(fr, box, name, fr.pal.error, false, 1.0f);
    fr.publish(Role::Clip, "recording", name, box, gui::tr_format("{:.3f} s, {:.3f} s", span->start, span->end - span->start));
    const Rect clip_to = inner.intersect(fr.lanes);
    if (clip_to.empty()) return;
    const Colour& e = fr.pal.error;
    // Moves a channel a quarter of the way to white: 200 becomes 213.75, rounded to 214.
    auto lighter = [](std::uint8_t c) { return std::uint8_t(std::lround(c + (255 - c) * 0.25)); };
    const ImU32 wave = col(Colour{lighter(e.r), lighter(e.g), lighter(e.b), e.a});
    const bool two = live_two_lanes(rec->channels, inner.height());
    static thread_local std::vector<WaveColumn> columns;
    // Cleared once before the loop, because both lanes append to the same list and are painted
    // together afterwards.
    columns.clear();
    for (int lane = 0; lane < (two ? 2 : 1); ++lane) {
        const double mid_y = (inner.top + inner.bottom) / 2;
        const double top = two && lane == 1 ? mid_y + 0.5 : inner.top;
        const double bottom = two && lane == 0 ? mid_y - 0.5 : inner.bottom;
        // Scaled by the zoom setting alone; a take in progress has no clip gain to apply.
        const float half = float(std::max((bottom - top) / 2 - 1, 0.0) * fr.f.settings.wave_zoom);
        live_wave_columns(peaks, two ? (lane == 0 ? LiveLane::First : LiveLane::Second) : LiveLane::Both, rec->start_sec,
                          fr.p.sample_rate, fr.map, clip_to.left, clip_to.right, float((top + bottom) / 2), half, columns);
    }
    fr.dl->PushClipRect({float(clip_to.left), float(clip_to.top)}, {float(clip_to.right), float(clip_to.bottom)}, true);
    for (const WaveColumn& c : columns)
        fr.dl->AddRectFilled({c.x, std::min(c.top, c.bottom)}, {c.x + 1, std::max(c.top, c.bottom) + 1}, wave);
    fr.dl->PopClipRect();
}

// A folder's own row holds no clips: one thin band per track inside it, a bar per clip.
void folder_summary(Frame& fr, const model::Track& folder, const Row& row) {
    // The zero-length box is made just for its top edge, so the summary starts at the same height
    // as clips in other rows; the bottom repeats the 3-point inset.
    const double top = clip_box(fr.map, row, fr.g.rows_top, 0, 0).top, bottom = fr.g.rows_top + row.top + row.height - 3;
    const double L = fr.lanes.left, R = fr.lanes.right;
    if (!(R > L) || !(bottom > top)) return;
    fr.dl->AddRectFilled({float(L), float(top)}, {float(R), float(bottom)}, col(fr.pal.accent, 0.035f), 6.0f);
    std::vector<std::size_t> inside;
    for (std::size_t i = 0; i < fr.p.tracks.size(); ++i) {
        const auto above = model::folder_ancestors(fr.p, fr.p.tracks[i]);
        // Searches all listed ancestors and not just the first, so tracks in nested folders count
        // too, and a nested folder takes a band of its own.
        if (std::any_of(above.begin(), above.end(), [&](const model::Track* a) { return a->id == folder.id; })) inside.push_back(i);
    }
    if (inside.empty()) {
        const std::string hint = gui::tr("Empty folder: drag tracks onto its header");
        fr.text({float(L) + 10, float((top + bottom) / 2) - 6.5f}, fr.pal.text_weak, hint, 11.0f);
        fr.publish(Role::Label, fmt::format("folder-{}", folder.id.value), hint, Rect{L, top, R, bottom});
        return;
    }
    // 4 points stay free above and below the bands. A height of 48 with 4 tracks gives bands of 10
    // and bars of 9; with very many tracks the bars stop shrinking at 1 point.
    const double band = (bottom - top - 8) / double(inside.size()), bar = std::max(band - 1, 1.0);
    for (std::size_t k = 0; k < inside.size(); ++k) {
        const model::Track& t = fr.p.tracks[inside[k]];
        // Uses the track's index in the project and not its place in the folder, so the bar
        // matches the colour derived for that track elsewhere.
        const ImU32 colour = col(track_colour(fr.pal, t, inside[k]), 0.7f);
        const double y = top + 4 + double(k) * band;
        auto draw_bar = [&](double start, double length) {
            const double x0 = fr.map.clamped_x(start), x1 = fr.map.clamped_x(start + length);
            if (x1 < L || x0 > R) return;
            // Bars are cut to the lanes but reach at least 2 points past the clip's start, so
            // short clips do not vanish when zoomed out.
            fr.dl->AddRectFilled({float(std::max(x0, L)), float(y)}, {float(std::max(std::min(x1, R), x0 + 2)), float(y + bar)},
                                 colour, 1.0f);
        };
        for (const model::Clip& c : t.clips) draw_bar(c.timeline_start_sec, c.duration_sec);
        for (const model::MidiClip& c : t.midi_clips) draw_bar(c.timeline_start_sec, c.duration_sec);
    }
}

}  // namespace daw::arrange::view_parts
