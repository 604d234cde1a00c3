/*
 * Checks the vector math against the library functions in double. The first test runs gelu,
 * tanh_in_place and gated over one grid, with copies for the two that overwrite their input, and
 * exp_approx value by value. The second compares softmax_rows with a plain softmax.
 */
#include "separate/vector_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace daw::separate {
namespace {

// Every value of a fine grid, through the row functions at lengths that leave a part of a vector
// over, against the library functions in double.
TEST(VectorMath, RowsFollowTheLibraryFunctions) {
    std::vector<float> grid;
    // 1/1024 is exact in binary, so the steps add up without rounding and reach 12 itself.
    for (double v = -12.0; v <= 12.0; v += 1.0 / 1024) grid.push_back(static_cast<float>(v));
    grid.push_back(-90.0f);
    grid.push_back(90.0f);
    std::vector<float> g = grid, t = grid, half(grid.size(), 1.0f), gate(grid.size());
    gelu(g.data(), g.size());
    tanh_in_place(t.data(), t.size());
    gated(half.data(), grid.data(), gate.data(), grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const double x = grid[i];
        const double want_gelu = 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0)));
        EXPECT_NEAR(g[i], want_gelu, 1e-6 * std::max(1.0, std::abs(want_gelu))) << x;
        EXPECT_NEAR(t[i], std::tanh(x), 5e-7 * std::max(1e-3, std::abs(std::tanh(x)))) << x;
        EXPECT_NEAR(gate[i], 1.0 / (1.0 + std::exp(-x)), 2e-7) << x;
        // exp_approx clamps its argument, so the added -90 and 90 are left out here.
        if (x > -87.0 && x < 88.0) {
            EXPECT_NEAR(exp_approx(grid[i]), std::exp(x), 3e-7 * std::exp(x)) << x;
        }
    }
    // 1 and 15 stay below one block of 16, 16 fills it, and 801 is 50 blocks and one value.
    for (const std::size_t n : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{801}}) {
        std::vector<float> rows(3 * n);
        // Only the third row is lowered by 60.
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = 40.0f * std::sin(0.37f * static_cast<float>(i)) - 60.0f * (i / n == 2);
        std::vector<float> soft = rows;
        softmax_rows(soft.data(), 3, n);
        for (std::size_t r = 0; r < 3; ++r) {
            double top = -1e300, sum = 0.0;
            for (std::size_t j = 0; j < n; ++j) top = std::max(top, double{rows[r * n + j]});
            for (std::size_t j = 0; j < n; ++j) sum += std::exp(rows[r * n + j] - top);
            for (std::size_t j = 0; j < n; ++j)
                EXPECT_NEAR(soft[r * n + j], std::exp(rows[r * n + j] - top) / sum, 1e-6) << n << " " << r << " " << j;
        }
    }
}

}  // namespace
}  // namespace daw::separate
