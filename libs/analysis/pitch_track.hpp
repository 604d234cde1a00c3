#pragma once
// Offline fundamental-frequency tracking of a mono recording: a YIN-style analysis (difference
// function, cumulative mean normalised difference, absolute threshold) on the signal low-passed and
// decimated to about 12 kHz, with each dip measured between whole lags (a bright tone's period
// seldom falls on one), the shortest period a dip repeats, an octave check against the dip at twice
// the lag, repair of isolated jumps and removal of voiced runs under three frames.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace daw::analysis {

struct PitchAnalysisError {
    enum class Kind { SampleRate, Parameters, InvalidBuffer, Limit, Cancelled };
    Kind kind = Kind::Parameters;

    std::string_view message() const;
    bool operator==(const PitchAnalysisError&) const = default;
};

struct PitchOptions {
    double min_hz = 65.0;
    double max_hz = 1000.0;
    double threshold = 0.15;
    double gate_dbfs = -60.0;
    std::uint64_t max_samples = 16777216;
    std::uint64_t max_frames = 100000;
    std::uint32_t hop_ms = 10;
    bool operator==(const PitchOptions&) const = default;
};

struct PitchFrame {
    std::uint64_t center_frame = 0;  // k x hop samples from the start of the input
    std::optional<double> hz;        // accepted fundamental; absent when unvoiced or uncertain
    std::optional<double> raw_hz;    // the candidate before the octave check and post-processing
    double periodicity = 0.0;        // 0..1; 0 for frames not analysed
    double rms_db = -160.0;          // level of the window after removing its mean
    bool octave_ambiguous = false;
    bool above_range = false;        // periodic, but at a pitch above the highest asked for
    bool operator==(const PitchFrame&) const = default;
};

struct PitchAnalysis {
    std::vector<PitchFrame> frames;  // ceil(input_frames / hop_frames)
    std::uint64_t input_frames = 0;
    std::uint64_t hop_frames = 0;
    std::uint64_t window_frames = 0;  // analysis window in input samples
    std::uint32_t sample_rate = 0;
    bool operator==(const PitchAnalysis&) const = default;
};

std::expected<PitchAnalysis, PitchAnalysisError> track_pitch(std::span<const float> samples,
                                                             std::uint32_t sample_rate, const PitchOptions& options);

// The passes over a finished track: a frame more than 300 cents from the geometric mean of two
// agreeing neighbours (within 100 cents, none octave-ambiguous) takes that mean as `hz`; then
// every voiced run shorter than 3 frames loses `hz`. `raw_hz` is never changed.
void smooth_pitch_frames(std::vector<PitchFrame>& frames);

}  // namespace daw::analysis
