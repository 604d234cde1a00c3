/*
 * Explains the reference's power in each band and frame as the sum of the groups' powers, scaled
 * by a gain per group and band and a factor per song part. Active frames are picked first; eight
 * passes then alternate between solving the gains with the factors held and setting the factors
 * from energy ratios with the gains held. Band shares and fit are measured on the result. The dB
 * changes per part are fitted last, on top of the finished gains and factors, so that step has to
 * follow the passes. The output starts out neutral, and input without an active frame gets it back
 * unchanged.
 */
#include "analysis/reference_match.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/band_ownership.hpp"
#include "analysis/least_squares.hpp"

namespace daw::analysis {
namespace {

double band_at(const BandFrame& frame, std::size_t b) { return b < frame.size() ? frame[b] : 0.0; }

// A frame that passed the energy gate. Its part index is already known to be below the number of
// factors, so the later loops index by part without testing again.
struct ActiveFrame {
    std::size_t frame;
    std::size_t part;
};

// One band of one frame of a part. The target is the reference power and has to be above 0,
// because the residual divides by it. The row holds the groups' modelled powers after band gain
// and part factor, so a change of 0 dB means the model as already fitted.
struct LevelCell {
    double target;
    std::vector<double> row;  // one entry per group
};

// Mean squared dB residual of the cells plus the pull of each change toward 0.
double level_cost(const std::vector<LevelCell>& cells, const std::vector<std::size_t>& groups,
                  const std::vector<double>& x) {
    double sum = 0.0;
    for (const auto& cell : cells) {
        double model = 0.0;
        for (double v : cell.row) model += v;
        // Groups outside the list stay at 0 dB: the plain sum of the row is the starting model,
        // and a listed group adds the difference its change makes. With a row of 3 and 1 and the
        // first group at about +3.01 dB (power doubled), the model is 4 + (2 - 1) x 3 = 7.
        for (std::size_t i = 0; i < groups.size(); ++i) model += (std::pow(10.0, x[i] / 10.0) - 1.0) * cell.row[groups[i]];
        const double residual = 10.0 * std::log10(std::max(model, 1e-30) / cell.target);
        sum += residual * residual;
    }
    double cost = sum / static_cast<double>(cells.size());
    // A change of 10 dB costs 1, the same as a mean squared residual of 1 dB, so large changes
    // need clear support from the cells.
    for (double v : x) cost += (0.1 * v) * (0.1 * v);
    return cost;
}

// Damped Gauss-Newton (Levenberg-Marquardt) on level_cost, starting from no change. A step is
// taken when it lowers the cost, so the result never costs more than leaving the levels alone. The
// search ends on an unsolvable system, a tiny accepted step, very heavy damping or 40 tries, and
// returns the best levels so far. It needs at least one cell, since the averages divide by their
// count.
std::vector<double> fit_levels(const std::vector<LevelCell>& cells, const std::vector<std::size_t>& groups) {
    const std::size_t k = groups.size();
    const double count = static_cast<double>(cells.size());
    std::vector<double> x(k, 0.0);
    double lambda = 0.001;
    double cost = level_cost(cells, groups, x);
    for (int iteration = 0; iteration < 40; ++iteration) {
        std::vector<double> h(k, 0.0);
        Matrix a(k, std::vector<double>(k, 0.0));
        std::vector<double> jac(k);
        for (const auto& cell : cells) {
            double model = 0.0;
            for (double v : cell.row) model += v;
            for (std::size_t i = 0; i < k; ++i) model += (std::pow(10.0, x[i] / 10.0) - 1.0) * cell.row[groups[i]];
            const double safe = std::max(model, 1e-30);
            const double residual = 10.0 * std::log10(safe / cell.target);
            // Derivative of the residual, in dB per dB of change; the factors 10 / ln 10 and ln 10
            // / 10 cancel. What remains is the group's portion of the model: one that supplies 3
            // of 4 moves the model by 0.75 dB per dB.
            for (std::size_t i = 0; i < k; ++i) jac[i] = std::pow(10.0, x[i] / 10.0) * cell.row[groups[i]] / safe;
            for (std::size_t i = 0; i < k; ++i) {
                h[i] += residual * jac[i] / count;
                for (std::size_t j = 0; j < k; ++j) a[i][j] += jac[i] * jac[j] / count;
            }
        }
        for (std::size_t i = 0; i < k; ++i) {
            // Gradient and curvature of the pull toward 0, halved like the data terms. The 0.01
            // must stay the square of the 0.1 in level_cost, or the steps aim at another minimum
            // than the one the cost test judges. The damping is added to the diagonal alone, so it
            // shortens steps without moving the minimum.
            h[i] += 0.01 * x[i];
            a[i][i] += lambda + 0.01;
        }
        const auto d = solve_linear(std::move(a), std::move(h));
        if (!d) break;
        std::vector<double> candidate(k);
        double largest_step = 0.0;
        for (std::size_t i = 0; i < k; ++i) {
            // Clamping comes before the cost is taken, so the comparison judges the very levels
            // that would be stored. The step is measured after it too, so a level held at a limit
            // counts as not moving.
            candidate[i] = std::clamp(x[i] - (*d)[i], -12.0, 12.0);
            largest_step = std::max(largest_step, std::abs(candidate[i] - x[i]));
        }
        const double candidate_cost = level_cost(cells, groups, candidate);
        // An accepted step eases the damping toward plain Gauss-Newton. A rejected one, including
        // a NaN cost, leaves x alone and retries from it with ten times the damping, which gives a
        // shorter step.
        if (candidate_cost < cost) {
            x = std::move(candidate);
            cost = candidate_cost;
            if (largest_step < 0.001) break;
            lambda = std::max(lambda * 0.3, 1e-6);
        } else {
            lambda *= 10.0;
            if (lambda > 1e6) break;
        }
    }
    return x;
}

}  // namespace

// The floor of 1 makes 0 of 0 come out as 0 instead of NaN; 3 agreeing of 4 compared gives 0.75.
double agreement_share(std::uint64_t compared, std::uint64_t agreeing) {
    return static_cast<double>(agreeing) / static_cast<double>(std::max<std::uint64_t>(compared, 1));
}

ReferenceMatch match_reference_analysis(std::span<const std::vector<BandFrame>> group_frames,
                                        std::span<const BandFrame> reference_frames,
                                        std::span<const std::optional<std::uint64_t>> frame_parts,
                                        std::uint64_t part_count) {
    const std::size_t groups = group_frames.size();
    // The shortest input sets the frame count, so one index is valid for the reference, the part
    // list and the groups alike.
    std::size_t frames = 0;
    if (groups > 0) {
        frames = std::min(frame_parts.size(), reference_frames.size());
        for (const auto& g : group_frames) frames = std::min(frames, g.size());
    }
    const std::size_t bands = reference_frames.empty() ? 0 : reference_frames.front().size();
    // One factor exists even with a part count of 0, so frames marked as part 0 can still be
    // fitted. The part levels are sized by the real count and then stay empty.
    const std::size_t parts = static_cast<std::size_t>(std::max<std::uint64_t>(part_count, 1));

    ReferenceMatch out;
    out.band_gains.assign(groups, std::vector<double>(bands, 1.0));
    out.part_factors.assign(parts, 1.0);
    out.part_level_db.assign(groups, std::vector<std::optional<double>>(static_cast<std::size_t>(part_count)));
    out.band_shares.assign(groups, std::vector<double>(bands, 0.0));
    out.band_fit.assign(bands, 0.0);

    const auto power = [&](std::size_t g, std::size_t f, std::size_t b) { return band_at(group_frames[g][f], b); };

    // Frames more than 50 dB under the loudest and frames of no part take no part in any fit.
    std::vector<double> energy(frames, 0.0);
    double loudest = 0.0;
    for (std::size_t f = 0; f < frames; ++f) {
        for (float v : reference_frames[f]) energy[f] += v;
        if (energy[f] > loudest) loudest = energy[f];
    }
    std::vector<ActiveFrame> active;
    for (std::size_t f = 0; f < frames; ++f) {
        // The negated comparison also drops a frame whose energy is NaN, and with a silent
        // reference 0 > 0 fails throughout, which leads to the early return below.
        if (!(energy[f] > loudest * 1e-5) || !frame_parts[f] || *frame_parts[f] >= parts) continue;
        active.push_back({f, static_cast<std::size_t>(*frame_parts[f])});
    }
    if (active.empty() || groups == 0) return out;

    // Reads the gains when called, so the factor step of a pass already sees the gains just
    // solved. The part factor is left out because the ratio of reference to this model is what
    // sets it.
    const auto model_without_factor = [&](std::size_t f, std::size_t b) {
        double m = 0.0;
        for (std::size_t g = 0; g < groups; ++g) m += power(g, f, b) * out.band_gains[g][b];
        return m;
    };

    for (int pass = 0; pass < 8; ++pass) {
        for (std::size_t b = 0; b < bands; ++b) {
            Matrix rows;
            std::vector<double> targets;
            rows.reserve(active.size());
            for (const auto& a : active) {
                std::vector<double> row(groups);
                // With the factors folded into the rows, a band becomes a separate linear problem
                // with one unknown per group. It is solved for gains of at least 0, as powers add
                // and a group cannot take power away.
                for (std::size_t g = 0; g < groups; ++g) row[g] = power(g, a.frame, b) * out.part_factors[a.part];
                rows.push_back(std::move(row));
                targets.push_back(band_at(reference_frames[a.frame], b));
            }
            const std::vector<double> gains = solve_nnls(rows, targets);
            for (std::size_t g = 0; g < groups && g < gains.size(); ++g) out.band_gains[g][b] = gains[g];
        }
        std::vector<double> s_ref(parts, 0.0), s_mod(parts, 0.0);
        for (const auto& a : active) {
            for (std::size_t b = 0; b < bands; ++b) {
                s_ref[a.part] += band_at(reference_frames[a.frame], b);
                s_mod[a.part] += model_without_factor(a.frame, b);
            }
        }
        for (std::size_t p = 0; p < parts; ++p) {
            // Reference energy of 12 against modelled energy of 6 gives a factor of 2. A part
            // lacking either keeps its previous factor, so the logarithm below does not meet a 0.
            if (s_ref[p] > 0.0 && s_mod[p] > 0.0) out.part_factors[p] = s_ref[p] / s_mod[p];
        }
        // Gains and factors could otherwise trade a common scale between them, so the factors are
        // held to a geometric mean of 1: 4 and 1 become 2 and 0.5.
        double log_sum = 0.0;
        for (double v : out.part_factors) log_sum += std::log(v);
        const double geometric_mean = std::exp(log_sum / static_cast<double>(parts));
        for (double& v : out.part_factors) v /= geometric_mean;
    }

    // A group holds no share of a band it is not heard in, however alone it is there.
    std::vector<std::size_t> active_frames;
    for (const auto& a : active) active_frames.push_back(a.frame);
    std::vector<std::vector<bool>> heard;
    for (std::size_t g = 0; g < groups; ++g) heard.push_back(audible_bands(group_frames[g], active_frames));
    for (std::size_t b = 0; b < bands; ++b) {
        std::vector<double> totals(groups, 0.0);
        double all = 0.0;
        for (std::size_t g = 0; g < groups; ++g) {
            // Shares compare the groups' own powers, before any gain. An unheard group adds
            // nothing to the total either, so the shares of the heard groups sum to 1.
            if (b >= heard[g].size() || !heard[g][b]) continue;
            for (const auto& a : active) totals[g] += power(g, a.frame, b);
            all += totals[g];
        }
        if (all > 0.0) {
            for (std::size_t g = 0; g < groups; ++g) out.band_shares[g][b] = totals[g] / all;
        }
        double mean = 0.0;
        for (const auto& a : active) mean += band_at(reference_frames[a.frame], b);
        mean /= static_cast<double>(active.size());
        double sst = 0.0, sse = 0.0;
        for (const auto& a : active) {
            const double r = band_at(reference_frames[a.frame], b);
            const double m = model_without_factor(a.frame, b) * out.part_factors[a.part];
            sst += (r - mean) * (r - mean);
            sse += (r - m) * (r - m);
        }
        // A squared error of 2 against a spread of 10 gives 0.8. The value falls below 0 when the
        // model does worse than the reference's mean, and a band whose reference is constant keeps
        // 0.
        if (sst > 0.0) out.band_fit[b] = 1.0 - sse / sst;
    }

    std::vector<std::vector<double>> part_energy(groups, std::vector<double>(parts, 0.0));
    for (std::size_t g = 0; g < groups; ++g) {
        for (const auto& a : active) {
            for (std::size_t b = 0; b < bands; ++b) part_energy[g][a.part] += power(g, a.frame, b);
        }
    }

    for (std::size_t p = 0; p < static_cast<std::size_t>(part_count); ++p) {
        std::vector<LevelCell> cells;
        for (const auto& a : active) {
            if (a.part != p) continue;
            const BandFrame& ref = reference_frames[a.frame];
            double strongest = 0.0;
            for (std::size_t b = 0; b < bands; ++b) strongest = std::max(strongest, band_at(ref, b));
            for (std::size_t b = 0; b < bands; ++b) {
                const double r = band_at(ref, b);
                // Bands 30 dB or more under the frame's strongest are left out, since a dB
                // residual would give them the same weight as loud ones. This also keeps the
                // cell's target above 0.
                if (!(r > 0.001 * strongest)) continue;
                LevelCell cell{r, std::vector<double>(groups)};
                for (std::size_t g = 0; g < groups; ++g) {
                    cell.row[g] = power(g, a.frame, b) * out.band_gains[g][b] * out.part_factors[p];
                }
                cells.push_back(std::move(cell));
            }
        }
        if (cells.empty()) continue;
        std::vector<double> group_sums(groups, 0.0);
        double total = 0.0;
        for (const auto& cell : cells) {
            for (std::size_t g = 0; g < groups; ++g) group_sums[g] += cell.row[g];
        }
        for (double v : group_sums) total += v;
        if (!(total > 0.0)) continue;
        std::vector<std::size_t> adjustable;
        for (std::size_t g = 0; g < groups; ++g) {
            const double loudest_part = *std::max_element(part_energy[g].begin(), part_energy[g].end());
            // A group is adjustable where it plays within 40 dB of its own loudest part and
            // supplies over 2% of the modelled power; a weaker one could move far with little
            // effect on the residuals. The others keep an absent level, which is distinct from 0
            // dB.
            if (loudest_part > 0.0 && part_energy[g][p] >= 1e-4 * loudest_part && group_sums[g] > 0.02 * total) {
                adjustable.push_back(g);
            }
        }
        if (adjustable.empty()) continue;
        const std::vector<double> x = fit_levels(cells, adjustable);
        for (std::size_t i = 0; i < adjustable.size(); ++i) out.part_level_db[adjustable[i]][p] = x[i];
    }
    return out;
}

}  // namespace daw::analysis
