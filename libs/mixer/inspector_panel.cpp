// The inspector: the selected track's header card with its routing and level rows, then the cards
// the user switched on, in the user's order; the section menu edits that list in the settings.
#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "gui/window_utils.hpp"
#include "mixer/draw_util.hpp"
#include "mixer/inputs.hpp"
#include "mixer/inspector_logic.hpp"
#include "mixer/strip_parts.hpp"
#include "mixer/track_input.hpp"
#include "model/queries.hpp"
#include "shell/display_names.hpp"
#include "shell/project_actions.hpp"
#include "shell/icons.hpp"
#include "shell/skin_widgets.hpp"
#include "shell/small_panels.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"

namespace daw::mixer {

namespace {

using namespace draw;

// A card: a rounded frame behind whatever `body` draws, 12 points in from its edges.
template <class Body>
void card(FrameContext&, const char* id, Body&& body) {
    // Takes all the width left in the parent. The body is handed a width to lay itself out in,
    // which the cards use to place things against their right edge.
    shell::ui::framed_card(id, ImGui::GetContentRegionAvail().x, 12, 12, body);
}

void divider(const shell::ThemePalette& p, float width) {
    // The position is read before Dummy moves the cursor on. Dummy reserves a row 5 points high,
    // and the line, which takes no layout space itself, is drawn through its middle at 2.5.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, 5));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 2.5f), ImVec2(at.x + width, at.y + 2.5f), col(p, 11), 1.0f);
}

void row_label(const shell::ThemePalette& p, std::string_view text) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves a fixed 58 by 20 box so that the controls after the labels line up whatever the
    // text's length. The text is drawn over it, centred in height, and SameLine leaves the cursor
    // ready for the row's control.
    ImGui::Dummy(ImVec2(58, 20));
    const std::string t(text);
    const ImVec2 s = ImGui::CalcTextSize(t.c_str());
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, at.y + (20 - s.y) / 2), col(p, 14), t.c_str());
    ImGui::SameLine();
}

void faint(const shell::ThemePalette& p, int slot, const std::string& text) {
    // A wrap position of 0 wraps at the right end of the window's content area. The text goes
    // through "%s", so a percent sign in it is printed and not read as a format.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(colv(p, slot), "%s", text.c_str());
    ImGui::PopTextWrapPos();
}

// Draws one lettered toggle and reports the click; it changes nothing itself. The caller sends the
// command, and the button is lit from the track's state, so it changes when an update brings the
// new state.
bool small_button(FrameContext& ctx, const char* text, bool lit, Colour colour, std::string_view key, std::string_view name,
                  std::string_view hover) {
    const shell::ThemePalette& p = ctx.palette;
    ImGui::PushStyleColor(ImGuiCol_Button, lit ? ImGui::ColorConvertU32ToFloat4(col(colour)) : colv(p, 5));
    ImGui::PushStyleColor(ImGuiCol_Text, colv(p, lit ? 15 : 12));
    const bool clicked = ImGui::Button(text, ImVec2(24, 22));
    ImGui::PopStyleColor(2);
    // The hover test refers to the last item drawn, so it has to follow the button directly,
    // before another item is added.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(hover).c_str());
    draw::publish_item(ctx, Role::Toggle, key, name, lit ? shell::tr("on") : shell::tr("off"), lit ? node_state::kChecked : 0);
    return clicked;
}

// ---------------------------------------------------------------- the section menu

