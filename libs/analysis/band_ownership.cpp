#include "analysis/band_ownership.hpp"

#include <algorithm>
#include <cmath>

namespace daw::analysis {

namespace {

// A band the frame does not have holds no power.
double power_at(const ChannelFrames& track, std::size_t frame, std::size_t band) {
    if (frame >= track.size() || band >= track[frame].size()) return 0.0;
    return static_cast<double>(track[frame][band]);
}

double level_db(double energy) { return 10.0 * std::log10(std::fmax(energy, 1e-20)); }

// A full-scale sine in one frame: the positive half of its 8192 Hann-weighted samples squared
// in the unscaled transform, N x (3N / 8) / 4.
constexpr double kFullScaleFramePower = 8192.0 * 3072.0 / 4.0;
// What a region holds under a meter's floor (-140 dB of a full-scale sine), or 120 dB under all
// the bands together, is rounding in the samples and the float transform, which lies about 140 dB
// under the signal whatever its level: no track owns it.
constexpr double kMeterFloorFramePower = kFullScaleFramePower * 1e-14;
constexpr double kRoundingShare = 1e-12;

double frame_total(const ChannelFrames& track, std::size_t frame) {
    double sum = 0.0;
    for (float p : track[frame]) sum += static_cast<double>(p);
    return sum;
}

}  // namespace

std::optional<std::vector<double>> region_shares(std::span<const ChannelFrames> tracks,
                                                 std::span<const std::size_t> frames,
                                                 std::span<const std::size_t> bands) {
    std::vector<double> energies;
    double total = 0.0, all_bands = 0.0;
    for (const ChannelFrames& track : tracks) {
        double energy = 0.0;
        for (std::size_t i : frames) {
            if (i >= track.size()) continue;
            for (std::size_t b : bands) energy += power_at(track, i, b);
            all_bands += frame_total(track, i);
        }
        energies.push_back(energy);
        total += energy;
    }
    const double floor = std::max(kMeterFloorFramePower * static_cast<double>(frames.size()), kRoundingShare * all_bands);
    if (tracks.empty() || !(total > floor)) return std::nullopt;
    for (double& e : energies) e /= total;
    return energies;
}

std::optional<std::vector<std::vector<double>>> band_shares(std::span<const ChannelFrames> tracks,
                                                            std::span<const ChannelFrames> chosen,
                                                            std::span<const std::size_t> bands) {
    std::size_t frame_count = 0;
    for (const ChannelFrames& track : tracks) frame_count = std::max(frame_count, track.size());

    std::vector<double> mix(frame_count, 0.0);
    double peak = 0.0;
    for (std::size_t i = 0; i < frame_count; ++i) {
        for (std::size_t b : bands) {
            for (const ChannelFrames& track : tracks) mix[i] += power_at(track, i, b);
        }
        if (mix[i] > peak) peak = mix[i];
    }
    if (!(peak > 1e-12)) return std::nullopt;

    std::vector<std::size_t> active;
    for (std::size_t i = 0; i < frame_count; ++i) {
        if (mix[i] >= 0.001 * peak) active.push_back(i);
    }
    std::vector<double> band_total(bands.size(), 0.0);
    for (std::size_t n = 0; n < bands.size(); ++n) {
        for (std::size_t i : active) {
            for (const ChannelFrames& track : tracks) band_total[n] += power_at(track, i, bands[n]);
        }
    }

    std::vector<std::vector<double>> out;
    out.reserve(chosen.size());
    for (const ChannelFrames& track : chosen) {
        std::vector<double> values(bands.size());
        for (std::size_t n = 0; n < bands.size(); ++n) {
            double own = 0.0;
            for (std::size_t i : active) own += power_at(track, i, bands[n]);
            values[n] = level_db(own) - level_db(band_total[n]);
        }
        out.push_back(std::move(values));
    }
    return out;
}

}  // namespace daw::analysis
