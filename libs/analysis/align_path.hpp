#pragma once
// The alignment path of a dub to a guide: dynamic time warping over their frame descriptions,
// confined to a band around the dub's current placement, with local tempo ratios from 1:2 to 2:1.
#include <cstdint>
#include <expected>
#include <vector>

#include "analysis/align_features.hpp"

namespace daw::analysis {

// Distance of guide frame g and dub frame d (a dub frame past the end counts as silence): RMS of
// the band differences plus the activity, level-weight and weighted onset differences.
float alignment_frame_distance(const AlignmentFeatures& guide, std::size_t g,
                               const AlignmentFeatures& dub, std::size_t d, double onset_weight);

// One entry per guide frame: the matched dub frame minus the dub's start offset (halves where
// the dub runs twice as fast).
std::expected<std::vector<double>, AlignError> align_take(const AlignmentFeatures& guide,
                                                          const AlignmentFeatures& dub,
                                                          const AlignOptions& options);

}  // namespace daw::analysis