void sections_menu(FrameContext& ctx) {
    shell::Settings& settings = ctx.state.settings;
    // Edits go to a copy, which is compared with the settings at the end. Moves, ticks and the
    // reset thus share one place that stores them.
    std::vector<shell::InspectorSection> copy = settings.inspector;
    ImGui::Dummy(ImVec2(220, 0));  // the menu's least width, wherever it opens
    ImGui::TextColored(colv(ctx.palette, 14), "%s", draw::text("Inspector sections").c_str());
    for (std::size_t i = 0; i < copy.size(); ++i) {
        // The arrow buttons carry the same label in each row, and ImGui derives an item's id from
        // its label, so the row number is pushed to keep them apart.
        ImGui::PushID(static_cast<int>(i));
        // Copied, not referenced: a move in this pass swaps what copy[i] holds, while the checkbox
        // further down must still belong to the section this row began with.
        const shell::InspectorSection entry = copy[i];
        ImGui::BeginDisabled(i == 0);
        if (ImGui::SmallButton("\xE2\x86\x91")) move_section_up(copy, i);
        // ImGui reports no hover on a disabled item by default; the flag lets the first row's
        // greyed arrow explain itself too.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", draw::text("Higher").c_str());
        ImGui::EndDisabled();
        ImGui::SameLine(0, 4);
        ImGui::BeginDisabled(i + 1 >= copy.size());
        if (ImGui::SmallButton("\xE2\x86\x93")) move_section_down(copy, i);
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", draw::text("Lower").c_str());
        ImGui::EndDisabled();
        ImGui::SameLine(0, 4);
        bool shown = entry.shown;
        if (shell::ui::checkbox(shell::inspector_section_name(entry.id), shown))
            set_section_shown(copy, static_cast<Section>(entry.id), shown);
        ImGui::PopID();
    }
    ImGui::Separator();
    if (shell::ui::button(shell::tr("Reset"))) copy = shell::default_inspector_sections();
    // The settings are written when something differs, not in each frame the menu is open.
    if (copy != settings.inspector) {
        settings.inspector = std::move(copy);
        shell::save_settings(settings);
    }
}

// ---------------------------------------------------------------- the header card

void input_row(FrameContext& ctx, const model::Track& track, float width) {
    const gui::GuiUpdate& u = ctx.update();
    const shell::ThemePalette& p = ctx.palette;
    row_label(p, shell::tr("Input"));
    // The label takes 58 points and the header card's item spacing adds 6, which makes the 64
    // taken off here. In a very narrow panel the control keeps at least 40.
    const float w = std::max(width - 64.0f, 40.0f);
    const std::string id = std::to_string(track.id.value);
    // One row serves three kinds of track: the chooser decides from the track and from whether an
    // audio input is open whether to offer MIDI inputs, audio inputs or the channels of the open
    // input.
    switch (input_chooser_for(track, u.audio_input_label.has_value())) {
        case InputChooser::Midi: midi_input_combo(ctx, w); break;
        case InputChooser::AudioInput: audio_input_combo(ctx, w); break;
        case InputChooser::TrackChannels: {
            ImGui::SetNextItemWidth(w);
            // Gathers what the update says of the open input into one value, so that the closed
            // text, the list and the commands below all work from the same state.
            const OpenAudioInput open{u.audio_input_label.value_or(""), u.audio_input_first_channel, u.audio_input_channel_count,
                                      u.audio_input_device_channels};
            // Working copies: the list below changes these, and the track itself stays as it is
            // until the commands have gone through.
            std::optional<model::TrackInput> working = track.input;
            std::optional<std::string> name = u.audio_input_label;
            const std::string shown = track_channels_text(track.input, open);
            const bool opened = ImGui::BeginCombo(("##input" + id).c_str(), shown.c_str());
            if (ImGui::IsItemClicked()) ctx.send(gui::cmd::RefreshAudioInputs{});
            if (ImGui::IsItemHovered() && !opened)
                ImGui::SetTooltip("%s", shell::tr_format("The channels of {} this track records", shell::device_display_name(open.name)).c_str());
            draw::publish_item(ctx, Role::ComboBox, "track-input " + id, shell::tr_format("{}: {}", shell::tr("Input"), shown), shown,
                               opened ? node_state::kExpanded : 0);
            if (opened) {
                // An empty working value means the track has no channels of its own and follows
                // those chosen in the transport, so this entry shows as selected then.
                if (ImGui::Selectable(transport_channels_text(open).c_str(), !working)) working.reset();
                for (const ChannelChoice& c : input_channel_choices(open.device_channels)) {
                    const model::TrackInput value{c.first, c.width};
                    if (ImGui::Selectable(channel_text(c).c_str(), working == value)) working = value;
                }
                ImGui::Separator();
                ImGui::TextColored(colv(p, 13), "%s", draw::text("INPUT DEVICE").c_str());
                // The device list sits in the same popup as the channels and works on the name
                // copy, so one combo box can change either.
                audio_input_list(ctx, name, "track-input-device ");
                ImGui::EndCombo();
            }
            // Stands outside the opened block and runs in each frame. It is given the values from
            // before drawing next to the working copies, so what to send can be told from the
            // difference.
            for (gui::GuiCommand& c : track_input_commands(track.id, track.input, open, working, name)) ctx.send(std::move(c));
            break;
        }
    }
}

