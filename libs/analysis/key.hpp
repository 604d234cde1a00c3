#pragma once
// Keys of tonal music: the record shared by the chroma and the chord estimates, note names,
// the correlation of a chroma with the major and minor key profiles, and a key's scale.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace daw::analysis {

// Twelve pitch-class energies, index 0 = C (MIDI note mod 12); not normalised.
using Chroma = std::array<double, 12>;

struct KeyEstimate {
    double score = 0.0;  // winning correlation, or fit share when made from chords
    std::uint8_t tonic = 0;  // pitch class 0 .. 11
    bool minor = false;
    bool operator==(const KeyEstimate&) const = default;
};

// Sharps only: "C", "C#", ... "B".
inline constexpr std::array<std::string_view, 12> note_names = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The best of the 24 keys by correlation with the centred probe-tone profiles. Ties keep the
// lower tonic and, at one tonic, major. A flat chroma gives C major with score 0.
KeyEstimate estimate_key(const Chroma& chroma);

// "C# minor". The tonic must be 0 .. 11.
std::string key_name(const KeyEstimate& key);

// The seven pitch classes of the key's major or natural minor scale, in degree order.
std::array<std::uint8_t, 7> key_scale(const KeyEstimate& key);

}  // namespace daw::analysis
