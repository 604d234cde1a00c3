#include "analysis/audibility.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/band_ownership.hpp"
#include "analysis/median.hpp"

namespace daw::analysis {

namespace {

constexpr double kLoudnessExponent = 0.23;

double bark(double hz) { return 26.81 * hz / (1960.0 + hz) - 0.53; }

double power_of(const ChannelFrames& channel, std::size_t frame, std::size_t band) {
    if (frame >= channel.size() || band >= channel[frame].size()) return 0.0;
    return static_cast<double>(channel[frame][band]);
}

// Bisection never needs more steps than this to reach 0.1 dB from any finite range; the cap
// only matters for non-finite ranges, which would otherwise never narrow.
constexpr int kMaxBisections = 200;

}  // namespace

MaskingModel audibility_masking(const BandFrames& calibrating, double listening_level_db) {
    std::array<double, kThirdOctaveBands> centres = third_octave_centres();
    std::array<double, kThirdOctaveBands> z{};
    for (std::size_t k = 0; k < kThirdOctaveBands; ++k) z[k] = bark(centres[k]);

    MaskingModel model;
    model.spreading.assign(kThirdOctaveBands, std::vector<float>(kThirdOctaveBands, 0.0f));
    for (std::size_t j = 0; j < kThirdOctaveBands; ++j) {
        for (std::size_t k = 0; k < kThirdOctaveBands; ++k) {
            // Masking reaches 10 dB per Bark upwards and 25 dB per Bark downwards.
            double d = z[j] - z[k];
            double attenuation = d >= 0.0 ? -10.0 * d : 25.0 * d;
            model.spreading[j][k] = attenuation < -60.0 ? 0.0f : static_cast<float>(std::pow(10.0, attenuation / 10.0));
        }
        model.spreading[j][j] = 1.0f;
    }

    BandFrames fed = cross_feed_band_frames(calibrating);
    double loudest = std::max(peak_frame_total(fed.left), peak_frame_total(fed.right));
    for (std::size_t k = 0; k < kThirdOctaveBands; ++k) {
        model.thresholds[k] =
            std::pow(10.0, (kHearingThresholdDb[k] - listening_level_db) / 10.0) * std::max(loudest, 1e-30);
    }
    return model;
}

BandFrames spread_band_frames(const BandFrames& frames, const std::vector<std::vector<float>>& spreading) {
    BandFrames fed = cross_feed_band_frames(frames);
    auto spread = [&](const ChannelFrames& in) {
        ChannelFrames out(in.size(), BandFrame(spreading.size(), 0.0f));
        for (std::size_t i = 0; i < in.size(); ++i) {
            for (std::size_t j = 0; j < spreading.size(); ++j) {
                std::size_t bands = std::min(spreading[j].size(), in[i].size());
                double sum = 0.0;
                for (std::size_t k = 0; k < bands; ++k) sum += static_cast<double>(spreading[j][k]) * in[i][k];
                out[i][j] = static_cast<float>(sum);
            }
        }
        return out;
    };
    return BandFrames{spread(fed.left), spread(fed.right)};
}

double band_masking_margin(const MaskingModel& model, const BandFrames& track, const BandFrames& masker,
                           std::size_t frame, double gain_db) {
    double g = std::pow(10.0, gain_db / 10.0);
    double sum = 0.0;
    auto add = [&](const ChannelFrames& t, const ChannelFrames& m) {
        if (frame >= t.size()) return;
        std::size_t bands = std::min(t[frame].size(), kThirdOctaveBands);
        for (std::size_t k = 0; k < bands; ++k) {
            double u = power_of(m, frame, k);
            double v = model.thresholds[k];
            double base = std::pow(u + v, kLoudnessExponent);
            sum += std::fmax(std::pow(g * t[frame][k] + u + v, kLoudnessExponent) - base, 0.0);
        }
    };
    add(track.left, masker.left);
    add(track.right, masker.right);
    return 10.0 * std::log10(std::fmax(sum, 1e-30)) / kLoudnessExponent;
}

AudibilitySummary audibility_summary(const MaskingModel& model, const BandFrames& track, const BandFrames& masker,
                                     std::optional<std::span<const BandFrames>> contributors,
                                     std::span<const std::size_t> frames, double gain_db) {
    double g = std::pow(10.0, gain_db / 10.0);
    std::array<double, kThirdOctaveBands> partial{}, loss{};
    AudibilitySummary out;
    if (contributors) out.contributor_shares.assign(contributors->size(), 0.0);
    double sum_j = 0.0, clear = 0.0, sum_k = 0.0, sum_m = 0.0;

    for (std::size_t i : frames) {
        if (i >= track.left.size() || i >= track.right.size()) continue;
        ++out.evaluated_frames;
        for (int side = 0; side < 2; ++side) {
            const ChannelFrames& t = side == 0 ? track.left : track.right;
            const ChannelFrames& m = side == 0 ? masker.left : masker.right;
            for (std::size_t k = 0; k < kThirdOctaveBands; ++k) {
                double j = g * power_of(t, i, k);
                double h = power_of(m, i, k);
                double v = model.thresholds[k];
                double heard = std::fmax(std::pow(j + h + v, kLoudnessExponent) - std::pow(h + v, kLoudnessExponent), 0.0);
                double alone = std::fmax(std::pow(j + v, kLoudnessExponent) - std::pow(v, kLoudnessExponent), 0.0);
                partial[k] += heard;
                loss[k] += alone - heard;
                if (contributors && h > 0.0 && heard < alone) {
                    // The loss is split in proportion to each contributor's part of the masker.
                    for (std::size_t c = 0; c < contributors->size(); ++c) {
                        const BandFrames& part = (*contributors)[c];
                        const ChannelFrames& pc = side == 0 ? part.left : part.right;
                        if (i < pc.size()) out.contributor_shares[c] += power_of(pc, i, k) * (alone - heard) / h;
                    }
                }
                sum_j += j;
                if (j >= v + h) clear += j;
                sum_k += heard;
                sum_m += alone;
            }
        }
    }

    double share_sum = 0.0;
    for (double s : out.contributor_shares) share_sum += s;
    if (share_sum > 0.0) {
        for (double& s : out.contributor_shares) s /= share_sum;
    }
    out.audible_ratio = sum_m > 0.0 ? std::clamp(sum_k / sum_m, 0.0, 1.0) : 0.0;
    out.clear_share = sum_j > 0.0 ? clear / sum_j : 0.0;

    // A band the track holds only as rounding noise or leakage is no place to name, however much
    // of its nothing the masker covers.
    const std::vector<bool> left = audible_bands(track.left, frames), right = audible_bands(track.right, frames);
    const auto heard = [&](std::size_t k) { return (k < left.size() && left[k]) || (k < right.size() && right[k]); };
    auto largest = [&](const std::array<double, kThirdOctaveBands>& values) -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (!heard(k)) continue;
            if (values[k] > 0.0 && (!best || values[k] >= values[*best])) best = k;  // higher band wins ties
        }
        return best;
    };
    out.top_band = largest(partial);
    out.most_masked_band = largest(loss);
    return out;
}

