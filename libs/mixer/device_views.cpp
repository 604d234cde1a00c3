// The settings window's audio devices: the default output with its test beeps, the default input
// with its channels and a level meter to check a microphone. The defaults are saved in the
// settings file at once and sent to the worker so the running session follows them.
#include <imgui.h>

#include "mixer/draw_util.hpp"
#include "mixer/inputs.hpp"
#include "mixer/mixer_views.hpp"
#include "mixer/strip_parts.hpp"
#include "shell/display_names.hpp"
#include "shell/painting.hpp"
#include "shell/settings.hpp"
#include "shell/widgets.hpp"

namespace daw::mixer {

namespace {

using namespace draw;

void caption(FrameContext& ctx, std::string_view text) {
    ImGui::TextColored(colv(ctx.palette, 13), "%s", std::string(shell::tr(text)).c_str());
    publish_item(ctx, Role::Heading, text, shell::tr(text));
}

void default_output(FrameContext& ctx, float width) {
    shell::Settings& settings = window_settings(ctx.state);
    const gui::GuiUpdate& u = ctx.update();
    const std::optional<std::string> before = settings.output_device;
    std::optional<std::string> working = before;
    const std::string shown = before ? shell::device_display_name(*before) : draw::text("System default");
    ImGui::SetNextItemWidth(width - 30.0f);
    const bool open = ImGui::BeginCombo("##default-output", shown.c_str());
    publish_item(ctx, Role::ComboBox, "default-output", shell::tr_format("Default output: {}", shown), shown,
                 open ? node_state::kExpanded : 0);
    if (ImGui::IsItemClicked()) ctx.send(gui::cmd::RefreshOutputDevices{});
    if (open) {
        std::vector<std::string> names;
        if (u.output_devices) names = *u.output_devices;
        for (const OutputRow& row : output_device_rows(names)) {
            const std::string label = row.value ? row.label : draw::text(row.label);
            if (ImGui::Selectable((label + "##out").c_str(), working == row.value)) working = row.value;
            publish_item(ctx, Role::ListRow, "default-output " + label, label);
        }
        ImGui::EndCombo();
    }
    if (choice_changed(before, working)) {
        settings.output_device = working;
        shell::save_settings(settings);
        ctx.send(gui::cmd::SetSessionOutput{working});
    }
}

void test_beep_buttons(FrameContext& ctx) {
    const std::string hover = draw::text("A short beep on this side only (playback stops)");
    if (shell::ui::button(shell::tr("◀ Left"), 0, 30)) ctx.send(gui::cmd::PlayTestTone{0});
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover.c_str());
    ImGui::SameLine();
    if (shell::ui::button(shell::tr("Right ▶"), 0, 30)) ctx.send(gui::cmd::PlayTestTone{1});
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover.c_str());
}

