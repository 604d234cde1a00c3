#include "dsp/voice.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

namespace daw::dsp {

namespace {

using Kind = TimePitchError::Kind;
constexpr double kInf = std::numeric_limits<double>::infinity();

std::unexpected<TimePitchError> fail(Kind kind) { return std::unexpected(TimePitchError{kind}); }

bool formant_ok(double semitones) { return std::fabs(semitones) <= 12.0; }

double cents_between(double a, double b) { return 1200.0 * std::fabs(std::log2(a / b)); }

// Vertex offset of a parabola through three equally spaced values, within half a step.
double parabola_offset(double left, double centre, double right) {
    const double denom = left - 2.0 * centre + right;
    if (!(std::fabs(denom) > 1e-12)) return 0.0;
    return std::clamp(0.5 * (left - right) / denom, -0.5, 0.5);
}

// The input as the passes read it: either the whole signal in memory, or a stretch of it read
// block by block in order. Indices are positions in the whole signal; a pass says how far it
// needs to read and from where on it no longer looks back.
class Source {
public:
    explicit Source(std::span<const float> whole)
        : data_(whole.data()), n_(static_cast<std::int64_t>(whole.size())), end_(n_) {}
    Source(std::uint64_t n, const SampleReader& read, std::size_t block)
        : read_(&read), n_(static_cast<std::int64_t>(n)), block_(std::max<std::size_t>(block, 1)) {}

    float operator[](std::int64_t i) const { return data_[i - base_]; }
    std::int64_t size() const { return n_; }
    bool invalid() const { return invalid_; }
    bool stopped() const { return stopped_; }

    // Makes every sample before `end` (at most the length) readable; false once a read failed.
    bool ensure(std::int64_t end) {
        end = std::min(end, n_);
        while (end_ < end) {
            if (stopped_ || !read_block()) return false;
        }
        return !stopped_;
    }

    // Samples before `before` may be dropped.
    void release(std::int64_t before) { keep_from_ = std::max(keep_from_, before); }

private:
    bool read_block() {
        const std::int64_t drop = std::min(keep_from_, end_) - base_;
        if (drop > 0 && (drop >= static_cast<std::int64_t>(block_) || 2 * drop >= static_cast<std::int64_t>(buffer_.size()))) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
            base_ += drop;
        }
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(block_), n_ - end_));
        const std::size_t old = buffer_.size();
        buffer_.resize(old + count);
        const std::span<float> fresh(buffer_.data() + old, count);
        stopped_ = !(*read_)(fresh);
        if (!stopped_ && !std::all_of(fresh.begin(), fresh.end(), [](float v) { return std::isfinite(v); })) {
            invalid_ = stopped_ = true;
        }
        data_ = buffer_.data();
        if (stopped_) return false;
        end_ += static_cast<std::int64_t>(count);
        return true;
    }

    const SampleReader* read_ = nullptr;
    std::vector<float> buffer_;
    const float* data_ = nullptr;
    std::int64_t n_ = 0, end_ = 0, base_ = 0, keep_from_ = 0;
    std::size_t block_ = 0;
    bool stopped_ = false, invalid_ = false;
};

// Period tracking on the input (YIN difference function on a signal decimated to about 8 kHz,
// refined at full rate, with aperiodicity checks). Each frame looks at a window a few periods
// long, and the windows move forward, so only the current one and the per-frame results are kept.
class PeriodTracker {
public:
    PeriodTracker(const Source& x, std::uint32_t rate) : x_(x), rate_(rate) {
        n_ = x.size();
        D_ = std::max<std::int64_t>(rate / 8000, 1);
        len_ = (n_ + D_ - 1) / D_;
        const double rd = static_cast<double>(rate) / static_cast<double>(D_);
        G_ = static_cast<std::int64_t>(std::ceil(rd / 60.0));
        t_min_ = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(rd / 700.0)), 2);
        hop_ = std::max<std::int64_t>(rate / 100, 1);
        frames_ = (n_ + hop_ - 1) / hop_;
        period_.assign(static_cast<std::size_t>(frames_), 0.0);
        candidate_.assign(static_cast<std::size_t>(frames_), 0.0);
        d_.assign(static_cast<std::size_t>(G_ + 1), 0.0);
        dn_.assign(static_cast<std::size_t>(G_ + 1), 1.0);
    }

    std::int64_t hop() const { return hop_; }
    std::int64_t frames() const { return frames_; }
    bool analysed() const { return len_ >= 3 * G_ + 1; }

    // The first decimated sample of frame v's window.
    std::int64_t window_start(std::int64_t v) const {
        const std::int64_t c = v * hop_ / D_;
        return c < G_ ? 0 : std::min(c, len_ - 2 * G_ - 1) - G_;
    }
    // The full-rate samples frame v reads lie in [first_needed(v), last_needed(v)).
    std::int64_t first_needed(std::int64_t v) const { return D_ * window_start(v); }
    std::int64_t last_needed(std::int64_t v) const { return std::min(n_, D_ * (window_start(v) + 3 * G_ + 2) + 4); }

    void analyse(std::int64_t v) {
        const std::int64_t s = window_start(v);
        decimate_until(std::min(len_, s + 3 * G_ + 1), s);
        analyse_frame(s, period_[static_cast<std::size_t>(v)], candidate_[static_cast<std::size_t>(v)]);
    }

    std::vector<double> finish() {
        const auto F = static_cast<std::size_t>(frames_);
        for (std::size_t v = 0; v < F; ++v) {
            if (period_[v] > 0.0) candidate_[v] = 0.0;
        }
        keep_steady_candidate_runs(candidate_);
        std::vector<double> T(F);
        for (std::size_t v = 0; v < F; ++v) T[v] = period_[v] > 0.0 ? period_[v] : candidate_[v];
        fill_gaps(T);
        return T;
    }

