#include "shell/widgets.hpp"

#include <algorithm>
#include <cfloat>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "core/utf8.hpp"
#include "shell/fonts.hpp"
#include "shell/native_window.hpp"
#include "shell/themes.hpp"
#include "shell/translation.hpp"

namespace daw::shell::ui {

namespace {

std::string label_z(std::string_view label) { return std::string(label); }

NodeRect last_rect() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return NodeRect{a.x, a.y, b.x - a.x, b.y - a.y};
}

std::uint32_t item_state(bool enabled) {
    std::uint32_t state = 0;
    if (!enabled) state |= node_state::kDisabled;
    if (ImGui::IsItemFocused()) state |= node_state::kFocused;
    if (ImGui::IsItemHovered()) state |= node_state::kHovered;
    if (ImGui::IsItemActive()) state |= node_state::kPressed;
    return state;
}

// A window the toolkit still hides (its first frame, while it measures itself) has no place yet.
bool in_hidden_window() { return ImGui::GetCurrentWindowRead()->Hidden; }

// The node's key: the whole label, so "Save##a" and "Save##b" stay apart. Returns the node, none
// when nothing was published.
A11yNode* publish(Role role, std::string_view label, std::string_view value, std::uint32_t state,
                  std::string_view name = {}) {
    if (in_hidden_window()) return nullptr;
    A11yTree* tree = current_a11y_tree();
    if (!tree) return nullptr;
    const std::string id = tree->publish(role, label, name.empty() ? visible_label(label) : name, last_rect(), value, state);
    return tree->node(id);
}

}  // namespace

std::string_view visible_label(std::string_view label) {
    const auto cut = label.find("##");
    return cut == std::string_view::npos ? label : label.substr(0, cut);
}

void publish_last_item(Role role, std::string_view name, std::string_view value, std::uint32_t state) {
    if (in_hidden_window()) return;
    if (A11yTree* tree = current_a11y_tree()) tree->publish(role, name, name, last_rect(), value, state | item_state(true));
}

void publish_last_keyed(Role role, std::string_view key, std::string_view name, std::string_view value) {
    if (in_hidden_window()) return;
    if (A11yTree* tree = current_a11y_tree()) tree->publish(role, key, name, last_rect(), value, item_state(true));
}

namespace {

// Publishes a number control keyed by `label` and takes a screen reader's value for it.
std::optional<double> publish_number(Role role, std::string_view label, std::string_view name, std::string_view value,
                                     NodeNumber number, std::uint32_t state) {
    A11yNode* node = publish(role, label, value, state, name);
    if (!node) return std::nullopt;
    node->number = number;
    const std::optional<double> asked = take_node_value_request(node->id);
    if (!asked || (state & node_state::kDisabled)) return std::nullopt;
    // This frame has drawn the old value already; a window with nothing else to do would keep
    // showing it until the next event.
    platform_wake();
    return std::clamp(*asked, std::min(number.min, number.max), std::max(number.min, number.max));
}

}  // namespace

std::optional<double> publish_last_number(Role role, std::string_view name, std::string_view value, NodeNumber number,
                                          std::uint32_t state) {
    return publish_number(role, name, name, value, number, state | item_state(true));
}

bool button(std::string_view label, float width, float height, bool enabled) {
    const std::string text = label_z(label);
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(text.c_str(), ImVec2(width, height));
    ImGui::EndDisabled();
    publish(Role::Button, label, {}, item_state(enabled));
    return clicked && enabled;
}

bool toggle(std::string_view label, bool& on, bool enabled) {
    const std::string text = label_z(label);
    ImGui::BeginDisabled(!enabled);
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    const bool clicked = ImGui::Button(text.c_str());
    if (on) ImGui::PopStyleColor();
    ImGui::EndDisabled();
    if (clicked && enabled) on = !on;
    publish(Role::Toggle, label, on ? tr("on") : tr("off"), item_state(enabled) | (on ? node_state::kChecked : 0));
    return clicked && enabled;
}

void same_line_if_fits(std::string_view label, float spacing) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float gap = spacing < 0 ? style.ItemSpacing.x : spacing;
    const std::string shown(visible_label(label));
    const float width = ImGui::CalcTextSize(shown.c_str()).x + 2 * style.FramePadding.x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + gap + width <= right) ImGui::SameLine(0, gap);
}

