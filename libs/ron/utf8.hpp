#pragma once
// UTF-8 checks and decoding shared by the RON reader and writer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/utf8.hpp"

namespace daw::ron {

// The byte offset of the first byte that breaks UTF-8 (overlong forms, surrogates and code
// points above U+10FFFF included), or text.size() when the whole text is valid.
inline std::size_t utf8_valid_prefix(std::string_view text) {
    const std::size_t bad = core::first_invalid_utf8(text);
    return bad == std::string_view::npos ? text.size() : bad;
}

using core::is_valid_utf8;

// Decodes the character at text[i] of a valid UTF-8 text; len receives its byte count.
inline char32_t decode_utf8(std::string_view text, std::size_t i, std::size_t& len) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        len = 1;
        return c;
    }
    std::uint32_t cp;
    if (c < 0xe0) {
        len = 2;
        cp = c & 0x1f;
    } else if (c < 0xf0) {
        len = 3;
        cp = c & 0x0f;
    } else {
        len = 4;
        cp = c & 0x07;
    }
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    return cp;
}

using core::append_utf8;

}  // namespace daw::ron
