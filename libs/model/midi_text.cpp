/*
 * Converts names between UTF-8 and the one-byte encodings used in MIDI files. On the way out,
 * transliterate_cyrillic rewrites what the target lacks and still returns UTF-8, and
 * encode_midi_text turns such text into bytes. Both ask byte_in what the target holds, so
 * characters kept by the first step have a byte in the second. On the way in, decode_midi_text
 * tries UTF-8 and otherwise picks a code page for decode_code_page. The two tables serve both
 * directions, so a changed entry alters reading and writing alike.
 */
#include "model/midi_text.hpp"

#include <array>
#include <optional>

#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace daw::model {
namespace {

// Windows-1251 bytes 0x80..0xBF (0 where the code page leaves the byte undefined).
constexpr std::array<char16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Windows-1252 bytes 0x80..0x9F.
constexpr std::array<char16_t, 32> kCp1252Low = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178};

// The inverse of the Windows-1251 branch of decode_code_page. U+0410..U+044F fill the bytes
// 0xC0..0xFF in one run, so U+0416 gives 0x416 - 0x350 = 0xC6. Other characters are searched in
// the table, where the index gives the byte: U+0451 stands at index 56 and gives 0xB8.
std::optional<std::uint8_t> cp1251_byte(char32_t c) {
    if (c >= 0x0410 && c <= 0x044F) return static_cast<std::uint8_t>(c - 0x350);
    for (std::size_t i = 0; i < kCp1251High.size(); ++i)
        if (kCp1251High[i] != 0 && kCp1251High[i] == c) return static_cast<std::uint8_t>(0x80 + i);
    return std::nullopt;
}

// From 0xA0 up the byte equals the code point; only 0x80..0x9F need the table, as with U+20AC at
// index 0, which gives 0x80. Zero entries are skipped because they mark undefined bytes, not
// U+0000.
std::optional<std::uint8_t> cp1252_byte(char32_t c) {
    if (c >= 0x00A0 && c <= 0x00FF) return static_cast<std::uint8_t>(c);
    for (std::size_t i = 0; i < kCp1252Low.size(); ++i)
        if (kCp1252Low[i] != 0 && kCp1252Low[i] == c) return static_cast<std::uint8_t>(0x80 + i);
    return std::nullopt;
}

// Latin and Utf8 both reach the last return, so for them only ASCII has a byte.
std::optional<std::uint8_t> byte_in(char32_t c, MidiTextEncoding encoding) {
    if (c < 0x80) return static_cast<std::uint8_t>(c);
    if (encoding == MidiTextEncoding::Cp1251) return cp1251_byte(c);
    if (encoding == MidiTextEncoding::Cp1252) return cp1252_byte(c);
    return std::nullopt;
}

// Cyrillic letters by their lower-case form.
std::optional<std::string_view> cyrillic_replacement(char32_t lower) {
    switch (lower) {
        case 0x0430: return "a";
        case 0x0431: return "b";
        case 0x0432: return "v";
        case 0x0433: case 0x0491: return "g";
        case 0x0434: return "d";
        case 0x0435: case 0x044D: return "e";
        case 0x0436: return "zh";
        case 0x0437: return "z";
        case 0x0438: case 0x0456: return "i";
        case 0x0439: case 0x044B: return "y";
        case 0x043A: return "k";
        case 0x043B: return "l";
        case 0x043C: return "m";
        case 0x043D: return "n";
        case 0x043E: return "o";
        case 0x043F: return "p";
        case 0x0440: return "r";
        case 0x0441: return "s";
        case 0x0442: return "t";
        case 0x0443: case 0x045E: return "u";
        case 0x0444: return "f";
        case 0x0445: return "kh";
        case 0x0446: return "ts";
        case 0x0447: return "ch";
        case 0x0448: return "sh";
        case 0x0449: return "shch";
        // An empty replacement is a match that drops the character; nullopt means no match and
        // sends the caller on to other_replacement.
        case 0x044A: case 0x044C: return "";
        case 0x044E: return "yu";
        case 0x044F: return "ya";
        case 0x0451: return "yo";
        case 0x0452: return "dj";
        case 0x0453: return "gj";
        case 0x0454: return "ye";
        case 0x0455: case 0x045F: return "dz";
        case 0x0457: return "yi";
        case 0x0458: return "j";
        case 0x0459: return "lj";
        case 0x045A: return "nj";
        case 0x045B: return "c";
        case 0x045C: return "kj";
        default: return std::nullopt;
    }
}

