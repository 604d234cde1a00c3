// The mixer console: a strip per track side by side in a scroll area, and the master strip at the
// right. Every control shows the value under the pointer from the pending values and sends one
// command when its gesture ends, so a drag is one undo step.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "arrange/view.hpp"
#include "arrange/menu_pieces.hpp"
#include "mixer/draw_util.hpp"
#include "mixer/fader_law.hpp"
#include "mixer/inputs.hpp"
#include "mixer/midi_learn.hpp"
#include "mixer/mixer_views.hpp"
#include "mixer/pan_text.hpp"
#include "mixer/part_levels.hpp"
#include "mixer/routing.hpp"
#include "mixer/strip_parts.hpp"
#include "model/queries.hpp"
#include "shell/display_names.hpp"
#include "shell/pixel_text.hpp"
#include "shell/project_actions.hpp"
#include "shell/themes.hpp"
#include "shell/translation.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"

namespace daw::mixer {

namespace {

using namespace draw;

// Width of a strip's content. The frame adds 8 px on both sides, so a strip takes 176 px of the
// row; the layout and the scroll test in draw_mixer_console count on that sum.
constexpr float kStripWidth = 160.0f;

// The drag of an item that is held: this frame's pointer movement.
bool reset_click() {
    // True in the frame of the press, not while the button stays down, so a reset sends one
    // command. It asks about the last submitted item and must follow that item directly.
    return ImGui::IsItemHovered() &&
           (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) ||
            (ImGui::IsItemClicked(ImGuiMouseButton_Left) && ImGui::GetIO().KeyCtrl));
}

// ---------------------------------------------------------------- the volume fader

void volume_fader(FrameContext& ctx, MixerWindow& mw, const model::ValueTarget& target, double value_db,
                  float height, std::string_view name) {
    const shell::ThemePalette& p = ctx.palette;
    // The key names this value's entry in the pending map. The readouts under the faders build the
    // same key, which is how they follow a drag they take no part in.
    const std::string key = value_target_key(target);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    // One invisible item takes the input for the whole fader, scale included. The groove, cap and
    // labels are painted over its rectangle later and are not items, so the item queries below
    // keep meaning this button.
    ImGui::InvisibleButton(("fader-" + key).c_str(), ImVec2(48.0f, height));
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    // A value under a gesture wins over the project's: with -6.0 dB in the project and -3.2
    // pending, the cap stands at -3.2 until the release.
    double shown = pending_value(mw.pending, key).value_or(value_db);
    if (const auto midi = midi_target_of(target))
        attach_midi_learn(ctx, *midi, shell::tr_format("{} dB · drag: level, Ctrl+click or double-click: 0 dB",
                                                       signed_db_text(pending_value(mw.pending, key).value_or(value_db))));

    // The first movement creates the pending entry, and from then on the entry keeps this branch
    // running even when the pointer rests. Automation is therefore written through the whole hold,
    // while a press that never moves changes nothing.
    if (active && (drag_delta().y != 0.0f || mw.pending.contains(key))) {
        shown = fader_drag(shown, drag_delta().y, height);
        mw.pending[key] = shown;
        arrange::write_level_automation(ctx.state, target, shown);
    }
    // The release turns the pending value into the gesture's one command. A press without movement
    // left no entry, so nothing is sent.
    if (ImGui::IsItemDeactivated()) {
        if (auto v = take_pending(mw.pending, key)) ctx.send(gui::cmd::SetValue{target, *v});
    }
    if (reset_click()) {
        // The entry goes before the command is sent: left in place, it would keep hiding the new 0
        // dB and would be sent again at the release.
        mw.pending.erase(key);
        ctx.send(gui::cmd::SetValue{target, 0.0});
        shown = 0.0;
    }
    // The spoken name carries the project's level and the value text carries the shown one, so the
    // two differ during a drag.
    publish(ctx, Role::Fader, "fader " + key, shell::tr_format("Volume: {} dB", fmt::format("{:.1f}", value_db)), o,
            ImVec2(o.x + 48.0f, o.y + height), shell::tr_format("{} dB", signed_db_text(shown)), active ? node_state::kPressed : 0);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The cap's centre keeps 7 px from both ends, which leaves height - 14 for the travel; a 150
    // px fader has 136 px.
    const float x0 = o.x, y0 = o.y, y1 = o.y + height, travel = height - 14.0f;
    const float cx = x0 + 13.0f;
    // Screen y grows downwards, so a higher position is subtracted from the bottom stop. At height
    // 150, position 0.75 lies 0.75 * 136 = 102 px above the stop.
    const float cap_y = y1 - 7.0f - fader_position_from_db(shown) * travel;
    dl->AddRectFilled(ImVec2(x0 + 11, y0 + 7), ImVec2(x0 + 15, y1 - 7), col(p, 7), 2.0f);
    dl->AddRectFilled(ImVec2(x0 + 11, cap_y), ImVec2(x0 + 15, y1 - 7), col(shell::scale_colour(p.colour(16), 0.35f)), 2.0f);
    const float m = y1 - 7.0f - 0.75f * travel;
    dl->AddLine(ImVec2(x0 + 2, m), ImVec2(x0 + 24, m), col(p, 10), 1.0f);
    const bool lit = hovered || active;
    dl->AddRectFilled(ImVec2(cx - 11, cap_y - 6), ImVec2(cx + 11, cap_y + 6), col(p, lit ? 6 : 5), 3.0f);
    dl->AddRect(ImVec2(cx - 11, cap_y - 6), ImVec2(cx + 11, cap_y + 6), col(p, lit ? 13 : 10), 3.0f, 0, 1.0f);
    dl->AddLine(ImVec2(cx - 8, cap_y), ImVec2(cx + 8, cap_y), col(p, 16), 1.5f);
    // The scale: the law's breakpoints, the 0 dB one brighter.
    const shell::PixelText font = shell::pixel_text(&ctx.fonts, 8.5f);
    // The marks use the same formula as the cap, so the cap's centre line meets a mark exactly at
    // that mark's level. Change the two together.
    for (const FaderBreakpoint& b : kFaderLaw) {
        const float y = y1 - 7.0f - b.position * travel;
        const bool zero = b.db == 0.0;
        dl->AddLine(ImVec2(x0 + 28, y), ImVec2(x0 + 32, y), col(p, zero ? 13 : 10), 1.0f);
        // The sign and any fraction are dropped, so -12 dB reads "12". The label is then set flush
        // with the item's right edge at 48 px.
        const std::string label = fmt::format("{}", static_cast<int>(std::abs(b.db)));
        const ImVec2 size = font.extent(label);
        font.draw(dl, ImVec2(x0 + 48 - size.x, y - size.y / 2), col(p, zero ? 12 : 14), label);
    }
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    (void)name;
}

// Paints one bar from a linear peak, where 1.0 is 0 dB, over a scale of 60 dB. It adds no layout
// item: the caller must reserve the room itself.
void level_meter(ImDrawList* dl, const shell::ThemePalette& p, ImVec2 min, ImVec2 max, float peak) {
    dl->AddRectFilled(min, max, col(p, 7), 2.0f);
    // The floor keeps zero away from the logarithm and makes silence read as -60 dB, the bottom of
    // the scale.
    const double db = peak > 0.000001f ? 20.0 * std::log10(peak) : -60.0;
    // A peak of 0.5 is about -6.02 dB, so t is (60 - 6.02) / 60, or about 0.90 of the bar. A peak
    // above 1.0 is held at a full bar.
    const float t = static_cast<float>(std::clamp((db + 60.0) / 60.0, 0.0, 1.0));
    if (t <= 0.0f) return;
    const float top = max.y - t * (max.y - min.y);
    // Tested from the loudest down. The whole bar takes one colour: a peak of 0.5, just under -6
    // dB, still gets the last one, and 1.0 gets the first.
    const Colour c = db > -0.1 ? p.colour(22) : db > -6.0 ? p.colour(17) : p.colour(18);
    dl->AddRectFilled(ImVec2(min.x, top), max, col(c), 2.0f);
}

// ---------------------------------------------------------------- pan

void pan_control(FrameContext& ctx, MixerWindow& mw, const model::Track& track, float width) {
    const shell::ThemePalette& p = ctx.palette;
    const model::ValueTarget target = model::ValueTarget::track_pan(track.id);
    const std::string key = value_target_key(target);
    // As with the fader, the pending value hides the project's pan until the gesture ends.
    double shown = pending_value(mw.pending, key).value_or(track.pan);

    // The knob: a drag sideways moves the pan, the whole width from left to right; a double-click
    // centres it; a whole drag is one edit, sent at the release.
    const float knob_w = width, knob_h = 16.0f;
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton(("pan-" + key).c_str(), ImVec2(knob_w, knob_h));
    const bool active = ImGui::IsItemActive();
    // The same gate as the fader's: movement starts the gesture, and the pending entry keeps it
    // going while the pointer rests.
    if (active && (drag_delta().x != 0.0f || mw.pending.contains(key))) {
        shown = pan_knob_drag(shown, drag_delta().x, knob_w);
        mw.pending[key] = shown;
        arrange::write_level_automation(ctx.state, target, shown);
    }
    // The reset is tested first and excludes the release branch in the same frame. Erasing the
    // entry keeps the old drag value from being sent after the centre value.
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        mw.pending.erase(key);
        ctx.send(gui::cmd::SetValue{target, 0.0});
        shown = 0.0;
    } else if (ImGui::IsItemDeactivated()) {
        if (auto v = take_pending(mw.pending, key)) ctx.send(gui::cmd::SetValue{target, *v});
    }
    const std::string_view hover = shell::tr("Pan: drag sideways; double-click: centre");
    if (ImGui::IsItemHovered()) ctx.a11y.publish(Role::Label, "hover", hover, shell::NodeRect{o.x, o.y, knob_w, knob_h});
    // The invisible button is still the last item here. An item drawn before this call would take
    // over the hover line and the right-click menu.
    attach_midi_learn(ctx, model::MidiTarget::pan(track.id), hover);
    publish(ctx, Role::Slider, "pan " + std::to_string(track.id.value),
            std::string(shell::tr("Pan")) + ": " + pan_spoken_text(shown), o, ImVec2(o.x + knob_w, o.y + knob_h),
            pan_spoken_text(shown));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(o.x + knob_w, o.y + knob_h);
    // Pan runs from -1 at the left edge through 0 to 1 at the right. With a width of 160, a pan of
    // 0.5 puts the marker at 80 + 80 * 0.5 = 120 px and -0.25 puts it at 60.
    const float mid = o.x + knob_w / 2, at = mid + knob_w / 2 * float(shown);
    dl->AddRectFilled(o, end, col(p, 7), 4.0f);
    dl->AddRect(o, end, col(p, 11), 4.0f);
    // The fill runs between the centre and the marker. Left of centre the marker has the smaller
    // x, so min and max keep the rectangle's corners in order.
    dl->AddRectFilled(ImVec2(std::min(mid, at), o.y + 2), ImVec2(std::max(mid, at), end.y - 2),
                      col(shell::scale_colour(p.colour(16), 0.45f)), 2.0f);
    dl->AddLine(ImVec2(at, o.y + 1), ImVec2(at, end.y - 1), col(p, 16), 2.0f);
    const std::string label = pan_compact_text(shown);
    // The font is pushed before the text is measured, or the label would be centred by the size of
    // another font. The pop below must match it.
    ctx.fonts.push(shell::FontFamily::Monospace, 9.5f);
    const ImVec2 size = ImGui::CalcTextSize(label.c_str());
    dl->AddText(ImVec2(mid - size.x / 2, o.y + (knob_h - size.y) / 2), col(p, 12), label.c_str());
    ctx.fonts.pop();
}

