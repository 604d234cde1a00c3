#include "mixer/bar_layout.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

namespace daw::mixer {

namespace {

constexpr std::array<std::string_view, kBarItemCount> kWords{
    "logo",       "project",  "new",         "open",      "save",      "save_as",     "export",
    "mixdown",    "import",   "add_track",   "undo",      "redo",      "status",      "rate",
    "plugins",    "settings", "versions",    "inspector", "mixer",     "fullscreen",  "pin",
    "track_count", "tools",   "stems",       "video",     "phone",     "mute_solo",   "browser",
    "rhai",       "clip",     "midi_clip",   "info_line", "snap",      "zoom",        "clock",
    "tempo",      "engine",   "to_start",    "stop",      "play",      "record",      "loop",
    "follow",     "reference", "inputs",     "performance", "output",  "spacer",      "spacer2",
};

std::string joined_words(const std::vector<BarItem>& items) {
    std::string words;
    for (BarItem item : items) {
        if (!words.empty()) words += ',';
        words += bar_item_word(item);
    }
    return words;
}

bool holds(const std::vector<BarItem>& list, BarItem item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::string_view bar_item_word(BarItem item) { return item < kBarItemCount ? kWords[item] : std::string_view{}; }

std::optional<BarItem> bar_item_from_word(std::string_view word) {
    for (BarItem i = 0; i < kBarItemCount; ++i)
        if (kWords[i] == word) return i;
    return std::nullopt;
}

std::string format_bar_layout(const BarLayout& layout) {
    // The last marker keeps its comma also when the bar is empty.
    std::string text = "bar_top\tv3,v58,v50,vmx," + joined_words(layout.bars[0]) + "\n";
    text += "bar_project\tv45,vv1," + joined_words(layout.bars[1]) + "\n";
    text += "bar_transport\t" + joined_words(layout.bars[2]) + "\n";
    text += fmt::format("bar_pinned\t{}\n", layout.pinned ? "true" : "false");
    if (layout.float_position) {
        // Whole points, halves away from zero.
        text += fmt::format("bar_float\t{},{}\n", std::lround(layout.float_position->first),
                            std::lround(layout.float_position->second));
    }
    return text;
}

void restore_bar_item(BarLists& bars, const BarLists& defaults, BarItem item) {
    for (const std::vector<BarItem>& list : bars)
        if (holds(list, item)) return;
    for (std::size_t bar = 0; bar < defaults.size(); ++bar) {
        const std::vector<BarItem>& def = defaults[bar];
        const auto at = std::find(def.begin(), def.end(), item);
        if (at == def.end()) continue;
        std::vector<BarItem>& target = bars[bar];
        for (auto before = at; before != def.begin();) {
            --before;
            const auto present = std::find(target.begin(), target.end(), *before);
            if (present != target.end()) {
                target.insert(present + 1, item);
                return;
            }
        }
        target.insert(target.begin(), item);
        return;
    }
    bars[0].insert(bars[0].begin(), item);
}

void tidy_bar_lists(BarLists& bars) {
    std::set<BarItem> seen;
    for (std::vector<BarItem>& list : bars) {
        std::erase_if(list, [&](BarItem item) {
            if (item == kSpacer || item == kSpacer2) return false;
            return !seen.insert(item).second;
        });
    }
}

}  // namespace daw::mixer
