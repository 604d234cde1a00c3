// The transport's bar items (return to start, stop, play, record, loop, the clock, the tempo
// item with the metronome's switch, the record panel and the output meter), drawn wherever the
// user puts them, and the "Metronome" window with the per-frame sync of its click parameters.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "arrange/time_labels.hpp"
#include "mixer/bar_items.hpp"
#include "mixer/draw_util.hpp"
#include "mixer/fader_law.hpp"
#include "mixer/inputs.hpp"
#include "mixer/mixer_views.hpp"
#include "mixer/pan_text.hpp"
#include "mixer/routing.hpp"
#include "mixer/strip_parts.hpp"
#include "mixer/tempo_item.hpp"
#include "model/queries.hpp"
#include "shell/display_names.hpp"
#include "shell/fonts.hpp"
#include "shell/screen_paint.hpp"
#include "shell/painting.hpp"
#include "shell/themes.hpp"
#include "shell/settings.hpp"
#include "shell/translation.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"

namespace daw::mixer {

namespace {

using shell::FrameContext;
using shell::Role;
namespace node_state = shell::node_state;

// Palette colours are reached by slot number. The packed form suits draw lists; colv below gives
// the float form that ImGui's text and style calls take.
ImU32 col(const shell::ThemePalette& p, int slot) { return p.colour(slot).packed(); }
ImVec4 colv(const shell::ThemePalette& p, int slot) { return ImGui::ColorConvertU32ToFloat4(col(p, slot)); }

// Describes the item ImGui handled last, since the rectangle comes from GetItemRectMin and
// GetItemRectMax. Call it right after the widget, or after EndGroup to cover a group; another item
// in between would give the node the wrong rectangle.
void publish_item(FrameContext& ctx, Role role, std::string_view key, std::string_view name, std::string_view value = {},
                  std::uint32_t state = 0) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ctx.a11y.publish(role, key, name, shell::NodeRect{a.x, a.y, b.x - a.x, b.y - a.y}, value, state);
}

// The playback part of the update is optional; without it nothing counts as playing.
bool playing(const FrameContext& ctx) { return ctx.update().playback && ctx.update().playback->playing; }

// Armed MIDI recording counts although no audio recorder is open, so the button then offers to
// stop in that case as well.
bool window_recording(const FrameContext& ctx) {
    return ctx.update().audio_recorder_open || ctx.update().midi_recording_armed;
}

// Recording can start when a live track of the snapshot has an instrument, or an audio input is open.
bool can_record(const FrameContext& ctx) {
    if (window_recording(ctx)) return true;
    const model::Project* project = ctx.project();
    const auto& live = ctx.update().live_track;
    // Both ways of recording need a live track that is still in the snapshot: an open audio input
    // without one is not enough.
    if (!project || !live) return false;
    const model::Track* track = model::project_track_by_id(*project, *live);
    if (!track) return false;
    return track->instrument.has_value() || ctx.update().audio_input_label.has_value();
}

// Stopping is tested first, so a running recording can be ended whatever has become of the live
// track or the input. When nothing can be recorded the click explains why instead of being
// ignored.
void toggle_recording(FrameContext& ctx) {
    if (window_recording(ctx)) ctx.send(gui::cmd::SetRecording{false});
    else if (can_record(ctx)) ctx.send(gui::cmd::SetRecording{true});
    else ctx.toast(std::string(shell::tr(
        "To record, choose an audio input below (or select an instrument track); the selected track records")));
}

// An invisible button takes the input and the circle is painted over its area. The id doubles as
// the accessibility key, so it must be unique in both. The result is this frame's click; the
// caller sends the command.
bool round_button(FrameContext& ctx, const char* id, std::string_view name, float size, bool primary, bool on,
                  std::string_view hover, void (*icon)(ImDrawList*, ImVec2, float, ImU32)) {
    const shell::ThemePalette& p = ctx.palette;
    // Read before the button is submitted, because submitting it moves the cursor on.
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(size, size));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 c(o.x + size / 2, o.y + size / 2);
    // The primary look wins over the lit one, and the lit one over hovering: a primary button
    // keeps its fill when hovered, and then just its ring changes.
    const ImU32 fill = primary ? col(p, 16) : on ? shell::scale_colour(p.colour(16), 0.45f).packed() : col(p, hovered ? 6 : 5);
    dl->AddCircleFilled(c, size / 2, fill, 24);
    dl->AddCircle(c, size / 2, col(p, hovered ? 13 : 10), 24, 1.0f);
    icon(dl, c, size, primary ? col(p, 15) : col(p, 12));
    if (hovered) ImGui::SetTooltip("%s", std::string(hover).c_str());
    publish_item(ctx, Role::Button, id, name, on ? shell::tr("on") : std::string_view(), on ? node_state::kChecked : 0);
    return clicked;
}

// The icons are drawn around the centre c in a unit taken from the button's size, so they scale
// with it. At size 34 the unit is 5.44: the bar spans about 8.7 to 6.0 points left of the centre
// and the triangle 5.44 to either side.
void icon_to_start(ImDrawList* dl, ImVec2 c, float s, ImU32 k) {
    const float u = s * 0.16f;
    dl->AddRectFilled(ImVec2(c.x - 1.6f * u, c.y - u), ImVec2(c.x - 1.1f * u, c.y + u), k);
    dl->AddTriangleFilled(ImVec2(c.x + u, c.y - u), ImVec2(c.x + u, c.y + u), ImVec2(c.x - u, c.y), k);
}
void icon_stop(ImDrawList* dl, ImVec2 c, float s, ImU32 k) {
    const float u = s * 0.15f;
    dl->AddRectFilled(ImVec2(c.x - u, c.y - u), ImVec2(c.x + u, c.y + u), k, 1.5f);
}
void icon_play(ImDrawList* dl, ImVec2 c, float s, ImU32 k) {
    const float u = s * 0.17f;
    dl->AddTriangleFilled(ImVec2(c.x - 0.8f * u, c.y - u), ImVec2(c.x - 0.8f * u, c.y + u), ImVec2(c.x + 1.1f * u, c.y), k);
}
// The two bars are 0.7 units wide with 0.6 between them; at size 26 that is about 2.7 points each
// and a gap of 2.3.
void icon_pause(ImDrawList* dl, ImVec2 c, float s, ImU32 k) {
    const float u = s * 0.15f;
    dl->AddRectFilled(ImVec2(c.x - u, c.y - u), ImVec2(c.x - 0.3f * u, c.y + u), k);
    dl->AddRectFilled(ImVec2(c.x + 0.3f * u, c.y - u), ImVec2(c.x + u, c.y + u), k);
}
// The ring grows with the button, while the arrowhead at its right edge keeps a fixed width of 6
// points.
void icon_loop(ImDrawList* dl, ImVec2 c, float s, ImU32 k) {
    dl->AddCircle(c, s * 0.2f, k, 16, 1.8f);
    dl->AddTriangleFilled(ImVec2(c.x + s * 0.2f - 3, c.y - 1), ImVec2(c.x + s * 0.2f + 3, c.y - 1),
                          ImVec2(c.x + s * 0.2f, c.y + 3), k);
}

