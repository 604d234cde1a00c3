#include "dsp/voice.hpp"

#include <algorithm>
#include <cmath>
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

// Period tracking on the input (YIN difference function on a signal decimated to about 8 kHz,
// refined at full rate, with aperiodicity checks).
class PeriodTracker {
public:
    PeriodTracker(std::span<const float> x, std::uint32_t rate) : x_(x), rate_(rate) {
        n_ = static_cast<std::int64_t>(x.size());
        D_ = std::max<std::int64_t>(rate / 8000, 1);
        const std::int64_t len = (n_ + D_ - 1) / D_;
        a_.resize(static_cast<std::size_t>(len));
        for (std::int64_t b = 0; b < len; ++b) {
            const std::int64_t from = b * D_, to = std::min(n_, from + D_);
            double sum = 0.0;
            for (std::int64_t i = from; i < to; ++i) sum += x[static_cast<std::size_t>(i)];
            a_[static_cast<std::size_t>(b)] = sum / static_cast<double>(to - from);
        }
        const double rd = static_cast<double>(rate) / static_cast<double>(D_);
        G_ = static_cast<std::int64_t>(std::ceil(rd / 60.0));
        t_min_ = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(rd / 700.0)), 2);
        hop_ = std::max<std::int64_t>(rate / 100, 1);
        frames_ = (n_ + hop_ - 1) / hop_;
    }

    std::int64_t hop() const { return hop_; }

    std::vector<double> track() {
        const auto F = static_cast<std::size_t>(frames_);
        std::vector<double> period(F, 0.0), candidate(F, 0.0);
        const auto len = static_cast<std::int64_t>(a_.size());
        if (len >= 3 * G_ + 1) {
            d_.assign(static_cast<std::size_t>(G_ + 1), 0.0);
            dn_.assign(static_cast<std::size_t>(G_ + 1), 1.0);
            for (std::size_t v = 0; v < F; ++v) analyse_frame(static_cast<std::int64_t>(v), period[v], candidate[v]);
        }
        for (std::size_t v = 0; v < F; ++v) {
            if (period[v] > 0.0) candidate[v] = 0.0;
        }
        keep_steady_candidate_runs(candidate);
        std::vector<double> T(F);
        for (std::size_t v = 0; v < F; ++v) T[v] = period[v] > 0.0 ? period[v] : candidate[v];
        fill_gaps(T);
        return T;
    }

private:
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
            const double xp = x_[static_cast<std::size_t>(p)];
            const double pred = (1.0 - phi) * x_[static_cast<std::size_t>(p + p0)] + phi * x_[static_cast<std::size_t>(p + p0 + 1)];
            err += (xp - pred) * (xp - pred);
            energy += xp * xp;
        }
        return err / std::max(energy, 1e-20);
    }

    double full_rate_difference(std::int64_t t, std::int64_t s) const {
        double e = 0.0;
        for (std::int64_t i = 0; i < 2 * G_; ++i) {
            const std::int64_t p = D_ * (s + i);
            const double diff = static_cast<double>(x_[static_cast<std::size_t>(p)]) - x_[static_cast<std::size_t>(p + t)];
            e += diff * diff;
        }
        return e;
    }

    void analyse_frame(std::int64_t v, double& period, double& candidate) {
        const auto len = static_cast<std::int64_t>(a_.size());
        const std::int64_t c = v * hop_ / D_;
        const std::int64_t s = c < G_ ? 0 : std::min(c, len - 2 * G_ - 1) - G_;
        const double* w = a_.data() + s;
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

            double K = J;
            const auto lo = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(J - 1.5 * D_)), 2);
            const auto hi = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(J + 1.5 * D_)),
                                                   n_ - 2 - D_ * (s + 2 * G_ - 1));
            if (lo + 2 < hi) {
                std::int64_t best = lo + 1;
                double best_e = kInf;
                std::vector<double> e(static_cast<std::size_t>(hi - lo + 1));
                for (std::int64_t t = lo; t <= hi; ++t) e[static_cast<std::size_t>(t - lo)] = full_rate_difference(t, s);
                for (std::int64_t t = lo + 1; t <= hi - 1; ++t) {
                    if (e[static_cast<std::size_t>(t - lo)] < best_e) {
                        best_e = e[static_cast<std::size_t>(t - lo)];
                        best = t;
                    }
                }
                K = static_cast<double>(best) + parabola_offset(e[static_cast<std::size_t>(best - 1 - lo)], best_e,
                                                                e[static_cast<std::size_t>(best + 1 - lo)]);
            }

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

    std::span<const float> x_;
    std::uint32_t rate_;
    std::int64_t n_ = 0, D_ = 1, G_ = 0, t_min_ = 2, hop_ = 1, frames_ = 0;
    std::vector<double> a_;
    std::vector<double> d_, dn_;
};

