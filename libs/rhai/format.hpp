#pragma once
// Text forms of values with bounds: the output length and the nesting depth are limited so that
// no value can make formatting run out of memory or stack.
#include <cstddef>
#include <string>

#include "rhai/value.hpp"

namespace rhai {

inline constexpr int kMaxValueNesting = 256;

enum class FormatStatus { Ok, TooLong, TooDeep };

// `literal`: the form the compiler gives a constant array or object map written into a
// back-tick string, where characters stand quoted and function pointers as Fn("name").
FormatStatus format_value(std::string& out, const Value& v, bool debug, std::size_t limit, int depth = 0,
                          bool literal = false);
FormatStatus format_json(std::string& out, const Value& v, std::size_t limit, int depth = 0);
// A float as print shows it, and as debug (and containers) show it.
std::string float_text(double f);
std::string float_debug_text(double f);
// A float as the language's messages write it: every digit, no exponent, no ".0" on a whole number.
std::string float_message_text(double f);
// A text between quotes, escaped as debug text shows it (the quote itself escaped).
void debug_string(std::string& out, std::string_view s, char quote);

}  // namespace rhai
