#include "measure/level_helpers.hpp"

#include <algorithm>
#include <cmath>

namespace daw::measure {

std::vector<float> scale_by_sqrt2(std::span<const float> samples) {
    std::vector<float> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(), [](float v) { return v * kSqrt2Float; });
    return out;
}

bool plays_mono(const model::Project& project, const model::Track& track) {
    for (const model::Clip& clip : track.clips) {
        const auto source = std::find_if(project.audio_sources.begin(), project.audio_sources.end(),
                                         [&](const model::AudioSource& s) { return s.id == clip.source_id; });
        if (source == project.audio_sources.end() || source->channels != 1) return false;
    }
    return true;
}

std::optional<double> band_level_difference_db(const analysis::HitEnvelope& a, const analysis::HitEnvelope& b,
                                               analysis::EnvelopeChoice band, double lead_seconds, double hit_seconds,
                                               double floor_power) {
    const double from = hit_seconds - lead_seconds, to = hit_seconds + kHitLevelAfterSeconds;
    const std::optional<double> level_a = analysis::perception_band_of(a, band, from, to);
    if (!level_a) return std::nullopt;
    const std::optional<double> level_b = analysis::perception_band_of(b, band, from, to);
    if (!level_b) return std::nullopt;
    const double floor = std::max(floor_power, 1e-20);
    // Written so that NaN fails too.
    if (!(*level_b > floor) || std::isnan(*level_a)) return std::nullopt;
    return 10.0 * std::log10(std::max(*level_a, floor)) - 10.0 * std::log10(*level_b);
}

}  // namespace daw::measure
