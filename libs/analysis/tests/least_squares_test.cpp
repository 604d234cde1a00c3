#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "analysis/least_squares.hpp"

namespace daw::analysis {
namespace {

TEST(SolveLinear, PivotsAndRefusesSingularSystems) {
    std::optional<std::vector<double>> swapped = solve_linear({{0, 1}, {1, 0}}, {2, 3});
    ASSERT_TRUE(swapped);
    EXPECT_EQ(*swapped, (std::vector<double>{3, 2}));

    std::optional<std::vector<double>> x = solve_linear({{2, 1, -1}, {-3, -1, 2}, {-2, 1, 2}}, {8, -11, -3});
    ASSERT_TRUE(x);
    EXPECT_NEAR((*x)[0], 2.0, 1e-12);
    EXPECT_NEAR((*x)[1], 3.0, 1e-12);
    EXPECT_NEAR((*x)[2], -1.0, 1e-12);

    EXPECT_FALSE(solve_linear({{1, 2}, {2, 4}}, {1, 2}));
    EXPECT_FALSE(solve_linear({{std::nan(""), 0}, {0, 1}}, {1, 2}));
    EXPECT_FALSE(solve_linear({{1, 0}}, {1, 2}));     // too few rows
    EXPECT_FALSE(solve_linear({{1}, {0, 1}}, {1, 2}));  // a short row
    EXPECT_EQ(solve_linear({}, {}), std::vector<double>{});
    // Extra rows and columns beyond n are ignored.
    EXPECT_EQ(solve_linear({{2, 0, 9}, {0, 4, 9}, {9, 9, 9}}, {2, 8}), (std::vector<double>{1, 2}));
}

TEST(SolveNnls, KnownAnswers) {
    EXPECT_EQ(solve_nnls({{1}, {1}}, {-1, -2}), std::vector<double>{0});
    const std::vector<double> tie = solve_nnls({{1, 2}, {2, 4}}, {1, 2});
    ASSERT_EQ(tie.size(), 2u);
    EXPECT_EQ(tie[0], 0.0);
    EXPECT_NEAR(tie[1], 0.5, 1e-12);
    EXPECT_TRUE(solve_nnls({}, {1, 2}).empty());

    // An exact non-negative solution is found; a negative unconstrained one is clipped to the
    // best non-negative fit (b = 2 a0 - 1 a1 only allows a1 = 0, then a0 fits the projection).
    const std::vector<double> exact = solve_nnls({{1, 0}, {0, 1}, {1, 1}}, {2, 3, 5});
    EXPECT_NEAR(exact[0], 2.0, 1e-9);
    EXPECT_NEAR(exact[1], 3.0, 1e-9);
    const std::vector<double> clipped = solve_nnls({{1, 0}, {0, 1}}, {2, -1});
    EXPECT_NEAR(clipped[0], 2.0, 1e-9);
    EXPECT_EQ(clipped[1], 0.0);
}

TEST(SolveNnls, NeverNegativeOrEndlessOnHardInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [a, b] : std::vector<std::pair<Matrix, std::vector<double>>>{
             {{{1, 1e-20}, {1, 0}, {0, 1e12}}, {1, 2, -3}},
             {{{nan, 1}, {1, 1}}, {1, 1}},
             {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 0, 1}}, {1, -2, 3, nan}},
             {{{1, 2, 3}, {1}}, {1, 1, 1, 1}},
         }) {
        for (double v : solve_nnls(a, b)) EXPECT_FALSE(v < 0.0);
    }
}

}  // namespace
}  // namespace daw::analysis
