#pragma once
// Levels of a recording millisecond by millisecond at 48 kHz: a 1 kHz tone shows a flat line,
// a dip or a step at the millisecond it happens.
#include <cmath>
#include <cstddef>
#include <vector>

namespace daw::testsupport {

// RMS of each millisecond (48 frames) from `from` to `to`.
inline std::vector<double> ms_levels(const std::vector<float>& x, std::size_t from, std::size_t to) {
    std::vector<double> levels;
    for (std::size_t i = from; i + 48 <= to; i += 48) {
        double sum = 0.0;
        for (std::size_t k = i; k < i + 48; ++k) sum += static_cast<double>(x[k]) * x[k];
        levels.push_back(std::sqrt(sum / 48.0));
    }
    return levels;
}

}  // namespace daw::testsupport