// Other characters, matched as they stand.
std::string_view other_replacement(char32_t c) {
    if (c >= 0x00C0 && c <= 0x00C5) return "A";
    if (c >= 0x00C8 && c <= 0x00CB) return "E";
    if (c >= 0x00CC && c <= 0x00CF) return "I";
    // The range is split around U+00D7, the multiplication sign, which the switch below turns into
    // "x".
    if ((c >= 0x00D2 && c <= 0x00D6) || c == 0x00D8) return "O";
    if (c >= 0x00D9 && c <= 0x00DC) return "U";
    if (c >= 0x00E0 && c <= 0x00E5) return "a";
    if (c >= 0x00E8 && c <= 0x00EB) return "e";
    if (c >= 0x00EC && c <= 0x00EF) return "i";
    if ((c >= 0x00F2 && c <= 0x00F6) || c == 0x00F8) return "o";
    if (c >= 0x00F9 && c <= 0x00FC) return "u";
    switch (c) {
        case 0x00A0: case 0x2009: case 0x202F: return " ";
        case 0x00AB: case 0x00BB: case 0x201C: case 0x201D: case 0x201E: return "\"";
        case 0x2018: case 0x2019: case 0x201A: case 0x2039: case 0x203A: return "'";
        case 0x2013: case 0x2014: case 0x2212: return "-";
        case 0x2026: return "...";
        case 0x00B7: case 0x2022: return "*";
        case 0x00A9: return "(C)";
        case 0x00AE: return "(R)";
        case 0x2122: return "(TM)";
        case 0x00B0: return "deg";
        case 0x00B1: return "+-";
        case 0x00D7: return "x";
        case 0x20AC: return "EUR";
        case 0x2116: return "No";
        case 0x00C6: return "AE";
        case 0x00C7: return "C";
        case 0x00D0: return "D";
        case 0x00D1: return "N";
        case 0x00DD: case 0x0178: return "Y";
        case 0x00DE: return "Th";
        case 0x00DF: return "ss";
        case 0x00E6: return "ae";
        case 0x00E7: return "c";
        case 0x00F0: return "d";
        case 0x00F1: return "n";
        case 0x00FD: case 0x00FF: return "y";
        case 0x00FE: return "th";
        case 0x0152: return "OE";
        case 0x0153: return "oe";
        case 0x0160: return "S";
        case 0x0161: return "s";
        case 0x017D: return "Z";
        case 0x017E: return "z";
        case 0x0192: return "f";
        // A soft hyphen vanishes instead of becoming "?".
        case 0x00AD: return "";
        default: return "?";
    }
}