// ---------------------------------------------------------------- strips

bool small_toggle(FrameContext& ctx, const char* text, bool on, Colour lit, std::string_view a11y_key,
                  std::string_view a11y_name) {
    const shell::ThemePalette& p = ctx.palette;
    // The two colours hold for this button alone; the pop right after it has to count both.
    ImGui::PushStyleColor(ImGuiCol_Button, on ? ImGui::ColorConvertU32ToFloat4(col(lit)) : ImGui::ColorConvertU32ToFloat4(col(p, 5)));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(on ? p.colour(15) : p.colour(12))));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // A height of 0 lets the toolkit use the frame height, which is why the published rectangle
    // below is built from GetFrameHeight.
    const bool clicked = ImGui::Button(text, ImVec2(26, 0));
    ImGui::PopStyleColor(2);
    publish(ctx, Role::Toggle, a11y_key, a11y_name, at, ImVec2(at.x + 26, at.y + ImGui::GetFrameHeight()),
            on ? shell::tr("on") : shell::tr("off"), on ? node_state::kChecked : 0);
    // The toggle does not change its own state. The caller sends the command, and the button shows
    // the new state once the project holds it.
    return clicked;
}

// Puts a coloured word on the line of the item before it, so it needs an item already drawn on
// that line.
void tag(const shell::ThemePalette& p, Colour c, const char* text) {
    ImGui::SameLine();
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(c)), "%s", text);
    (void)p;
}

