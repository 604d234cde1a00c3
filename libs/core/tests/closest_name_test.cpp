#include "core/closest_name.hpp"

#include <gtest/gtest.h>

namespace daw::core {
namespace {

TEST(ClosestName, ChoosesTheNearestAndRefusesTheFar) {
    const std::vector<std::string> words = {"render", "remove", "snapshot", "new", "measure", "ré"};
    struct Case {
        std::string_view word;
        std::optional<std::string> meant;
    };
    for (const Case& c : std::vector<Case>{
             {"rendr", "render"},       // one letter left out
             {"redner", "render"},      // two letters swapped: two edits
             {"snap", "snapshot"},      // the start of one
             {"nwe", "new"},            // two edits of a short word
             {"frobnicate", std::nullopt},
             {"re", "ré"},              // code points, not bytes
             {"", std::nullopt},
         }) {
        const auto best = closest_name(c.word, words);
        EXPECT_EQ(best ? std::optional<std::string>(words[*best]) : std::nullopt, c.meant) << c.word;
    }
    EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
    EXPECT_EQ(edit_distance("", "abc"), 3u);
}

}  // namespace
}  // namespace daw::core
