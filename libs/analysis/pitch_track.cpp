#include "analysis/pitch_track.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace daw::analysis {

namespace {

using Kind = PitchAnalysisError::Kind;

bool within(double x, double lo, double hi) { return x >= lo && x <= hi; }

// The Blackman window at t of a window reaching from -half to half.
double blackman(double t, double half) {
    return 0.42 + 0.5 * std::cos(std::numbers::pi * t / half) + 0.08 * std::cos(2.0 * std::numbers::pi * t / half);
}

// sin(pi t) / (pi t), 1 at 0.
double sinc(double t) { return std::fabs(t) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t); }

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
        taps[static_cast<std::size_t>(k)] = ideal * blackman(d, h);
        sum += ideal * blackman(d, h);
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

template <class V>
auto& entry(V& v, std::int64_t i) {
    return v[static_cast<std::size_t>(i)];
}

// A dip of the difference function: its lag (whole or not), its depth (the normalised
// difference) and the difference itself.
struct Dip {
    double lag = 0.0;
    double depth = 1.0;
    double difference = 0.0;
};

// The difference function of one frame. A bright tone's dip is narrower than a lag step, so where
// its period falls between two whole lags both read it shallow, while at two or three periods,
// nearer a whole lag, it reads deep. `refine` measures a dip between whole lags, on the signal
// shifted by a fraction of a sample (a windowed-sinc interpolation of the band-limited signal).
class LagSearch {
public:
    LagSearch(const std::vector<double>& x, std::int64_t maxlag)
        : x_(x), maxlag_(maxlag), d_(static_cast<std::size_t>(maxlag + 2), 0.0),
          dn_(static_cast<std::size_t>(maxlag + 2), 1.0), sums_(static_cast<std::size_t>(maxlag + 2), 0.0) {}

    // Steps 4 and 5 for the frame centred on decimated sample c.
    void compute(std::int64_t c) {
        c_ = c;
        double running = 0.0;
        for (std::int64_t tau = 1; tau <= maxlag_ + 1; ++tau) {
            const double* a = x_.data() + (c - maxlag_ - tau / 2);
            const double* b = a + tau;
            double sum = 0.0;
            for (std::int64_t j = 0; j < 2 * maxlag_; ++j) {
                const double diff = a[j] - b[j];
                sum += diff * diff;
            }
            entry(d_, tau) = sum;
            running += sum;
            entry(sums_, tau) = running;
            entry(dn_, tau) = running > 1e-30 ? sum * static_cast<double>(tau) / running : 1.0;
        }
    }

    double d(std::int64_t tau) const { return entry(d_, tau); }
    double dn(std::int64_t tau) const { return entry(dn_, tau); }
    bool local_minimum(std::int64_t tau) const { return dn(tau) <= dn(tau - 1) && dn(tau) <= dn(tau + 1); }

    Dip at_whole(std::int64_t m) const { return {static_cast<double>(m), dn(m), d(m)}; }

    // The deepest point near the whole lag m (m itself included): the vertex of the parabola
    // through the dips half a lag either side and at m, and once more a quarter lag either side of
    // that vertex.
    Dip refine(std::int64_t m) const {
        Dip best = at_whole(m);
        double centre = static_cast<double>(m), centre_depth = best.depth;
        for (double step : {0.5, 0.25}) {
            const Dip before = fractional(m, centre - step), after = fractional(m, centre + step);
            for (const Dip& v : {before, after})
                if (v.depth < best.depth) best = v;
            const double den = before.depth - 2.0 * centre_depth + after.depth;
            if (!(den > 1e-12)) break;
            const double shift = std::clamp(0.5 * step * (before.depth - after.depth) / den, -step, step);
            const Dip vertex = fractional(m, centre + shift);
            if (vertex.depth < best.depth) best = vertex;
            centre = best.lag;
            centre_depth = best.depth;
        }
        return best;
    }

private:
    static constexpr int kTaps = 8;  // each side of the interpolated point

    // The dip at a lag near the whole lag m, comparing the same stretch that m compares.
    Dip fractional(std::int64_t m, double lag) const {
        const auto whole = static_cast<std::int64_t>(std::floor(lag));
        const double mu = lag - static_cast<double>(whole);
        if (whole < 1 || whole > maxlag_) return {lag, 1.0, 0.0};
        std::array<double, 2 * kTaps> h{};
        double total = 0.0;
        for (int k = -kTaps + 1; k <= kTaps; ++k) {
            const double t = static_cast<double>(k) - mu;
            h[static_cast<std::size_t>(k + kTaps - 1)] = sinc(t) * blackman(t, kTaps);
            total += sinc(t) * blackman(t, kTaps);
        }
        for (double& v : h) v /= total;
        const std::int64_t s = c_ - maxlag_ - m / 2;
        const auto last = static_cast<std::int64_t>(x_.size()) - 1;
        double sum = 0.0;
        for (std::int64_t j = 0; j < 2 * maxlag_; ++j) {
            const std::int64_t base = s + j + whole;
            double shifted = 0.0;
            for (int k = -kTaps + 1; k <= kTaps; ++k) {
                const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(base + k, 0, last));
                shifted += h[static_cast<std::size_t>(k + kTaps - 1)] * x_[at];
            }
            const double diff = x_[static_cast<std::size_t>(s + j)] - shifted;
            sum += diff * diff;
        }
        // The running sum between whole lags, as the lag's share of the next step.
        const double running = entry(sums_, whole) + mu * entry(d_, whole + 1);
        return {lag, running > 1e-30 ? sum * lag / running : 1.0, sum};
    }

    const std::vector<double>& x_;
    std::int64_t maxlag_;
    std::int64_t c_ = 0;
    std::vector<double> d_, dn_, sums_;
};