// Has three looks: recording with a glow, ready, and dimmed when nothing can be recorded. It is
// not disabled in the last case, so a click still reaches toggle_recording, which explains what is
// missing.
void record_button(FrameContext& ctx, float size) {
    const shell::ThemePalette& p = ctx.palette;
    const bool recording = window_recording(ctx);
    const bool ready = can_record(ctx);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("record", ImVec2(size, size));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 c(o.x + size / 2, o.y + size / 2);
    const float r = size / 2;
    if (recording) {
        // The glow reaches 5 points beyond the button's own rectangle and is painted first, so the
        // solid disc covers its middle. Its strength follows ImGui's clock, so it moves only as
        // frames are drawn.
        dl->AddCircleFilled(c, r + 5, shell::scale_colour(p.colour(22), record_glow_share(ImGui::GetTime())).packed(), 24);
        dl->AddCircleFilled(c, r, col(p, 22), 24);
        dl->AddCircleFilled(c, 0.2f * size, col(p, 12), 16);
    } else {
        // Hovering brightens the button just when it is ready: the fill's mix goes from 0.35 to
        // 0.85 and the ring's from 0.3 to 0.8.
        const float h = ready && hovered ? 1.0f : 0.0f;
        dl->AddCircleFilled(c, r, shell::mix_colour(p.colour(7), p.colour(6), std::clamp(0.35f + 0.5f * h, 0.0f, 1.0f)).packed(), 24);
        dl->AddCircle(c, r, shell::mix_colour(p.colour(10), p.colour(22), std::clamp(0.3f + 0.5f * h, 0.0f, 1.0f)).packed(), 24, 1.0f);
        dl->AddCircleFilled(c, 0.2f * size, ready ? col(p, 22) : shell::scale_colour(p.colour(22), 0.35f).packed(), 16);
    }
    if (hovered)
        ImGui::SetTooltip("%s", std::string(shell::tr(
            ready ? "Record on the live track: notes played live into a MIDI clip, the audio input into an audio clip"
                  : "To record, choose an audio input below (or select an instrument track); the selected track records")).c_str());
    // The name states what a click would do, so it changes with the recording state.
    publish_item(ctx, Role::Button, "record", shell::tr(recording ? "Stop recording" : "Record"));
    if (clicked) toggle_recording(ctx);
}

// The position: while playing the smoothed playhead, while open the engine's frame, else the
// cursor; as bars and beats and as a time, the settings' time base first.
void clock(FrameContext& ctx, bool large) {
    const model::Project* project = ctx.project();
    const auto& playback = ctx.update().playback;
    double seconds = ctx.state.display_position;
    // When stopped, the engine's frame is turned into seconds: frame 96000 at 48000 is 2 s. The
    // rate check avoids dividing by zero and leaves the displayed position in use.
    if (playback && !playing(ctx) && playback->sample_rate > 0)
        seconds = static_cast<double>(playback->frame) / playback->sample_rate;
    // Before the first snapshot the clock counts in 4/4 at 120 BPM.
    const double tempo = project ? project->tempo_bpm : 120.0;
    const std::uint8_t n = project ? project->time_signature.numerator : 4;
    const std::uint8_t d = project ? project->time_signature.denominator : 4;
    struct Pair {
        std::string header, value;
    };
    Pair bars{shell::tr_format("BARS · {}", fmt::format("{}/{}", n, d)), bars_beats_text(seconds, tempo, n, d)};
    Pair time{std::string(shell::tr("TIME")), arrange::format_time_position(seconds, 0.001)};
    // Swapping the contents is enough to reorder: the first pair gets the brighter ink and is the
    // value published below.
    if (window_settings(ctx.state).time_in_seconds) std::swap(bars, time);
    const Pair* pairs[] = {&bars, &time};
    const shell::ThemePalette& p = ctx.palette;
    const auto draw_pairs = [&] {
        for (int i = 0; i < 2; ++i) {
            if (i == 1) ImGui::SameLine(0, large ? 16 : 8);
            const shell::Colour ink = p.colour(i == 0 ? 12 : 13);
            if (large) {
                ImGui::BeginGroup();
                draw::text_item(ctx, 9.5f, p.colour(14), pairs[i]->header);
                // Takes back ImGui's item spacing and adds 2, so the value sits 2 points below its
                // header whatever the style's spacing is.
                ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 2);
                draw::text_item(ctx, 22, ink, pairs[i]->value);
                ImGui::EndGroup();
            } else {
                draw::text_item(ctx, i == 0 ? 14.0f : 12.0f, ink, pairs[i]->value);
            }
            // The small layout draws no header, so the tooltip is what names the two readings
            // there.
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", pairs[i]->header.c_str());
        }
    };
    // The group makes both readings one item, whose rectangle publish_item then reads. It has to
    // be closed before publishing.
    ImGui::BeginGroup();
    if (large) {
        // The box is a scoped object: it lives until the closing brace, so the readings are drawn
        // while it exists and it is gone before the group ends.
        draw::ReadoutBox box(ctx, "clock", true);
        draw_pairs();
    } else {
        draw_pairs();
    }
    ImGui::EndGroup();
    publish_item(ctx, Role::Label, "clock", shell::tr("Position"), pairs[0]->value);
}


