#pragma once
// A description of a stereo recording: when it sounds, how loud and wide it is, how its power
// spreads over the seven perception bands, how tonal it is and on which pitch classes, how its hits
// repeat and decay, and which kind of part it most resembles, with the reasons in short phrases.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/description_hits.hpp"

namespace daw::analysis {

struct PartGuess {
    std::string part;         // "drums", "kick", "bass", "pad", "keys", "lead", "vocal", "texture", "unknown", "silent"
    double confidence = 0.0;  // two decimals
    bool operator==(const PartGuess&) const = default;
};

struct MixDescription {
    std::vector<std::pair<double, double>> active;  // sounding segments, seconds
    double active_sec = 0.0;
    double level_db = -200.0;       // mean power of both channels over the active segments
    double side_to_mid_db = 0.0;    // side energy minus mid energy over the active segments, within +-45 dB
    std::vector<std::pair<std::string, double>> band_share;  // seven perception bands, in order
    double centroid_hz = 0.0;
    double tonality = 0.0;
    double tonality_upper = 0.0;  // counting only bins from 150 Hz up
    std::vector<std::pair<std::string, double>> notes;  // at most 5 pitch classes, strongest first
    std::optional<std::pair<double, double>> pitch_range_hz;
    BandHits hits;                    // band "all"
    std::vector<BandHits> band_hits;  // seven, in band order
    std::optional<double> decay_db;
    bool decay_to_silence = false;  // the typical hit falls to the floor under which a frame counts as silent
    double steadiness = 0.0;
    std::optional<double> beat_period_sec;
    double beat_strength = 0.0;
    std::vector<PartGuess> guesses;  // best first
    std::vector<std::string> reasons;
    bool tonal = false;
    bool rhythmic = false;
    bool operator==(const MixDescription&) const = default;
};

// The power under which a recording is silent to its description: 45 dB under the mean power of
// its loudest second (`per_second` values of `powers` make a second, from the first on), and at
// least 1e-7 (-70 dBFS).
double silence_floor(std::span<const double> powers, std::size_t per_second);

// Only the first min(left, right) samples count; a mono source is passed as the same slice twice.
// Below 70 Hz, where the spectrum scan has no bins, the description is that of silence.
MixDescription describe_mix(std::span<const float> left, std::span<const float> right, std::uint32_t sample_rate);

}  // namespace daw::analysis
