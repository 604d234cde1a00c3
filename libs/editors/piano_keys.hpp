#pragma once
// The piano key strip beside the pitch editor and the piano roll: where each key lies, how it is
// filled and which keys carry their name. piano_keys_draw.cpp paints it.
#include <optional>
#include <string>
#include <vector>

#include "editors/pitch_notes.hpp"

namespace daw::shell {
class Fonts;
struct ThemePalette;
}  // namespace daw::shell
struct ImDrawList;

namespace daw::editors {

// Pitch classes 1, 3, 6, 8 and 10.
bool is_black_key(int pitch);

struct PianoKey {
    enum class Fill : std::uint8_t { Highlight, Black, White };
    int pitch = 0;
    double top = 0.0, bottom = 0.0;  // already inset by half a pixel
    Fill fill = Fill::White;
    std::optional<std::string> label;  // "C4", "C♯4"
    float label_size = 9.5f;
    bool operator==(const PianoKey&) const = default;
};
// Keys `low` to `high` from the bottom of the pitch rows (`top` to `bottom`) upwards, each one row
// high. Rows of 11 points or more name every key at size 9.5; lower rows name only the Cs, at 8.5.
std::vector<PianoKey> piano_keys(double top, double bottom, int low, int high, std::optional<int> highlight);

// Paints the strip across `keys`, the keys lying where the pitch rows of `rows` lie.
void draw_piano_keys(ImDrawList* draw, const shell::Fonts& fonts, const shell::ThemePalette& palette, const Rect& keys,
                     const Rect& rows, int low, int high, std::optional<int> highlight);

}  // namespace daw::editors
