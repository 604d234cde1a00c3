#include "hearing/accessible_tree.hpp"

#include "gui/text.hpp"
#include "hearing/lists.hpp"

namespace daw::hearing {

namespace {

// Identities that differ between screens, so a screen that replaces another gets new objects and
// a screen reader hears the new list.
std::uint64_t node_id(const HearingScreen& screen, std::uint64_t part) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint64_t value : {static_cast<std::uint64_t>(screen.kind) + 1, screen.target, part}) {
        for (int i = 0; i < 8; ++i) {
            hash ^= static_cast<unsigned char>(value >> (8 * i));
            hash *= 0x100000001b3ull;
        }
    }
    return hash | 1;  // never 0, which names the window's frame
}

constexpr int kRowHeight = 24, kRowWidth = 460, kTop = 80;

}  // namespace

std::vector<AccessibleNode> hearing_nodes(const HearingWindow& window, const std::optional<LiveNode>& live) {
    std::vector<AccessibleNode> nodes;
    if (window.screen) {
        const HearingScreen& screen = *window.screen;
        const std::string title = screen_title(window, screen);
        const std::uint64_t dialog = node_id(screen, 1), list = node_id(screen, 2);
        nodes.push_back({dialog, 0, AccessibleRole::Dialog, title, {}, false, false, false, false, LiveSetting::Off,
                         0, kTop, kRowWidth, kRowHeight * 12});
        if (has_text_field(screen.kind)) {
            const bool rename = screen.kind == ScreenKind::Rename;
            nodes.push_back({node_id(screen, 3), dialog, AccessibleRole::Text, gui::tr(rename ? "New name" : "Filter"),
                             screen.text, true, rename, false, false, LiveSetting::Off, 0, kTop, kRowWidth,
                             kRowHeight});
        }
        nodes.push_back({list, dialog, AccessibleRole::List, title, {}, false, false, false, false, LiveSetting::Off, 0,
                         kTop + kRowHeight, kRowWidth, kRowHeight * 10});
        const std::vector<ListEntry> entries = build_entries(window, screen);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const bool selected = i == screen.selected;
            nodes.push_back({node_id(screen, 100 + i), list, AccessibleRole::ListItem, entries[i].label, {}, true,
                             selected && screen.kind != ScreenKind::Rename, true, selected, LiveSetting::Off, 0,
                             kTop + kRowHeight * static_cast<int>(i + 1), kRowWidth, kRowHeight});
        }
    }
    if (live)
        nodes.push_back({live->id, 0, AccessibleRole::StatusBar, live->text, {}, false, false, false, false,
                         LiveSetting::Assertive, 0, 0, 0, 0});
    return nodes;
}

}  // namespace daw::hearing
