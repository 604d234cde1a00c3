#pragma once
// The number and text words of the model's rules: finite, from 0, positive, within a to b,
// characters (Unicode scalar values) and trimmed (without surrounding Unicode white space).
#include <cmath>
#include <cstddef>
#include <string_view>

namespace daw::model {

inline bool is_finite(double v) { return std::isfinite(v); }
// Finite and not negative; -0 counts as 0.
inline bool from_zero(double v) { return std::isfinite(v) && v >= 0.0; }
// Finite and above 0.
inline bool positive(double v) { return std::isfinite(v) && v > 0.0; }
// lo <= v <= hi; NaN is outside.
inline bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

// Number of Unicode scalar values of a UTF-8 text (bytes that do not continue a sequence).
std::size_t char_count(std::string_view text);
// The text without leading and trailing Unicode white space (the White_Space property).
std::string_view trim_unicode(std::string_view text);

}  // namespace daw::model