void channel_strip(FrameContext& ctx, MixerWindow& mw, const model::Project& project, const model::Track& track,
                   std::size_t index, const StripRows& rows) {
    const shell::ThemePalette& p = ctx.palette;
    const Colour colour = strip_colour(p, track, index);
    const bool selected = ctx.state.selected_track == track.id;
    const std::string id = std::to_string(track.id.value);
    // The strips share labels such as "M", "S" and "strip-menu", so this scope keeps one track's
    // controls apart from another's.
    ImGui::PushID(("channel" + id).c_str());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 frame_min = ImGui::GetCursorScreenPos();
    // Read before the content moves the cursor: this is the height of the whole frame, and the
    // room for the fader is worked out from it.
    const float frame_h = ImGui::GetContentRegionAvail().y;
    // The content goes to the upper channel, so the frame can be painted last and still lie
    // underneath. The split must be merged before the strip ends.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(frame_min.x + 8, frame_min.y + 8));
    // Begun after the cursor moved, so that each new line in the group starts at the 8 px margin
    // and not at the window's left edge.
    ImGui::BeginGroup();
    // The vertical spacing of 4 is part of the sums below: the captions, the pan row and the slot
    // areas each allow for it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
    const ImVec2 bar = ImGui::GetCursorScreenPos();
    dl->AddRectFilled(bar, ImVec2(bar.x + kStripWidth, bar.y + 4), col(colour), 2.0f);
    ImGui::Dummy(ImVec2(kStripWidth, 4));
    const ImVec2 name_at = ImGui::GetCursorScreenPos();
    // The "##name" part gives the item an ID even when the track's name is empty, without showing
    // in the row.
    if (ImGui::Selectable((track.name + "##name").c_str(), selected, 0, ImVec2(kStripWidth, 18)))
        shell::select_track(ctx.state, track.id);
    publish(ctx, Role::ListRow, "strip-name " + id, track.name, name_at, ImVec2(name_at.x + kStripWidth, name_at.y + 18),
            {}, selected ? node_state::kSelected : 0);
    // The name's menu: the track's colour, from the colour menu every track and clip menu uses.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("strip-menu");
    if (ImGui::BeginPopup("strip-menu")) {
        if (const arrange::ColourChoice choice = arrange::colour_submenu(p, shell::tr("Track Color")); choice.chosen())
            ctx.send(gui::cmd::SetTrackColor{track.id, choice.value()});
        ImGui::EndPopup();
    }

    // The command carries the wanted state, the opposite of the one in the project, rather than a
    // request to flip it.
    if (small_toggle(ctx, "M", track.muted, p.colour(21), "mute " + id, shell::tr_format("Mute: {}", track.name)))
        ctx.send(gui::cmd::SetTrackMuted{track.id, !track.muted});
    ImGui::SameLine();
    if (small_toggle(ctx, "S", track.soloed, p.colour(16), "solo " + id, shell::tr_format("Solo: {}", track.name)))
        ctx.send(gui::cmd::SetTrackSoloed{track.id, !track.soloed});
    // The temporary string lives until the call returns, which is long enough, as tag draws the
    // text at once.
    if (track.bus) tag(p, colour, std::string(shell::tr(*track.bus == model::BusKind::Effect ? "FX" : "GROUP")).c_str());
    if (!track.automation.empty()) tag(p, p.colour(16), std::string(shell::tr("AUTO")).c_str());

    output_choice(ctx, project, track, 148.0f);
    // Below the output: the captions, the slot areas, the pan row, the fader and the readout with
    // the frame's margin (36). The slot areas scroll where the fader would leave the console.
    const float caption_h = ImGui::GetTextLineHeight() + 4.0f, pan_h = std::max(ImGui::GetFrameHeight(), 20.0f) + 4.0f;
    // What the slot areas and the fader share. With a frame of 600, 100 used so far, a pan row of
    // 24, the 36 margin and two captions of 18, the room is 600 - 100 - 24 - 36 - 36 = 404.
    const float room = frame_h - (ImGui::GetCursorScreenPos().y - frame_min.y) - pan_h - 36.0f -
                       (mw.show_inserts ? caption_h : 0.0f) - (mw.show_sends ? caption_h : 0.0f);
    constexpr float kSlotRow = 28.0f;  // a slot and the spacing under it
    // A shown list asks for 28 px per row, so four rows ask for 112; a hidden list asks for none.
    // The row counts come from the caller and are the same for all strips, so the lists ask for
    // equal heights.
    const StripHeights heights = strip_heights(room, mw.show_inserts ? float(rows.inserts) * kSlotRow : 0.0f,
                                               mw.show_sends ? float(rows.sends) * kSlotRow : 0.0f, kSlotRow);
    // Draws a caption and a scrolling child under it. The ID scope is needed because both areas
    // call their child "child".
    const auto slot_area = [&](const char* caption, const char* id, float height, const auto& body) {
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(p, 14)), "%s", std::string(shell::tr(caption)).c_str());
        ImGui::PushID(id);
        // The 4 px taken off are the spacing that follows the child. The floor of 1 matters
        // because a child height of 0 or less means the remaining room to the toolkit. EndChild
        // must run even when BeginChild returns false.
        if (ImGui::BeginChild("child", ImVec2(kStripWidth, std::max(height - 4.0f, 1.0f)), false)) body();
        ImGui::EndChild();
        ImGui::PopID();
    };
    if (mw.show_inserts)
        slot_area("INSERTS", "inserts", heights.inserts, [&] {
            // The instrument is passed as a pointer into the project, null for a track without
            // one, and is meant for this frame's drawing.
            insert_slot_list(ctx, project, track.id, track.instrument ? &*track.instrument : nullptr, track.inserts, colour,
                             rows.inserts, false, kStripWidth);
        });
    if (mw.show_sends)
        slot_area("SENDS", "sends", heights.sends, [&] { send_slot_list(ctx, project, track, rows.sends, kStripWidth); });
    pan_control(ctx, mw, track, kStripWidth);

    // Fader, meter and processing tags.
    const float fader_h = heights.fader;
    volume_fader(ctx, mw, model::ValueTarget::track_gain_db(track.id), track.gain_db, fader_h, track.name);
    ImGui::SameLine(0, 4);
    const ImVec2 meter = ImGui::GetCursorScreenPos();
    const auto peak = ctx.state.peaks.find(track.id);
    // A track with no measured peaks is shown as silent.
    const std::pair<float, float> peaks = peak != ctx.state.peaks.end() ? peak->second : std::pair{0.0f, 0.0f};
    level_meter(dl, p, meter, ImVec2(meter.x + 8, meter.y + fader_h), peaks.first);
    level_meter(dl, p, ImVec2(meter.x + 9, meter.y), ImVec2(meter.x + 17, meter.y + fader_h), peaks.second);
    // The meters are painted without layout items, so this reserves their room: two bars of 8 px
    // and the 1 px gap between them.
    ImGui::Dummy(ImVec2(17, fader_h));
    // The two sides are read out as one value, the louder one.
    publish(ctx, Role::Meter, "meter " + id, shell::tr_format("Level: {}", track.name), meter,
            ImVec2(meter.x + 17, meter.y + fader_h), peak_db_text(std::max(peaks.first, peaks.second)));
    ImGui::SameLine(0, 4);
    ImGui::BeginGroup();
    const bool eq = track.effects.equalizer.enabled, cmp = track.effects.compressor.enabled;
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(eq ? colour : p.colour(14))), "%s", (std::string(shell::tr("EQ")) + (eq ? " ●" : " ○")).c_str());
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(cmp ? colour : p.colour(14))), "%s", (std::string(shell::tr("CMP")) + (cmp ? " ●" : " ○")).c_str());
    ImGui::EndGroup();

    const std::string key = value_target_key(model::ValueTarget::track_gain_db(track.id));
    // Read after volume_fader has run, so that during a drag the readout shows this frame's
    // pending level and agrees with the cap.
    const double level = pending_value(mw.pending, key).value_or(track.gain_db);
    const ImVec2 readout = ImGui::GetCursorScreenPos();
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(p, 13)), "%s", shell::tr_format("{} dB", signed_db_text(level)).c_str());
    publish(ctx, Role::Label, "readout " + id, shell::tr_format("Level of {}", track.name), readout,
            ImVec2(readout.x + kStripWidth, readout.y + ImGui::GetTextLineHeight()), shell::tr_format("{} dB", signed_db_text(level)));
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::EndGroup();
    // The frame behind the content.
    const ImVec2 frame_max(frame_min.x + kStripWidth + 16, frame_min.y + frame_h);
    // The frame goes to the lower channel, and the merge puts it under the content already
    // painted.
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(frame_min, frame_max, col(p, selected ? 5 : 4), 10.0f);
    dl->AddRect(frame_min, frame_max, col(selected ? shell::scale_colour(colour, 0.60f) : p.colour(11)), 10.0f, 0, 1.0f);
    dl->ChannelsMerge();
    // Leaves an item of no width and full height at the frame's right edge, so the caller's
    // SameLine sets the next strip beside the frame and not beside the last content line.
    ImGui::SetCursorScreenPos(ImVec2(frame_max.x, frame_min.y));
    ImGui::Dummy(ImVec2(0, frame_h));
    ImGui::PopID();
}

