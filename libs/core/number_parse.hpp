#pragma once
// Number readers with the standard error texts that every command and script argument shows:
// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type", "cannot parse float from empty string",
// "invalid float literal".
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace daw::core {

// Decimal digits with an optional leading "+".
std::expected<std::uint64_t, std::string> parse_u64(std::string_view text);
std::expected<std::uint32_t, std::string> parse_u32(std::string_view text);
// Decimal digits with an optional leading "+" or "-".
std::expected<std::int64_t, std::string> parse_i64(std::string_view text);
// Sign, digits, fraction and exponent, or the words inf, infinity and nan (any case).
// Values beyond the range become infinities, as the decimal reading rounds them.
std::expected<double, std::string> parse_f64(std::string_view text);
std::expected<float, std::string> parse_f32(std::string_view text);

}  // namespace daw::core