void default_input_row(FrameContext& ctx, float width) {
    shell::Settings& settings = window_settings(ctx.state);
    const gui::GuiUpdate& u = ctx.update();
    const std::optional<std::string> before =
        settings.input_device ? std::optional<std::string>(settings.input_device->name) : std::nullopt;
    std::optional<std::string> working = before;
    const std::string shown = before ? shell::device_display_name(*before) : draw::text("None");
    ImGui::SetNextItemWidth(std::max(width - 138.0f, 60.0f));
    const bool open = ImGui::BeginCombo("##default-input", shell::shorten_label(shown, 24).c_str());
    publish_item(ctx, Role::ComboBox, "default-input", shell::tr_format("Default input: {}", shown), shown,
                 open ? node_state::kExpanded : 0);
    if (ImGui::IsItemClicked()) ctx.send(gui::cmd::RefreshAudioInputs{});
    if (open) {
        if (ImGui::Selectable((draw::text("None") + "##default-input-none").c_str(), !working)) working.reset();
        audio_input_list(ctx, working, "default-input ");
        ImGui::EndCombo();
    }
    if (choice_changed(before, working)) {
        const DefaultInputChange change = default_input_change(working, ctx.state.selected_track);
        settings.input_device = change.stored;
        shell::save_settings(settings);
        ctx.send(change.open);
    }
    if (!default_channels_shown(u.audio_input_label, settings.input_device)) return;
    ImGui::SameLine();
    const ChannelChoice current{u.audio_input_first_channel, static_cast<std::uint16_t>(u.audio_input_channel_count == 2 ? 2 : 1)};
    ChannelChoice chosen = current;
    const std::string text = channel_text(current);
    ImGui::SetNextItemWidth(70.0f);
    const bool list = ImGui::BeginCombo("##default-input-channels", text.c_str());
    publish_item(ctx, Role::ComboBox, "default-input-channels", shell::tr_format("Input channels: {}", text), text,
                 list ? node_state::kExpanded : 0);
    if (list) {
        input_channels_list(ctx, u.audio_input_device_channels, chosen, "default-input-channels ");
        ImGui::EndCombo();
    }
    if (choice_changed(current, chosen)) {
        settings.input_device->first = chosen.first;
        settings.input_device->second = chosen.width;
        shell::save_settings(settings);
        ctx.send(gui::cmd::SetAudioInput{ctx.state.selected_track, settings.input_device->name, chosen.first, chosen.width});
    }
}

void input_meter(FrameContext& ctx, float width) {
    MixerWindow& mw = ctx.state.ext<MixerWindow>();
    mw.input_meter_hold = meter_hold_step(mw.input_meter_hold, ctx.update().input_peak);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, 12));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(o, ImVec2(o.x + width, o.y + 12), col(ctx.palette, 7), 3.0f);
    dl->AddRect(o, ImVec2(o.x + width, o.y + 12), col(ctx.palette, 11), 3.0f);
    for (const shell::MeterSegment& s :
         shell::level_meter_segments({o.x, o.y, o.x + width, o.y + 12}, mw.input_meter_hold, ctx.palette))
        dl->AddRectFilled(ImVec2(s.rect.left, s.rect.top), ImVec2(s.rect.right, s.rect.bottom), s.colour.packed());
    const std::string level = input_level_text(mw.input_meter_hold);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", level.c_str());
    publish_item(ctx, Role::Meter, "default-input-meter", shell::tr("Input level"), level);
}

void note(FrameContext& ctx, float size, std::string_view text, float width) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::PushStyleColor(ImGuiCol_Text, colv(ctx.palette, 14));
    ImGui::SetWindowFontScale(size / 13.0f);
    ImGui::TextWrapped("%s", std::string(shell::tr(text)).c_str());
    // Read out as well as drawn: a screen reader reaches the advice beside the devices.
    publish_item(ctx, Role::Label, "device note", shell::tr(text));
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

}  // namespace

void draw_audio_device_panel(FrameContext& ctx) {
    const float width = ImGui::GetContentRegionAvail().x;
    caption(ctx, "DEFAULT OUTPUT");
    ImGui::Dummy(ImVec2(1, 2));
    default_output(ctx, width);
    ImGui::Dummy(ImVec2(1, 4));
    test_beep_buttons(ctx);
    ImGui::Dummy(ImVec2(1, 10));
    caption(ctx, "DEFAULT INPUT");
    ImGui::Dummy(ImVec2(1, 2));
    default_input_row(ctx, width);
    ImGui::Dummy(ImVec2(1, 4));
    input_meter(ctx, width);
    note(ctx, 11.5f,
         ctx.update().audio_input_label ? "Say something: the bar should move." : "Choose an input to check the microphone.",
         width);
    ImGui::Dummy(ImVec2(1, 6));
    note(ctx, 11.0f,
         "These are the defaults: a project can use others (the input in the transport, the output in VodAdovevu). "
         "Devices are the sound system's (ALSA, reaching PulseAudio and PipeWire); the buffer size is the sound system's too.",
         width);
}

}  // namespace daw::mixer