void master_strip(FrameContext& ctx, MixerWindow& mw, const model::Project& project, float height) {
    const shell::ThemePalette& p = ctx.palette;
    ImGui::BeginGroup();
    const float top = ImGui::GetCursorScreenPos().y;
    // The label's row comes off the fader's height, or the readout under it would leave the console.
    float reserved = ImGui::GetCursorScreenPos().y - top;
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(p, 16)), "%s", std::string(shell::tr("STEREO OUT")).c_str());
    if (mw.show_inserts) {
        const std::size_t rows = master_insert_rows(project.master_inserts.size());
        // The master has no track of its own: track id 0 stands for it in the slot list, and it
        // has no instrument to pass.
        insert_slot_list(ctx, project, model::TrackId{0}, nullptr, project.master_inserts, p.colour(16), rows, false, 160.0f);
        // The slot rows come off the fader's height: three rows take 3 * 28 + 6 = 90 px.
        reserved += static_cast<float>(rows) * 28.0f + 6.0f;
    }
    const float h = master_fader_height(height, reserved) - 8.0f;
    volume_fader(ctx, mw, model::ValueTarget::master_gain_db(), project.master_gain_db, h, "master");
    const auto& playback = ctx.update().playback;
    // Without playback data the meters read zero and the clip tag stays away. The checks below
    // test this flag before they reach into the value.
    const bool open = playback.has_value();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int side = 0; side < 2; ++side) {
        ImGui::SameLine(0, 4);
        // The group keeps the letter under its own meter while the next meter still goes beside
        // it.
        ImGui::BeginGroup();
        const ImVec2 m = ImGui::GetCursorScreenPos();
        const float peak = open ? (side == 0 ? playback->peak_left : playback->peak_right) : 0.0f;
        level_meter(dl, p, m, ImVec2(m.x + 10, m.y + h), peak);
        ImGui::Dummy(ImVec2(10, h));
        publish(ctx, Role::Meter, side == 0 ? "master-meter L" : "master-meter R", shell::tr(side == 0 ? "Output L" : "Output R"),
                m, ImVec2(m.x + 10, m.y + h), peak_db_text(peak));
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(p, 14)), side == 0 ? "L" : "R");
        ImGui::EndGroup();
    }
    // The same pending lookup as in a channel strip, so the master readout moves with its fader.
    const double level = pending_value(mw.pending, value_target_key(model::ValueTarget::master_gain_db()))
                             .value_or(project.master_gain_db);
    const ImVec2 readout = ImGui::GetCursorScreenPos();
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(p, 13)), "%s", shell::tr_format("{} dB", signed_db_text(level)).c_str());
    publish(ctx, Role::Label, "readout master", shell::tr("Master level"), readout,
            ImVec2(readout.x + 80, readout.y + ImGui::GetTextLineHeight()), shell::tr_format("{} dB", signed_db_text(level)));
    // Shown for as long as the reported count of clipped samples is not zero, on the readout's
    // line.
    if (open && playback->clipped_samples != 0) tag(p, p.colour(22), std::string(shell::tr("CLIP")).c_str());
    ImGui::EndGroup();
}