private:
    // Extends the decimated signal to `end`, dropping what lies before `keep`.
    void decimate_until(std::int64_t end, std::int64_t keep) {
        if (keep - a_base_ > static_cast<std::int64_t>(a_.size()) / 2) {
            a_.erase(a_.begin(), a_.begin() + static_cast<std::ptrdiff_t>(keep - a_base_));
            a_base_ = keep;
        }
        for (std::int64_t b = a_base_ + static_cast<std::int64_t>(a_.size()); b < end; ++b) {
            const std::int64_t from = b * D_, to = std::min(n_, from + D_);
            double sum = 0.0;
            for (std::int64_t i = from; i < to; ++i) sum += x_[i];
            a_.push_back(sum / static_cast<double>(to - from));
        }
    }

    bool in_range(double p) const {
        return p >= static_cast<double>(rate_) / 700.0 && p <= static_cast<double>(rate_) / 60.0;
    }

    double aperiodicity(double P, std::int64_t s) const {
        const double P0 = std::floor(P);
        const double phi = P - P0;
        const auto p0 = static_cast<std::int64_t>(P0);
        double err = 0.0, energy = 0.0;
        for (std::int64_t i = 0; i < 2 * G_; ++i) {
            const std::int64_t p = D_ * (s + i);
            if (p + p0 + 1 >= n_ || p + p0 < 0) return kInf;
            const double xp = x_[p];
            const double pred = (1.0 - phi) * x_[p + p0] + phi * x_[p + p0 + 1];
            err += (xp - pred) * (xp - pred);
            energy += xp * xp;
        }
        return err / std::max(energy, 1e-20);
    }

    double full_rate_difference(std::int64_t t, std::int64_t s) const {
        double e = 0.0;
        for (std::int64_t i = 0; i < 2 * G_; ++i) {
            const std::int64_t p = D_ * (s + i);
            const double diff = static_cast<double>(x_[p]) - x_[p + t];
            e += diff * diff;
        }
        return e;
    }

    // The lag near J (in full-rate samples) with the smallest full-rate difference.
    double refine(double J, std::int64_t s) {
        const auto lo = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(J - 1.5 * D_)), 2);
        const auto hi =
            std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(J + 1.5 * D_)), n_ - 2 - D_ * (s + 2 * G_ - 1));
        if (!(lo + 2 < hi)) return J;
        std::int64_t best = lo + 1;
        double best_e = kInf;
        e_.resize(static_cast<std::size_t>(hi - lo + 1));
        for (std::int64_t t = lo; t <= hi; ++t) e_[static_cast<std::size_t>(t - lo)] = full_rate_difference(t, s);
        for (std::int64_t t = lo + 1; t <= hi - 1; ++t) {
            if (e_[static_cast<std::size_t>(t - lo)] < best_e) {
                best_e = e_[static_cast<std::size_t>(t - lo)];
                best = t;
            }
        }
        return static_cast<double>(best) +
               parabola_offset(e_[static_cast<std::size_t>(best - 1 - lo)], best_e, e_[static_cast<std::size_t>(best + 1 - lo)]);
    }

    void analyse_frame(std::int64_t s, double& period, double& candidate) {
        const double* w = a_.data() + (s - a_base_);
        double power = 0.0;
        for (std::int64_t i = 0; i < 2 * G_; ++i) power += w[i] * w[i];
        if (power / static_cast<double>(2 * G_) < 1e-10) return;

        double running = 0.0;
        for (std::int64_t k = 1; k <= G_; ++k) {
            double sum = 0.0;
            for (std::int64_t i = 0; i < 2 * G_; ++i) {
                const double diff = w[i] - w[i + k];
                sum += diff * diff;
            }
            d_[static_cast<std::size_t>(k)] = sum;
            running += sum;
            dn_[static_cast<std::size_t>(k)] = running == 0.0 ? 1.0 : sum * static_cast<double>(k) / running;
        }
        auto dn = [&](std::int64_t k) { return dn_[static_cast<std::size_t>(k)]; };

        std::int64_t tau = t_min_;
        while (tau < G_) {
            if (!(dn(tau) < 0.4)) {
                ++tau;
                continue;
            }
            std::int64_t mu = tau;
            while (mu + 1 < G_ && dn(mu + 1) < dn(mu)) ++mu;
            const double offset = parabola_offset(dn(mu - 1), dn(mu), dn(mu + 1));
            const double J = (static_cast<double>(mu) + offset) * static_cast<double>(D_);
            const double K = refine(J, s);

            const double q = dn(mu);
            if (q >= 0.15 || candidate > 0.0) {
                if (in_range(K) && aperiodicity(K, s) < 0.1) {
                    period = K;
                    return;
                }
            } else if (in_range(K)) {
                const double aK = aperiodicity(K, s);
                if (aK < 0.25) candidate = (in_range(J) && aperiodicity(J, s) < 0.25) ? J : K;
                if (aK < 0.1) {
                    period = K;
                    return;
                }
            }
            tau = mu + 1;
        }
    }
    // Candidates survive only in steady runs of at least five frames.
    static void keep_steady_candidate_runs(std::vector<double>& cand) {
        const std::size_t F = cand.size();
        std::size_t v = 0;
        while (v < F) {
            if (!(cand[v] > 0.0)) {
                ++v;
                continue;
            }
            const double first = cand[v];
            double previous = first;
            std::size_t w = v + 1;
            while (w < F && cand[w] > 0.0 && cents_between(cand[w], first) <= 80.0 &&
                   cents_between(cand[w], previous) <= 40.0) {
                previous = cand[w];
                ++w;
            }
            const bool long_enough = w - v >= 5;
            if (!long_enough) std::fill(cand.begin() + static_cast<std::ptrdiff_t>(v), cand.begin() + static_cast<std::ptrdiff_t>(w), 0.0);
            if (w < F && cand[w] > 0.0 && long_enough) {
                cand[w] = 0.0;  // the candidate that broke a steady run
                v = w + 1;
            } else {
                v = w;
            }
        }
    }

    static void fill_gaps(std::vector<double>& T) {
        const std::size_t F = T.size();
        std::size_t v = 0;
        while (v < F) {
            if (T[v] > 0.0) {
                ++v;
                continue;
            }
            std::size_t end = v;
            while (end < F && !(T[end] > 0.0)) ++end;
            const std::size_t gap = end - v;
            if (v > 0 && end < F && gap >= 1 && gap <= 10) {
                const double a = T[v - 1], b = T[end];
                const double r = b / a;
                if (r >= 0.8 && r <= 1.25) {
                    for (std::size_t i = 0; i < gap; ++i) {
                        T[v + i] = a + static_cast<double>(i + 1) * (b - a) / static_cast<double>(gap + 1);
                    }
                }
            }
            v = end;
        }
    }

    const Source& x_;
    std::uint32_t rate_;
    std::int64_t n_ = 0, D_ = 1, len_ = 0, G_ = 0, t_min_ = 2, hop_ = 1, frames_ = 0;
    std::vector<double> a_;  // the decimated signal from a_base_ on
    std::int64_t a_base_ = 0;
    std::vector<double> d_, dn_, e_;
    std::vector<double> period_, candidate_;
};

