/*
 * Finds how many samples later the material of A appears in B, as a list of candidate lags with
 * scores. Both recordings are reduced to onset envelopes in steps of about 10 ms, which are
 * correlated at each grid offset that leaves enough overlap. Peaks of that score are taken best
 * first, spaced apart, and then refined on the samples themselves around A's loudest stretch. The
 * reported score stays that of the envelopes, while the lag comes from the refinement. A positive
 * lag means B is late.
 */
#include "analysis/shift_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace daw::analysis {
namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// Rounds toward minus infinity, where C++ division rounds toward zero: -150 over 100 gives -2, not
// -1. Negative window limits would otherwise land one grid step too high.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

float sample_at(std::span<const float> x, std::int64_t i) {
    return (i < 0 || i >= static_cast<std::int64_t>(x.size())) ? 0.0f : x[static_cast<std::size_t>(i)];
}

// Correlation score of the envelopes at grid offset f, over the entries where both exist.
double envelope_score(const std::vector<double>& ea, const std::vector<double>& eb, std::int64_t f, double qa) {
    const auto na = static_cast<std::int64_t>(ea.size());
    const auto nb = static_cast<std::int64_t>(eb.size());
    // Entry l of A meets entry f + l of B, so l is limited to where both indices exist. With 10
    // and 8 entries and f = -3, l runs from 3 to 9.
    const std::int64_t l0 = std::max<std::int64_t>(0, -f);
    const std::int64_t l1 = std::min(na, nb - f);
    // Four partial sums: the envelopes of long recordings make this the hot loop.
    double num[4] = {0, 0, 0, 0};
    double den[4] = {0, 0, 0, 0};
    std::int64_t l = l0;
    for (; l + 4 <= l1; l += 4) {
        for (int k = 0; k < 4; ++k) {
            const double x = ea[l + k];
            const double y = eb[f + l + k];
            num[k] += x * y;
            den[k] += y * y;
        }
    }
    for (; l < l1; ++l) {
        num[0] += ea[l] * eb[f + l];
        den[0] += eb[f + l] * eb[f + l];
    }
    const double n = (num[0] + num[1]) + (num[2] + num[3]);
    const double d = (den[0] + den[1]) + (den[2] + den[3]);
    // The divisor holds A's energy over its whole length but B's over the overlap alone, so an
    // offset that leaves out strong onsets of A scores lower. The result cannot exceed 1 beyond
    // rounding. A flat envelope has no energy to divide by and gives minus infinity, which the
    // peak search skips.
    if (d > 0.0 && qa > 0.0) return n / std::sqrt(d * qa);
    return kMinusInf;
}

// Start of the loudest `seg`-sample stretch of A among starts on a grid of seg / 4.
std::size_t loudest_segment(std::span<const float> a, std::size_t seg) {
    // Quarter-segment steps cost four passes over A instead of one per sample. The loop admits
    // only starts with a whole segment after them, which lets refine read A without bounds checks.
    const std::size_t step = std::max<std::size_t>(seg / 4, 1);
    std::size_t best_start = 0;
    double best = kMinusInf;
    for (std::size_t start = 0; start + seg <= a.size(); start += step) {
        double energy = 0.0;
        for (std::size_t i = start; i < start + seg; ++i) energy += static_cast<double>(a[i]) * a[i];
        if (energy >= best) {  // later starts win ties
            best = energy;
            best_start = start;
        }
    }
    return best_start;
}

