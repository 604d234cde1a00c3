#include "dsp/time_pitch.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "core/fft.hpp"
#include "dsp/phase_math.hpp"

namespace daw::dsp {

namespace {

using Kind = TimePitchError::Kind;
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kTwoTo64 = 18446744073709551616.0;

std::unexpected<TimePitchError> fail(Kind kind) { return std::unexpected(TimePitchError{kind}); }

bool rate_ok(std::uint32_t rate) { return rate >= 8000 && rate <= 384000; }

bool params_ok(const TimePitchParams& p) {
    return p.time_ratio >= 0.5 && p.time_ratio <= 2.0 && std::fabs(p.semitones) <= 12.0;  // NaN fails both
}

// A rounded frame count that must be usable: at least 1, finite, below 2^64 and within the limit.
std::optional<std::uint64_t> usable_count(double value, std::uint64_t max_frames) {
    const double r = std::round(value);
    if (!(r >= 1.0) || !(r < kTwoTo64)) return std::nullopt;
    const auto count = static_cast<std::uint64_t>(r);
    if (count > max_frames) return std::nullopt;
    return count;
}

// Index of the segment (1..count-1) whose end is the first anchor past `y` on `field`.
template <class Field>
std::size_t segment_for(std::span<const FrameAnchor> anchors, double y, Field field) {
    const auto it = std::upper_bound(anchors.begin(), anchors.end(), y,
                                     [&](double v, const FrameAnchor& a) { return v < static_cast<double>(field(a)); });
    const auto count = static_cast<std::size_t>(it - anchors.begin());
    return std::clamp<std::size_t>(count, 1, anchors.size() - 1);
}

std::vector<double> hann(std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) w[i] = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / static_cast<double>(n));
    return w;
}

// Squeezes the stretched signal back to `count` samples with a 128-tap Blackman-windowed sinc,
// normalised to unit gain at DC. The kernel is sampled once per call at kPhases fractional
// positions between input samples, one row of 128 taps per position; each output interpolates
// linearly between the two rows around its position (a weight error below 1e-5 of the peak tap),
// so the inner loops are plain multiply-adds over contiguous rows and vectorise.
TimePitchResult<std::vector<float>> resample_stretched(const std::vector<float>& y, std::size_t count) {
    constexpr int kTaps = 128;
    constexpr std::size_t kPhases = 1024;
    const std::size_t len = y.size();
    const double step = static_cast<double>(len) / static_cast<double>(count);
    const double fc = 0.94 * std::min(1.0, static_cast<double>(count) / static_cast<double>(len));
    // Row r, tap i: the kernel at distance 63 + r / kPhases - i (tap 0 is the farthest back).
    std::vector<double> table((kPhases + 1) * kTaps);
    for (std::size_t r = 0; r <= kPhases; ++r) {
        for (int i = 0; i < kTaps; ++i) {
            const double d = 63.0 + static_cast<double>(r) / kPhases - i;
            const double window = 0.42 + 0.5 * std::cos(d * kPi / 64.0) + 0.08 * std::cos(d * kPi / 32.0);
            const double sinc = std::fabs(d) < 1e-12 ? fc : std::sin(kPi * fc * d) / (kPi * d);
            table[r * kTaps + static_cast<std::size_t>(i)] = std::fabs(d) < 64.0 ? window * sinc : 0.0;
        }
    }
    const auto last = static_cast<std::int64_t>(len) - 1;
    std::vector<float> out(count);
    alignas(64) float edge[kTaps];  // the taps near the ends, which repeat the end samples
    for (std::size_t j = 0; j < count; ++j) {
        const double p = static_cast<double>(j) * step;
        const double whole = std::floor(p);
        const auto base = static_cast<std::int64_t>(whole) - 63;
        const double position = (p - whole) * kPhases;
        const auto row = std::min(static_cast<std::size_t>(position), kPhases - 1);
        const double t = position - static_cast<double>(row);
        const double* lo = table.data() + row * kTaps;
        const double* hi = lo + kTaps;
        const float* taps = edge;
        if (base >= 0 && base + kTaps - 1 <= last) {
            taps = y.data() + base;
        } else {
            for (int i = 0; i < kTaps; ++i) {
                edge[i] = y[static_cast<std::size_t>(std::clamp<std::int64_t>(base + i, 0, last))];
            }
        }
        double sum[4] = {0.0, 0.0, 0.0, 0.0}, weights[4] = {0.0, 0.0, 0.0, 0.0};
        for (int i = 0; i < kTaps; i += 4) {
            for (int k = 0; k < 4; ++k) {
                const double w = lo[i + k] + t * (hi[i + k] - lo[i + k]);
                sum[k] += static_cast<double>(taps[i + k]) * w;
                weights[k] += w;
            }
        }
        const double v = ((sum[0] + sum[1]) + (sum[2] + sum[3])) / ((weights[0] + weights[1]) + (weights[2] + weights[3]));
        const auto f = static_cast<float>(v);
        if (!std::isfinite(f)) return fail(Kind::NonFinite);
        out[j] = f;
    }
    return out;
}

}  // namespace

