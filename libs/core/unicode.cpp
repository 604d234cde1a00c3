/*
 * Answers questions about characters and maps case in two ways: ASCII by plain comparisons,
 * everything else through a table of ICU functions that is filled once and then shared. Whole
 * texts go from UTF-8 to UTF-16, through ICU and back, because ICU's string functions work on
 * UTF-16. Text must be valid UTF-8 before that conversion, which map_case sees to. Each function
 * tests for ASCII before it touches icu(), and that order keeps the library unopened for plain
 * text.
 */
#include "core/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <optional>

#include "core/shared_library.hpp"
#include "core/utf8.hpp"

namespace daw::core {
namespace {

// ICU is opened at the first character outside ASCII rather than at start (see
// shared_library.hpp): loading it and its data is most of a plain run's start-up, and ASCII,
// which nearly every name and script is, is answered here without it. The header renames each
// function with the library's version ("u_tolower_72"), so the names are looked up expanded.
#define DAW_ICU_FUNCTIONS(X) \
    X(u_strToUpper) X(u_strToLower) X(u_tolower) X(u_toupper) X(u_isUAlphabetic) X(u_isUUppercase) X(u_charType) \
    X(u_hasBinaryProperty)
// The # operator takes its argument unexpanded, so a second macro is needed: DAW_ICU_NAME expands
// the name to its versioned form first and only then passes it here to become text.
#define DAW_ICU_NAME_TEXT(name) #name
#define DAW_ICU_NAME(name) DAW_ICU_NAME_TEXT(name)
#define DAW_ICU_BIND(name) bind_function(library, file, DAW_ICU_NAME(name), table.name);

// The members and the bindings in icu() come from the same list, so a function added to
// DAW_ICU_FUNCTIONS gets both.
struct Icu {
    DAW_ICU_FUNCTIONS(DAW_LIBRARY_MEMBER)
};

const Icu& icu() {
    // A function-local static is initialised once even when several threads arrive together; later
    // calls only return the filled table.
    static const Icu table = load_library_table<Icu>(
        "libicuuc.so." U_ICU_VERSION_SHORT, [](void* library, const char* file, Icu& table) { DAW_ICU_FUNCTIONS(DAW_ICU_BIND) });
    return table;
}

constexpr bool is_ascii_char(char32_t c) noexcept { return c < 0x80; }

constexpr char lower_ascii_char(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char upper_ascii_char(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The cast matters where char is signed: there a byte such as 0xC3 is negative and would pass for
// less than 0x80.
bool is_ascii(std::string_view text) noexcept {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::u16string to_utf16(std::string_view valid) {
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 needs bytes: sequences of one to three bytes give
    // one unit, four bytes give two. One reservation is therefore enough.
    out.reserve(valid.size());
    for (std::size_t pos = 0; pos < valid.size();) {
        const char32_t c = next_code_point(valid, pos);
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // Code points from U+10000 up take a surrogate pair: U+1F600 becomes D83D DE00.
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return out;
}

// U16_NEXT advances i by one or two units and joins a surrogate pair into one code point. A lone
// surrogate comes out as itself, and append_utf8 then writes U+FFFD for it.
void append_utf16(std::string& out, const char16_t* text, std::int32_t length) {
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(text, i, length, c);
        append_utf8(out, static_cast<char32_t>(c));
    }
}

// ICU's full case mapping of a UTF-16 text; nothing on failure.
std::optional<std::u16string> map_utf16(const std::u16string& in, bool upper) {
    // Full case mapping at most triples a text (one code unit to three); the retry covers the rest.
    std::u16string out(in.size() * 3 + 4, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        auto* dst = reinterpret_cast<UChar*>(out.data());
        const auto* src = reinterpret_cast<const UChar*>(in.data());
        const auto dst_size = static_cast<std::int32_t>(out.size());
        const auto src_size = static_cast<std::int32_t>(in.size());
        const std::int32_t length = upper ? icu().u_strToUpper(dst, dst_size, src, src_size, "", &status)
                                          : icu().u_strToLower(dst, dst_size, src, src_size, "", &status);
        // On overflow ICU returns the length it needs, so the second attempt has a buffer of
        // exactly that size. A missing terminating zero is only a warning to ICU, which U_FAILURE
        // lets through.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length), u'\0');
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

std::string map_case(std::string_view text, bool upper) {
    std::string out(text);
    if (is_ascii(text)) {
        for (char& c : out) c = upper ? upper_ascii_char(c) : lower_ascii_char(c);
        return out;
    }
    // Replacing bad bytes here gives one U+FFFD for each maximal invalid subpart; leaving them to
    // next_code_point in to_utf16 would give one for each byte.
    if (!is_valid_utf8(text)) out = lossy_utf8(text);
    const auto mapped = map_utf16(to_utf16(out), upper);
    // When ICU fails, the caller gets the text in its old case, but already valid UTF-8.
    if (!mapped) return out;
    std::string result;
    result.reserve(mapped->size());
    append_utf16(result, mapped->data(), static_cast<std::int32_t>(mapped->size()));
    return result;
}

}  // namespace

std::string to_lower(std::string_view text) { return map_case(text, false); }
std::string to_upper(std::string_view text) { return map_case(text, true); }

char32_t simple_lower(char32_t c) noexcept {
    if (is_ascii_char(c)) return static_cast<char32_t>(lower_ascii_char(static_cast<char>(c)));
    return static_cast<char32_t>(icu().u_tolower(static_cast<UChar32>(c)));
}

char32_t simple_upper(char32_t c) noexcept {
    if (is_ascii_char(c)) return static_cast<char32_t>(upper_ascii_char(static_cast<char>(c)));
    return static_cast<char32_t>(icu().u_toupper(static_cast<UChar32>(c)));
}

void append_lower(std::string& out, char32_t c) {
    if (is_ascii_char(c)) {
        out.push_back(lower_ascii_char(static_cast<char>(c)));
        return;
    }
    // Beyond U+10FFFF there is no surrogate pair to build, so the value skips ICU and append_utf8
    // writes U+FFFD.
    if (c > 0x10FFFF) {
        append_utf8(out, c);
        return;
    }
    UChar src[2];
    std::int32_t src_length = 0;
    U16_APPEND_UNSAFE(src, src_length, static_cast<UChar32>(c));
    // The mapping of one character can be longer than the character: U+0130 becomes "i" and a
    // combining dot, two units. If ICU reports a failure, the character is appended unmapped.
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = icu().u_strToLower(dst, 8, src, src_length, "", &status);
    if (U_FAILURE(status) || length > 8) {
        append_utf8(out, c);
        return;
    }
    append_utf16(out, reinterpret_cast<const char16_t*>(dst), length);
}

bool is_alphabetic(char32_t c) noexcept {
    if (is_ascii_char(c)) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return icu().u_isUAlphabetic(static_cast<UChar32>(c));
}

bool is_uppercase(char32_t c) noexcept {
    if (is_ascii_char(c)) return c >= U'A' && c <= U'Z';
    return icu().u_isUUppercase(static_cast<UChar32>(c));
}

bool is_numeric(char32_t c) noexcept {
    if (is_ascii_char(c)) return c >= U'0' && c <= U'9';
    const auto type = icu().u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool needs_unicode_escape(char32_t c) noexcept {
    // In ASCII only the controls: no format, separator or combining characters there.
    if (is_ascii_char(c)) return c < 0x20 || c == 0x7F;
    switch (icu().u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SURROGATE:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        // The plain space has been answered in the ASCII branch, so the spaces that arrive here,
        // such as U+00A0, are escaped.
        case U_SPACE_SEPARATOR:
            return c != U' ';
        default:
            // Extending marks such as U+0301 would attach to the character before them in the
            // quoted text, so they are escaped; a letter such as U+00E9 is shown as itself.
            return icu().u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) != 0;
    }
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower_ascii_char(c);
    return out;
}

bool equal_ascii_nocase(std::string_view a, std::string_view b) noexcept {
    // Folding a letter's case never changes the byte count, so texts of different length cannot
    // match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_ascii_char(a[i]) != lower_ascii_char(b[i])) return false;
    return true;
}

}  // namespace daw::core