namespace {

// The terms of audibility_summary's audible ratio that do not depend on the gain, in its order, so
// that a search over gains evaluates two powers per term instead of four, with the same sums.
class AudibleRatio {
public:
    AudibleRatio(const MaskingModel& model, const BandFrames& track, const BandFrames& masker,
                 std::span<const std::size_t> frames) {
        for (std::size_t i : frames) {
            if (i >= track.left.size() || i >= track.right.size()) continue;
            for (int side = 0; side < 2; ++side) {
                const ChannelFrames& t = side == 0 ? track.left : track.right;
                const ChannelFrames& m = side == 0 ? masker.left : masker.right;
                for (std::size_t k = 0; k < kThirdOctaveBands; ++k) {
                    const double h = power_of(m, i, k), v = model.thresholds[k];
                    terms_.push_back({power_of(t, i, k), h, v, std::pow(h + v, kLoudnessExponent),
                                      std::pow(v, kLoudnessExponent)});
                }
            }
        }
    }

    double operator()(double gain_db) const {
        const double g = std::pow(10.0, gain_db / 10.0);
        double sum_k = 0.0, sum_m = 0.0;
        for (const Term& x : terms_) {
            const double j = g * x.track;
            sum_k += std::fmax(std::pow(j + x.masker + x.threshold, kLoudnessExponent) - x.masked_base, 0.0);
            sum_m += std::fmax(std::pow(j + x.threshold, kLoudnessExponent) - x.alone_base, 0.0);
        }
        return sum_m > 0.0 ? std::clamp(sum_k / sum_m, 0.0, 1.0) : 0.0;
    }

private:
    struct Term {
        double track, masker, threshold, masked_base, alone_base;
    };
    std::vector<Term> terms_;
};

}  // namespace

