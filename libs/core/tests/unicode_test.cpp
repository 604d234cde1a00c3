/*
 * Checks case mapping, character classes and the white-space table, both on hand-picked samples
 * and against the linked ICU over the whole code space. Whole texts go in and out as UTF-8, single
 * characters as char32_t. The loops over all code points use ASSERT, so the first mismatch ends
 * the test instead of being followed by up to a million more.
 */
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include "core/unicode.hpp"
#include "core/white_space.hpp"

namespace daw::core {
namespace {

TEST(Unicode, WhiteSpaceTableMatchesTheCharacterDatabase) {
    // Covers all 0x110000 code points, surrogates included, so a character missing from the table
    // is caught as well as one too many.
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(is_unicode_white_space(c), u_isUWhiteSpace(static_cast<UChar32>(c)) != 0) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(Unicode, MapsCaseOfWholeTexts) {
    struct Case {
        std::string_view text, lower, upper;
    };
    for (const Case& c : std::vector<Case>{
             {"Kick 2", "kick 2", "KICK 2"},
             {"stra\u00dfe", "stra\u00dfe", "STRASSE"},                    // one character to two
             {"\u039f\u0394\u039f\u03a3 A", "\u03bf\u03b4\u03bf\u03c2 a", "\u039f\u0394\u039f\u03a3 A"},  // final sigma
             {"\u0411\u044d\u043a-\u0412\u043e\u043a\u0430\u043b", "\u0431\u044d\u043a-\u0432\u043e\u043a\u0430\u043b",
              "\u0411\u042d\u041a-\u0412\u041e\u041a\u0410\u041b"},
             {"I\u0307x", "i\u0307x", "I\u0307X"},
             {"A\xE2\x82Z", "a\uFFFDz", "A\uFFFDZ"},  // bytes that are not UTF-8 read as by lossy_utf8
         }) {
        EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
        EXPECT_EQ(to_upper(c.text), c.upper) << c.text;
    }
}

TEST(Unicode, MapsCaseOfSingleCharacters) {
    EXPECT_EQ(simple_lower(U'\u0416'), U'\u0436');
    // A one-to-one mapping has no room for SS, so the character comes back unchanged, unlike in
    // to_upper.
    EXPECT_EQ(simple_upper(U'\u00df'), U'\u00df');  // no one-character capital
    // Both calls add to the same string, so the expected text is the two results in a row.
    std::string out;
    append_lower(out, U'\u03a3');  // alone, a capital sigma is never final
    append_lower(out, U'\u0130');  // capital I with dot: two characters
    EXPECT_EQ(out, "\u03c3i\u0307");
    // Only A to Z change; the bytes of the accented capital pass through as they are.
    EXPECT_EQ(ascii_lower("\u00c9Q-Hz"), "\u00c9q-hz");
    EXPECT_TRUE(equal_ascii_nocase("kHz", "KHZ"));
    EXPECT_FALSE(equal_ascii_nocase("\u00e9", "\u00c9"));
}

TEST(Unicode, ClassifiesCharacters) {
    struct Case {
        char32_t c;
        bool escape, alphabetic, numeric;
    };
    // The three answers are independent of each other: the Roman numeral is both alphabetic and
    // numeric, and the combining mark is neither, yet is escaped because it extends a grapheme.
    for (const Case& c : std::vector<Case>{
             {U'a', false, true, false},
             {U' ', false, false, false},
             {U'\u00a0', true, false, false},   // a space separator other than the plain space
             {U'\u0301', true, false, false},   // combining mark
             {U'\u200b', true, false, false},   // format character
             {U'\u2028', true, false, false},
             {U'\ue000', true, false, false},   // private use
             {U'\U000e0080', true, false, false},  // unassigned
             {U'\u0416', false, true, false},
             {U'\u0663', false, false, true},   // Arabic-Indic three
             {U'\u2167', false, true, true},    // Roman numeral eight
         }) {
        EXPECT_EQ(needs_unicode_escape(c.c), c.escape) << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(is_alphabetic(c.c), c.alphabetic) << std::hex << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(is_numeric(c.c), c.numeric) << std::hex << static_cast<std::uint32_t>(c.c);
    }
    EXPECT_TRUE(is_uppercase(U'\u0416'));
    EXPECT_FALSE(is_uppercase(U'\u0436'));
}

// ASCII is answered without opening ICU, the rest through it: both halves give ICU's answers.
TEST(Unicode, CharacterAnswersMatchTheLinkedLibrary) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const auto u = static_cast<UChar32>(c);
        const auto type = u_charType(u);
        // Most escapes follow from the general category alone. A character outside those
        // categories, such as U+0301, is escaped when it has the Grapheme_Extend property.
        const bool escape = type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_PRIVATE_USE_CHAR ||
                            type == U_UNASSIGNED || type == U_SURROGATE || type == U_LINE_SEPARATOR ||
                            type == U_PARAGRAPH_SEPARATOR || (type == U_SPACE_SEPARATOR && c != U' ') ||
                            (type != U_SPACE_SEPARATOR && u_hasBinaryProperty(u, UCHAR_GRAPHEME_EXTEND));
        // Numeric goes by category, not by numeric value: the ideograph for one, U+4E00, is a
        // letter by category and so does not count.
        const bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
        ASSERT_EQ(simple_lower(c), static_cast<char32_t>(u_tolower(u))) << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_EQ(simple_upper(c), static_cast<char32_t>(u_toupper(u))) << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_EQ(is_alphabetic(c), u_isUAlphabetic(u) != 0) << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_EQ(is_uppercase(c), u_isUUppercase(u) != 0) << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_EQ(is_numeric(c), numeric) << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_EQ(needs_unicode_escape(c), escape) << std::hex << static_cast<std::uint32_t>(c);
    }
    for (char32_t c = 0; c < 0x80; ++c) {
        std::string out;
        append_lower(out, c);
        // The count-and-character constructor matters for U+0000, which a C string would drop,
        // leaving an empty text to compare with.
        EXPECT_EQ(out, std::string(1, static_cast<char>(u_tolower(static_cast<UChar32>(c)))));
    }
}

}  // namespace
}  // namespace daw::core
