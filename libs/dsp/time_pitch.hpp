#pragma once
// Offline time stretch and pitch shift of mono audio (the Spectral algorithm): a phase vocoder
// with identity phase locking stretches time, and a windowed-sinc resampler turns an extra
// stretch into a pitch shift.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace daw::dsp {

struct TimePitchParams {
    double time_ratio = 1.0;      // output duration / input duration, 0.5..=2
    double semitones = 0.0;       // -12..=12
    std::uint64_t max_frames = 0; // limit for input, output and intermediate signals
};

// One point of a warp map, in frames.
struct FrameAnchor {
    std::uint64_t source_frame = 0;
    std::uint64_t output_frame = 0;
    bool operator==(const FrameAnchor&) const = default;
};

struct TimePitchError {
    enum class Kind { SampleRate, InvalidBuffer, Parameters, TooLarge, NonFinite, CurveRequiresVoice };
    Kind kind;
    std::string message() const;
    bool operator==(const TimePitchError&) const = default;
};

std::string time_pitch_error_text(const TimePitchError& error);

template <class T>
using TimePitchResult = std::expected<T, TimePitchError>;

// The position map the vocoder follows: a plain ratio (intermediate frames per input frame), or
// anchors with a pitch factor (intermediate frames per output frame).
struct TimeMap {
    struct Ratio {
        double ratio;
    };
    struct Anchors {
        std::span<const FrameAnchor> anchors;  // at least two
        double pitch_factor;
    };
    std::variant<Ratio, Anchors> map;
};

double output_to_source_position(const TimeMap& map, double x);
double source_to_output_position(const TimeMap& map, double x);

// The analysis frame length for a rate: the power of two at or above rate / 25, within 512..16384.
std::size_t frame_size_for_rate(std::uint32_t sample_rate);

// round(time_ratio x input_frames), checked as `time_pitch` checks it; no audio is looked at.
TimePitchResult<std::uint64_t> time_pitch_output_frames(std::uint64_t input_frames, const TimePitchParams& params);

// Stretches and shifts `samples`; the result has round(time_ratio x n) samples (with anchors,
// the last anchor's output frame).
TimePitchResult<std::vector<float>> time_pitch(std::span<const float> samples, std::uint32_t sample_rate,
                                               const TimePitchParams& params,
                                               std::optional<std::span<const FrameAnchor>> anchors = std::nullopt);

struct TimePitchFrames {
    std::uint64_t output = 0;
    std::uint64_t intermediate = 0;  // the stretched signal before the shift's resampling
};

// The checks `time_pitch_stream` makes before it reads any audio, and the lengths they give.
TimePitchResult<TimePitchFrames> time_pitch_frames(std::uint64_t input_frames, std::uint32_t sample_rate,
                                                   const TimePitchParams& params,
                                                   std::optional<std::span<const FrameAnchor>> anchors = std::nullopt);

// Fills the whole span with the next input samples; false stops the processing (the reader keeps why).
using SampleReader = std::function<bool(std::span<float> into)>;
// Takes the next output samples; false stops the processing.
using SampleWriter = std::function<bool(std::span<const float> block)>;

// time_pitch over `input_frames` samples read in order, the result handed to `write` block by
// block: the same samples, holding a few analysis frames whatever the length. The input's
// finiteness is checked as it is read (InvalidBuffer). Gives false when `read` or `write` stopped.
TimePitchResult<bool> time_pitch_stream(std::uint64_t input_frames, std::uint32_t sample_rate,
                                        const TimePitchParams& params, const SampleReader& read,
                                        const SampleWriter& write,
                                        std::optional<std::span<const FrameAnchor>> anchors = std::nullopt);

// The phase vocoder alone: `output_length` samples following `map`.
TimePitchResult<std::vector<float>> phase_vocoder_process(std::span<const float> input, std::size_t output_length,
                                                          std::size_t frame_size, const TimeMap& map);

// Checks shared by the Spectral and Voice entry points: rate, parameters, buffer, output count.
TimePitchResult<std::uint64_t> check_time_pitch_call(std::span<const float> samples, std::uint32_t sample_rate,
                                                     const TimePitchParams& params);

// Whether anchors form a valid warp map from `input_frames` to `output_frames`.
bool anchors_valid(std::span<const FrameAnchor> anchors, std::uint64_t input_frames, std::uint64_t output_frames);

// Whether the segments of an anchor list increase strictly and stretch by 0.5..=2.
bool anchor_segments_valid(std::span<const FrameAnchor> anchors);

}  // namespace daw::dsp
