#include "dsp/fft_resampler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace daw::dsp {

namespace {

// Longest chunk we plan for; beyond it the buffers stop being reasonable.
constexpr std::size_t kMaxChunk = std::size_t{1} << 26;
constexpr std::uint64_t kMinOutputChunk = 1024;

double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; k < 500; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

}  // namespace

FftResampler::FftResampler(std::size_t in_chunk, std::size_t out_chunk, std::size_t in_span, std::size_t out_span,
                           std::size_t channels)
    : in_chunk_(in_chunk),
      out_chunk_(out_chunk),
      out_span_(out_span),
      fill_((out_chunk - out_span) / 2),
      forward_(in_chunk + in_span),
      inverse_(out_chunk + out_span),
      filter_((in_chunk + in_span) / 2 + 1),
      time_in_(in_chunk + in_span),
      time_out_(out_chunk + out_span),
      spec_in_((in_chunk + in_span) / 2 + 1),
      spec_out_((out_chunk + out_span) / 2 + 1),
      tails_(channels, std::vector<float>(out_span, 0.0f)),
      delays_(channels, std::vector<float>((out_chunk - out_span) / 2, 0.0f)) {}

std::expected<FftResampler, ResamplerError> FftResampler::create(std::uint32_t source_rate, std::uint32_t target_rate,
                                                                 std::size_t desired_input_chunk,
                                                                 std::size_t channels) {
    if (source_rate == 0 || target_rate == 0) return std::unexpected(ResamplerError{"sample rates must be positive"});
    if (channels == 0) return std::unexpected(ResamplerError{"at least one channel is needed"});
    if (desired_input_chunk == 0) return std::unexpected(ResamplerError{"the chunk size must be positive"});
    const std::uint64_t g = std::gcd(source_rate, target_rate);
    const std::uint64_t step_in = 2 * (source_rate / g);  // keeps both chunks whole and even
    const std::uint64_t step_out = 2 * (target_rate / g);
    std::uint64_t units = (desired_input_chunk + step_in - 1) / step_in;
    // The filter's transition band, relative to the lower Nyquist frequency, is set by the shorter
    // of the two chunks: when downsampling by a large factor the chunk grows to keep it narrow.
    units = std::max<std::uint64_t>(units, (kMinOutputChunk + step_out - 1) / step_out);
    const std::uint64_t in_chunk = units * step_in;
    const std::uint64_t out_chunk = units * step_out;
    if (in_chunk > kMaxChunk || out_chunk > kMaxChunk) {
        return std::unexpected(ResamplerError{fmt::format("a chunk of {} frames is too large", std::max(in_chunk, out_chunk))});
    }

    // The filter spans about a quarter of the chunk (in whole steps, so that it too maps to a
    // whole number of output frames): a transition band of a few percent of the lower Nyquist
    // frequency at a transform only a quarter longer than the chunk.
    const std::uint64_t span_units = std::max<std::uint64_t>(1, (units + 2) / 4);
    const std::uint64_t in_span = span_units * step_in;
    const std::uint64_t out_span = span_units * step_out;
    FftResampler r(in_chunk, out_chunk, in_span, out_span, channels);

    // Kaiser-windowed sinc of in_span + 1 taps centred on in_span / 2, designed at the input
    // rate. Its stopband starts at the lower of the two Nyquist frequencies, so neither images
    // (upsampling) nor aliases (downsampling) come through.
    const double taps_span = static_cast<double>(in_span);  // length - 1
    const double atten = kResamplerStopbandDb;
    const double beta = 0.1102 * (atten - 8.7);
    const double transition = (atten - 7.95) / (2.285 * taps_span * 2.0 * std::numbers::pi);  // cycles/sample
    const double nyquist = 0.5 * std::min(1.0, static_cast<double>(target_rate) / source_rate);
    const double cutoff = std::max(nyquist - transition / 2.0, nyquist * 0.5);  // cycles/sample
    const double centre = taps_span / 2.0;
    const double i0_beta = bessel_i0(beta);
    std::vector<double> h(in_span + 1);
    double dc = 0.0;
    for (std::size_t i = 0; i <= in_span; ++i) {
        const double t = static_cast<double>(i) - centre;
        const double ratio = t / centre;
        const double window = bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - ratio * ratio))) / i0_beta;
        const double sinc = t == 0.0 ? 2.0 * cutoff : std::sin(2.0 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
        h[i] = window * sinc;
        dc += h[i];
    }
    // Unit gain at DC, and the 1 / (C + L) of the unnormalised round trip folded in: the inverse
    // transform of C' + L' points then lands at the original amplitude on the new grid.
    const std::size_t fft_in = in_chunk + in_span;
    const double scale = 1.0 / (dc * static_cast<double>(fft_in));
    std::vector<double> padded(fft_in, 0.0);
    for (std::size_t i = 0; i <= in_span; ++i) padded[i] = h[i] * scale;
    std::vector<std::complex<double>> spectrum(fft_in / 2 + 1);
    core::RealFft<double>(fft_in).forward(padded.data(), spectrum.data());
    for (std::size_t k = 0; k < spectrum.size(); ++k) r.filter_[k] = std::complex<float>(spectrum[k]);
    return r;
}

std::expected<void, ResamplerError> FftResampler::process(std::span<const std::span<const float>> input,
                                                          std::span<const std::span<float>> output) {
    if (input.size() != tails_.size() || output.size() != tails_.size()) {
        return std::unexpected(ResamplerError{"the buffers do not match the channel count"});
    }
    // Everything from the shorter transform's Nyquist bin up lies in the filter's stopband.
    const std::size_t shared_bins = std::min(spec_in_.size(), spec_out_.size()) - 1;
    for (std::size_t ch = 0; ch < tails_.size(); ++ch) {
        if (input[ch].size() != in_chunk_ || output[ch].size() != out_chunk_) {
            return std::unexpected(ResamplerError{"the buffers do not match the chunk sizes"});
        }
        std::copy(input[ch].begin(), input[ch].end(), time_in_.begin());
        std::fill(time_in_.begin() + static_cast<std::ptrdiff_t>(in_chunk_), time_in_.end(), 0.0f);
        forward_.forward(time_in_.data(), spec_in_.data());
        for (std::size_t k = 0; k < shared_bins; ++k) spec_out_[k] = spec_in_[k] * filter_[k];
        std::fill(spec_out_.begin() + static_cast<std::ptrdiff_t>(shared_bins), spec_out_.end(), std::complex<float>{});
        inverse_.inverse(spec_out_.data(), time_out_.data());

        std::vector<float>& tail = tails_[ch];
        for (std::size_t i = 0; i < out_span_; ++i) {
            time_out_[i] += tail[i];
            tail[i] = time_out_[out_chunk_ + i];
        }
        // time_out_[0, C') is this chunk's output; the delay line shifts it by fill_ frames.
        std::vector<float>& delay = delays_[ch];
        float* out = output[ch].data();
        std::copy(delay.begin(), delay.end(), out);
        std::copy(time_out_.begin(), time_out_.begin() + static_cast<std::ptrdiff_t>(out_chunk_ - fill_), out + fill_);
        std::copy(time_out_.begin() + static_cast<std::ptrdiff_t>(out_chunk_ - fill_),
                  time_out_.begin() + static_cast<std::ptrdiff_t>(out_chunk_), delay.begin());
    }
    return {};
}

void FftResampler::reset() {
    for (auto& tail : tails_) std::fill(tail.begin(), tail.end(), 0.0f);
    for (auto& delay : delays_) std::fill(delay.begin(), delay.end(), 0.0f);
}

}  // namespace daw::dsp