// Each row's level in each song part as a number cell; a double click resets a cell to 0 dB.
void levels_by_part_grid(FrameContext& ctx, MixerWindow& mw, const model::Project& project,
                         const std::vector<PartLevelRow>& rows) {
    const shell::ThemePalette& p = ctx.palette;
    // Pushed and popped outside the table's condition, so the style stack stays balanced when
    // BeginTable returns false.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 2));
    // One column per part, and one more in front for the track names.
    if (ImGui::BeginTable("##levels-by-part", static_cast<int>(project.parts.size()) + 1,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        text_item(ctx, 10, p.colour(14), shell::tr("Track"));
        for (const model::SongPart& part : project.parts) {
            ImGui::TableNextColumn();
            text_item(ctx, 11, p.colour(16), part.name);
        }
        // This text is the number field's printf format, translation included, so a percent sign
        // in the translated unit would have to be doubled.
        const std::string suffix = "%.1f" + text(" dB");
        for (const PartLevelRow& row : rows) {
            // A row whose track is not in the project is left out.
            const model::Track* track = model::project_track_by_id(project, row.track);
            if (!track) continue;
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            text_item(ctx, 11, strip_colour(p, *track, row.position), track->name);
            for (std::size_t i = 0; i < project.parts.size(); ++i) {
                const std::string& part = project.parts[i].name;
                ImGui::TableNextColumn();
                ImGui::PushID(static_cast<int>(row.track.value));
                // The track and the part's index together make the cell's ID, as all cells share
                // the label "##cell". The index also keeps two parts of the same name apart.
                ImGui::PushID(static_cast<int>(i));
                // The field edits this local copy. The project is not touched until
                // part_level_cell_frame below returns a command.
                double value = part_level_shown(*track, part, mw.pending);
                const double low = -kPartLevelLimitDb, high = kPartLevelLimitDb;
                ImGui::SetNextItemWidth(86);
                PartLevelCellEvents events;
                // A value can also be typed into the field; AlwaysClamp holds typed values to the
                // limits as well as dragged ones.
                events.changed = ImGui::DragScalar("##cell", ImGuiDataType_Double, &value, 0.1f, &low, &high, suffix.c_str(),
                                                   ImGuiSliderFlags_AlwaysClamp);
                events.value = value;
                // The item's state is gathered directly after the field, before a reset clears the
                // active item, so the events describe what the field itself saw in this frame.
                events.editing = ImGui::IsItemActive();
                events.ended = ImGui::IsItemDeactivated();
                events.double_clicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
                // The toolkit takes a double click as the start of typing: a reset leaves the field.
                if (events.double_clicked) ImGui::ClearActiveID();
                publish_item(ctx, Role::Slider, part_level_key(track->id, part),
                             shell::tr_format("{} · {}", track->name, part), fmt::format("{:.1f}", value));
                // The events and the pending map decide together whether this frame ends in a
                // command; most frames of a drag should leave it empty.
                if (auto command = part_level_cell_frame(mw.pending, track->id, part, events)) ctx.send(std::move(*command));
                ImGui::PopID();
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 6));
    text_item(ctx, 10.5f, p.colour(14),
              shell::tr("Levels ride on the fader or volume line and cross part boundaries in 0.6 s. Double-click a cell to "
                        "reset it."));
}

// The box choosing where this session plays. Opening it lists the devices again; the new list
// comes with a later update.
void session_output_box(FrameContext& ctx) {
    const gui::GuiUpdate& u = ctx.update();
    const std::optional<std::string>& before = u.output_device_name;
    // A pick in the list changes this copy, which is compared with the device in force once the
    // list is drawn.
    std::optional<std::string> working = before;
    const std::optional<std::string>& stored_default = window_settings(ctx.state).output_device;
    const std::string shown = session_output_text(before);
    ImGui::SetNextItemWidth(240.0f);
    const bool open = ImGui::BeginCombo("##session-output", shown.c_str());
    publish_item(ctx, Role::ComboBox, "session-output", shown, shown, open ? node_state::kExpanded : 0);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", text("Where this session plays; the default is set on the start screen").c_str());
    if (ImGui::IsItemClicked()) ctx.send(gui::cmd::RefreshOutputDevices{});
    if (open) {
        std::vector<std::string> names;
        // Until a device list has arrived, the rows are built from no names at all.
        if (u.output_devices) names = *u.output_devices;
        const std::string default_text = stored_default ? shell::device_display_name(*stored_default) : text("System default");
        const std::vector<OutputRow> rows = session_output_rows(names, stored_default, default_text);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const OutputRow& row = rows[i];
            if (row.separator) {
                ImGui::Dummy(ImVec2(0, 6));
                continue;
            }
            // The first row stands for the default device, the others name their device.
            const std::string label = i == 0 ? shell::tr_format("Default ({})", default_text)
                                      : row.value ? row.label : text(row.label);
            // The row's index is part of the ID, so two devices with the same name can be picked
            // separately.
            if (ImGui::Selectable(fmt::format("{}##session-output-{}", label, i).c_str(), working == row.value))
                working = row.value;
            publish_item(ctx, Role::ListRow, "session-output " + label, label);
        }
        ImGui::EndCombo();
    }
    // At most one command per frame, sent after the list is closed off, so drawing the rows never
    // changes the session.
    if (choice_changed(before, working)) ctx.send(gui::cmd::SetSessionOutput{working});
}

// The label's width with the frame padding on both sides: 60 px of text and a padding of 4 make
// 68.
float toggle_width(std::string_view label) {
    return ImGui::CalcTextSize(std::string(label).c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// The flag is changed in place, without a command. The label must arrive translated, since the
// caller measured that same text; the hover text is translated here.
void option_toggle(std::string_view label, bool& on, std::string_view hover) {
    shell::ui::toggle(label, on);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text(hover).c_str());
}

// The options at the right end of the header, reading left to right "Levels by part", "Inserts",
// "Sends" and the output box.
void vodadovevu_options(FrameContext& ctx, MixerWindow& mw, const model::Project& project) {
    const bool parts = !project.parts.empty();
    const std::string levels = text("Levels by part"), inserts = text("Inserts"), sends = text("Sends");
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    // The 240 is the width session_output_box gives its combo, and the two must stay equal. With
    // toggles of 50 and 60 and a gap of 8, the sum is 240 + 50 + 60 + 16 = 366.
    float width = 240.0f + toggle_width(sends) + toggle_width(inserts) + 2.0f * gap;
    if (parts) width += toggle_width(levels) + gap;
    // Laid out from the row's right end, so the options keep their place as the row's left part grows.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    // The options never start left of the cursor. With the cursor at 300, a right end of 600 and a
    // width of 366, they would start at 234, over the heading, so they stay at 300.
    ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - width), ImGui::GetCursorScreenPos().y));
    if (parts) {
        option_toggle(levels, mw.levels_by_part, "Each track's level in each song part, on top of its fader");
        ImGui::SameLine();
    }
    option_toggle(inserts, mw.show_inserts, "Show / hide the insert slots");
    ImGui::SameLine();
    option_toggle(sends, mw.show_sends, "Show / hide the send slots");
    ImGui::SameLine();
    session_output_box(ctx);
}

