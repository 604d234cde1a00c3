/*
 * Shifts pitch without changing duration: a phase vocoder stretches the source by the pitch ratio
 * into a ring per channel, and a windowed-sinc interpolator reads that ring faster or slower by
 * the same ratio. process() cuts the output into pieces, has make_frame() add overlapping frames
 * until the ring is complete up to the last tap needed, then calls interpolate(). Ring positions
 * count stretched samples, that is output position times ratio, and may be negative. Consecutive
 * calls must continue at the next position to keep phases and ring contents; any jump starts
 * afresh.
 */
#include "dsp/stream_pitch.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/time_pitch.hpp"

namespace daw::dsp {

namespace {

constexpr int kTaps = 32;
constexpr int kRows = 256;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Built-in division truncates toward zero, which would misplace frames before the start: -5 / 4 is
// -1, while this gives -2.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Sums the power series of the modified Bessel function I0 until a term no longer changes a double
// noticeably; x = 0 gives 1.
double bessel_i0(double x) {
    double sum = 0.0;
    double base = 1.0;  // (x/2)^k / k!
    for (int k = 0; k < 64; ++k) {
        if (k > 0) base *= (x / 2.0) / k;
        const double term = base * base;
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

}  // namespace

StreamPitch::StreamPitch(std::uint32_t sample_rate, std::uint64_t channels, double semitones)
    : fft_(frame_size_for_rate(sample_rate)) {
    // NaN is replaced first because clamp would let it through. The range gives ratios from 0.5 to
    // 2, so +12 semitones reads the ring at double speed.
    const double s = std::isnan(semitones) ? 0.0 : std::clamp(semitones, -12.0, 12.0);
    ratio_ = std::exp2(s / 12.0);
    N_ = frame_size_for_rate(sample_rate);
    // Four frames overlap at every stretched sample; with the Hann window applied twice, its
    // squares then sum to a constant 1.5, which make_frame() divides out.
    hop_ = N_ / 4;
    const std::size_t H = N_ / 2;
    window_.resize(N_);
    for (std::size_t i = 0; i < N_; ++i) {
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / static_cast<double>(N_)));
    }
    frame_.assign(N_, 0.0f);
    spectrum_.assign(H + 1, {});
    output_spectrum_.assign(H + 1, {});
    power_.assign(H + 1, 0.0f);
    peaks_.assign(H + 1, 0);
    const std::size_t count = std::clamp<std::uint64_t>(channels, 1, 2);
    channels_.resize(count);
    for (Channel& ch : channels_) {
        ch.previous_analysis.assign(H + 1, {});
        ch.previous_output.assign(H + 1, {});
        ch.ring.assign(8 * N_, 0.0f);
    }
    // Kaiser-windowed sinc (beta 8, half-width 16), cut below the lower Nyquist frequency when
    // reading the ring faster than it was written.
    table_.assign(static_cast<std::size_t>(kRows + 1) * kTaps, 0.0f);
    // At ratio 2 the cutoff is 0.47 pi, which keeps content that would alias out of the result; at
    // ratios of 1 or less it stays at 0.94 pi.
    const double omega = 0.94 * std::numbers::pi * std::min(1.0, 1.0 / ratio_);
    const double i0_beta = bessel_i0(8.0);
    for (int row = 0; row <= kRows; ++row) {
        const double phi = static_cast<double>(row) / kRows;
        double values[kTaps];
        double sum = 0.0;
        for (int j = 0; j < kTaps; ++j) {
            // Signed distance from tap j to the read position: at phi 0, tap 15 sits exactly on
            // it, with 15 taps before and 16 after.
            const double K = j - 15 - phi;
            const double r = K / 16.0;
            double v = 0.0;
            if (std::fabs(r) < 1.0) {
                const double window = bessel_i0(8.0 * std::sqrt(1.0 - r * r)) / i0_beta;
                const double sinc = std::fabs(K) < 1e-12 ? 1.0 : std::sin(K * omega) / (K * omega);
                v = window * sinc;
            }
            values[j] = v;
            sum += v;
        }
        // Each row is scaled to sum to 1, so a steady level does not ripple with the fractional
        // position, and blends of two rows keep that sum.
        for (int j = 0; j < kTaps; ++j) table_[static_cast<std::size_t>(row * kTaps + j)] = static_cast<float>(values[j] / sum);
    }
}

float& StreamPitch::ring_at(Channel& ch, std::int64_t position) {
    const auto len = static_cast<std::int64_t>(ch.ring.size());
    std::int64_t i = position % len;
    // The remainder takes the sign of the position, so -1 must be moved up to the last slot.
    if (i < 0) i += len;
    return ch.ring[static_cast<std::size_t>(i)];
}

void StreamPitch::reset_at(std::int64_t w) {
    const auto H = static_cast<std::int64_t>(N_ / 2);
    const auto u = static_cast<std::int64_t>(hop_);
    const auto stretched = static_cast<std::int64_t>(std::floor(static_cast<double>(w) * ratio_));
    // Early enough to reach the first tap read for w. With N_ = 4096 and w = 0 this is floor(-2064
    // / 1024) = -3, so frames start at -6.
    const std::int64_t E0 = floor_div(stretched - H - 16, u);
    next_frame_ = E0 - 3;  // three frames of warm-up before the first one needed
    cleared_until_ = u * next_frame_ - H;
    for (Channel& ch : channels_) std::fill(ch.ring.begin(), ch.ring.end(), 0.0f);
    positioned_ = true;
    // Makes the next frame keep its own phases, as those stored before the jump no longer lead up
    // to it.
    first_frame_ = true;
}

// Adds one frame to the ring, centred on stretched position E and analysed around source position
// E / ratio_. Peak phases are advanced so that each partial runs on smoothly although source and
// ring move by different steps.
void StreamPitch::make_frame(std::span<const float> left, std::span<const float> right) {
    const std::size_t H = N_ / 2;
    const auto Hs = static_cast<std::int64_t>(H);
    const auto u = static_cast<std::int64_t>(hop_);
    const std::int64_t E = u * next_frame_;
    const auto c = static_cast<std::int64_t>(std::round(static_cast<double>(E) / ratio_));
    const std::int64_t d = c - Hs;
    // Source samples since the previous analysis, about hop_ / ratio_. At least 1, because the
    // phase deviation is divided by it.
    const std::int64_t P = std::max<std::int64_t>(1, d - previous_analysis_start_);

    const std::int64_t ring_len = static_cast<std::int64_t>(8 * N_);
    // Slots this frame reaches first still hold samples from an earlier lap, so they are zeroed
    // before the overlap-add.
    for (std::int64_t q = std::max(cleared_until_, E + Hs - ring_len); q < E + Hs; ++q) {
        for (Channel& ch : channels_) ring_at(ch, q) = 0.0f;
    }
    cleared_until_ = std::max(cleared_until_, E + Hs);

    const float scale = 1.0f / (1.5f * static_cast<float>(N_));
    for (std::size_t j = 0; j < channels_.size(); ++j) {
        Channel& ch = channels_[j];
        const std::span<const float> src = j == 0 ? left : right;
        const auto src_len = static_cast<std::int64_t>(src.size());
        for (std::size_t i = 0; i < N_; ++i) {
            const std::int64_t at = d + static_cast<std::int64_t>(i);
            frame_[i] = at >= 0 && at < src_len ? src[static_cast<std::size_t>(at)] * window_[i] : 0.0f;
        }
        fft_.forward(frame_.data(), spectrum_.data());
        float largest = 0.0f;
        for (std::size_t k = 0; k <= H; ++k) {
            power_[k] = std::norm(spectrum_[k]);
            if (power_[k] > largest) largest = power_[k];  // NaN never wins
        }
        // Relative to the loudest bin, so quiet passages keep their peaks; in silence it is 0 and
        // the strict comparison finds none.
        const float threshold = 1e-10f * largest;
        peak_count_ = 0;
        for (std::size_t m = 2; m + 2 <= H; ++m) {
            const float p = power_[m];
            // Strict toward lower bins and not toward higher ones, so two equal neighbours yield
            // one peak, the lower.
            if (p > threshold && p > power_[m - 1] && p >= power_[m + 1] && p > power_[m - 2] && p >= power_[m + 2]) {
                peaks_[peak_count_++] = m;
            }
        }
        std::fill(output_spectrum_.begin(), output_spectrum_.end(), std::complex<float>{});
        for (std::size_t i = 0; i < peak_count_; ++i) {
            const std::size_t K = peaks_[i];
            // Bins go to the nearer peak: with peaks at 10 and 15 the border is (10 + 15 + 1) / 2
            // = 13, so 12 belongs to the first and 13 to the second.
            const std::size_t from = i == 0 ? 0 : (peaks_[i - 1] + K + 1) / 2;
            const std::size_t to = i + 1 == peak_count_ ? H + 1 : (K + peaks_[i + 1] + 1) / 2;
            const double phi = std::arg(spectrum_[K]);
            double theta = phi;
            if (!first_frame_) {
                const double omega = kTwoPi * static_cast<double>(K) / static_cast<double>(N_);
                double delta = phi - std::arg(ch.previous_analysis[K]) - omega * static_cast<double>(P);
                // Wraps the deviation from the bin's expected advance to within half a turn;
                // divided by P, it corrects the bin frequency to the partial's own.
                delta -= kTwoPi * std::round(delta / kTwoPi);
                theta = std::arg(ch.previous_output[K]) +
                        (delta / static_cast<double>(P) + omega) * static_cast<double>(hop_);
            }
            const auto turn = std::polar(1.0f, static_cast<float>(theta - phi));
            // One rotation for the whole region keeps the phase relations around the peak as
            // analysed.
            for (std::size_t b = from; b < to; ++b) output_spectrum_[b] = spectrum_[b] * turn;
        }
        // Saved even when no peak was found, so the next frame compares against this one and not
        // an older one.
        std::copy(spectrum_.begin(), spectrum_.end(), ch.previous_analysis.begin());
        std::copy(output_spectrum_.begin(), output_spectrum_.end(), ch.previous_output.begin());
        if (peak_count_ == 0) continue;  // nothing to add to the ring
        // The first and last bins of a real signal's spectrum have no imaginary part, but the
        // rotation may have given them one.
        output_spectrum_[0].imag(0.0f);
        output_spectrum_[H].imag(0.0f);
        fft_.inverse(output_spectrum_.data(), frame_.data());
        for (std::size_t i = 0; i < N_; ++i) {
            ring_at(ch, E + static_cast<std::int64_t>(i) - Hs) += frame_[i] * window_[i] * scale;
        }
    }
    // Set after the channel loop, since both channels use the same P.
    previous_analysis_start_ = d;
    first_frame_ = false;
    ++next_frame_;
}

void StreamPitch::interpolate(std::int64_t w, std::size_t count, std::span<float> out_left,
                              std::span<float> out_right, std::size_t offset) {
    for (std::size_t l = 0; l < count; ++l) {
        // Computed from the absolute position, not accumulated, so rounding does not build up over
        // a long run.
        const double p = static_cast<double>(w + static_cast<std::int64_t>(l)) * ratio_;
        const double n = std::floor(p);
        const double f = (p - n) * kRows;
        // Keeps row r + 1 inside the table, whose extra last row stands for a fraction of 1.
        const int r = std::min(static_cast<int>(std::floor(f)), kRows - 1);
        const float t = static_cast<float>(f - r);
        const float* row0 = table_.data() + static_cast<std::size_t>(r * kTaps);
        const float* row1 = row0 + kTaps;
        const auto base = static_cast<std::int64_t>(n) - 15;
        float out[2] = {0.0f, 0.0f};
        for (std::size_t j = 0; j < channels_.size(); ++j) {
            Channel& ch = channels_[j];
            const auto len = static_cast<std::int64_t>(ch.ring.size());
            std::int64_t idx = base % len;
            if (idx < 0) idx += len;
            float sum = 0.0f;
            for (int m = 0; m < kTaps; ++m) {
                const float tap = row0[m] + (row1[m] - row0[m]) * t;
                sum += tap * ch.ring[static_cast<std::size_t>(idx)];
                if (++idx == len) idx = 0;
            }
            out[j] = sum;
        }
        out_left[offset + l] = out[0];
        out_right[offset + l] = channels_.size() == 2 ? out[1] : out[0];
    }
}

void StreamPitch::process(std::span<const float> source_left, std::span<const float> source_right,
                          std::int64_t position, std::span<float> out_left, std::span<float> out_right) {
    const std::size_t frames = std::min(out_left.size(), out_right.size());
    const auto u = static_cast<std::int64_t>(hop_);
    const auto H = static_cast<std::int64_t>(N_ / 2);
    for (std::size_t done = 0; done < frames;) {
        // At most N_ outputs cover 2 x N_ stretched samples at ratio 2, so a piece and its frames
        // fit the ring of 8 x N_.
        const std::size_t v = std::min(N_, frames - done);
        const std::int64_t w = position + static_cast<std::int64_t>(done);
        if (!positioned_ || w != next_position_) reset_at(w);
        next_position_ = w + static_cast<std::int64_t>(v);
        // The last tap lies 16 past the last read position, and a frame reaches H back from its
        // centre, so frames centred up to here can still add to it.
        const std::int64_t U =
            static_cast<std::int64_t>(std::floor(static_cast<double>(w + static_cast<std::int64_t>(v) - 1) * ratio_)) + H + 16;
        while (u * next_frame_ <= U) make_frame(source_left, source_right);
        interpolate(w, v, out_left, out_right, done);
        done += v;
    }
}

StreamPitch new_stream_pitch(std::uint32_t sample_rate, std::uint64_t channels, double semitones) {
    return StreamPitch(sample_rate, channels, semitones);
}

void stream_pitch_process(StreamPitch& shifter, std::span<const float> source_left,
                          std::span<const float> source_right, std::int64_t position, std::span<float> out_left,
                          std::span<float> out_right) {
    shifter.process(source_left, source_right, position, out_left, out_right);
}

}  // namespace daw::dsp
