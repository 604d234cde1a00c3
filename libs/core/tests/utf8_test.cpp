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
    for (std::size_t pos = 0; pos < text.size();) decoded.push_back(next_code_point(text, pos));
    EXPECT_EQ(decoded, (std::u32string{U'a', U'\u00e9', U'\u2014', U'\U0001F3B5', U'\uFFFD'}));
    std::string encoded;
    for (char32_t c : decoded) append_utf8(encoded, c);
    EXPECT_EQ(encoded, "a\xc3\xa9\xe2\x80\x94\xf0\x9f\x8e\xb5\xef\xbf\xbd");
}

}  // namespace
}  // namespace daw::core
