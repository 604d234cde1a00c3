/*
 * Draws the side panel and turns what the user does in one frame into at most one command.
 * note_side_panel runs four sections in order; they share one `edit` slot, with a separate
 * `command` slot for what is not a note edit. A drag lasts over many frames in NotePanelState and
 * PendingNoteValues, which are passed in by reference. The Shift field and the shape sliders read
 * their shown value back from that state, draw, pack the toolkit's report into a ShiftFieldFrame
 * or ShapeSliderFrame, and let the rule functions decide whether it becomes an edit.
 */
#include "editors/note_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "editors/views.hpp"
#include "shell/skin.hpp"
#include "shell/skin_widgets.hpp"
#include "shell/small_panels.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"

namespace daw::editors {

namespace {

using shell::tr;
using shell::tr_format;
namespace ui = shell::ui;
namespace note = gui::cmd::note;

// The texts go through tr() in shape_section before they are shown. With no default label a
// compiler can warn about a new ShapeParam without a text; the empty string at the end serves a
// value outside the enumerators.
const char* shape_hover(ShapeParam p) {
    switch (p) {
        case ShapeParam::Straighten: return "Flatten the note's own pitch movement onto its centre (0–100 %)";
        case ShapeParam::Vibrato: return "Scale the note's vibrato: 0 % removes it, 100 % keeps it, 200 % doubles it";
        case ShapeParam::Formant: return "Shift the note's formants without changing its pitch (−1200 to +1200 cents)";
        case ShapeParam::Tilt:
            return "Tilt the note's pitch about its middle: the end rises (or falls) this far above the start";
        case ShapeParam::Volume: return "The note's own volume, on top of the clip's (−60 to +12 dB)";
    }
    return "";
}

// A hover text shows only while its control is enabled.
void hover(const char* text) {
    // Printed through "%s" so that a percent sign in a translated text is shown rather than read
    // as a format directive.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr(text)).c_str());
}

// An empty selection means every note and is sent as nullopt, not as an empty list, in step with
// the "every note" wording of the tooltips. The set hands over its indices in ascending order
// without repeats.
std::optional<std::vector<std::uint64_t>> scope_indices(const std::set<std::size_t>& selection) {
    if (selection.empty()) return std::nullopt;
    return std::vector<std::uint64_t>(selection.begin(), selection.end());
}

// A combo box of fixed texts; the chosen index changes when a row is picked. Published under
// "{name}: {shown}" so a screen reader hears the choice with the box.
void choice_combo(const char* id, float width, std::string_view name, std::span<const std::string> choices,
                  std::size_t& chosen, bool enabled = true) {
    // Fixed before the rows are drawn, so in the frame of a pick the box and the published name
    // still give the old choice; the new one follows a frame later. An index past the end shows as
    // an empty text.
    const std::string shown = chosen < choices.size() ? choices[chosen] : std::string();
    ImGui::SetNextItemWidth(width);
    ImGui::BeginDisabled(!enabled);
    if (ImGui::BeginCombo(id, shown.c_str())) {
        // The row number after "##" keeps the ImGui IDs apart, so two choices with the same text,
        // such as two tracks of one name, stay separate rows.
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (ui::list_row(fmt::format("{}##choice-{}", choices[i], i), i == chosen)) chosen = i;
        // ImGui wants EndCombo only when BeginCombo returned true, while EndDisabled below must
        // run in either case.
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    ui::publish_last_item(shell::Role::ComboBox, tr_format("{}: {}", name, shown), shown,
                          enabled ? 0 : shell::node_state::kDisabled);
}

// SELECTED NOTE: the focused note's name and pitch, its shift, split and merge, and what Reset
// and Extract MIDI work on.
void selected_note_section(shell::FrameContext& ctx, NotePanelState& st, PendingNoteValues& pending,
                           const NotePanelInput& in, std::optional<gui::cmd::NoteOp>& edit,
                           std::optional<gui::GuiCommand>& command) {
    ui::heading(tr("SELECTED NOTE"));
    // A focused index must be below notes.size(), since the pointer is taken straight from it.
    const PitchNote* focused = in.focused ? &in.notes[*in.focused] : nullptr;
    if (focused) {
        // The pitch follows a shift that is still being typed or dragged. Shift is in cents, 100
        // to a semitone: a note at MIDI pitch 60 with a shift of 50 is shown as pitch 60.5.
        const double shift = shown_shift(st, in.notes, *in.focused);
        const std::string name = tr_format("Note {}", *in.focused + 1);
        const std::string pitch = pitch_text(focused->pitch_midi + shift / 100.0);
        ImGui::TextColored(colour_vec(ctx.palette.accent), "%s", name.c_str());
        ImGui::SameLine();
        ImGui::TextColored(colour_vec(ctx.palette.text), "%s", pitch.c_str());
        ui::publish_last_item(shell::Role::Label, name, pitch);  // what the Shift and shape values act on
    } else {
        ImGui::TextColored(colour_vec(ctx.palette.text_weak), "%s", std::string(tr("No note selected")).c_str());
        ui::publish_last_item(shell::Role::Label, tr("No note selected"));
    }

    ui::label(tr("Shift"));
    ImGui::SameLine(80);
    ImGui::SetNextItemWidth(-1);
    ImGui::BeginDisabled(!focused);
    // A fresh copy each frame, and the widget changes only this copy. A drag adds up because
    // shift_field_frame keeps the value in st.shift_edit and shown_shift returns it here in the
    // next frame.
    double cents = focused ? shown_shift(st, in.notes, *in.focused) : 0.0;
    const double lo = -1200.0, hi = 1200.0;
    ImGui::DragScalar("##note-shift", ImGuiDataType_Double, &cents, 1.0f, &lo, &hi, "%.0f ¢");
    // A value a screen reader sets is a change without a drag while the field has no focus: it
    // applies at once.
    const std::optional<double> asked =
        ui::publish_last_number(shell::Role::Slider, tr("Shift"), fmt::format("{:.0f} ¢", cents), {cents, lo, hi},
                                focused ? 0 : shell::node_state::kDisabled);
    hover("Shift of the selected note in cents (one undo step)");
    if (focused) {
        // Esc in the field lets go of it in the same frame, so the field's focus of the frame
        // before tells an Esc meant for it.
        const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) &&
                            (st.shift_field_focused || ImGui::IsItemActive());
        // Written only after `escape` has read the value of the frame before. The other way round,
        // an Esc that already took the focus away would not count as meant for this field.
        st.shift_field_focused = ImGui::IsItemActive();
        // A screen reader's value is reported as active and deactivated at once, so
        // shift_field_frame stores and commits it in a single call. Otherwise an edited field
        // counts as active even when it is no longer held, so a change made in its last frame is
        // still stored.
        const ShiftFieldFrame frame =
            asked ? ShiftFieldFrame{true, true, false, *asked}
                  : ShiftFieldFrame{ImGui::IsItemActive() || ImGui::IsItemEdited(), ImGui::IsItemDeactivated(), escape,
                                    cents};
        if (auto op = shift_field_frame(st, pending, in.notes, *in.focused, frame)) edit = std::move(*op);
    }
    ImGui::EndDisabled();

    ImGui::Separator();
    // The rule is true only with both a focused note and a cursor, which is what allows the
    // click's edit to dereference both. Loosening it means checking them here.
    if (toolbar_button(ctx, can_split_at_cursor(in.notes, in.focused, in.cursor), "Split at cursor", shell::kNoIcon,
                       shell::ButtonTone::Plain))
        edit = note::SplitNote{*in.focused, *in.cursor};
    hover("Click inside the selected note to place the cursor");
    ImGui::SameLine();
    if (toolbar_button(ctx, can_merge_with_next(in.notes, in.focused), "Merge with next", shell::kNoIcon,
                       shell::ButtonTone::Plain))
        edit = note::MergeNotes{*in.focused};

    ImGui::Separator();
    const std::string scope =
        in.selection.empty() ? std::string(tr("every note")) : tr_format("{} selected notes", in.selection.size());
    if (toolbar_button(ctx, true, "Reset", shell::kNoIcon, shell::ButtonTone::Plain))
        edit = note::ResetNotes{scope_indices(in.selection)};
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr_format("Return {} to the detected sound: no shift, straighten, tilt, formants or "
                                          "volume, vibrato 100 % (one undo step; timing stays)",
                                          scope)
                                    .c_str());
    ImGui::SameLine();
    // Extracting is a command of its own and not a NoteOp, so it leaves through `command`. The
    // combo for the bend mode is drawn further down, so a click uses the mode chosen in an earlier
    // frame.
    if (toolbar_button(ctx, true, "Extract MIDI", shell::kNoIcon, shell::ButtonTone::Plain))
        command = gui::cmd::ExtractMidi{scope_indices(in.selection), 2.0, st.bend, in.clip.id};
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr_format("{} as a MIDI clip on a new track below, at the heard pitch and timing (one "
                                          "undo step)",
                                          scope)
                                    .c_str());

