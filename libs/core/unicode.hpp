#pragma once
// Character properties and case mapping from the Unicode character database (through ICU), and
// the ASCII-only case helpers for keywords and units. Case mapping is language-neutral: the
// user's locale never changes how a name is matched or shown.
#include <string>
#include <string_view>

namespace daw::core {

// Full case mapping of the whole text ("straße" to "STRASSE", a final capital sigma to "ς").
// Bytes that are not UTF-8 are first replaced as by lossy_utf8.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Simple (one character to one character) case mapping.
char32_t simple_lower(char32_t c) noexcept;
char32_t simple_upper(char32_t c) noexcept;

// Full lower-case mapping of one character taken on its own (no context: a capital sigma
// becomes "σ"), appended as UTF-8.
void append_lower(std::string& out, char32_t c);

bool is_alphabetic(char32_t c) noexcept;  // the Alphabetic property
bool is_uppercase(char32_t c) noexcept;   // the Uppercase property
bool is_numeric(char32_t c) noexcept;     // a decimal digit, letter number or other number

// Whether a quoted text shows the character as a "\u{...}" escape rather than itself: combining
// marks (Grapheme_Extend) and every character that does not print (controls, format characters,
// surrogates, private use, unassigned, line and paragraph separators, and every space separator
// but the plain space).
bool needs_unicode_escape(char32_t c) noexcept;

// ASCII letters only; every other byte stays as it is.
std::string ascii_lower(std::string_view text);
bool equal_ascii_nocase(std::string_view a, std::string_view b) noexcept;

}  // namespace daw::core