// Turns a grid offset into a lag in samples, in two stages: a coarse search over 8-sample sums,
// then an exact one around its winner. Both rank by the correlation divided by the root of B's
// energy; A's energy is the same for each lag and is left out. The stretch from s must fit inside
// A, while B may be overrun at either end.
std::int64_t refine(std::span<const float> a, std::span<const float> b, std::int64_t f, std::int64_t h,
                    std::size_t seg, std::size_t s) {
    const auto start = static_cast<std::int64_t>(s);
    // Block search on 8-sample sums around the grid offset.
    const std::size_t nb = seg / 8;
    std::vector<double> ab(nb);
    for (std::size_t j = 0; j < nb; ++j) {
        double sum = 0.0;
        for (std::size_t k = 0; k < 8; ++k) sum += a[s + 8 * j + k];
        ab[j] = sum;
    }
    // Covers two grid steps and one extra block each way. With h = 480, r is 242 and the lags run
    // from f * h - 968 to f * h + 968 in steps of 8.
    const auto r = static_cast<std::size_t>((4 * h + 16) / 8);
    const std::int64_t base = start + (f - 2) * h;
    std::vector<double> bb(nb + r + 2);
    for (std::size_t j = 0; j < bb.size(); ++j) {
        const std::int64_t p = base + 8 * (static_cast<std::int64_t>(j) - 1);
        double sum = 0.0;
        for (std::int64_t k = 0; k < 8; ++k) sum += sample_at(b, p + k);
        bb[j] = sum;
    }
    std::int64_t lag = f * h;
    double best = kMinusInf;
    for (std::size_t o = 0; o <= r; ++o) {
        double num = 0.0;
        double den = 0.0;
        for (std::size_t j = 0; j < nb; ++j) {
            num += ab[j] * bb[o + j];
            den += bb[o + j] * bb[o + j];
        }
        // The product keeps its sign, so an inverted copy does not win. If no lag meets any energy
        // in B, the grid offset stands.
        if (den > 0.0 && num / std::sqrt(den) > best) {
            best = num / std::sqrt(den);
            lag = (f - 2) * h + 8 * (static_cast<std::int64_t>(o) - 1);
        }
    }
    // Sample-exact search within +-8 samples.
    if (seg > 0) {
        // Scores of 8-sample sums and of single samples are on different scales, so the best value
        // has to start over. The centre is fixed beforehand because lag changes inside the loop.
        best = kMinusInf;
        const std::int64_t centre = lag;
        const auto len_b = static_cast<std::int64_t>(b.size());
        for (std::int64_t i = centre - 8; i <= centre + 8; ++i) {
            double num = 0.0;
            double den = 0.0;
            const std::int64_t t0 = std::max<std::int64_t>(0, -(start + i));
            const std::int64_t t1 = std::min<std::int64_t>(static_cast<std::int64_t>(seg), len_b - start - i);
            for (std::int64_t t = t0; t < t1; ++t) {
                const double y = b[static_cast<std::size_t>(start + t + i)];
                num += static_cast<double>(a[static_cast<std::size_t>(start + t)]) * y;
                den += y * y;
            }
            if (den > 0.0 && num / std::sqrt(den) > best) {
                best = num / std::sqrt(den);
                lag = i;
            }
        }
    }
    return lag;
}

}  // namespace

