/*
 * Lets the 16-bit toolkit draw and edit characters past U+FFFF by giving each a private-use point
 * when it is first read. The functions at the end take over the toolkit's calls: reading for
 * drawing goes through drawn_character, a field's text through the two conversions and their size
 * count, and all of them consult the one StandIns table. A mutex guards the table, and a point's
 * holder, once set, is neither changed nor freed, so 16-bit text read earlier keeps its meaning
 * while the process runs.
 */
#include "shell/stand_ins.hpp"

#include <algorithm>

// The toolkit's reader of one character of UTF-8, which its font code (measuring, wrapping and
// drawing text) calls from another of its objects; the link routes those calls to
// read_drawn_character below (libs/shell/CMakeLists.txt) and names the reader itself thus.
extern "C" int toolkit_read_character(unsigned int* out, const char* text, const char* text_end) asm(
    "__real__Z18ImTextCharFromUtf8PjPKcS1_");
// The linker's wrap naming: calls to the toolkit's function arrive at __wrap_ plus its mangled
// name, while __real_ plus that name still reaches the original. The mangled part encodes the
// parameter types, so a toolkit built with wider characters would name its conversions differently
// and the ones below would not catch them.
extern "C" int read_drawn_character(unsigned int* out, const char* text, const char* text_end) asm(
    "__wrap__Z18ImTextCharFromUtf8PjPKcS1_");
// And its conversions of a text field's text, which its widgets call.
extern "C" int read_field_text(unsigned short* out, int out_size, const char* text, const char* text_end,
                               const char** rest) asm("__wrap__Z17ImTextStrFromUtf8PtiPKcS1_PS1_");
extern "C" int write_field_text(char* out, int out_size, const unsigned short* text, const unsigned short* text_end) asm(
    "__wrap__Z15ImTextStrToUtf8PciPKtS1_");
extern "C" int field_text_size(const unsigned short* text, const unsigned short* text_end) asm(
    "__wrap__Z27ImTextCountUtf8BytesFromStrPKtS0_");

namespace daw::shell {

StandIns& StandIns::shared() {
    static StandIns table;
    return table;
}

char32_t StandIns::point_for(char32_t c) {
    if (draws_as_nothing(c)) return kDrawnAsNothing;
    return give_point(c, true);
}

// Unlike in point_for, a skin tone gets a point here, but it does not enter new_, so take_new does
// not report it.
char32_t StandIns::field_point_for(char32_t c) { return give_point(c, !draws_as_nothing(c)); }

// Finds or hands out the point under one lock, so two threads asking for the same character get
// the same point. next_ only moves up, and the loop steps over points set by take or keep_private:
// with U+E000 taken beforehand, the first new character gets U+E001.
char32_t StandIns::give_point(char32_t c, bool to_bake) {
    std::lock_guard lock(mutex_);
    if (auto at = points_.find(c); at != points_.end()) return at->second;
    while (next_ <= kLastStandIn && holders_[next_ - kFirstStandIn] != 0) ++next_;
    // The block has 6400 points. Once it is used up nothing is recorded, and characters already in
    // points_ keep theirs.
    if (next_ > kLastStandIn) return kReplacementSign;
    const char32_t point = next_++;
    holders_[point - kFirstStandIn] = c;
    points_.emplace(c, point);
    if (to_bake) new_.push_back(c);
    return point;
}

std::optional<char32_t> StandIns::known_point(char32_t c) const {
    // Answered before the table, even when a field has given the character a point of its own.
    if (draws_as_nothing(c)) return kDrawnAsNothing;
    std::lock_guard lock(mutex_);
    if (auto at = points_.find(c); at != points_.end()) return at->second;
    return std::nullopt;
}

std::vector<char32_t> StandIns::take_new() {
    std::lock_guard lock(mutex_);
    // Handing over and emptying under one lock means a character added by another thread waits for
    // the next call instead of being lost.
    return std::exchange(new_, {});
}

bool StandIns::take(char32_t c, char32_t point) {
    if (!is_stand_in_point(point) || c <= 0xFFFF || draws_as_nothing(c)) return false;
    std::lock_guard lock(mutex_);
    char32_t& holder = holders_[point - kFirstStandIn];
    // Looked up before the holder is tested, so that taking the same pair a second time succeeds.
    if (auto at = points_.find(c); at != points_.end()) return at->second == point;
    if (holder != 0) return false;
    // next_ can stay where it is, since give_point steps over held points.
    holder = c;
    points_.emplace(c, point);
    return true;
}

std::optional<char32_t> StandIns::stood_for(char32_t point) const {
    if (!is_stand_in_point(point)) return std::nullopt;
    std::lock_guard lock(mutex_);
    const char32_t holder = holders_[point - kFirstStandIn];
    // Covers both a free point (0) and one kept as a private-use character, whose holder is the
    // point itself.
    if (holder <= 0xFFFF) return std::nullopt;
    return holder;
}

bool StandIns::keep_private(char32_t point) {
    if (!is_stand_in_point(point)) return false;
    std::lock_guard lock(mutex_);
    char32_t& holder = holders_[point - kFirstStandIn];
    // Only holders_ is written, so all() does not list a kept point.
    if (holder == 0) holder = point;
    return holder == point;
}

std::vector<std::pair<char32_t, char32_t>> StandIns::all() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<char32_t, char32_t>> pairs(points_.begin(), points_.end());
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return pairs;
}