void header_card(FrameContext& ctx, const model::Project& project, const model::Track& track, std::size_t index, Colour colour) {
    const shell::ThemePalette& p = ctx.palette;
    const std::string id = std::to_string(track.id.value);
    card(ctx, "header", [&](float width) {
        // The 64 points that the rows below take off their width count on this spacing of 6. It
        // must be popped at the end of the card or it would spill into the cards that follow.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
        // The card's top left corner in screen coordinates, kept because the M and S buttons are
        // placed from it after the caption has moved the cursor.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x, at.y + 4), ImVec2(at.x + 3, at.y + 18), col(colour), 1.5f);
        ImGui::Dummy(ImVec2(3, 22));
        ImGui::SameLine();
        // Lowers the caption by 4 points to line up with the coloured bar, which also starts 4
        // points down.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4);
        const std::string caption = inspector_caption(track, index);
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(colour)), "%s", caption.c_str());
        ImGui::SameLine(at.x - ImGui::GetWindowPos().x + width - 52);
        // Sets the row back to its top after the caption's 4-point shift. The 52 is two buttons of
        // 24 with a gap of 4 between them, so S ends at the card's right edge.
        ImGui::SetCursorScreenPos(ImVec2(at.x + width - 52, at.y));
        if (small_button(ctx, "M", track.muted, p.colour(21), "inspector-mute " + id, shell::tr_format("Mute: {}", track.name), shell::tr("Mute")))
            ctx.send(gui::cmd::SetTrackMuted{track.id, !track.muted});
        ImGui::SameLine(0, 4);
        if (small_button(ctx, "S", track.soloed, p.colour(16), "inspector-solo " + id, shell::tr_format("Solo: {}", track.name), shell::tr("Solo")))
            ctx.send(gui::cmd::SetTrackSoloed{track.id, !track.soloed});

        ImGui::SetNextItemWidth(width);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 5));
        ImGui::InputText("##track-name", &ctx.state.rename_buffer);
        // Popped straight after the field, so the wider padding does not reach the sliders and
        // boxes below.
        ImGui::PopStyleVar();
        draw::publish_item(ctx, Role::TextField, "track-name", shell::tr("Track name"), ctx.state.rename_buffer,
                           ImGui::IsItemActive() ? node_state::kFocused : 0);
        // The name is committed when the field loses the focus, not at each key; until then the
        // typed text lives in the window state.
        if (ImGui::IsItemDeactivated()) shell::commit_track_rename(ctx.state);

        // The list comes in the user's order and is empty for a folder, whose header therefore
        // ends after the name.
        for (Section s : header_sections(ctx.state.settings.inspector, track.folder)) {
            divider(p, width);
            if (s == Section::Routing) {
                // A bus takes no input of its own, so its routing shows the output alone.
                if (!track.bus) input_row(ctx, track, width);
                row_label(p, shell::tr("Output"));
                output_choice(ctx, project, track, std::max(width - 64.0f, 40.0f));
            } else {
                level_pan_slider(ctx, shell::tr("Level"), model::ValueTarget::track_gain_db(track.id), track.gain_db, track.name);
                level_pan_slider(ctx, shell::tr("Pan"), model::ValueTarget::track_pan(track.id), track.pan, track.name);
            }
        }
        if (!track.folder && !track.roles.empty()) {
            divider(p, width);
            // The width used so far in the current row of role labels. A label that would pass the
            // edge starts a new row: with a width of 200 and labels of 90, the second reaches 94 +
            // 90 = 184 and fits, while the third would reach 188 + 90 = 278 and wraps.
            float x = 0.0f;
            for (const model::TrackRole& role : track.roles) {
                std::string text = shell::vocal_role_name(role.role);
                if (role.part) text = fmt::format("{} · {}", text, *role.part);
                // The text's width plus 8 points on each side, matching the 8-point offset at
                // which the text is drawn below.
                const float w = ImGui::CalcTextSize(text.c_str()).x + 16;
                // The test on x keeps the first label from being pulled up onto the row of the
                // divider above.
                if (x > 0 && x + w <= width) ImGui::SameLine(0, 4);
                else x = 0;
                x += w + 4;
                const ImVec2 t = ImGui::GetCursorScreenPos();
                ImGui::Dummy(ImVec2(w, 20));
                ImDrawList* dl = ImGui::GetWindowDrawList();
                dl->AddRectFilled(t, ImVec2(t.x + w, t.y + 20), col(shell::scale_colour(p.colour(16), 0.12f)), 10.0f);
                dl->AddText(ImVec2(t.x + 8, t.y + 3), col(p, 16), text.c_str());
                draw::publish_item(ctx, Role::Label, "role " + text, text);
            }
        }
        ImGui::PopStyleVar();
    });
}