std::vector<double> onset_envelope(std::span<const float> samples, std::size_t step) {
    const std::size_t h = std::max<std::size_t>(step, 1);
    std::vector<double> e;
    e.reserve(samples.size() / h + 1);
    for (std::size_t start = 0; start < samples.size(); start += h) {
        const std::size_t end = std::min(samples.size(), start + h);
        double sum = 0.0;
        for (std::size_t i = start; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        // The last step may be short and is divided by its own length, so it does not look
        // quieter. The small constant keeps the logarithm of silence finite and limits how large a
        // rise out of silence can be.
        e.push_back(std::log(sum / static_cast<double>(end - start) + 1e-10));
    }
    std::vector<double> d;
    if (e.size() < 2) return d;
    d.reserve(e.size() - 1);
    double total = 0.0;
    for (std::size_t i = 0; i + 1 < e.size(); ++i) {
        // Keeps rises in level and drops falls, so note starts count and decays do not. Log levels
        // of -2, 1 and 0 give rises of 3 and 0.
        d.push_back(std::max(e[i + 1] - e[i], 0.0));
        total += d.back();
    }
    const double mean = total / static_cast<double>(d.size());
    // Without removing the mean, envelopes that are never negative would correlate at any offset.
    // The rises 3 and 0 become 1.5 and -1.5.
    for (double& v : d) v -= mean;
    return d;
}

std::vector<ShiftCandidate> find_shift_candidates(std::span<const float> a, std::span<const float> b,
                                                  std::uint32_t sample_rate,
                                                  std::optional<std::pair<std::int64_t, std::int64_t>> window,
                                                  std::uint64_t count) {
    const std::int64_t h = std::max<std::int64_t>(sample_rate / 100, 1);
    const std::vector<double> ea = onset_envelope(a, static_cast<std::size_t>(h));
    const std::vector<double> eb = onset_envelope(b, static_cast<std::size_t>(h));
    const auto na = static_cast<std::int64_t>(ea.size());
    const auto nb = static_cast<std::int64_t>(eb.size());
    if (na <= 3 || nb <= 3 || count == 0) return {};

    double qa = 0.0;
    for (double v : ea) qa += v * v;
    // At least half of the shorter envelope, and no fewer than 4 entries, must overlap. With 100
    // and 60 entries that is 30, so offsets run from -70 to 30. The length check above ensures
    // this range is not empty before the window narrows it.
    const std::int64_t ov = std::max<std::int64_t>(std::min(na, nb) / 2, 4);
    std::int64_t first = ov - na;
    std::int64_t last = nb - ov;
    if (window) {
        first = std::max(first, floor_div(window->first, h));
        const std::int64_t top = floor_div(window->second, h);
        // The extra step takes in the grid offset just above the window's end, whose refined lag
        // may still fall inside. The test prevents overflow when the end is the largest integer.
        if (top < std::numeric_limits<std::int64_t>::max()) last = std::min(last, top + 1);
    }
    if (first > last) return {};

    std::vector<double> scores(static_cast<std::size_t>(last - first + 1));
    for (std::int64_t f = first; f <= last; ++f)
        scores[static_cast<std::size_t>(f - first)] = envelope_score(ea, eb, f, qa);

    // Local maxima; every offset of a flat top counts.
    std::vector<std::pair<std::int64_t, double>> candidates;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const double s = scores[i];
        // An end of the range needs to beat its one neighbour, so a match at the edge of the
        // window is not lost.
        if (!std::isfinite(s)) continue;
        if (i > 0 && s < scores[i - 1]) continue;
        if (i + 1 < scores.size() && s < scores[i + 1]) continue;
        candidates.emplace_back(first + static_cast<std::int64_t>(i), s);
    }
    // Best score first; equal scores keep the smaller offset in front.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& x, const auto& y) {
        return std::strong_order(x.second, y.second) > 0;
    });

    // A quarter of a second in grid steps, 25 at 48 kHz, so that one broad peak does not use up
    // several places. The spacing holds for grid offsets, before refinement.
    const std::int64_t sep = std::max<std::int64_t>(static_cast<std::int64_t>(sample_rate / 4) / h, 1);
    std::vector<std::pair<std::int64_t, double>> selected;
    for (const auto& c : candidates) {
        if (selected.size() >= count) break;
        const bool near = std::any_of(selected.begin(), selected.end(),
                                      [&](const auto& s) { return std::llabs(s.first - c.first) < sep; });
        if (!near) selected.push_back(c);
    }

    const std::size_t seg = std::min<std::size_t>(a.size(), sample_rate);
    const std::size_t s = loudest_segment(a, seg);
    std::vector<ShiftCandidate> out;
    out.reserve(selected.size());
    for (const auto& [f, c] : selected) {
        std::int64_t lag = refine(a, b, f, h, seg, s);
        // Refinement can leave the window by a few grid steps, so the lag is brought back. The
        // inner maximum covers a window whose end lies before its start, as std::clamp requires
        // ordered limits.
        if (window) lag = std::clamp(lag, window->first, std::max(window->first, window->second));
        // A negative correlation is reported as 0.
        out.push_back({lag, std::clamp(c, 0.0, 1.0)});
    }
    return out;
}

}  // namespace daw::analysis
