// The clip information line above the arrange area: the primary selected audio clip's name, its
// times, and three drag fields (volume, transposition, fine tuning) that change every selected
// clip at once, each change one command.
#include <algorithm>
#include <cstdio>

#include <fmt/format.h>
#include <imgui.h>

#include "arrange/info_line.hpp"
#include "arrange/view.hpp"
#include "gui/text.hpp"
#include "shell/a11y.hpp"
#include "shell/pixel_text.hpp"
#include "shell/widgets.hpp"

namespace daw::arrange {

namespace {

// A label of a given size, centred on the row.
void sized_text(const shell::Fonts* fonts, std::string_view text, float size, const shell::Colour& colour,
                float row_height) {
    // Drawing through the window's draw list does not move the layout on, so the Dummy reserves
    // the text's room. It also has to come before publish_last_item, which needs an item to
    // describe.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const shell::PixelText font = shell::pixel_text(fonts, size);
    const ImVec2 extent = font.extent(text);
    font.draw(ImGui::GetWindowDrawList(), {at.x, at.y + (row_height - extent.y) / 2}, colour.packed(), text);
    ImGui::Dummy({extent.x, row_height});
    shell::ui::publish_last_item(shell::Role::Label, text);
    ImGui::SameLine();
}

// The zero spacing makes the gap exactly `width`, without the style's usual distance between
// items.
void gap(float width, float row_height) {
    ImGui::Dummy({width, row_height});
    ImGui::SameLine(0, 0);
}

// Limits and speed are in the unit the field shows. `format` serves both DragFloat and snprintf,
// so it, and its translation, must take exactly one floating-point value.
struct FieldSpec {
    InfoField kind;
    std::string_view caption;
    float min, max, speed;
    const char* format;
    std::string_view hover;
};

// One drag field; returns the value to commit when its drag stopped, it lost the keyboard focus,
// or its value changed while it was neither dragged nor focused.
std::optional<double> drag_field(ArrangeState& s, const FieldSpec& spec, double value) {
    // While this field is edited it shows the stored value, because the clip itself changes only
    // on commit; reading the clip each frame would throw the drag back to where it started.
    const bool editing = s.info_edit && s.info_edit->first == spec.kind;
    float shown = float(editing ? s.info_edit->second : value);
    ImGui::SetNextItemWidth(74);
    const std::string id = fmt::format("##info-{}", int(spec.kind));
    const std::string format = gui::tr(spec.format);  // a unit's symbol in the interface language
    const bool changed = ImGui::DragFloat(id.c_str(), &shown, spec.speed, spec.min, spec.max, format.c_str(),
                                          ImGuiSliderFlags_AlwaysClamp);
    const bool active = ImGui::IsItemActive();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", gui::tr(spec.hover).c_str());
    char text[64];
    std::snprintf(text, sizeof text, format.c_str(), double(shown));
    shell::ui::publish_last_item(shell::Role::Slider, gui::tr(spec.caption), text);
    ImGui::SameLine();
    // Keeps the value between frames for as long as the field is held. One slot serves all three
    // fields, so it is tagged with the field's kind.
    if (active) s.info_edit = std::pair{spec.kind, double(shown)};
    // Two ways to commit: the field was just released, or its value changed without its being
    // active, as may happen when something other than the pointer or keyboard sets it. Whether the
    // value differs from the clip's is left to info_field_command.
    if (!ImGui::IsItemDeactivated() && !(changed && !active)) return std::nullopt;
    // Cleared only if it still belongs to this field; another field that became active earlier in
    // the same frame may already have taken the slot.
    if (s.info_edit && s.info_edit->first == spec.kind) s.info_edit.reset();
    return double(shown);
}

}  // namespace

// Lays the line out from left to right on one row: each piece ends with SameLine, so the next
// continues beside it. Texts and field values come from the primary clip, while a change goes to
// all selected ones.
void draw_info_line(ArrangeFrame& f) {
    ArrangeState& s = f.state;
    const shell::ThemePalette& pal = f.palette;
    const float h = ImGui::GetFrameHeight();
    ImGui::PushID("info-line");
    gap(14, h);
    const InfoSelection sel = info_selection(f.project, f.selected_clips, f.focused_clip);
    if (!sel.primary) {
        // Drops a half-finished edit, which would otherwise appear in the field of the next clip
        // selected. This early exit needs its own PopID.
        s.info_edit.reset();
        sized_text(f.fonts, gui::tr("No object selected"), 10.0f, pal.text_faint, h);
        ImGui::NewLine();
        ImGui::PopID();
        return;
    }
    const model::Clip& clip = *sel.primary;
    auto caption = [&](std::string_view english) { sized_text(f.fonts, gui::tr(english), 9.5f, pal.text_faint, h); };
    auto value = [&](std::string_view text) { sized_text(f.fonts, text, 10.5f, pal.text, h); };
    caption("Audio event");
    value(clip.name);
    // Counts the clips besides the primary: three selected read "(+2 selected)".
    if (sel.clips.size() > 1) sized_text(f.fonts, gui::tr_format("(+{} selected)", sel.clips.size() - 1), 9.5f, pal.text_faint, h);
    gap(6, h);
    // Only Start and End follow the time setting; Length and Offset are always in minutes and
    // seconds.
    auto position = [&](double t) {
        return f.settings.time_in_seconds ? info_seconds_text(t)
                                          : info_bars_text(t, f.project.tempo_bpm, f.project.time_signature);
    };
    caption("Start");
    value(position(clip.timeline_start_sec));
    caption("End");
    value(position(clip.timeline_start_sec + clip.duration_sec));
    caption("Length");
    value(info_seconds_text(clip.duration_sec));
    caption("Offset");
    value(info_seconds_text(clip.source_offset_sec));
    gap(6, h);
    const TransposeParts parts = transpose_parts(clip.transpose_cents);
    const FieldSpec fields[] = {
        {InfoField::Volume, "Volume", -120, 24, 0.1f, "%.1f dB", "Event volume (all selected clips, one undo step)"},
        {InfoField::Transpose, "Transpose", -12, 12, 0.05f, "%.0f",
         "Transpose in semitones, keeping the length (all selected clips)"},
        {InfoField::FineTune, "Fine-Tune", -50, 50, 0.5f, "%.0f ¢", "Fine-tune in cents (all selected clips)"},
    };
    // Must stay in the order of `fields`, since the loop pairs the two by index.
    const double values[] = {clip.gain_db, parts.semitones, parts.cents};
    for (std::size_t i = 0; i < 3; ++i) {
        caption(fields[i].caption);
        if (auto v = drag_field(s, fields[i], values[i]))
            if (auto command = info_field_command(fields[i].kind, clip, sel.ids(), *v)) f.send(std::move(*command));
    }
    // Ends the row that the last field's SameLine left open.
    ImGui::NewLine();
    ImGui::PopID();
}

}  // namespace daw::arrange