    ImGui::Separator();
    const std::vector<std::string> bends{std::string(tr("No pitch bend")), std::string(tr("Static pitch bend")),
                                         std::string(tr("Continuous pitch bend"))};
    // The row number is converted to and from PitchBendMode directly, so the texts in `bends` must
    // stay in the order of the enum's values.
    std::size_t bend = static_cast<std::size_t>(st.bend);
    choice_combo("##extract-bend", 140, tr("Pitch bend"), bends, bend);
    st.bend = static_cast<gui::cmd::PitchBendMode>(bend);
    hover("Pitch bend of Extract MIDI: none, one per note (the cents off the key), or the heard pitch line; range ±2 "
          "semitones, sent as RPN 0");
}

// SHAPE: one header and slider per value; a released slider sets the focused note's value, or,
// without a focused note, the value "To all notes" then sets on every note.
void shape_section(shell::FrameContext& ctx, NotePanelState& st, PendingNoteValues& pending, const NotePanelInput& in,
                   std::optional<gui::cmd::NoteOp>& edit) {
    ui::heading(tr("SHAPE"));
    const bool voice = in.clip.algorithm == model::ClipAlgorithm::Voice;
    const PitchNote* focused = in.focused ? &in.notes[*in.focused] : nullptr;
    // Read once and handed to every row. Only the row whose value is being dragged cancels on it;
    // the others just ignore a change reported in the same frame.
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    for (const ShapeSpec& spec : kShapeSpecs) {
        const ShapeParam p = spec.param;
        const bool enabled = shape_enabled(p, voice, focused);
        // In the note's units, while the slider works in v * spec.factor. A drag in progress or a
        // value just sent is already included, so the text, the button and the slider of the row
        // agree.
        const double v = shape_shown_value(st, pending, in.notes, in.focused, p);
        const std::string name(tr(spec.name));
        const std::string value_text = shape_value_text(p, v);

        // Every row names its slider "##shape"; the pushed name is what gives each its own ImGui
        // ID, without which the rows would react as one.
        ImGui::PushID(spec.name);
        ui::label(name);
        ImGui::SameLine();
        ImGui::TextColored(colour_vec(v == spec.neutral ? ctx.palette.text_weak : ctx.palette.text), "%s",
                           value_text.c_str());
        ImGui::SameLine(std::max(ImGui::GetContentRegionAvail().x - 96.0f, 120.0f));
        // Sends the value shown in this row, so with a note focused its value is copied to all the
        // others.
        if (toolbar_button(ctx, to_all_notes_enabled(st, in.notes, enabled, p, v), "To all notes", shell::kNoIcon,
                           shell::ButtonTone::Plain, spec.name))
            edit = to_all_notes(st, pending, p, v);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr_format("Set {} {} on every note (one undo step)", name, value_text).c_str());

        ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 24.0f, 40.0f));
        // After Esc the button may still be held down. The latch keeps every row disabled until it
        // is let go, so the same press cannot take hold of a slider again.
        ImGui::BeginDisabled(!enabled || st.esc_latch);
        // With a factor of 100 and a range of 0 to 200, a value of 1.0 puts the slider at 100, and
        // a slider moved to 150 comes back as 1.5 in `w`.
        float shown = static_cast<float>(v * spec.factor);
        bool changed =
            ImGui::SliderFloat("##shape", &shown, static_cast<float>(spec.min), static_cast<float>(spec.max), "");
        // A screen reader sets the slider's own number, as a value typed without a drag.
        if (const auto asked = ui::publish_last_number(shell::Role::Slider, name, value_text,
                                                       {v * spec.factor, spec.min, spec.max},
                                                       enabled && !st.esc_latch ? 0 : shell::node_state::kDisabled)) {
            shown = static_cast<float>(*asked);
            changed = true;
        }
        // The flag is needed because ImGui reports no hover on a disabled item by default, and
        // here the reason for being disabled has to be readable. That is why hover() is not used.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", std::string(tr(enabled ? shape_hover(p) : shape_disabled_hover(focused))).c_str());
        // A number typed into an ImGui slider after Ctrl+click may lie outside its range. The
        // limits are in slider units, so the clamp comes before the division: 250 with a maximum
        // of 200 and a factor of 100 gives 2.0.
        const double w = std::clamp(static_cast<double>(shown), spec.min, spec.max) / spec.factor;
        const ShapeSliderFrame frame{ImGui::IsItemActivated(), ImGui::IsItemActive(), ImGui::IsItemDeactivated(),
                                     changed, escape, w};
        if (auto op = shape_slider_frame(st, pending, in.notes, in.focused, p, frame)) edit = std::move(*op);
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    // Must come after the loop. In the frame of the release the button is already up, and the
    // slider still needs st.shape_drag to commit its value; cleared earlier, the drag would end
    // without an edit.
    if (!ImGui::IsAnyMouseDown()) shape_pointer_released(st);
    const char* hint = shape_hint(voice, focused != nullptr);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(colour_vec(ctx.palette.text_faint), "%s", std::string(tr(hint)).c_str());
    ImGui::PopTextWrapPos();
    ui::publish_last_item(shell::Role::Label, tr(hint));
}

