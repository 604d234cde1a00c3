#pragma once
// Converting decoded audio, and frame counts, between sample rates.
#include <cstdint>
#include <expected>
#include <memory>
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

// Whether every sample is finite (neither NaN nor infinite).
bool all_finite(std::span<const float> samples);

// The input chunk the conversion feeds its resampler: the smallest multiple of 2 x source / gcd
// that is at least 1024 frames.
std::uint64_t resample_input_chunk(std::uint32_t source_rate, std::uint32_t target_rate);

class FftResampler;

// The conversion of resample_audio fed piece by piece, so that neither the whole input nor a
// second copy of it need be held: the output frames are exactly those resample_audio gives. It
// can also start part-way: fed from input_start() on, it gives the whole conversion's frames from
// `first` on, the chunk before the first wanted one settling the resampler's overlap.
class ResampleStream {
public:
    // Rates are checked as resample_audio checks them; `channels` is 1 or 2.
    static std::expected<ResampleStream, ResampleAudioError> create(std::uint32_t source_rate, std::uint32_t target_rate,
                                                                    std::size_t channels, std::uint64_t first = 0);
    ResampleStream(ResampleStream&&) noexcept;
    ResampleStream& operator=(ResampleStream&&) noexcept;
    ~ResampleStream();

    // The input frame to feed first.
    std::uint64_t input_start() const { return input_start_; }

    // Converts the input frames (one span per channel, equally long) and appends the result to
    // `output` (one vector per channel) until it holds `limit` frames; input beyond that is
    // dropped. Converts only whole chunks: up to one chunk of input waits for the next call.
    std::expected<void, ResampleAudioError> push(std::span<const std::span<const float>> input,
                                                 std::vector<std::vector<float>>& output, std::uint64_t limit);
    // The input has ended: the frames waiting, padded with zeros, and then chunks of zeros are
    // converted until `output` holds `limit` frames.
    std::expected<void, ResampleAudioError> finish(std::vector<std::vector<float>>& output, std::uint64_t limit);

private:
    ResampleStream() = default;
    std::expected<void, ResampleAudioError> convert(std::span<const std::span<const float>> chunk,
                                                    std::vector<std::vector<float>>& output, std::uint64_t limit);

    std::unique_ptr<FftResampler> resampler_;
    std::uint64_t input_start_ = 0;
    std::uint64_t skip_ = 0;  // output frames still to drop: the delay, and what lies before `first`
    std::size_t pending_ = 0;  // input frames waiting in in_buffers_
    std::vector<std::vector<float>> in_buffers_, out_buffers_;
};

}  // namespace daw::dsp