// The tempo item: the tempo field, the time signature with its menu, and "Auto".
void time_signature_menu(FrameContext& ctx, MixerWindow& mw, Signature stored) {
    ImGui::TextDisabled("%s", std::string(shell::tr("Time signature")).c_str());
    // While an edit is under way its pending value is shown; reading the stored one each frame
    // would pull the field back under the user's hand until the change comes round.
    double numerator = pending_value(mw.pending, kNumeratorKey).value_or(stored.numerator);
    const double lowest = 1.0, highest = 32.0;
    ImGui::SetNextItemWidth(48);
    // AlwaysClamp holds typed numbers to 1 to 32 as well; without it the limits would apply to
    // dragging alone.
    const bool changed = ImGui::DragScalar("##numerator", ImGuiDataType_Double, &numerator, 0.05f, &lowest, &highest, "%.0f",
                                           ImGuiSliderFlags_AlwaysClamp);
    // Both flags refer to the last item, so they are taken before the tooltip and the next
    // widgets. numerator_field_frame decides from them whether a command is due.
    const bool active = ImGui::IsItemActive(), ended = ImGui::IsItemDeactivated();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(shell::tr("Notes per bar")).c_str());
    publish_item(ctx, Role::Slider, "numerator", shell::tr("Notes per bar"), fmt::format("{:.0f}", numerator));
    if (auto command = numerator_field_frame(mw.pending, stored, changed, numerator, active, ended)) ctx.send(std::move(*command));
    ImGui::SameLine();
    ImGui::TextUnformatted("/");
    for (std::uint8_t value : kBeatNoteValues) {
        ImGui::SameLine();
        const std::string text = std::to_string(value);
        // The size is given because a Selectable without one takes the rest of the line, which
        // would leave no room for the next value beside it. The part after ## keeps these ids
        // apart from other texts.
        if (ImGui::Selectable((text + "##note-value").c_str(), value == stored.denominator, 0, ImGui::CalcTextSize(text.c_str())))
            if (auto command = note_value_click(stored, value)) ctx.send(*command);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(shell::tr("The note value of a beat")).c_str());
        publish_item(ctx, Role::ListRow, "note-value " + text, text, {}, value == stored.denominator ? node_state::kSelected : 0);
    }
    ImGui::Separator();
    // An empty item 220 points wide that holds the popup open to at least that width.
    ImGui::Dummy(ImVec2(220, 0));
    for (std::size_t i = 0; i < kSignaturePresets.size(); ++i) {
        const Signature preset = kSignaturePresets[i];
        const std::string text = fmt::format("{}/{}", preset.numerator, preset.denominator);
        // Five presets to a row: indices 0, 5 and 10 start a new line, the others continue the one
        // before.
        if (i % 5 != 0) ImGui::SameLine();
        if (ImGui::Selectable((text + "##preset").c_str(), preset == stored, 0, ImVec2(36, 0))) {
            // A preset sets both numbers through one command, instead of going by way of the
            // pending numerator.
            ctx.send(preset_click(preset));
            ImGui::CloseCurrentPopup();
        }
        publish_item(ctx, Role::ListRow, "preset " + text, text, {}, preset == stored ? node_state::kSelected : 0);
    }
}

// The metronome's switch (the C key's) and beside it the button of its settings window.
void metronome_button(FrameContext& ctx, const shell::ViewHost& host, float size) {
    const shell::ThemePalette& p = ctx.palette;
    // Read once at the top, so a click further down shows in the drawing from the next frame on.
    const bool on = window_settings(ctx.state).metronome.on;
    const shell::Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("metronome", ImVec2(size, size));
    const bool hovered = ImGui::IsItemHovered();
    paint.box(o, ImVec2(o.x + size, o.y + size), size / 2,
              on ? shell::scale_colour(p.colour(16), 0.25f) : p.colour(hovered ? 6 : 5), on ? p.colour(16) : p.colour(11));
    // The icon takes 62 percent of the button: at size 26 it is about 16.1 points, inset by about
    // 4.9 on each side to centre it.
    const float icon = size * 0.62f;
    paint.icon(ImVec2(o.x + (size - icon) / 2, o.y + (size - icon) / 2), icon, 17, on ? p.colour(16) : p.colour(13));
    if (hovered) ImGui::SetTooltip("%s", std::string(shell::tr("Metronome · C")).c_str());
    publish_item(ctx, Role::Toggle, "metronome", shell::tr("Metronome"), on ? shell::tr("on") : shell::tr("off"), on ? node_state::kChecked : 0);
    // Goes through the action registered in register_transport_items rather than flipping the
    // switch here, so this button also gets the toast and the announcement of toggle_metronome.
    if (clicked) host.run_action(shell::kActionToggleMetronome, ctx);
    ImGui::SameLine(0, 2);
    const float w = size * 0.75f;
    const ImVec2 s = ImGui::GetCursorScreenPos();
    const bool settings = ImGui::InvisibleButton("metronome-settings", ImVec2(w, size));
    const bool over = ImGui::IsItemHovered();
    const bool open = ctx.state.window_open("metronome");
    paint.box(s, ImVec2(s.x + w, s.y + size), 6, p.colour(over ? 6 : 5), open ? p.colour(16) : p.colour(11));
    const float gear = w * 0.7f;
    paint.icon(ImVec2(s.x + (w - gear) / 2, s.y + (size - gear) / 2), gear, 21, p.colour(open ? 16 : 13));
    if (over) ImGui::SetTooltip("%s", std::string(shell::tr("Metronome settings")).c_str());
    publish_item(ctx, Role::Button, "metronome-settings", shell::tr("Metronome settings"), open ? shell::tr("on") : std::string_view());
    // The same button closes the window again, using the open state read before the drawing. The
    // key "metronome" must be the one the window is registered under.
    if (settings) ctx.state.set_window_open("metronome", !open);
}

