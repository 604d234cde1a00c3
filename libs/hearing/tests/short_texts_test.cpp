/*
 * Checks the small text helpers of the hearing side with literal values: theme lookup, removing a
 * control from two lists, recognising project files and shortening by characters. The tests share
 * no state.
 */
#include "hearing/short_texts.hpp"

#include <gtest/gtest.h>

namespace daw::hearing {
namespace {

TEST(ShortTexts, ThemeNames) {
    EXPECT_EQ(theme_from_name(" mint "), 2);
    EXPECT_EQ(theme_from_name("\u00a0light\n"), 4);
    EXPECT_EQ(theme_from_name("plovatek"), 0);
    // Blanks are trimmed, the no-break space included, but letter case must match.
    EXPECT_EQ(theme_from_name("Mint"), std::nullopt);
    EXPECT_EQ(theme_from_name(""), std::nullopt);
    EXPECT_EQ(theme_name(9), "light");
}

TEST(ShortTexts, PutAwayBarControlKeepsPinAndSpacers) {
    std::vector<std::uint8_t> first{20, 3, 47, 3, 48}, second{3, 5};
    // Asking to remove 20, 47 or 48 changes nothing; removing 3 takes it out of both lists.
    for (std::uint8_t fixed : {20, 47, 48}) put_away_bar_control(first, second, fixed);
    EXPECT_EQ(first, (std::vector<std::uint8_t>{20, 3, 47, 3, 48}));
    put_away_bar_control(first, second, 3);
    EXPECT_EQ(first, (std::vector<std::uint8_t>{20, 47, 48}));
    EXPECT_EQ(second, std::vector<std::uint8_t>{5});
}

TEST(ShortTexts, ProjectFilesByExtension) {
    // Only the last path part counts, in either letter case, and it needs a stem before the dot.
    for (const auto& [path, is_project] : std::vector<std::pair<std::string, bool>>{
             {"song.orvo", true}, {"/a/b/SONG.Orvo", true}, {"x.cpr", true}, {"x.DAWproject", true},
             {"x.cpr1", false}, {"orvo", false}, {"take.wav", false}, {"dir.orvo/file", false},
             {".orvo", false}, {"x.\xff\xfe", false}, {"x.orvoorvoorvoorvo", false}}) {
        EXPECT_EQ(is_project_file(path), is_project) << path;
    }
}

TEST(ShortTexts, TruncatesByCharacters) {
    EXPECT_EQ(truncate_with_ellipsis("abcde", 5), "abcde");
    // The ellipsis counts towards the limit, so 5 keeps four letters.
    EXPECT_EQ(truncate_with_ellipsis("abcdef", 5), "abcd\u2026");
    EXPECT_EQ(truncate_with_ellipsis("\u00e4\u00f6\u00fc\u00df\u00e9\u00e8", 5), "\u00e4\u00f6\u00fc\u00df\u2026");
    EXPECT_EQ(truncate_with_ellipsis("ab", 1), "\u2026");
}

}  // namespace
}  // namespace daw::hearing