// ---------------------------------------------------------------- the cards

void strip_card(FrameContext& ctx, const model::Project& project, const model::Track& track) {
    const shell::ThemePalette& p = ctx.palette;
    shell::section_caption(ctx.fonts, shell::tr("CHANNEL STRIP"));
    const model::SignalPrep& prep = track.effects.prep;
    // The switches are read once before drawing and edited in a copy. A frame with no change
    // leaves both equal and sends nothing.
    const PrepSwitches before = prep_switches(prep);
    PrepSwitches to = before;
    shell::ui::toggle(shell::tr("Polarity Ø"), to.polarity);
    shell::ui::toggle(high_pass_label(prep), to.high_pass);
    shell::ui::toggle(low_pass_label(prep), to.low_pass);
    if (auto line = delay_line(prep, project.sample_rate)) ImGui::TextColored(colv(p, 13), "%s", line->c_str());
    shell::ui::toggle(mono_label(prep), to.mono_low_end);
    if (auto line = right_delay_line(prep, project.sample_rate)) ImGui::TextColored(colv(p, 13), "%s", line->c_str());
    // Sends the whole preparation, built from the current one, so that the delays and other values
    // without a switch here go along unchanged. A frame sends one command whatever the number of
    // switches turned.
    if (to != before) ctx.send(gui::cmd::SetSignalPrep{apply_prep_switches(prep, to, project.sample_rate), track.id});
    ImGui::Dummy(ImVec2(0, 4));
    // The toggle needs a bool it can write to and the project is const, so it gets a local copy
    // whose new value goes into the command.
    bool eq = track.effects.equalizer.enabled;
    if (shell::ui::toggle(shell::tr("Equalizer"), eq)) ctx.send(gui::cmd::SetEqEnabled{track.id, eq});
    for (const model::EqBand& band : track.effects.equalizer.bands)
        ImGui::TextColored(colv(p, track.effects.equalizer.enabled ? 13 : 14), "%s", eq_band_line(band).c_str());
    ImGui::Dummy(ImVec2(0, 4));
    bool comp = track.effects.compressor.enabled;
    if (shell::ui::toggle(shell::tr("Compressor"), comp)) ctx.send(gui::cmd::SetCompressorEnabled{track.id, comp});
    ImGui::TextColored(colv(p, track.effects.compressor.enabled ? 13 : 14), "%s",
                       compressor_line(track.effects.compressor).c_str());
}

void note_card(FrameContext& ctx, const model::Track& track, float width) {
    // The note being typed lives in the window's own mixer state. draw_inspector fills it before
    // this card is drawn, and here it is edited and sent.
    MixerWindow& mw = ctx.state.ext<MixerWindow>();
    shell::section_caption(ctx.fonts, shell::tr("NOTE"));
    // Kept from before the field is drawn, since the hint is painted over the field from this
    // corner once the cursor has moved past it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::InputTextMultiline("##track-note", &mw.note_buffer, ImVec2(width, ImGui::GetTextLineHeight() * 3 + 8));
    draw::publish_item(ctx, Role::TextField, "track-note", shell::tr("Note"), mw.note_buffer,
                       ImGui::IsItemActive() ? node_state::kFocused : 0);
    // The hint is drawn by hand and gives way as soon as the field is active, even while it is
    // still empty.
    if (mw.note_buffer.empty() && !ImGui::IsItemActive()) {
        // Wrapped inside the field: the Russian hint is longer than one line of it.
        const std::string hint = draw::text("Why it is set so: for whoever mixes next");
        ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(at.x + 6, at.y + 4),
                                            col(ctx.palette, 14), hint.c_str(), hint.c_str() + hint.size(), width - 12);
    }
    // Sent once, when editing ends and the text differs from the track's note, so typing does not
    // send a command for each letter.
    if (ImGui::IsItemDeactivated() && mw.note_buffer != track.note)
        ctx.send(gui::cmd::SetTrackNote{mw.note_buffer, track.id});
}

