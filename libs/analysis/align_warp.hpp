#pragma once
// Warp points for a dub from its alignment path: trusted anchors, a filled and smoothed path
// scaled by the timing strength, a whole-clip start shift, and a simplified curve whose segments
// keep the playback ratio strictly between 1:2 and 2:1 on whole samples.
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "analysis/align_features.hpp"

namespace daw::analysis {

struct WarpPointsResult {
    std::vector<std::pair<double, double>> points;  // (guide seconds, dub seconds), from (0, 0)
    double tolerance_ms = 0.0;  // simplification tolerance finally used
    double mean_shift_ms = 0.0;  // mean absolute correction at the anchors
    double max_shift_ms = 0.0;
    double start_shift_sec = 0.0;  // whole samples over the rate
    bool operator==(const WarpPointsResult&) const = default;
};

// `guide_samples` is the guide's length in samples.
std::expected<WarpPointsResult, AlignError> alignment_warp_points(const AlignmentFeatures& guide,
                                                                  const AlignmentFeatures& dub,
                                                                  std::span<const double> path,
                                                                  std::uint64_t guide_samples,
                                                                  const AlignOptions& options);

}  // namespace daw::analysis
