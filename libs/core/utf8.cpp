/*
 * Decodes, checks, measures, repairs and writes UTF-8, with decode_at as the one judge of what a
 * valid sequence is. The checking and stepping functions call it, and the repairing ones build on
 * them. Two repairs exist side by side: lossy_utf8 replaces a whole broken sequence with one mark,
 * while display_path follows next_code_point and marks each bad byte. Positions are byte offsets,
 * and the functions that read at a position without a check need it to lie inside the text.
 */
#include "core/utf8.hpp"

#include <cstdint>
#include <cstring>
#include <fmt/format.h>

namespace daw::core {
namespace {

// Length of the valid sequence starting at `pos` (0 when invalid), with its code point.
std::size_t decode_at(std::string_view text, std::size_t pos, char32_t& cp) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const std::size_t left = text.size() - pos;
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // The lead byte gives the length, its own payload bits and the smallest code point that needs
    // that length. C0 and C1 could only begin overlong forms, and F5 to FF only values past
    // U+10FFFF, so they are refused with the stray continuation bytes.
    std::size_t len;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1Fu;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0Fu;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char b = byte(i);
        if ((b & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC, the euro
        // sign.
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // The lead byte alone does not rule out every bad form: E0 80 80 falls below min, ED A0 80 is
    // the surrogate U+D800, and F4 90 80 80 is past the last code point.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::size_t first_invalid_utf8(std::string_view text) noexcept {
    std::size_t pos = 0;
    char32_t cp;
    while (pos < text.size()) {
        // Eight ASCII bytes at a time: most text checked here is plain ASCII.
        if (pos + 8 <= text.size()) {
            std::uint64_t chunk;
            // memcpy reads the eight bytes at any alignment. The mask tests the top bit of each
            // byte, so byte order does not matter.
            std::memcpy(&chunk, text.data() + pos, 8);
            if ((chunk & 0x8080808080808080ull) == 0) {
                pos += 8;
                continue;
            }
        }
        const std::size_t len = decode_at(text, pos, cp);
        if (len == 0) return pos;
        pos += len;
    }
    return std::string_view::npos;
}

// The position must be inside the text: decode_at reads its first byte unchecked.
char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept {
    char32_t cp = 0;
    const std::size_t len = decode_at(text, pos, cp);
    if (len == 0) {
        ++pos;
        return 0xFFFD;
    }
    pos += len;
    return cp;
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) noexcept {
    if (pos >= text.size()) return 0;
    char32_t cp;
    return decode_at(text, pos, cp);
}

// A broken sequence counts once for each byte: a lone E2 82 at the end adds two.
std::size_t utf8_length(std::string_view text) noexcept {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        if (static_cast<unsigned char>(text[pos]) < 0x80)
            ++pos;
        else
            next_code_point(text, pos);
    }
    return count;
}

std::size_t utf8_offset(std::string_view text, std::size_t index) noexcept {
    std::size_t pos = 0;
    for (; index > 0 && pos < text.size(); --index) next_code_point(text, pos);
    return pos;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) return text;
    // The byte at cut is the first one left out. While it is a continuation byte, its character
    // began earlier and has to go whole: "a" and a euro sign (61 E2 82 AC) cut at 3 bytes steps
    // back to 1 and leaves "a".
    std::size_t cut = max_bytes;
    while (cut > 0 && is_utf8_continuation(text[cut])) --cut;
    return text.substr(0, cut);
}

std::size_t utf8_invalid_length(std::string_view text, std::size_t pos) noexcept {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t want = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 1;
    // The lead byte narrows the second byte's range (no overlong forms, surrogates or values past U+10FFFF).
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    std::size_t end = pos + 1;
    // Stops at the first byte that could not continue the sequence. F0 9F 98 followed by "A" gives
    // 3; ED A0 80 gives 1, because A0 is above the 9F that ED allows next.
    while (end < text.size() && end - pos < want) {
        const auto b = static_cast<unsigned char>(text[end]);
        const bool second = end == pos + 1;
        if (second ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) break;
        ++end;
    }
    return end - pos;
}

std::string lossy_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (const std::size_t len = utf8_sequence_length(text, pos)) {
            out.append(text, pos, len);
            pos += len;
            continue;
        }
        out += "\xEF\xBF\xBD";
        // The invalid length is at least one, so the loop moves on whatever the bytes are.
        pos += utf8_invalid_length(text, pos);
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and values past the last code point have no UTF-8 form; writing U+FFFD for them
    // keeps the output valid whatever the caller passes.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string display_path(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (is_valid_utf8(text)) return text;
    std::string out;
    out.reserve(text.size() + 8);
    // Here E2 82 with its last byte missing shows two marks, where lossy_utf8 would show one.
    for (std::size_t pos = 0; pos < text.size();) append_utf8(out, next_code_point(text, pos));
    return out;
}

std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    // Going byte by byte cannot split a character: the bytes of a multi-byte sequence are 0x80 or
    // above, match no case here and are copied as they are.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
                else out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace daw::core