void toggle_metronome(FrameContext& ctx) {
    // A reference into the settings, so the flip changes the record itself. The text is chosen
    // after the flip and therefore names the new state.
    bool& on = window_settings(ctx.state).metronome.on;
    on = !on;  // sync_metronome saves the settings and tells the worker
    const std::string said(shell::tr(on ? "Metronome on" : "Metronome off"));
    shell::push_toast(ctx.state, said);
    shell::announce(ctx.state, said);
}

// The tempo field, the time signature with its menu, "Auto" and the metronome.
void tempo_group(FrameContext& ctx, const shell::ViewHost& host, bool large) {
    MixerWindow& mw = ctx.state.ext<MixerWindow>();
    const model::Project* project = ctx.project();
    const double stored = project ? project->tempo_bpm : 120.0;
    const Signature signature{project ? project->time_signature.numerator : std::uint8_t{4},
                              project ? project->time_signature.denominator : std::uint8_t{4}};
    const float size = large ? 22.0f : 26.0f;
    ImGui::BeginGroup();
    // The pending value wins over the snapshot's, so a drag in progress is not overwritten by the
    // old tempo.
    double shown = pending_value(mw.pending, kTempoKey).value_or(stored);
    const double lowest = kTempoMin, highest = kTempoMax;
    ImGui::SetNextItemWidth(84);
    const std::string format = "%.1f BPM";
    const bool changed = ImGui::DragScalar("##tempo", ImGuiDataType_Double, &shown, 0.1f, &lowest, &highest, format.c_str(),
                                           ImGuiSliderFlags_AlwaysClamp);
    // Taken straight after the field, since the SameLine and buttons that follow make another item
    // the last one.
    const bool active = ImGui::IsItemActive(), ended = ImGui::IsItemDeactivated();
    if (ImGui::IsItemHovered() && !active) ImGui::SetTooltip("%s", std::string(shell::tr("Tempo")).c_str());
    publish_item(ctx, Role::Slider, "tempo", shell::tr("Tempo"), fmt::format("{:.1f}", shown),
                 active ? node_state::kFocused : 0);
    // Typed or dragged, the field sends once, when it lets go: one undo step.
    if (auto command = tempo_field_frame(mw.pending, changed, shown, active, ended)) ctx.send(std::move(*command));
    ImGui::SameLine(0, 6);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(7, 1));
    const std::string sig = fmt::format("{}/{}##time-signature", signature.numerator, signature.denominator);
    // Opened and begun at the same level of ImGui's id stack, as popups require. The popup has its
    // own name, so it stays open when the button's label, and with it the button's id, changes
    // from 4/4 to 3/4.
    if (ImGui::SmallButton(sig.c_str())) ImGui::OpenPopup("time-signature-menu");
    ImGui::PopStyleVar();
    publish_item(ctx, Role::Button, "time-signature", shell::tr("Time signature"),
                 fmt::format("{}/{}", signature.numerator, signature.denominator));
    if (ImGui::BeginPopup("time-signature-menu")) {
        time_signature_menu(ctx, mw, signature);
        ImGui::EndPopup();
    }
    ImGui::SameLine(0, 6);
    // Without a project there is nothing to analyse. Otherwise the decision also takes in whether
    // the worker has caught up with what this window sent.
    const bool enabled = project && auto_tempo_enabled(shell::worker_caught_up(ctx.state), *project);
    if (shell::ui::button(shell::tr("Auto"), 0, size, enabled)) ctx.send(gui::cmd::AutoTempo{});
    // A disabled item does not normally report hovering; the flag keeps the explanation readable
    // while the button is greyed out.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", std::string(shell::tr(
            "Auto tempo: find the song's tempo from the whole mix and move every track by less than a beat (or onto the bar "
            "line when the first beat of the bar is clear), so the beats land on the grid; one undo step. If the tempo "
            "floats, it says so and moves nothing.")).c_str());
    ImGui::SameLine(0, 6);
    metronome_button(ctx, host, size);
    ImGui::EndGroup();
}

// The small layout is the bare group; the large one adds a caption and a box that lives until the
// function returns, and so encloses the group.
void tempo_item(FrameContext& ctx, const shell::ViewHost& host, bool large) {
    if (!large) return tempo_group(ctx, host, false);
    draw::ReadoutBox box(ctx, "tempo", true);
    draw::text_item(ctx, 9.5f, ctx.palette.colour(14), shell::tr("TEMPO"));
    tempo_group(ctx, host, true);
}

// The output's peak as a readout and two level bars, L above R.
void output_meter(FrameContext& ctx, bool large) {
    const shell::ThemePalette& p = ctx.palette;
    const auto& playback = ctx.update().playback;
    // Without playback data both sides read zero and the meter shows silence.
    const float l = playback ? playback->peak_left : 0.0f, r = playback ? playback->peak_right : 0.0f;
    const float x = std::max(l, r);
    // 0.000001 is -120 dB; at or below it the text is minus infinity, which also keeps zero away
    // from the logarithm. A peak of 0.5 is about -6.0 dB. The louder side alone sets the readout.
    const std::string readout = x > 0.000001f ? shell::tr_format("{} dB", signed_db_text(20.0 * std::log10(x)))
                                              : std::string(shell::tr("\xE2\x88\x92\xE2\x88\x9E dB"));
    // Above 1.0 the signal exceeds full scale and the number changes colour; exactly 1.0 does not.
    const shell::Colour ink = p.colour(x > 1.0f ? 22 : 13);
    // Reserves the room with one Dummy, then paints inside it. The height has to equal two bars
    // and the gap: 9 + 2 + 9 = 20 in the large layout, 6 + 2 + 6 = 14 in the small one.
    const auto bars = [&](float width, float height, float bar, float gap) {
        const ImVec2 o = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(width, height));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (int side = 0; side < 2; ++side) {
            const float y = o.y + (side == 0 ? 0.0f : bar + gap);
            for (const shell::MeterSegment& s : shell::level_meter_segments({o.x, y, o.x + width, y + bar}, side == 0 ? l : r, p))
                dl->AddRectFilled(ImVec2(s.rect.left, s.rect.top), ImVec2(s.rect.right, s.rect.bottom), s.colour.packed());
        }
    };
    ImGui::BeginGroup();
    if (large) {
        draw::ReadoutBox box(ctx, "output", true);
        draw::text_item(ctx, 9.5f, p.colour(14), shell::tr("OUT"));
        ImGui::SameLine(0, 6);
        draw::text_item(ctx, 10.5f, ink, readout);
        bars(120, 20, 9, 2);
    } else {
        // The line's top is remembered because SameLine goes back to it; the offsets 3 and 2 are
        // set anew for each part to line up texts and bars of different heights.
        const float y = ImGui::GetCursorPosY();
        ImGui::SetCursorPosY(y + 3);
        draw::text_item(ctx, 10, p.colour(14), shell::tr("OUT"));
        ImGui::SameLine(0, 6);
        ImGui::SetCursorPosY(y + 2);
        bars(96, 14, 6, 2);
        ImGui::SameLine(0, 6);
        ImGui::SetCursorPosY(y + 3);
        draw::text_item(ctx, 10.5f, ink, readout);
    }
    ImGui::EndGroup();
    publish_item(ctx, Role::Meter, "output", shell::tr("Output level"), readout);
}


