#pragma once
// The number words of the model's rules: finite, from 0, positive, within a to b. Their text
// words are core's: characters (core::utf8_length) and trimmed (core::trim_white_space).
#include <cmath>

namespace daw::model {

inline bool is_finite(double v) { return std::isfinite(v); }
// Finite and not negative; -0 counts as 0.
inline bool from_zero(double v) { return std::isfinite(v) && v >= 0.0; }
// Finite and above 0.
inline bool positive(double v) { return std::isfinite(v) && v > 0.0; }
// lo <= v <= hi; NaN is outside.
inline bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

}  // namespace daw::model
