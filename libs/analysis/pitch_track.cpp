#include "analysis/pitch_track.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace daw::analysis {

namespace {

using Kind = PitchAnalysisError::Kind;

bool within(double x, double lo, double hi) { return x >= lo && x <= hi; }

std::vector<double> decimate(std::span<const float> in, std::uint64_t factor) {
    const std::size_t n = in.size();
    if (factor == 1) return std::vector<double>(in.begin(), in.end());
    const auto l = static_cast<std::int64_t>(factor);
    const std::int64_t half = 16 * l;
    std::vector<double> taps(static_cast<std::size_t>(2 * half + 1));
    const double fc = 0.45 / static_cast<double>(l);
    const double h = static_cast<double>(half);
    double sum = 0.0;
    for (std::int64_t k = 0; k <= 2 * half; ++k) {
        double d = static_cast<double>(k - half);
        double ideal = k == half ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * d) / (std::numbers::pi * d);
        double blackman = 0.42 + 0.5 * std::cos(std::numbers::pi * d / h) + 0.08 * std::cos(2.0 * std::numbers::pi * d / h);
        taps[static_cast<std::size_t>(k)] = ideal * blackman;
        sum += ideal * blackman;
    }
    for (double& t : taps) t /= sum;

    const std::size_t m = (n + factor - 1) / factor;
    const auto last = static_cast<std::int64_t>(n) - 1;
    std::vector<double> out(m);
    for (std::size_t i = 0; i < m; ++i) {
        const std::int64_t base = static_cast<std::int64_t>(i) * l - half;
        double acc = 0.0;
        for (std::int64_t k = 0; k <= 2 * half; ++k) {
            std::int64_t j = std::clamp<std::int64_t>(base + k, 0, last);
            acc += taps[static_cast<std::size_t>(k)] * static_cast<double>(in[static_cast<std::size_t>(j)]);
        }
        out[i] = acc;
    }
    return out;
}

double cents(double a, double b) { return std::fabs(1200.0 * std::log2(a / b)); }

}  // namespace

std::string_view PitchAnalysisError::message() const {
    switch (kind) {
        case Kind::SampleRate: return "sample rate must be 8000..384000 Hz";
        case Kind::Parameters: return "invalid pitch analysis parameters";
        case Kind::InvalidBuffer: return "expected nonempty finite mono audio";
        case Kind::Limit: return "pitch analysis exceeds sample/frame limits";
        case Kind::Cancelled: return "pitch analysis cancelled";
    }
    return "invalid pitch analysis parameters";
}