// QUANTIZE: the scale pitch drags snap to and that Apply quantize pulls every note toward.
void quantize_section(shell::FrameContext& ctx, QuantizeState& q, std::optional<gui::cmd::NoteOp>& edit) {
    ui::heading(tr("QUANTIZE"));
    shell::skin_toggle_switch(ctx, q.snap_to_scale, tr("Snap to scale"));
    hover("Pitch drags, Up/Down and the toolbar's Quantize land on this scale's notes");
    ImGui::Separator();
    ui::label(tr("Quantize"));
    std::vector<std::string> keys(std::begin(kKeyNames), std::end(kKeyNames));
    // Brings any stored key into 0 to 11, so 14 becomes 2. The result is written back below even
    // when nothing is picked.
    std::size_t key = q.scale_key % 12;
    // A chromatic scale holds all twelve pitch classes whatever its key, so the box is disabled
    // for it. The stored key is kept for when another scale is chosen.
    choice_combo("##quantize-key", 48, tr("Key"), keys, key, q.scale_kind != ScaleKind::Chromatic);
    q.scale_key = static_cast<std::uint8_t>(key);
    ImGui::SameLine();
    std::vector<std::string> kinds;
    // Row i stands for the ScaleKind numbered i, which lets the chosen row be cast back to the
    // enum.
    for (std::size_t i = 0; i < std::size(kScaleKindNames); ++i)
        kinds.push_back(scale_kind_name(static_cast<ScaleKind>(i)));
    std::size_t kind = static_cast<std::size_t>(q.scale_kind);
    choice_combo("##quantize-mode", 110, tr("Scale"), kinds, kind);
    q.scale_kind = static_cast<ScaleKind>(kind);
    ImGui::Separator();
    float strength = static_cast<float>(q.strength);
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 70.0f, 60.0f));
    // The slider edits a float copy; the stored strength changes only when it reports a change,
    // and then stays within 0 to 100.
    if (ui::slider(fmt::format("{}##quantize-strength", tr("strength")), strength, 0.0f, 100.0f, "%.0f %%"))
        q.strength = std::clamp(static_cast<double>(strength), 0.0, 100.0);
    ImGui::Separator();
    // Built after the widgets above have written to `q`, so a scale or strength changed in this
    // frame already counts. Without an edit the button is disabled, and the second test guards the
    // dereference.
    const std::optional<gui::cmd::NoteOp> quantize = apply_quantize_edit(q);
    if (toolbar_button(ctx, quantize.has_value(), "Apply quantize", shell::kNoIcon, shell::ButtonTone::Primary) && quantize)
        edit = *quantize;
    hover("Move every note toward the nearest scale pitch (one undo step)");
}

