/*
 * Works out which bands of a track are heard and how the energy of a mix is divided among its
 * tracks. Mean band powers over the listed frames become dBFS levels, and the audible floor under
 * the loudest of them decides what is heard. The linear shares of a region use that decision to
 * leave out tracks that do not sound there. The per-band shares in dB do not: they pick their own
 * active frames from the power of the mix. Frames or bands a track lacks count as silence in both.
 */
#include "analysis/band_ownership.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/audible_floor.hpp"

namespace daw::analysis {

namespace {

// A band the frame does not have holds no power.
double power_at(const ChannelFrames& track, std::size_t frame, std::size_t band) {
    if (frame >= track.size() || band >= track[frame].size()) return 0.0;
    return static_cast<double>(track[frame][band]);
}

// The floor holds silence at -200 dB, so differences of two levels stay finite.
double level_db(double energy) { return 10.0 * std::log10(std::fmax(energy, 1e-20)); }

}  // namespace

namespace {

// Each band's mean power per frame over the listed frames the track has.
std::vector<double> band_levels_dbfs(const ChannelFrames& track, std::span<const std::size_t> frames) {
    std::vector<double> sums;
    std::size_t counted = 0;
    for (std::size_t i : frames) {
        // Frames past the track's end are not counted, so they do not pull its mean down.
        if (i >= track.size()) continue;
        ++counted;
        if (sums.size() < track[i].size()) sums.resize(track[i].size(), 0.0);
        for (std::size_t b = 0; b < track[i].size(); ++b) sums[b] += static_cast<double>(track[i][b]);
    }
    std::vector<double> levels;
    // If no listed frame exists, sums is empty and the division by a zero count is never reached;
    // the result is then empty.
    for (double v : sums) levels.push_back(band_frame_dbfs(v / static_cast<double>(counted)));
    return levels;
}

double loudest_of(const std::vector<double>& levels) {
    // Without levels there is no maximum to read; the level of zero power, about -368 dBFS, stands
    // in.
    return levels.empty() ? band_frame_dbfs(0.0) : *std::max_element(levels.begin(), levels.end());
}

}  // namespace

double loudest_band_dbfs(const ChannelFrames& track, std::span<const std::size_t> frames) {
    return loudest_of(band_levels_dbfs(track, frames));
}

std::vector<bool> audible_bands(const ChannelFrames& track, std::span<const std::size_t> frames) {
    const std::vector<double> levels = band_levels_dbfs(track, frames);
    const double loudest = loudest_of(levels);
    std::vector<bool> heard;
    // A loudest band at -20 dBFS puts the floor at -80; one at -40 puts it at -90, as the absolute
    // limit is then the higher. A track whose loudest band is under -90 has no band heard.
    for (double level : levels) heard.push_back(audible(level, loudest));
    return heard;
}

std::optional<std::vector<double>> region_shares(std::span<const ChannelFrames> tracks,
                                                 std::span<const std::size_t> frames,
                                                 std::span<const std::size_t> bands) {
    std::vector<double> energies;
    double total = 0.0;
    for (const ChannelFrames& track : tracks) {
        // A track none of whose bands of the region is heard holds none of it.
        const std::vector<bool> heard = audible_bands(track, frames);
        double energy = 0.0;
        bool sounds = false;
        for (std::size_t b : bands) {
            // One heard band is enough to count the track's whole energy in the region, its
            // unheard bands included. The list can be shorter than the region's band numbers,
            // hence the size test.
            sounds = sounds || (b < heard.size() && heard[b]);
            double band = 0.0;
            for (std::size_t i : frames) band += power_at(track, i, b);
            energy += band;
        }
        energies.push_back(sounds ? energy : 0.0);
        total += energies.back();
    }
    if (tracks.empty() || !(total > 0.0)) return std::nullopt;
    // Energies of 3 and 1 beside an unheard track become 0.75, 0.25 and 0.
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
            // The mix is summed over the listed bands alone, so sound elsewhere in the spectrum
            // does not make a frame active.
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
            // Totals run over the same active frames as each chosen track's own energy, otherwise
            // the two would not compare.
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
            // A track holding 1 of a band's 4 units of energy gets about -6 dB. The value stays at
            // or under 0 dB as long as the chosen track is also among the tracks.
            values[n] = level_db(own) - level_db(band_total[n]);
        }
        out.push_back(std::move(values));
    }
    return out;
}

}  // namespace daw::analysis
