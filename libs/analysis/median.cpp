#include "analysis/median.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace daw::analysis {

namespace {

// Maps a double to an integer whose signed order is the IEEE total order of the doubles.
std::int64_t total_order_key(double value) {
    auto bits = std::bit_cast<std::int64_t>(value);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

}  // namespace

bool total_order_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

void sort_total_order(std::span<double> values) {
    std::stable_sort(values.begin(), values.end(), total_order_less);
}

double median_of(std::vector<double> values) {
    if (values.empty()) return 0.0;
    sort_total_order(values);
    return values[values.size() / 2];
}

}  // namespace daw::analysis