void events_card(FrameContext& ctx, const model::Track& track, Colour colour) {
    shell::section_caption(ctx.fonts, shell::tr("EVENTS"));
    ImGui::TextColored(colv(ctx.palette, 13), "%s", shell::tr_format(track.clips.size() == 1 ? "{} audio clip" : "{} audio clips", track.clips.size()).c_str());
    std::size_t shown = 0;
    for (const model::Clip& clip : track.clips) {
        // Compares before counting up, so clips 1 to 3 are drawn and the fourth ends the loop. The
        // line above still tells the full number.
        if (shown++ == 3) break;
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(colour)), "%s", clip.name.c_str());
        ImGui::TextColored(colv(ctx.palette, 14), "%s", clip_span_text(clip).c_str());
    }
}

void pool_card(FrameContext& ctx, const model::Project& project) {
    card(ctx, "pool", [&](float width) {
        shell::section_caption(ctx.fonts, shell::tr("PROJECT POOL"));
        for (const PoolRow& row : pool_rows(project)) {
            ImGui::TextColored(colv(ctx.palette, 14), "%s", row.label.c_str());
            const float w = ImGui::CalcTextSize(row.value.c_str()).x;
            // Right-aligns the value: the cursor stands at the start of the next row, which is the
            // row's left edge, so adding the width and taking off the text's own width makes the
            // value end at the card's edge.
            ImGui::SameLine(ImGui::GetCursorPosX() + width - w);
            ImGui::TextColored(colv(ctx.palette, 13), "%s", row.value.c_str());
            draw::publish_item(ctx, Role::Label, "pool " + row.label, row.label, row.value);
        }
    });
}

bool audio_clip_selected(const FrameContext& ctx) {
    const model::Project* project = ctx.project();
    // With no project this is false; otherwise the search uses the focused clip and is given no
    // other selection.
    return project && gui::first_selected_audio_clip(project->tracks, {nullptr, ctx.state.focused_clip, std::nullopt});
}

// The sample editor lives in the editor area; the card brings it forward in either mode.
void editor_card(FrameContext& ctx, bool editor_open) {
    // Draws no card at all when the editor is closed and no audio clip is selected, as the buttons
    // would have nothing to show.
    if (!editor_open && !audio_clip_selected(ctx)) return;
    card(ctx, "editor", [&](float) {
        shell::section_caption(ctx.fonts, shell::tr("SAMPLE EDITOR"));
        struct Mode {
            const char* label;
            std::uint8_t mode;
            const char* hover;
        };
        for (const Mode& m : {Mode{"Pitch Tune", 0, "Notes and their pitch, as Cubase's VariAudio"},
                              Mode{"Time Warp", 1, "Timing markers, as Cubase's AudioWarp"}}) {
            // Compares against mode 1 on both sides, so a stored mode other than 1 lights Pitch
            // Tune, and neither button is lit while the editor is closed.
            const bool lit = editor_open && (ctx.state.audio_editor_mode == 1) == (m.mode == 1);
            if (shell::icon_button(ctx, shell::kNoIcon, shell::tr(m.label), lit ? shell::ButtonTone::Lit : shell::ButtonTone::Off, 30)) {
                // The mode is set along with the request for the tab, so one click both switches
                // the editor's mode and brings it forward.
                ctx.state.audio_editor_mode = m.mode;
                ctx.state.open_editor_tab = shell::kEditorTabAudio;  // its window takes the focus when torn off
            }
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", draw::text(m.hover).c_str());
        }
        faint(ctx.palette, 14, draw::text("Double-click an audio clip to open it in its tab."));
    });
}

}  // namespace

void draw_inspector_sections_menu(FrameContext& ctx) { sections_menu(ctx); }

