#include "analysis/spectrum_analyser.hpp"

#include <algorithm>
#include <cmath>

#include "core/float_cast.hpp"

namespace daw::analysis {

namespace {

constexpr std::uint64_t kFrame = kThirdOctaveFft;
// The frame list is reserved up front for ordinary renders; an absurd announced length must not
// reserve absurd memory before a single sample arrives.
constexpr std::uint64_t kMaxReservedFrames = 1u << 16;

void make_frame(SpectrumAnalyser& a) {
    for (std::size_t i = 0; i < kFrame; ++i) a.spectrum[i] = {a.buffer[i] * a.window[i], 0.0f};
    a.fft.forward(a.spectrum.data(), a.spectrum.data());
    a.frames.push_back(band_powers(a.spectrum, a.bins));
    if (a.remaining > 0) --a.remaining;

    std::uint64_t next = a.start + static_cast<std::uint64_t>(a.frames.size()) * a.hop;
    std::uint64_t drop = next > a.position ? next - a.position : 0;
    if (drop < kFrame) {
        a.buffer.erase(a.buffer.begin(), a.buffer.begin() + static_cast<std::ptrdiff_t>(drop));
        a.position += drop;
    } else {
        a.buffer.clear();
        a.position = std::max(next, a.position + kFrame);
    }
}

}  // namespace

SpectrumAnalyser spectrum_analyser(std::uint32_t sample_rate, std::uint64_t start, std::uint64_t total) {
    SpectrumAnalyser a;
    // A rate of 0 or 1 would give a hop of 0 and frames that never move on.
    a.hop = std::max<std::uint64_t>(core::saturating_cast<std::uint64_t>(std::round(sample_rate * 0.25)), 1);
    a.remaining = total >= kFrame ? (total - kFrame) / a.hop + 1 : 0;
    a.bins = third_octave_bins(sample_rate);
    a.window.resize(kFrame);
    for (std::size_t i = 0; i < kFrame; ++i) {
        a.window[i] = 0.5f - 0.5f * std::cos(static_cast<float>(i) * 6.2831855f / 8191.0f);
    }
    a.spectrum.assign(kFrame, {0.0f, 0.0f});
    a.buffer.reserve(12288);
    a.frames.reserve(static_cast<std::size_t>(std::min(a.remaining, kMaxReservedFrames)));
    a.start = start;
    a.position = start;
    return a;
}

std::uint64_t spectrum_next_index(const SpectrumAnalyser& analyser) {
    return analyser.position + static_cast<std::uint64_t>(analyser.buffer.size());
}

std::uint64_t spectrum_remaining(const SpectrumAnalyser& analyser) { return analyser.remaining; }

void spectrum_push(SpectrumAnalyser& a, float sample) {
    if (a.remaining == 0) return;
    std::uint64_t next_frame = a.start + static_cast<std::uint64_t>(a.frames.size()) * a.hop;
    if (spectrum_next_index(a) < next_frame) {
        ++a.position;
        return;
    }
    a.buffer.push_back(sample);
    if (a.buffer.size() >= kFrame) make_frame(a);
}

namespace {

// What spectrum_push does to the leading samples of `samples`, for as many of them as take the
// same turn (skipped before the next frame, or collected up to the end of the frame); how many.
std::size_t spectrum_push_run(SpectrumAnalyser& a, std::span<const float> samples) {
    const std::uint64_t next_frame = a.start + static_cast<std::uint64_t>(a.frames.size()) * a.hop;
    const std::uint64_t next = spectrum_next_index(a);
    if (next < next_frame) {
        const std::size_t skip = static_cast<std::size_t>(std::min<std::uint64_t>(samples.size(), next_frame - next));
        a.position += skip;
        return skip;
    }
    const std::size_t take = std::min<std::size_t>(samples.size(), kFrame - a.buffer.size());
    a.buffer.insert(a.buffer.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
    if (a.buffer.size() >= kFrame) make_frame(a);
    return take;
}

}  // namespace

void spectrum_feed(SpectrumAnalyser& a, std::uint64_t first_index, std::span<const float> samples) {
    std::size_t i = 0;
    while (i < samples.size() && a.remaining > 0) {
        std::uint64_t index = first_index + i;
        std::uint64_t n = spectrum_next_index(a);
        if (index < n) {
            i += static_cast<std::size_t>(std::min<std::uint64_t>(n - index, samples.size() - i));
            continue;
        }
        if (n < index) {
            // A gap: silence up to the sample, then the sample itself, one at a time as before.
            for (; n < index && a.remaining > 0; ++n) spectrum_push(a, 0.0f);
            if (a.remaining == 0) break;
            spectrum_push(a, samples[i]);
            ++i;
            continue;
        }
        i += spectrum_push_run(a, samples.subspan(i));
    }
}

std::vector<SpectrumFrame> spectrum_finish(SpectrumAnalyser&& analyser) {
    while (analyser.remaining > 0) spectrum_push(analyser, 0.0f);
    return std::move(analyser.frames);
}

std::vector<SpectrumFrame> spectrum_frames(std::span<const float> samples, std::uint32_t sample_rate) {
    SpectrumAnalyser a = spectrum_analyser(sample_rate, 0, samples.size());
    spectrum_feed(a, 0, samples);
    return spectrum_finish(std::move(a));
}

SpectrumFrame band_powers(std::span<const std::complex<float>> spectrum, const ThirdOctaveBins& bins) {
    SpectrumFrame out(kThirdOctaveBands, 0.0f);
    for (std::size_t b = 0; b < kThirdOctaveBands; ++b) {
        auto [first, end] = bins[b];
        float sum = 0.0f;
        for (std::uint64_t k = first; k < end && k < spectrum.size(); ++k) {
            const auto& z = spectrum[static_cast<std::size_t>(k)];
            sum += z.real() * z.real() + z.imag() * z.imag();
        }
        out[b] = sum;
    }
    return out;
}

}  // namespace daw::analysis
