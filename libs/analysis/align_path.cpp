#include "analysis/align_path.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace daw::analysis {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::uint8_t kNoStep = 255;

}  // namespace

float alignment_frame_distance(const AlignmentFeatures& guide, std::size_t g,
                               const AlignmentFeatures& dub, std::size_t d, double onset_weight) {
    const bool present = d < dub.frame_count();
    float squares = 0.0f;
    for (std::size_t b = 0; b < kAlignBands; ++b) {
        const float diff = guide.bands[g * kAlignBands + b] - (present ? dub.bands[d * kAlignBands + b] : 0.0f);
        squares += diff * diff;
    }
    const float activity = present ? dub.activity[d] : 0.0f;
    const float weight = present ? dub.level_weight[d] : 0.0f;
    const float onset = present ? dub.onset[d] : 0.0f;
    return std::sqrt(squares / static_cast<float>(kAlignBands)) + std::abs(guide.activity[g] - activity) +
           std::abs(guide.level_weight[g] - weight) +
           std::abs(guide.onset[g] - onset) * static_cast<float>(onset_weight) / 2.0f;
}

std::expected<std::vector<double>, AlignError> align_take(const AlignmentFeatures& guide,
                                                          const AlignmentFeatures& dub,
                                                          const AlignOptions& options) {
    if (!align_options_valid(options)) return std::unexpected(AlignError::Parameters);
    if (guide.sample_rate != dub.sample_rate || guide.hop_frames != dub.hop_frames || guide.hop_frames == 0) {
        return std::unexpected(AlignError::SampleRate);
    }
    const std::size_t frames = guide.frame_count();
    if (frames == 0 || !alignment_features_consistent(guide) || !alignment_features_consistent(dub)) {
        return std::unexpected(AlignError::InvalidBuffer);
    }
    const double band_frames = std::round(static_cast<double>(guide.sample_rate) * options.max_offset_ms / 1000.0 /
                                          static_cast<double>(guide.hop_frames));
    const auto a = static_cast<std::int64_t>(std::max(1.0, band_frames));
    const auto width = static_cast<std::size_t>(2 * a + 1);
    if (frames > options.max_cells / width) return std::unexpected(AlignError::Limit);
    if (frames * width > options.max_cells) return std::unexpected(AlignError::Limit);

    // Kept far inside the signed range so that frame arithmetic cannot overflow.
    const auto offset = static_cast<std::int64_t>(std::min<std::uint64_t>(dub.start_offset, std::uint64_t{1} << 52));
    const auto dub_frame = [&](std::size_t c, std::size_t j) {
        return static_cast<std::int64_t>(c) + offset + static_cast<std::int64_t>(j) - a;
    };

    std::vector<std::uint8_t> steps(frames * width, kNoStep);
    std::vector<float> cost[3] = {std::vector<float>(width), std::vector<float>(width), std::vector<float>(width)};
    std::vector<std::uint64_t> origin[3] = {std::vector<std::uint64_t>(width), std::vector<std::uint64_t>(width),
                                            std::vector<std::uint64_t>(width)};
    std::vector<float> local[2] = {std::vector<float>(width), std::vector<float>(width)};

    for (std::size_t c = 0; c < frames; ++c) {
        std::vector<float>& cur = cost[c % 3];
        std::vector<std::uint64_t>& org = origin[c % 3];
        const std::vector<float>& prev = cost[(c + 2) % 3];
        const std::vector<std::uint64_t>& prev_org = origin[(c + 2) % 3];
        const std::vector<float>& prev2 = cost[(c + 1) % 3];
        const std::vector<std::uint64_t>& prev2_org = origin[(c + 1) % 3];
        std::vector<float>& l = local[c % 2];
        const std::vector<float>& lp = local[(c + 1) % 2];
        for (std::size_t j = 0; j < width; ++j) {
            const std::int64_t d = dub_frame(c, j);
            l[j] = d < 0 ? kInf
                         : alignment_frame_distance(guide, c, dub, static_cast<std::size_t>(d), options.onset_weight);
        }
        std::fill(cur.begin(), cur.end(), kInf);
        std::uint8_t* step = &steps[c * width];
        for (std::size_t j = 0; j < width; ++j) {
            const std::int64_t d = dub_frame(c, j);
            if (d < 0) continue;
            if (c == 0) {
                cur[j] = 2.0f * l[j];
                org[j] = static_cast<std::uint64_t>(d);
                continue;
            }
            float best = prev[j] + 2.0f * l[j];
            if (std::isinf(best)) {
                org[j] = 0;
            } else {
                step[j] = 0;
                org[j] = prev_org[j];
            }
            if (j >= 1) {
                const float via = prev[j - 1] + 2.0f * l[j - 1] + l[j] + 0.3f;
                if (via < best) {
                    best = via;
                    step[j] = 1;
                    org[j] = prev_org[j - 1];
                }
            }
            if (c >= 2 && j + 1 < width) {
                const float via = prev2[j + 1] + 2.0f * lp[j + 1] + l[j] + 0.3f;
                if (via < best) {
                    best = via;
                    step[j] = 2;
                    org[j] = prev2_org[j + 1];
                }
            }
            cur[j] = best;
        }
    }

    const std::size_t last = frames - 1;
    const std::vector<float>& end_cost = cost[last % 3];
    const std::vector<std::uint64_t>& end_org = origin[last % 3];
    std::size_t end_cell = width;
    double end_best = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < width; ++j) {
        const std::int64_t d = dub_frame(last, j);
        if (d < 0 || !std::isfinite(end_cost[j])) continue;
        const double covered = static_cast<double>(frames) +
                               (static_cast<double>(d) - static_cast<double>(end_org[j]) + 1.0);
        const double normalised = end_cost[j] / covered;
        if (end_cell == width || normalised < end_best) {
            end_best = normalised;
            end_cell = j;
        }
    }
    if (end_cell == width) return std::unexpected(AlignError::NoCommonMaterial);

    std::vector<double> path(frames, 0.0);
    std::size_t c = last;
    std::size_t j = end_cell;
    path[c] = static_cast<double>(static_cast<std::int64_t>(j) + static_cast<std::int64_t>(c) - a);
    while (c > 0) {
        switch (steps[c * width + j]) {
            case 0:
                c -= 1;
                break;
            case 1:
                c -= 1;
                j -= 1;
                break;
            case 2:
                path[c - 1] = path[c] - 0.5;
                c -= 2;
                j += 1;
                break;
            default:
                return std::unexpected(AlignError::NoCommonMaterial);
        }
        path[c] = static_cast<double>(static_cast<std::int64_t>(j) + static_cast<std::int64_t>(c) - a);
    }
    return path;
}

}  // namespace daw::analysis