// MIDI: the track whose notes the canvas draws behind the vocal notes and that Pull to MIDI
// pulls them toward.
void midi_reference_section(shell::FrameContext& ctx, QuantizeState& q,
                            std::span<const ReferenceTrack> tracks, const std::set<std::size_t>& selection,
                            std::optional<gui::cmd::NoteOp>& edit) {
    ui::heading(tr("MIDI"));
    ui::label(tr("MIDI reference"));
    // Row 0 is "none", so track i sits in row i + 1: the third track is row 3 and is read back as
    // tracks[2]. A reference that matches no listed track leaves row 0 chosen and is cleared
    // below.
    std::vector<std::string> names{std::string(tr("none"))};
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        names.push_back(tracks[i].name);
        if (q.midi_reference == tracks[i].id) chosen = i + 1;
    }
    choice_combo("##midi-reference", 160, tr("MIDI reference"), names, chosen);
    hover("A MIDI track whose notes are drawn behind the vocal notes");
    q.midi_reference = chosen == 0 ? std::nullopt : std::optional(tracks[chosen - 1].id);
    ImGui::Separator();
    // Uses the reference stored just above, so a track picked in this frame takes part at once.
    const std::optional<gui::cmd::NoteOp> pull = pull_to_midi_edit(q, selection);
    if (toolbar_button(ctx, pull.has_value(), "Pull to MIDI", shell::kNoIcon, shell::ButtonTone::Primary) && pull)
        edit = *pull;
    hover("Move the selected notes (or every note) toward the MIDI note under each, in the nearest octave, by the "
          "strength above (one undo step)");
    if (tracks.empty()) {
        ImGui::Separator();
        ImGui::TextColored(colour_vec(ctx.palette.text_faint), "%s",
                           std::string(tr("No MIDI tracks with notes in the project")).c_str());
        ui::publish_last_item(shell::Role::Label, tr("No MIDI tracks with notes in the project"));
    }
}

}  // namespace