std::expected<PitchAnalysis, PitchAnalysisError> track_pitch(std::span<const float> samples,
                                                             std::uint32_t sample_rate, const PitchOptions& o) {
    if (sample_rate < 8000 || sample_rate > 384000) return std::unexpected(PitchAnalysisError{Kind::SampleRate});
    const double rate = static_cast<double>(sample_rate);
    if (!within(o.min_hz, 40.0, 1000.0) || !(o.min_hz < o.max_hz) || !within(o.max_hz, 80.0, 2000.0) ||
        !(o.max_hz <= 0.25 * rate) || o.hop_ms < 1 || o.hop_ms > 50 || !within(o.threshold, 0.05, 0.5) ||
        !within(o.gate_dbfs, -120.0, -20.0)) {
        return std::unexpected(PitchAnalysisError{Kind::Parameters});
    }
    if (samples.empty()) return std::unexpected(PitchAnalysisError{Kind::InvalidBuffer});
    const std::uint64_t n = samples.size();
    const std::uint64_t hop = std::uint64_t{o.hop_ms} * sample_rate / 1000;
    const std::uint64_t frame_count = (n + hop - 1) / hop;
    if (n > o.max_samples || frame_count > o.max_frames) return std::unexpected(PitchAnalysisError{Kind::Limit});
    for (float s : samples) {
        if (!std::isfinite(s)) return std::unexpected(PitchAnalysisError{Kind::InvalidBuffer});
    }

    const std::uint64_t factor = std::max<std::uint64_t>(1, sample_rate / 12000);
    const double fs = rate / static_cast<double>(factor);
    const std::vector<double> x = decimate(samples, factor);
    const auto m_len = static_cast<std::int64_t>(x.size());

    const auto maxlag = static_cast<std::int64_t>(std::ceil(fs / o.min_hz));
    const auto minlag = std::max<std::int64_t>(2, static_cast<std::int64_t>(std::floor(fs / o.max_hz)));
    const std::int64_t w = 3 * maxlag + 2;
    const std::int64_t half = w / 2;

    PitchAnalysis result;
    result.input_frames = n;
    result.hop_frames = hop;
    result.window_frames = static_cast<std::uint64_t>(w) * factor;
    result.sample_rate = sample_rate;
    result.frames.reserve(static_cast<std::size_t>(frame_count));

    std::vector<double> d(static_cast<std::size_t>(maxlag + 2), 0.0);
    std::vector<double> dn(static_cast<std::size_t>(maxlag + 2), 1.0);
    auto at = [](std::vector<double>& v, std::int64_t i) -> double& { return v[static_cast<std::size_t>(i)]; };

    for (std::uint64_t k = 0; k < frame_count; ++k) {
        PitchFrame f;
        f.center_frame = k * hop;
        const auto c = static_cast<std::int64_t>(f.center_frame / factor);
        const std::int64_t start = std::max<std::int64_t>(0, c - half);
        const std::int64_t end = std::min(m_len, start + w);
        double mean = 0.0;
        for (std::int64_t i = start; i < end; ++i) mean += x[static_cast<std::size_t>(i)];
        mean /= static_cast<double>(std::max<std::int64_t>(end - start, 1));
        double ms = 0.0;
        for (std::int64_t i = start; i < end; ++i) {
            double dev = x[static_cast<std::size_t>(i)] - mean;
            ms += dev * dev;
        }
        ms /= static_cast<double>(std::max<std::int64_t>(end - start, 1));
        f.rms_db = std::max(-160.0, 10.0 * std::log10(std::max(ms, 1e-16)));

        if (c < half || end - start != w || f.rms_db < o.gate_dbfs) {
            result.frames.push_back(f);
            continue;
        }

        double running = 0.0;
        for (std::int64_t tau = 1; tau <= maxlag + 1; ++tau) {
            const std::int64_t s = c - maxlag - tau / 2;
            const double* a = x.data() + s;
            const double* b = a + tau;
            double sum = 0.0;
            for (std::int64_t j = 0; j < 2 * maxlag; ++j) {
                double diff = a[j] - b[j];
                sum += diff * diff;
            }
            at(d, tau) = sum;
            running += sum;
            at(dn, tau) = running > 1e-30 ? sum * static_cast<double>(tau) / running : 1.0;
        }

        std::int64_t global = minlag;
        for (std::int64_t tau = minlag + 1; tau <= maxlag; ++tau) {
            if (at(dn, tau) < at(dn, global)) global = tau;
        }
        f.periodicity = std::clamp(1.0 - at(dn, global), 0.0, 1.0);

        std::int64_t tau = minlag;
        while (tau <= maxlag && !(at(dn, tau) < o.threshold)) ++tau;
        if (tau > maxlag) {
            result.frames.push_back(f);
            continue;
        }
        while (tau < maxlag && at(dn, tau + 1) < at(dn, tau)) ++tau;
        const std::int64_t m = tau;

        const double a = at(d, m - 1), b = at(d, m), c2 = at(d, m + 1);
        const double den = a - 2.0 * b + c2;
        const double shift = std::fabs(den) > 1e-30 ? std::clamp((a - c2) * 0.5 / den, -0.5, 0.5) : 0.0;
        const double hz = fs / (static_cast<double>(m) + shift);
        f.periodicity = std::clamp(1.0 - at(dn, m), 0.0, 1.0);
        if (hz < o.min_hz || hz > o.max_hz) {
            result.frames.push_back(f);
            continue;
        }

        f.raw_hz = hz;
        if (2 * m > maxlag || at(dn, m) <= 0.03) {
            f.hz = hz;
        } else {
            const std::int64_t lo = std::max(2 * m - 2, minlag);
            const std::int64_t hi = std::min(2 * m + 2, maxlag);
            double mn = 1.0;
            for (std::int64_t i = lo; i <= hi; ++i) {
                if (!std::isnan(at(dn, i))) mn = std::min(mn, at(dn, i));
            }
            if (at(dn, m) - mn > 0.025 && mn < 0.5 * at(dn, m)) {
                f.octave_ambiguous = true;
            } else {
                f.hz = hz;
            }
        }
        result.frames.push_back(f);
    }

    smooth_pitch_frames(result.frames);
    return result;
}

void smooth_pitch_frames(std::vector<PitchFrame>& fr) {
    for (std::size_t i = 1; i + 1 < fr.size(); ++i) {
        const PitchFrame& p = fr[i - 1];
        const PitchFrame& q = fr[i + 1];
        if (p.octave_ambiguous || fr[i].octave_ambiguous || q.octave_ambiguous) continue;
        if (!p.raw_hz || !fr[i].raw_hz || !q.raw_hz) continue;
        if (!(cents(*p.raw_hz, *q.raw_hz) < 100.0)) continue;
        const double g = std::sqrt(*p.raw_hz * *q.raw_hz);
        if (cents(*fr[i].raw_hz, g) > 300.0) fr[i].hz = g;
    }
    for (std::size_t i = 0; i < fr.size();) {
        if (!fr[i].hz) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < fr.size() && fr[j].hz) ++j;
        if (j - i < 3) {
            for (std::size_t r = i; r < j; ++r) fr[r].hz.reset();
        }
        i = j;
    }
}

}  // namespace daw::analysis
