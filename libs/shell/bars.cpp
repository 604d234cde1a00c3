#include "shell/bars.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace daw::shell {
namespace {

using Items = std::vector<std::uint8_t>;
constexpr BarKind T = BarKind::Top, P = BarKind::Project, X = BarKind::Transport;
constexpr std::string_view kSpacerLabel = "Gap: the bar's left, middle and right groups part here";

constexpr std::array<BarItemInfo, kBarItemCount> kItems{{
    {"logo", "Logo: start screen", 255, T},
    {"project", "Project name", 18, T},
    {"new", "New project", 10, T},
    {"open", "Open project", 10, T},
    {"save", "Save", 14, T},
    {"save_as", "Save as", 6, T},
    {"export", "Export for Cubase", 5, T},
    {"mixdown", "Export mixdown", 9, T},
    {"import", "Import audio", 14, T},
    {"add_track", "Add track", 10, T},
    {"undo", "Undo", 12, T},
    {"redo", "Redo", 12, T},
    {"status", "Status", 2, T},
    {"rate", "Sample rate", 1, T},
    {"plugins", "Plugins", 4, T},
    {"settings", "Settings", 7, T},
    {"versions", "Versions", 3, T},
    {"inspector", "Inspector", 16, T},
    {"mixer", "VodAdovevu", 16, T, false},
    {"fullscreen", "Full screen", 8, T},
    {"pin", "Pin the bars", 255, T},
    {"track_count", "Track count", 1, P},
    {"tools", "Tools", 16, P},
    {"stems", "Split into stems", 5, P},
    {"video", "Video", 6, P},
    {"phone", "Phone remote", 6, T},
    {"mute_solo", "All mutes and solos", 8, T},
    {"browser", "Browser", 6, P},
    {"rhai", "Rhai", 2, P, false},
    {"clip", "Clip", 5, P},
    {"midi_clip", "MIDI clip", 4, P},
    {"info_line", "Info Line", 3, P},
    {"snap", "Snap", 9, T},
    {"zoom", "Zoom", 12, P},
    {"clock", "Position", 18, X},
    {"tempo", "Tempo", 7, X},
    {"engine", "Engine status", 2, X},
    {"to_start", "Return to start", 9, X},
    {"stop", "Stop", 10, X},
    {"play", "Play / Pause", 255, X},
    {"record", "Record", 9, X},
    {"loop", "Loop", 8, X},
    {"follow", "Auto-scroll", 6, T},
    {"reference", "Reference", 3, X},
    {"inputs", "Inputs", 4, X},
    {"performance", "Performance", 1, X},
    {"output", "Output meter", 5, X},
    {"spacer", kSpacerLabel, 255, T},
    {"spacer2", kSpacerLabel, 255, T},
}};

const Items kDefaultTop{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, kBarSpacer, 32, 42, 26, kBarSpacer2,
                        12, 13, 14, 25, 15, 16, 17, 18, 19, 20};
const Items kDefaultProject{21, 22, 23, 24, 27, 28, 29, 30, 31, kBarSpacer, kBarSpacer2, 33};
const Items kDefaultTransport{34, 35, 36, kBarSpacer, 37, 38, 39, 40, 41, 43, kBarSpacer2, 44, 45, 46};

std::optional<std::size_t> find(const Items& list, std::uint8_t item) {
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return std::nullopt;
    return static_cast<std::size_t>(it - list.begin());
}
bool contains(const Items& list, std::uint8_t item) { return find(list, item).has_value(); }
void insert_at(Items& list, std::size_t index, std::uint8_t item) {
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), item);
}
// Inserts right after (or before) the first of `anchors` present; false when none is.
bool insert_by_anchor(Items& list, std::uint8_t item, std::initializer_list<std::uint8_t> anchors, bool after) {
    for (std::uint8_t anchor : anchors)
        if (const auto at = find(list, anchor)) {
            insert_at(list, *at + (after ? 1 : 0), item);
            return true;
        }
    return false;
}

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split_pieces(std::string_view value) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t comma = value.find(',', start);
        pieces.push_back(trim_spaces(value.substr(start, comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return pieces;
}

std::optional<float> read_number(std::string_view text) {
    text = trim_spaces(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A position must be a real point: an infinite or NaN corner would place the bar nowhere.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string join_keys(std::vector<std::string_view> markers, const Items& list) {
    for (std::uint8_t item : list) markers.push_back(bar_item_info(item).key);
    return fmt::format("{}", fmt::join(markers, ","));
}

void upgrade_top(Items& top, const std::vector<std::string_view>& pieces) {
    const auto has = [&](std::string_view marker) { return std::ranges::find(pieces, marker) != pieces.end(); };
    if (!has("v3")) {
        std::erase_if(top, [](std::uint8_t i) { return i == 32 || i == 42; });
        const std::size_t at = find(top, kBarSpacer).transform([](std::size_t i) { return i + 1; }).value_or(top.size());
        top.insert(top.begin() + static_cast<std::ptrdiff_t>(at), {32, 42});
    }
    if (!has("v58") && !insert_by_anchor(top, 25, {15, kBarPin}, false)) top.push_back(25);
    if (!has("vmx") && !contains(top, 7)) insert_by_anchor(top, 7, {6, 5, 4}, true);
    if (!has("v50") && !insert_by_anchor(top, 26, {42, 32, kBarSpacer}, true)) top.push_back(26);
}

void upgrade_project(Items& project, const std::vector<std::string_view>& pieces) {
    const auto has = [&](std::string_view marker) { return std::ranges::find(pieces, marker) != pieces.end(); };
    if (!has("v45") && contains(project, 22)) insert_by_anchor(project, 23, {22}, true);
    if (!has("vv1") && !contains(project, 24)) insert_by_anchor(project, 24, {23, 22}, true);
}

}  // namespace

const BarItemInfo& bar_item_info(std::uint8_t item) noexcept {
    return kItems[std::min<std::size_t>(item, kBarSpacer2)];
}

std::optional<std::uint8_t> bar_item_from_key(std::string_view key) noexcept {
    for (std::size_t i = 0; i < kItems.size(); ++i)
        if (kItems[i].key == key) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

bool bar_item_spillable(std::uint8_t item) noexcept {
    return item >= 1 && item <= kBarLastControl && item != kBarPin && item != kBarPlay;
}

const std::vector<std::uint8_t>& default_bar_list(BarKind bar) {
    switch (bar) {
        case BarKind::Top: return kDefaultTop;
        case BarKind::Project: return kDefaultProject;
        case BarKind::Transport: break;
    }
    return kDefaultTransport;
}

BarArrangement BarArrangement::defaults() {
    BarArrangement bars;
    reset_bars(bars);
    return bars;
}

std::vector<std::uint8_t>& BarArrangement::list(BarKind bar) {
    return bar == BarKind::Top ? top : bar == BarKind::Project ? project : transport;
}
const std::vector<std::uint8_t>& BarArrangement::list(BarKind bar) const {
    return bar == BarKind::Top ? top : bar == BarKind::Project ? project : transport;
}

bool read_bar_setting(BarArrangement& bars, std::string_view key, std::string_view value) {
    const auto items_of = [](const std::vector<std::string_view>& pieces) {
        Items items;
        for (std::string_view piece : pieces)
            if (const auto id = bar_item_from_key(piece)) items.push_back(*id);
        return items;
    };
    if (key == "bar_top" || key == "bar_project" || key == "bar_transport") {
        const auto pieces = split_pieces(value);
        Items items = items_of(pieces);
        if (key == "bar_top") upgrade_top(items, pieces);
        if (key == "bar_project") upgrade_project(items, pieces);
        bars.list(key == "bar_top" ? BarKind::Top : key == "bar_project" ? BarKind::Project : BarKind::Transport) =
            std::move(items);
    } else if (key == "bar_pinned") {
        // "false" is the stored word; "0" is what older files hold.
        const std::string_view word = trim_spaces(value);
        bars.pinned = word != "false" && word != "0";
    } else if (key == "bar_float") {
        const std::size_t first = value.find(',');
        if (first != std::string_view::npos) {
            const std::size_t second = value.find(',', first + 1);
            const auto x = read_number(value.substr(0, first));
            const auto y = read_number(value.substr(first + 1, second - first - 1));
            if (x && y) bars.floating = BarFloat{*x, *y};
        }
    } else {
        return false;
    }
    normalize_bar_layout(bars);
    return true;
}

std::vector<std::pair<std::string, std::string>> bar_setting_lines(const BarArrangement& bars) {
    std::vector<std::pair<std::string, std::string>> lines{
        {"bar_top", join_keys({"v3", "v58", "v50", "vmx"}, bars.top)},
        {"bar_project", join_keys({"v45", "vv1"}, bars.project)},
        {"bar_transport", join_keys({}, bars.transport)},
        {"bar_pinned", bars.pinned ? "true" : "false"},
    };
    if (bars.floating) lines.emplace_back("bar_float", fmt::format("{:.0f},{:.0f}", bars.floating->x, bars.floating->y));
    return lines;
}

void normalize_bar_layout(BarArrangement& bars) {
    std::array<bool, kBarItemCount> seen{};
    for (BarKind bar : kBarKinds) {
        Items& list = bars.list(bar);
        bool spacer = false, spacer2 = false;
        std::erase_if(list, [&](std::uint8_t item) {
            if (item >= kBarItemCount) return true;
            if (item == kBarSpacer) return std::exchange(spacer, true);
            if (item == kBarSpacer2) return std::exchange(spacer2, true);
            return std::exchange(seen[item], true);
        });
        if (spacer && !spacer2) insert_at(list, *find(list, kBarSpacer) + 1, kBarSpacer2);
        if (spacer2 && !spacer) insert_at(list, *find(list, kBarSpacer2), kBarSpacer);
        if (!spacer && !spacer2) list.insert(list.end(), {kBarSpacer, kBarSpacer2});
    }
    if (!seen[kBarPin]) bars.top.push_back(kBarPin);
}

void move_bar_item(BarArrangement& bars, std::uint8_t item, BarKind from, BarKind to, std::size_t index) {
    if (is_bar_spacer(item) && from != to) return;
    Items& source = bars.list(from);
    const auto at = find(source, item);
    if (!at) return;
    Items& target = bars.list(to);
    index = std::min(index, target.size());
    source.erase(source.begin() + static_cast<std::ptrdiff_t>(*at));
    if (from == to && *at < index) --index;
    insert_at(target, index, item);
}

void put_away_bar_item(BarArrangement& bars, std::uint8_t item) {
    if (!bar_item_can_put_away(item)) return;
    for (BarKind bar : kBarKinds) std::erase(bars.list(bar), item);
}

void put_back_bar_item(BarArrangement& bars, std::uint8_t item) {
    if (item > kBarLastControl || bar_of_item(bars, item)) return;
    const BarKind bar = bar_item_info(item).default_bar;
    const Items& defaults = default_bar_list(bar);
    Items& list = bars.list(bar);
    const auto own = find(defaults, item);
    for (std::size_t i = own.value_or(0); i-- > 0;)
        if (const auto at = find(list, defaults[i])) {
            insert_at(list, *at + 1, item);
            return;
        }
    insert_at(list, 0, item);
}

void reset_bars(BarArrangement& bars) {
    bars.top = kDefaultTop;
    bars.project = kDefaultProject;
    bars.transport = kDefaultTransport;
    bars.pinned = true;
    bars.floating.reset();
}

std::vector<std::uint8_t> put_away_bar_items(const BarArrangement& bars) {
    Items order;
    for (std::uint8_t i = 0; i <= 14; ++i) order.push_back(i);
    order.insert(order.end(), {25, 26});
    for (std::uint8_t i = 15; i <= 24; ++i) order.push_back(i);
    for (std::uint8_t i = 27; i <= kBarLastControl; ++i) order.push_back(i);
    std::erase_if(order, [&](std::uint8_t item) { return bar_of_item(bars, item).has_value(); });
    return order;
}

std::optional<BarKind> bar_of_item(const BarArrangement& bars, std::uint8_t item) {
    for (BarKind bar : kBarKinds)
        if (contains(bars.list(bar), item)) return bar;
    return std::nullopt;
}

std::optional<BarFloat> top_bar_drop(ScreenPoint pointer, ScreenPoint grab_offset) {
    if (top_bar_docks_at(pointer.y)) return std::nullopt;
    return BarFloat{std::max(pointer.x - grab_offset.x, 0.0f), std::max(pointer.y - grab_offset.y, 0.0f)};
}

}  // namespace daw::shell