// Draws the whole panel in one pass: caption and section menu, the optional side content, then
// either the empty state or the selected track's cards. Edits leave as commands or go into the
// window state, while the project is only read.
void draw_inspector(FrameContext& ctx, const shell::DrawFn* side_content, bool sample_editor_open) {
    const shell::ThemePalette& p = ctx.palette;
    MixerWindow& mw = ctx.state.ext<MixerWindow>();
    const model::Project* project = ctx.project();
    ImGui::BeginChild("##inspector", ImVec2(0, 0), false);
    // Greyed out while the save question waits: its answer may replace the project shown here.
    ImGui::BeginDisabled(ctx.state.prompt.has_value());
    // Cards stand 8 points apart, with the horizontal spacing left as it was. The matching pop
    // comes after the last card, on both the empty and the track path.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));
    // The group turns whatever the caption draws into a single item, so that the hover and
    // right-click tests below cover all of it.
    ImGui::BeginGroup();
    shell::section_caption(ctx.fonts, shell::tr("INSPECTOR"));
    ImGui::EndGroup();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", draw::text("Right click: which sections show, and their order").c_str());
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("sections");
    if (ImGui::BeginPopup("sections")) {
        sections_menu(ctx);
        ImGui::EndPopup();
    }
    if (side_content) (*side_content)(ctx);
    const auto& sections = ctx.state.settings.inspector;
    // Stays null when there is no project, no selection, or a selected id that is no longer among
    // the tracks; all three lead to the empty state.
    const model::Track* track = nullptr;
    std::size_t index = 0;
    if (project && ctx.state.selected_track)
        for (const model::Track& t : project->tracks) {
            if (t.id == *ctx.state.selected_track) {
                track = &t;
                break;
            }
            // Counts the tracks passed, so at the break it is the selected track's 0-based
            // position, used for the number in its caption and for its colour.
            ++index;
        }
    if (!track) {
        card(ctx, "empty", [&](float) {
            ImGui::TextUnformatted(draw::text("Select a track").c_str());
            faint(p, 13, draw::text("Channel controls, effects and clip information appear here."));
        });
        for (Section s : empty_state_sections(sections)) {
            if (s == Section::Editor) editor_card(ctx, sample_editor_open);
            else if (project) pool_card(ctx, *project);
        }
    } else {
        // While commands are still on their way the project holds the old name and note. Refilling
        // the fields then would put the old text back over what the user has just entered, so both
        // fields wait for this.
        const bool caught_up = shell::worker_caught_up(ctx.state);
        // rename_committed remembers the name last loaded. A difference means another track was
        // selected or the name changed elsewhere, and the field is refilled; otherwise the text
        // being typed is left alone.
        if (caught_up && ctx.state.rename_committed != track->name)
            ctx.state.rename_buffer = ctx.state.rename_committed = track->name;
        const Colour colour = strip_colour(p, *track, index);
        header_card(ctx, *project, *track, index, colour);
        if (track->folder)
            card(ctx, "folder", [&](float) {
                shell::section_caption(ctx.fonts, shell::tr("FOLDER"));
                ImGui::TextColored(colv(p, 13), "%s",
                                   shell::tr_format("{} tracks inside", tracks_inside_folder(*project, track->id)).c_str());
                faint(p, 14, draw::text("Mute and solo apply to everything inside. Drag a track onto the folder to put it in."));
            });
        for (Section s : card_sections(sections, track->folder)) {
            switch (s) {
                case Section::Editor: editor_card(ctx, sample_editor_open); break;
                case Section::Pool: pool_card(ctx, *project); break;
                case Section::Strip: card(ctx, "strip", [&](float) { strip_card(ctx, *project, *track); }); break;
                case Section::Inserts:
                    card(ctx, "inserts", [&](float width) {
                        shell::section_caption(ctx.fonts, shell::tr("INSERTS"));
                        // A track without an instrument passes a null pointer, which spares the
                        // list a separate flag for it.
                        insert_slot_list(ctx, *project, track->id, track->instrument ? &*track->instrument : nullptr,
                                         track->inserts, colour, 0, true, width);
                    });
                    break;
                case Section::Sends:
                    card(ctx, "sends", [&](float width) {
                        shell::section_caption(ctx.fonts, shell::tr("SENDS"));
                        send_slot_list(ctx, *project, *track, 0, width);
                    });
                    break;
                case Section::Note: {
                    // The buffer counts as current when both the track and its note are those last
                    // loaded. Switching tracks or a change to the note from elsewhere breaks the
                    // match and reloads it; typing does not, since it alters just the buffer.
                    const bool synced = mw.note_synced && mw.note_synced->first == track->id && mw.note_synced->second == track->note;
                    if (!synced && caught_up) {
                        mw.note_buffer = track->note;
                        // Must be stored together with the buffer: without it the note would be
                        // reloaded in each frame and typed text would be lost.
                        mw.note_synced = std::pair{track->id, track->note};
                    }
                    card(ctx, "note", [&](float width) { note_card(ctx, *track, width); });
                    break;
                }
                case Section::Events: card(ctx, "events", [&](float) { events_card(ctx, *track, colour); }); break;
                // card_sections has already taken these two out, as the header card shows them;
                // the cases keep the switch complete.
                case Section::Routing:
                case Section::Level: break;
            }
        }
    }
    // The style, the disabled state and the child window are closed in the reverse order of their
    // opening, which ImGui expects of nested scopes.
    ImGui::PopStyleVar();
    ImGui::EndDisabled();
    ImGui::EndChild();
}

}  // namespace daw::mixer