// The period track of the whole input, read once in order; false when the read stopped.
std::optional<std::vector<double>> track_periods(Source& x, std::uint32_t rate, std::int64_t& hop) {
    PeriodTracker tracker(x, rate);
    hop = tracker.hop();
    if (tracker.analysed()) {
        for (std::int64_t v = 0; v < tracker.frames(); ++v) {
            if (!x.ensure(tracker.last_needed(v))) return std::nullopt;
            tracker.analyse(v);
            x.release(tracker.first_needed(v));
        }
    }
    x.release(x.size());
    if (!x.ensure(x.size())) return std::nullopt;
    return tracker.finish();
}

double interpolate(const Source& x, double s) {
    const auto i = static_cast<std::int64_t>(std::floor(s));
    const double f = s - static_cast<double>(i);
    const double a = x[i];
    const double b = i + 1 < x.size() ? x[i + 1] : a;
    return a + f * (b - a);
}

struct VoicedRun {
    std::int64_t start, end;  // input samples S0..S1
};

// The pitch period at a source position, from the track.
struct PeriodAt {
    const std::vector<double>& T;
    std::int64_t h;
    double operator()(double p) const {
        const auto F = static_cast<std::int64_t>(T.size());
        const double q = std::min(p / static_cast<double>(h), static_cast<double>(F - 1));
        const auto i = static_cast<std::int64_t>(std::floor(q));
        const double a = T[static_cast<std::size_t>(i)];
        const double b = T[static_cast<std::size_t>(std::min(i + 1, F - 1))];
        if (a == 0.0) return b;
        if (b == 0.0) return a;
        return a + (q - static_cast<double>(i)) * (b - a);
    }
};

// Pitch marks of a run, one at a time: the first at the largest sample of the first period,
// each next one a period later at the best normalised cross-correlation with the current one.
class MarkWalker {
public:
    MarkWalker(Source& x, const VoicedRun& run, const PeriodAt& period_at) : x_(x), run_(run), period_at_(period_at) {}

    bool done() const { return done_; }

    // The next mark; none when the run has no more (or the input stopped).
    std::optional<double> next() {
        if (done_) return std::nullopt;
        const std::optional<double> mark = started_ ? following() : first();
        started_ = true;
        if (!mark) done_ = true;
        else m_ = *mark;
        return mark;
    }

private:
    std::optional<double> first() {
        const double P0 = period_at_(static_cast<double>(run_.start));
        if (!(P0 > 0.0)) return std::nullopt;
        const std::int64_t i0 = std::max<std::int64_t>(run_.start, static_cast<std::int64_t>(std::ceil(P0 / 2.0)) + 1);
        const std::int64_t i1 = std::min<std::int64_t>(i0 + static_cast<std::int64_t>(std::ceil(P0)), run_.end);
        if (i0 >= i1 || !x_.ensure(i1)) return std::nullopt;
        std::int64_t best = i0;
        for (std::int64_t i = i0; i < i1; ++i) {
            if (x_[i] >= x_[best]) best = i;
        }
        return static_cast<double>(best);
    }

