#pragma once
// Chord names from a chroma, the strongest bass pitch class of a stretch of a bass recording,
// and the key that a list of chords suggests.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "analysis/key.hpp"

namespace daw::analysis {

struct ChordMatch {
    std::string name;  // root, kind suffix and, for a slash chord, "/" and the bass
    double score = 0.0;  // template similarity after the kind penalty
    std::uint8_t root = 0;
    bool operator==(const ChordMatch&) const = default;
};

// The best of seven chord kinds on twelve roots; none for a chroma without energy.
std::optional<ChordMatch> match_chord(const Chroma& chroma, bool has_bass,
                                      std::uint8_t bass_pitch_class);

// The pitch class whose notes E1 .. G3 (with their second and third harmonics) peak most in a
// Hann-windowed spectrum of about 0.68 s from start_s. None for a short or quiet stretch.
std::optional<std::uint8_t> bass_pitch_class(std::span<const float> samples,
                                             std::uint32_t sample_rate, double start_s,
                                             double end_s);

// Where the chroma of a mix gives way to its bass: under this the bass outweighs the chord.
inline constexpr double kMixBassHighestHz = 250.0;

struct MixBassNote {
    std::uint8_t pitch_class = 0;
    double hz = 0.0;  // the fundamental of the note of that class that peaks most
    bool operator==(const MixBassNote&) const = default;
};

// The bass note of a stretch of a whole mix, from its band under kMixBassHighestHz alone (the
// chord's notes above it lend no harmonics), where a peak under 150 Hz stands within 6 dB of the
// loudest one of the spectrum. None for a short or quiet stretch, or one with no bass.
std::optional<MixBassNote> mix_bass_note(std::span<const float> samples, std::uint32_t sample_rate, double start_s,
                                         double end_s);

// The key whose chords carry most of the chord weight: a major key's diatonic chords, or a minor
// key's, which adds its major dominant. A chord weighs as its triad does, whatever notes it adds,
// unless its match is a poor one. Equal weights go to the heavier tonic chord, then to
// `chroma_key` (the key the whole song's chroma suggests), then to the major key. A chord of the
// key that opens or closes the passage and clearly outweighs the key's tonic chord is a mode's
// centre (D mixolydian on the chords of G major): its root is the key, with its own triad's
// quality; one that only closes the passage leaves the key to a tonic chord that opens it. Needs at
// least four chords.
std::optional<KeyEstimate> key_from_chords(std::span<const ChordMatch> chords,
                                           std::optional<KeyEstimate> chroma_key = std::nullopt);

// Likeness of the chords on `root` of the given quality; a sus chord, whose third the key gives,
// counts for either.
double tonic_chord_weight(std::span<const ChordMatch> chords, std::uint8_t root, bool minor);

}  // namespace daw::analysis
