#include "editors/views.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "editors/register.hpp"
#include "shell/skin_widgets.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"

namespace daw::editors {

bool text_area(std::string_view label, std::string& text, int rows) {
    const std::string id = "##" + std::string(label);
    const float height = ImGui::GetTextLineHeight() * static_cast<float>(rows) + ImGui::GetStyle().FramePadding.y * 2;
    ImGui::InputTextMultiline(id.c_str(), &text, ImVec2(-1.0f, height));
    const bool changed = ImGui::IsItemEdited();
    shell::ui::publish_last_item(shell::Role::TextField, shell::tr(label), text);
    return changed;
}

bool toolbar_button(shell::FrameContext& ctx, bool enabled, std::string_view english, std::uint8_t icon,
                    shell::ButtonTone look, std::string_view key) {
    std::string text(shell::tr(english));
    if (!key.empty()) text += "##" + std::string(key);
    return shell::icon_button(ctx, icon, text, look, 30, enabled);
}

void register_editors(shell::ViewHost& host) {
    register_note_editors(host);
    register_tool_windows(host);
    register_more_windows(host);
    register_clip_window(host);
    register_takes_window(host);
    register_new_track_row(host);
    register_ab_strip(host);
    register_video_window(host);
}

}  // namespace daw::editors