bool checkbox(std::string_view label, bool& on, bool enabled) {
    const std::string text = label_z(label);
    ImGui::BeginDisabled(!enabled);
    const bool changed = ImGui::Checkbox(text.c_str(), &on);
    ImGui::EndDisabled();
    publish(Role::CheckBox, label, on ? tr("on") : tr("off"), item_state(enabled) | (on ? node_state::kChecked : 0));
    return changed;
}

bool slider(std::string_view label, float& value, float min, float max, const char* format, std::string_view name) {
    const std::string text = label_z(label);
    bool changed = ImGui::SliderFloat(text.c_str(), &value, min, max, format);
    char shown[64];
    ImFormatString(shown, sizeof shown, format, double(value));
    // A screen reader's value arrives as if the user had dragged there.
    if (const auto asked = publish_number(Role::Slider, label, name, shown, NodeNumber{value, min, max}, item_state(true))) {
        value = static_cast<float>(*asked);
        changed = true;
    }
    return changed;
}

bool text_field(std::string_view label, std::string& text, bool* enter_pressed, float width) {
    const std::string id = label_z(label);
    if (width > 0) ImGui::SetNextItemWidth(width);
    const bool enter = ImGui::InputText(id.c_str(), &text, ImGuiInputTextFlags_EnterReturnsTrue);
    const bool changed = ImGui::IsItemEdited();
    if (enter_pressed) *enter_pressed = enter;
    if (A11yNode* node = publish(Role::TextField, label, text, item_state(true))) {
        // The toolkit counts the caret in characters while the field is being edited; otherwise it
        // rests after the text.
        const ImGuiInputTextState* editing = ImGui::GetInputTextState(ImGui::GetItemID());
        node->caret = editing ? static_cast<std::uint32_t>(std::max(editing->GetCursorPos(), 0))
                              : static_cast<std::uint32_t>(core::utf8_length(text));
    }
    return changed;
}

bool menu_item(std::string_view label, std::string_view shortcut, bool checked, bool enabled) {
    const std::string text = label_z(label), keys(shortcut);
    const bool clicked = ImGui::MenuItem(text.c_str(), keys.empty() ? nullptr : keys.c_str(), checked, enabled);
    publish(Role::MenuItem, label, keys, item_state(enabled) | (checked ? node_state::kChecked : 0));
    return clicked;
}

bool begin_menu(std::string_view label, bool enabled) {
    const std::string text = label_z(label);
    const bool open = ImGui::BeginMenu(text.c_str(), enabled);
    A11yTree* tree = current_a11y_tree();
    if (tree) {
        const std::uint32_t state = item_state(enabled) | (open ? node_state::kExpanded : 0);
        if (open) tree->push(Role::Menu, label, visible_label(label), last_rect(), state);
        else tree->publish(Role::Menu, label, visible_label(label), last_rect(), {}, state);
    }
    return open;
}

void end_menu() {
    if (A11yTree* tree = current_a11y_tree()) tree->pop();
    ImGui::EndMenu();
}

bool begin_menu_bar() {
    if (!ImGui::BeginMainMenuBar()) return false;
    if (A11yTree* tree = current_a11y_tree()) {
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        tree->push(Role::MenuBar, "menu bar", tr("Menu bar"), NodeRect{pos.x, pos.y, size.x, size.y});
    }
    return true;
}

void end_menu_bar() {
    if (A11yTree* tree = current_a11y_tree()) tree->pop();
    ImGui::EndMainMenuBar();
}

bool list_row(std::string_view label, bool selected, float height) {
    const std::string text = label_z(label);
    const bool clicked = ImGui::Selectable(text.c_str(), selected, 0, ImVec2(0, height));
    publish(Role::ListRow, label, {}, item_state(true) | (selected ? node_state::kSelected : 0));
    return clicked;
}

void label(std::string_view text) {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    publish(Role::Label, text, {}, 0);
}

void heading(std::string_view text) {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    publish(Role::Heading, text, {}, 0);
}

