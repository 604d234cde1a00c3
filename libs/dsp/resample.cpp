/*
 * Converts mono or stereo float audio between sample rates by feeding an FFT resampler chunks of
 * fixed size. A stream is created for a starting output frame, takes consecutive input through
 * push, and is ended by finish, which pads with silence. Between calls it keeps the input that
 * does not yet fill a chunk and the number of leading output frames still to be dropped. The limit
 * given to push and finish is the total length of the output vectors, not the amount to add. The
 * one-shot conversion computes its exact output length first and then drives such a stream with
 * that length as the limit.
 */
#include "dsp/resample.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>

#include "dsp/fft_resampler.hpp"

namespace daw::dsp {

namespace {

using Error = ResampleAudioError;

bool rate_ok(std::uint32_t rate) { return rate >= kMinSampleRate && rate <= kMaxSampleRate; }

// Rounded half up in 128 bits; nothing when the quotient does not fit in 64 bits.
std::optional<std::uint64_t> scaled_count(std::uint64_t frames, std::uint32_t source, std::uint32_t target) {
    // The product of a 64-bit and a 32-bit number needs up to 96 bits. For 1000 frames from 44100
    // to 48000 Hz, 48022050 / 44100 gives 1088. The source rate is the divisor, so callers check
    // the rates first.
    const unsigned __int128 q =
        (static_cast<unsigned __int128>(frames) * target + source / 2) / static_cast<unsigned __int128>(source);
    if (q > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return static_cast<std::uint64_t>(q);
}

}  // namespace

// A sample is infinite or NaN exactly when its magnitude bits reach the exponent's all-ones
// pattern. Sixteen independent lanes of integer maxima let the compiler vectorise the scan,
// which runs over every decoded file.
bool all_finite(std::span<const float> samples) {
    constexpr std::size_t kLanes = 16;
    // Starting from zero makes an empty span count as finite.
    std::uint32_t lanes[kLanes] = {};
    const float* data = samples.data();
    const std::size_t n = samples.size();
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        std::uint32_t bits[kLanes];
        std::memcpy(bits, data + i, sizeof bits);
        // Clearing the sign bit lets one comparison cover both signs: negative infinity,
        // 0xff800000, becomes 0x7f800000, while 1.0, 0x3f800000, stays below the bound.
        for (std::size_t k = 0; k < kLanes; ++k) lanes[k] = std::max(lanes[k], bits[k] & 0x7fffffffu);
    }
    std::uint32_t largest = *std::max_element(lanes, lanes + kLanes);
    // The samples left over after the last full group of sixteen.
    for (; i < n; ++i) largest = std::max(largest, std::bit_cast<std::uint32_t>(data[i]) & 0x7fffffffu);
    return largest < 0x7f800000u;
}

std::string ResampleAudioError::message() const {
    switch (kind) {
        case Kind::SampleRate: return "sample rates must be between 8000 and 384000 Hz";
        case Kind::InvalidBuffer: return "expected nonempty mono/stereo audio with equal channel lengths and finite samples";
        case Kind::TooLarge: return "resampled audio exceeds the configured frame limit";
        case Kind::Construction: return fmt::format("resampler construction failed: {}", inner);
        case Kind::Processing: return fmt::format("resampling failed: {}", inner);
    }
    // Reached only if kind holds a value outside the enumeration.
    return {};
}

std::string resample_error_text(const ResampleAudioError& error) { return error.message(); }

// The smallest multiple of a that is at least 1024. From 44100 to 48000 Hz the common divisor is
// 300, so a is 2 x 147 = 294 and the chunk is 1176 frames, which corresponds to exactly 1280
// output frames. A multiple of source_rate / g always maps to a whole number of output frames.
// Both rates must be nonzero.
std::uint64_t resample_input_chunk(std::uint32_t source_rate, std::uint32_t target_rate) {
    const std::uint64_t g = std::gcd(source_rate, target_rate);
    const std::uint64_t a = 2 * (source_rate / g);
    return a >= 1024 ? a : (1024 + a - 1) / a * a;
}

// The count can be zero for very short input: one frame from 48000 to 8000 Hz rounds down to
// nothing.
std::expected<std::uint64_t, ResampleAudioError> convert_frame_count(std::uint64_t frames, std::uint32_t source_rate,
                                                                     std::uint32_t target_rate) {
    if (!rate_ok(source_rate) || !rate_ok(target_rate)) return std::unexpected(Error{Error::Kind::SampleRate, {}});
    const auto count = scaled_count(frames, source_rate, target_rate);
    if (!count) return std::unexpected(Error{Error::Kind::TooLarge, {}});
    return *count;
}

std::expected<std::vector<std::vector<float>>, ResampleAudioError> resample_audio(
    std::span<const std::vector<float>> channels, std::uint32_t source_rate, std::uint32_t target_rate,
    std::uint64_t frame_limit) {
    // The buffers are checked before the rates, so a call that is wrong in both ways reports
    // InvalidBuffer.
    if (channels.size() < 1 || channels.size() > 2 || channels[0].empty() || !all_finite(channels[0])) {
        return std::unexpected(Error{Error::Kind::InvalidBuffer, {}});
    }
    if (channels.size() == 2 && (channels[1].size() != channels[0].size() || !all_finite(channels[1]))) {
        return std::unexpected(Error{Error::Kind::InvalidBuffer, {}});
    }
    if (!rate_ok(source_rate) || !rate_ok(target_rate)) return std::unexpected(Error{Error::Kind::SampleRate, {}});
    const std::uint64_t n = channels[0].size();
    const auto counted = scaled_count(n, source_rate, target_rate);
    // A count that rounds to zero is refused under the same kind as one above the limit. This
    // comes before the equal-rate shortcut, so the limit binds plain copies too.
    if (!counted || *counted == 0 || *counted > frame_limit) return std::unexpected(Error{Error::Kind::TooLarge, {}});
    const std::uint64_t out = *counted;
    // Equal rates return the samples unchanged, without a pass through the resampler.
    if (source_rate == target_rate) return std::vector<std::vector<float>>(channels.begin(), channels.end());

    auto stream = ResampleStream::create(source_rate, target_rate, channels.size());
    if (!stream) return std::unexpected(std::move(stream.error()));
    std::vector<std::vector<float>> result(channels.size());
    for (auto& channel : result) channel.reserve(out);
    const std::vector<std::span<const float>> input(channels.begin(), channels.end());
    // With out as the limit, push can stop early but never overshoot, and finish fills up whatever
    // is missing, so each channel ends with exactly out frames.
    if (auto pushed = stream->push(input, result, out); !pushed) return std::unexpected(std::move(pushed.error()));
    if (auto finished = stream->finish(result, out); !finished) return std::unexpected(std::move(finished.error()));
    for (const auto& channel : result) {
        // Finite input can still overflow during filtering, so the result is scanned as well.
        if (!all_finite(channel)) return std::unexpected(Error{Error::Kind::InvalidBuffer, {}});
    }
    return result;
}

// The moves and the destructor are defined here, where FftResampler is a complete type, as
// unique_ptr needs in order to delete it.
ResampleStream::ResampleStream(ResampleStream&&) noexcept = default;
ResampleStream& ResampleStream::operator=(ResampleStream&&) noexcept = default;
ResampleStream::~ResampleStream() = default;

// The caller must begin feeding at input frame input_start_, not at the start of the source; first
// names the output frame that should come out first.
std::expected<ResampleStream, ResampleAudioError> ResampleStream::create(std::uint32_t source_rate,
                                                                         std::uint32_t target_rate, std::size_t channels,
                                                                         std::uint64_t first) {
    if (channels < 1 || channels > 2) return std::unexpected(Error{Error::Kind::InvalidBuffer, {}});
    if (!rate_ok(source_rate) || !rate_ok(target_rate)) return std::unexpected(Error{Error::Kind::SampleRate, {}});
    auto made = FftResampler::create(source_rate, target_rate, resample_input_chunk(source_rate, target_rate), channels);
    if (!made) return std::unexpected(Error{Error::Kind::Construction, made.error().text});
    ResampleStream stream;
    stream.resampler_ = std::make_unique<FftResampler>(std::move(*made));
    const std::uint64_t in_chunk = stream.resampler_->input_chunk();
    const std::uint64_t out_chunk = stream.resampler_->output_chunk();
    // Output chunk m depends on input chunks m and m - 1 only (the overlap tail and the delay
    // line both come from the chunk before), so starting one chunk early reproduces it exactly.
    const std::uint64_t delay = stream.resampler_->output_delay();
    if (first > std::numeric_limits<std::uint64_t>::max() - delay) return std::unexpected(Error{Error::Kind::TooLarge, {}});
    // If the chunks are 1176 in and 1280 out and the delay is 640, first = 3000 gives raw = 3640,
    // which lies in chunk 2. Processing then starts with chunk 1, at input frame 1176, and skip_
    // is 3640 - 1280 = 2360.
    const std::uint64_t raw = first + delay;
    const std::uint64_t chunk = raw / out_chunk;
    const std::uint64_t start_chunk = chunk > 0 ? chunk - 1 : 0;
    stream.input_start_ = start_chunk * in_chunk;
    stream.skip_ = raw - start_chunk * out_chunk;
    // These sizes stay fixed for the life of the stream; push and convert read the chunk lengths
    // from them.
    stream.in_buffers_.assign(channels, std::vector<float>(in_chunk, 0.0f));
    stream.out_buffers_.assign(channels, std::vector<float>(out_chunk, 0.0f));
    return stream;
}

// Runs one full input chunk and appends what remains after the skip and the limit. All channels
// get the same range, measured by the length of the first.
std::expected<void, ResampleAudioError> ResampleStream::convert(std::span<const std::span<const float>> chunk,
                                                                std::vector<std::vector<float>>& output,
                                                                std::uint64_t limit) {
    const std::vector<std::span<float>> out_views(out_buffers_.begin(), out_buffers_.end());
    if (auto done = resampler_->process(chunk, out_views); !done)
        return std::unexpected(Error{Error::Kind::Processing, done.error().text});
    const std::uint64_t out_chunk = out_buffers_[0].size();
    // The skip can span calls: with 2360 to drop and 1280 frames per chunk, the first call appends
    // nothing and the second drops 1080 and keeps 200.
    const std::uint64_t s = std::min(out_chunk, skip_);
    skip_ -= s;
    const std::uint64_t have = output[0].size();
    // The comparison avoids unsigned wraparound when the output is already longer than the limit.
    const std::uint64_t u = std::min(limit > have ? limit - have : 0, out_chunk - s);
    for (std::size_t ch = 0; ch < output.size(); ++ch) {
        const auto first = out_buffers_[ch].begin() + static_cast<std::ptrdiff_t>(s);
        output[ch].insert(output[ch].end(), first, first + static_cast<std::ptrdiff_t>(u));
    }
    return {};
}

// Input may arrive in pieces of any length. Once the output reaches the limit, the rest of the
// input is ignored.
std::expected<void, ResampleAudioError> ResampleStream::push(std::span<const std::span<const float>> input,
                                                             std::vector<std::vector<float>>& output,
                                                             std::uint64_t limit) {
    const std::size_t count = in_buffers_.size();
    if (input.size() != count || output.size() != count || (count == 2 && input[1].size() != input[0].size()))
        return std::unexpected(Error{Error::Kind::InvalidBuffer, {}});
    const std::size_t in_chunk = in_buffers_[0].size();
    const std::size_t n = input[0].size();
    std::size_t position = 0;
    std::vector<std::span<const float>> views(count);
    while (position < n && output[0].size() < limit) {
        // The direct path is open only while nothing is pending; otherwise the new samples would
        // overtake those still waiting in in_buffers_.
        if (pending_ == 0 && n - position >= in_chunk) {
            // A whole chunk straight from the input, without copying it first.
            for (std::size_t ch = 0; ch < count; ++ch) views[ch] = input[ch].subspan(position, in_chunk);
            position += in_chunk;
        } else {
            // With chunks of 1176, a push of 1000 frames leaves them all pending. A following push
            // of 500 uses 176 to complete the chunk and leaves 324.
            const std::size_t k = std::min(in_chunk - pending_, n - position);
            for (std::size_t ch = 0; ch < count; ++ch)
                std::copy_n(input[ch].begin() + static_cast<std::ptrdiff_t>(position), k,
                            in_buffers_[ch].begin() + static_cast<std::ptrdiff_t>(pending_));
            pending_ += k;
            position += k;
            if (pending_ < in_chunk) break;
            for (std::size_t ch = 0; ch < count; ++ch) views[ch] = in_buffers_[ch];
            // Only the counter is reset; the views still point at the full buffers, which convert
            // reads next.
            pending_ = 0;
        }
        if (auto done = convert(views, output, limit); !done) return done;
    }
    return {};
}

// Output is produced until it reaches the limit, however little input there was, so the limit must
// be the real target length and not an open-ended maximum.
std::expected<void, ResampleAudioError> ResampleStream::finish(std::vector<std::vector<float>>& output,
                                                               std::uint64_t limit) {
    if (output.size() != in_buffers_.size()) return std::unexpected(Error{Error::Kind::InvalidBuffer, {}});
    const std::vector<std::span<const float>> views(in_buffers_.begin(), in_buffers_.end());
    while (output[0].size() < limit) {
        // The first pass keeps the pending samples and silences the rest of the chunk. Later
        // passes feed pure silence, which pushes out the frames held back by the resampler's
        // delay.
        for (auto& buffer : in_buffers_) std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(pending_), buffer.end(), 0.0f);
        pending_ = 0;
        if (auto done = convert(views, output, limit); !done) return done;
    }
    return {};
}

}  // namespace daw::dsp
