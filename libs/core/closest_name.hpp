#pragma once
// The name a mistyped word most likely meant, for the "did you mean" of an error.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daw::core {

// Insertions, deletions and substitutions of code points that turn `a` into `b`.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The index of the candidate nearest to `word`, compared as given (fold case first where case
// does not matter). A candidate that starts with the word, or that the word starts with, counts
// as one edit when both have three or more characters; one more than max(2, its length / 3)
// edits away is never chosen, nor any for an empty word; of equally near ones the least in byte order wins.
std::optional<std::size_t> closest_name(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace daw::core
