#include "core/closest_name.hpp"

#include <algorithm>
#include <numeric>

#include "core/utf8.hpp"

namespace daw::core {
namespace {

std::u32string code_points(std::string_view text) {
    std::u32string out;
    for (std::size_t p = 0; p < text.size();) out.push_back(next_code_point(text, p));
    return out;
}

}  // namespace

std::size_t edit_distance(std::string_view a_text, std::string_view b_text) {
    const std::u32string a = code_points(a_text);
    const std::u32string b = code_points(b_text);
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::optional<std::size_t> closest_name(std::string_view word, const std::vector<std::string>& candidates) {
    std::optional<std::size_t> best;
    if (word.empty()) return best;
    std::size_t best_distance = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string& candidate = candidates[i];
        const bool prefix = candidate.starts_with(word) || word.starts_with(candidate);
        const std::size_t distance =
            candidate.size() >= 3 && word.size() >= 3 && prefix ? 1 : edit_distance(candidate, word);
        if (distance > std::max<std::size_t>(2, candidate.size() / 3)) continue;
        if (!best || distance < best_distance || (distance == best_distance && candidate < candidates[*best])) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace daw::core