    std::optional<double> following() {
        const double L = period_at_(m_);
        if (!(L > 2.0)) return std::nullopt;
        const auto half = static_cast<std::int64_t>(std::round(L / 2.0));
        const auto c = static_cast<std::int64_t>(std::round(m_));
        const auto t_lo = static_cast<std::int64_t>(std::floor(0.8 * L));
        const auto t_hi = static_cast<std::int64_t>(std::ceil(1.25 * L));
        if (!(c >= half && c + half + t_hi + 1 < run_.end)) return std::nullopt;
        if (!x_.ensure(c + half + t_hi + 1)) return std::nullopt;
        double ref_energy = 0.0;
        for (std::int64_t i = c - half; i < c + half; ++i) ref_energy += static_cast<double>(x_[i]) * x_[i];
        scores_.assign(static_cast<std::size_t>(t_hi - t_lo + 1), 0.0);
        std::int64_t best_t = t_lo;
        double best_score = -kInf;
        for (std::int64_t t = t_lo; t <= t_hi; ++t) {
            double cross = 0.0, seg_energy = 0.0;
            for (std::int64_t i = -half; i < half; ++i) {
                const double r = x_[c + i];
                const double s = x_[c + t + i];
                cross += r * s;
                seg_energy += s * s;
            }
            const double score = cross / std::max(std::sqrt(ref_energy * seg_energy), 1e-20);
            scores_[static_cast<std::size_t>(t - t_lo)] = score;
            if (score >= best_score) {
                best_score = score;
                best_t = t;
            }
        }
        double offset = 0.0;
        if (best_t > t_lo && best_t < t_hi) {
            offset = parabola_offset(scores_[static_cast<std::size_t>(best_t - 1 - t_lo)], best_score,
                                     scores_[static_cast<std::size_t>(best_t + 1 - t_lo)]);
        }
        const double next = m_ + static_cast<double>(best_t) + offset;
        if (next >= static_cast<double>(run_.end)) return std::nullopt;
        return next;
    }

    Source& x_;
    VoicedRun run_;
    const PeriodAt& period_at_;
    std::vector<double> scores_;
    double m_ = 0.0;
    bool started_ = false, done_ = false;
};

// What the grains follow: the position map, the pitch and formant factors and the curve.
struct GrainPlan {
    TimeMap map;
    double beta = 1.0, formant = 1.0, semitones = 0.0, fade = 1.0;
    const VoiceOptions* options = nullptr;
    bool curve = false;

    double to_output(double s) const { return source_to_output_position(map, s); }
    double to_source(double o) const { return output_to_source_position(map, o); }

    // The pitch factor at source position p.
    double ratio_at(double p) const {
        if (!curve) return beta;
        const auto values = *options->pitch_curve;
        const double c = (p + static_cast<double>(options->curve_offset)) / static_cast<double>(options->curve_hop);
        double value = 0.0;
        if (c >= 0.0 && c <= static_cast<double>(values.size()) - 1.0) {
            const auto i = static_cast<std::size_t>(std::floor(c));
            const double f = c - static_cast<double>(i);
            value = i + 1 < values.size() ? values[i] + f * (values[i + 1] - values[i]) : values[i];
        }
        return std::exp2(std::clamp(value + semitones, -12.0, 12.0) / 12.0);
    }
};

// One voiced run being resynthesised: grains in order of their output position, each summed
// into the output positions it covers; a position is final once no later grain can reach it.
class RunSynth {
public:
    RunSynth(Source& x, const VoicedRun& run, const PeriodAt& period_at, const GrainPlan& plan, std::int64_t O0,
             std::int64_t O1, double reach)
        : x_(x), walker_(x, run, period_at), plan_(plan), S0_(static_cast<double>(run.start)),
          S1_(static_cast<double>(run.end)), O0_(O0), O1_(O1), reach_(reach),
          level_reach_(static_cast<std::int64_t>(2.0 * reach)), blended_(O0), computed_(O0), window_from_(O0),
          window_to_(O0) {}

    // Takes the first marks; false when the run has too few to resynthesise.
    bool start() {
        while (marks_.size() < 3 && more()) {}
        if (marks_.size() < 3) return false;
        y_ = plan_.to_output(marks_.front());
        y_end_ = plan_.to_output(S1_);
        grains_done_ = !(y_ < y_end_);
        return true;
    }

