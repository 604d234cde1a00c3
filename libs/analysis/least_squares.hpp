#pragma once
// Small dense solvers on doubles for the fitting code of the matching analyses: a square linear
// system by Gaussian elimination with partial pivoting, and non-negative least squares by the
// Lawson-Hanson active-set method on the column-normalised normal equations.
#include <optional>
#include <vector>

namespace daw::analysis {

using Matrix = std::vector<std::vector<double>>;

// Solves A x = b for n = b.size() unknowns, working on A and b in place. Absent when a pivot's
// magnitude is below 1e-14 (singular), or when A has fewer than n rows of n entries.
std::optional<std::vector<double>> solve_linear(Matrix a, std::vector<double> b);

// x >= 0 minimising |A x - b|; one entry per column of the first row (none without rows). Rows
// shorter than the first count their missing entries as 0; rows beyond b are ignored.
std::vector<double> solve_nnls(const Matrix& a, const std::vector<double>& b);

}  // namespace daw::analysis
