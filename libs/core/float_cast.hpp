#pragma once
// Float-to-integer conversion that saturates at the target's range and maps NaN to 0. A plain
// cast of an out-of-range float is undefined behaviour.
#include <cmath>
#include <concepts>
#include <limits>

namespace daw::core {

template <std::integral I, std::floating_point F>
constexpr I saturating_cast(F value) noexcept {
    if (std::isnan(value)) return 0;
    constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
    // max() may round up when converted to F; anything at or above that bound saturates.
    constexpr F hi = static_cast<F>(std::numeric_limits<I>::max());
    if (value <= lo) return std::numeric_limits<I>::min();
    if (value >= hi) return std::numeric_limits<I>::max();
    return static_cast<I>(value);
}

}  // namespace daw::core