// ---------------------------------------------------------------- the record panel

ChannelChoice shown_channels(const gui::GuiUpdate& u) {
    return {u.audio_input_first_channel, static_cast<std::uint16_t>(u.audio_input_channel_count == 2 ? 2 : 1)};
}

// The channel box's room: its text with a narrower padding than the theme's, which lets "In 1+2"
// read whole in the box's 58 points; without an open input, the room the box would take.
ChannelBoxFit channels_box(const gui::GuiUpdate& u) {
    if (!u.audio_input_label) return {};
    // The padding of 6 must match the one pushed in input_channels_combo, or the measured text
    // would not fit the box as drawn. record_panel uses the same result for its column.
    return channel_box_fit(ImGui::CalcTextSize(channel_text(shown_channels(u)).c_str()).x, 6, ImGui::GetFrameHeight());
}

// The channels of the open audio input; nothing to choose while none is open.
void input_channels_combo(FrameContext& ctx) {
    const gui::GuiUpdate& u = ctx.update();
    if (!u.audio_input_label) {
        // The dash keeps the box's room, so the row does not move when an input opens.
        const ImVec2 at = ImGui::GetCursorScreenPos(), pad = ImGui::GetStyle().FramePadding;
        ImGui::Dummy(ImVec2(channels_box(u).width, ImGui::GetFrameHeight()));
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + pad.x, at.y), col(ctx.palette, 14), "\xE2\x80\x94");
        return;
    }
    // The pattern of the choosers here: the list edits a local copy, and a command goes out only
    // if it differs from what the update reported. Nothing is stored, so the next update decides
    // what is shown.
    const ChannelChoice before = shown_channels(u);
    ChannelChoice working = before;
    const std::string shown = channel_text(before);
    const ChannelBoxFit fit = channels_box(u);
    // Narrowed for the closed box and popped right after BeginCombo, so the entries in the open
    // list keep the theme's padding.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6, ImGui::GetStyle().FramePadding.y));
    ImGui::SetNextItemWidth(fit.width);
    // When the text and the arrow do not both fit, the arrow is dropped rather than the text cut.
    const bool open = ImGui::BeginCombo("##audio-input-channels", shown.c_str(), fit.arrow ? 0 : ImGuiComboFlags_NoArrowButton);
    ImGui::PopStyleVar();
    publish_item(ctx, Role::ComboBox, "input-channels", shell::tr_format("{}: {}", shell::tr("Channels"), shown), shown,
                 open ? node_state::kExpanded : 0);
    if (!open && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", std::string(shell::tr("The input's channels: a stereo pair or one (mono)")).c_str());
    if (open) {
        input_channels_list(ctx, u.audio_input_device_channels, working, "input-channels ");
        ImGui::EndCombo();
    }
    // The command names the whole input, so the unchanged label goes along with the new channels.
    if (choice_changed(before, working))
        ctx.send(gui::cmd::SetAudioInput{ctx.state.selected_track, u.audio_input_label, working.first, working.width});
}

constexpr float kInputMeterWidth = 74.0f;

// Has to mirror what input_monitor_row lays out: the button's text with padding on both sides, one
// item spacing and the meter. record_panel fixes its column by this sum, so a change to the row
// belongs here too.
float monitor_row_width() {
    return ImGui::CalcTextSize(std::string(shell::tr("MON")).c_str()).x + 2 * ImGui::GetStyle().FramePadding.x +
           ImGui::GetStyle().ItemSpacing.x + kInputMeterWidth;
}

void input_monitor_row(FrameContext& ctx) {
    const gui::GuiUpdate& u = ctx.update();
    const shell::ThemePalette& p = ctx.palette;
    const bool monitoring = u.input_monitoring;
    ImGui::PushStyleColor(ImGuiCol_Text, colv(p, monitoring ? 16 : 13));
    // Sends the opposite of the state in the update. The button changes its look when a later
    // update reports it, not on the click itself.
    if (ImGui::SmallButton((std::string(shell::tr("MON")) + "##monitor").c_str())) ctx.send(gui::cmd::SetInputMonitoring{!monitoring});
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", std::string(shell::tr("Hear the input through the live track's effects (software monitoring); "
                                                      "turn off when the interface monitors directly")).c_str());
    publish_item(ctx, Role::Toggle, "monitor", shell::tr("MON"), monitoring ? shell::tr("on") : shell::tr("off"), monitoring ? node_state::kChecked : 0);
    ImGui::SameLine();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    // Centres the 9 point bar in a row of frame height: in a frame of 21 it starts 6 points down.
    const float top = o.y + (ImGui::GetFrameHeight() - 9.0f) / 2;
    ImGui::Dummy(ImVec2(kInputMeterWidth, ImGui::GetFrameHeight()));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const shell::MeterSegment& s : shell::level_meter_segments({o.x, top, o.x + kInputMeterWidth, top + 9}, u.input_peak, p))
        dl->AddRectFilled(ImVec2(s.rect.left, s.rect.top), ImVec2(s.rect.right, s.rect.bottom), s.colour.packed());
    const std::string level = input_level_text(u.input_peak);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", level.c_str());
    publish_item(ctx, Role::Meter, "input-meter", shell::tr("Input level"), level);
}