void draw_reference_notes(ImDrawList* draw, const shell::ThemePalette& palette, std::span<const ReferenceNote> notes,
                          const Rect& canvas, int lo, int hi, double view_start, double view_len) {
    const ImU32 fill = colour_u32(shell::scale_colour(palette.blue, 0.10f));
    const ImU32 outline = colour_u32(shell::scale_colour(palette.blue, 0.55f));
    // A note for which reference_note_rect gives no rectangle is skipped. The fill is drawn first
    // so that the outline lies on top of it.
    for (const ReferenceNote& n : notes)
        if (const auto r = reference_note_rect(n, canvas, lo, hi, view_start, view_len)) {
            const ImVec2 a(static_cast<float>(r->x0), static_cast<float>(r->y0));
            const ImVec2 b(static_cast<float>(r->x1), static_cast<float>(r->y1));
            draw->AddRectFilled(a, b, fill, 2.0f);
            draw->AddRect(a, b, outline, 2.0f, 0, 1.0f);
        }
}

std::optional<gui::GuiCommand> note_side_panel(shell::FrameContext& ctx, NotePanelState& st,
                                               PendingNoteValues& pending, const NotePanelInput& in) {
    // A pitch of 0.0 marks an unvoiced note. none_of is also true for an empty list, so the panel
    // stays undrawn without notes as well as without voiced ones.
    if (in.detection_notice ||
        std::none_of(in.notes.begin(), in.notes.end(), [](const PitchNote& n) { return n.pitch_midi != 0.0; }))
        return std::nullopt;
    const std::vector<ReferenceTrack> tracks =
        ctx.project() ? midi_reference_tracks(*ctx.project()) : std::vector<ReferenceTrack>{};
    // Runs before the sections so that they work with a reference checked against this frame's
    // tracks.
    keep_listed_reference(st.quantize, tracks);
    // One slot for all sections: each writes it only when it has an edit, and a later one replaces
    // an earlier one.
    std::optional<gui::cmd::NoteOp> edit;
    std::optional<gui::GuiCommand> command;
    selected_note_section(ctx, st, pending, in, edit, command);
    ImGui::Dummy(ImVec2(1, 4));
    shape_section(ctx, st, pending, in, edit);
    ImGui::Dummy(ImVec2(1, 4));
    quantize_section(ctx, st.quantize, edit);
    ImGui::Dummy(ImVec2(1, 4));
    midi_reference_section(ctx, st.quantize, tracks, in.selection, edit);
    // A command of its own goes ahead of a note edit, since one call returns only one of them.
    if (command) return command;
    if (edit) return gui::GuiCommand{gui::cmd::EditNotes{std::move(*edit), in.clip.id}};
    return std::nullopt;
}

}  // namespace daw::editors
