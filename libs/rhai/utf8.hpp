#pragma once
// UTF-8 helpers for strings that scripts index by character.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/utf8.hpp"

namespace rhai::utf8 {

inline void append(std::string& out, char32_t c) { daw::core::append_utf8(out, c); }

// Decodes the character at s[i]; a malformed byte decodes as U+FFFD, one byte long.
inline char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
    auto b = static_cast<unsigned char>(s[i]);
    len = 1;
    if (b < 0x80) return b;
    int n = (b >= 0xF0 && b < 0xF8) ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC0 && b < 0xE0 ? 1 : -1;
    if (n < 0) return 0xFFFD;
    char32_t c = b & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
        if (i + k >= s.size()) return 0xFFFD;
        auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (cb & 0x3F);
    }
    len = static_cast<std::size_t>(n) + 1;
    return c;
}

inline bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Number of characters.
inline std::size_t length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len;
        decode(s, i, len);
        i += len;
        ++n;
    }
    return n;
}

// Byte offset of character `index` (s.size() when past the end).
inline std::size_t offset(std::string_view s, std::size_t index) {
    std::size_t i = 0;
    while (index > 0 && i < s.size()) {
        std::size_t len;
        decode(s, i, len);
        i += len;
        --index;
    }
    return i;
}

}  // namespace rhai::utf8
