// A track's header in the track list: its name, colour, buttons and grip.
#include "arrange/view_parts.hpp"
#include "gui/text.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "arrange/menu_entries.hpp"
#include "arrange/track_menu.hpp"
#include "arrange/video_rows.hpp"
#include "arrange/waveform_size.hpp"
#include "model/queries.hpp"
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

namespace {

// Text for the accessibility tree; header passes it through gui::tr before publishing. On a video
// track Mute reads as a hidden picture. The Mono name states which of the two the track is now,
// because button_on reports that button as off either way.
std::string_view button_name(HeaderButton b, const model::Track& t) {
    switch (b) {
    case HeaderButton::Mute: return t.video ? "Picture hidden" : "Muted";
    case HeaderButton::Solo: return "Solo";
    case HeaderButton::Read: return "Read automation";
    case HeaderButton::Write: return "Write automation";
    case HeaderButton::Lane: return "Automation lane";
    case HeaderButton::Mono: return t.mono ? "Mono track" : "Stereo track";
    case HeaderButton::Takes: return "Takes";
    }
    return "";
}

// Gathers the lit state from three places: mute and solo from the track itself, read and write
// from model queries on the whole project, lane and takes from the view's own sets of track ids.
// Mono is never lit; its icon and its name tell mono from stereo instead.
bool button_on(const Frame& fr, HeaderButton b, const model::Track& t) {
    switch (b) {
    case HeaderButton::Mute: return t.muted;
    case HeaderButton::Solo: return t.soloed;
    case HeaderButton::Read: return model::automation_enabled(fr.p, t.id);
    case HeaderButton::Write: return model::automation_write_armed(fr.p, t.id);
    case HeaderButton::Lane: return fr.s.automation.shown_lanes.contains(t.id);
    case HeaderButton::Mono: return false;
    case HeaderButton::Takes: return fr.s.shown_takes.contains(t.id);
    }
    return false;
}

// Returns a reference into the palette, so the result must not outlive it. header asks for it only
// when the button is on.
const Colour& button_on_colour(const shell::ThemePalette& pal, HeaderButton b) {
    switch (b) {
    case HeaderButton::Mute: return pal.warning;
    case HeaderButton::Solo: return pal.accent;
    case HeaderButton::Read: return pal.teal;
    case HeaderButton::Write: return pal.error;
    case HeaderButton::Lane: return pal.accent;
    case HeaderButton::Mono: return pal.blue;
    case HeaderButton::Takes: return pal.violet;
    }
    return pal.accent;
}

// The track whose header is being dragged to a new place in the list.
std::optional<model::TrackId> dragged_header(const Frame& fr) {
    // The press must have turned into a drag, not be cancelled, and have begun on the header
    // itself; one begun on a button, the name, the pin or the grip has another kind and moves no
    // track.
    if (fr.s.press && fr.s.press->dragging && !fr.s.press->cancelled && fr.s.press->target.kind == Target::Kind::Header)
        return fr.s.press->target.track;
    return std::nullopt;
}

// The pointer over any part of a track's header, its buttons and grip included; while a gesture
// runs only the header it started on counts, so a dragged clip or header lights nothing it passes.
bool header_pointed(const ArrangeState& s, model::TrackId track) {
    const auto in_header = [track](const Target& t) {
        using K = Target::Kind;
        // A new kind of target inside the header has to be added here, or the card stops counting
        // as pointed at as soon as the pointer enters that part.
        const bool kind = t.kind == K::Header || t.kind == K::HeaderButton || t.kind == K::HeaderGrip ||
                          t.kind == K::FolderToggle || t.kind == K::TrackName || t.kind == K::TrackPin;
        return kind && t.track == track;
    };
    // With no press the hovered target decides alone. During a press both ends must belong to this
    // track: a drag from track 3 over track 5 satisfies neither card, since over 5 the hover is
    // not on 3 and the press is not on 5.
    return in_header(s.hovered) && (!s.press || in_header(s.press->target));
}

// The header's hover fraction this frame, moving toward whether the pointer is over it.
float header_hover(Frame& fr, model::TrackId track) {
    // The key comes from the track's id, not its row, so the fraction stays with a track that
    // moves in the list.
    const auto id = static_cast<ImGuiID>(std::hash<std::uint64_t>{}(track.value));
    return fr.s.header_hover.step(id, header_pointed(fr.s, track), ImGui::GetIO().DeltaTime);
}

}  // namespace