    std::int64_t O1() const { return O1_; }
    std::int64_t blended() const { return blended_; }
    bool finished() const { return grains_done_ && blended_ >= O1_; }
    // Whether the grains placed so far are all that output positions before `end` take.
    bool grains_reach(std::int64_t end) const { return final_until() >= std::min(end, O1_); }
    // Output positions before this take no more grains.
    std::int64_t final_until() const {
        if (grains_done_) return O1_;
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(y_ - reach_)), O0_, O1_);
    }
    // Source positions before this are not read again: grains read up to twice their reach
    // before the earliest mark kept, the next mark's search half a period before the last one,
    // which may lie before the run.
    std::int64_t first_needed() const { return first_needed(marks_.empty() ? S0_ : marks_.front(), reach_); }
    static std::int64_t first_needed(double earliest_mark, double reach) {
        return static_cast<std::int64_t>(std::floor(earliest_mark - 2.0 * reach)) - 4;
    }

    // One grain; false when the input stopped.
    bool grain() {
        const double p = plan_.to_source(y_);
        while (!walker_.done() && marks_past(p + 1e-6) < 2) more();
        const auto J = first_ + static_cast<std::int64_t>(marks_.size());
        const auto interval = [&](std::int64_t i) {
            i = std::clamp<std::int64_t>(i, 0, J - 2);
            return mark(i + 1) - mark(i);
        };
        // Nearest mark, the later one on ties.
        const auto above = std::lower_bound(marks_.begin(), marks_.end(), p);
        std::int64_t j;
        if (above == marks_.end()) j = J - 1;
        else if (above == marks_.begin() && first_ == 0) j = 0;
        else {
            const std::int64_t hi = first_ + static_cast<std::int64_t>(above - marks_.begin());
            j = (mark(hi) - p) <= (p - mark(hi - 1)) ? hi : hi - 1;
        }
        const double ratio = plan_.ratio_at(p);
        // Raised, a grain spans two periods of the output rather than of the input: grains of two
        // input periods half a period apart put every other one in opposite phase, and a pure
        // tone cancels.
        const double w = (interval(j - 1) + interval(j)) / 2.0 / (ratio > 1.0 ? ratio : 1.0);
        const double mj = mark(j);
        const std::int64_t o_from = std::max<std::int64_t>({static_cast<std::int64_t>(std::ceil(y_ - w)), 0, O0_});
        const std::int64_t o_to = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(y_ + w)), O1_);
        if (o_from < o_to) {
            if (!x_.ensure(static_cast<std::int64_t>(std::ceil(mj + plan_.formant * w)) + 2)) return false;
            if (sum_.size() < static_cast<std::size_t>(o_to - computed_)) {
                sum_.resize(static_cast<std::size_t>(o_to - computed_), 0.0);
                weight_.resize(sum_.size(), 0.0);
            }
            first_from_ = std::min(first_from_, o_from);
            last_to_ = std::max(last_to_, o_to);
        }
        for (std::int64_t o = o_from; o < o_to; ++o) {
            const double s = plan_.formant * (static_cast<double>(o) - y_) + mj;
            if (s < S0_ || s >= S1_ - 1.0) continue;
            const double g = 0.5 + 0.5 * std::cos((static_cast<double>(o) - y_) * std::numbers::pi / w);
            sum_[static_cast<std::size_t>(o - computed_)] += g * interpolate(x_, s);
            weight_[static_cast<std::size_t>(o - computed_)] += g;
        }
        // The local period around p.
        const auto after = std::upper_bound(marks_.begin(), marks_.end(), p + 1e-6);
        const std::int64_t at_or_before = first_ + static_cast<std::int64_t>(after - marks_.begin()) - 1;
        const double step = interval(at_or_before) / ratio;
        forget_marks_before(j - 2);
        if (!(step > 0.0)) grains_done_ = true;  // a NaN curve value cannot move the grain clock
        else y_ += step;
        if (!(y_ < y_end_)) grains_done_ = true;
        return true;
    }

    // Mixes the grains into `base` (output positions from `base_at` on) up to `until`.
    std::optional<TimePitchError> blend(std::vector<float>& base, std::int64_t base_at, std::int64_t until) {
        until = std::min(until, final_until());
        for (; computed_ < until; ++computed_) {
            const double sum = sum_.empty() ? 0.0 : sum_.front();
            const double weight = weight_.empty() ? 0.0 : weight_.front();
            if (!sum_.empty()) {
                sum_.pop_front();
                weight_.pop_front();
            }
            // Where grains overlap they are averaged. Where they leave gaps (a lowered voice) the
            // gaps are part of the sound, silent between the grains; the level is matched below.
            const bool inside = computed_ >= first_from_ && (computed_ < last_to_ || !grains_done_);
            resynthesised_.push_back({inside ? sum / std::max(weight, 1.0) : 0.0,
                               static_cast<double>(base[static_cast<std::size_t>(computed_ - base_at)]), inside});
        }
        for (; blended_ < computed_ && (computed_ >= O1_ || blended_ + level_reach_ < computed_); ++blended_) {
            const std::int64_t o = blended_;
            for (; window_to_ < std::min(O1_, o + level_reach_ + 1); ++window_to_) {
                const Resynthesised& r = resynthesised_[static_cast<std::size_t>(window_to_ - window_from_)];
                if (r.inside) window_.add(r);
            }
            for (; window_from_ < o - level_reach_; ++window_from_) {
                if (resynthesised_.front().inside) window_.remove(resynthesised_.front());
                resynthesised_.pop_front();
            }
            const Resynthesised& r = resynthesised_[static_cast<std::size_t>(o - window_from_)];
            if (!r.inside) continue;
            // Grains repeated faster or slower than the tone add up to an offset of their own, and
            // the grains sample the recording's spectrum at the new harmonics, where a pure tone
            // raised has little: the offset goes, and the shifted voice keeps the level of the
            // recording around it.
            const double count = std::max(window_.count, 1.0);
            const double mean = window_.sum / count;
            const double ac_power = std::max(window_.power - window_.sum * mean, 0.0);
            const double base_power = std::max(window_.base_power - window_.base_sum * window_.base_sum / count, 0.0);
            // At most 12 dB: grains that hardly sound are not made to.
            const double gain = ac_power > 1e-12 * count ? std::min(std::sqrt(base_power / ac_power), 4.0) : 1.0;
            const double resynthesised = (r.value - mean) * gain;
            float& out = base[static_cast<std::size_t>(o - base_at)];
            const double c = std::min(static_cast<double>(std::min(o - O0_, O1_ - 1 - o)) / plan_.fade, 1.0);
            const double value = resynthesised * c + static_cast<double>(out) * (1.0 - c);
            const auto f = static_cast<float>(value);
            if (!std::isfinite(f)) return TimePitchError{Kind::NonFinite};
            out = f;
        }
        return std::nullopt;
    }

