#pragma once
// Strict UTF-8 checks and decoding for text that arrives from outside (saved states, scripts,
// user-typed code). Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
#include <cstddef>
#include <filesystem>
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

// Whether the byte continues a multi-byte sequence (10xxxxxx) rather than beginning a character.
constexpr bool is_utf8_continuation(char byte) noexcept { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Length of the valid sequence that begins at `pos`, or 0 when the bytes there do not begin one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos = 0) noexcept;

// Characters in the text, counted as next_code_point steps through it.
std::size_t utf8_length(std::string_view text) noexcept;

// Byte offset of the character at `index` (text.size() when the text has fewer characters).
std::size_t utf8_offset(std::string_view text, std::size_t index) noexcept;

// The longest start of the text of at most `max_bytes` bytes that does not split a character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept;

// Length of the maximal invalid subpart at `pos`, where utf8_sequence_length finds no valid
// sequence: the lead byte and the continuation bytes that could still have completed it (at
// least one byte).
std::size_t utf8_invalid_length(std::string_view text, std::size_t pos) noexcept;

// The text with each maximal invalid subpart (a lead byte and the continuation bytes that could
// still have completed it, or a single stray byte) replaced by one U+FFFD: a character cut
// short costs one mark, not one per byte. Valid text comes back unchanged.
std::string lossy_utf8(std::string_view text);

// A path as UTF-8 text for messages: a name that is not UTF-8 (any bytes are allowed in file
// names) shows U+FFFD for each byte that is not, so the text stays valid wherever it goes.
std::string display_path(const std::filesystem::path& path);

// The text in double quotes with quotes, backslashes and control bytes escaped ("\n", "\t",
// "\r", "\0", others as "\u{1b}"), as messages quote what the user typed.
std::string quoted_text(std::string_view text);

}  // namespace daw::core
