#pragma once
// Small list steps that the sound, description, reference matching and comparison assistants
// share: the audition's text lines, the words a description names, the mean of keyed values per
// band, and the change of every numeric value between two measurement objects.
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/sound_profile.hpp"
#include "measure/sound_report.hpp"

namespace daw::measure {

// "{names joined with +}: {profile text}" for a sound standing for those sources.
std::string audition_line(std::span<const std::string> names, const analysis::SoundProfile& profile);
// One line per sound, in order, each named by its keys' note names.
std::vector<std::string> audition_lines(std::span<const AuditionSound> sounds);

// The first four words (fewer when the list is shorter), in order.
std::vector<std::string> description_words(std::span<const std::pair<std::string, double>> words);

struct BandMean {
    double low = 0.0, high = 0.0, mean = 0.0;
    bool operator==(const BandMean&) const = default;
};
// Per band, the mean of the values whose key k has low <= k < high (keys and values walked
// together up to the shorter list; a NaN key falls in no band), or 0 when none does.
std::vector<BandMean> band_means(std::span<const std::pair<double, double>> bands, std::span<const double> keys,
                                 std::span<const double> values);

// Per key of `first`: first - second rounded to three places when both values are numbers (of
// any kind), else null (also when `second` lacks the key or the difference is not finite).
nlohmann::json numeric_changes(const nlohmann::json& first, const nlohmann::json& second);

}  // namespace daw::measure
