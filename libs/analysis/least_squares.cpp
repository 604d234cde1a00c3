/*
 * Fits non-negative weights by solving a series of small square systems. solve_nnls scales the
 * columns of A, forms the normal equations once, then admits columns one at a time and passes the
 * equations of the admitted ones to solve_linear. An absent result there means the admitted
 * columns are too close to dependent, so the newest one is taken out again. Both functions keep
 * nothing between calls.
 */
#include "analysis/least_squares.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace daw::analysis {

// Row swaps reorder equations, not unknowns, so x needs no reordering afterwards. For A = [[1, 2],
// [3, 4]] and b = [5, 11] the row with 3 moves up, e is 1/3, the other row becomes 2/3 * x1 = 4/3,
// and back substitution gives x1 = 2, then x0 = (11 - 4 * 2) / 3 = 1.
std::optional<std::vector<double>> solve_linear(Matrix a, std::vector<double> b) {
    const std::size_t n = b.size();
    if (a.size() < n) return std::nullopt;
    for (std::size_t r = 0; r < n; ++r) {
        if (a[r].size() < n) return std::nullopt;
    }
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot = k;
        double largest = std::fabs(a[k][k]);
        for (std::size_t r = k + 1; r < n; ++r) {
            double v = std::fabs(a[r][k]);
            if (v >= largest) {
                largest = v;
                pivot = r;
            }
        }
        // NaN fails the comparison too, so a poisoned column counts as singular.
        if (!(largest >= 1e-14)) return std::nullopt;
        std::swap(a[pivot], a[k]);
        std::swap(b[pivot], b[k]);
        for (std::size_t l = k + 1; l < n; ++l) {
            double e = a[l][k] / a[k][k];
            for (std::size_t j = k; j < n; ++j) a[l][j] -= e * a[k][j];
            b[l] -= e * b[k];
        }
    }
    std::vector<double> x(n, 0.0);
    // The test comes before the decrement, so the unsigned index runs from n - 1 down to 0 without
    // wrapping, and n = 0 gives an empty x.
    for (std::size_t i = n; i-- > 0;) {
        double sum = b[i];
        for (std::size_t j = i + 1; j < n; ++j) sum -= a[i][j] * x[j];
        x[i] = sum / a[i][i];
    }
    return x;
}

std::vector<double> solve_nnls(const Matrix& a, const std::vector<double>& b) {
    const std::size_t n = a.empty() ? 0 : a[0].size();
    const std::size_t m = std::min(a.size(), b.size());
    auto at = [&](std::size_t r, std::size_t c) { return c < a[r].size() ? a[r][c] : 0.0; };

    std::vector<double> norm(n, 0.0);
    for (std::size_t r = 0; r < a.size(); ++r) {
        for (std::size_t j = 0; j < n; ++j) norm[j] += at(r, j) * at(r, j);
    }
    // The floor keeps an all-zero column from dividing by zero: its entries in g and h stay 0, it
    // never passes the 1e-12 test below, and its x is 0.
    for (double& v : norm) v = std::max(std::sqrt(v), 1e-30);

    Matrix g(n, std::vector<double>(n, 0.0));
    std::vector<double> h(n, 0.0);
    for (std::size_t r = 0; r < m; ++r) {
        for (std::size_t l = 0; l < n; ++l) {
            double t = at(r, l) / norm[l];
            for (std::size_t c = 0; c < n; ++c) g[l][c] += at(r, c) * t / norm[c];
            h[l] += b[r] * t;
        }
    }

    std::vector<double> y(n, 0.0);
    std::vector<bool> passive(n, false);
    const std::size_t outer_limit = 3 * n + 10;
    for (std::size_t outer = 0; outer < outer_limit && n > 0; ++outer) {
        std::size_t chosen = n;
        double best = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (passive[i]) continue;
            double w = h[i];
            for (std::size_t c = 0; c < n; ++c) w -= g[i][c] * y[c];
            // A positive w means that raising y[i] from 0 lowers the error. The threshold keeps
            // rounding residue from admitting a column; among equal values the last index wins.
            if (w > 1e-12 && (chosen == n || w >= best)) {
                chosen = i;
                best = w;
            }
        }
        if (chosen == n) break;
        passive[chosen] = true;

        // Each step back normally drops a passive index; the cap guards against rounding that
        // leaves a stepped-back entry just above the drop limit again and again.
        for (std::size_t inner = 0; inner < outer_limit; ++inner) {
            std::vector<std::size_t> p;
            for (std::size_t i = 0; i < n; ++i) {
                if (passive[i]) p.push_back(i);
            }
            Matrix sub(p.size(), std::vector<double>(p.size()));
            std::vector<double> rhs(p.size());
            for (std::size_t i = 0; i < p.size(); ++i) {
                for (std::size_t j = 0; j < p.size(); ++j) sub[i][j] = g[p[i]][p[j]];
                rhs[i] = h[p[i]];
            }
            std::optional<std::vector<double>> z = solve_linear(std::move(sub), std::move(rhs));
            if (!z) {
                passive[chosen] = false;
                break;
            }
            bool all_positive = std::all_of(z->begin(), z->end(), [](double v) { return v > 0.0; });
            if (all_positive) {
                std::fill(y.begin(), y.end(), 0.0);
                for (std::size_t i = 0; i < p.size(); ++i) y[p[i]] = (*z)[i];
                break;
            }
            // y moves towards z only until the first entry reaches 0. With y = 2 and z = -2 the
            // ratio is 2 / 4 = 0.5, and the step puts that entry at 2 + 0.5 * -4 = 0, which drops
            // it from the passive set.
            double alpha = 1.0;
            for (std::size_t i = 0; i < p.size(); ++i) {
                if ((*z)[i] > 0.0) continue;
                double ratio = y[p[i]] / std::max(y[p[i]] - (*z)[i], 1e-30);
                if (!std::isnan(ratio)) alpha = std::min(alpha, ratio);
            }
            for (std::size_t i = 0; i < p.size(); ++i) {
                y[p[i]] += alpha * ((*z)[i] - y[p[i]]);
                if (y[p[i]] <= 1e-15) {
                    y[p[i]] = 0.0;
                    passive[p[i]] = false;
                }
            }
            bool any_left = std::any_of(p.begin(), p.end(), [&](std::size_t i) { return passive[i]; });
            if (!any_left) break;
        }
    }

    std::vector<double> x(n);
    for (std::size_t j = 0; j < n; ++j) x[j] = y[j] / norm[j];
    return x;
}

}  // namespace daw::analysis