// Characters of a text; a byte that breaks UTF-8 stands for U+FFFD.
std::vector<char32_t> characters(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    // next_code_point moves i forward itself, so the loop has no step of its own.
    for (std::size_t i = 0; i < text.size();) out.push_back(core::next_code_point(text, i));
    return out;
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Works on an array of characters, not on bytes, because the capitals of a replacement depend on
// the characters before and after it.
std::string transliterate_cyrillic(std::string_view text, MidiTextEncoding encoding) {
    if (encoding == MidiTextEncoding::Utf8) return std::string(text);
    const std::vector<char32_t> chars = characters(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        // Kept characters are written back as UTF-8, not as target bytes; the result still has to
        // pass through encode_midi_text.
        if (c < 0x80 || (encoding != MidiTextEncoding::Latin && byte_in(c, encoding))) {
            core::append_utf8(out, c);
            continue;
        }
        // The Cyrillic table lists lower-case forms only, so a capital is looked up by its lower
        // form and recognised by lower != c.
        const auto lower = core::simple_lower(c);
        if (auto replacement = cyrillic_replacement(lower)) {
            if (lower == c || replacement->empty()) {
                out += *replacement;
                continue;
            }
            // Decides between "Shch" and "SHCH" for a capital. The next character counts if it is
            // a letter, otherwise the previous one: "ЩИ" gives "SHCHI", "Щи" gives "Shchi", and
            // the final letter of "БОРЩ" looks back and gives "BORSHCH". A capital standing alone
            // has no neighbour and gives "Shch".
            std::optional<char32_t> neighbour;
            if (i + 1 < chars.size() &&
                (is_ascii_letter(chars[i + 1]) || (chars[i + 1] > 0xA9 && core::is_alphabetic(chars[i + 1]))))
                neighbour = chars[i + 1];
            else if (i > 0)
                neighbour = chars[i - 1];
            const bool all_capitals =
                neighbour && ((*neighbour >= 'A' && *neighbour <= 'Z') ||
                              (*neighbour > 0xBF && core::is_uppercase(*neighbour)));
            // The first letter is raised in any case, so the neighbour matters only for
            // replacements of two or more letters. The arithmetic needs replacements made of a to
            // z alone, which holds for the Cyrillic table.
            for (std::size_t k = 0; k < replacement->size(); ++k) {
                const char r = (*replacement)[k];
                out += (k == 0 || all_capitals) ? static_cast<char>(r - 'a' + 'A') : r;
            }
            continue;
        }
        // Passes c, not its lower form, because that table has separate entries for capitals and
        // small letters.
        out += other_replacement(c);
    }
    return out;
}

// Text already transliterated for the same one-byte encoding gains no new "?" here. With Utf8
// every non-ASCII character would become "?", as byte_in has no byte for it.
std::vector<std::uint8_t> encode_midi_text(std::string_view text, MidiTextEncoding encoding) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size());
    for (char32_t c : characters(text)) out.push_back(byte_in(c, encoding).value_or(static_cast<std::uint8_t>('?')));
    return out;
}

std::string decode_code_page(std::span<const std::uint8_t> bytes, CodePage code_page) {
    std::string out;
    // Two bytes per input byte is an estimate, not a limit: U+20AC takes three in UTF-8, and the
    // string then grows.
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        char32_t c = b;
        if (b >= 0x80) {
            if (code_page == CodePage::Windows1251)
                c = b >= 0xC0 ? static_cast<char32_t>(0x0410 + (b - 0xC0)) : kCp1251High[b - 0x80];
            else
                c = b >= 0xA0 ? static_cast<char32_t>(b) : kCp1252Low[b - 0x80];
            // A zero from the tables marks an undefined byte, such as 0x98 in Windows-1251. The
            // test stays inside the high-byte branch so that a real zero byte remains U+0000.
            if (c == 0) c = 0xFFFD;
        }
        core::append_utf8(out, c);
    }
    return out;
}

std::string decode_midi_text(std::span<const std::uint8_t> bytes) {
    const std::string_view as_text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Plain ASCII is valid UTF-8 and also returns here, so the counting below sees only names with
    // at least one high byte.
    if (core::is_valid_utf8(as_text)) {
        if (as_text.starts_with("\xEF\xBB\xBF")) return std::string(as_text.substr(3));
        return std::string(as_text);
    }
    // Votes word by word: Cyrillic words consist mainly of high bytes, while western words have a
    // few accented letters among ASCII ones. Bytes 43 61 66 E9 have one high and three ASCII
    // letters and count as western; CF E5 F1 ED FF has five high and counts as Cyrillic.
    std::size_t cyrillic = 0, western = 0, high = 0, ascii = 0;
    // A word without high bytes votes for neither side, so runs of separators do no harm. A lone
    // high byte counts as western, since Cyrillic needs two.
    auto end_word = [&] {
        if (high >= 2 && high > ascii)
            ++cyrillic;
        else if (high >= 1)
            ++western;
        high = ascii = 0;
    };
    for (std::uint8_t b : bytes) {
        // 0xA8 and 0xB8 are the letters U+0401 and U+0451 in Windows-1251, the ones outside the
        // main run that are counted as letters here.
        if (b >= 0xC0 || b == 0xA8 || b == 0xB8)
            ++high;
        else if (is_ascii_letter(b))
            ++ascii;
        else
            end_word();
    }
    // The last word has no separator after it to close it.
    end_word();
    // A tie goes to Windows-1251, but only with at least one Cyrillic word; with no votes at all
    // Windows-1252 is used.
    const bool use_1251 = cyrillic >= 1 && cyrillic >= western;
    return decode_code_page(bytes, use_1251 ? CodePage::Windows1251 : CodePage::Windows1252);
}

}  // namespace daw::model
