#pragma once
// Which tracks of a mix fill which frequency bands, from each track's third-octave channel frames
// rendered over the same stretch of the song.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "analysis/bands.hpp"

namespace daw::analysis {

// Per band of the track's frames, whether its mean power over the listed frames is heard: within
// the audible floor of its loudest band (audible_floor.hpp). What a report names of a track, it
// names only in these bands.
std::vector<bool> audible_bands(const ChannelFrames& track, std::span<const std::size_t> frames);

// The level (dBFS) of the track's loudest band over the listed frames, each band's mean power per
// frame: the level the audible floor hangs from.
double loudest_band_dbfs(const ChannelFrames& track, std::span<const std::size_t> frames);

// Each track's share of the energy in the listed bands over the listed frames, summing to 1. A
// track whose loudest band of the region lies under the audible floor (audible_floor.hpp: 60 dB
// under its own loudest band, or -90 dBFS) holds none of it; absent without tracks or when no
// track holds any.
std::optional<std::vector<double>> region_shares(std::span<const ChannelFrames> tracks,
                                                 std::span<const std::size_t> frames,
                                                 std::span<const std::size_t> bands);

// Per chosen track and listed band: its energy over the mix's active frames (within 30 dB of the
// loudest) relative to the band's total over all tracks, in dB. Absent when the mix is silent.
std::optional<std::vector<std::vector<double>>> band_shares(std::span<const ChannelFrames> tracks,
                                                            std::span<const ChannelFrames> chosen,
                                                            std::span<const std::size_t> bands);

}  // namespace daw::analysis