// MIDI and audio inputs over the live track, its input channels and the monitoring row; the
// small transport has room for the inputs only.
void record_panel(FrameContext& ctx, bool large) {
    const gui::GuiUpdate& u = ctx.update();
    const shell::ThemePalette& p = ctx.palette;
    // Looks at the audio recorder alone, unlike window_recording: while just MIDI is being
    // recorded the audio input can still be changed.
    const bool recording = u.audio_recorder_open;
    // The fallback also stands when the update names a live track that the snapshot does not
    // contain.
    std::string live = std::string(shell::tr("no live track"));
    if (const model::Project* project = ctx.project(); project && u.live_track)
        if (const model::Track* t = model::project_track_by_id(*project, *u.live_track))
            live = "\xE2\x86\x92 " + shell::shorten_label(t->name, 14);
    // Borderless columns are twice the padding apart, rows twice its height: 6 and 2 points.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(3, 1));
    const bool table = ImGui::BeginTable("##record-panel", 4, ImGuiTableFlags_SizingFixedFit, ImVec2(0, 0));
    // Popped before the early return, so the style stack is balanced whether or not the table is
    // shown.
    ImGui::PopStyleVar();
    // EndTable may be called only when BeginTable returned true.
    if (!table) return;
    // The columns are as wide as what they hold from the first frame on: left to fit themselves,
    // they would take a frame to learn it, and the bar places the panel by the width it shows.
    const auto width_of = [](std::string_view text) { return ImGui::CalcTextSize(std::string(text).c_str()).x; };
    // Each column is as wide as the wider of its two rows, and the second row counts just in the
    // large layout that draws it. The 118 is the width given to both combos below; the three have
    // to change together.
    const float widths[4] = {
        std::max(width_of("MIDI"), large ? width_of(shell::tr("LIVE")) : 0.0f),
        std::max(118.0f, large ? width_of(live) : 0.0f),
        std::max(width_of(shell::tr("AUDIO")), large ? channels_box(u).width : 0.0f),
        std::max(118.0f, large ? monitor_row_width() : 0.0f),
    };
    // ImGui wants the columns declared before the first row begins.
    for (const float width : widths) ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, width);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextColored(colv(p, 13), "MIDI");
    ImGui::TableNextColumn();
    midi_input_combo(ctx, 118.0f);
    ImGui::TableNextColumn();
    ImGui::TextColored(colv(p, 13), "%s", std::string(shell::tr("AUDIO")).c_str());
    ImGui::TableNextColumn();
    // An input must not be swapped under an open recorder. The MIDI chooser before it stays
    // usable.
    ImGui::BeginDisabled(recording);
    audio_input_combo(ctx, 118.0f);
    ImGui::EndDisabled();
    // The small layout ends after the first row, and the table still has to be closed on this
    // path.
    if (!large) return ImGui::EndTable();
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextColored(colv(p, 13), "%s", std::string(shell::tr("LIVE")).c_str());
    ImGui::TableNextColumn();
    ImGui::TextColored(colv(p, 14), "%s", live.c_str());
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", std::string(shell::tr("The live track: the selected one plays and records the inputs")).c_str());
    publish_item(ctx, Role::Label, "live-track", shell::tr("Live track"), live);
    ImGui::TableNextColumn();
    // The channels belong to the same recording as the input, so they are locked with it.
    ImGui::BeginDisabled(recording);
    input_channels_combo(ctx);
    ImGui::EndDisabled();
    ImGui::TableNextColumn();
    input_monitor_row(ctx);
    ImGui::EndTable();
}

}  // namespace

void audio_input_combo(FrameContext& ctx, float width) {
    const gui::GuiUpdate& u = ctx.update();
    const std::optional<std::string> before = u.audio_input_label;
    std::optional<std::string> working = before;
    // The friendly name is for display. The comparison and the command use the raw label, which
    // identifies the device.
    const std::string shown = before ? shell::device_display_name(*before) : std::string(shell::tr("None"));
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo("##audio-input", shell::shorten_label(shown, 16).c_str());
    publish_item(ctx, Role::ComboBox, "audio-input", shell::tr_format("{}: {}", shell::tr("Audio input"), shown),
                 shown, open ? node_state::kExpanded : 0);
    // Asks for a fresh list on a click. The request is answered by a later update, so the list
    // opened now shows the names known so far.
    if (ImGui::IsItemClicked()) ctx.send(gui::cmd::RefreshAudioInputs{});
    if (open) {
        if (ImGui::Selectable(std::string(shell::tr("None")).c_str(), !working)) working.reset();
        audio_input_list(ctx, working, "input ");
        ImGui::EndCombo();
    }
    if (choice_changed(before, working))
        ctx.send(gui::cmd::SetAudioInput{ctx.state.selected_track, working, 0, 0});
}

void midi_input_combo(FrameContext& ctx, float width) {
    const gui::GuiUpdate& u = ctx.update();
    const std::optional<std::string> before = u.midi_input_label;
    std::optional<std::string> working = before;
    const std::string shown = before ? *before : std::string(shell::tr("None"));
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo("##midi-input", shell::shorten_label(shown, 16).c_str());
    publish_item(ctx, Role::ComboBox, "midi-input", shell::tr_format("{}: {}", shell::tr("MIDI input"), shown), shown,
                 open ? node_state::kExpanded : 0);
    if (ImGui::IsItemClicked()) ctx.send(gui::cmd::RefreshMidiInputs{});
    if (open) {
        if (ImGui::Selectable(std::string(shell::tr("None")).c_str(), !working)) working.reset();
        // Tells apart a list not received yet from an empty one just to avoid reading it; both end
        // in the same "No MIDI inputs found" line.
        if (u.midi_inputs)
            for (const std::string& name : *u.midi_inputs) {
                if (ImGui::Selectable(name.c_str(), working == name)) working = name;
                publish_item(ctx, Role::ListRow, "midi " + name, name);
            }
        if (!u.midi_inputs || u.midi_inputs->empty())
            ImGui::TextColored(colv(ctx.palette, 14), "%s", std::string(shell::tr("No MIDI inputs found")).c_str());
        ImGui::EndCombo();
    }
    // The selected track goes along with the choice. Picking the entry that is already open sends
    // nothing.
    if (choice_changed(before, working)) ctx.send(gui::cmd::OpenMidiInput{ctx.state.selected_track, working});
}