void progress_bar(float fraction, std::string_view name, std::string_view overlay, float width) {
    const std::string shown(overlay);
    ImGui::ProgressBar(fraction, ImVec2(width, 0), shown.empty() ? nullptr : shown.c_str());
    char value[32];
    ImFormatString(value, sizeof value, "%.0f %%", double(fraction * 100.0f));
    publish(Role::ProgressBar, name, value, 0);
}

bool begin_window(std::string_view title, bool* open, int toolkit_flags) {
    const std::string text = label_z(title);
    const bool shown = ImGui::Begin(text.c_str(), open, toolkit_flags);
    if (A11yTree* tree = current_a11y_tree()) {
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        tree->push(Role::Window, title, visible_label(title), NodeRect{pos.x, pos.y, size.x, size.y},
                   ImGui::IsWindowFocused() ? node_state::kFocused : 0u);
    }
    return shown;
}

void end_window() {
    if (A11yTree* tree = current_a11y_tree()) tree->pop();
    ImGui::End();
}

void hover_text(A11yTree& tree, std::string_view text) {
    if (text.empty()) return;
    ImGui::SetTooltip("%s", std::string(text).c_str());
    const ImVec2 m = ImGui::GetIO().MousePos;
    tree.publish(Role::Label, "hover", text, NodeRect{m.x, m.y, 1, 1});
}

void framed_card(std::string_view id, float width, float margin_x, float margin_y, const std::function<void(float)>& body) {
    const ThemePalette& p = palette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float inner = std::max(width - 2 * margin_x, 1.0f);
    ImGui::PushID(id.data(), id.data() + id.size());
    // The frame goes under the body, whose height is known only once it is drawn.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(at.x + margin_x, at.y + margin_y));
    ImGui::BeginGroup();
    ImGui::PushItemWidth(inner);
    ImGui::PushClipRect(ImVec2(at.x, at.y), ImVec2(at.x + width, FLT_MAX), true);
    // The body's region ends at the card's inner edge, so what it sizes by the available width
    // (a wrapped note, a full-width combo) stays inside the frame.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float content_right = window->ContentRegionRect.Max.x, work_right = window->WorkRect.Max.x;
    window->ContentRegionRect.Max.x = std::min(content_right, at.x + margin_x + inner);
    window->WorkRect.Max.x = std::min(work_right, at.x + margin_x + inner);
    body(inner);
    window->ContentRegionRect.Max.x = content_right;
    window->WorkRect.Max.x = work_right;
    ImGui::PopClipRect();
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    const float bottom = ImGui::GetItemRectMax().y + margin_y;
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(at, ImVec2(at.x + width, bottom), scale_colour(p.colour(4), 0.92f).packed(), 12.0f);
    dl->AddRect(at, ImVec2(at.x + width, bottom), p.colour(11).packed(), 12.0f, 0, 1.0f);
    dl->ChannelsMerge();
    ImGui::SetCursorScreenPos(ImVec2(at.x, bottom));
    ImGui::Dummy(ImVec2(width, 0));
    ImGui::PopID();
}

void strip_number_box(const Fonts& fonts, const std::function<void()>& field) {
    constexpr float kWidth = 54.0f, kHeight = 20.0f, kRadius = 6.0f;
    const ThemePalette& p = palette();
    const auto vec = [&p](int slot) { return ImGui::ColorConvertU32ToFloat4(p.colour(slot).packed()); };
    fonts.push(FontFamily::Proportional, 10.5f);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(style.FramePadding.x, std::max((kHeight - ImGui::GetFontSize()) / 2.0f, 0.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, kRadius);
    // The toolkit has one border colour for every look: the box draws its own over the field.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    for (const ImGuiCol look : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive})
        ImGui::PushStyleColor(look, vec(7));
    ImGui::PushStyleColor(ImGuiCol_Text, vec(13));
    ImGui::SetNextItemWidth(kWidth);
    field();
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(3);
    fonts.pop();
    const int border = ImGui::IsItemActive() ? 13 : ImGui::IsItemHovered() ? 10 : 11;
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), p.colour(border).packed(),
                                        kRadius, 0, 1.0f);
}

}  // namespace daw::shell::ui
