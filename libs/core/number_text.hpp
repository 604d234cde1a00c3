#pragma once
// Number texts shared by every output that prints numbers: shortest round-trip digits from
// std::to_chars, in the layouts the files and the command line use.
#include <string>

namespace daw::core {

// RON float text: never exponent form, ".0" after whole numbers, "inf", "-inf", "NaN".
// The float overload keeps the shortest digits of the 32-bit value (0.1f prints 0.1).
std::string ron_float_text(double value);
std::string ron_float_text(float value);

// The command line's shortest form: 120 rather than 120.0, -0.3, no exponent.
std::string shortest_text(double value);
std::string shortest_text(float value);

// The shortest form for a message: positional up to 1e15, exponent form past it (1e+300), so a
// huge number reads at a glance.
std::string readable_text(double value);

}  // namespace daw::core
