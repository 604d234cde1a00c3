// The phone remote in the window: the row that starts and stops the server, switches OSC and
// draws a new code, and the status block with the page's QR code, the addresses and the code.
// The server outlives no window: the record that started it stops it when the window state goes,
// before the control worker's channel must close.
#include <imgui.h>

#include <algorithm>
#include <chrono>

#include "gui/text.hpp"
#include "mixer/draw_util.hpp"
#include "mixer/mixer_views.hpp"
#include "mixer/phone_panel.hpp"
#include "remote/qr.hpp"
#include "remote/server.hpp"
#include "remote/state.hpp"
#include "shell/pixel_text.hpp"
#include "shell/themed_shapes.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"

namespace daw::mixer {

namespace {

using namespace draw;

struct PhoneRemote {
    std::optional<std::string> error;  // why the last start failed
    bool started = false;
    std::string senders;  // the OSC senders' field while it is edited
    bool senders_editing = false;
    PhoneRemote() = default;
    PhoneRemote(const PhoneRemote&) = delete;
    PhoneRemote& operator=(const PhoneRemote&) = delete;
    ~PhoneRemote() {
        if (started) remote::stop_remote_server();
    }
};

void start_phone_remote(FrameContext& ctx) {
    PhoneRemote& phone = ctx.state.ext<PhoneRemote>();
    // Without a channel to the worker there is nothing a phone could drive.
    gui::Sender<gui::GuiCommand> commands = ctx.state.control.commands;
    if (!commands.valid()) return;
    bool code_made = false;
    remote::RemoteSettings settings = phone_remote_settings(ctx.state.settings, code_made);
    if (code_made) shell::save_settings(ctx.state.settings);
    remote::install_remote_publishing();
    phone.started = true;
    auto started = remote::start_remote_server(std::move(settings), std::move(commands));
    if (started) phone.error.reset();
    else phone.error = started.error();
}

bool bar_button(FrameContext& ctx, std::string_view key, std::string_view text, bool selected, std::string_view hover) {
    const shell::ThemePalette& p = ctx.palette;
    ImGui::PushStyleColor(ImGuiCol_Button, colv(p, selected ? 16 : 5));
    ImGui::PushStyleColor(ImGuiCol_Text, colv(p, selected ? 15 : 12));
    const bool clicked = ImGui::Button(std::string(text).c_str(), ImVec2(0, 30));
    ImGui::PopStyleColor(2);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(hover).c_str());
    publish_item(ctx, Role::Toggle, key, text, selected ? shell::tr("on") : shell::tr("off"), selected ? node_state::kChecked : 0);
    return clicked;
}

void qr_code(FrameContext& ctx, const std::string& text) {
    const auto code = remote::qr_encode(text);
    if (!code) return;
    constexpr float kModule = 5.0f;
    const float side = static_cast<float>(code->side + 8) * kModule;
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(side, side));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(o, ImVec2(o.x + side, o.y + side), IM_COL32(255, 255, 255, 255), 4.0f);
    for (std::uint32_t y = 0; y < code->side; ++y)
        for (std::uint32_t x = 0; x < code->side; ++x)
            if (code->dark(x, y)) {
                const ImVec2 a(o.x + static_cast<float>(x + 4) * kModule, o.y + static_cast<float>(y + 4) * kModule);
                dl->AddRectFilled(a, ImVec2(a.x + kModule, a.y + kModule), IM_COL32(0, 0, 0, 255));
            }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", text.c_str());
        const ImVec2 m = ImGui::GetIO().MousePos;
        publish(ctx, Role::Label, "phone-qr hover", text, m, ImVec2(m.x + 1, m.y + 1));
    }
    publish(ctx, Role::Image, "phone-qr", shell::tr("QR code of the phone page"), o, ImVec2(o.x + side, o.y + side), text);
}

void phone_lines(FrameContext& ctx, const std::vector<PhoneLine>& lines, std::size_t& number) {
    for (const PhoneLine& line : lines) {
        const shell::PixelText font = shell::pixel_text(&ctx.fonts, line.size);
        const float wrap = ImGui::GetContentRegionAvail().x;
        const ImVec2 o = ImGui::GetCursorScreenPos();
        const ImVec2 size = font.extent(line.text, wrap);
        ImGui::Dummy(size);
        font.draw(ImGui::GetWindowDrawList(), o, col(ctx.palette, line.colour), line.text, wrap);
        publish(ctx, Role::Label, "phone-line " + std::to_string(number++), line.text, o, ImVec2(o.x + size.x, o.y + size.y));
    }
}

}  // namespace

void toggle_phone_remote(FrameContext& ctx) {
    if (remote::remote_status()) {
        remote::stop_remote_server();
        ctx.state.ext<PhoneRemote>().error.reset();
        ctx.state.set_window_open(kPhoneWindow, false);
    } else {
        start_phone_remote(ctx);
        ctx.state.set_window_open(kPhoneWindow, true);
    }
}

