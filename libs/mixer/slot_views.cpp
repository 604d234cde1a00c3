// The slot rows of inserts and sends, the output choice and the inspector's slider rows. Each
// control shows the value under a gesture from the pending values and sends one command when
// the gesture ends.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "arrange/view.hpp"
#include "mixer/draw_util.hpp"
#include "mixer/midi_learn.hpp"
#include "mixer/fader_law.hpp"
#include "mixer/insert_slots.hpp"
#include "mixer/menus.hpp"
#include "mixer/pan_text.hpp"
#include "mixer/routing.hpp"
#include "mixer/strip_parts.hpp"
#include "model/queries.hpp"
#include "plugin/protocol.hpp"
#include "script/plugin_lookup.hpp"
#include "shell/display_names.hpp"
#include "shell/pixel_text.hpp"
#include "shell/project_actions.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"

namespace daw::mixer {

namespace {

using namespace draw;

// Filled, empty and blank rows all take this height, so a list padded up to fill_rows comes out
// equally tall whatever mix of rows it holds, as long as no note or failure text is drawn below a
// slot.
constexpr float kRowHeight = 24.0f;

// ---------------------------------------------------------------- slot painting

void slot_frame(ImDrawList* dl, const shell::ThemePalette& p, ImVec2 a, ImVec2 b, Colour fill, Colour stroke, bool hovered1,
                bool hovered2) {
    dl->AddRectFilled(a, b, col(fill), 6.0f);
    dl->AddRect(a, b, col(stroke), 6.0f, 0, 1.0f);
    const Colour lit = shell::scale_colour(p.colour(6), 0.70f);
    // The two highlights and the dividers at 22 and 44 assume two cells of 22 pixels at the left,
    // matching the invisible buttons that insert_slot and send_row lay out. Changing a button's
    // width there means moving these offsets too.
    if (hovered1) dl->AddRectFilled(ImVec2(a.x + 2, a.y + 2), ImVec2(a.x + 20, b.y - 2), col(lit), 4.0f);
    if (hovered2) dl->AddRectFilled(ImVec2(a.x + 24, a.y + 2), ImVec2(a.x + 42, b.y - 2), col(lit), 4.0f);
    const ImU32 divider = col(shell::scale_colour(stroke, 0.80f));
    dl->AddLine(ImVec2(a.x + 22, a.y + 5), ImVec2(a.x + 22, b.y - 5), divider, 1.0f);
    dl->AddLine(ImVec2(a.x + 44, a.y + 5), ImVec2(a.x + 44, b.y - 5), divider, 1.0f);
}

// Draws a row's text 8 pixels in, vertically centred, and clips it instead of shortening it. The
// right clip edge is never left of the left one, so a box squeezed below 4 pixels by a wide value
// text gives an empty clip and not an inverted one.
void slot_label(const shell::Fonts& fonts, ImDrawList* dl, ImVec2 a, ImVec2 b, std::string_view text, ImU32 colour) {
    const shell::PixelText font = shell::pixel_text(&fonts, 12.5f);
    const ImVec2 extent = font.extent(text);
    dl->PushClipRect(ImVec2(a.x + 2, a.y), ImVec2(std::max(b.x - 2, a.x + 2), b.y), true);
    font.draw(dl, ImVec2(a.x + 8, (a.y + b.y - extent.y) / 2), colour, text);
    dl->PopClipRect();
}

// Paints an unused row: its number is centred 11 pixels in, the middle of the cell where a filled
// slot has its power sign, and a plus appears in the middle of the row on hover. This only paints;
// the callers own the button, the popup and the published node.
void empty_slot(const shell::Fonts& fonts, ImDrawList* dl, const shell::ThemePalette& p, ImVec2 a, ImVec2 b,
                std::size_t number, bool hovered) {
    dl->AddRectFilled(a, b, col(p, hovered ? 5 : 7), 6.0f);
    dl->AddRect(a, b, col(p, hovered ? 10 : 11), 6.0f, 0, 1.0f);
    const std::string label = std::to_string(number);
    const shell::PixelText figure = shell::pixel_text(&fonts, 10.0f);
    const ImVec2 s = figure.extent(label);
    figure.draw(dl, ImVec2(a.x + 11 - s.x / 2, (a.y + b.y - s.y) / 2), col(shell::scale_colour(p.colour(14), 0.70f)), label);
    if (hovered) {
        const shell::PixelText sign = shell::pixel_text(&fonts, 15.0f);
        const ImVec2 plus = sign.extent("+");
        sign.draw(dl, ImVec2((a.x + b.x - plus.x) / 2, (a.y + b.y - plus.y) / 2), col(p, 13), "+");
    }
}

// The open circle with a gap straight up and its stem.
void power_glyph(ImDrawList* dl, float x, float cy, ImU32 colour) {
    ImVec2 points[21];
    for (int i = 0; i <= 20; ++i) {
        // Twenty steps sweep 4.883 rad from -0.871 to 4.012. With y growing downward, straight up
        // is -1.571, so the 1.4 rad left out lies 0.7 to either side of it, where the stem is
        // drawn.
        const float a = -0.8707964f + static_cast<float>(i) * 4.8831854f / 20.0f;
        points[i] = ImVec2(x + 5.0f * std::cos(a), cy + 0.5f + 5.0f * std::sin(a));
    }
    // Flags of 0 leave the polyline open; a closed one would draw a chord across the gap.
    dl->AddPolyline(points, 21, colour, 0, 1.6f);
    dl->AddLine(ImVec2(x, cy - 6), ImVec2(x, cy), colour, 1.6f);
}

// Paint only. In insert_slot a press near the triangle is told apart by the pointer's x, while in
// send_row the whole level area opens the menu.
void menu_triangle(ImDrawList* dl, float cx, float cy, ImU32 colour) {
    dl->AddTriangleFilled(ImVec2(cx - 3.5f, cy - 1.8f), ImVec2(cx + 3.5f, cy - 1.8f), ImVec2(cx, cy + 2.4f), colour);
}

// Allocates a blank row that only takes its room.
void blank_row(float width) { ImGui::Dummy(ImVec2(width, kRowHeight)); }

// ---------------------------------------------------------------- insert slots

std::optional<InsertMenuAction> insert_slot_menu(FrameContext& ctx, const model::Project& project, model::TrackId channel,
                                                 const model::PluginInsert& insert, const SlotPosition& position) {
    using namespace menu_action;
    // The body only records what was picked; insert_slot turns it into a command once the popups
    // have ended. Both the left-click and the right-click popup of a slot draw this same body.
    std::optional<InsertMenuAction> chosen;
    if (shell::ui::menu_item(shell::tr("Parameters…"))) chosen = OpenParameters{};
    ImGui::Separator();
    // An instrument has no place in the chain, so it gets parameters and removal only. The early
    // return also keeps the entries below, which read the position's index, to real inserts.
    if (position.is_instrument()) {
        if (shell::ui::menu_item(shell::tr("Remove the instrument"))) chosen = Remove{};
        return chosen;
    }
    // The index is read only after the entry was clicked, which can_move_earlier must have
    // allowed; the later entry follows the same pattern at the other end of the chain.
    if (shell::ui::menu_item(shell::tr("Earlier in the chain"), {}, false, can_move_earlier(position)))
        chosen = MoveTo{*position.index - 1};
    if (shell::ui::menu_item(shell::tr("Later in the chain"), {}, false, can_move_later(position)))
        chosen = MoveTo{*position.index + 1};
    if (shell::ui::menu_item(shell::tr("Note: why it is set so"))) chosen = EditNote{};
    // Channel 0 is no track but the one insert_slot_list labels "Stereo Out", and it is offered no
    // side-chain.
    if (channel.value != 0) {
        ImGui::Separator();
        ImGui::TextColored(colv(ctx.palette, 14), "%s", draw::text("Side-chain from").c_str());
        const auto sources = sidechain_sources(project, channel);
        // One line for each source and one for "None", capped at 180 pixels, after which the child
        // scrolls. With 20-pixel lines, three sources give 80 and eight or more give 180.
        const float height = std::min(180.0f, (static_cast<float>(sources.size()) + 1.0f) * ImGui::GetTextLineHeightWithSpacing());
        ImGui::BeginChild("sidechain", ImVec2(0, height), false);
        const auto current = insert.sidechain ? std::optional<model::TrackId>(insert.sidechain->source) : std::nullopt;
        if (ImGui::Selectable(draw::text("None").c_str(), !current)) chosen = ChooseSidechain{std::nullopt};
        // The track id after ## keeps tracks of the same name apart; without it ImGui would give
        // their rows one shared id.
        for (const model::Track* t : sources)
            if (ImGui::Selectable((t->name + "##side" + std::to_string(t->id.value)).c_str(), current == t->id))
                chosen = ChooseSidechain{t->id};
        ImGui::EndChild();
    }
    ImGui::Separator();
    if (shell::ui::menu_item(shell::tr("Remove"))) chosen = Remove{};
    return chosen;
}

// Lays three invisible buttons side by side, paints the row over them, then runs the two popups
// and the note. The buttons come first because the painting needs their hover results. Commands go
// out through ctx.send, and the rest of the frame still draws the insert as it was passed in.
void insert_slot(FrameContext& ctx, const model::Project& project, model::TrackId channel, const model::PluginInsert& insert,
                 const SlotPosition& position, Colour accent, float width, bool detail) {
    const shell::ThemePalette& p = ctx.palette;
    MixerWindow& mw = ctx.state.ext<MixerWindow>();
    // Empty when there is no run status for this insert. The helpers take it as an optional, and
    // the failure line at the end tests it before reading.
    const std::optional<SlotRunStatus> status = slot_run_status(ctx.update(), insert.id);
    const bool instrument = position.is_instrument();
    const std::string id = std::to_string(insert.id.value);
    // The scope is built from the insert's id and not its position, so an open popup stays with
    // its plugin when the chain is reordered.
    ImGui::PushID(("slot" + id).c_str());
    // Read before the buttons move the cursor; hit tests, published boxes and painting are all
    // measured from this corner.
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const ImVec2 end(o.x + width, o.y + kRowHeight);
    const float cy = o.y + kRowHeight / 2;

    ImGui::InvisibleButton("power", ImVec2(22, kRowHeight));
    const bool power_hovered = ImGui::IsItemHovered();
    if (ImGui::IsItemClicked()) ctx.send(gui::cmd::SetPluginBypass{insert.id, !insert.bypass});
    if (power_hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", draw::text(instrument ? "Bypass (silent)" : "Bypass").c_str());
    }
    publish(ctx, Role::CheckBox, "slot-power " + id, shell::tr_format("{} on", insert.plugin.name), o, ImVec2(o.x + 22, end.y),
            shell::tr(insert.bypass ? "off" : "on"), insert.bypass ? 0 : node_state::kChecked);
    ImGui::SameLine(0, 0);
    ImGui::InvisibleButton("edit", ImVec2(22, kRowHeight));
    const bool edit_hovered = ImGui::IsItemHovered();
    // Set by the edit cell here or by a click on the name further down, so both ways of opening
    // end in the single open_slot call.
    bool open = ImGui::IsItemClicked();
    if (edit_hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", draw::text("Open the plugin's own window").c_str());
    }
    publish(ctx, Role::Button, "slot-edit " + id, shell::tr_format("Window of {}", insert.plugin.name), ImVec2(o.x + 22, o.y),
            ImVec2(o.x + 44, end.y));
    ImGui::SameLine(0, 0);
    // ImGui asserts on a button of zero width and takes a negative width as an offset from the
    // right edge. The floor of 1 avoids both when the row is 44 pixels wide or less.
    ImGui::InvisibleButton("name", ImVec2(std::max(width - 44.0f, 1.0f), kRowHeight));
    const bool name_hovered = ImGui::IsItemHovered();
    if (ImGui::IsItemClicked()) {
        // The last 18 pixels belong to the menu triangle. In a row 200 wide that starts at x =
        // 100, a press from 282 to 300 opens the menu, while one at 281 opens the plugin.
        const float x = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left].x;
        if (x >= end.x - 18.0f && x <= end.x) ImGui::OpenPopup("menu");
        else open = true;
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("context");
    if (name_hovered) ImGui::SetTooltip("%s", slot_hover_text(insert, instrument, status).c_str());
    publish(ctx, Role::Button, "slot-name " + id, insert.plugin.name, ImVec2(o.x + 44, o.y), end,
            slot_status_text(insert, status));
    if (open)
        if (auto command = open_slot(mw.slots, insert, status)) ctx.send(std::move(*command));

    int state = slot_state_colour(insert.bypass, status);
    Colour s = p.colour(state);
    // slot_state_colour returns a palette index. For 16 the row takes palette colour 20 on an
    // instrument or the caller's accent on an insert; other indices keep their own colour. A
    // bypassed slot uses none of this and stays with the plain fill and stroke set next.
    if (state == 16) s = instrument ? p.colour(20) : accent;
    Colour fill = p.colour(7), stroke = p.colour(11);
    if (!insert.bypass) {
        fill = shell::mix_colour(p.colour(7), s, name_hovered ? 0.3f : 0.2f);
        stroke = shell::scale_colour(s, 0.55f);
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    slot_frame(dl, p, o, end, fill, stroke, power_hovered, edit_hovered);
    power_glyph(dl, o.x + 11, cy, col(p, insert.bypass ? 14 : 16));
    const bool window_open = std::find(mw.slots.open_parameters.begin(), mw.slots.open_parameters.end(), insert.id) !=
                             mw.slots.open_parameters.end();
    const ImVec2 e = ImGui::CalcTextSize("e");
    dl->AddText(ImVec2(o.x + 33 - e.x / 2, cy - e.y / 2), col(p, window_open ? 16 : 13), "e");
    // Only the painted name gets the note sign; the published name and the texts above use the
    // plugin's plain name.
    const std::string name = instrument ? "\xE2\x99\xAA " + insert.plugin.name : insert.plugin.name;
    slot_label(ctx.fonts, dl, ImVec2(o.x + 44, o.y), ImVec2(end.x - 18, end.y), name, col(p, insert.bypass ? 14 : 12));
    menu_triangle(dl, end.x - 11, cy, col(p, 13));

    // Filled by whichever popup is open and carried out after both have ended, so there is one
    // place that turns a choice into a command.
    std::optional<InsertMenuAction> action;
    // Holds for the "menu" popup only: BeginPopup discards the pending constraints when its popup
    // is closed, so they do not reach the context popup.
    ImGui::SetNextWindowSizeConstraints(ImVec2(180, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("menu")) {
        action = insert_slot_menu(ctx, project, channel, insert, position);
        // The side-chain rows sit in a child window, where a Selectable does not close the
        // surrounding popup by itself. Closing here covers every kind of choice.
        if (action) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (ImGui::BeginPopup("context")) {
        if (auto chosen = insert_slot_menu(ctx, project, channel, insert, position)) {
            action = chosen;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    if (action)
        if (auto command = perform_insert_menu_action(mw.slots, channel, insert, *action)) ctx.send(std::move(*command));

    // note_insert names the one slot whose note is being edited, and note_buffer keeps the text
    // between frames. Nothing is sent for each keystroke: commit_insert_note runs once, when the
    // field loses focus. While the field is up, the stored note is not drawn as well.
    if (mw.slots.note_insert == insert.id) {
        ImGui::InputTextMultiline("##note", &mw.slots.note_buffer, ImVec2(width, ImGui::GetTextLineHeight() * 2 + 8));
        draw::publish_item(ctx, Role::TextField, "slot-note " + id, shell::tr("Why it is set so"), mw.slots.note_buffer);
        if (ImGui::IsItemDeactivated())
            if (auto command = commit_insert_note(mw.slots, insert)) ctx.send(std::move(*command));
    } else if (detail && !insert.note.empty()) {
        // The wrap position is relative to the window, hence the cursor's x and not o.x, which is
        // in screen coordinates. Adding the width wraps the note at the slot's right edge.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextColored(colv(p, 14), "%s", insert.note.c_str());
        ImGui::PopTextWrapPos();
    }
    if (detail && status && status->failure) ImGui::TextColored(colv(p, 22), "%s", status->failure->c_str());
    ImGui::PopID();
}

// ---------------------------------------------------------------- sends

// The send's menu entries: the tap, the buses it may move to (its own marked), and removal.
std::optional<SendMenuAction> send_context_menu(FrameContext& ctx, const model::Track& track, const model::TrackSend& send,
                                                const std::vector<BusChoice>& choices) {
    std::optional<SendMenuAction> chosen;
    if (shell::ui::menu_item(draw::text(send.pre_fader ? "Post-fader" : "Pre-fader")))
        chosen = send_action::SetPreFader{!send.pre_fader};
    ImGui::Separator();
    std::vector<model::TrackId> offered;
    for (const BusChoice& c : choices) offered.push_back(c.bus);
    // send_move_targets decides where this send may go. The loop then walks choices and not the
    // result, which keeps the project order and gives access to the labels.
    const std::vector<model::TrackId> targets = send_move_targets(track, send, offered);
    for (const BusChoice& c : choices) {
        if (std::find(targets.begin(), targets.end(), c.bus) == targets.end()) continue;
        // The current bus is marked, but clicking it chooses nothing, so no command is sent for a
        // move to the same place. Shortened labels can come out equal; the bus id after ## keeps
        // the entries distinct.
        const bool own = c.bus == send.target;
        if (shell::ui::menu_item(shell::shorten_label(c.label, 28) + "##bus" + std::to_string(c.bus.value), {}, own) && !own)
            chosen = send_action::MoveTo{c.bus};
    }
    ImGui::Separator();
    if (shell::ui::menu_item(draw::text("Remove Send"))) chosen = send_action::Remove{};
    (void)ctx;
    return chosen;
}

// The body of the popup a click on the level area opens: as wide as the area, at least 180.
std::optional<SendMenuAction> send_menu_popup(FrameContext& ctx, float anchor_width, const model::Track& track,
                                              const model::TrackSend& send, const std::vector<BusChoice>& choices) {
    // The dummy sets the popup's content width, so the padding on both sides is taken off to make
    // the window itself measure the wanted width. With 8 pixels of padding and an area of 150, the
    // dummy is 180 - 16 = 164 and the window 180.
    const float margins = 2 * ImGui::GetStyle().WindowPadding.x;
    ImGui::Dummy(ImVec2(std::max(anchor_width, 180.0f) - margins, 0));
    return send_context_menu(ctx, track, send, choices);
}

// The body of the right-click menu; a chosen entry closes it.
std::optional<SendMenuAction> send_menu_body(FrameContext& ctx, const model::Track& track, const model::TrackSend& send,
                                             const std::vector<BusChoice>& choices) {
    std::optional<SendMenuAction> chosen = send_context_menu(ctx, track, send, choices);
    if (chosen) ImGui::CloseCurrentPopup();
    return chosen;
}

// Draws one send as a power cell, a pre/post cell and a level area that serves as drag control,
// menu button and reset at once. A drag lives in mw.pending under a key made of track and bus, and
// reaches the project as a SetSend at release. The painting comes after the input handling, so it
// already shows this frame's value.
void send_row(FrameContext& ctx, MixerWindow& mw, const model::Project& project, const model::Track& track,
              const model::TrackSend& send, const std::vector<BusChoice>& choices, float width) {
    const shell::ThemePalette& p = ctx.palette;
    // The target id may match no track in the project; the row is then drawn with "?" as its name.
    const model::Track* bus = model::project_track_by_id(project, send.target);
    const std::string bus_name = bus ? bus->name : "?";
    const std::string key = send_level_key(track.id, send.target);
    double shown = pending_value(mw.pending, key).value_or(send.gain_db);
    const bool on = !send.muted;
    ImGui::PushID(("send" + std::to_string(send.target.value)).c_str());
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float x1 = o.x + width, y1 = o.y + kRowHeight, cy = o.y + kRowHeight / 2;

    ImGui::InvisibleButton("power", ImVec2(22, kRowHeight));
    const bool power_hovered = ImGui::IsItemHovered();
    if (ImGui::IsItemClicked()) ctx.send(gui::cmd::SetSendMuted{track.id, send.target, !send.muted});
    if (power_hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", draw::text("Send on or off").c_str());
    }
    publish(ctx, Role::CheckBox, "send-power " + key, shell::tr_format("Send to {}", bus_name) + " (" + track.name + ")", o,
            ImVec2(o.x + 22, y1), on ? shell::tr("on") : shell::tr("off"), on ? node_state::kChecked : 0);
    ImGui::SameLine(0, 0);
    ImGui::InvisibleButton("pre", ImVec2(22, kRowHeight));
    const bool pre_hovered = ImGui::IsItemHovered();
    // SetSend carries level and tap together, so each sender passes along the one it does not
    // change: the stored gain here, the stored tap in the level commands below.
    if (ImGui::IsItemClicked()) ctx.send(gui::cmd::SetSend{track.id, send.target, send.gain_db, !send.pre_fader});
    if (pre_hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", draw::text(send.pre_fader ? "Pre-fader (click: post-fader)" : "Post-fader (click: pre-fader)").c_str());
    }
    publish(ctx, Role::CheckBox, "send-pre " + key, shell::tr("pre-fader"), ImVec2(o.x + 22, o.y), ImVec2(o.x + 44, y1),
            send.pre_fader ? shell::tr("on") : shell::tr("off"), send.pre_fader ? node_state::kChecked : 0);
    ImGui::SameLine(0, 0);
    const float level_w = std::max(width - 44.0f, 1.0f);
    ImGui::InvisibleButton("level", ImVec2(level_w, kRowHeight));
    const bool level_hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    // A press without sideways movement must not leave a pending value, or the release would send
    // a level instead of opening the menu. Once a value is pending the branch also runs in frames
    // without movement, so automation goes on being written while the pointer rests.
    if (active && (drag_delta().x != 0.0f || mw.pending.contains(key))) {
        shown = send_level_drag(shown, drag_delta().x, level_w);
        mw.pending[key] = shown;
        arrange::write_send_automation(ctx.state, track.id, send.target, shown, send.pre_fader);
    }
    // A release after a drag sends the level; a plain click opens the menu, Ctrl+click resets.
    if (ImGui::IsItemDeactivated()) {
        // The hover test keeps the menu shut when the press began here but the button was let go
        // somewhere else.
        if (auto v = take_pending(mw.pending, key)) ctx.send(gui::cmd::SetSend{track.id, send.target, *v, send.pre_fader});
        else if (!ImGui::GetIO().KeyCtrl && level_hovered) ImGui::OpenPopup("menu");
    }
    // The reset goes out at the press and creates no pending value. With Ctrl still down at a
    // release without a drag, the branch above therefore neither sends a level nor opens the menu.
    if (ImGui::IsItemClicked() && ImGui::GetIO().KeyCtrl) {
        ctx.send(gui::cmd::SetSend{track.id, send.target, 0.0, send.pre_fader});
        shown = 0.0;
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("context");
    if (level_hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        ImGui::SetTooltip("%s", shell::tr_format("{}\nDrag sideways: send level · Ctrl+click: 0 dB · click: menu", bus_name).c_str());
    }
    // The node's name states the stored level, while its value text follows the drag.
    publish(ctx, Role::Slider, "send-level " + key,
            shell::tr_format("Send to {}: {} dB", bus_name, fmt::format("{:.1f}", send.gain_db)) + " (" + track.name + ")",
            ImVec2(o.x + 44, o.y), ImVec2(x1, y1), send_value_text(shown));

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Colour stroke = on ? shell::scale_colour(p.colour(19), level_hovered ? 0.70f : 0.45f) : p.colour(11);
    slot_frame(dl, p, o, ImVec2(x1, y1), p.colour(7), stroke, power_hovered, pre_hovered);
    // The fill starts 2 pixels after the second divider and stops 20 short of the right edge,
    // which leaves room for the triangle.
    const float L = o.x + 46, W = (x1 - 20) - L;
    // Maps -60 to +12 dB linearly onto the width: -60 gives 0, -24 gives 36/72 = 0.5, and 0 dB
    // gives 60/72 = 0.833, where the mark is drawn below. The clamp affects only the drawing, not
    // the value sent.
    const float t = static_cast<float>(std::clamp((shown + 60.0) / 72.0, 0.0, 1.0));
    dl->AddRectFilled(ImVec2(L, o.y + 3), ImVec2(L + t * W, y1 - 3),
                      col(on ? shell::scale_colour(p.colour(19), 0.32f) : shell::scale_colour(p.colour(14), 0.18f)), 3.0f);
    dl->AddLine(ImVec2(L + W * 0.8333333f, o.y + 3), ImVec2(L + W * 0.8333333f, y1 - 3), col(p, 10), 1.0f);
    power_glyph(dl, o.x + 11, cy, col(p, on ? 16 : 14));
    const ImVec2 ps = ImGui::CalcTextSize("P");
    dl->AddText(ImVec2(o.x + 33 - ps.x / 2, cy - ps.y / 2), col(p, send.pre_fader ? 19 : 14), "P");
    const std::string value = send_value_text(shown);
    // The value is measured before the name is drawn, because the name's box ends 4 pixels left of
    // it; a long bus name is cut there and does not run under the figures.
    const ImVec2 vs = ImGui::CalcTextSize(value.c_str());
    dl->AddText(ImVec2(x1 - 21 - vs.x, cy - vs.y / 2), col(p, on ? 13 : 14), value.c_str());
    slot_label(ctx.fonts, dl, ImVec2(o.x + 44, o.y), ImVec2(x1 - 25 - vs.x, y1), bus_name, col(p, on ? 12 : 14));
    menu_triangle(dl, x1 - 11, cy, col(p, 13));

    // A click opens the menu below the level area, a right click at the pointer; both carry out
    // what their entries chose.
    std::optional<SendMenuAction> chosen;
    // Without this the popup would open at the pointer. BeginPopup drops the position when "menu"
    // is closed, so the context popup is not moved by it.
    ImGui::SetNextWindowPos(ImVec2(o.x + 44, y1));
    if (ImGui::BeginPopup("menu")) {
        chosen = send_menu_popup(ctx, x1 - (o.x + 44), track, send, choices);
        ImGui::EndPopup();
    }
    if (ImGui::BeginPopup("context")) {
        chosen = send_menu_body(ctx, track, send, choices);
        ImGui::EndPopup();
    }
    // One entry may take several commands, sent in the order they are returned. They are built
    // from the stored send, not from the level being shown.
    if (chosen)
        for (gui::GuiCommand& command : send_menu_commands(track.id, send, *chosen)) ctx.send(std::move(command));
    ImGui::PopID();
}

// Offers the buses this track does not send to yet. The number is only for display and for the
// published id: the command names track and bus, so a click on any empty row adds the same send.
void empty_send_slot(FrameContext& ctx, const model::Track& track, std::size_t number, const std::vector<BusChoice>& choices,
                     float width) {
    const shell::ThemePalette& p = ctx.palette;
    ImGui::PushID(("empty-send" + std::to_string(number)).c_str());
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("slot", ImVec2(width, kRowHeight));
    const bool hovered = ImGui::IsItemHovered();
    if (ImGui::IsItemClicked()) ImGui::OpenPopup("menu");
    if (hovered) {
        ImGui::SetTooltip("%s", draw::text("Send to a group or FX channel").c_str());
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    publish(ctx, Role::Button, "empty-send " + std::to_string(track.id.value) + " " + std::to_string(number),
            draw::text("Send to a group or FX channel") + " (" + track.name + ")", o,
            ImVec2(o.x + width, o.y + kRowHeight));
    empty_slot(ctx.fonts, ImGui::GetWindowDrawList(), p, o, ImVec2(o.x + width, o.y + kRowHeight), number, hovered);
    ImGui::SetNextWindowSizeConstraints(ImVec2(180, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("menu")) {
        bool any = false;
        for (const BusChoice& c : choices) {
            // Commands and pending values identify a send by track and bus alone. Choosing a bus
            // that is already fed would address the existing send and not add another, so it is
            // left out.
            const bool taken = std::any_of(track.sends.begin(), track.sends.end(),
                                           [&](const model::TrackSend& s) { return s.target == c.bus; });
            if (taken) continue;
            any = true;
            if (ImGui::Button(c.label.c_str())) {
                // A new send starts at 0 dB and post-fader.
                ctx.send(gui::cmd::SetSend{track.id, c.bus, 0.0, false});
                ImGui::CloseCurrentPopup();
            }
            draw::publish_item(ctx, Role::Button, "bus-choice " + std::to_string(c.bus.value), c.label);
        }
        // Reached both when the project has no eligible bus and when each eligible one already has
        // a send from this track.
        if (!any)
            ImGui::TextColored(colv(p, 14), "%s",
                               draw::text("No group or FX channel to send to: add one from the track list's menu").c_str());
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

}  // namespace

// ---------------------------------------------------------------- the shared controls

void output_choice(FrameContext& ctx, const model::Project& project, const model::Track& track, float width) {
    const std::string current = output_name(project, track.output);
    // False for no output and also for an id that is not in the project. In the second case the
    // preview reads "Stereo Out" but no row of the list is marked, since track.output still holds
    // a value.
    const bool present = track.output && model::project_track_by_id(project, *track.output);
    // The outer optional tells whether anything was picked, the inner one what: a bus, or empty
    // for the stereo out. The first row therefore assigns an explicitly typed empty optional; a
    // bare nullopt would clear the outer one and lose the pick.
    std::optional<std::optional<model::TrackId>> chosen;
    ImGui::SetNextItemWidth(width);
    const std::string shown = current == kStereoOut ? draw::text(kStereoOut) : current;
    const std::string preview = "\xE2\x86\x92 " + shell::shorten_label(shown, 18);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string id = "##output-" + std::to_string(track.id.value);
    const bool open = ImGui::BeginCombo(id.c_str(), preview.c_str());
    publish(ctx, Role::ComboBox, "output " + std::to_string(track.id.value),
            shell::tr_format("{}: {}", shell::tr("Output"), shown) + " (" + track.name + ")", at,
            ImVec2(at.x + width, at.y + ImGui::GetFrameHeight()), shown, open ? node_state::kExpanded : 0);
    if (!open && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", draw::text("Where the channel's output goes").c_str());
    if (open) {
        if (ImGui::Selectable(draw::text(kStereoOut).c_str(), !track.output)) chosen = std::optional<model::TrackId>{};
        draw::publish_item(ctx, Role::ListRow, "stereo-out", shell::tr(kStereoOut));
        // bus_choices walks the routing for each bus, so it is called only while the list is open
        // and not in every frame.
        for (const BusChoice& c : bus_choices(project, track)) {
            if (ImGui::Selectable(c.label.c_str(), present && track.output == c.bus)) chosen = c.bus;
            draw::publish_item(ctx, Role::ListRow, "bus " + std::to_string(c.bus.value), c.label);
        }
        ImGui::EndCombo();
    }
    // Against the stored output: picking the stereo out repairs one that names a vanished bus.
    if (chosen)
        if (auto change = output_change(track.output, *chosen)) ctx.send(gui::cmd::SetOutput{change->output, track.id});
}

// Stacks the instrument if there is one, then the inserts, the empty slots and blanks up to
// fill_rows. rows counts them all: an instrument, two inserts and three empty slots make 6, so a
// fill_rows of 8 adds two blanks. A list that is already longer gets none and is not cut.
void insert_slot_list(FrameContext& ctx, const model::Project& project, model::TrackId channel,
                      const model::PluginInsert* instrument, const model::CowList<model::PluginInsert>& inserts, Colour accent,
                      std::size_t fill_rows, bool detail, float width) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4.0f));
    std::size_t rows = 0;
    if (instrument) {
        insert_slot(ctx, project, channel, *instrument, SlotPosition::instrument(), accent, width, detail);
        ++rows;
    }
    // The instrument is not counted, so the first insert has index 0 and, with two inserts, the
    // first empty slot is number 3 whether or not there is an instrument.
    const std::size_t count = inserts.size();
    std::size_t index = 0;
    for (const model::PluginInsert& insert : inserts) {
        insert_slot(ctx, project, channel, insert, SlotPosition::insert(index++, count), accent, width, detail);
        ++rows;
    }
    // Null for channel 0 and for an id that is not in the project. The published name then falls
    // back to "Stereo Out", and a click leaves the selected track as it was.
    const model::Track* track = channel.value != 0 ? model::project_track_by_id(project, channel) : nullptr;
    const shell::ThemePalette& p = ctx.palette;
    for (std::size_t j = 0; j < empty_insert_slots(count); ++j, ++rows) {
        const std::size_t number = count + j + 1;
        // Without this scope all the "slot" buttons would share one id. ImGui also hashes popup
        // names with the id stack, so OpenPopup and BeginPopup for the picker must both stay
        // inside it.
        ImGui::PushID(("empty-insert" + std::to_string(j)).c_str());
        const ImVec2 o = ImGui::GetCursorScreenPos();
        ImGui::InvisibleButton("slot", ImVec2(width, kRowHeight));
        const bool hovered = ImGui::IsItemHovered();
        if (hovered) {
            ImGui::SetTooltip("%s", draw::text("Insert a plugin").c_str());
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        publish(ctx, Role::Button, "empty-insert " + std::to_string(channel.value) + " " + std::to_string(number),
                draw::text("Insert a plugin") + " (" + (track ? track->name : draw::text("Stereo Out")) + ")", o,
                ImVec2(o.x + width, o.y + kRowHeight));
        empty_slot(ctx.fonts, ImGui::GetWindowDrawList(), p, o, ImVec2(o.x + width, o.y + kRowHeight), number, hovered);
        MixerWindow& mw = ctx.state.ext<MixerWindow>();
        if (ImGui::IsItemClicked()) {
            if (track) shell::select_track(ctx.state, channel);
            // plugin_picker gets nothing but ctx, so the mode and target have to be in the window
            // state before the popup is first drawn.
            mw.picker_mode = empty_slot_picker_mode(j, count, instrument != nullptr, track);
            mw.picker_target = channel;
            // The catalogue is requested on first need: a click while there is none, or one not
            // yet loaded, sends the refresh, and the picker opens without waiting for it.
            if (const auto& catalog = ctx.update().plugin_catalog; !catalog || !catalog->loaded)
                ctx.send(gui::cmd::RefreshPlugins{false});
            ImGui::OpenPopup("picker");
        }
        ImGui::SetNextWindowSizeConstraints(ImVec2(260, 0), ImVec2(FLT_MAX, 420));
        if (ImGui::BeginPopup("picker")) {
            plugin_picker(ctx);
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    for (; rows < fill_rows; ++rows) blank_row(width);
    ImGui::PopStyleVar();
}

void send_slot_list(FrameContext& ctx, const model::Project& project, const model::Track& track, std::size_t fill_rows,
                    float width) {
    MixerWindow& mw = ctx.state.ext<MixerWindow>();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4.0f));
    // Worked out once for the track and shared by its rows, since each call repeats the loop
    // search for every bus in the project.
    const std::vector<BusChoice> choices = bus_choices(project, track);
    for (const model::TrackSend& send : track.sends) send_row(ctx, mw, project, track, send, choices, width);
    const std::size_t n = track.sends.size();
    std::size_t rows = n;
    for (std::size_t j = 0; j < empty_send_slots(n); ++j, ++rows) empty_send_slot(ctx, track, n + j + 1, choices, width);
    for (; rows < fill_rows; ++rows) blank_row(width);
    ImGui::PopStyleVar();
}

// Draws a caption, a slider and a number field for either a level in dB or a pan from -1 to 1.
// Slider and field write to the same pending entry, and ended collects the ways a gesture can
// finish, so a single exit at the bottom sends the value.
void level_pan_slider(FrameContext& ctx, std::string_view caption, const model::ValueTarget& target, double value,
                      std::string_view owner) {
    const shell::ThemePalette& p = ctx.palette;
    MixerWindow& mw = ctx.state.ext<MixerWindow>();
    const bool pan = target.kind == model::ValueTarget::Kind::TrackPan;
    const std::string key = value_target_key(target);
    ImGui::PushID(("row " + key).c_str());
    // The 6-pixel gap is part of the width sum below: the caption's 58 and this gap make the 64
    // taken off the row.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
    const float row = ImGui::CalcItemWidth();  // the whole row, as the card set it
    const ImVec2 c = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(58, 20));
    // caption is a string_view and need not end in a null character, so both text calls are given
    // its end.
    const ImVec2 cs = ImGui::CalcTextSize(caption.data(), caption.data() + caption.size());
    ImGui::GetWindowDrawList()->AddText(ImVec2(c.x, c.y + (20 - cs.y) / 2), col(p, 14), caption.data(),
                                        caption.data() + caption.size());
    ImGui::SameLine();
    double shown = pending_value(mw.pending, key).value_or(value);
    // 64 goes to the caption and its gap, and 60 is kept for the number field on the same line: a
    // row of 300 leaves 176 for the slider. The floor of 40 keeps the travel below at 30 or more,
    // so it cannot reach zero or turn negative.
    const float w = std::max(row - 64.0f - 60.0f, 40.0f);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("slider", ImVec2(w, 20));
    const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
    // The groove is inset 5 pixels at each end, so the thumb, which reaches 4.5 to either side,
    // stays inside the button at both extremes.
    const float left = o.x + 5, right = o.x + w - 5, travel = right - left, cy = o.y + 10;
    bool ended = false;
    // As with the sends, a press without movement leaves nothing pending, so merely touching the
    // slider changes no value.
    if (active && (drag_delta().x != 0.0f || mw.pending.contains(key))) {
        const bool fine = ImGui::GetIO().KeyShift;
        shown = pan ? pan_slider_drag(shown, drag_delta().x, travel, fine) : level_slider_drag(shown, drag_delta().x, travel, fine);
        mw.pending[key] = shown;
        arrange::write_level_automation(ctx.state, target, shown);
    }
    if (ImGui::IsItemDeactivated()) ended = true;
    // Counts as a finished gesture at the press. 0.0 is the centre for a pan and 0 dB for a level,
    // so one value does for both, and storing it as pending lets it leave through the shared exit
    // below.
    if (hovered && (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) ||
                    (ImGui::IsItemClicked(ImGuiMouseButton_Left) && ImGui::GetIO().KeyCtrl))) {
        mw.pending[key] = 0.0;
        shown = 0.0;
        ended = true;
    }
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (const auto midi = midi_target_of(target))
        attach_midi_learn(ctx, *midi, draw::text(pan ? "Pan · drag (Shift: finely), Ctrl+click or double-click: centre"
                                                     : "Level · drag (Shift: finely), Ctrl+click or double-click: 0 dB"));
    const std::string name = pan ? draw::text("Pan") + ": " + pan_spoken_text(value)
                                 : shell::tr_format("Volume: {} dB", fmt::format("{:.1f}", value));
    publish(ctx, Role::Slider, "slider " + key, name + " (" + std::string(owner) + ")", o, ImVec2(o.x + w, o.y + 20),
            pan ? pan_field_text(shown * 100.0) : shell::tr_format("{} dB", signed_db_text(shown)), active ? node_state::kPressed : 0);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // A pan of -1 to 1 maps linearly to 0 to 1, so centre falls on 0.5; a level goes through the
    // fader's own curve.
    const float t = pan ? static_cast<float>((shown + 1.0) / 2.0) : fader_position_from_db(shown);
    const float thumb = left + std::clamp(t, 0.0f, 1.0f) * travel, mark = left + (pan ? 0.5f : 0.75f) * travel;
    // A pan fills from the centre mark towards the thumb, a level from the left end. A pan of -0.5
    // puts the thumb at 0.25, left of the mark, which is why the fill orders its two ends with min
    // and max.
    const float start = pan ? mark : left;
    dl->AddRectFilled(ImVec2(left, cy - 2), ImVec2(right, cy + 2), col(p, 7), 2.0f);
    dl->AddRectFilled(ImVec2(std::min(start, thumb), cy - 2), ImVec2(std::max(start, thumb), cy + 2),
                      col(shell::scale_colour(p.colour(16), 0.5f)), 2.0f);
    dl->AddLine(ImVec2(mark, cy - 6), ImVec2(mark, cy + 6), col(p, 10), 1.0f);
    const bool lit = hovered || active;
    dl->AddRectFilled(ImVec2(thumb - 4.5f, cy - 7.5f), ImVec2(thumb + 4.5f, cy + 7.5f), col(p, lit ? 6 : 5), 3.0f);
    dl->AddRect(ImVec2(thumb - 4.5f, cy - 7.5f), ImVec2(thumb + 4.5f, cy + 7.5f), col(p, lit ? 13 : 10), 3.0f, 0, 1.0f);
    dl->AddLine(ImVec2(thumb, cy - 3.5f), ImVec2(thumb, cy + 3.5f), col(p, 16), 1.5f);

    // The number field: dragged or typed; a typed pan reads "L 30", "R", "C".
    ImGui::SameLine();
    if (pan) {
        // Keeps half-typed text between frames, one entry for each row. It is cleared whenever the
        // field is not being edited, so the text is built afresh from the current pan and follows
        // changes made elsewhere.
        auto& typing = mw.row_typing[key];
        if (!ImGui::IsItemActive() && typing.empty()) typing = pan_field_text(shown * 100.0);
        std::string text = typing;
        shell::ui::strip_number_box(ctx.fonts, [&] {
            if (ImGui::InputText("##value", &text, ImGuiInputTextFlags_AutoSelectAll)) typing = text;
        });
        const bool editing = ImGui::IsItemActive();
        draw::publish_item(ctx, Role::TextField, "value " + key, draw::text("Pan value") + " (" + std::string(owner) + ")",
                           text, editing ? node_state::kFocused : 0);
        if (ImGui::IsItemDeactivated()) {
            // The field works in percent and the model in -1 to 1, so a parsed 50 becomes 0.5.
            // Text that does not parse sends nothing, and the clearing below brings the current
            // pan back.
            if (auto percent = parse_pan_field(typing)) {
                mw.pending[key] = *percent / 100.0;
                ended = true;
            }
            typing.clear();
        } else if (!editing) {
            typing.clear();
        }
    } else {
        // DragScalar edits a copy, and a pending value is written only in frames where it reports
        // a change. It moves 0.1 dB a pixel before ImGui's speed modifiers, so 20 pixels give 2
        // dB; AlwaysClamp holds typed numbers to the same limits as dragged ones.
        double v = shown;
        const double lo = kFaderMinDb, hi = kFaderMaxDb;
        const std::string format = "%.1f" + draw::text(" dB");
        shell::ui::strip_number_box(ctx.fonts, [&] {
            if (ImGui::DragScalar("##value", ImGuiDataType_Double, &v, 0.1f, &lo, &hi, format.c_str(),
                                  ImGuiSliderFlags_AlwaysClamp))
                mw.pending[key] = v;
        });
        draw::publish_item(ctx, Role::TextField, "value " + key, draw::text("Level value") + " (" + std::string(owner) + ")",
                           fmt::format("{:.1f}", shown));
        // The second test also ends the gesture when a change is reported in a frame where the
        // field is not active, so that value does not stay pending.
        if (ImGui::IsItemDeactivated() || (ImGui::IsItemEdited() && !ImGui::IsItemActive())) ended = true;
    }
    // The one exit for the slider, the reset and the number field. A gesture that ended without a
    // pending value, such as a plain click on the slider, sends nothing.
    if (ended)
        if (auto v = take_pending(mw.pending, key)) ctx.send(gui::cmd::SetValue{target, *v});
    ImGui::PopStyleVar();
    ImGui::PopID();
}

}  // namespace daw::mixer
