/*
 * Answers the shell's questions about the registered views and runs named actions and shortcuts.
 * Registration fills plain lists in call order; the queries here filter and sort them anew on each
 * call and leave the lists as they are. The sorted results are pointers into those lists, not
 * copies. Actions and shortcuts are searched in registration order, and at most one runs per call.
 */
#include "shell/view_host.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "shell/translation.hpp"

namespace daw::shell {

namespace {

constexpr std::array<std::string_view, 6> kMenuOrder{"File", "Edit", "View", "Track", "Window", "Help"};

// The stable sort keeps ties in registration order. The pointers lead into `all`, so a result must
// not be kept across a later registration, which may move the elements.
template <class T>
std::vector<const T*> ordered(const std::vector<T>& all, auto keep) {
    std::vector<const T*> out;
    for (const T& item : all)
        if (keep(item)) out.push_back(&item);
    std::stable_sort(out.begin(), out.end(), [](const T* a, const T* b) { return a->order < b->order; });
    return out;
}

}  // namespace

std::string_view panel_title(std::string_view id) {
    static constexpr std::pair<std::string_view, std::string_view> kTitles[] = {
        {"top-bar", "Top bar"},   {"project-bar", "Project bar"}, {"transport-bar", "Transport bar"},
        {"tab-strip", "Tabs"},    {"arrange", "Arrange"},         {"inspector", "Inspector"},
        {"mixer", "Mixer"},       {"editors", "Editors"},         {"ab-set-strip", "Comparison sets"},
    };
    for (const auto& [key, title] : kTitles)
        if (key == id) return tr(title);
    // An id without a title still gets a spoken name.
    return tr("Panel");
}

bool ViewHost::editor_keys_current(const FrameContext& ctx, std::uint8_t kind) const {
    // The panel's focus counts for exactly one frame after it was recorded: focus noted in frame
    // 41 holds in frame 42 and lapses in 43 unless noted again.
    return editor_tab_current(ctx, kind) ||
           (ctx.state.editor_panel_focus_frame + 1 == ctx.state.frame && ctx.state.editor_panel_kind == kind);
}

bool ViewHost::inspector_side_shown(const FrameContext& ctx) const {
    return inspector_side_ && ctx.state.inspector_shown && ctx.state.screen == Screen::Project &&
           (editor_tab_current(ctx, kEditorTabAudio) || editor_tab_detached(ctx, kEditorTabAudio));
}

std::vector<std::string> ViewHost::menus() const {
    std::vector<std::string> out(kMenuOrder.begin(), kMenuOrder.end());
    // The six fixed menus stay even without items. Others follow in the order their first item was
    // registered, and the search keeps each name single.
    for (const MenuItemView& item : menu_items_)
        if (std::find(out.begin(), out.end(), item.menu) == out.end()) out.push_back(item.menu);
    return out;
}

std::vector<const MenuItemView*> ViewHost::items_of(std::string_view menu) const {
    return ordered(menu_items_, [&](const MenuItemView& item) { return item.menu == menu; });
}

std::vector<const PanelView*> ViewHost::panels_of(PanelSide side) const {
    return ordered(panels_, [&](const PanelView& panel) { return panel.side == side; });
}

std::vector<const SettingsSectionView*> ViewHost::settings_sections() const {
    return ordered(settings_sections_, [](const SettingsSectionView&) { return true; });
}

bool ViewHost::add_tool_window(ToolWindowView view) {
    // The id is compared before the view is moved from. On a refusal the first view stays and the
    // new one is dropped.
    if (std::ranges::any_of(tool_windows_, [&](const ToolWindowView& known) { return known.id == view.id; })) return false;
    tool_windows_.push_back(std::move(view));
    return true;
}

void ViewHost::add_action(std::string_view name, std::function<void(FrameContext&)> run) {
    for (auto& [known, action] : actions_)
        if (known == name) {
            // Replacing in place keeps the name unique, so run_action never meets an older
            // function under it.
            action = std::move(run);
            return;
        }
    actions_.emplace_back(std::string(name), std::move(run));
}

bool ViewHost::run_action(std::string_view name, FrameContext& ctx) const {
    // An empty function counts as not registered. The function runs from inside `actions_`, so it
    // must not add an action itself: growth of the list could move it while it runs.
    for (const auto& [known, action] : actions_)
        if (known == name && action) {
            action(ctx);
            return true;
        }
    return false;
}

bool run_shortcuts(const ViewHost& host, FrameContext& ctx) {
    for (const ShortcutView& shortcut : host.shortcuts()) {
        if (!ctx.input.has_key(shortcut.chord)) continue;
        // A disabled shortcut leaves the key untaken, so a later one with the same chord can still
        // run.
        if (shortcut.enabled && !shortcut.enabled(ctx)) continue;
        // The key is taken before the callback runs, so it is already consumed for whatever the
        // callback does with the input.
        ctx.input.take_key(shortcut.chord);
        shortcut.run(ctx);
        return true;
    }
    return false;
}

}  // namespace daw::shell
