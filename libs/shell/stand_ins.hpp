#pragma once
// Characters past U+FFFF (emoji, the musical symbols, mathematical letters) as the toolkit draws
// them. Its characters are 16-bit: it reads every such character of a text as the replacement
// sign before any font is asked. Each one drawn is given a point of the private-use block below
// U+FFFF to stand in for it, under which the atlas bakes its glyph (fonts.cpp), and the toolkit's
// reading of UTF-8 as it measures and draws text gives that point (the linker routes the
// toolkit's text drawing through it). Only what is drawn changes: the texts themselves, the
// accessibility tree, what is saved, copied or sent keep the real characters.
//
// A text field edits its text as the toolkit's 16-bit characters: it reads the text with the
// stand-ins as well and writes each back as the character it stands for, so that renaming a track
// keeps its emoji; the same reading and writing carry a copy to the clipboard and a paste from it.
// An emoji typed still arrives as the replacement sign: the toolkit's input queue holds 16 bits.
//
// A private-use character in a text (a user's own, which only a font of its own gives a meaning)
// draws as the replacement sign, as one no font holds, so that it never shows as an emoji. A
// field keeps it, and its point then stands for no emoji; one whose point stands for an emoji
// already becomes the replacement sign there, as does one pasted. (The toolkit's fields drop a
// private-use character typed.)
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace daw::shell {

inline constexpr char32_t kFirstStandIn = 0xE000;
inline constexpr char32_t kLastStandIn = 0xF8FF;
inline constexpr char32_t kReplacementSign = 0xFFFD;
// What a character past U+FFFF that takes no room is drawn as: the zero width space, which every
// font of the atlas has as a glyph that draws nothing.
inline constexpr char32_t kDrawnAsNothing = 0x200B;

constexpr bool is_stand_in_point(char32_t c) noexcept { return c >= kFirstStandIn && c <= kLastStandIn; }

// The characters past U+FFFF that only change the one before them: the skin tones of a hand or a
// face (the emoji reads better alone than followed by a swatch of colour), the tags of a region's
// flag and the language tag. They draw nothing.
constexpr bool draws_as_nothing(char32_t c) noexcept {
    return (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F);
}

class StandIns {
public:
    // The one table of the process, shared by every window and the atlas's bakes (any thread).
    static StandIns& shared();

    // The point that stands in for `c` (past U+FFFF), given at the first ask; kDrawnAsNothing for
    // one that draws nothing, the replacement sign once the block is used up.
    char32_t point_for(char32_t c);
    // The point a text field edits `c` (past U+FFFF) as: point_for's, and for one that draws
    // nothing a point of its own too, so that the field writes it back rather than losing it (no
    // glyph is baked there: the field shows it as the replacement sign while it edits).
    char32_t field_point_for(char32_t c);
    // The same without giving one.
    std::optional<char32_t> known_point(char32_t c) const;
    // The characters given a point since the last call, in the order they were met.
    std::vector<char32_t> take_new();
    // Gives `c` the point an atlas baked elsewhere has its glyph under (the cached atlas): false
    // when either is given to another already.
    bool take(char32_t c, char32_t point);
    // The character past U+FFFF the point stands for, if it stands for one.
    std::optional<char32_t> stood_for(char32_t point) const;
    // Keeps the point for a private-use character of a text a field edits, so that no emoji is
    // given it: false when it stands for one already.
    bool keep_private(char32_t point);
    // Every character with its point, in the order of the points.
    std::vector<std::pair<char32_t, char32_t>> all() const;

private:
    StandIns() : holders_(kLastStandIn - kFirstStandIn + 1, 0) {}
    char32_t give_point(char32_t c, bool to_bake);
    mutable std::mutex mutex_;
    std::unordered_map<char32_t, char32_t> points_;
    // The character each point stands in for, 0 while free, the point itself while a field holds
    // it as the private-use character it is.
    std::vector<char32_t> holders_;
    char32_t next_ = kFirstStandIn;
    std::vector<char32_t> new_;
};

// How one character of UTF-8 is drawn: the toolkit's own reading, with the stand-in for a
// character past U+FFFF and the replacement sign for a private-use one. `out` gets the character
// and the bytes read are returned, as by the toolkit's reader.
int drawn_character(unsigned int* out, const char* text, const char* text_end);

// A field's text as the toolkit's 16-bit characters, the stand-ins for those past U+FFFF, and
// back, as its own conversions do (buffer sizes, the 0 that ends them, what they return).
int field_characters_from_utf8(unsigned short* out, int out_size, const char* text, const char* text_end,
                               const char** rest);
int field_characters_to_utf8(char* out, int out_size, const unsigned short* text, const unsigned short* text_end);
int field_characters_utf8_size(const unsigned short* text, const unsigned short* text_end);

}  // namespace daw::shell
