/*
 * Builds small lists and texts from the arguments alone, with no state kept between calls. For an
 * audition, audition_lines turns a sound's keys into note names and hands them to audition_line,
 * which joins them and adds the profile's text. The other functions stand on their own.
 */
#include "measure/assistant_lists.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "analysis/measurement_json.hpp"

namespace daw::measure {

std::string audition_line(std::span<const std::string> names, const analysis::SoundProfile& profile) {
    std::string joined;
    // An empty `joined` means nothing has been written yet, so no "+" leads the text: "C3" and
    // "E3" give "C3+E3".
    for (const std::string& name : names) joined += (joined.empty() ? "" : "+") + name;
    return fmt::format("{}: {}", joined, sound_profile_text(profile));
}

std::vector<std::string> audition_lines(std::span<const AuditionSound> sounds) {
    std::vector<std::string> lines;
    for (const AuditionSound& sound : sounds) {
        std::vector<std::string> names;
        for (std::uint8_t key : sound.keys) names.push_back(midi_note_name(key));
        lines.push_back(audition_line(names, sound.profile));
    }
    return lines;
}

std::vector<std::string> description_words(std::span<const std::pair<std::string, double>> words) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < words.size() && i < 4; ++i) out.push_back(words[i].first);
    return out;
}

std::vector<BandMean> band_means(std::span<const std::pair<double, double>> bands, std::span<const double> keys,
                                 std::span<const double> values) {
    const std::size_t n = std::min(keys.size(), values.size());
    std::vector<BandMean> out;
    for (const auto& [low, high] : bands) {
        double sum = 0.0;
        std::size_t count = 0;
        // With keys 100 and 200, values 2 and 4 and a band from 100 to 200, the upper key is left
        // out and the mean is 2.
        for (std::size_t i = 0; i < n; ++i)
            if (keys[i] >= low && keys[i] < high) {  // false for a NaN key
                sum += values[i];
                ++count;
            }
        out.push_back({low, high, count ? sum / static_cast<double>(count) : 0.0});
    }
    return out;
}

nlohmann::json numeric_changes(const nlohmann::json& first, const nlohmann::json& second) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : first.items()) {
        const auto other = second.find(key);
        // The end check has to come before the dereference, since a key absent from `second`
        // leaves `other` at end().
        const bool numbers = value.is_number() && other != second.end() && other->is_number();
        out[key] = numbers ? analysis::rounded_number(value.get<double>() - other->get<double>(), 3) : nlohmann::json(nullptr);
    }
    return out;
}

}  // namespace daw::measure