// Draws one row between top and bottom, registers the areas the pointer can take and publishes its
// controls to the accessibility tree, all in one pass per frame. `index` counts from 0 and feeds
// the track's colour, its number and its "n of m" text. The order of drawing matters, since later
// shapes cover earlier ones: background, card, colour bar, then text and buttons.
void header(Frame& fr, const model::Track& track, std::size_t index, float top, float bottom) {
    const float left = fr.g.view_left, right = fr.g.lanes_left;
    const Colour tc = track_colour(fr.pal, track, index);
    const bool selected = fr.f.selected_track == track.id;
    // Covers the whole row, the folder indent and the margins around the card included, and comes
    // before the early return below, so a row too low for a card can still be pointed at.
    fr.region({left, top, right, bottom}, {Target::Kind::Header, track.id});
    fr.dl->AddRectFilled({left, top}, {right, bottom}, col(fr.pal.canvas));
    // Each folder level moves the card 14 to the right while the row keeps its left edge: at depth
    // 2 the card starts at left + 34.
    const float depth = float(model::folder_depth(fr.p, track));
    const float x0 = left + 6 + 14 * depth, x1 = right - 6, ct = top + 3, cb = bottom - 3;
    // The card is 6 lower than the row, so a row under 10 high gets its background and region but
    // no card, name, accessibility node or grip.
    if (cb - ct < 4) return;
    // header_hover advances the fade by this frame's time, so call it once per track and frame; a
    // second call would step it again.
    fr.dl->AddRectFilled({x0, ct}, {x1, cb}, col(header_card_fill(fr.pal, selected, header_hover(fr, track.id))), 9.0f);
    fr.dl->AddRect({x0, ct}, {x1, cb}, selected ? col(tc, 0.55f) : col(fr.pal.border), 9.0f);
    // The colour bar's inset shrinks with the card: 5 at each end of a card 20 high, and 8 from a
    // height of 32 up.
    const float m = std::min((cb - ct) * 0.25f, 8.0f);
    fr.dl->AddRectFilled({x0 + 6, ct + m}, {x0 + 9, cb - m}, col(tc), 1.5f);
    // Marks the row a dragged header is over. header_pointed is false for this track during such a
    // drag, so the outline is what shows the place; the dragged track's own row gets none. The
    // test uses the full row, so the margins beside the card count too.
    if (const auto dragged = dragged_header(fr); dragged && *dragged != track.id) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        if (Rect{left, top, right, bottom}.contains(mouse.x, mouse.y)) {
            fr.dl->AddRect({x0, ct}, {x1, cb}, col(fr.pal.accent), 9.0f, 0, 2.0f);
            fr.publish(Role::Label, "header-drop", gui::tr("Drop onto"), Rect{x0, ct, x1, cb}, track.name);
        }
    }
    // The centre line of the name, badge, folder triangle and pin: 18 below the row's top, or the
    // middle of a row lower than 36. A row 24 high puts it at 12.
    const float yc = std::min(top + 18, (ct + cb) / 2);
    // Folders never show this badge; their triangle takes its place.
    std::string badge = track.bus ? gui::tr(*track.bus == model::BusKind::Group ? "GR" : "FX") : track_number_text(index);
    if (track.folder) {
        fr.region({x0 + 12, yc - 10, x0 + 32, yc + 10}, {Target::Kind::FolderToggle, track.id}, Role::Button,
                  gui::tr("Open / close the folder"), gui::tr(fr.s.view.closed_folders.contains(track.id) ? "closed" : "open"));
        // Lit only while nothing is pressed, so a drag passing over the triangle leaves it as it
        // was.
        const bool hovered = !fr.s.press && fr.s.hovered.kind == Target::Kind::FolderToggle && fr.s.hovered.track == track.id;
        const ImU32 c = col(hovered ? fr.pal.text : fr.pal.accent);
        const ImVec2 o{x0 + 22, yc};
        if (fr.s.view.closed_folders.contains(track.id))
            fr.dl->AddTriangleFilled({o.x - 2.5f, o.y - 5}, {o.x + 3.5f, o.y}, {o.x - 2.5f, o.y + 5}, c);
        else
            fr.dl->AddTriangleFilled({o.x - 5, o.y - 2.5f}, {o.x + 5, o.y - 2.5f}, {o.x, o.y + 3.5f}, c);
    } else {
        fr.text({x0 + 16, yc - 7}, fr.pal.text_faint, badge, 10.5f);
    }
    // The kind glyph of a regular track: a screen, a note, or a short waveform in the track colour.
    if (!track.folder && !track.bus) {
        // Sits 15 below the card's top, or in the middle of a card lower than 30.
        const ImVec2 g{x1 - 24, std::min(ct + 15, (ct + cb) / 2)};
        if (track.video) {
            fr.dl->AddRect({g.x - 7, g.y - 5.5f}, {g.x + 7, g.y + 5.5f}, col(fr.pal.text_weak), 1.5f, 0, 1.5f);
        } else if (track.instrument || !track.midi_clips.empty()) {
            // MIDI clips alone are enough for the note, so a track without an instrument still
            // shows it once it holds one. Video is tested first and wins over both.
            centred_text(fr, fr.f.fonts, shell::FontFamily::Proportional, 14, g, fr.pal.text_weak, "\u266A");
        } else {
            // Half heights of five upright strokes, 3 apart and centred on g, so they reach from
            // g.x − 6 to g.x + 6 and the middle one is 13 tall.
            constexpr float kHalf[5] = {2.0f, 4.5f, 6.5f, 4.0f, 2.0f};
            for (int i = 0; i < 5; ++i)
                fr.dl->AddLine({g.x + 3.0f * float(i - 2), g.y - kHalf[i]}, {g.x + 3.0f * float(i - 2), g.y + kHalf[i]}, col(tc), 1.6f);
        }
    }
    // A pinned track's pin: a click unpins it.
    const bool pinned = std::find(fr.s.view.pinned_tracks.begin(), fr.s.view.pinned_tracks.end(), track.id) != fr.s.view.pinned_tracks.end();
    if (pinned) {
        // Ends at x1 − 33, just left of the kind glyph, whose widest shape, the video screen,
        // begins at x1 − 31. The name stops at x1 − 50 for a pinned track to leave room for both.
        fr.region({x1 - 47, yc - 9, x1 - 33, yc + 9}, {Target::Kind::TrackPin, track.id}, Role::Button,
                  gui::tr("Pinned to the top: click to unpin"));
        const bool hovered = !fr.s.press && fr.s.hovered.kind == Target::Kind::TrackPin && fr.s.hovered.track == track.id;
        const ImU32 c = col(hovered ? fr.pal.text : fr.pal.accent);
        fr.dl->AddCircleFilled({x1 - 40, yc - 3}, 3.2f, c);
        fr.dl->AddLine({x1 - 40, yc - 1}, {x1 - 40, yc + 6}, c, 1.5f);
    }
    // The name, or the field renaming it; a click on the name starts the rename.
    const float name_right = std::max(x1 - (pinned ? 50.0f : 34.0f), x0 + 58);
    // While the track is renamed, only the field's rectangle is stored, for the code that draws
    // the field. The name is not drawn and its region is not registered, so nothing lies under the
    // field.
    if (fr.s.header_rename && fr.s.header_rename->track == track.id) {
        fr.s.header_rename->rect = Rect{x0 + 36.0, yc - 10.0, name_right, yc + 10.0};
    } else {
        float name_width = 0;
        if (fr.f.fonts) {
            const shell::Painter paint{fr.dl, *fr.f.fonts};
            paint.text(x0 + 38, yc, shell::FontFamily::Proportional, 13, fr.pal.text, track.name, shell::Align::Left, name_right);
            // Capped at the room the name has. name_right is held to at least x0 + 58, so that
            // room is 20 or more and the width cannot turn negative on a narrow or deeply nested
            // card.
            name_width = std::min(paint.measure(shell::FontFamily::Proportional, 13, track.name).x, name_right - (x0 + 38));
        } else {
            // Without loaded fonts the text call takes no right edge, so a clip rectangle cuts a
            // long name off. Each push needs its pop before anything else is drawn.
            fr.dl->PushClipRect({x0 + 38, ct}, {name_right, cb}, true);
            fr.text({x0 + 38, yc - 8}, fr.pal.text, track.name, 13.0f);
            fr.dl->PopClipRect();
            name_width = std::min(fr.text_extent(track.name, 13.0f).x, name_right - (x0 + 38));
        }
        // Only as wide as the visible text plus 2 on each side. The rest of the line stays part of
        // the header, so a press there can drag the track instead of starting a rename.
        fr.region({x0 + 36.0, yc - 10.0, x0 + 40.0 + name_width, yc + 10.0}, {Target::Kind::TrackName, track.id});
    }
    // The node's key uses the track's id and so survives reordering, while its position text
    // counts from 1: index 2 of 12 tracks reads "3 of 12".
    fr.publish(Role::Track, fmt::format("track-{}", track.id.value), track.name, Rect{left, top, right, bottom},
               gui::tr_format("{} of {}", index + 1, fr.p.tracks.size()), selected ? shell::node_state::kSelected : 0);

    // Takes the card's left, top and bottom but the row's right edge. On a low card the list comes
    // back empty and the loop draws nothing.
    const ButtonLayout layout = layout_header_buttons(header_buttons(track), x0, right, ct, cb);
    for (const ButtonSlot& slot : layout.slots) {
        const bool on = button_on(fr, slot.button, track);
        const Rect r{slot.x, slot.y, slot.x + 20.0, slot.y + 20.0};
        // The same target is built again below for target_identity. Keep the two alike, or the
        // published name no longer belongs to what a press on the button hits.
        fr.region(r, {Target::Kind::HeaderButton, track.id, {}, Zone::Body, FadeKind::In, slot.button});
        fr.dl->AddRectFilled({slot.x, slot.y}, {slot.x + 20, slot.y + 20},
                             on ? col(button_on_colour(fr.pal, slot.button)) : col(fr.pal.control), 4.0f);
        fr.dl->AddRect({slot.x, slot.y}, {slot.x + 20, slot.y + 20}, col(fr.pal.border), 4.0f);
        // Four buttons carry a letter; the others get an empty string and are drawn as icons
        // further down.
        const char* letter = slot.button == HeaderButton::Mute    ? "M"
                             : slot.button == HeaderButton::Solo  ? "S"
                             : slot.button == HeaderButton::Read  ? "R"
                             : slot.button == HeaderButton::Write ? "W"
                                                                  : "";
        if (*letter) fr.text({slot.x + 6, slot.y + 3}, on ? fr.pal.on_accent : fr.pal.text_weak, letter, 12.0f);
        const ImVec2 c{slot.x + 10, slot.y + 10};
        const ImU32 icon = on ? col(fr.pal.on_accent) : col(fr.pal.text_weak);
        if (slot.button == HeaderButton::Lane) {
            const ImVec2 pts[] = {{c.x - 6, c.y + 3}, {c.x - 2, c.y - 3}, {c.x + 2, c.y + 2}, {c.x + 6, c.y - 4}};
            fr.dl->AddPolyline(pts, 4, icon, 0, 1.4f);
        } else if (slot.button == HeaderButton::Mono) {
            // One ring for mono, two overlapping ones for stereo: their centres are 6 apart and
            // each has a radius of 4.5.
            if (track.mono) fr.dl->AddCircle(c, 4.5f, icon, 0, 1.3f);
            else fr.dl->AddCircle({c.x - 3, c.y}, 4.5f, icon, 0, 1.3f), fr.dl->AddCircle({c.x + 3, c.y}, 4.5f, icon, 0, 1.3f);
        } else if (slot.button == HeaderButton::Takes) {
            for (float dy : {6.0f, 10.0f, 14.0f}) fr.dl->AddLine({slot.x + 7, slot.y + dy}, {slot.x + 13, slot.y + dy}, icon, 1.5f);
        }
        fr.publish(Role::CheckBox, target_identity({Target::Kind::HeaderButton, track.id, {}, Zone::Body, FadeKind::In, slot.button}),
                   gui::tr(button_name(slot.button, track)), r, on ? gui::tr("on") : gui::tr("off"), on ? shell::node_state::kChecked : 0);
    }
    // The readout shares the first line with the buttons. A wrapped layout is left out because
    // next_x then belongs to a lower row while `line` comes from the first slot; the test for
    // slots must precede front().
    if (!layout.slots.empty() && !layout.wrapped && !track.folder && !track.video && cb - ct >= 52) {
        const float sx = layout.next_x + 4, line = layout.slots.front().y + 4;
        ImFont* mono = fr.f.fonts ? fr.f.fonts->font(shell::FontFamily::Monospace, 11) : ImGui::GetFont();
        const float px = fr.f.fonts ? fr.f.fonts->pixel_size(shell::FontFamily::Monospace, 11) : 11.0f;
        // Volume needs 52 free before right − 51, pan only that its start is not past that limit.
        // With right at 260 the limit is 209: sx 150 shows both, 180 only the pan, 215 neither.
        if (sx + 52 <= right - 51) fr.dl->AddText(mono, px, {sx, line}, col(fr.pal.text_weak), volume_text(track.gain_db).c_str());
        if (sx <= right - 51) {
            const std::string pan = pan_text(track.pan);
            // Measured without wrapping so that the pan text can end at right − 21 whatever its
            // length.
            const float w = mono->CalcTextSizeA(px, 1e9f, 0, pan.c_str()).x;
            fr.dl->AddText(mono, px, {right - 21 - w, line}, col(fr.pal.text_faint), pan.c_str());
        }
    }
    // The strip reaches 1 past the row's bottom, so the edge itself can be grabbed. The published
    // value is the full row height, not the card's.
    fr.region({left, bottom - 5, right, bottom + 1}, {Target::Kind::HeaderGrip, track.id}, Role::Slider, gui::tr_format("Row height: {}", track.name),
              fmt::format("{:g}", bottom - top));
    // Checked apart from the hover so that the line stays lit while the height changes, even when
    // the pointer leaves the strip.
    const bool grip_dragged = fr.s.height_drag && fr.s.height_drag->track == track.id;
    const bool grip_hovered = !fr.s.press && fr.s.hovered.kind == Target::Kind::HeaderGrip && fr.s.hovered.track == track.id;
    if (grip_dragged || grip_hovered) fr.dl->AddLine({left + 6, bottom - 1}, {right - 6, bottom - 1}, col(fr.pal.accent), 2.0f);
}

}  // namespace daw::arrange::view_parts
