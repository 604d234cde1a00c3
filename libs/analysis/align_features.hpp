#pragma once
// Per-frame descriptions of a recording for aligning a dub (second take) to a guide: 32 mel-band
// levels of the spectral shape, activity, level weight and onset strength; and the placement of
// a dub's description on the guide's timeline through the dub clip's warp points.
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace daw::analysis {

inline constexpr std::size_t kAlignBands = 32;

struct AlignOptions {
    double hop_ms = 5.0;  // 1 .. 20
    double max_offset_ms = 300.0;  // 10 .. 2000
    double smoothing_ms = 20.0;  // 0 .. 200
    double onset_weight = 1.0;  // 0 .. 10
    double timing = 1.0;  // 0 .. 1
    std::uint64_t max_points = 4097;  // 2 .. 4097
    double tolerance_ms = 2.0;  // 0.1 .. 50
    std::uint64_t max_samples = 16777216;
    std::uint64_t max_cells = 120000000;
    bool operator==(const AlignOptions&) const = default;
};

// The element at the index nearest to q x (count - 1) of the ascending sort (0 for no values):
// the percentile rule of the alignment steps.
double alignment_rank_percentile(std::vector<double> values, double q);

// True when every option lies in its range (NaN lies in none).
bool align_options_valid(const AlignOptions& options);

enum class AlignError { SampleRate, Parameters, InvalidBuffer, Limit, NoCommonMaterial, Cancelled };

std::string_view align_error_text(AlignError error);

struct AlignmentFeatures {
    std::vector<float> bands;  // kAlignBands per frame
    std::vector<float> activity;  // 0 .. 1
    std::vector<float> level_weight;  // 0 .. 1
    std::vector<float> onset;  // 0 .. 3
    std::uint64_t hop_frames = 0;  // hop in samples
    std::uint64_t start_offset = 0;  // lead frames before the dub clip's start
    std::uint32_t sample_rate = 0;

    std::size_t frame_count() const { return activity.size(); }
    // Stores the smaller of `frames` and the frame count.
    void set_start_offset(std::uint64_t frames);
    bool operator==(const AlignmentFeatures&) const = default;
};

// Every per-frame list has the same frame count (the bands kAlignBands per frame).
bool alignment_features_consistent(const AlignmentFeatures& features);

using MelBand = std::vector<std::pair<std::uint64_t, double>>;  // (FFT bin, weight)

// 32 triangular bands evenly spaced in mel from 80 Hz to min(0.45 x rate, 12 kHz).
std::vector<MelBand> mel_band_edges(std::uint32_t sample_rate, std::uint64_t fft_length);

std::expected<AlignmentFeatures, AlignError> alignment_features(std::span<const float> samples,
                                                                std::uint32_t sample_rate,
                                                                const AlignOptions& options);

// The dub's source time at clip time t through warp points (source seconds, clip seconds) sorted
// by clip time; segments are extended beyond both ends. No points: no warp; one point: a shift.
double warp_source_time(std::span<const std::pair<double, double>> warp_points, double t);

// Frame i of the result copies the dub frame that sounds at guide time (i - lead) x frame_s +
// offset_s, or is all zeros outside the clip or the dub's material.
AlignmentFeatures features_on_timeline(const AlignmentFeatures& dub, std::uint64_t frames,
                                       std::uint64_t lead, double frame_s, double offset_s,
                                       double clip_length_s,
                                       std::span<const std::pair<double, double>> warp_points);

}  // namespace daw::analysis
