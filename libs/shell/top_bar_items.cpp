/*
 * Filters a bar's list of kinds through one shared ascending scan that hands each position and its
 * kind to a predicate. The positions returned count from the start of the whole list, not of the
 * range. The result of bar_shown_items can therefore serve as `excluded` for bar_remaining_items,
 * and either can go to bar_item_kinds with the same list.
 */
#include "shell/top_bar_items.hpp"

#include <algorithm>

namespace daw::shell {

namespace {

template <class Keep>
std::vector<std::size_t> positions_where(std::span<const std::uint8_t> kinds, BarRange range, Keep keep) {
    std::vector<std::size_t> out;
    // The smaller of the two ends bounds every read: with 5 kinds, the range 3 to 9 visits 3 and
    // 4. A begin at or past that end gives an empty result.
    for (std::size_t at = range.begin; at < std::min(range.end, kinds.size()); ++at) {
        if (keep(at, kinds[at])) out.push_back(at);
    }
    return out;
}

}  // namespace

bool BarItemAvailability::available(std::uint8_t kind) const noexcept {
    switch (kind) {
        case 29: return has_current_clip;
        case 30: return track_selected;
        case 43: return reference_listening;
        // Gap markers land here too and count as available, so a caller that wants items alone
        // must test the kind itself, as bar_shown_items does.
        default: return true;
    }
}

std::vector<std::size_t> bar_gap_positions(std::span<const std::uint8_t> kinds, BarRange range) {
    return positions_where(kinds, range, [](std::size_t, std::uint8_t kind) { return kind > kLastBarItemKind; });
}

std::vector<std::size_t> bar_shown_items(std::span<const std::uint8_t> kinds, BarRange range,
                                         const BarItemAvailability& state) {
    return positions_where(kinds, range, [&](std::size_t, std::uint8_t kind) {
        return kind <= kLastBarItemKind && state.available(kind);
    });
}

std::vector<std::size_t> bar_remaining_items(std::span<const std::uint8_t> kinds, BarRange range, bool show_all,
                                             std::span<const std::size_t> excluded, const BarItemAvailability& state) {
    return positions_where(kinds, range, [&](std::size_t at, std::uint8_t kind) {
        // The exclusion compares positions, not kinds, so a second item of the same kind elsewhere
        // stays in. `show_all` lifts only the availability test.
        return std::find(excluded.begin(), excluded.end(), at) == excluded.end() && (show_all || state.available(kind));
    });
}

std::vector<std::uint8_t> bar_item_kinds(std::span<const std::size_t> positions, std::span<const std::uint8_t> kinds) {
    std::vector<std::uint8_t> out;
    out.reserve(positions.size());
    for (std::size_t at : positions) {
        // A skipped position shortens the result, so its indexes need not match those of
        // `positions`: 0, 9, 2 on a three-item list give two kinds.
        if (at < kinds.size()) out.push_back(kinds[at]);
    }
    return out;
}

}  // namespace daw::shell