std::string TimePitchError::message() const {
    switch (kind) {
        case Kind::SampleRate: return "sample rate must be between 8000 and 384000 Hz";
        case Kind::InvalidBuffer: return "expected nonempty finite mono audio";
        case Kind::Parameters: return "time ratio must be 0.5..=2 and semitones -12..=12, both finite";
        case Kind::TooLarge: return "input, output or intermediate audio exceeds the configured frame limit";
        case Kind::NonFinite: return "processing produced an unrepresentable sample";
        case Kind::CurveRequiresVoice: return "straighten/vibrato and formant shifts require the Voice algorithm";
    }
    return {};
}

std::string time_pitch_error_text(const TimePitchError& error) { return error.message(); }

double output_to_source_position(const TimeMap& map, double x) {
    if (const auto* r = std::get_if<TimeMap::Ratio>(&map.map)) return x / r->ratio;
    const auto& a = std::get<TimeMap::Anchors>(map.map);
    const double y = x / a.pitch_factor;
    const std::size_t i = segment_for(a.anchors, y, [](const FrameAnchor& f) { return f.output_frame; });
    const FrameAnchor& p = a.anchors[i - 1];
    const FrameAnchor& q = a.anchors[i];
    const double o0 = static_cast<double>(p.output_frame), o1 = static_cast<double>(q.output_frame);
    const double s0 = static_cast<double>(p.source_frame), s1 = static_cast<double>(q.source_frame);
    return s0 + (y - o0) * (s1 - s0) / (o1 - o0);
}

double source_to_output_position(const TimeMap& map, double x) {
    if (const auto* r = std::get_if<TimeMap::Ratio>(&map.map)) return x * r->ratio;
    const auto& a = std::get<TimeMap::Anchors>(map.map);
    const std::size_t i = segment_for(a.anchors, x, [](const FrameAnchor& f) { return f.source_frame; });
    const FrameAnchor& p = a.anchors[i - 1];
    const FrameAnchor& q = a.anchors[i];
    const double o0 = static_cast<double>(p.output_frame), o1 = static_cast<double>(q.output_frame);
    const double s0 = static_cast<double>(p.source_frame), s1 = static_cast<double>(q.source_frame);
    return (o0 + (x - s0) * (o1 - o0) / (s1 - s0)) * a.pitch_factor;
}

std::size_t frame_size_for_rate(std::uint32_t sample_rate) {
    std::size_t n = 1;
    while (n < sample_rate / 25) n <<= 1;
    return std::clamp<std::size_t>(n, 512, 16384);
}

TimePitchResult<std::uint64_t> time_pitch_output_frames(std::uint64_t input_frames, const TimePitchParams& params) {
    if (!params_ok(params)) return fail(Kind::Parameters);
    const auto count = usable_count(params.time_ratio * static_cast<double>(input_frames), params.max_frames);
    if (!count) return fail(Kind::TooLarge);
    return *count;
}

TimePitchResult<std::uint64_t> check_time_pitch_call(std::span<const float> samples, std::uint32_t sample_rate,
                                                     const TimePitchParams& params) {
    if (!rate_ok(sample_rate)) return fail(Kind::SampleRate);
    if (!params_ok(params)) return fail(Kind::Parameters);
    if (samples.empty()) return fail(Kind::InvalidBuffer);
    if (samples.size() > params.max_frames) return fail(Kind::TooLarge);
    if (!std::all_of(samples.begin(), samples.end(), [](float x) { return std::isfinite(x); })) {
        return fail(Kind::InvalidBuffer);
    }
    const auto count = usable_count(params.time_ratio * static_cast<double>(samples.size()), params.max_frames);
    if (!count) return fail(Kind::TooLarge);
    return *count;
}

bool anchor_segments_valid(std::span<const FrameAnchor> anchors) {
    if (anchors.size() < 2) return false;
    for (std::size_t i = 1; i < anchors.size(); ++i) {
        const FrameAnchor& p = anchors[i - 1];
        const FrameAnchor& q = anchors[i];
        if (q.source_frame <= p.source_frame || q.output_frame <= p.output_frame) return false;
        const unsigned __int128 src = q.source_frame - p.source_frame;
        const unsigned __int128 out = q.output_frame - p.output_frame;
        if (2 * out < src || 2 * src < out) return false;
    }
    return true;
}