AudibilityBoost boost_for_audibility(const MaskingModel& model, const BandFrames& track, const BandFrames& masker,
                                     std::span<const std::size_t> frames, double wanted_ratio) {
    const AudibleRatio ratio(model, track, masker, frames);
    if (ratio(0.0) >= wanted_ratio) return {true, 0.0};
    double at_most = ratio(24.0);
    if (at_most < wanted_ratio) return {false, at_most};
    double lo = 0.0, hi = 24.0;
    while (hi - lo > 0.1) {
        double mid = (lo + hi) / 2.0;
        if (ratio(mid) >= wanted_ratio) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return {true, hi};
}

RideGains ride_gains(const MaskingModel& model, const BandFrames& track, const BandFrames& masker,
                     const std::vector<bool>& active, double strength, double largest_change_db) {
    RideGains out;
    out.gains.assign(active.size(), std::nullopt);
    std::vector<double> margins(active.size(), 0.0);
    std::vector<double> active_margins;
    for (std::size_t i = 0; i < active.size(); ++i) {
        if (!active[i]) continue;
        margins[i] = band_masking_margin(model, track, masker, i, 0.0);
        active_margins.push_back(margins[i]);
    }
    if (active_margins.empty()) return out;
    double median = median_of(std::move(active_margins));
    out.median_margin = median;

    double most = largest_change_db;
    for (std::size_t i = 0; i < active.size(); ++i) {
        if (!active[i]) continue;
        auto margin_at = [&](double gain) { return band_masking_margin(model, track, masker, i, gain); };
        double d = margins[i];
        std::optional<double> gain;
        if (d < median && margin_at(most) <= median) gain = most;
        if (d > median && margin_at(-most) >= median) gain = -most;
        if (!gain) {
            double lo = -most, hi = most;
            for (int step = 0; step < kMaxBisections; ++step) {
                double mid = (lo + hi) / 2.0;
                gain = mid;
                if (hi - lo <= 0.1) break;
                if (margin_at(mid) < median) {
                    lo = mid;
                } else {
                    hi = mid;
                }
            }
        }
        out.gains[i] = *gain * strength;
    }
    return out;
}

std::vector<double> ride_gain_curve(std::span<const std::optional<double>> gains, std::size_t smoothing_frames) {
    std::size_t n = gains.size();
    std::vector<std::size_t> known;
    for (std::size_t i = 0; i < n; ++i) {
        if (gains[i]) known.push_back(i);
    }
    if (known.empty()) return std::vector<double>(n, 0.0);

    std::vector<double> curve(n);
    std::size_t next = 0;  // index into known of the first known point at or after j
    for (std::size_t j = 0; j < n; ++j) {
        while (next < known.size() && known[next] < j) ++next;
        if (next == known.size()) {
            curve[j] = *gains[known.back()];
        } else if (known[next] == j || next == 0) {
            curve[j] = *gains[known[next]];
        } else {
            std::size_t a = known[next - 1], b = known[next];
            double t = static_cast<double>(j - a) / static_cast<double>(b - a);
            curve[j] = *gains[a] + (*gains[b] - *gains[a]) * t;
        }
    }

    std::size_t h = std::min(smoothing_frames / 2, n);
    std::vector<double> smooth(n);
    for (std::size_t j = 0; j < n; ++j) {
        std::size_t from = j > h ? j - h : 0;
        std::size_t to = std::min(j + h, n - 1);
        double sum = 0.0;
        for (std::size_t i = from; i <= to; ++i) sum += curve[i];
        smooth[j] = sum / static_cast<double>(to - from + 1);
    }
    return smooth;
}

std::vector<PolylinePoint> simplify_polyline(std::span<const PolylinePoint> points, double tolerance) {
    if (points.size() < 3) return {points.begin(), points.end()};
    std::vector<bool> kept(points.size(), false);
    kept.front() = kept.back() = true;
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, points.size() - 1}};
    while (!stack.empty()) {
        auto [a, b] = stack.back();
        const PolylinePoint& pa = points[a];
        const PolylinePoint& pb = points[b];
        double largest = -1.0;
        std::size_t farthest = a;
        for (std::size_t m = a + 1; m < b; ++m) {
            double reference = pa.y;
            if (pa.x < pb.x) reference = pa.y + (pb.y - pa.y) * (points[m].x - pa.x) / (pb.x - pa.x);
            double distance = std::abs(points[m].y - reference);
            if (distance > largest) {
                largest = distance;
                farthest = m;
            }
        }
        if (farthest != a && largest > tolerance) {
            kept[farthest] = true;
            stack.back() = {a, farthest};
            stack.emplace_back(farthest, b);
        } else {
            stack.pop_back();
        }
    }
    std::vector<PolylinePoint> out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (kept[i]) out.push_back(points[i]);
    }
    return out;
}

}  // namespace daw::analysis