private:
    bool more() {
        const std::optional<double> m = walker_.next();
        if (m) marks_.push_back(*m);
        return m.has_value();
    }
    double mark(std::int64_t i) const { return marks_[static_cast<std::size_t>(i - first_)]; }
    std::int64_t marks_past(double p) const {
        return marks_.end() - std::upper_bound(marks_.begin(), marks_.end(), p);
    }
    void forget_marks_before(std::int64_t i) {
        while (first_ < i && marks_.size() > 2) {
            marks_.pop_front();
            ++first_;
        }
    }

    Source& x_;
    MarkWalker walker_;
    const GrainPlan& plan_;
    std::deque<double> marks_;  // from mark number first_ on
    std::int64_t first_ = 0;
    double S0_, S1_;
    std::int64_t O0_, O1_;
    double reach_;  // the widest a grain can be on either side of its centre
    double y_ = 0.0, y_end_ = 0.0;
    bool grains_done_ = true;
    std::int64_t level_reach_;  // half the window the level is matched over
    std::int64_t blended_;   // output positions before this are final
    std::int64_t computed_;  // the grains are summed up to here
    std::deque<double> sum_, weight_;  // from output position computed_ on
    std::int64_t first_from_ = std::numeric_limits<std::int64_t>::max(), last_to_ = 0;  // what the grains span
    struct Resynthesised {
        double value, base;
        bool inside;
    };
    std::deque<Resynthesised> resynthesised_;  // from output position window_from_ up to computed_
    std::int64_t window_from_, window_to_;
    // Sums over the positions inside the grains' span from window_from_ up to window_to_.
    struct Window {
        double count = 0.0, sum = 0.0, power = 0.0, base_sum = 0.0, base_power = 0.0;
        void add(const Resynthesised& r) { change(r, 1.0); }
        void remove(const Resynthesised& r) { change(r, -1.0); }
        void change(const Resynthesised& r, double sign) {
            count += sign;
            sum += sign * r.value;
            power += sign * r.value * r.value;
            base_sum += sign * r.base;
            base_power += sign * r.base * r.base;
        }
    } window_;
};

// Hands a source's samples on in order to a stage that reads them itself.
struct SourceCursor {
    Source& x;
    std::int64_t at = 0;

    bool read(std::span<float> into) {
        const auto count = static_cast<std::int64_t>(into.size());
        if (!x.ensure(at + count)) return false;
        for (std::int64_t i = 0; i < count; ++i) into[static_cast<std::size_t>(i)] = x[at + i];
        at += count;
        return true;
    }
};

// The second pass: the stretched base signal arrives block by block from the vocoder, which reads
// the input through this; the voiced runs are resynthesised over it as far as it has come, and
// what is final goes on to the writer.
class VoiceSynth {
public:
    VoiceSynth(Source& x, std::vector<double> T, std::int64_t h, const GrainPlan& plan, std::int64_t out_len,
               const SampleWriter& write)
        : x_(x), cursor_{x}, T_(std::move(T)), period_at_{T_, h}, plan_(plan), out_len_(out_len), write_(write) {
        double longest = 0.0;
        for (double t : T_) longest = std::max(longest, t);
        reach_ = std::ceil(1.25 * longest) + 2.0;
        find_next_run();
    }

    std::optional<TimePitchError> error;

    bool read(std::span<float> into) {
        if (!cursor_.read(into)) return false;
        release();
        return true;
    }

    bool take(std::span<const float> block) {
        base_.insert(base_.end(), block.begin(), block.end());
        return advance();
    }

    bool finish() { return advance() && base_at_ == out_len_; }

private:
    struct Pending {
        VoicedRun run;
        std::int64_t O0, O1;
    };

