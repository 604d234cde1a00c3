#pragma once
// Checks of a recorded take against the band: its pitch frames and pitch classes, how it sits
// against the equal-tempered grid and the band's tuning, and its level, crest and brightness.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace daw::analysis {

struct TakePitchFrame {
    std::uint64_t frame = 0;  // analysis frame index, counting skipped frames
    double time = 0.0;        // frame start in seconds
    double cents = 0.0;       // deviation from the nearest equal-tempered note, -50 to 50
    std::int32_t note = 0;    // MIDI note, A4 = 69 at 440 Hz

    bool operator==(const TakePitchFrame&) const = default;
};

struct TakePitch {
    std::vector<TakePitchFrame> frames;
    // (pitch class 0 = C .. 11, frames) for the classes that occur, most frequent first.
    std::vector<std::pair<std::uint8_t, std::uint64_t>> classes;
    double cents_median = 0.0;
    double cents_low = 0.0;
    double cents_high = 0.0;

    bool operator==(const TakePitch&) const = default;
};

struct TuningComparison {
    std::uint64_t shared_frames = 0;
    std::uint64_t same_class_frames = 0;
    double median = 0.0;  // cents
    double low = 0.0;
    double high = 0.0;

    bool operator==(const TuningComparison&) const = default;
};

struct TakeLevels {
    double peak_db = 0.0;   // dBFS
    double level_db = 0.0;  // dB of the active blocks' mean power
    double crest_db = 0.0;
    double above_2k_db = 0.0;
    double above_5k_db = 0.0;
    bool silent = false;

    bool operator==(const TakeLevels&) const = default;
};

// Median, lower and upper quartile of cent values that wrap with a period of 100.
struct CentsSpread {
    double median = 0.0;
    double low = 0.0;
    double high = 0.0;

    bool operator==(const CentsSpread&) const = default;
};

using PitchClassProfile = std::array<double, 12>;  // index 0 = C

// Pitch of a mono take frame by frame, between `lowest` and `highest` Hz; nothing when the take
// is shorter than one window or fewer than 3 frames are pitched.
std::optional<TakePitch> intake_take_check(std::span<const float> samples, std::uint32_t sample_rate,
                                           double lowest, double highest);

// `cents` must not be empty.
CentsSpread circular_cents_stats(std::span<const double> cents);

// Frames of both takes (same rate and hop) with the same index and pitch class; nothing when none.
std::optional<TuningComparison> compare_take_tuning(std::span<const TakePitchFrame> first,
                                                    std::span<const TakePitchFrame> second);

PitchClassProfile pitch_class_profile(std::span<const std::pair<std::uint8_t, std::uint64_t>> classes);

// (A a semitone above B, A on B, A a semitone below B), each a normalised correlation.
std::array<double, 3> semitone_likeness(const PitchClassProfile& a, const PitchClassProfile& b);

// A mono take passes the same list twice.
TakeLevels intake_compare(std::span<const float> left, std::span<const float> right, std::uint32_t sample_rate);

}  // namespace daw::analysis
