/*
 * Builds a file name one code point at a time: each is decoded from the trimmed text, replaced if
 * refused, encoded again and appended while both limits hold.
 */
#include "core/file_name.hpp"

#include <vector>

#include "core/utf8.hpp"
#include "core/white_space.hpp"

namespace daw::core {

namespace {

bool refused_in_file_names(char32_t c) {
    return c == U'"' || c == U'*' || c == U'/' || c == U':' || c == U'<' || c == U'>' || c == U'?' ||
           c == U'\\' || c == U'|' || c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string file_safe_name(std::string_view text, std::string_view fallback, std::size_t max_chars) {
    const std::string_view trimmed = trim_white_space(text);
    std::string out;
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < trimmed.size() && chars < max_chars; ++chars) {
        const char32_t c = next_code_point(trimmed, pos);
        std::string one;
        append_utf8(one, refused_in_file_names(c) ? U'_' : c);
        // Tested before appending, so a two-byte character that meets 199 bytes ends the name
        // instead of being cut in half.
        if (out.size() + one.size() > kFileSafeNameBytes) break;
        out += one;
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    // Text of nothing but dots ends up here too; the fallback is returned as given, without
    // replacement or limits.
    return out.empty() ? std::string(fallback) : out;
}

}  // namespace daw::core
