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

// A sample is infinite or NaN exactly when its magnitude bits reach the exponent's all-ones
// pattern. Sixteen independent lanes of integer maxima let the compiler vectorise the scan,
// which runs over every decoded file.
bool all_finite(const std::vector<float>& samples) {
    constexpr std::size_t kLanes = 16;
    std::uint32_t lanes[kLanes] = {};
    const float* data = samples.data();
    const std::size_t n = samples.size();
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        std::uint32_t bits[kLanes];
        std::memcpy(bits, data + i, sizeof bits);
        for (std::size_t k = 0; k < kLanes; ++k) lanes[k] = std::max(lanes[k], bits[k] & 0x7fffffffu);
    }
    std::uint32_t largest = *std::max_element(lanes, lanes + kLanes);
    for (; i < n; ++i) largest = std::max(largest, std::bit_cast<std::uint32_t>(data[i]) & 0x7fffffffu);
    return largest < 0x7f800000u;
}

// Rounded half up in 128 bits; nothing when the quotient does not fit in 64 bits.
std::optional<std::uint64_t> scaled_count(std::uint64_t frames, std::uint32_t source, std::uint32_t target) {
    const unsigned __int128 q =
        (static_cast<unsigned __int128>(frames) * target + source / 2) / static_cast<unsigned __int128>(source);
    if (q > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return static_cast<std::uint64_t>(q);
}

}  // namespace

std::string ResampleAudioError::message() const {
    switch (kind) {
        case Kind::SampleRate: return "sample rates must be between 8000 and 384000 Hz";
        case Kind::InvalidBuffer: return "expected nonempty mono/stereo audio with equal channel lengths and finite samples";
        case Kind::TooLarge: return "resampled audio exceeds the configured frame limit";
        case Kind::Construction: return fmt::format("resampler construction failed: {}", inner);
        case Kind::Processing: return fmt::format("resampling failed: {}", inner);
    }
    return {};
}

std::string resample_error_text(const ResampleAudioError& error) { return error.message(); }

std::uint64_t resample_input_chunk(std::uint32_t source_rate, std::uint32_t target_rate) {
    const std::uint64_t g = std::gcd(source_rate, target_rate);
    const std::uint64_t a = 2 * (source_rate / g);
    return a >= 1024 ? a : (1024 + a - 1) / a * a;
}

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
    if (channels.size() < 1 || channels.size() > 2 || channels[0].empty() || !all_finite(channels[0])) {
        return std::unexpected(Error{Error::Kind::InvalidBuffer, {}});
    }
    if (channels.size() == 2 && (channels[1].size() != channels[0].size() || !all_finite(channels[1]))) {
        return std::unexpected(Error{Error::Kind::InvalidBuffer, {}});
    }
    if (!rate_ok(source_rate) || !rate_ok(target_rate)) return std::unexpected(Error{Error::Kind::SampleRate, {}});
    const std::uint64_t n = channels[0].size();
    const auto counted = scaled_count(n, source_rate, target_rate);
    if (!counted || *counted == 0 || *counted > frame_limit) return std::unexpected(Error{Error::Kind::TooLarge, {}});
    const std::uint64_t out = *counted;
    if (source_rate == target_rate) return std::vector<std::vector<float>>(channels.begin(), channels.end());

    auto made = FftResampler::create(source_rate, target_rate, resample_input_chunk(source_rate, target_rate),
                                     channels.size());
    if (!made) return std::unexpected(Error{Error::Kind::Construction, made.error().text});
    FftResampler& resampler = *made;
    const std::size_t in_chunk = resampler.input_chunk();
    const std::size_t out_chunk = resampler.output_chunk();
    std::uint64_t skip = resampler.output_delay();

    const std::size_t count = channels.size();
    std::vector<std::vector<float>> result(count);
    for (auto& channel : result) channel.reserve(out);
    std::vector<std::vector<float>> in_buffers(count, std::vector<float>(in_chunk));
    std::vector<std::vector<float>> out_buffers(count, std::vector<float>(out_chunk));
    std::vector<std::span<const float>> in_views(in_buffers.begin(), in_buffers.end());
    std::vector<std::span<float>> out_views(out_buffers.begin(), out_buffers.end());

    std::uint64_t position = 0;
    while (result[0].size() < out) {
        const std::uint64_t k = std::min<std::uint64_t>(in_chunk, n - position);
        for (std::size_t ch = 0; ch < count; ++ch) {
            auto& buffer = in_buffers[ch];
            const auto* from = channels[ch].data() + position;
            std::copy(from, from + k, buffer.begin());
            std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(k), buffer.end(), 0.0f);
        }
        if (auto done = resampler.process(in_views, out_views); !done) {
            return std::unexpected(Error{Error::Kind::Processing, done.error().text});
        }
        const std::uint64_t s = std::min<std::uint64_t>(out_chunk, skip);
        skip -= s;
        const std::uint64_t u = std::min<std::uint64_t>(out - result[0].size(), out_chunk - s);
        for (std::size_t ch = 0; ch < count; ++ch) {
            const auto first = out_buffers[ch].begin() + static_cast<std::ptrdiff_t>(s);
            result[ch].insert(result[ch].end(), first, first + static_cast<std::ptrdiff_t>(u));
        }
        position += k;
    }
    for (const auto& channel : result) {
        if (!all_finite(channel)) return std::unexpected(Error{Error::Kind::InvalidBuffer, {}});
    }
    return result;
}

}  // namespace daw::dsp
