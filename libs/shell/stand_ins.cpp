#include "shell/stand_ins.hpp"

#include <algorithm>

// The toolkit's reader of one character of UTF-8, which its font code (measuring, wrapping and
// drawing text) calls from another of its objects; the link routes those calls to
// read_drawn_character below (libs/shell/CMakeLists.txt) and names the reader itself thus.
extern "C" int toolkit_read_character(unsigned int* out, const char* text, const char* text_end) asm(
    "__real__Z18ImTextCharFromUtf8PjPKcS1_");
extern "C" int read_drawn_character(unsigned int* out, const char* text, const char* text_end) asm(
    "__wrap__Z18ImTextCharFromUtf8PjPKcS1_");

namespace daw::shell {

StandIns& StandIns::shared() {
    static StandIns table;
    return table;
}

char32_t StandIns::point_for(char32_t c) {
    if (draws_as_nothing(c)) return kDrawnAsNothing;
    std::lock_guard lock(mutex_);
    if (auto at = points_.find(c); at != points_.end()) return at->second;
    while (next_ <= kLastStandIn && holders_[next_ - kFirstStandIn] != 0) ++next_;
    if (next_ > kLastStandIn) return kReplacementSign;
    const char32_t point = next_++;
    holders_[point - kFirstStandIn] = c;
    points_.emplace(c, point);
    new_.push_back(c);
    return point;
}

std::optional<char32_t> StandIns::known_point(char32_t c) const {
    if (draws_as_nothing(c)) return kDrawnAsNothing;
    std::lock_guard lock(mutex_);
    if (auto at = points_.find(c); at != points_.end()) return at->second;
    return std::nullopt;
}

std::vector<char32_t> StandIns::take_new() {
    std::lock_guard lock(mutex_);
    return std::exchange(new_, {});
}

bool StandIns::take(char32_t c, char32_t point) {
    if (!is_stand_in_point(point) || c <= 0xFFFF || draws_as_nothing(c)) return false;
    std::lock_guard lock(mutex_);
    char32_t& holder = holders_[point - kFirstStandIn];
    if (auto at = points_.find(c); at != points_.end()) return at->second == point;
    if (holder != 0) return false;
    holder = c;
    points_.emplace(c, point);
    return true;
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

int drawn_character(unsigned int* out, const char* text, const char* text_end) {
    const int length = toolkit_read_character(out, text, text_end);
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    if (length == 4 && (b[0] & 0xF8) == 0xF0 && continues(b[1]) && continues(b[2]) && continues(b[3])) {
        const char32_t c = (char32_t(b[0] & 0x07) << 18) | (char32_t(b[1] & 0x3F) << 12) | (char32_t(b[2] & 0x3F) << 6) |
                           char32_t(b[3] & 0x3F);
        if (c > 0xFFFF && c <= 0x10FFFF) *out = StandIns::shared().point_for(c);
    } else if (length == 3 && is_stand_in_point(*out)) {
        *out = kReplacementSign;
    }
    return length;
}

}  // namespace daw::shell

extern "C" int read_drawn_character(unsigned int* out, const char* text, const char* text_end) {
    return daw::shell::drawn_character(out, text, text_end);
}
