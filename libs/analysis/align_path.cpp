#include "analysis/align_path.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace daw::analysis {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::uint8_t kNoStep = 255;
// The activity from which a frame is sounding material, as the warp's anchors take it.
constexpr float kActiveFrame = 0.75f;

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
    const std::int64_t a = alignment_search_frames(guide, options);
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

std::int64_t alignment_search_frames(const AlignmentFeatures& guide, const AlignOptions& options) {
    if (guide.hop_frames == 0) return 1;
    const double band_frames = std::round(static_cast<double>(guide.sample_rate) * options.max_offset_ms / 1000.0 /
                                          static_cast<double>(guide.hop_frames));
    return static_cast<std::int64_t>(std::clamp(band_frames, 1.0, 1e9));
}

double path_edge_share(const AlignmentFeatures& guide, std::span<const double> path, const AlignOptions& options) {
    const double edge = static_cast<double>(alignment_search_frames(guide, options) - 1);
    std::size_t active = 0, on_edge = 0;
    for (std::size_t c = 0; c < std::min(path.size(), guide.frame_count()); ++c) {
        if (guide.activity[c] < kActiveFrame) continue;
        ++active;
        if (std::fabs(path[c] - static_cast<double>(c)) >= edge) ++on_edge;
    }
    return active == 0 ? 0.0 : static_cast<double>(on_edge) / static_cast<double>(active);
}

TakeOffset take_offset(const AlignmentFeatures& guide, const AlignmentFeatures& dub, std::span<const double> path,
                       const AlignOptions& options, double reach_ms, std::int64_t tolerance_frames, std::size_t from,
                       std::size_t to) {
    // The whole take's offset shows in a sample of its frames.
    constexpr std::size_t kSampled = 1500;
    constexpr double kClearlyBetter = 0.9;
    constexpr std::size_t kLeastOverlap = 50;
    constexpr double kLeastGain = 0.05;
    AlignOptions reach = options;
    reach.max_offset_ms = reach_ms;
    const std::int64_t shifts = alignment_search_frames(guide, reach);
    const auto lead = static_cast<std::int64_t>(dub.start_offset);
    std::vector<std::size_t> active;
    for (std::size_t c = from; c < std::min({to, path.size(), guide.frame_count()}); ++c)
        if (guide.activity[c] >= kActiveFrame) active.push_back(c);
    if (active.empty()) return {};
    const std::size_t every = (active.size() + kSampled - 1) / kSampled;
    std::vector<std::size_t> sampled;
    std::vector<double> path_shifts;
    for (std::size_t i = 0; i < active.size(); i += every) {
        sampled.push_back(active[i]);
        path_shifts.push_back(std::round(path[active[i]]) - static_cast<double>(active[i]));
    }
    // Mean distance of the sampled guide frames to the dub frames `dub_of` gives them, over those
    // where the dub sounds too; none where that is less than a quarter of them.
    const std::size_t least = std::max<std::size_t>(kLeastOverlap, sampled.size() / 4);
    const auto sounding = [&](std::int64_t d) {
        return d >= 0 && d < static_cast<std::int64_t>(dub.frame_count()) &&
               dub.activity[static_cast<std::size_t>(d)] >= kActiveFrame;
    };
    const auto mean_distance = [&](const auto& dub_of) {
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t c : sampled) {
            const std::int64_t d = dub_of(c);
            if (!sounding(d)) continue;
            sum += alignment_frame_distance(guide, c, dub, static_cast<std::size_t>(d), options.onset_weight);
            ++count;
        }
        return count < least ? std::numeric_limits<double>::infinity() : sum / static_cast<double>(count);
    };
    const double along_path = mean_distance(
        [&](std::size_t c) { return lead + static_cast<std::int64_t>(std::round(path[c])); });
    std::int64_t best_shift = 0;
    double best = std::numeric_limits<double>::infinity();
    std::vector<double> unrelated;
    for (std::int64_t k = -shifts; k <= shifts; ++k) {
        const double distance = mean_distance([&](std::size_t c) { return lead + static_cast<std::int64_t>(c) + k; });
        if (std::isfinite(distance)) unrelated.push_back(distance);
        if (distance < best) {
            best = distance;
            best_shift = k;
        }
    }
    TakeOffset found;
    found.offset_frames = best_shift;
    // Clearly better: by a tenth of the path's distance, and by a twentieth of how unlike the
    // frames are at a typical offset, so that small differences of close matches do not count.
    const double typical = unrelated.empty() ? 0.0 : alignment_rank_percentile(unrelated, 0.5);
    if (!(best < kClearlyBetter * along_path && along_path - best > kLeastGain * typical)) return found;
    found.residual_frames = best_shift - static_cast<std::int64_t>(alignment_rank_percentile(path_shifts, 0.5));
    // Judged where the offset meets sounding material: the guide may hold what the dub lacks.
    std::size_t judged = 0, off = 0;
    for (std::size_t i = 0; i < sampled.size(); ++i) {
        const std::int64_t d = lead + static_cast<std::int64_t>(sampled[i]) + best_shift;
        if (!sounding(d)) continue;
        ++judged;
        if (std::fabs(path_shifts[i] - static_cast<double>(best_shift)) > static_cast<double>(tolerance_frames)) ++off;
    }
    if (judged > 0) found.off_share = static_cast<double>(off) / static_cast<double>(judged);
    return found;
}

}  // namespace daw::analysis