namespace {

bool continues(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

namespace {

// The character past U+FFFF that `length` bytes of UTF-8 the toolkit read hold, if they do.
std::optional<char32_t> far_character(const char* text, int length) {
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    // The length is tested first, so the later bytes are looked at only when the toolkit has read
    // four.
    if (length != 4 || (b[0] & 0xF8) != 0xF0 || !continues(b[1]) || !continues(b[2]) || !continues(b[3]))
        return std::nullopt;
    // F0 9F 8E B5 gives 0 + 0x1F000 + 0x380 + 0x35, which is U+1F3B5.
    const char32_t c = (char32_t(b[0] & 0x07) << 18) | (char32_t(b[1] & 0x3F) << 12) | (char32_t(b[2] & 0x3F) << 6) |
                       char32_t(b[3] & 0x3F);
    // Refuses a character spelt in more bytes than it needs, and values past the end of Unicode:
    // F4 90 80 80 would be U+110000.
    if (c <= 0xFFFF || c > 0x10FFFF) return std::nullopt;
    return c;
}

}  // namespace

// Only *out is changed after the toolkit's reading; the length stays its own, so its walk through
// the text keeps in step.
int drawn_character(unsigned int* out, const char* text, const char* text_end) {
    const int length = toolkit_read_character(out, text, text_end);
    if (const std::optional<char32_t> c = far_character(text, length))
        *out = StandIns::shared().point_for(*c);
    else if (length == 3 && is_stand_in_point(*out))
        *out = kReplacementSign;
    return length;
}

namespace {

// A field's reading of one character: the stand-in past U+FFFF (one that draws nothing too), a
// private-use one kept.
int field_character(unsigned int* out, const char* text, const char* text_end) {
    const int length = drawn_character(out, text, text_end);
    // A real U+200B in the text gives the same value, but far_character finds no four-byte
    // character there and it stays.
    if (*out == kDrawnAsNothing)
        if (const std::optional<char32_t> c = far_character(text, length)) *out = StandIns::shared().field_point_for(*c);
    if (length == 3 && *out == kReplacementSign) {
        const auto* b = reinterpret_cast<const unsigned char*>(text);
        // drawn_character has already replaced a private-use value, so it is decoded again from
        // the bytes: EE 80 80 gives U+E000. A U+FFFD written in the text decodes to itself and
        // stays.
        const char32_t c = (char32_t(b[0] & 0x0F) << 12) | (char32_t(b[1] & 0x3F) << 6) | char32_t(b[2] & 0x3F);
        if (is_stand_in_point(c) && StandIns::shared().keep_private(c)) *out = c;
    }
    return length;
}

// The character a field's 16-bit one is written back as.
char32_t written_character(unsigned short c) {
    if (!is_stand_in_point(c)) return c;
    return StandIns::shared().stood_for(c).value_or(c);
}

int utf8_size(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

// Each character becomes one 16-bit unit, so the result counts characters, without the ending 0.
// The buffer needs room for at least that 0, which is written in every case.
int field_characters_from_utf8(unsigned short* out, int out_size, const char* text, const char* text_end,
                               const char** rest) {
    unsigned short* at = out;
    unsigned short* const end = out + out_size;
    while (at < end - 1 && (!text_end || text < text_end) && *text) {
        unsigned int c = 0;
        text += field_character(&c, text, text_end);
        if (c == 0) break;
        *at++ = static_cast<unsigned short>(c);
    }
    *at = 0;
    if (rest) *rest = text;
    return static_cast<int>(at - out);
}

int field_characters_to_utf8(char* out, int out_size, const unsigned short* text, const unsigned short* text_end) {
    char* at = out;
    const char* const end = out + out_size;
    while (at < end - 1 && (!text_end || text < text_end) && *text) {
        const char32_t c = written_character(*text++);
        const int size = utf8_size(c);
        if (end - at - 1 < size) continue;  // as the toolkit's: a character that does not fit is left out
        if (size == 1) {
            *at++ = static_cast<char>(c);
            continue;
        }
        static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
        // Fills the continuation bytes from the last to the first, six bits each: U+1F3B5 gives
        // B5, 8E, 9F, and then the lead byte F0 with the top bits, here 0.
        for (int i = size - 1; i > 0; --i) at[i] = static_cast<char>(0x80 | ((c >> (6 * (size - 1 - i))) & 0x3F));
        at[0] = static_cast<char>(kLead[size] | (c >> (6 * (size - 1))));
        at += size;
    }
    *at = 0;
    return static_cast<int>(at - out);
}

int field_characters_utf8_size(const unsigned short* text, const unsigned short* text_end) {
    int size = 0;
    while ((!text_end || text < text_end) && *text) size += utf8_size(written_character(*text++));
    return size;
}

}  // namespace daw::shell

extern "C" int read_field_text(unsigned short* out, int out_size, const char* text, const char* text_end,
                               const char** rest) {
    return daw::shell::field_characters_from_utf8(out, out_size, text, text_end, rest);
}

extern "C" int write_field_text(char* out, int out_size, const unsigned short* text, const unsigned short* text_end) {
    return daw::shell::field_characters_to_utf8(out, out_size, text, text_end);
}

extern "C" int field_text_size(const unsigned short* text, const unsigned short* text_end) {
    return daw::shell::field_characters_utf8_size(text, text_end);
}

extern "C" int read_drawn_character(unsigned int* out, const char* text, const char* text_end) {
    return daw::shell::drawn_character(out, text, text_end);
}
