#pragma once
// The difference of two sound profiles (new minus reference) and the words that name the
// differences that matter, most important first.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/sound_profile.hpp"

namespace daw::analysis {

struct BrightnessDifference {
    std::optional<double> attack;  // octaves
    std::optional<double> body;
    std::optional<double> release;
    bool operator==(const BrightnessDifference&) const = default;
};

struct ShapeDifference {
    double ms = 0.0;
    double level_db = 0.0;
    std::optional<double> brightness_oct;
    bool operator==(const ShapeDifference&) const = default;
};

struct SoundDifference {
    std::optional<double> loudness_db;
    std::optional<double> pitch_cents;
    std::optional<double> decay_ms;
    std::optional<double> sustain_db;
    std::optional<double> release_ms;
    BrightnessDifference brightness_oct;
    std::optional<double> odd_even_db;
    std::optional<double> noise_db;
    std::vector<std::pair<std::string, double>> bands_db;
    std::vector<double> harmonics_db;
    std::vector<ShapeDifference> shape;
    std::vector<std::string> notes;
    double attack_ms = 0.0;
    double peak_ms = 0.0;
    double sounding_ms = 0.0;
    double side_to_mid_db = 0.0;
    bool operator==(const SoundDifference&) const = default;
};

struct DifferenceWord {
    std::string text;
    double weight = 0.0;
};

SoundDifference compare_sound_profiles(const SoundProfile& fresh, const SoundProfile& reference);

// Appends a "longer"/"shorter" word for the measure when the difference is at least 10 ms and
// at least 30 % of the reference (counted as at least 10 ms).
void duration_difference_words(std::string_view measure, std::optional<double> difference,
                               std::optional<double> fresh, std::optional<double> reference,
                               std::vector<DifferenceWord>& words);

// New shape points paired with the reference's point at exactly the same time.
std::vector<ShapeDifference> shape_differences(const std::vector<ShapePoint>& fresh,
                                               const std::vector<ShapePoint>& reference);

}  // namespace daw::analysis