bool anchors_valid(std::span<const FrameAnchor> anchors, std::uint64_t input_frames, std::uint64_t output_frames) {
    return anchor_segments_valid(anchors) && anchors.front() == FrameAnchor{0, 0} &&
           anchors.back() == FrameAnchor{input_frames, output_frames};
}

TimePitchResult<std::vector<float>> phase_vocoder_process(std::span<const float> input, std::size_t output_length,
                                                          std::size_t frame_size, const TimeMap& map) {
    const std::size_t N = frame_size;
    const std::size_t H = N / 2;
    const std::size_t R = N / 8;
    const std::size_t bins = H + 1;
    const auto n = static_cast<std::int64_t>(input.size());
    const std::size_t m = output_length;
    const bool anchored = std::holds_alternative<TimeMap::Anchors>(map.map);

    const std::vector<double> w = hann(N);
    const core::RealFft<double> fft(N);
    std::vector<double> frame(N);
    std::vector<std::complex<double>> spectrum(bins);
    std::vector<double> power(bins);

    struct Analysis {
        std::vector<double> magnitude, phase;
        double content = 0.0;  // high-frequency content, sum of k |X_k|^2
    };
    Analysis current{std::vector<double>(bins), std::vector<double>(bins)};
    Analysis next{std::vector<double>(bins), std::vector<double>(bins)};
    auto analyse = [&](std::int64_t centre, Analysis& out) {
        const std::int64_t start = centre - static_cast<std::int64_t>(H);
        for (std::size_t i = 0; i < N; ++i) {
            const std::int64_t at = start + static_cast<std::int64_t>(i);
            frame[i] = at >= 0 && at < n ? static_cast<double>(input[static_cast<std::size_t>(at)]) * w[i] : 0.0;
        }
        fft.forward(frame.data(), spectrum.data());
        for (std::size_t k = 0; k < bins; ++k) {
            const double re = spectrum[k].real(), im = spectrum[k].imag();
            power[k] = re * re + im * im;
            out.phase[k] = phase_of(im, re);
        }
        double content = 0.0;
        for (std::size_t k = 0; k < bins; ++k) {
            out.magnitude[k] = std::sqrt(power[k]);
            content += static_cast<double>(k) * power[k];
        }
        out.content = content;
    };

    std::vector<double> expected(bins), advance(bins), analysis_phase(bins), magnitude(bins), synthesis(bins), theta(bins);
    for (std::size_t k = 0; k < bins; ++k) expected[k] = kTwoPi * static_cast<double>(k * R) / static_cast<double>(N);
    std::vector<std::size_t> owner(bins);
    std::vector<std::size_t> peaks;
    peaks.reserve(bins);
    std::vector<double> acc(m, 0.0), wsum(m, 0.0);

    const std::size_t frames = (m + H + R - 1) / R;
    bool have_previous = false;
    std::int64_t previous_h = 0;
    bool armed = true;
    double running_max = 0.0;
    for (std::size_t j = 0; j < frames; ++j) {
        const double V = static_cast<double>(j * R);
        std::int64_t h = 0;
        double f = 0.0;
        if (const auto* r = std::get_if<TimeMap::Ratio>(&map.map)) {
            const double p = V / r->ratio;
            const double a = std::floor(p / static_cast<double>(R));
            h = static_cast<std::int64_t>(a) * static_cast<std::int64_t>(R);
            f = p / static_cast<double>(R) - a;
        } else {
            h = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::round(output_to_source_position(map, V))));
        }
        bool computed = true;
        if (have_previous && h == previous_h) {
            computed = false;
        } else if (have_previous && h == previous_h + static_cast<std::int64_t>(R)) {
            std::swap(current, next);
            analyse(h + static_cast<std::int64_t>(R), next);
        } else {
            analyse(h, current);
            analyse(h + static_cast<std::int64_t>(R), next);
        }
        have_previous = true;
        previous_h = h;

        bool transient = false;
        if (anchored && computed) {
            const double t = current.content, u = next.content;
            if (u > running_max) running_max = u;
            const double q = u / std::max({t, running_max * 1e-9, 1e-300});
            if (armed && q > 4.0 && u > running_max * 1e-4) {
                transient = true;
                armed = false;
            } else if (q < 1.5) {
                armed = true;
            }
        }

        for (std::size_t k = 0; k < bins; ++k) {
            const double pc = current.phase[k];
            advance[k] = princarg(next.phase[k] - pc - expected[k]) + expected[k];
            analysis_phase[k] = pc + f * advance[k];
            magnitude[k] = f * next.magnitude[k] + (1.0 - f) * current.magnitude[k];
        }
        if (j == 0) {
            std::copy(current.phase.begin(), current.phase.end(), synthesis.begin());
        } else if (transient) {
            synthesis = analysis_phase;
        }

        // Identity phase locking: each bin turns with its nearest magnitude peak.
        peaks.clear();
        if (magnitude[0] >= magnitude[1]) peaks.push_back(0);
        for (std::size_t k = 1; k < H; ++k) {
            if (magnitude[k] > magnitude[k - 1] && magnitude[k] >= magnitude[k + 1]) peaks.push_back(k);
        }
        if (magnitude[H] > magnitude[H - 1]) peaks.push_back(H);
        if (peaks.empty()) {
            for (std::size_t k = 0; k < bins; ++k) owner[k] = k;
        } else {
            std::size_t k = 0;
            for (std::size_t i = 0; i + 1 < peaks.size(); ++i) {
                const std::size_t boundary = (peaks[i] + peaks[i + 1]) / 2;
                for (; k <= boundary; ++k) owner[k] = peaks[i];
            }
            for (; k < bins; ++k) owner[k] = peaks.back();
        }
        for (std::size_t k = 0; k < bins; ++k) {
            const std::size_t p = owner[k];
            theta[k] = synthesis[p] + princarg(analysis_phase[k] - analysis_phase[p]);
        }
        for (std::size_t k = 0; k < bins; ++k) {
            double sine = 0.0, cosine = 0.0;
            sin_cos(theta[k], sine, cosine);
            spectrum[k] = {magnitude[k] * cosine, magnitude[k] * sine};
        }
        spectrum[0].imag(0.0);
        spectrum[H].imag(0.0);
        fft.inverse(spectrum.data(), frame.data());

        const std::int64_t start = static_cast<std::int64_t>(j * R) - static_cast<std::int64_t>(H);
        const double scale = 1.0 / static_cast<double>(N);
        const std::size_t i0 = start < 0 ? static_cast<std::size_t>(-start) : 0;
        for (std::size_t i = i0; i < N; ++i) {
            const auto o = static_cast<std::size_t>(start + static_cast<std::int64_t>(i));
            if (o >= m) break;
            acc[o] += frame[i] * w[i] * scale;
            wsum[o] += w[i] * w[i];
        }
        for (std::size_t k = 0; k < bins; ++k) synthesis[k] = princarg(synthesis[k] + advance[k]);
    }

    std::vector<float> out(m);
    for (std::size_t o = 0; o < m; ++o) {
        const double v = wsum[o] > 1e-12 ? acc[o] / wsum[o] : 0.0;
        const auto s = static_cast<float>(v);
        if (!std::isfinite(s)) return fail(Kind::NonFinite);
        out[o] = s;
    }
    return out;
}

