#pragma once
// Strict UTF-8 checks and decoding for text that arrives from outside (saved states, scripts,
// user-typed code). Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace daw::core {

// Byte offset of the first byte that does not begin a valid sequence, or npos for valid text.
std::size_t first_invalid_utf8(std::string_view text) noexcept;

inline bool is_valid_utf8(std::string_view text) noexcept {
    return first_invalid_utf8(text) == std::string_view::npos;
}

// Decodes the code point at `pos` and advances past it. An invalid sequence yields U+FFFD and
// advances by one byte, so decoding always makes progress.
char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept;

void append_utf8(std::string& out, char32_t code_point);

}  // namespace daw::core