    void find_next_run() {
        const auto F = static_cast<std::int64_t>(T_.size());
        const std::int64_t h = period_at_.h;
        pending_.reset();
        while (v_ < F) {
            if (!(T_[static_cast<std::size_t>(v_)] > 0.0)) {
                ++v_;
                continue;
            }
            const std::int64_t u = v_;
            while (v_ < F && T_[static_cast<std::size_t>(v_)] > 0.0) ++v_;
            if (v_ - u < 3) continue;
            const VoicedRun run{std::max<std::int64_t>(u * h - h / 2, 0), std::min<std::int64_t>(x_.size(), v_ * h - h / 2)};
            const auto O0 = static_cast<std::int64_t>(std::round(plan_.to_output(static_cast<double>(run.start))));
            const auto O1 = std::min<std::int64_t>(out_len_, static_cast<std::int64_t>(std::round(plan_.to_output(static_cast<double>(run.end)))));
            if (O0 >= O1) continue;  // nothing of it reaches the output
            pending_ = Pending{run, O0, O1};
            return;
        }
    }

    void release() {
        std::int64_t needed = cursor_.at;
        if (run_) needed = std::min(needed, run_->first_needed());
        else if (pending_) needed = std::min(needed, RunSynth::first_needed(static_cast<double>(pending_->run.start), reach_));
        x_.release(needed);
    }

    // Resynthesises as far as the base signal has come and writes what is final.
    bool advance() {
        const std::int64_t base_end = base_at_ + static_cast<std::int64_t>(base_.size());
        for (;;) {
            if (!run_) {
                if (!pending_ || pending_->O0 >= base_end) break;
                run_.emplace(x_, pending_->run, period_at_, plan_, pending_->O0, pending_->O1, reach_);
                find_next_run();
                if (!run_->start()) {
                    run_.reset();
                    if (x_.stopped()) return false;
                    continue;
                }
            }
            if (auto e = run_->blend(base_, base_at_, base_end)) {
                error = e;
                return false;
            }
            if (run_->finished()) {
                run_.reset();
                continue;
            }
            if (run_->grains_reach(base_end)) break;
            if (!run_->grain() || x_.stopped()) return false;
        }
        release();
        std::int64_t ready = base_end;
        if (run_) ready = std::min(ready, run_->blended());
        else if (pending_) ready = std::min(ready, pending_->O0);
        if (ready <= base_at_) return true;
        const auto count = static_cast<std::size_t>(ready - base_at_);
        if (!write_(std::span<const float>(base_.data(), count))) return false;
        base_.erase(base_.begin(), base_.begin() + static_cast<std::ptrdiff_t>(count));
        base_at_ = ready;
        return true;
    }

    Source& x_;
    SourceCursor cursor_;
    std::vector<double> T_;
    PeriodAt period_at_;
    const GrainPlan& plan_;
    std::int64_t out_len_;
    const SampleWriter& write_;
    double reach_ = 0.0;
    std::int64_t v_ = 0;  // the next frame to look for a run at
    std::optional<Pending> pending_;
    std::optional<RunSynth> run_;
    std::vector<float> base_;  // output positions from base_at_ on
    std::int64_t base_at_ = 0;
};

bool stream_params_ok(std::uint32_t rate, const TimePitchParams& p) {
    return rate >= 8000 && rate <= 384000 && p.time_ratio >= 0.5 && p.time_ratio <= 2.0 && std::fabs(p.semitones) <= 12.0;
}

// The Voice algorithm over two reads of the input: the first for the period track, the second
// for the stretched base and the grains.
TimePitchResult<bool> run_voice(Source& analysis, Source& synthesis, std::uint32_t r, const TimePitchParams& params,
                                const VoiceOptions& options, std::optional<std::span<const FrameAnchor>> anchors,
                                const SampleWriter& write) {
    const auto n = static_cast<std::uint64_t>(analysis.size());
    const TimePitchParams stretch{params.time_ratio, 0.0, params.max_frames};
    const bool curve = voice_curve_active(options, n);
    if (params.semitones == 0.0 && params.time_ratio == 1.0 && !anchors && !curve && options.formant_semitones == 0.0) {
        SourceCursor cursor{analysis};
        const SampleReader read = [&](std::span<float> into) { return cursor.read(into); };
        auto passed = time_pitch_stream(n, r, stretch, read, write, anchors);
        if (analysis.invalid()) return fail(Kind::InvalidBuffer);
        return passed;
    }
    const auto out_len = time_pitch_output_frames(n, stretch);
    if (!out_len) return std::unexpected(out_len.error());
    std::int64_t hop = 1;
    auto T = track_periods(analysis, r, hop);
    if (!T) {
        if (analysis.invalid()) return fail(Kind::InvalidBuffer);
        return false;
    }
    GrainPlan plan{anchors ? TimeMap{TimeMap::Anchors{*anchors, 1.0}} : TimeMap{TimeMap::Ratio{params.time_ratio}},
                   std::exp2(params.semitones / 12.0),
                   std::exp2(options.formant_semitones / 12.0),
                   params.semitones,
                   std::max(0.015 * r, 1.0),
                   &options,
                   curve};
    VoiceSynth synth(synthesis, std::move(*T), hop, plan, static_cast<std::int64_t>(*out_len), write);
    const SampleReader read = [&](std::span<float> into) { return synth.read(into); };
    const SampleWriter take = [&](std::span<const float> block) { return synth.take(block); };
    auto based = time_pitch_stream(n, r, stretch, read, take, anchors);
    if (synth.error) return std::unexpected(*synth.error);
    if (synthesis.invalid()) return fail(Kind::InvalidBuffer);
    if (!based || !*based) return based;
    if (!synth.finish()) {
        if (synth.error) return std::unexpected(*synth.error);
        return false;
    }
    return true;
}

}  // namespace

