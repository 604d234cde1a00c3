/*
 * Lays out the key strip as plain data, lowest pitch at the bottom, and draws nothing.
 */
#include "editors/piano_keys.hpp"

#include "shell/value_texts.hpp"

namespace daw::editors {

bool is_black_key(int pitch) {
    // The remainder keeps the sign of a negative pitch, so 12 is added: -2 becomes 10, a black
    // key.
    const int k = ((pitch % 12) + 12) % 12;
    return k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
}

std::vector<PianoKey> piano_keys(double top, double bottom, int low, int high, std::optional<int> highlight) {
    std::vector<PianoKey> keys;
    if (high < low) return keys;
    const double h = (bottom - top) / static_cast<double>(high - low + 1);
    const bool every_key = h >= 11.0;
    for (int p = low; p <= high; ++p) {
        PianoKey key;
        key.pitch = p;
        // With rows 10 high and `bottom` at 100, the lowest key spans 90.5 to 99.5, one unit from
        // the next.
        key.top = bottom - (p - low + 1) * h + 0.5;
        key.bottom = bottom - (p - low) * h - 0.5;
        key.fill = highlight == p ? PianoKey::Fill::Highlight : is_black_key(p) ? PianoKey::Fill::Black : PianoKey::Fill::White;
        if (every_key || ((p % 12) + 12) % 12 == 0) key.label = shell::key_label(p);
        key.label_size = every_key ? 9.5f : 8.5f;
        keys.push_back(std::move(key));
    }
    return keys;
}

}  // namespace daw::editors
