#pragma once
// The median used across the level analyses, and the ascending sort on the total order of
// doubles that it and other order statistics rely on (NaN never breaks the sort).
#include <span>
#include <vector>

namespace daw::analysis {

// a < b on the IEEE total order of doubles.
bool total_order_less(double a, double b);

// Sorts ascending (stable) on the IEEE total order: -NaN < -inf < ... < -0 < +0 < ... < inf < NaN.
void sort_total_order(std::span<double> values);

// The element at index n/2 of the ascending sort (the upper middle for an even count).
// An empty list has no median; it gives 0 rather than reading out of range.
double median_of(std::vector<double> values);

}  // namespace daw::analysis