bool voice_curve_active(const VoiceOptions& options, std::uint64_t input_frames) {
    if (!options.pitch_curve || options.curve_hop == 0) return false;
    const auto curve = *options.pitch_curve;
    const std::uint64_t from = options.curve_offset / options.curve_hop;
    const std::uint64_t to = std::min<std::uint64_t>(curve.size(), (input_frames + options.curve_offset) / options.curve_hop + 1);
    for (std::uint64_t i = from; i < to; ++i) {
        if (curve[i] != 0.0) return true;  // NaN counts as a change
    }
    return false;
}

std::vector<double> voice_period_track(std::span<const float> samples, std::uint32_t sample_rate) {
    if (samples.empty() || sample_rate == 0) return {};
    Source whole(samples);
    std::int64_t hop = 1;
    return track_periods(whole, sample_rate, hop).value_or(std::vector<double>{});
}

TimePitchResult<std::vector<float>> voice_process(std::span<const float> x, std::uint32_t r,
                                                  const TimePitchParams& params, const VoiceOptions& options,
                                                  std::optional<std::span<const FrameAnchor>> anchors) {
    const auto checked = check_time_pitch_call(x, r, params);
    if (!checked) return std::unexpected(checked.error());
    Source whole(x);
    std::vector<float> out;
    out.reserve(*checked);
    const SampleWriter write = [&](std::span<const float> block) {
        out.insert(out.end(), block.begin(), block.end());
        return true;
    };
    auto done = run_voice(whole, whole, r, params, options, anchors, write);
    if (!done) return std::unexpected(done.error());
    return out;
}

TimePitchResult<bool> voice_stream(std::uint64_t input_frames, std::uint32_t sample_rate, const TimePitchParams& params,
                                   const SampleReader& analysis, const SampleReader& synthesis,
                                   const SampleWriter& write, std::size_t block) {
    if (!stream_params_ok(sample_rate, params)) {
        return fail(sample_rate >= 8000 && sample_rate <= 384000 ? Kind::Parameters : Kind::SampleRate);
    }
    if (input_frames == 0) return fail(Kind::InvalidBuffer);
    if (input_frames > params.max_frames) return fail(Kind::TooLarge);
    if (auto counted = time_pitch_output_frames(input_frames, params); !counted) return std::unexpected(counted.error());
    Source first(input_frames, analysis, block), second(input_frames, synthesis, block);
    return run_voice(first, second, sample_rate, params, VoiceOptions{}, std::nullopt, write);
}

TimePitchResult<std::vector<float>> voice_shift_notes(std::span<const float> samples, std::uint32_t sample_rate,
                                                      const TimePitchParams& params, model::ClipAlgorithm algorithm,
                                                      const VoiceOptions& options,
                                                      std::span<const FrameAnchor> anchors) {
    if (!formant_ok(options.formant_semitones) || anchors.empty()) return fail(Kind::Parameters);
    if (!anchor_segments_valid(anchors) || anchors.front() != FrameAnchor{0, 0} ||
        anchors.back().source_frame != samples.size()) {
        return fail(Kind::Parameters);
    }
    const TimePitchParams warped{static_cast<double>(anchors.back().output_frame) / static_cast<double>(samples.size()),
                                 params.semitones, params.max_frames};
    const bool curve = voice_curve_active(options, samples.size());
    if (algorithm == model::ClipAlgorithm::Voice) {
        VoiceOptions used = options;
        if (!curve) used.pitch_curve.reset();
        return voice_process(samples, sample_rate, warped, used, anchors);
    }
    if (options.formant_semitones != 0.0 || curve) return fail(Kind::CurveRequiresVoice);
    return time_pitch(samples, sample_rate, warped, anchors);
}

TimePitchResult<std::vector<float>> voice_shift(std::span<const float> samples, std::uint32_t sample_rate,
                                                const TimePitchParams& params, model::ClipAlgorithm algorithm,
                                                const VoiceOptions& options) {
    if (!formant_ok(options.formant_semitones)) return fail(Kind::Parameters);
    const bool curve = voice_curve_active(options, samples.size());
    if (options.formant_semitones != 0.0 || curve) {
        if (algorithm == model::ClipAlgorithm::Spectral) return fail(Kind::CurveRequiresVoice);
        VoiceOptions used = options;
        if (!curve) used.pitch_curve.reset();
        return voice_process(samples, sample_rate, params, used);
    }
    if (algorithm == model::ClipAlgorithm::Spectral) return time_pitch(samples, sample_rate, params);
    return voice_process(samples, sample_rate, params, VoiceOptions{});
}

TimePitchResult<std::vector<float>> time_pitch_with_algorithm(std::span<const float> samples,
                                                              std::uint32_t sample_rate, const TimePitchParams& params,
                                                              model::ClipAlgorithm algorithm) {
    if (algorithm == model::ClipAlgorithm::Voice) return voice_process(samples, sample_rate, params, VoiceOptions{});
    return time_pitch(samples, sample_rate, params);
}

}  // namespace daw::dsp