void vodadovevu_header(FrameContext& ctx, MixerWindow& mw, const model::Project& project) {
    // The console's own name reads the same in every language.
    const std::string heading = "VODADOVEVU";
    // Lowers the plain text to the baseline of the framed controls that follow on this row.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(heading.c_str());
    publish_item(ctx, Role::Heading, "VODADOVEVU", heading);
    ImGui::SameLine();
    const std::string count = shell::tr_format("{} channels", project.tracks.size());
    text_item(ctx, 10.0f, ctx.palette.colour(14), count);
    publish_item(ctx, Role::Label, "channel-count", count);
    ImGui::SameLine();
    vodadovevu_options(ctx, mw, project);
}

}  // namespace

void draw_mixer_console(FrameContext& ctx, float console_height) {
    // Kept in the window state from frame to frame, which is what lets a pending value outlive the
    // frame that set it.
    MixerWindow& mw = ctx.state.ext<MixerWindow>();
    const model::Project* project = ctx.project();
    if (!project) return;
    const float header_top = ImGui::GetCursorScreenPos().y;
    vodadovevu_header(ctx, mw, *project);
    // The header's real height comes off first: 400 with a header of 26 leaves 374. The floor of
    // 80 keeps a very low console from giving its children no height.
    console_height = std::max(console_height - (ImGui::GetCursorScreenPos().y - header_top), 80.0f);
    // Leaves 182 px at the right for the gap and the master strip, but never makes the strip area
    // narrower than 200.
    const float w = std::max(ImGui::GetContentRegionAvail().x - 182.0f, 200.0f);
    // The flag can stay set in a project without parts; the strips are shown then, as the grid
    // would have no columns to fill.
    if (mw.levels_by_part && !project->parts.empty()) {
        ImGui::BeginChild("##levels-by-part-area", ImVec2(w, console_height), false, ImGuiWindowFlags_HorizontalScrollbar);
        levels_by_part_grid(ctx, mw, *project, part_level_rows(*project));
        ImGui::EndChild();
        ImGui::SameLine(0, 6);
        master_strip(ctx, mw, *project, console_height);
        return;
    }
    ImGui::BeginChild("##strips", ImVec2(w, console_height), false, ImGuiWindowFlags_HorizontalScrollbar);
    if (project->tracks.empty()) {
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(ctx.palette, 14)), "%s",
                           std::string(shell::tr("Import audio to create your first channel.")).c_str());
    }
    // The distance from one strip's left edge to the next, 182 px. It must match the frame width
    // in channel_strip and the gap passed to SameLine below, or the scroll test would skip strips
    // in view.
    const float strip_total = kStripWidth + 16.0f + 6.0f;
    // Counted once for the project and handed to each strip.
    const StripRows rows = strip_rows(*project);
    const float scroll = ImGui::GetScrollX();
    std::size_t index = 0;
    std::size_t drawn = 0;
    for (const model::Track& track : project->tracks) {
        // Two counters run here. This one counts folders too and picks the strip's colour; the
        // other counts strips that take room. For a track, a folder and a track, the last has
        // index 2 but stands second, at x = 182.
        const std::size_t at = index++;
        if (track.folder) continue;
        if (drawn > 0) ImGui::SameLine(0, 6);
        // Strips outside the scrolled view only take their room.
        const float x = static_cast<float>(drawn) * strip_total;
        ++drawn;
        // With a scroll of 400, the strip from 182 to 364 is skipped. The blank takes the strip's
        // 176 px, so the scroll range and the later strips keep their places.
        if (x + strip_total < scroll || x > scroll + w) {
            ImGui::Dummy(ImVec2(kStripWidth + 16, console_height - 16));
            continue;
        }
        channel_strip(ctx, mw, *project, track, at, rows);
    }
    ImGui::EndChild();
    ImGui::SameLine(0, 6);
    master_strip(ctx, mw, *project, console_height);
}

}  // namespace daw::mixer