// Draws just the rows and changes the caller's copy; the caller opens the combo beforehand and
// compares and sends afterwards. The key is put before each row's value, so lists drawn in
// different places can publish distinct nodes.
void audio_input_list(FrameContext& ctx, std::optional<std::string>& working, std::string_view key) {
    const gui::GuiUpdate& u = ctx.update();
    std::vector<AudioInputInfo> inputs;
    if (u.audio_inputs)
        for (const std::string& name : *u.audio_inputs) inputs.push_back({name, 0});
    for (const InputListRow& row : audio_input_rows(inputs)) {
        switch (row.kind) {
            case InputListRow::Kind::Choice:
                // Compares and stores the row's value, not its label, because the label is display
                // text and can differ from the device's name.
                if (ImGui::Selectable(row.label.c_str(), working == row.value)) working = row.value;
                publish_item(ctx, Role::ListRow, std::string(key) + row.value, row.label);
                if (!row.hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(shell::tr(row.hover)).c_str());
                break;
            case InputListRow::Kind::Separator: ImGui::Separator(); break;
            // A heading and the line for an empty list are both plain text that cannot be picked;
            // they differ in colour only.
            case InputListRow::Kind::Heading:
            case InputListRow::Kind::Empty:
                ImGui::TextColored(colv(ctx.palette, row.kind == InputListRow::Kind::Heading ? 13 : 14), "%s",
                                   std::string(shell::tr(row.label)).c_str());
                break;
        }
    }
}

// Works like audio_input_list: it alters the caller's choice and sends nothing. The choices follow
// from the number of channels the device has.
void input_channels_list(FrameContext& ctx, std::uint16_t device_channels, ChannelChoice& working, std::string_view key) {
    for (const ChannelChoice& c : input_channel_choices(device_channels)) {
        const std::string text = channel_text(c);
        if (ImGui::Selectable(text.c_str(), working == c)) working = c;
        publish_item(ctx, Role::ListRow, std::string(key) + text, text);
    }
}

void register_transport_items(shell::ViewHost& host) {
    // The item number is given twice, to the host and to in_bar_cell, and the two must agree. The
    // same holds for the registrations below.
    host.set_bar_item(37, in_bar_cell(37, [](FrameContext& ctx, bool large) {
        if (round_button(ctx, "to-start", shell::tr("To project start"), large ? 34.0f : 26.0f, false, false,
                         shell::tr("Return to start · Home"), icon_to_start)) {
            // The local position is reset together with the command, so the clock does not wait
            // for the engine to show the start.
            ctx.state.display_position = 0.0;
            ctx.send(gui::cmd::SeekPlayhead{0.0});
        }
    }));
    host.set_bar_item(38, in_bar_cell(38, [](FrameContext& ctx, bool large) {
        if (round_button(ctx, "stop", shell::tr("Stop"), large ? 34.0f : 26.0f, false, false,
                         shell::tr("Stop and return to start"), icon_stop)) {
            ctx.state.display_position = 0.0;
            ctx.send(gui::cmd::StopPlayback{});
        }
    }));
    host.set_bar_item(39, in_bar_cell(39, [](FrameContext& ctx, bool large) {
        // The icon and name come from the last update, while the command is a plain toggle, so no
        // wanted state is sent with it.
        const bool is_playing = playing(ctx);
        if (round_button(ctx, "play", shell::tr(is_playing ? "Pause" : "Play"), large ? 48.0f : 26.0f, true, false,
                         shell::tr("Play / Pause · Ctrl+Space"), is_playing ? icon_pause : icon_play))
            ctx.send(gui::cmd::PlayPause{});
    }));
    host.set_bar_item(40, in_bar_cell(40, [](FrameContext& ctx, bool large) { record_button(ctx, large ? 40.0f : 26.0f); }));
    host.set_bar_item(41, in_bar_cell(41, [](FrameContext& ctx, bool large) {
        const bool looping = ctx.update().playback && ctx.update().playback->loop_enabled;
        if (round_button(ctx, "loop", shell::tr("Loop"), large ? 34.0f : 26.0f, false, looping,
                         shell::tr("Loop the full arrangement"), icon_loop)) {
            // A running loop is switched off first, whichever way it was set. Otherwise the range
            // between the locators is looped when they are active, and the whole project when they
            // are not.
            if (looping) ctx.send(gui::cmd::LoopWholeProject{false});
            else if (ctx.state.locators_active) ctx.send(gui::cmd::SetLoop{ctx.state.locator_left, ctx.state.locator_right});
            else ctx.send(gui::cmd::LoopWholeProject{true});
        }
    }));
    host.set_bar_item(34, in_bar_cell(34, clock));
    // Captures the host by reference because the metronome button runs an action through it; the
    // host must outlive the item registered in it.
    host.set_bar_item(35, in_bar_cell(35, [&host](FrameContext& ctx, bool large) { tempo_item(ctx, host, large); }));
    host.set_bar_item(44, in_bar_cell(44, [](FrameContext& ctx, bool large) {
        draw::ReadoutBox box(ctx, "inputs", true);
        record_panel(ctx, large);
    }));
    host.set_bar_item(46, in_bar_cell(46, output_meter));
    host.add_action(shell::kActionToggleMetronome, toggle_metronome);
}


