// The sort's own promises, beside the table of its calls (oracle_cases/sort_calls.txt): whatever a
// comparer answers, every item is still there once; an order is sorted stably and never taken
// for an inconsistent one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "rhai/stable_sort.hpp"

namespace {

std::vector<std::uint32_t> handles(std::size_t n) {
    std::vector<std::uint32_t> v(n);
    std::iota(v.begin(), v.end(), 0u);
    return v;
}

bool permutation(std::vector<std::uint32_t> v) {
    std::sort(v.begin(), v.end());
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] != i) return false;
    return true;
}

// Lengths around every threshold the algorithm has, and some well past them.
std::vector<std::size_t> lengths() {
    std::vector<std::size_t> out;
    for (std::size_t n = 0; n <= 140; ++n) out.push_back(n);
    for (std::size_t n : {255, 256, 257, 500, 1000, 4095, 4096, 4097, 5000, 20000}) out.push_back(n);
    return out;
}

TEST(StableSort, AnOrderIsSortedStablyWhateverTheKeys) {
    std::mt19937 rng(7);
    for (std::size_t n : lengths()) {
        for (std::uint32_t distinct : {1u, 3u, 50u, 1000000u}) {
            std::vector<std::uint32_t> keys(n);
            for (auto& k : keys) k = rng() % distinct;
            if (distinct == 50) std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n / 2));
            std::vector<std::uint32_t> v = handles(n);
            ASSERT_TRUE(rhai::ordering::stable_sort(v.data(), n, [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; }))
                << n;
            std::vector<std::uint32_t> want = handles(n);
            std::stable_sort(want.begin(), want.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
            ASSERT_EQ(v, want) << n << " items, " << distinct << " keys";
        }
    }
}

TEST(StableSort, AnyAnswersLeaveEveryItemOnce) {
    std::mt19937_64 rng(11);
    int found_out = 0;
    for (std::size_t n : lengths()) {
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<std::uint32_t> keys(n);
            for (auto& k : keys) k = static_cast<std::uint32_t>(rng() % 8);
            std::vector<std::uint32_t> v = handles(n);
            // coin flips; `<=`, which is no strict order; an order that lies now and then
            const bool consistent = rhai::ordering::stable_sort(v.data(), n, [&](std::uint32_t a, std::uint32_t b) {
                if (kind == 0) return (rng() & 1) != 0;
                if (kind == 1) return keys[a] <= keys[b];
                return rng() % 16 == 0 ? keys[a] >= keys[b] : keys[a] < keys[b];
            });
            found_out += !consistent;
            ASSERT_TRUE(permutation(v)) << n << " items, answers of kind " << kind;
        }
    }
    EXPECT_GT(found_out, 0);  // the check that stops such a sort is reached
}

}  // namespace
