/*
 * Checks the UTF-8 routines on well-formed text and on stray bytes, overlong forms, surrogates,
 * values above U+10FFFF and sequences cut short. Positions and prefix limits are in bytes, while
 * utf8_length counts characters.
 */
#include <gtest/gtest.h>

#include "core/utf8.hpp"

namespace daw::core {
namespace {

TEST(Utf8, FindsTheFirstInvalidByte) {
    struct Case {
        std::string text;
        std::size_t bad;
    };
    constexpr auto npos = std::string_view::npos;
    // The result is where the broken sequence starts, not the byte that breaks it: for ED A0 80
    // after "ab" it is 2, although A0 at 3 is what ED does not allow.
    for (const Case& c : std::vector<Case>{
             {"", npos},
             {"plain", npos},
             {"\xc3\xa9t\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb5", npos},
             {"a\xff", 1},
             {"\xc0\xaf", 0},          // overlong
             {"ab\xed\xa0\x80", 2},    // surrogate
             {"\xf4\x90\x80\x80", 0},  // above U+10FFFF
             {"x\xe2\x80", 1},         // cut short
             {"\x80", 0},
         }) {
        EXPECT_EQ(first_invalid_utf8(c.text), c.bad) << c.text;
    }
}

TEST(Utf8, DecodesAndEncodes) {
    const std::string text = "a\xc3\xa9\xe2\x80\x94\xf0\x9f\x8e\xb5\xff";
    std::u32string decoded;
    // The loop has no step of its own: next_code_point must move pos forward even on an invalid
    // byte, or it would never end.
    for (std::size_t pos = 0; pos < text.size();) decoded.push_back(next_code_point(text, pos));
    EXPECT_EQ(decoded, (std::u32string{U'a', U'\u00e9', U'\u2014', U'\U0001F3B5', U'\uFFFD'}));
    std::string encoded;
    for (char32_t c : decoded) append_utf8(encoded, c);
    // Not a round trip: the stray FF was decoded to U+FFFD, which is written as EF BF BD.
    EXPECT_EQ(encoded, "a\xc3\xa9\xe2\x80\x94\xf0\x9f\x8e\xb5\xef\xbf\xbd");
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpart) {
    EXPECT_EQ(lossy_utf8("a\xC3\xA9z"), "a\xC3\xA9z");
    EXPECT_EQ(lossy_utf8("a\xE2\x82z"), "a\xEF\xBF\xBDz");             // cut-short sequence: one
    EXPECT_EQ(lossy_utf8("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");    // two stray bytes: two
    EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(lossy_utf8("\xF0\x9F\x8E"), "\xEF\xBF\xBD");             // cut short at the end
}

TEST(Utf8, CountsCutsAndLocatesCharacters) {
    const std::string text = "a\xc3\xa9\xe2\x80\x94\xf0\x9f\x8e\xb5";  // a, e-acute, dash, note
    EXPECT_EQ(utf8_length(text), 4u);
    EXPECT_EQ(utf8_length("a\xff\x80"), 3u);  // each invalid byte counts as one character
    EXPECT_EQ(utf8_offset(text, 2), 3u);
    EXPECT_EQ(utf8_offset(text, 9), text.size());
    // A character has at most four bytes, so a cut gives up at most three. With max 9 the note,
    // bytes 6 to 9, does not fit; the cut is 6 long, and 6 + 4 > 9.
    for (std::size_t max = 0; max <= text.size(); ++max) {
        const std::string_view cut = utf8_prefix(text, max);
        EXPECT_LE(cut.size(), max);
        EXPECT_TRUE(is_valid_utf8(cut)) << max;
        EXPECT_GT(cut.size() + 4, max) << max;
    }
    EXPECT_EQ(utf8_prefix(text, 5), "a\xc3\xa9");
    EXPECT_EQ(utf8_sequence_length(text, 6), 4u);
    // Offset 7 is inside the note, and no sequence starts at a continuation byte.
    EXPECT_EQ(utf8_sequence_length(text, 7), 0u);
    EXPECT_EQ(utf8_invalid_length("\xE2\x82z", 0), 2u);
    EXPECT_EQ(utf8_invalid_length("\xE0\x80", 0), 1u);  // 0x80 cannot follow E0 (overlong)
}

}  // namespace
}  // namespace daw::core