double interpolate(std::span<const float> x, double s) {
    const auto i = static_cast<std::size_t>(std::floor(s));
    const double f = s - static_cast<double>(i);
    const double a = x[i];
    const double b = i + 1 < x.size() ? x[i + 1] : a;
    return a + f * (b - a);
}

struct VoicedRun {
    std::int64_t start, end;  // input samples S0..S1
};

// Pitch marks: the first at the largest sample of the first period, each next one a period
// later at the best normalised cross-correlation with the current one.
std::vector<double> pitch_marks(std::span<const float> x, const VoicedRun& run, auto&& period_at) {
    std::vector<double> marks;
    const double P0 = period_at(static_cast<double>(run.start));
    if (!(P0 > 0.0)) return marks;
    const std::int64_t i0 = std::max<std::int64_t>(run.start, static_cast<std::int64_t>(std::ceil(P0 / 2.0)) + 1);
    const std::int64_t i1 = std::min<std::int64_t>(i0 + static_cast<std::int64_t>(std::ceil(P0)), run.end);
    if (i0 >= i1) return marks;
    std::int64_t best = i0;
    for (std::int64_t i = i0; i < i1; ++i) {
        if (x[static_cast<std::size_t>(i)] >= x[static_cast<std::size_t>(best)]) best = i;
    }
    double m = static_cast<double>(best);
    marks.push_back(m);
    std::vector<double> scores;
    while (true) {
        const double L = period_at(m);
        if (!(L > 2.0)) break;
        const auto half = static_cast<std::int64_t>(std::round(L / 2.0));
        const auto c = static_cast<std::int64_t>(std::round(m));
        const auto t_lo = static_cast<std::int64_t>(std::floor(0.8 * L));
        const auto t_hi = static_cast<std::int64_t>(std::ceil(1.25 * L));
        if (!(c >= half && c + half + t_hi + 1 < run.end)) break;
        double ref_energy = 0.0;
        for (std::int64_t i = c - half; i < c + half; ++i) ref_energy += static_cast<double>(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i)];
        scores.assign(static_cast<std::size_t>(t_hi - t_lo + 1), 0.0);
        std::int64_t best_t = t_lo;
        double best_score = -kInf;
        for (std::int64_t t = t_lo; t <= t_hi; ++t) {
            double cross = 0.0, seg_energy = 0.0;
            for (std::int64_t i = -half; i < half; ++i) {
                const double r = x[static_cast<std::size_t>(c + i)];
                const double s = x[static_cast<std::size_t>(c + t + i)];
                cross += r * s;
                seg_energy += s * s;
            }
            const double score = cross / std::max(std::sqrt(ref_energy * seg_energy), 1e-20);
            scores[static_cast<std::size_t>(t - t_lo)] = score;
            if (score >= best_score) {
                best_score = score;
                best_t = t;
            }
        }
        double offset = 0.0;
        if (best_t > t_lo && best_t < t_hi) {
            offset = parabola_offset(scores[static_cast<std::size_t>(best_t - 1 - t_lo)], best_score,
                                     scores[static_cast<std::size_t>(best_t + 1 - t_lo)]);
        }
        const double next = m + static_cast<double>(best_t) + offset;
        if (next >= static_cast<double>(run.end)) break;
        marks.push_back(next);
        m = next;
    }
    return marks;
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
    return PeriodTracker(samples, sample_rate).track();
}

