#pragma once
// A reference recording explained as a mix of the project's own groups, from third-octave band
// frames: per-band group gains, per-part level factors, per-part level changes of the groups
// that matter, each group's share of each band and how well the model fits each band.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace daw::analysis {

using BandFrame = std::vector<float>;  // band powers of one quarter-second frame

struct ReferenceMatch {
    std::vector<std::vector<double>> band_gains;  // [group][band], at least 0
    std::vector<double> part_factors;  // [part], geometric mean 1
    std::vector<std::vector<std::optional<double>>> part_level_db;  // [group][part], -12 .. 12
    std::vector<std::vector<double>> band_shares;  // [group][band], 0 .. 1
    std::vector<double> band_fit;  // [band], coefficient of determination
    bool operator==(const ReferenceMatch&) const = default;
};

// `frame_parts` names the song part of each frame (none: the frame is in no part). A part index
// at or beyond max(part_count, 1) counts as no part, and a band a frame lacks counts as 0.
ReferenceMatch match_reference_analysis(std::span<const std::vector<BandFrame>> group_frames,
                                        std::span<const BandFrame> reference_frames,
                                        std::span<const std::optional<std::uint64_t>> frame_parts,
                                        std::uint64_t part_count);

// agreeing / max(compared, 1): how far two takes' notes that fall together share pitch classes.
double agreement_share(std::uint64_t compared, std::uint64_t agreeing);

}  // namespace daw::analysis