// The widgets write straight into the settings record. Nothing is saved or sent here:
// sync_metronome notices the difference, so it has to run for a change to take effect.
void draw_metronome_panel(FrameContext& ctx) {
    shell::MetronomeSettings& s = window_settings(ctx.state).metronome;
    const shell::ThemePalette& p = ctx.palette;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
    shell::ui::checkbox(shell::tr("Metronome on (C)"), s.on);
    shell::ui::checkbox(shell::tr("Click while playing"), s.while_playing);
    shell::ui::checkbox(shell::tr("Click while recording"), s.while_recording);
    ImGui::Separator();
    ImGui::TextUnformatted(std::string(shell::tr("Level")).c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    // The translated unit becomes part of a printf format, so it must not contain a bare percent
    // sign. After a change the value is rounded to what is displayed: -12.34 becomes -12.3.
    if (ImGui::SliderFloat("##level", &s.level_db, -40.0f, 6.0f, ("%.1f" + std::string(shell::tr(" dB"))).c_str()))
        s.level_db = std::round(s.level_db * 10.0f) / 10.0f;
    publish_item(ctx, Role::Slider, "metronome-level", shell::tr("Level"), shell::tr_format("{} dB", fmt::format("{:.1f}", s.level_db)));
    shell::ui::checkbox(shell::tr("Accent the first beat of a bar"), s.accent_first_beat);
    ImGui::TextUnformatted(std::string(shell::tr("Accent pitch")).c_str());
    ImGui::SameLine();
    // Without the accent its pitch is greyed out but keeps its value for when the accent returns.
    ImGui::BeginDisabled(!s.accent_first_beat);
    ImGui::SetNextItemWidth(200);
    // On the logarithmic scale equal travel means an equal ratio: the middle of 200 to 4000 is
    // about 894 Hz, not 2100. The result is rounded to whole hertz.
    if (ImGui::SliderFloat("##accent", &s.accent_hz, 200.0f, 4000.0f, ("%.0f" + std::string(shell::tr(" Hz"))).c_str(),
                           ImGuiSliderFlags_Logarithmic))
        s.accent_hz = std::round(s.accent_hz);
    publish_item(ctx, Role::Slider, "metronome-accent", shell::tr("Accent pitch"), shell::tr_format("{} Hz", s.accent_hz),
                 s.accent_first_beat ? 0 : node_state::kDisabled);
    ImGui::EndDisabled();
    ImGui::TextUnformatted(std::string(shell::tr("Beat pitch")).c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat("##beat", &s.beat_hz, 200.0f, 4000.0f, ("%.0f" + std::string(shell::tr(" Hz"))).c_str(),
                           ImGuiSliderFlags_Logarithmic))
        s.beat_hz = std::round(s.beat_hz);
    publish_item(ctx, Role::Slider, "metronome-beat", shell::tr("Beat pitch"), shell::tr_format("{} Hz", s.beat_hz));
    ImGui::TextUnformatted(std::string(shell::tr("Clicks")).c_str());
    ImGui::SameLine();
    // The name shown when closed comes from the same table the list below runs through, so a new
    // choice needs to be added there alone.
    const std::string clicks_name(shell::tr(choice_name(kClickChoices, s.division)));
    ImGui::SetNextItemWidth(160);
    const bool clicks_open = ImGui::BeginCombo("##metronome-clicks", clicks_name.c_str());
    publish_item(ctx, Role::ComboBox, "metronome-clicks", shell::tr_format("{}: {}", shell::tr("Clicks"), clicks_name),
                 clicks_name);
    if (clicks_open) {
        for (const NamedChoice& c : kClickChoices) {
            if (ImGui::Selectable(std::string(shell::tr(c.name)).c_str(), s.division == c.value)) s.division = c.value;
            publish_item(ctx, Role::ListRow, "clicks " + std::string(c.name), shell::tr(c.name));
        }
        ImGui::EndCombo();
    }
    ImGui::Separator();
    shell::ui::checkbox(shell::tr("Count-in before recording"), s.count_in);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", std::string(shell::tr("Recording from a stop starts after these bars of clicks; the "
                                                      "transport waits meanwhile (the metronome need not be on)")).c_str());
    ImGui::SameLine();
    // The number of bars matters just with the count-in on; switched off, it is greyed out and the
    // choice is kept.
    ImGui::BeginDisabled(!s.count_in);
    const std::string bars_name(shell::tr(choice_name(kCountInChoices, s.count_in_bars)));
    ImGui::SetNextItemWidth(100);
    if (ImGui::BeginCombo("##metronome-count-in", bars_name.c_str())) {
        for (const NamedChoice& c : kCountInChoices)
            if (ImGui::Selectable(std::string(shell::tr(c.name)).c_str(), s.count_in_bars == c.value)) s.count_in_bars = c.value;
        ImGui::EndCombo();
    }
    publish_item(ctx, Role::ComboBox, "metronome-count-in", shell::tr_format("{}: {}", shell::tr("Count-in"), bars_name),
                 bars_name);
    ImGui::EndDisabled();
    // The smaller font covers the note alone; the pop must come before the button, or that would
    // be drawn small too.
    ctx.fonts.push(shell::FontFamily::Proportional, 11.0f);
    const std::string note(shell::tr("Heard while the transport plays, over the mix; never in renders or exports."));
    ImGui::TextColored(colv(p, 14), "%s", note.c_str());
    ctx.fonts.pop();
    publish_item(ctx, Role::Label, "metronome-note", note);
    // The current record is passed in and the result assigned back, so a reset reaches the file
    // and the worker the same way as a change by hand.
    if (shell::ui::button(shell::tr("Defaults"))) s = metronome_defaults(s);
    ImGui::PopStyleVar();
}

// Meant to run every frame, whether or not the panel is open, since the switch can also be flipped
// from the bar or by key. It compares the settings with two memories: what was last saved and what
// the worker was last told.
void sync_metronome(FrameContext& ctx) {
    MixerWindow& mw = ctx.state.ext<MixerWindow>();
    shell::Settings& settings = window_settings(ctx.state);
    // The file follows every change of the record; the shell coalesces the writes.
    if (mw.saved_metronome != settings.metronome) {
        // On the first run there is no saved copy yet, so the record is just remembered; writing
        // the file then would store settings nobody changed.
        if (mw.saved_metronome) shell::save_settings(settings);
        mw.saved_metronome = settings.metronome;
    }
    // The recording state is an input beside the settings, as the panel has separate switches for
    // clicks while playing and while recording.
    if (auto due = mw.metronome.due(settings.metronome, window_recording(ctx)))
        if (ctx.send(gui::cmd::SetMetronome{due->click, due->count_in_bars})) mw.metronome.delivered(*due);
}

}  // namespace daw::mixer