bool phone_remote_on() { return remote::running_remote_server() != nullptr; }

// The count of wrong typed codes goes into the settings as it grows, so that it outlives the
// window: the code does, and the chance to guess it must be bounded over its whole life. Every
// frame, since the server goes on with the phone's window closed, and a frame at least every
// second while it runs, since a guesser makes none.
void keep_wrong_code_count(shell::FrameContext& ctx) {
    if (!phone_remote_on()) return;
    ctx.state.repaint_after(std::chrono::seconds(1));
    shell::Settings& settings = ctx.state.settings;
    const std::uint32_t wrong = remote::wrong_typed_codes(settings.phone_code);
    if (wrong <= settings.phone_wrong_codes) return;
    settings.phone_wrong_codes = wrong;
    shell::save_settings(settings);
}

void notice_new_phones(FrameContext& ctx) {
    // A phone the user did not pair on purpose is seen at once.
    for (const std::string& address : remote::take_remote_pairings())
        ctx.toast(shell::tr_format("A phone paired from {}", address));
}

void draw_phone_controls(FrameContext& ctx) {
    const bool on = phone_remote_on();
    shell::Settings& settings = ctx.state.settings;
    if (bar_button(ctx, "phone", shell::tr("Phone"), on,
                   shell::tr("A phone or tablet on the same network plays the live track and works the mixer and the transport")))
        toggle_phone_remote(ctx);
    ImGui::SameLine();
    if (bar_button(ctx, "phone-osc", "OSC", settings.phone_enabled,
                   shell::tr("Also take OSC over UDP on the same port, without the code: from programs on this computer, "
                             "the addresses you list and the phones paired since the remote started"))) {
        settings.phone_enabled = !settings.phone_enabled;
        shell::save_settings(settings);
        if (on) start_phone_remote(ctx);
    }
    if (on) {
        ImGui::SameLine();
        if (shell::ui::button(shell::tr("New code"), 0, 30)) {
            settings.phone_code = remote::make_pairing_code();
            settings.phone_wrong_codes = 0;
            shell::save_settings(settings);
            start_phone_remote(ctx);
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text("Phones paired with the old code will ask for the new one").c_str());
    }
}

// Who else may send OSC, and whether it may record and undo; a change restarts a running server.
void draw_osc_access(FrameContext& ctx) {
    shell::Settings& settings = ctx.state.settings;
    if (!settings.phone_enabled) return;
    PhoneRemote& phone = ctx.state.ext<PhoneRemote>();
    if (!phone.senders_editing) phone.senders = settings.phone_osc_senders;
    bool changed = false;
    const shell::ScreenRect frame = shell::group_frame([&] {
        // The fields take the control colour: the frame's fill is theirs elsewhere.
        ImGui::PushStyleColor(ImGuiCol_FrameBg, colv(ctx.palette, 5));
        bool enter = false;
        shell::ui::label(shell::tr("OSC also from (IP addresses):"));
        shell::ui::text_field(shell::tr("Senders"), phone.senders, &enter,
                              std::max(ImGui::GetContentRegionAvail().x - 70.0f, 80.0f));
        phone.senders_editing = ImGui::IsItemActive();
        if ((enter || ImGui::IsItemDeactivatedAfterEdit()) && phone.senders != settings.phone_osc_senders) {
            settings.phone_osc_senders = phone.senders;
            changed = true;
        }
        bool edits = settings.phone_osc_edits;
        if (shell::ui::checkbox(shell::tr("Let OSC record and undo"), edits)) {
            settings.phone_osc_edits = edits;
            changed = true;
        }
        ImGui::PopStyleColor();
    });
    publish(ctx, Role::Group, "phone-osc-access", "OSC", ImVec2(frame.left, frame.top), ImVec2(frame.right, frame.bottom));
    if (!changed) return;
    shell::save_settings(settings);
    if (phone_remote_on()) start_phone_remote(ctx);
}

void draw_phone_panel(FrameContext& ctx) {
    draw_osc_access(ctx);
    // The server's reason (a port taken, the system's words) after what did not happen.
    const std::optional<std::string>& error = ctx.state.ext<PhoneRemote>().error;
    const std::optional<std::string> shown =
        error ? std::optional(gui::framed_refusal("The phone remote did not start: {}", *error)) : std::nullopt;
    const PhonePanel panel =
        phone_panel(remote::remote_status(), ctx.state.settings.phone_code, shown, osc_access_lines(ctx.state.settings));
    std::size_t number = 0;
    phone_lines(ctx, panel.above, number);
    if (panel.qr_text) {
        ImGui::Dummy(ImVec2(0, 4));
        qr_code(ctx, *panel.qr_text);
        ImGui::Dummy(ImVec2(0, 4));
    }
    phone_lines(ctx, panel.below, number);
}

}  // namespace daw::mixer