TimePitchResult<std::vector<float>> voice_process(std::span<const float> x, std::uint32_t r,
                                                  const TimePitchParams& params, const VoiceOptions& options,
                                                  std::optional<std::span<const FrameAnchor>> anchors) {
    const auto checked = check_time_pitch_call(x, r, params);
    if (!checked) return std::unexpected(checked.error());
    auto based = time_pitch(x, r, {params.time_ratio, 0.0, params.max_frames}, anchors);
    if (!based) return based;
    std::vector<float> base = std::move(*based);
    const bool curve = voice_curve_active(options, x.size());
    if (params.semitones == 0.0 && params.time_ratio == 1.0 && !anchors && !curve && options.formant_semitones == 0.0) {
        return base;
    }
    const TimeMap map = anchors ? TimeMap{TimeMap::Anchors{*anchors, 1.0}} : TimeMap{TimeMap::Ratio{params.time_ratio}};
    const auto to_output = [&](double s) { return source_to_output_position(map, s); };
    const auto to_source = [&](double o) { return output_to_source_position(map, o); };

    PeriodTracker tracker(x, r);
    const std::vector<double> T = tracker.track();
    const std::int64_t h = tracker.hop();
    const auto F = static_cast<std::int64_t>(T.size());
    const auto n = static_cast<std::int64_t>(x.size());
    const auto period_at = [&](double p) {
        const double q = std::min(p / static_cast<double>(h), static_cast<double>(F - 1));
        const auto i = static_cast<std::int64_t>(std::floor(q));
        const double a = T[static_cast<std::size_t>(i)];
        const double b = T[static_cast<std::size_t>(std::min(i + 1, F - 1))];
        if (a == 0.0) return b;
        if (b == 0.0) return a;
        return a + (q - static_cast<double>(i)) * (b - a);
    };

    const double formant = std::exp2(options.formant_semitones / 12.0);
    const double beta = std::exp2(params.semitones / 12.0);
    const double fade = std::max(0.015 * r, 1.0);
    const auto out_len = static_cast<std::int64_t>(base.size());
    std::vector<double> sum(base.size(), 0.0), weight(base.size(), 0.0);

    std::int64_t v = 0;
    while (v < F) {
        if (!(T[static_cast<std::size_t>(v)] > 0.0)) {
            ++v;
            continue;
        }
        const std::int64_t u = v;
        while (v < F && T[static_cast<std::size_t>(v)] > 0.0) ++v;
        const std::int64_t k = v;
        if (k - u < 3) continue;
        const VoicedRun run{std::max<std::int64_t>(u * h - h / 2, 0), std::min<std::int64_t>(n, k * h - h / 2)};
        const std::vector<double> marks = pitch_marks(x, run, period_at);
        if (marks.size() < 3) continue;
        const auto J = static_cast<std::int64_t>(marks.size());
        const auto interval = [&](std::int64_t i) {
            i = std::clamp<std::int64_t>(i, 0, J - 2);
            return marks[static_cast<std::size_t>(i + 1)] - marks[static_cast<std::size_t>(i)];
        };

        const double S0 = static_cast<double>(run.start), S1 = static_cast<double>(run.end);
        const auto O0 = static_cast<std::int64_t>(std::round(to_output(S0)));
        const auto O1 = std::min<std::int64_t>(out_len, static_cast<std::int64_t>(std::round(to_output(S1))));
        const double y_end = to_output(S1);
        double y = to_output(marks.front());
        while (y < y_end) {
            const double p = to_source(y);
            // Nearest mark, the later one on ties.
            const auto above = std::lower_bound(marks.begin(), marks.end(), p);
            std::int64_t j;
            if (above == marks.end()) j = J - 1;
            else if (above == marks.begin()) j = 0;
            else {
                const auto hi = static_cast<std::int64_t>(above - marks.begin());
                j = (marks[static_cast<std::size_t>(hi)] - p) <= (p - marks[static_cast<std::size_t>(hi - 1)]) ? hi : hi - 1;
            }
            const double w = (interval(j - 1) + interval(j)) / 2.0;
            const double mj = marks[static_cast<std::size_t>(j)];
            const std::int64_t o_from = std::max<std::int64_t>({static_cast<std::int64_t>(std::ceil(y - w)), 0, O0});
            const std::int64_t o_to = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(y + w)), O1);
            for (std::int64_t o = o_from; o < o_to; ++o) {
                const double s = formant * (static_cast<double>(o) - y) + mj;
                if (s < S0 || s >= S1 - 1.0) continue;
                const double g = 0.5 + 0.5 * std::cos((static_cast<double>(o) - y) * std::numbers::pi / w);
                sum[static_cast<std::size_t>(o)] += g * interpolate(x, s);
                weight[static_cast<std::size_t>(o)] += g;
            }
            // The local period around p.
            const auto after = std::upper_bound(marks.begin(), marks.end(), p + 1e-6);
            const std::int64_t at_or_before = static_cast<std::int64_t>(after - marks.begin()) - 1;
            const double Ta = interval(at_or_before);
            double ratio = beta;
            if (curve) {
                const auto values = *options.pitch_curve;
                const double c = (p + static_cast<double>(options.curve_offset)) / static_cast<double>(options.curve_hop);
                double value = 0.0;
                if (c >= 0.0 && c <= static_cast<double>(values.size()) - 1.0) {
                    const auto i = static_cast<std::size_t>(std::floor(c));
                    const double f = c - static_cast<double>(i);
                    value = i + 1 < values.size() ? values[i] + f * (values[i + 1] - values[i]) : values[i];
                }
                ratio = std::exp2(std::clamp(value + params.semitones, -12.0, 12.0) / 12.0);
            }
            const double step = Ta / ratio;
            if (!(step > 0.0)) break;  // a NaN curve value cannot move the grain clock
            y += step;
        }

        for (std::int64_t o = O0; o < O1; ++o) {
            const auto i = static_cast<std::size_t>(o);
            if (!(weight[i] >= 0.1)) continue;
            const double c = std::min(static_cast<double>(std::min(o - O0, O1 - 1 - o)) / fade, 1.0);
            const double value = sum[i] / weight[i] * c + static_cast<double>(base[i]) * (1.0 - c);
            const auto f = static_cast<float>(value);
            if (!std::isfinite(f)) return fail(Kind::NonFinite);
            base[i] = f;
        }
    }
    return base;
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
