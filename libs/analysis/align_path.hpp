#pragma once
// The alignment path of a dub to a guide: dynamic time warping over their frame descriptions,
// confined to a band around the dub's current placement, with local tempo ratios from 1:2 to 2:1.
#include <cstdint>
#include <expected>
#include <span>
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

// The search's half width in frames: max_offset_ms in frames of the guide's hop, at least 1.
std::int64_t alignment_search_frames(const AlignmentFeatures& guide, const AlignOptions& options);

// Of the guide's active frames, the share whose match lies on the edge of the search (within a
// frame of the largest offset either way): a path that runs there was stopped by the search.
double path_edge_share(const AlignmentFeatures& guide, std::span<const double> path, const AlignOptions& options);

struct TakeOffset {
    std::int64_t offset_frames = 0;  // positive: the dub's material lies later than the guide's
    // Where that offset fits clearly better than the path: how far it lies from the path's median
    // offset, and the share of the path's matches further from it than the tolerance (else 0).
    std::int64_t residual_frames = 0;
    double off_share = 0.0;
};

// Over the guide's frames from `from` to `to`: the one offset of the dub, up to `reach_ms` either
// way, at which the frames where both sound match best, and how the path's matches stand to it
// where it fits those frames clearly better than they do: by a tenth, and by a twentieth of the
// distance at a typical offset.
TakeOffset take_offset(const AlignmentFeatures& guide, const AlignmentFeatures& dub, std::span<const double> path,
                       const AlignOptions& options, double reach_ms, std::int64_t tolerance_frames, std::size_t from = 0,
                       std::size_t to = static_cast<std::size_t>(-1));

}  // namespace daw::analysis
