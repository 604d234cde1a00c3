// The pointer's shape and hover text over what the arrange view would grab.
#include "arrange/view_parts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "arrange/menu_entries.hpp"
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
#include "shell/small_panels.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"
#include "shell/window_state.hpp"

namespace daw::arrange::view_parts {

// The pointer's shape over what it would grab: moving (copying with Alt) a clip, resizing an
// edge, a fade or a row, raising a gain.
void pointer_shape(Frame& fr, const Target& t, bool alt) {
    using K = Target::Kind;
    // Sets the shape for this frame only, as ImGui resets it with each new frame, so this has to
    // run for as long as the pointer stays there.
    switch (t.kind) {
    case K::Clip:
    case K::MidiClip:
    case K::VideoClip:
        // A zone other than the body is an edge, and it wins over Alt: the copy shape shows over
        // the body only.
        if (t.zone != Zone::Body) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        else ImGui::SetMouseCursor(alt ? ImGuiMouseCursor_ResizeAll : ImGuiMouseCursor_Hand);
        break;
    case K::Fade:
    case K::Locator:
    case K::Marker:
    case K::ListEdge: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
    case K::Gain:
    case K::HeaderGrip:
    case K::TakesEdge:
    case K::RulerGrip:
    case K::LaneCurve: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS); break;
    case K::TrackName: ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput); break;
    case K::FolderToggle:
    case K::TrackPin:
    case K::LaneMenu:
    case K::LaneHide:
    case K::HeaderButton:
    case K::Take:
    case K::AddMarker: ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); break;
    // Kinds without a case, such as a lane's body or its points, keep whatever shape is already
    // set.
    default: (void)fr; break;
    }
}

// The hover text of what the pointer rests on, for the parts whose text does not depend on a
// value being dragged (the clip handles give their own).
void hover_tip(Frame& fr, const Target& t) {
    using K = Target::Kind;
    // Filled by the switch and shown once at the end; a case that returns early shows no text.
    std::string text;
    // An id of 0 means the target belongs to no track. The lookup can also find nothing, so the
    // cases that read the track test the pointer first.
    const model::Track* track = t.track.value != 0 ? model::project_track_by_id(fr.p, t.track) : nullptr;
    switch (t.kind) {
    case K::HeaderButton:
        if (!track) return;
        switch (t.button) {
        case HeaderButton::Read: text = gui::tr("Read: the track's automation plays (off: its controls keep their own values)"); break;
        case HeaderButton::Write: text = gui::tr("Write: moving the track's controls while playing writes automation"); break;
        case HeaderButton::Lane: text = gui::tr("Show or hide the automation lane under the track"); break;
        case HeaderButton::Mono:
            // The text names the present state first and then what a click changes it to.
            text = gui::tr(track->mono ? "Mono track: records one input channel, plays stereo clips summed. Click for stereo"
                                       : "Stereo track: records a pair, plays clips as they are. Click for mono");
            break;
        case HeaderButton::Takes: {
            // The same count that lays out the take lanes under the row, so the number in the text
            // matches the lanes shown. Counts of 0 and 1 share the second text.
            const std::size_t lanes = model::clip_take_lanes(*track).count;
            text = lanes >= 2 ? gui::tr_format("Takes: {} lanes. Click to show them; double-click a take to hear it", lanes)
                              : gui::tr("Takes: one lane (record over a clip to make another take)");
            break;
        }
        // The remaining header buttons get no text from here.
        default: return;
        }
        break;
    case K::FolderToggle: text = gui::tr("Open / close the folder"); break;
    case K::TrackPin: text = gui::tr("Pinned to the top: click to unpin"); break;
    case K::TrackName: {
        if (!track) return;
        text = gui::tr("Click to rename");
        // A name cut short shows whole above the hint.
        const float width = fr.f.fonts ? shell::Painter{fr.dl, *fr.f.fonts}.measure(shell::FontFamily::Proportional, 13, track->name).x
                                       : ImGui::GetFont()->CalcTextSizeA(13.0f, 1e9f, 0, track->name.c_str()).x;
        // Searches from the back, so the name region registered last for this track is the one
        // compared.
        const auto region = std::find_if(fr.s.regions.rbegin(), fr.s.regions.rend(), [&](const HitRegion& r) {
            return r.target.kind == K::TrackName && r.target.track == t.track;
        });
        // The name has 4.5 points less than its region to fit in: in a region 100 wide, a name of
        // 95 shows the hint alone, while one of 96 is put on a line above it.
        if (region != fr.s.regions.rend() && width > region->rect.width() - 4.5) text = track->name + "\n" + text;
        break;
    }
    case K::Take: text = gui::tr("Double-click: this take plays (it goes on top)"); break;
    case K::TakesEdge: text = gui::tr("Drag to make the takes taller or lower"); break;
    case K::Locator: text = gui::tr(t.left ? "Left locator: drag to move" : "Right locator: drag to move"); break;
    case K::Marker: text = gui::tr("Marker: click to go here · drag to move · double-click to rename · right-click: menu"); break;
    case K::AddMarker: text = gui::tr("Add a marker at the playhead: it divides the song into parts · Insert"); break;
    case K::RulerGrip: text = gui::tr("Drag to make the ruler taller or lower"); break;
    case K::LaneMenu: text = gui::tr("What the lane shows and edits"); break;
    case K::LaneHide: text = gui::tr("Hide the lane (the automation stays)"); break;
    case K::LanePoint: {
        // The point's time and value, as the lane shows them.
        const auto lane = lane_at(fr, t.track);
        // The index was found by an earlier hit test, so it is checked against the points the lane
        // has now before it is used.
        if (!lane || t.index >= lane->points.size()) return;
        const model::AutomationPoint& point = lane->points[t.index];
        // A point at 1.5 seconds reads "1.500 s", followed by its value in the form the lane's
        // target and range call for.
        text = gui::tr_format("{:.3f} s \u00b7 {}", point.time_sec, lane_value_text(lane->target, lane->range, point.value));
        break;
    }
    default: return;
    }
    // The text goes in as an argument and not as the format, because a track name may hold a
    // percent sign: "50% wet" has to appear as typed.
    ImGui::SetTooltip("%s", text.c_str());
}

}  // namespace daw::arrange::view_parts
