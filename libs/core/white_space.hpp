#pragma once
// Trimming Unicode white space (the White_Space property) from UTF-8 text; bytes that are not
// UTF-8 count as other characters and stay.
#include <string_view>

#include "core/utf8.hpp"

namespace daw::core {

constexpr bool is_unicode_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Without the characters `drop` accepts at both ends (`start` false: at the end only).
template <class Drop>
std::string_view trim_code_points(std::string_view text, Drop drop, bool start = true) noexcept {
    std::size_t first = std::string_view::npos, last = 0, pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        if (!drop(next_code_point(text, pos))) {
            if (first == std::string_view::npos) first = at;
            last = pos;
        }
    }
    if (first == std::string_view::npos) return start ? std::string_view() : text.substr(0, 0);
    return start ? text.substr(first, last - first) : text.substr(0, last);
}

// Without white space at both ends (`start` false: at the end only).
inline std::string_view trim_white_space(std::string_view text, bool start = true) noexcept {
    return trim_code_points(text, is_unicode_white_space, start);
}

inline std::string_view trim_white_space_end(std::string_view text) noexcept { return trim_white_space(text, false); }

}  // namespace daw::core