// The difference function holds every lag from 1; a dip needs a neighbour on each side.
constexpr std::int64_t kShortestLag = 2;

// A dip this shallow at whole lags may still be a period that falls between two of them.
constexpr double kCandidateDepth = 0.6;

// The deepest dip within a lag of `lag`, measured between whole lags.
Dip dip_near(const LagSearch& s, double lag, std::int64_t minlag, std::int64_t maxlag) {
    const auto centre = static_cast<std::int64_t>(std::llround(lag));
    std::int64_t deepest = std::clamp<std::int64_t>(centre, minlag, maxlag);
    for (std::int64_t i = std::max(centre - 1, minlag); i <= std::min(centre + 1, maxlag); ++i)
        if (s.dn(i) < s.dn(deepest)) deepest = i;
    return s.refine(deepest);
}

// The normalised difference reads deeper at longer lags (its running mean there holds more of
// the difference's rise), so a tone under noise reads deeper at twice its period than at it. The
// difference itself is alike at every multiple of a period, noise or not: a dip is a multiple of
// a shorter period where the difference at half its lag is hardly larger.
bool repeats_at_half(const Dip& half, const Dip& dip) { return half.difference <= 1.5 * dip.difference; }

// Below the lags searched, a bright tone's period lies so few samples long that measuring between
// whole lags misses the dip by more than at twice the period, where it may lie at a whole lag: the
// depth there tells, a lag that is no period reading about 1 and the period a hundredth, where the
// dip lies at half the lag and not on the slope down to the longer one.
constexpr double kRepeatsBelowRange = 0.3;

// The dip at half the lag, or, where that half lies below the lags searched, at a third of it,
// where the signal repeats there too. A lag whose half is searched keeps to the half: its third
// would move tones that read right inside the range.
std::optional<Dip> shorter_period(const LagSearch& s, const Dip& dip, std::int64_t minlag, std::int64_t maxlag) {
    const bool half_searched = dip.lag / 2.0 >= static_cast<double>(minlag);
    for (const double parts : {2.0, 3.0}) {
        const double lag = dip.lag / parts;
        if (lag < static_cast<double>(kShortestLag) || (half_searched && parts > 2.0)) break;
        const bool searched = lag >= static_cast<double>(minlag);
        const Dip part = dip_near(s, lag, searched ? minlag : kShortestLag, maxlag);
        const bool repeats = searched ? part.depth < kCandidateDepth && repeats_at_half(part, dip)
                                      : part.depth < kRepeatsBelowRange && std::abs(part.lag - lag) <= 0.5;
        if (repeats) return part;
    }
    return std::nullopt;
}

// Step 11, with both dips measured between whole lags: refused when a much deeper dip lies near
// twice the lag, and the difference there is much smaller too.
bool octave_ambiguous(const LagSearch& s, const Dip& dip, std::int64_t minlag, std::int64_t maxlag) {
    if (2.0 * dip.lag > static_cast<double>(maxlag) || dip.depth <= 0.03) return false;
    const Dip twice = dip_near(s, 2.0 * dip.lag, minlag, maxlag);
    const double deepest = std::min(1.0, twice.depth);
    return dip.depth - deepest > 0.025 && deepest < 0.5 * dip.depth;
}

// Step 7: the first lag whose dip lies under the threshold, at a whole lag or, at a local minimum
// of the whole lags, between two of them; nothing when none does.
std::optional<Dip> first_dip_under(const LagSearch& s, std::int64_t minlag, std::int64_t maxlag, double threshold) {
    for (std::int64_t m = minlag; m <= maxlag; ++m) {
        if (s.dn(m) < threshold) {
            while (m < maxlag && s.dn(m + 1) < s.dn(m)) ++m;  // step 8
            return s.refine(m);
        }
        if (s.dn(m) < kCandidateDepth && s.local_minimum(m)) {
            const Dip dip = s.refine(m);
            if (dip.depth < threshold) return dip;
        }
    }
    return std::nullopt;
}

// Steps 7 to 11 on a computed difference function: the dip, the shortest period it repeats, its
// frequency and the octave check.
void analyse_lags(const LagSearch& s, std::int64_t minlag, std::int64_t maxlag, double fs, const PitchOptions& o,
                  PitchFrame& f) {
    std::optional<Dip> dip = first_dip_under(s, minlag, maxlag, o.threshold);
    if (!dip) return;
    // The period may lie below the shortest lag searched: a tone above the range repeats at twice
    // or three times its period inside it, and is above the range, not an octave or a twelfth lower.
    while (std::optional<Dip> shorter = shorter_period(s, *dip, minlag, maxlag)) dip = shorter;
    const double hz = fs / dip->lag;
    f.periodicity = std::clamp(1.0 - dip->depth, 0.0, 1.0);
    f.above_range = hz > o.max_hz;
    if (hz < o.min_hz || hz > o.max_hz) return;
    f.raw_hz = hz;
    f.octave_ambiguous = octave_ambiguous(s, *dip, minlag, maxlag);
    if (!f.octave_ambiguous) f.hz = hz;
}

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

    LagSearch search(x, maxlag);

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

        search.compute(c);
        std::int64_t global = minlag;
        for (std::int64_t tau = minlag + 1; tau <= maxlag; ++tau) {
            if (search.dn(tau) < search.dn(global)) global = tau;
        }
        f.periodicity = std::clamp(1.0 - search.dn(global), 0.0, 1.0);
        analyse_lags(search, minlag, maxlag, fs, o, f);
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
