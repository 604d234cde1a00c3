#pragma once
// Converting decoded audio, and frame counts, between sample rates.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace daw::dsp {

struct ResampleAudioError {
    enum class Kind { SampleRate, InvalidBuffer, TooLarge, Construction, Processing };
    Kind kind;
    std::string inner;  // Construction and Processing: the resampler's own text

    std::string message() const;
};

// The text of an error, as shown to users (also by errors that wrap it).
std::string resample_error_text(const ResampleAudioError& error);

inline constexpr std::uint32_t kMinSampleRate = 8000;
inline constexpr std::uint32_t kMaxSampleRate = 384000;

// One or two equally long channels at `source_rate` converted to `target_rate`; the result has
// exactly (n x target + source / 2) / source frames per channel, time-aligned with the input.
std::expected<std::vector<std::vector<float>>, ResampleAudioError> resample_audio(
    std::span<const std::vector<float>> channels, std::uint32_t source_rate, std::uint32_t target_rate,
    std::uint64_t frame_limit);

// (frames x target + source / 2) / source, exactly (rounded half up).
std::expected<std::uint64_t, ResampleAudioError> convert_frame_count(std::uint64_t frames, std::uint32_t source_rate,
                                                                     std::uint32_t target_rate);

// The input chunk the conversion feeds its resampler: the smallest multiple of 2 x source / gcd
// that is at least 1024 frames.
std::uint64_t resample_input_chunk(std::uint32_t source_rate, std::uint32_t target_rate);

}  // namespace daw::dsp