TimePitchResult<std::vector<float>> time_pitch(std::span<const float> samples, std::uint32_t sample_rate,
                                               const TimePitchParams& params,
                                               std::optional<std::span<const FrameAnchor>> anchors) {
    const auto checked = check_time_pitch_call(samples, sample_rate, params);
    if (!checked) return std::unexpected(checked.error());
    const std::uint64_t count = *checked;
    const std::uint64_t n = samples.size();
    if (anchors && !anchors_valid(*anchors, n, count)) return fail(Kind::Parameters);
    if (!anchors && params.time_ratio == 1.0 && params.semitones == 0.0) {
        return std::vector<float>(samples.begin(), samples.end());
    }
    const double pitch = std::exp2(params.semitones / 12.0);
    const auto intermediate = usable_count(pitch * static_cast<double>(count), params.max_frames);
    if (!intermediate) return fail(Kind::TooLarge);
    const std::size_t N = frame_size_for_rate(sample_rate);

    TimePitchResult<std::vector<float>> stretched;
    if (anchors) {
        const TimeMap map{TimeMap::Anchors{*anchors, static_cast<double>(*intermediate) / static_cast<double>(count)}};
        stretched = phase_vocoder_process(samples, *intermediate, N, map);
    } else if (*intermediate == n) {
        stretched = std::vector<float>(samples.begin(), samples.end());
    } else {
        const TimeMap map{TimeMap::Ratio{static_cast<double>(*intermediate) / static_cast<double>(n)}};
        stretched = phase_vocoder_process(samples, *intermediate, N, map);
    }
    if (!stretched) return stretched;
    if (params.semitones == 0.0) return stretched;
    return resample_stretched(*stretched, count);
}

}  // namespace daw::dsp
